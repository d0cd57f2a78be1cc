// Helpers shared by the codecs: the size limit and the conversion to 24-bit BGR.
#include "app/codecs/codecs.h"
#include "app/error.h"

namespace tavelon::codecs {

void checkSize(const std::string& name, long long width, long long height) {
  if (width <= 0 || height <= 0)
    throw FileError(name, "invalid image size (" + std::to_string(width) + " x " +
                              std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide)
    throw FileError(name, "image too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + "); at most 65535 pixels a side");
}

Bitmap toBgr24(const Bitmap& bmp) {
  if (bmp.format() == PixelFormat::Bgr24) return bmp;
  Bitmap out(bmp.width(), bmp.height(), PixelFormat::Bgr24);
  const int n = bmp.bytesPerPixel();
  for (int y = 0; y < bmp.height(); ++y) {
    const uint8_t* s = bmp.row(y);
    uint8_t* d = out.row(y);
    for (int x = 0; x < bmp.width(); ++x, s += n, d += 3) {
      if (n == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  }
  return out;
}

}  // namespace tavelon::codecs
