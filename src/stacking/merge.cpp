// Merging one frame into the running results of the frame pass where it is sharper.
//
// The pass keeps the best-score and last-score maps as 8-bit planes (ScorePlanes): every pixel
// reads one score byte per scale, and the filter result, the level and the frame are read and
// written only where the frame is sharper. Sixteen pixels go through the vector lanes at once;
// a block where no pixel is sharper at a scale leaves that scale's memory untouched.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/parallel.h"
#include "raster/simd.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"

namespace tavelon {
namespace {

constexpr int kF[3] = {51, 64, 85};

// A = Round(B * F / s) for B + 1 < s, one table per scale: no division per pixel.
const uint8_t* shareTable() {
  static const std::vector<uint8_t> t = [] {
    std::vector<uint8_t> v(3 * 65536, 255);
    for (int i = 0; i < 3; ++i)
      for (int B = 0; B < 256; ++B)
        for (int si = B + 2; si < 256; ++si)
          v[(i << 16) | (B << 8) | si] = static_cast<uint8_t>(roundDiv(B * kF[i], si));
    return v;
  }();
  return t.data();
}

// The rows of one line of every map the merge reads or writes.
struct MergeRow {
  const uint8_t* score;  // score map row (working size)
  const uint8_t* frame;
  uint8_t* res[3];
  uint8_t* best[3];
  uint8_t* level[3];
  uint8_t* thr;
  uint8_t* lastComb;
  uint8_t* lastLevel;
};

// Pixels x0 .. x1 (inclusive) of one row, one pixel at a time: the reference form.
void mergePixels(const MergeRow& r, int x0, int x1, int sh, int level, int64_t limit) {
  const uint8_t* shares = shareTable();
  for (int x = x0; x <= x1; ++x) {
    const uint8_t* s = r.score + 3 * (x >> sh);
    const uint8_t* f = r.frame + 3 * x;
    for (int i = 0; i < 3; ++i) {
      const int B = r.best[i][x], si = s[i];
      if (B + 1 >= si) continue;  // not sharper here
      const int A = shares[(i << 16) | (B << 8) | si], C = 255 - A;
      uint8_t* p = r.res[i] + 3 * x;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * A + f[k] * C + 127) / 255);
      r.best[i][x] = static_cast<uint8_t>((A * B + C * si + 127) / 255);
      r.level[i][x] = static_cast<uint8_t>((A * r.level[i][x] + C * level + 127) / 255);
    }
    const int comb = roundDiv(2 * s[0] + s[1], 3);
    if (comb > limit && comb >= r.lastComb[x]) {
      std::memcpy(r.thr + 3 * x, f, 3);
      r.lastLevel[x] = static_cast<uint8_t>(level);
    }
    r.lastComb[x] = static_cast<uint8_t>(comb);
  }
}

#if TAVELON_X86

// Byte shuffles between 16 pixels of 3 interleaved bytes (48 bytes in three registers) and one
// byte per pixel (16 bytes). kPick[c][k]: channel c out of chunk k; kSpread[k]: the per-pixel
// bytes copied to the three bytes of each pixel of chunk k. kPickHalf[c][h]: channel c of the
// 8 score pixels that 16 pixels at half scale read (each twice), out of bytes 0..15 (h = 0) or
// 8..23 (h = 1) of the score row.
struct Shuffles {
  alignas(16) int8_t pick[3][3][16];
  alignas(16) int8_t spread[3][16];
  alignas(16) int8_t pickHalf[3][2][16];
  Shuffles() {
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 16; ++j) {
        const int t = 3 * j + c;
        for (int k = 0; k < 3; ++k)
          pick[c][k][j] = t / 16 == k ? static_cast<int8_t>(t % 16) : -128;
        const int u = 3 * (j >> 1) + c;
        pickHalf[c][0][j] = u < 16 ? static_cast<int8_t>(u) : -128;
        pickHalf[c][1][j] = u >= 16 ? static_cast<int8_t>(u - 8) : -128;
      }
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 16; ++j) spread[k][j] = static_cast<int8_t>((16 * k + j) / 3);
  }
};
const Shuffles kShuf;

TAVELON_SSE41 inline __m128i ld(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
TAVELON_SSE41 inline void st(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
TAVELON_SSE41 inline __m128i mask(const int8_t* m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Channel c of 16 interleaved pixels q[0..2].
TAVELON_SSE41 inline __m128i pick(const __m128i q[3], int c) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(q[0], mask(kShuf.pick[c][0])),
                                   _mm_shuffle_epi8(q[1], mask(kShuf.pick[c][1]))),
                      _mm_shuffle_epi8(q[2], mask(kShuf.pick[c][2])));
}

using simd::div255;

// (a * A + b * C + 127) div 255 of 16 bytes, A and C unsigned per byte (A + C = 255), a and b
// less 128 (xor 0x80): byte pairs (A, C) and (a - 128, b - 128) go through one multiply-add of
// unsigned by signed bytes, A (a - 128) + C (b - 128), which lies within +-255 * 128 because
// A + C = 255 (nothing saturates); adding 255 * 128 gives the sum.
TAVELON_SSE41 inline __m128i blend255(__m128i A, __m128i C, __m128i a, __m128i b) {
  const __m128i off = _mm_set1_epi16(255 * 128);
  const __m128i lo = div255(
      _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(A, C), _mm_unpacklo_epi8(a, b)), off));
  const __m128i hi = div255(
      _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(A, C), _mm_unpackhi_epi8(a, b)), off));
  return _mm_packus_epi16(lo, hi);
}

// Floor((2n + d) / (2d)) for 4 lanes of 32-bit num = 2n + d < 43 776 and den = 2d with
// 4 <= den < 512. The quotient num / den is k + j / den with 0 <= j < den; adding one half to
// num puts it at least 0.5 / den >= 1 / 1020 away from an integer on both sides. The reciprocal
// estimate has a relative error of at most 1.5 * 2^-12, one Newton step brings it below 2^-22
// (with the roundings of the step), so the product of at most 86 is off by less than 3e-5.
TAVELON_SSE41 inline __m128i floorQuot(__m128i num, __m128i den) {
  const __m128 d = _mm_cvtepi32_ps(den);
  const __m128 r0 = _mm_rcp_ps(d);
  const __m128 r = _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, r0)));
  const __m128 n = _mm_add_ps(_mm_cvtepi32_ps(num), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_mul_ps(n, r));
}

// Round(n / d) with halves to even for 8 lanes of 16-bit n < 21 676 and 2 <= d < 256: the
// floor of (2n + d) / (2d), and a quotient that is exactly an odd integer was a tie, which goes
// down to the even neighbour.
TAVELON_SSE41 inline __m128i roundDiv16(__m128i n, __m128i d) {
  const __m128i z = _mm_setzero_si128();
  const __m128i num = _mm_add_epi16(_mm_add_epi16(n, n), d), den = _mm_add_epi16(d, d);
  const __m128i k =
      _mm_packus_epi32(floorQuot(_mm_unpacklo_epi16(num, z), _mm_unpacklo_epi16(den, z)),
                       floorQuot(_mm_unpackhi_epi16(num, z), _mm_unpackhi_epi16(den, z)));
  const __m128i tie = _mm_cmpeq_epi16(num, _mm_mullo_epi16(k, den));
  return _mm_sub_epi16(k, _mm_and_si128(tie, _mm_and_si128(k, _mm_set1_epi16(1))));
}

// The three scores of pixels x .. x + 15 (x even at half scale, sh = 1).
TAVELON_SSE41 inline void loadScores(const uint8_t* score, int x, int sh, __m128i s[3]) {
  if (sh == 0) {
    const __m128i q[3] = {ld(score + 3 * x), ld(score + 3 * x + 16), ld(score + 3 * x + 32)};
    for (int c = 0; c < 3; ++c) s[c] = pick(q, c);
  } else {  // pixels x .. x + 15 read score pixels x/2 .. x/2 + 7
    const uint8_t* p = score + 3 * (x >> 1);
    const __m128i qa = ld(p), qb = ld(p + 8);
    for (int c = 0; c < 3; ++c)
      s[c] = _mm_or_si128(_mm_shuffle_epi8(qa, mask(kShuf.pickHalf[c][0])),
                          _mm_shuffle_epi8(qb, mask(kShuf.pickHalf[c][1])));
  }
}

// Combined score Round((2 s0 + s1) / 3) = (2 s0 + s1 + 1) div 3 (no ties in thirds), the high
// half of the product with 21846, exact for sums up to 766.
TAVELON_SSE41 inline __m128i combined(const __m128i s[3]) {
  const __m128i z = _mm_setzero_si128();
  const __m128i k21846 = _mm_set1_epi16(21846), w1 = _mm_set1_epi16(1);
  const __m128i nlo = _mm_add_epi16(
      _mm_add_epi16(_mm_slli_epi16(_mm_cvtepu8_epi16(s[0]), 1), _mm_cvtepu8_epi16(s[1])), w1);
  const __m128i nhi = _mm_add_epi16(
      _mm_add_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(s[0], z), 1), _mm_unpackhi_epi8(s[1], z)), w1);
  return _mm_packus_epi16(_mm_mulhi_epu16(nlo, k21846), _mm_mulhi_epu16(nhi, k21846));
}

// The first frame's planes for pixels from x0 on in blocks of 16; returns where it stopped.
TAVELON_SSE41 int firstRowSse41(const uint8_t* score, int x0, int x1, int sh, uint8_t level,
                                int64_t limit, uint8_t* const bs[3], uint8_t* const lv[3],
                                uint8_t* lc, uint8_t* ll) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  const __m128i L8 = _mm_set1_epi8(static_cast<char>(level));
  const bool never = limit >= 255, always = limit < 0;
  const __m128i lim8 = _mm_set1_epi8(static_cast<char>(always || never ? 0 : limit));
  int x = x0;
  for (; x + 15 <= x1; x += 16) {
    __m128i s[3];
    loadScores(score, x, sh, s);
    for (int i = 0; i < 3; ++i) {
      const __m128i taken = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(s[i], one), z),
                                          _mm_set1_epi8(-1));  // s > 1
      st(bs[i] + x, _mm_and_si128(s[i], taken));
      st(lv[i] + x, _mm_and_si128(L8, taken));
    }
    const __m128i comb = combined(s);
    st(lc + x, comb);
    __m128i above = never ? z : _mm_set1_epi8(-1);
    if (!never && !always)
      above = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(comb, lim8), z), above);
    st(ll + x, _mm_and_si128(L8, above));
  }
  return x;
}

// Sixteen pixels a step. Where a pixel is not sharper, A is set to 255 (and C to 0): every
// blend then gives back the old byte exactly ((255 v + 127) div 255 = v), so no masks are
// applied to the results.
TAVELON_SSE41 void mergeRowSse41(const MergeRow& r, int x0, int x1, int sh, int level,
                                 int64_t limit) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  const __m128i all = _mm_set1_epi8(-1), flip = _mm_set1_epi8(-128);
  const __m128i L8 = _mm_set1_epi8(static_cast<char>(level));
  const __m128i Lx = _mm_set1_epi8(static_cast<char>(level ^ 0x80));
  const __m128i two = _mm_set1_epi16(2);
  // comb > limit for a byte comb: always when limit < 0, never when limit >= 255.
  const bool never = limit >= 255, always = limit < 0;
  const __m128i lim8 = _mm_set1_epi8(static_cast<char>(always || never ? 0 : limit));
  int x = x0;
  for (; x + 15 <= x1; x += 16) {
    __m128i s[3];
    loadScores(r.score, x, sh, s);
    // The frame is read at most once a step, and only where some pixel needs it.
    __m128i f[3], fx[3];
    bool frameRead = false, frameFlipped = false;
    for (int i = 0; i < 3; ++i) {
      const __m128i B = ld(r.best[i] + x);
      // sharper where s - 1 > B, i.e. B + 1 < s
      const __m128i notTaken = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_subs_epu8(s[i], one), B), z);
      if (_mm_movemask_epi8(notTaken) == 0xFFFF) continue;
      const __m128i F = _mm_set1_epi16(static_cast<short>(kF[i]));
      // Outside the mask the divisor may be 0 or 1: those lanes are not used.
      const __m128i Alo = roundDiv16(_mm_mullo_epi16(_mm_cvtepu8_epi16(B), F),
                                     _mm_max_epu16(_mm_cvtepu8_epi16(s[i]), two));
      const __m128i Ahi = roundDiv16(_mm_mullo_epi16(_mm_unpackhi_epi8(B, z), F),
                                     _mm_max_epu16(_mm_unpackhi_epi8(s[i], z), two));
      const __m128i A8 = _mm_or_si128(_mm_packus_epi16(Alo, Ahi), notTaken);
      const __m128i C8 = _mm_xor_si128(A8, all);
      st(r.best[i] + x, blend255(A8, C8, _mm_xor_si128(B, flip), _mm_xor_si128(s[i], flip)));
      const __m128i Lv = ld(r.level[i] + x);
      st(r.level[i] + x, blend255(A8, C8, _mm_xor_si128(Lv, flip), Lx));
      if (!frameFlipped) {
        for (int k = 0; k < 3; ++k) {
          f[k] = ld(r.frame + 3 * x + 16 * k);
          fx[k] = _mm_xor_si128(f[k], flip);
        }
        frameRead = frameFlipped = true;
      }
      uint8_t* res = r.res[i] + 3 * x;
      for (int k = 0; k < 3; ++k) {
        const __m128i As = _mm_shuffle_epi8(A8, mask(kShuf.spread[k]));
        const __m128i old = ld(res + 16 * k);
        st(res + 16 * k, blend255(As, _mm_xor_si128(As, all), _mm_xor_si128(old, flip), fx[k]));
      }
    }
    const __m128i comb = combined(s);
    const __m128i last = ld(r.lastComb + x);
    st(r.lastComb + x, comb);
    if (never) continue;
    __m128i cond = _mm_cmpeq_epi8(_mm_subs_epu8(last, comb), z);  // comb >= last
    if (!always)                                                  // comb > limit
      cond = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(comb, lim8), z), cond);
    const int taken = _mm_movemask_epi8(cond);
    if (taken == 0) continue;
    if (!frameRead)
      for (int k = 0; k < 3; ++k) f[k] = ld(r.frame + 3 * x + 16 * k);
    if (taken == 0xFFFF) {
      st(r.lastLevel + x, L8);
      for (int k = 0; k < 3; ++k) st(r.thr + 3 * x + 16 * k, f[k]);
      continue;
    }
    st(r.lastLevel + x, _mm_blendv_epi8(ld(r.lastLevel + x), L8, cond));
    for (int k = 0; k < 3; ++k) {
      uint8_t* t = r.thr + 3 * x + 16 * k;
      st(t, _mm_blendv_epi8(ld(t), f[k], _mm_shuffle_epi8(cond, mask(kShuf.spread[k]))));
    }
  }
  if (x <= x1) mergePixels(r, x, x1, sh, level, limit);
}

TAVELON_AVX2 inline __m256i ld32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
TAVELON_AVX2 inline void st32(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
TAVELON_AVX2 inline __m256i join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// (a * A + b * C + 127) div 255 of 32 bytes, given the bytes A, C interleaved in pairs (ac: the
// low or high halves of each 128-bit lane) and a, b less 128 interleaved likewise (ab): one
// multiply-add of unsigned by signed bytes gives A (a - 128) + C (b - 128), which lies within
// +-255 * 128 because A + C = 255, so nothing saturates; adding 255 * 128 gives the sum.
TAVELON_AVX2 inline __m256i mix255(__m256i ac, __m256i ab) {
  return div255(_mm256_add_epi16(_mm256_maddubs_epi16(ac, ab), _mm256_set1_epi16(255 * 128)));
}
// The same for 32 whole bytes: A and C unsigned, a and b already less 128 (xor 0x80).
TAVELON_AVX2 inline __m256i blend255x(__m256i A, __m256i C, __m256i a, __m256i b) {
  const __m256i lo = mix255(_mm256_unpacklo_epi8(A, C), _mm256_unpacklo_epi8(a, b));
  const __m256i hi = mix255(_mm256_unpackhi_epi8(A, C), _mm256_unpackhi_epi8(a, b));
  return _mm256_packus_epi16(lo, hi);
}

// Floor((2n + d) / (2d)) for 8 lanes of 32-bit num = 2n + d < 43 776 and den = 2d with
// 4 <= den < 512. The quotient num / den is k + j / den with 0 <= j < den; adding one half to
// num puts it at least 0.5 / den >= 1 / 1020 away from an integer on both sides. The reciprocal
// estimate has a relative error of at most 1.5 * 2^-12, one Newton step brings it below 2^-22
// (with the roundings of the step), so the product of at most 86 is off by less than 3e-5.
TAVELON_AVX2 inline __m256i floorQuot(__m256i num, __m256i den) {
  const __m256 d = _mm256_cvtepi32_ps(den);
  const __m256 r0 = _mm256_rcp_ps(d);
  const __m256 r = _mm256_mul_ps(r0, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(d, r0)));
  const __m256 n = _mm256_add_ps(_mm256_cvtepi32_ps(num), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(n, r));
}

// Round(n / d) with halves to even for 16 lanes of 16-bit n < 21 676 and 2 <= d < 256, as
// roundDiv16: the floor of (2n + d) / (2d), and an exact odd quotient (a tie) goes down by one.
TAVELON_AVX2 inline __m256i roundDiv16x(__m256i n, __m256i d) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i num = _mm256_add_epi16(_mm256_add_epi16(n, n), d), den = _mm256_add_epi16(d, d);
  const __m256i k =
      _mm256_packus_epi32(floorQuot(_mm256_unpacklo_epi16(num, z), _mm256_unpacklo_epi16(den, z)),
                          floorQuot(_mm256_unpackhi_epi16(num, z), _mm256_unpackhi_epi16(den, z)));
  const __m256i tie = _mm256_cmpeq_epi16(num, _mm256_mullo_epi16(k, den));
  return _mm256_sub_epi16(k, _mm256_and_si256(tie, _mm256_and_si256(k, _mm256_set1_epi16(1))));
}

// Byte shuffles for spread3, fixed at compile time: the 128-bit lanes of register k take the
// bytes of chunks 2k and 2k + 1 of the 96 pixel bytes, chunk c from the per-pixel bytes of
// 16-pixel half c / 3 (whose lane the shuffle sees).
struct Spread32 {
  alignas(32) int8_t m[3][32];
};
constexpr Spread32 kSpread32 = [] {
  Spread32 t{};
  for (int k = 0; k < 3; ++k)
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 16; ++j)
        t.m[k][16 * h + j] = static_cast<int8_t>((16 * ((2 * k + h) % 3) + j) / 3);
  return t;
}();

// The shuffles of loadScores in both 128-bit lanes, fixed at compile time.
struct Pick32 {
  alignas(32) int8_t pick[3][3][32];
  alignas(32) int8_t pickHalf[3][2][32];
};
constexpr Pick32 kPick32 = [] {
  Pick32 t{};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 32; ++j) {
      const int p = 3 * (j % 16) + c, u = 3 * ((j % 16) >> 1) + c;
      for (int k = 0; k < 3; ++k)
        t.pick[c][k][j] = p / 16 == k ? static_cast<int8_t>(p % 16) : static_cast<int8_t>(-128);
      t.pickHalf[c][0][j] = u < 16 ? static_cast<int8_t>(u) : static_cast<int8_t>(-128);
      t.pickHalf[c][1][j] = u >= 16 ? static_cast<int8_t>(u - 8) : static_cast<int8_t>(-128);
    }
  return t;
}();
TAVELON_AVX2 inline __m256i ldMask32(const int8_t* m) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}
TAVELON_AVX2 inline __m256i ld2(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(ld(lo)), ld(hi), 1);
}

// The three scores of pixels x .. x + 31 (x even at half scale), pixels x .. x + 15 in the low
// 128-bit lane, as two calls of loadScores.
TAVELON_AVX2 inline void loadScores32(const uint8_t* score, int x, int sh, __m256i s[3]) {
  if (sh == 0) {
    const uint8_t* p = score + 3 * x;
    const __m256i q0 = ld2(p, p + 48), q1 = ld2(p + 16, p + 64), q2 = ld2(p + 32, p + 80);
    for (int c = 0; c < 3; ++c)
      s[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(q0, ldMask32(kPick32.pick[c][0])),
                                             _mm256_shuffle_epi8(q1, ldMask32(kPick32.pick[c][1]))),
                             _mm256_shuffle_epi8(q2, ldMask32(kPick32.pick[c][2])));
  } else {
    const uint8_t* p = score + 3 * (x >> 1);
    const __m256i qa = ld2(p, p + 24), qb = ld2(p + 8, p + 32);
    for (int c = 0; c < 3; ++c)
      s[c] = _mm256_or_si256(_mm256_shuffle_epi8(qa, ldMask32(kPick32.pickHalf[c][0])),
                             _mm256_shuffle_epi8(qb, ldMask32(kPick32.pickHalf[c][1])));
  }
}

// The 96 bytes of 32 interleaved pixels in three registers from one byte per pixel v: each
// byte copied to the three bytes of its pixel.
TAVELON_AVX2 inline __m256i spreadMask(int k) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread32.m[k]));
}
TAVELON_AVX2 inline void spread3(__m256i v, __m256i out[3]) {
  const __m256i lo = _mm256_permute4x64_epi64(v, 0x44), hi = _mm256_permute4x64_epi64(v, 0xEE);
  out[0] = _mm256_shuffle_epi8(lo, spreadMask(0));
  out[1] = _mm256_shuffle_epi8(v, spreadMask(1));
  out[2] = _mm256_shuffle_epi8(hi, spreadMask(2));
}

// Thirty-two pixels a step. Where a pixel is not sharper, A is set to 255 (and C to 0): every
// blend then gives back the old byte exactly ((255 v + 127) div 255 = v), so no masks are
// applied to the results.
TAVELON_AVX2 int mergeRowAvx2(const MergeRow& r, int x0, int x1, int sh, int level, int64_t limit) {
  const __m256i z = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  const __m256i all = _mm256_set1_epi8(-1), flip = _mm256_set1_epi8(-128);
  const __m256i L8 = _mm256_set1_epi8(static_cast<char>(level));
  const __m256i Lx = _mm256_set1_epi8(static_cast<char>(level ^ 0x80));
  const __m256i two = _mm256_set1_epi16(2);
  const bool never = limit >= 255, always = limit < 0;
  const __m256i lim8 = _mm256_set1_epi8(static_cast<char>(always || never ? 0 : limit));
  int x = x0;
  for (; x + 31 <= x1; x += 32) {
    __m256i s[3];
    loadScores32(r.score, x, sh, s);
    // The frame is read only where some pixel needs it.
    __m256i fx[3];
    bool frameRead = false;
    for (int i = 0; i < 3; ++i) {
      const __m256i B = ld32(r.best[i] + x);
      // sharper where s - 1 > B, i.e. B + 1 < s
      const __m256i notTaken =
          _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_subs_epu8(s[i], one), B), z);
      if (_mm256_movemask_epi8(notTaken) == -1) continue;
      const __m256i F = _mm256_set1_epi16(static_cast<short>(kF[i]));
      const __m256i slo = _mm256_unpacklo_epi8(s[i], z), shi = _mm256_unpackhi_epi8(s[i], z);
      // Outside the mask the divisor may be 0 or 1: those lanes are not used.
      const __m256i Alo = roundDiv16x(_mm256_mullo_epi16(_mm256_unpacklo_epi8(B, z), F),
                                      _mm256_max_epu16(slo, two));
      const __m256i Ahi = roundDiv16x(_mm256_mullo_epi16(_mm256_unpackhi_epi8(B, z), F),
                                      _mm256_max_epu16(shi, two));
      const __m256i A8 = _mm256_or_si256(_mm256_packus_epi16(Alo, Ahi), notTaken);
      const __m256i C8 = _mm256_xor_si256(A8, all);
      st32(r.best[i] + x,
           blend255x(A8, C8, _mm256_xor_si256(B, flip), _mm256_xor_si256(s[i], flip)));
      const __m256i Lv = ld32(r.level[i] + x);
      st32(r.level[i] + x, blend255x(A8, C8, _mm256_xor_si256(Lv, flip), Lx));
      if (!frameRead) {
        for (int k = 0; k < 3; ++k) fx[k] = _mm256_xor_si256(ld32(r.frame + 3 * x + 32 * k), flip);
        frameRead = true;
      }
      __m256i As[3];
      spread3(A8, As);
      uint8_t* res = r.res[i] + 3 * x;
      for (int k = 0; k < 3; ++k) {
        const __m256i old = ld32(res + 32 * k);
        st32(res + 32 * k,
             blend255x(As[k], _mm256_xor_si256(As[k], all), _mm256_xor_si256(old, flip), fx[k]));
      }
    }
    // Combined score Round((2 s0 + s1) / 3), as combined().
    const __m256i k21846 = _mm256_set1_epi16(21846), w1 = _mm256_set1_epi16(1);
    const __m256i nlo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(s[0], z), 1),
                                          _mm256_unpacklo_epi8(s[1], z)),
                         w1);
    const __m256i nhi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(s[0], z), 1),
                                          _mm256_unpackhi_epi8(s[1], z)),
                         w1);
    const __m256i comb =
        _mm256_packus_epi16(_mm256_mulhi_epu16(nlo, k21846), _mm256_mulhi_epu16(nhi, k21846));
    const __m256i last = ld32(r.lastComb + x);
    st32(r.lastComb + x, comb);
    if (never) continue;
    __m256i cond = _mm256_cmpeq_epi8(_mm256_subs_epu8(last, comb), z);  // comb >= last
    if (!always)                                                        // comb > limit
      cond = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(comb, lim8), z), cond);
    const int taken = _mm256_movemask_epi8(cond);
    if (taken == 0) continue;
    if (taken == -1) {
      st32(r.lastLevel + x, L8);
      for (int k = 0; k < 3; ++k) st32(r.thr + 3 * x + 32 * k, ld32(r.frame + 3 * x + 32 * k));
      continue;
    }
    st32(r.lastLevel + x, _mm256_blendv_epi8(ld32(r.lastLevel + x), L8, cond));
    __m256i cs[3];
    spread3(cond, cs);
    for (int k = 0; k < 3; ++k) {
      uint8_t* t = r.thr + 3 * x + 32 * k;
      st32(t, _mm256_blendv_epi8(ld32(t), ld32(r.frame + 3 * x + 32 * k), cs[k]));
    }
  }
  return x;
}

#endif

}  // namespace

void startmaps(ScorePlanes& m, int w, int h) {
  m.filled = false;
  const std::array<Bitmap*, 8> all = m.planes();
  for (Bitmap* p : all) p->resizeUninitialised(w, h, PixelFormat::Grey8);
  clearbitmaps({all.begin(), all.end()});
}

void firstmaps(ScorePlanes& m, int w, int h, const Bitmap& S, int level, int minScore, int b) {
  m.filled = true;
  for (Bitmap* p : m.planes()) p->resizeUninitialised(w, h, PixelFormat::Grey8);
  const int64_t limit = 3 * static_cast<int64_t>(minScore);
  const int x0 = 3 * b, x1 = w - 4 * b, y0 = 3 * b, y1 = h - 3 * b;
  const int sh = b == 2 ? 1 : 0;
  const uint8_t L = static_cast<uint8_t>(level);
#if TAVELON_X86
  const bool vector = haveSse41();
#endif
  parallelRows(0, h, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      uint8_t* bs[3] = {m.best[0].row(y), m.best[1].row(y), m.best[2].row(y)};
      uint8_t* lv[3] = {m.level[0].row(y), m.level[1].row(y), m.level[2].row(y)};
      uint8_t *lc = m.lastComb.row(y), *ll = m.lastLevel.row(y);
      const bool rowInside = y >= y0 && y <= y1 && x0 <= x1;
      const int a = rowInside ? x0 : w, e = rowInside ? x1 + 1 : w;
      for (int i = 0; i < 3; ++i) {
        std::memset(bs[i], 0, a);
        std::memset(lv[i], 0, a);
        std::memset(bs[i] + e, 0, w - e);
        std::memset(lv[i] + e, 0, w - e);
      }
      std::memset(lc, 0, a);
      std::memset(ll, 0, a);
      std::memset(lc + e, 0, w - e);
      std::memset(ll + e, 0, w - e);
      if (!rowInside) continue;
      const uint8_t* sc = S.row(y >> sh);
      int x = a;
#if TAVELON_X86
      if (vector) x = firstRowSse41(sc, a, e - 1, sh, L, limit, bs, lv, lc, ll);
#endif
      for (; x < e; ++x) {
        // Best scores of 0: every score above 1 is taken whole (A = 0).
        const uint8_t* s = sc + 3 * (x >> sh);
        for (int i = 0; i < 3; ++i) {
          const bool taken = s[i] > 1;
          bs[i][x] = taken ? s[i] : 0;
          lv[i][x] = taken ? L : 0;
        }
        const int comb = roundDiv(2 * s[0] + s[1], 3);
        lc[x] = static_cast<uint8_t>(comb);
        ll[x] = comb > limit ? L : 0;  // the last combined score is 0
      }
    }
  });
}

void packmaps(ScorePlanes& m, const SharedBitmaps& bm) {
  m.filled = true;
  const int w = bm.lastScore.width(), h = bm.lastScore.height();
  for (Bitmap* p : m.planes()) p->resizeUninitialised(w, h, PixelFormat::Grey8);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int i = 0; i < 3; ++i) {
        const uint8_t* s = bm.best[i].row(y);
        uint8_t *b = m.best[i].row(y), *l = m.level[i].row(y);
        for (int x = 0; x < w; ++x) {
          b[x] = s[3 * x];
          l[x] = s[3 * x + 2];
        }
      }
      const uint8_t* s = bm.lastScore.row(y);
      uint8_t *c = m.lastComb.row(y), *l = m.lastLevel.row(y);
      for (int x = 0; x < w; ++x) {
        c[x] = s[3 * x];
        l[x] = s[3 * x + 2];
      }
    }
  });
}

void unpackmaps(const ScorePlanes& m, SharedBitmaps& bm) {
  const int w = m.lastComb.width(), h = m.lastComb.height();
  auto put = [&](Bitmap& out) {
    // byte 1 is unused: 0 in a new map, kept in a map of the same size
    const bool fresh = out.width() != w || out.height() != h || out.format() != PixelFormat::Bgr24;
    if (fresh) out.resizeUninitialised(w, h, PixelFormat::Bgr24);
    return fresh;
  };
  bool fresh[4];
  for (int i = 0; i < 3; ++i) fresh[i] = put(bm.best[i]);
  fresh[3] = put(bm.lastScore);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int i = 0; i < 4; ++i) {
        const uint8_t* a = i < 3 ? m.best[i].row(y) : m.lastComb.row(y);
        const uint8_t* c = i < 3 ? m.level[i].row(y) : m.lastLevel.row(y);
        uint8_t* o = (i < 3 ? bm.best[i] : bm.lastScore).row(y);
        for (int x = 0; x < w; ++x) {
          o[3 * x] = a[x];
          if (fresh[i]) o[3 * x + 1] = 0;
          o[3 * x + 2] = c[x];
        }
      }
  });
}

namespace {
struct StackCache : EngineCache {
  ScorePlanes planes;
};
}  // namespace

ScorePlanes& scorePlanes(AppState& st) {
  auto* c = dynamic_cast<StackCache*>(st.engineCache.get());
  if (!c) {
    auto fresh = std::make_unique<StackCache>();
    c = fresh.get();
    st.engineCache = std::move(fresh);
  }
  return c->planes;
}

void unpackmaps(AppState& st) {
  ScorePlanes& planes = scorePlanes(st);
  if (!planes.filled) return;
  unpackmaps(planes, st.bm);
  planes.release();
}

void mergeframes(ScorePlanes& m, SharedBitmaps& bm, const std::vector<FrameToMerge>& frames,
                 int minScore, int b) {
  if (frames.empty()) return;
  const int Wf = frames[0].frame->width(), Hf = frames[0].frame->height();
  const int64_t limit = 3 * static_cast<int64_t>(minScore);
  const int x0 = 3 * b, x1 = Wf - 4 * b;
  const int sh = b == 2 ? 1 : 0;  // the score map's coordinate is x div b
#if TAVELON_X86
  const bool vector = haveSse41(), wide = vector && haveAvx2();
#endif
  shareTable();
  m.filled = true;
  // Row by row, each frame in turn: a pixel sees the frames in their order, and the row of the
  // maps stays in the cache from one frame to the next.
  parallelRows(3 * b, Hf - 3 * b + 1, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      if (x1 < x0) continue;
      for (const FrameToMerge& f : frames) {
        MergeRow r{f.score->row(y >> sh),
                   f.frame->row(y),
                   {bm.filter[0].row(y), bm.filter[1].row(y), bm.filter[2].row(y)},
                   {m.best[0].row(y), m.best[1].row(y), m.best[2].row(y)},
                   {m.level[0].row(y), m.level[1].row(y), m.level[2].row(y)},
                   bm.threshold.row(y),
                   m.lastComb.row(y),
                   m.lastLevel.row(y)};
#if TAVELON_X86
        if (wide) {
          mergeRowSse41(r, mergeRowAvx2(r, x0, x1, sh, f.level, limit), x1, sh, f.level, limit);
          continue;
        }
        if (vector) {
          mergeRowSse41(r, x0, x1, sh, f.level, limit);
          continue;
        }
#endif
        mergePixels(r, x0, x1, sh, f.level, limit);
      }
    }
  });
}

void mergeframe(ScorePlanes& m, SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level,
                int minScore, int b) {
  mergeframes(m, bm, {FrameToMerge{&frame, &S, level}}, minScore, b);
}

void updatebest(SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level, int minScore,
                int b) {
  ScorePlanes m;
  packmaps(m, bm);
  mergeframe(m, bm, frame, S, level, minScore, b);
  unpackmaps(m, bm);
}

}  // namespace tavelon
