// Colour saturation around each pixel's own grey: the enhancement window's routine, also the
// last step of the stacking's auto-enhancement and of the overlay.
#include <cstdint>
#include <vector>

#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/greylanes.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {

#if TAVELON_GREYLANES
// Saturation of 16 pixels at a time in place for 0 <= s <= 171: |v - g| s stays below 43 699,
// where (v * 5243) >> 19 is v div 100; the sign goes back on (division truncates toward 0),
// and the pack clamps to 0 .. 255. Returns the number of pixels done.
__attribute__((target("ssse3,sse4.1"))) int saturateRowSse41(uint8_t* p, int n, int s) {
  const __m128i z = _mm_setzero_si128(), vs = _mm_set1_epi16(static_cast<int16_t>(s));
  const __m128i mul = _mm_set1_epi16(5243);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    uint8_t* q = p + 3 * x;
    __m128i g[3];
    greyOf16(q, g);
    for (int t = 0; t < 3; ++t) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * t));
      __m128i half[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i a = h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z);
        const __m128i b = h ? _mm_unpackhi_epi8(g[t], z) : _mm_unpacklo_epi8(g[t], z);
        const __m128i d = _mm_sub_epi16(a, b);
        const __m128i m =
            _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(_mm_abs_epi16(d), vs), mul), 3);
        half[h] = _mm_add_epi16(b, _mm_sign_epi16(m, d));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16 * t), _mm_packus_epi16(half[0], half[1]));
    }
  }
  return x;
}
#endif

}  // namespace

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
