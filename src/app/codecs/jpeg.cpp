// JPEG through libjpeg-turbo. Library errors unwind by longjmp into the calling function and
// become FileError; warnings that mean lost data (a truncated file, a corrupt entropy segment)
// count as errors too, so a damaged file is never shown as if it were whole.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "app/codecs/codecs.h"
#include "base/error.h"
#include "raster/parallel.h"

namespace tavelon::codecs {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Level -1 is a warning. The ones that mean missing or damaged image data end the decoding;
// harmless ones (extra bytes between markers, odd JFIF versions) are ignored. Nothing prints.
void onMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      onError(cinfo);
      break;
    default:
      break;
  }
}

// The library's errors go to err (a longjmp to err.jump). Strict: the warnings that mean lost data
// end the work too (decoding pixels); otherwise warnings are ignored (encoding, reading a size).
jpeg_error_mgr* errorsTo(ErrorManager& err, bool strict) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = strict ? onMessage : [](j_common_ptr, int) {};
  err.message[0] = 0;
  return &err.pub;
}

// A progressive file with an absurd number of scans would take very long; stop it early.
void onProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > 1000) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "too many scans (corrupt data)");
    longjmp(err->jump, 1);
  }
}

// A block of sequential Huffman-coded data takes at least 2 bits (the shortest code for its DC
// difference and for its end of block), so bytes of such data hold at most 4 blocks each.
bool sequentialDataHold(long long width, long long height, size_t bytes) {
  return (width + 7) / 8 * ((height + 7) / 8) <= 4 * static_cast<long long>(bytes);
}

// The number of 8 x 8 blocks the data after the header must code at least 2 bits each (known
// once the header has been read): all blocks of a sequential file. The first scan of a
// progressive file codes the DC value of every block of its components, at least 1 bit each:
// half its blocks. Arithmetic coding has no such bound (a plain 12-megapixel picture takes
// about 200 bytes): 0, the pixel budget alone holds.
long long blocksOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.arith_code) return 0;
  long long blocks = 0;
  const bool progressive = cinfo.progressive_mode;
  const int n = progressive ? cinfo.comps_in_scan : cinfo.num_components;
  for (int c = 0; c < n; ++c) {
    const jpeg_component_info* comp = progressive ? cinfo.cur_comp_info[c] : &cinfo.comp_info[c];
    blocks += static_cast<long long>(comp->width_in_blocks) * comp->height_in_blocks;
  }
  return progressive ? (cinfo.Ss == 0 ? blocks / 2 : 0) : blocks;
}

// The working memory the library may take (coefficients of progressive files and the like):
// enough for any image within the pixel budget.
long memoryLimit() {
  return static_cast<long>(std::min<long long>(pixelBudget() * 8, 1LL << 40));
}

// ---- decoding in pieces ----
//
// A baseline file with restart intervals that end at rows of coding units can be cut there:
// each piece, with the file's tables and a frame header of its own height, is a JPEG file of its
// own, and the pieces decode side by side. Where colours are subsampled, a piece also decodes
// the unit row above and below it (the upsampling of its edge rows reads the colours of the
// neighbouring rows) and keeps only its own rows, so the pixels are those of decoding the file
// in one piece. Anything else (progressive files, several scans, intervals that end inside a
// row, a marker out of place) is decoded in one piece.

struct RestartLayout {
  int width = 0, height = 0, unitW = 0, unitH = 0, unitsPerRow = 0, unitRows = 0;
  int interval = 0, intervals = 0;
  bool subsampled = false;
  size_t sofHeight = 0, scanStart = 0, scanEnd = 0;
  std::vector<size_t> restarts;  // offset of each restart marker (its 0xFF)
};

bool restartLayout(const Bytes& d, RestartLayout& L) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t at = 2;
  int components = 0;
  bool frame = false;
  for (;;) {
    while (at < d.size() && d[at] == 0xFF && at + 1 < d.size() && d[at + 1] == 0xFF) ++at;
    if (at + 4 > d.size() || d[at] != 0xFF) return false;
    const int marker = d[at + 1];
    if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
      return false;
    const size_t length = (size_t(d[at + 2]) << 8) | d[at + 3];
    if (length < 2 || at + 2 + length > d.size()) return false;
    const uint8_t* seg = d.data() + at + 4;
    if (marker == 0xC0 || marker == 0xC1) {
      if (frame || length < 8 || seg[0] != 8) return false;
      L.height = (seg[1] << 8) | seg[2];
      L.width = (seg[3] << 8) | seg[4];
      components = seg[5];
      if (L.width <= 0 || L.height <= 0 || (components != 1 && components != 3) ||
          length != 8 + 3 * size_t(components))
        return false;
      int hmax = 1, vmax = 1, hmin = 4, vmin = 4;
      for (int c = 0; c < components; ++c) {
        const int h = seg[7 + 3 * c] >> 4, v = seg[7 + 3 * c] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4) return false;
        hmax = std::max(hmax, h), vmax = std::max(vmax, v);
        hmin = std::min(hmin, h), vmin = std::min(vmin, v);
      }
      L.subsampled = hmin != hmax || vmin != vmax;
      L.unitW = 8 * (components == 1 ? 1 : hmax);
      L.unitH = 8 * (components == 1 ? 1 : vmax);
      L.sofHeight = at + 5;
      frame = true;
    } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC)) {
      return false;  // progressive, lossless, arithmetic coding
    } else if (marker == 0xDD) {
      if (length != 4) return false;
      L.interval = (seg[0] << 8) | seg[1];
    } else if (marker == 0xDA) {
      if (!frame || length < 3 || seg[0] != components) return false;
      L.scanStart = at + 2 + length;
      break;
    }
    at += 2 + length;
  }
  if (L.interval <= 0) return false;
  L.unitsPerRow = (L.width + L.unitW - 1) / L.unitW;
  L.unitRows = (L.height + L.unitH - 1) / L.unitH;
  const long long units = static_cast<long long>(L.unitsPerRow) * L.unitRows;
  L.intervals = static_cast<int>((units + L.interval - 1) / L.interval);
  // The entropy-coded data: stuffed bytes, restart markers in order, then the end of the image.
  for (size_t i = L.scanStart; i + 1 < d.size(); ++i) {
    if (d[i] != 0xFF) continue;
    const int m = d[i + 1];
    if (m == 0x00 || m == 0xFF) {
      if (m == 0x00) ++i;
      continue;
    }
    if (m >= 0xD0 && m <= 0xD7) {
      if (m != 0xD0 + static_cast<int>(L.restarts.size() % 8)) return false;
      L.restarts.push_back(i);
      ++i;
      continue;
    }
    if (m != 0xD9) return false;
    L.scanEnd = i;
    break;
  }
  return L.scanEnd > 0 && static_cast<int>(L.restarts.size()) == L.intervals - 1;
}

// Rows first .. last - 1 of the JPEG file piece (width x height) into the rows of out from
// row offset + first on; the rows above first are read and dropped.
void decodePieceRows(const Bytes& piece, int width, int height, int first, int last, int offset,
                     Bitmap& out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = errorsTo(err, true);
  std::vector<uint8_t> skip(static_cast<size_t>(width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, piece.data(), static_cast<unsigned long>(piece.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != width ||
      static_cast<int>(cinfo.output_height) != height) {
    jpeg_destroy_decompress(&cinfo);
    throw Error("JPEG: a piece of another size");
  }
  while (static_cast<int>(cinfo.output_scanline) < last) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = y < first ? skip.data() : out.row(offset + y);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Decodes unit rows [a, b) of the file (with c unit rows of context before and after, where
// the file has them) into the rows of out.
void decodePiece(const Bytes& d, const RestartLayout& L, int a, int b, int c, Bitmap& out) {
  const int a0 = std::max(0, a - c), b0 = std::min(L.unitRows, b + c);
  const long long perRow = L.unitsPerRow;
  const int i0 = static_cast<int>(a0 * perRow / L.interval);
  const int i1 = b0 == L.unitRows ? L.intervals : static_cast<int>(b0 * perRow / L.interval);
  Bytes piece(d.begin(), d.begin() + static_cast<long>(L.scanStart));
  const int h = b0 == L.unitRows ? L.height - a0 * L.unitH : (b0 - a0) * L.unitH;
  piece[L.sofHeight] = static_cast<uint8_t>(h >> 8);
  piece[L.sofHeight + 1] = static_cast<uint8_t>(h & 0xFF);
  const size_t from = i0 == 0 ? L.scanStart : L.restarts[i0 - 1] + 2;
  const size_t to = i1 == L.intervals ? L.scanEnd : L.restarts[i1 - 1];
  piece.insert(piece.end(), d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to));
  // The restart markers inside the piece count from 0 again.
  for (int k = i0; k + 1 < i1; ++k)
    piece[L.scanStart + (L.restarts[k] - from) + 1] = static_cast<uint8_t>(0xD0 + (k - i0) % 8);
  piece.push_back(0xFF);
  piece.push_back(0xD9);
  const int first = (a - a0) * L.unitH, last = std::min(L.height, b * L.unitH) - a0 * L.unitH;
  decodePieceRows(piece, L.width, h, first, last, a0 * L.unitH, out);
}

}  // namespace

int decodeJpegPieces(const Bytes& d, Bitmap& out) {
  RestartLayout L;
  if (!restartLayout(d, L) || L.width > kMaxSide || L.height > kMaxSide ||
      static_cast<long long>(L.width) * L.height > pixelBudget() ||
      !sequentialDataHold(L.width, L.height, L.scanEnd - L.scanStart))
    return 0;
  // Unit rows where an interval ends: every g-th row.
  long long g = 1;
  while (g <= L.unitRows && (g * L.unitsPerRow) % L.interval != 0) ++g;
  if (g > L.unitRows) return 0;
  // Pieces of about 256 rows (at least two groups of g unit rows), so that the context rows
  // cost little; the cuts depend on the file only.
  const int groups = static_cast<int>((L.unitRows + g - 1) / g);
  const int perPiece = std::max<int>(2, static_cast<int>(256 / (g * L.unitH)));
  const int pieces = (groups + perPiece - 1) / perPiece;
  if (pieces < 2) return 0;
  out.resizeUninitialised(L.width, L.height);
  std::atomic<bool> failed{false};
  const int c = L.subsampled ? static_cast<int>(g) : 0;
  parallelRows(
      0, pieces,
      [&](int p0, int p1) {
        for (int p = p0; p < p1 && !failed; ++p) {
          const int a = static_cast<int>(p * perPiece * g);
          const int b = static_cast<int>(std::min<long long>(L.unitRows, (p + 1LL) * perPiece * g));
          try {
            decodePiece(d, L, a, b, c, out);
          } catch (const Error&) {
            failed = true;
          }
        }
      },
      1);
  return failed ? 0 : pieces;
}

Bitmap decodeJpeg(const Bytes& data, const std::string& name) {
  Bitmap out;
  decodeJpegInto(data, name, out);
  return out;
}

void decodeJpegInto(const Bytes& data, const std::string& name, Bitmap& out) {
  if (decodeJpegPieces(data, out) > 0) return;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  cinfo.err = errorsTo(err, true);
  // Objects with destructors are made before setjmp, so that a longjmp skips none of them.
  std::vector<uint8_t> line;
  if (setjmp(err.jump)) {
    const bool memory =
        err.pub.msg_code == JERR_NO_BACKING_STORE || err.pub.msg_code == JERR_OUT_OF_MEMORY;
    const long long w = cinfo.image_width, h = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    if (memory) throw FileError(name, "JPEG: " + outOfMemoryReason(w, h));
    throw FileError(name, std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = memoryLimit();
  progress.progress_monitor = onProgress;
  cinfo.progress = &progress;
  if (data.empty()) ERREXIT(&cinfo, JERR_INPUT_EMPTY);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  {
    // The size is checked before anything of that size is taken.
    const long long w = cinfo.image_width, h = cinfo.image_height;
    const size_t left = cinfo.src->bytes_in_buffer;
    const long long blocks = blocksOf(cinfo);
    try {
      checkBudget(name, w, h);
      if (blocks > 4 * static_cast<long long>(left))
        checkHeld(name, w, h, data.size(), 0, "JPEG");  // the blocks already tell it does not
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  out.resizeUninitialised(static_cast<int>(cinfo.output_width),
                          static_cast<int>(cinfo.output_height));
  if (cmyk) line.resize(static_cast<size_t>(cinfo.output_width) * 4);
  // Files written by some programs store CMYK inverted; the Adobe marker tells which.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = cmyk ? line.data() : out.row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      uint8_t* t = out.row(y);
      for (int x = 0; x < out.width(); ++x, t += 3) {
        int c = line[x * 4], m = line[x * 4 + 1], yy = line[x * 4 + 2], k = line[x * 4 + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        t[0] = static_cast<uint8_t>((yy * k + 127) / 255);
        t[1] = static_cast<uint8_t>((m * k + 127) / 255);
        t[2] = static_cast<uint8_t>((c * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

bool jpegSize(const Bytes& data, int& width, int& height) {
  if (data.empty()) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = errorsTo(err, false);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  const bool held = blocksOf(cinfo) <= 4 * static_cast<long long>(cinfo.src->bytes_in_buffer);
  jpeg_destroy_decompress(&cinfo);
  // A size beyond the budget or beyond what the data can hold is not told: decoding says why.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && held &&
         static_cast<long long>(width) * height <= pixelBudget();
}

namespace {

// Rows y0 .. y0 + h - 1 of bmp as a JPEG image of their own.
void encodeRows(const Bitmap& bmp, int y0, int h, Bytes& out, int quality) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = errorsTo(err, false);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw Error(std::string("JPEG encoder: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.width());
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);  // baseline, Huffman tables of the standard, 4:2:0
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bmp.row(y0 + static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.insert(out.end(), buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
}

}  // namespace

// The offset just after the start-of-scan segment of a JPEG file written by encodeRows (its
// entropy-coded data follows), and the offset of the height in its frame header.
void scanOffsets(const Bytes& f, size_t& data, size_t& height) {
  size_t at = 2;  // after SOI
  height = 0;
  while (at + 4 <= f.size() && f[at] == 0xFF) {
    const int marker = f[at + 1];
    const size_t length = (size_t(f[at + 2]) << 8) | f[at + 3];
    if (marker == 0xC0) height = at + 5;
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  data = at;
  if (height == 0 || data > f.size()) throw Error("JPEG encoder: unexpected stream layout");
}

// Baseline JPEG of bmp. An image taller than one strip of rows is encoded strip by strip in
// parallel, each strip a restart interval of its own: the strips' entropy-coded data are joined
// with restart markers under one header with the interval length. The coefficients, and so the
// decoded pixels, are those of encoding the image in one piece; the strips depend only on the
// image size, so the bytes do not depend on the thread count.
void encodeBgr(const Bitmap& bmp, Bytes& out, int quality, int stripRows) {
  const int W = bmp.width(), H = bmp.height();
  const int mcuColumns = (W + 15) / 16;  // 4:2:0: a unit covers 16 x 16 pixels
  // About 16 strips, of 4 to 16 unit rows (64 to 256 pixel rows), and at most 65535 units in a
  // restart interval.
  const int automatic = std::clamp((H + 16 * 16 - 1) / (16 * 16), 4, 16);
  const int mcuRows = std::max(
      1, std::min(stripRows > 0 ? stripRows / 16 : automatic, 65535 / std::max(1, mcuColumns)));
  const int strip = stripRows >= H ? H : 16 * mcuRows;
  const int strips = (H + strip - 1) / strip;
  if (strips <= 1) {
    encodeRows(bmp, 0, H, out, quality);
    return;
  }
  std::vector<Bytes> parts(static_cast<size_t>(strips));
  parallelRows(
      0, strips,
      [&](int k0, int k1) {
        for (int k = k0; k < k1; ++k)
          encodeRows(bmp, k * strip, std::min(strip, H - k * strip), parts[k], quality);
      },
      1);
  size_t data0 = 0, height0 = 0;
  scanOffsets(parts[0], data0, height0);
  // The header of the first strip with the whole height, and a restart interval before its
  // start-of-scan segment.
  size_t sos = 2;
  while (sos + 4 <= data0 && !(parts[0][sos] == 0xFF && parts[0][sos + 1] == 0xDA))
    sos += 2 + ((size_t(parts[0][sos + 2]) << 8) | parts[0][sos + 3]);
  const unsigned interval = static_cast<unsigned>(mcuColumns * mcuRows);
  out.insert(out.end(), parts[0].begin(), parts[0].begin() + static_cast<long>(sos));
  out[out.size() - sos + height0] = static_cast<uint8_t>(H >> 8);
  out[out.size() - sos + height0 + 1] = static_cast<uint8_t>(H & 0xFF);
  const uint8_t dri[6] = {0xFF,
                          0xDD,
                          0x00,
                          0x04,
                          static_cast<uint8_t>(interval >> 8),
                          static_cast<uint8_t>(interval & 0xFF)};
  out.insert(out.end(), dri, dri + 6);
  out.insert(out.end(), parts[0].begin() + static_cast<long>(sos),
             parts[0].begin() + static_cast<long>(data0));
  for (int k = 0; k < strips; ++k) {
    size_t data = 0, height = 0;
    scanOffsets(parts[k], data, height);
    // The entropy-coded data end before the end-of-image marker.
    out.insert(out.end(), parts[k].begin() + static_cast<long>(data), parts[k].end() - 2);
    if (k + 1 < strips) {
      out.push_back(0xFF);
      out.push_back(static_cast<uint8_t>(0xD0 + k % 8));
    }
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
}

void encodeJpeg(const Bitmap& bmp, Bytes& out, int quality, int stripRows) {
  if (bmp.format() == PixelFormat::Bgr24)
    encodeBgr(bmp, out, quality, stripRows);
  else
    encodeBgr(toBgr24(bmp), out, quality, stripRows);
}

}  // namespace tavelon::codecs
