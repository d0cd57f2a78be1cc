// The grey (11 b + 59 g + 30 r + 50) div 100 of 16 interleaved 24-bit pixels at once, for the
// vector paths of the routines that mix a pixel with its own grey (saturation, the overlay).
#pragma once
#include <cstdint>

#include "raster/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVELON_GREYLANES 1
#else
#define TAVELON_GREYLANES 0
#endif

namespace tavelon {

#if TAVELON_GREYLANES
namespace greylanes {

// Byte shuffles between 16 interleaved pixels (48 bytes) and their planes.
struct Masks {
  uint8_t plane[3][3][16];  // [channel][source vector][lane]: the channel's byte or none
  uint8_t triple[3][16];    // [target vector][lane]: the plane lane repeated three times
  constexpr Masks() : plane{}, triple{} {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 3; ++v)
        for (int j = 0; j < 16; ++j) {
          const int idx = 3 * j + c;
          plane[c][v][j] = static_cast<uint8_t>(idx / 16 == v ? idx % 16 : 0x80);
        }
    for (int v = 0; v < 3; ++v)
      for (int j = 0; j < 16; ++j) triple[v][j] = static_cast<uint8_t>((16 * v + j) / 3);
  }
};
inline constexpr Masks kMasks;

TAVELON_SSE41 inline __m128i mask(const uint8_t* m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

}  // namespace greylanes

// The grey (11 b + 59 g + 30 r + 50) div 100 of the 16 pixels at p, each grey three times (48
// bytes, as the pixels lie). The sum stays below 25 600, where (v * 5243) >> 19 is v div 100.
// Only for processors with SSSE3 and SSE4.1 (haveSse41).
TAVELON_SSE41 inline void greyOf16(const uint8_t* p, __m128i out[3]) {
  using greylanes::kMasks;
  using greylanes::mask;
  const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
  __m128i ch[3];
  for (int c = 0; c < 3; ++c)
    ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], mask(kMasks.plane[c][0])),
                                      _mm_shuffle_epi8(v[1], mask(kMasks.plane[c][1]))),
                         _mm_shuffle_epi8(v[2], mask(kMasks.plane[c][2])));
  const __m128i z = _mm_setzero_si128(), k11 = _mm_set1_epi16(11), k59 = _mm_set1_epi16(59);
  const __m128i k30 = _mm_set1_epi16(30), k50 = _mm_set1_epi16(50), mul = _mm_set1_epi16(5243);
  __m128i q[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i b = h ? _mm_unpackhi_epi8(ch[0], z) : _mm_unpacklo_epi8(ch[0], z);
    const __m128i g = h ? _mm_unpackhi_epi8(ch[1], z) : _mm_unpacklo_epi8(ch[1], z);
    const __m128i r = h ? _mm_unpackhi_epi8(ch[2], z) : _mm_unpacklo_epi8(ch[2], z);
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, k11), _mm_mullo_epi16(g, k59)),
                      _mm_add_epi16(_mm_mullo_epi16(r, k30), k50));
    q[h] = _mm_srli_epi16(_mm_mulhi_epu16(sum, mul), 3);
  }
  const __m128i grey = _mm_packus_epi16(q[0], q[1]);
  for (int t = 0; t < 3; ++t) out[t] = _mm_shuffle_epi8(grey, mask(kMasks.triple[t]));
}
#endif

}  // namespace tavelon
