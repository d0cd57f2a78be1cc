// Colour saturation around each pixel's own grey: the enhancement window's routine, also the
// last step of the stacking's auto-enhancement and of the overlay.
#include <cstdint>
#include <vector>

#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/greylanes.h"
#include "raster/simd.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

#if TAVELON_GREYLANES
// saturation_x86.cpp: 16 pixels at a time for 0 <= s <= 171; returns the pixels done.
TAVELON_SSE41 int saturateRowSse41(uint8_t* p, int n, int s);
#endif

void setsat(Bitmap& bmp, int s) {
  if (s == 100) return;
  const int W = bmp.width();
  if (!haveSse41()) {
    parallelRows(0, bmp.height(), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* p = bmp.row(y);
        for (int x = 0; x < W; ++x, p += 3) {
          const int g = (11 * p[0] + 59 * p[1] + 30 * p[2] + 50) / 100;
          for (int k = 0; k < 3; ++k) p[k] = clampbyte(g + (p[k] - g) * s / 100);
        }
      }
    });
    return;
  }
  // clamp(g + (v - g) s div 100) for every grey g and byte v, as a table (64 KB).
  std::vector<uint8_t> table(65536);
  parallelRows(0, 256, [&](int g0, int g1) {
    for (int g = g0; g < g1; ++g)
      for (int v = 0; v < 256; ++v) table[(g << 8) | v] = clampbyte(g + (v - g) * s / 100);
  });
  const uint8_t* t = table.data();
  [[maybe_unused]] const bool lanes = s >= 0 && s <= 171;
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.row(y);
      int x = 0;
#if TAVELON_GREYLANES
      if (lanes) x = saturateRowSse41(p, W, s);
#endif
      for (p += 3 * x; x < W; ++x, p += 3) {
        const unsigned g = (11u * p[0] + 59u * p[1] + 30u * p[2] + 50u) / 100u;
        const uint8_t* row = t + (g << 8);
        p[0] = row[p[0]];
        p[1] = row[p[1]];
        p[2] = row[p[2]];
      }
    }
  });
}

}  // namespace tavelon
