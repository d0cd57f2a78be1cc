// Camera raw files (DNG, CR2, NEF) through LibRaw (its thread-safe build, opened from the file):
// developed to 8-bit sRGB with the camera's white balance, turned as the camera says, delivered
// as 24-bit BGR.
#include <cstring>
#include <memory>

#include <libraw/libraw.h>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

// LibRaw reports damaged or missing image data here (and would print it otherwise); the first
// report is kept: offset -1 means the data ended early.
struct DataErrors {
  bool seen = false;
  int offset = 0;
};

void onDataError(void* user, const char*, const int offset) {
  auto* e = static_cast<DataErrors*>(user);
  if (!e->seen) e->offset = offset;
  e->seen = true;
}

void onMemoryError(void*, const char*, const char*) {}

}  // namespace

Bitmap decodeRaw(const Bytes& data, const std::string& name) {
  auto raw = std::make_unique<LibRaw>(0);
  DataErrors errors;
  raw->set_dataerror_handler(onDataError, &errors);
  raw->set_memerror_handler(onMemoryError, nullptr);
  auto fail = [&](int code) {
    // LibRaw's input/output error means the data it was told about lies beyond the file's end.
    if (code == LIBRAW_IO_ERROR)
      return FileError(
          name, std::string("raw: file truncated or damaged (") + libraw_strerror(code) + ")");
    return FileError(name, std::string("raw: ") + libraw_strerror(code));
  };
  if (data.empty()) throw FileError(name, "raw: empty file");
  // DNG, CR2 and NEF files are TIFF-structured; nothing else is handed to the library.
  if (data.size() < 8 ||
      !(std::memcmp(data.data(), "II*\0", 4) == 0 || std::memcmp(data.data(), "MM\0*", 4) == 0))
    throw FileError(name, "raw: not a camera raw file (no TIFF structure)");
  int rc = raw->open_file(name.c_str());
  if (rc != LIBRAW_SUCCESS) throw fail(rc);
  const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  checkBudget(name, sizes.width, sizes.height);
  checkBudget(name, sizes.raw_width, sizes.raw_height);
  // Raw data take at least a bit a pixel, losslessly compressed; a lossy or deflated file
  // holds far fewer than 256 pixels a byte.
  checkHeld(name, sizes.raw_width, sizes.raw_height, data.size(), 256, "raw");
  raw->imgdata.params.output_bps = 8;
  raw->imgdata.params.output_color = 1;  // sRGB
  raw->imgdata.params.use_camera_wb = 1;
  if ((rc = raw->unpack()) != LIBRAW_SUCCESS) throw fail(rc);
  if (errors.seen)
    throw FileError(name, errors.offset < 0 ? "raw: file truncated (image data missing)"
                                            : "raw: corrupt image data near byte " +
                                                  std::to_string(errors.offset));
  if ((rc = raw->dcraw_process()) != LIBRAW_SUCCESS) throw fail(rc);
  int err = 0;
  libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
  if (!img) throw fail(err ? err : LIBRAW_UNSPECIFIED_ERROR);
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> hold(
      img, LibRaw::dcraw_clear_mem);
  if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1))
    throw FileError(name, "raw: unexpected developed image layout");
  checkSize(name, img->width, img->height);
  Bitmap out;
  out.resizeUninitialised(img->width, img->height);
  const int c = img->colors;
  for (int y = 0; y < out.height(); ++y) {
    const uint8_t* s = img->data + static_cast<size_t>(y) * img->width * c;
    uint8_t* t = out.row(y);
    for (int x = 0; x < out.width(); ++x, s += c, t += 3) {
      t[0] = s[c == 3 ? 2 : 0];
      t[1] = s[c == 3 ? 1 : 0];
      t[2] = s[0];
    }
  }
  return out;
}

}  // namespace tavelon::codecs
