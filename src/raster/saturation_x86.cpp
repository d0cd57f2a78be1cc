// The vector row of setsat (SSE4.1), beside its plain form in saturation.cpp.
#include <cstdint>

#include "raster/greylanes.h"
#include "raster/simd.h"

namespace tavelon {

#if TAVELON_GREYLANES
// Saturation of 16 pixels at a time in place for 0 <= s <= 171: |v - g| s stays below 43 699,
// where (v * 5243) >> 19 is v div 100; the sign goes back on (division truncates toward 0),
// and the pack clamps to 0 .. 255. Returns the number of pixels done.
TAVELON_SSE41 int saturateRowSse41(uint8_t* p, int n, int s) {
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

}  // namespace tavelon
