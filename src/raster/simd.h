// What the vector kernels share: whether this is an x86 build, the target attributes of the
// functions that use SSE4.1 or AVX2 (chosen at run time through raster/cpu.h; the build itself
// stays at the x86-64 baseline), the round-half-even constant and the exact division by 255 in
// 16-bit lanes. Vector code lives in functions marked with these attributes, beside the plain
// code that every kernel keeps (or in a *_x86.cpp file beside it).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVELON_X86 1
#define TAVELON_SSE41 __attribute__((target("ssse3,sse4.1")))
#define TAVELON_AVX2 __attribute__((target("avx2")))
#else
#define TAVELON_X86 0
#endif

namespace tavelon::simd {

// 2^52 + 2^51: adding and taking away this constant rounds a double v with |v| < 2^51 to an
// integer in the default rounding mode (halves to even), as nearbyint does, without a call.
inline constexpr double kRoundHalfEven = 6755399441055744.0;

inline double roundHalfEven(double v) { return (v + kRoundHalfEven) - kRoundHalfEven; }

#if TAVELON_X86
// (x + 127) div 255 of products summed in 16-bit lanes (x + 127 < 65536): the high half of
// (x + 127) * 0x8081, shifted by 7, is the exact quotient for every 16-bit value.
TAVELON_SSE41 inline __m128i div255(__m128i x) {
  const __m128i v = _mm_add_epi16(x, _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}
// The same in 256-bit lanes.
TAVELON_AVX2 inline __m256i div255(__m256i x) {
  const __m256i v = _mm256_add_epi16(x, _mm256_set1_epi16(127));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}
#endif

}  // namespace tavelon::simd
