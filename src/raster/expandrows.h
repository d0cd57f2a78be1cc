// The row steps of enlarging one channel by an integer factor (bilinear, in double): the
// horizontal step of a source row and the vertical blend of two such rows into bytes. Shared by
// the toolkit's expandchannel and the score planes of the frame pass; the vector lanes do the
// same IEEE operations in the same order as the plain loops, so the bytes are the same.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavelon {

// Per target column x (1 .. w-2): the source column x div a and the weights of its two
// neighbours, (x / a) - trunc(x / a) and 1 minus that.
struct ExpandGrid {
  int w = 0, factor = 1;
  std::vector<int> qx;
  std::vector<double> fx, gx;
  // For blocks of 16 columns from 16k: qx[x] - qx[16k], a byte (factors up to 16).
  std::vector<uint8_t> offset;
  void setup(int width, int a) {
    w = width;
    factor = a;
    qx.assign(w > 0 ? w : 0, 0);
    fx.assign(w > 0 ? w : 0, 0.0);
    gx.assign(w > 0 ? w : 0, 0.0);
    offset.assign(w > 0 ? w : 0, 0);
    const double ad = a;
    for (int x = 1; x <= w - 2; ++x) {
      const double v = x / ad;
      qx[x] = x / a;
      fx[x] = v - std::trunc(v);
      gx[x] = 1.0 - fx[x];
    }
    for (int x = 0; x < w; ++x) offset[x] = static_cast<uint8_t>(qx[x] - qx[x & ~15]);
  }
  // The vertical weights of target row n.
  void rowWeights(int n, double& fy, double& gy) const {
    const double v = n / static_cast<double>(factor);
    fy = v - std::trunc(v);
    gy = 1.0 - fy;
  }
  // o[x] := s[q] (1 - f) + s[q + 1] f for x = 1 .. w-2 (s: bytes of one source row, readable
  // for 32 bytes beyond its last column (w-2) div a + 1; o[0] may be written too).
  inline void across(const uint8_t* s, double* o) const;
};

namespace expandrows {

#if defined(__x86_64__)
// ExpandGrid::across for blocks of 16 columns: the source bytes of a block are spread to its
// columns by a byte shuffle, widened to double and weighted with the same two products and sum.
TAVELON_AVX2 inline int acrossAvx2(const ExpandGrid& g, const uint8_t* s,
                                                      double* o) {
  if (g.factor > 16) return 1;
  int x = 0;
  for (; x + 16 <= g.w - 1; x += 16) {
    const uint8_t* p = s + g.qx[x];
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.offset.data() + x));
    __m128i b0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    __m128i b1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), mask);
    for (int j = 0; j < 4; ++j) {
      const __m256d d0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(b0));
      const __m256d d1 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(b1));
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(d0, _mm256_loadu_pd(g.gx.data() + x + 4 * j)),
                                      _mm256_mul_pd(d1, _mm256_loadu_pd(g.fx.data() + x + 4 * j)));
      _mm256_storeu_pd(o + x + 4 * j, v);
      b0 = _mm_srli_si128(b0, 4);
      b1 = _mm_srli_si128(b1, 4);
    }
  }
  return x > 0 ? x : 1;
}
#endif

}  // namespace expandrows

inline void ExpandGrid::across(const uint8_t* s, double* o) const {
  int x = 1;
#if defined(__x86_64__)
  if (haveAvx2()) x = expandrows::acrossAvx2(*this, s, o);
#endif
  for (; x <= w - 2; ++x) o[x] = s[qx[x]] * gx[x] + s[qx[x] + 1] * fx[x];
}

namespace expandrows {

constexpr double kRoundMagic = 6755399441055744.0;  // 2^52 + 2^51: rounds halves to even

inline uint8_t blendOne(double top, double bottom, double gy, double fy) {
  const double v = top * gy + bottom * fy;
  return tobyte(static_cast<int64_t>((v + kRoundMagic) - kRoundMagic));
}

#if defined(__x86_64__)
TAVELON_AVX2 inline void blendAvx2(const double* top, const double* bottom,
                                                      double gy, double fy, uint8_t* out, int& k,
                                                      int n) {
  const __m256d g = _mm256_set1_pd(gy), f = _mm256_set1_pd(fy);
  const __m256d magic = _mm256_set1_pd(kRoundMagic);
  for (; k + 16 <= n; k += 16) {
    __m128i q[4];
    for (int j = 0; j < 4; ++j) {
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(top + k + 4 * j), g),
                                      _mm256_mul_pd(_mm256_loadu_pd(bottom + k + 4 * j), f));
      q[j] = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(v, magic), magic));
    }
    const __m128i words0 = _mm_packs_epi32(q[0], q[1]), words1 = _mm_packs_epi32(q[2], q[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words0, words1));
  }
}
#endif

}  // namespace expandrows

// out[k] := Round(top[k] gy + bottom[k] fy) taken as a byte, for k in k0 .. n-1. The values are
// convex mixes of bytes, so they lie in 0 .. 255 and the saturating packs keep them.
inline void expandBlend(const double* top, const double* bottom, double gy, double fy, uint8_t* out,
                        int k0, int n) {
  int k = k0;
#if defined(__x86_64__)
  if (haveAvx2()) expandrows::blendAvx2(top, bottom, gy, fy, out, k, n);
#endif
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gy), f = _mm_set1_pd(fy);
  const __m128d magic = _mm_set1_pd(expandrows::kRoundMagic);
  for (; k + 8 <= n; k += 8) {
    __m128i q[4];
    for (int j = 0; j < 4; ++j) {
      const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(top + k + 2 * j), g),
                                   _mm_mul_pd(_mm_loadu_pd(bottom + k + 2 * j), f));
      q[j] = _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(v, magic), magic));
    }
    const __m128i a = _mm_unpacklo_epi64(q[0], q[1]), b = _mm_unpacklo_epi64(q[2], q[3]);
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
#endif
  for (; k < n; ++k) out[k] = expandrows::blendOne(top[k], bottom[k], gy, fy);
}

}  // namespace tavelon
