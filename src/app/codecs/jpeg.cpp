// JPEG through libjpeg-turbo. Library errors unwind by longjmp into the calling function and
// become FileError; warnings that mean lost data (a truncated file, a corrupt entropy segment)
// count as errors too, so a damaged file is never shown as if it were whole.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "app/codecs/codecs.h"
#include "app/error.h"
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

}  // namespace

Bitmap decodeJpeg(const Bytes& data, const std::string& name) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  err.message[0] = 0;
  // Objects with destructors are made before setjmp, so that a longjmp skips none of them.
  Bitmap out;
  std::vector<uint8_t> line;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw FileError(name, std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = onProgress;
  cinfo.progress = &progress;
  if (data.empty()) ERREXIT(&cinfo, JERR_INPUT_EMPTY);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kMaxSide)) {
    jpeg_destroy_decompress(&cinfo);
    checkSize(name, cinfo.image_width, cinfo.image_height);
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
  return out;
}

bool jpegSize(const Bytes& data, int& width, int& height) {
  if (data.empty()) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = [](j_common_ptr, int) {};
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

namespace {

// Rows y0 .. y0 + h - 1 of bmp as a JPEG image of their own.
void encodeRows(const Bitmap& bmp, int y0, int h, Bytes& out, int quality) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = [](j_common_ptr, int) {};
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
  const int mcuRows = stripRows > 0
                          ? std::max(1, std::min(stripRows / 16, 65535 / std::max(1, mcuColumns)))
                          : std::clamp(65535 / std::max(1, mcuColumns), 1, 16);
  const int strip = stripRows >= H ? H : 16 * mcuRows;
  const int strips = (H + strip - 1) / strip;
  if (strips <= 1) {
    encodeRows(bmp, 0, H, out, quality);
    return;
  }
  std::vector<Bytes> parts(static_cast<size_t>(strips));
  parallelRows(0, strips, [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k)
      encodeRows(bmp, k * strip, std::min(strip, H - k * strip), parts[k], quality);
  });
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
