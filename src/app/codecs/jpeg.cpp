// JPEG through libjpeg-turbo. Library errors unwind by longjmp into the calling function and
// become FileError; warnings that mean lost data (a truncated file, a corrupt entropy segment)
// count as errors too, so a damaged file is never shown as if it were whole.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "app/codecs/codecs.h"
#include "app/error.h"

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

void encodeBgr(const Bitmap& bmp, Bytes& out, int quality) {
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
  cinfo.image_height = static_cast<JDIMENSION>(bmp.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);  // baseline, Huffman tables of the standard, 4:2:0
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bmp.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.insert(out.end(), buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
}

}  // namespace

void encodeJpeg(const Bitmap& bmp, Bytes& out, int quality) {
  if (bmp.format() == PixelFormat::Bgr24)
    encodeBgr(bmp, out, quality);
  else
    encodeBgr(toBgr24(bmp), out, quality);
}

}  // namespace tavelon::codecs
