// Vertical pair sums of a row under the 7x7 kernels: v0 = row y, vi = row(y - i s) + row(y + i s)
// for i = 1..3, in 16 bits (at most 510). Shared by unsharp masking and the frame pass's scoring.
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelon {

// rows = {y, y-s, y+s, y-2s, y+2s, y-3s, y+3s}; n bytes of each.
inline void pairSums(const uint8_t* const r[7], int16_t* __restrict v0, int16_t* __restrict v1,
                     int16_t* __restrict v2, int16_t* __restrict v3, int n) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[i] + k)); };
  auto put = [&](int16_t* v, __m128i lo, __m128i hi) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k + 8), hi);
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i c = load(0);
    put(v0, _mm_unpacklo_epi8(c, z), _mm_unpackhi_epi8(c, z));
    int16_t* out[3] = {v1, v2, v3};
    for (int i = 0; i < 3; ++i) {
      const __m128i a = load(1 + 2 * i), b = load(2 + 2 * i);
      put(out[i], _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
          _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)));
    }
  }
#endif
  for (; k < n; ++k) {
    v0[k] = r[0][k];
    v1[k] = static_cast<int16_t>(r[1][k] + r[2][k]);
    v2[k] = static_cast<int16_t>(r[3][k] + r[4][k]);
    v3[k] = static_cast<int16_t>(r[5][k] + r[6][k]);
  }
}

}  // namespace tavelon
