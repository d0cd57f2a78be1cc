// Format conversion of whole bitmaps.
#include "raster/bitmap.h"

namespace tavelon {

Bitmap toBgr24(const Bitmap& bmp) {
  if (bmp.format() == PixelFormat::Bgr24) return bmp;
  Bitmap out(bmp.width(), bmp.height(), PixelFormat::Bgr24);
  const int n = bmp.bytesPerPixel();
  for (int y = 0; y < bmp.height(); ++y) {
    const uint8_t* s = bmp.row(y);
    uint8_t* d = out.row(y);
    // The source steps by its own pixel size, the target by 3: grey 77 becomes 77, 77, 77, while
    // 32-bit 1, 2, 3, 255 becomes 1, 2, 3.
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

}  // namespace tavelon
