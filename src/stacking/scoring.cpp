// Sharpness scoring of one working frame: a pyramid of three grey levels, each turned into a
// detail map, scored, smoothed, enlarged to the working size and spread, one channel of the
// score map per scale.
//
// scoreframe keeps each channel in a contiguous plane of its own from the scoring to the
// spreading, and writes the score map once, interleaving the three spread planes: the bytes are
// those of the routines below applied one after the other to the channels of the map (a test).
// Every row kernel has a plain loop (tails, other processors) and vector lanes that compute the
// same integers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/simd.h"
#include "raster/expandrows.h"
#include "raster/pairsums.h"
#include "raster/parallel.h"
#include "raster/rowkernels.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"

namespace tavelon {
namespace {

// Channel c of the 24-bit S as a contiguous 8-bit plane.
void extractPlane(const Bitmap& S, int c, Bitmap& plane) {
  plane.resizeUninitialised(S.width(), S.height(), PixelFormat::Grey8);
  const int W = S.width();
  parallelRows(0, S.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = S.row(y) + c;
      uint8_t* d = plane.row(y);
      for (int x = 0; x < W; ++x) d[x] = s[3 * x];
    }
  });
}

// Rows per thread for a row loop over width pixels: at least 16, and enough rows for about
// 64 K pixels, so that small levels and frames run on fewer threads rather than spend more on
// handing out blocks than on the rows.
int rowsPerPart(int width) {
  return std::max(16, 65536 / std::max(width, 1));
}

// Row buffers of the calling thread, kept from call to call so that the frame pass allocates
// none per frame. slot: one per buffer of the same type in use at the same time.
template <class T>
T* threadRows(int slot, size_t n) {
  thread_local std::vector<T> buffers[2];
  std::vector<T>& b = buffers[slot];
  if (b.size() < n) b.resize(n);
  return b.data();
}

#if defined(__SSE2__)
inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

#if defined(__x86_64__)
// The 16-pixel (AVX2) forms of the row kernels below: the same integers in wider lanes.
TAVELON_AVX2 inline __m256i widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
TAVELON_AVX2 inline __m256i load16x16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// 32 bytes from two vectors of 16 words in 0 .. 255, in order.
TAVELON_AVX2 inline __m256i packBytes(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// Round(n / 28) of the 16 pixels from x on, as detailRow's lanes find it.
TAVELON_AVX2 inline __m256i blur16(const uint8_t* a, const uint8_t* m,
                                                      const uint8_t* c, int x) {
  const __m256i edge = _mm256_add_epi16(_mm256_add_epi16(widen16(a + x), widen16(c + x)),
                                        _mm256_add_epi16(widen16(m + x - 1), widen16(m + x + 1)));
  const __m256i corner = _mm256_add_epi16(_mm256_add_epi16(widen16(a + x - 1), widen16(a + x + 1)),
                                          _mm256_add_epi16(widen16(c + x - 1), widen16(c + x + 1)));
  const __m256i n = _mm256_add_epi16(_mm256_slli_epi16(edge, 2),
                                     _mm256_add_epi16(corner, _mm256_slli_epi16(corner, 1)));
  const __m256i num = _mm256_add_epi16(n, _mm256_set1_epi16(14));
  const __m256i v = _mm256_mulhi_epu16(_mm256_srli_epi16(num, 2), _mm256_set1_epi16(9363));
  const __m256i tie = _mm256_cmpeq_epi16(num, _mm256_mullo_epi16(v, _mm256_set1_epi16(28)));
  return _mm256_sub_epi16(v, _mm256_and_si256(tie, _mm256_and_si256(v, _mm256_set1_epi16(1))));
}

TAVELON_AVX2 int detailRowAvx2(const uint8_t* a, const uint8_t* m,
                                                  const uint8_t* c, uint8_t* b, uint8_t* d, int x,
                                                  int W) {
  for (; x + 32 <= W - 1; x += 32) {
    const __m256i blur = packBytes(blur16(a, m, c, x), blur16(a, m, c, x + 16));
    const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + x));
    const __m256i det = _mm256_or_si256(_mm256_subs_epu8(m0, blur), _mm256_subs_epu8(blur, m0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + x), blur);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), det);
  }
  return x;
}

TAVELON_AVX2 int scoreSumsAvx2(const uint8_t* u, const uint8_t* m,
                                                  const uint8_t* l, uint16_t* sums, int x, int W) {
  for (; x + 16 <= W - 1; x += 16) {
    const __m256i edge = _mm256_add_epi16(_mm256_add_epi16(widen16(u + x), widen16(l + x)),
                                          _mm256_add_epi16(widen16(m + x - 1), widen16(m + x + 1)));
    const __m256i corner =
        _mm256_add_epi16(_mm256_add_epi16(widen16(u + x - 1), widen16(u + x + 1)),
                         _mm256_add_epi16(widen16(l + x - 1), widen16(l + x + 1)));
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(widen16(m + x), 2),
                                          _mm256_add_epi16(edge, _mm256_slli_epi16(edge, 1))),
                         _mm256_slli_epi16(corner, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), sum);
  }
  return x;
}

// smoothRow's column mixes for columns k on while k + 16 <= n, and its quotients for pixels x on
// while x + 32 <= x1.
TAVELON_AVX2 int smoothMixAvx2(const uint8_t* const r[5], uint16_t* K,
                                                  uint16_t* L, uint16_t* M, int k, int n) {
  const uint8_t *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3], *r4 = r[4];
  for (; k + 16 <= n; k += 16) {
    const __m256i A = widen16(r2 + k);
    const __m256i B = _mm256_add_epi16(widen16(r1 + k), widen16(r3 + k));
    const __m256i C = _mm256_add_epi16(widen16(r0 + k), widen16(r4 + k));
    const __m256i A2 = _mm256_slli_epi16(A, 1), B2 = _mm256_slli_epi16(B, 1);
    const __m256i Mv = _mm256_add_epi16(A2, B);  // 2A + B
    const __m256i Lv = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(Mv, A), 1),
                                        _mm256_add_epi16(B2, C));  // 6A + 4B + C
    const __m256i Kv =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(A, 3), A),
                         _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(B, 2), B2),
                                          _mm256_slli_epi16(C, 1)));  // 9A + 6B + 2C
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(K + k), Kv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(L + k), Lv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(M + k), Mv);
  }
  return k;
}

TAVELON_AVX2 inline __m256i smooth16(const uint16_t* K, const uint16_t* L,
                                                        const uint16_t* M, int x) {
  const __m256i s = _mm256_add_epi16(
      _mm256_add_epi16(load16x16(K + x),
                       _mm256_add_epi16(load16x16(L + x - 1), load16x16(L + x + 1))),
      _mm256_add_epi16(load16x16(M + x - 2), load16x16(M + x + 2)));
  const __m256i num = _mm256_add_epi16(s, _mm256_set1_epi16(32));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(num, _mm256_set1_epi16(static_cast<short>(64528))),
                           6);
}

TAVELON_AVX2 int smoothSumAvx2(const uint16_t* K, const uint16_t* L,
                                                  const uint16_t* M, uint8_t* out, int x, int x1) {
  for (; x + 32 <= x1; x += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        packBytes(smooth16(K, L, M, x), smooth16(K, L, M, x + 16)));
  return x;
}
#endif

// ---- detail rows ----

// Blur and detail of the inner pixels x .. x1-1 of a row m between rows a and c.
inline void detailPlain(const uint8_t* a, const uint8_t* m, const uint8_t* c, uint8_t* b,
                        uint8_t* d, int x, int x1) {
  for (; x < x1; ++x) {
    const int edge = a[x] + c[x] + m[x - 1] + m[x + 1];
    const int corner = a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1];
    const int v = roundDiv(4 * edge + 3 * corner, 28);
    b[x] = static_cast<uint8_t>(v);
    d[x] = static_cast<uint8_t>(std::abs(m[x] - v));
  }
}

// One inner row of detailmap (W >= 3): the end pixels keep the source, the others are computed.
// The vector lanes: n = 4 edge + 3 corner <= 7140; Round(n / 28) is (n + 14) div 28, less one
// when n + 14 is a multiple of 28 and that quotient odd (a half goes to the even neighbour);
// (n + 14) div 28 = ((n + 14) div 4) * 9363 div 65536 for every n in range.
void detailRow(const uint8_t* a, const uint8_t* m, const uint8_t* c, uint8_t* b, uint8_t* d,
               int W) {
  b[0] = d[0] = m[0];
  b[W - 1] = d[W - 1] = m[W - 1];
  int x = 1;
#if defined(__x86_64__)
  if (haveAvx2()) x = detailRowAvx2(a, m, c, b, d, x, W);
#endif
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128(), c14 = _mm_set1_epi16(14), c28 = _mm_set1_epi16(28);
  const __m128i m7 = _mm_set1_epi16(9363), one = _mm_set1_epi16(1);
  // The last block of a row that is not a multiple of 16 wide overlaps the one before it (the
  // same bytes again, the inputs are other rows).
  for (const int last = W - 17; x < W - 1 && last >= 1; x += 16) {
    x = std::min(x, last);
    const __m128i al = load16(a + x - 1), a0 = load16(a + x), ar = load16(a + x + 1);
    const __m128i ml = load16(m + x - 1), m0 = load16(m + x), mr = load16(m + x + 1);
    const __m128i cl = load16(c + x - 1), c0 = load16(c + x), cr = load16(c + x + 1);
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      auto w = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
      const __m128i edge = _mm_add_epi16(_mm_add_epi16(w(a0), w(c0)), _mm_add_epi16(w(ml), w(mr)));
      const __m128i corner =
          _mm_add_epi16(_mm_add_epi16(w(al), w(ar)), _mm_add_epi16(w(cl), w(cr)));
      const __m128i n =
          _mm_add_epi16(_mm_slli_epi16(edge, 2), _mm_add_epi16(corner, _mm_slli_epi16(corner, 1)));
      const __m128i num = _mm_add_epi16(n, c14);
      __m128i v = _mm_mulhi_epu16(_mm_srli_epi16(num, 2), m7);
      const __m128i tie = _mm_cmpeq_epi16(num, _mm_mullo_epi16(v, c28));
      q[h] = _mm_sub_epi16(v, _mm_and_si128(tie, _mm_and_si128(v, one)));
    }
    const __m128i blur = _mm_packus_epi16(q[0], q[1]);
    const __m128i det = _mm_or_si128(_mm_subs_epu8(m0, blur), _mm_subs_epu8(blur, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), blur);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), det);
  }
#endif
  detailPlain(a, m, c, b, d, x, W - 1);
}

// ---- score rows ----

// The byte of a 16-bit value v, Round(256 v / (v + 128)), for every v: made once.
const uint8_t* scoreBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(65536);
    for (int w = 0; w < 65536; ++w) b[w] = static_cast<uint8_t>(Round(256.0 * w / (w + 128)));
    return b;
  }();
  return bytes.data();
}

#if defined(__x86_64__)
TAVELON_AVX2 bool fixedProductsMatch(double a, uint32_t mul, int shift);
#endif

// The table of scorechannel: the weighted sum (an integer 0 .. 6120) to the score byte. The wide
// lanes compute the bytes instead; the table is made only when they do not run.
struct ScoreTable {
  uint8_t v[6121];
  double a;
  // Round(a * sum) fits 32 bits for every sum: the wide lanes may compute the bytes.
  bool lanes;
  bool table = false;
  // Round(a * sum) is fixedProducts' integer in 32 bits for every sum (checked for all of them
  // when made; false: the lanes take the product in double).
  bool fixed = false;
  uint32_t mul = 0;
  int shift = 0;
  ScoreTable(double q, int c) {
    a = q * (0.04 * c + 0.5);
    lanes = std::abs(a) * 6120 < 2.0e9;
#if defined(__x86_64__)
    if (lanes && haveAvx2()) {
      if (a > 0 && a * 6120 < 65536) {
        for (shift = 31; shift > 1; --shift) {
          const double m = std::nearbyint(std::ldexp(a, shift));
          if (m >= 1 && m * 6120 + std::ldexp(1.0, shift - 1) < 4294967296.0) {
            mul = static_cast<uint32_t>(m);
            break;
          }
        }
        fixed = mul > 0 && fixedProductsMatch(a, mul, shift);
      }
      return;
    }
#endif
    table = true;
    const uint8_t* bytes = scoreBytes();
    for (int sum = 0; sum <= 6120; ++sum) v[sum] = bytes[toword(Round(a * sum))];
  }
  uint8_t byte(int sum) const {
    return table ? v[sum] : scoreBytes()[toword(Round(a * sum))];
  }
};

#if defined(__x86_64__)
// Round(a * s) of four sums as 32-bit integers (the caller keeps them inside 32 bits).
TAVELON_AVX2 inline __m128i roundedProducts(__m128i s4, __m256d av) {
  return _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(s4), av),
                                             _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// The table's bytes computed in 8 lanes for i from 1 while i + 8 <= W - 1: v = Round(a sum) in
// double taken modulo 65536, and Round(256 v / (v + 128)) = 256 - Round(32768 / (v + 128)) (256
// is even, so halves go the same way). The single-precision quotient rounds to that integer:
// its error, below 32768 / (v + 128) * 2^-24, is smaller than the distance 1 / (2 (v + 128)) of
// any other quotient from a half, and the one exact half (v + 128 = 65536) is exact.
// ScoreTable's fixed-point products of eight sums: t = sum * mul + 2^(shift - 1), t div 2^shift,
// less one when the remainder is 0 and that quotient odd (a product ending in exactly one half
// goes to the even neighbour, as Round takes it).
TAVELON_AVX2 inline __m256i fixedProducts(__m256i s, __m256i mul, __m256i half,
                                                             __m256i low, __m128i shift) {
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(s, mul), half);
  const __m256i v = _mm256_srl_epi32(t, shift);
  const __m256i tie = _mm256_cmpeq_epi32(_mm256_and_si256(t, low), _mm256_setzero_si256());
  return _mm256_sub_epi32(v, _mm256_and_si256(tie, _mm256_and_si256(v, _mm256_set1_epi32(1))));
}

// The fixed-point products of ScoreTable against Round(a * sum) in double, for every sum.
TAVELON_AVX2 bool fixedProductsMatch(double a, uint32_t mul, int shift) {
  const __m256d av = _mm256_set1_pd(a);
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mul));
  const __m256i half = _mm256_set1_epi32(static_cast<int>(1u << (shift - 1)));
  const __m128i k = _mm_cvtsi32_si128(shift);
  const __m256i low = _mm256_set1_epi32(static_cast<int>((1u << shift) - 1));
  for (int s0 = 0; s0 <= 6120; s0 += 8) {
    const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(std::min(s0, 6120 - 7)),
                                       _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i want = _mm256_set_m128i(roundedProducts(_mm256_extracti128_si256(s, 1), av),
                                          roundedProducts(_mm256_castsi256_si128(s), av));
    const __m256i got = fixedProducts(s, m, half, low, k);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(want, got)) != -1) return false;
  }
  return true;
}

TAVELON_AVX2 int scoreBytesAvx2(const uint16_t* sums, uint8_t* out,
                                                   const ScoreTable& t, int i, int W) {
  const double a = t.a;
  const __m256d av = _mm256_set1_pd(a);
  const __m256i fm = _mm256_set1_epi32(static_cast<int>(t.mul));
  const __m256i fhalf = _mm256_set1_epi32(t.fixed ? static_cast<int>(1u << (t.shift - 1)) : 0);
  const __m128i fk = _mm_cvtsi32_si128(t.shift);
  const __m256i flow = _mm256_set1_epi32(t.fixed ? static_cast<int>((1u << t.shift) - 1) : 0);
  const __m256i mask = _mm256_set1_epi32(0xFFFF), bias = _mm256_set1_epi32(128);
  const __m256 top = _mm256_set1_ps(32768.0f);
  const __m256i full = _mm256_set1_epi32(256);
  for (; i + 8 <= W - 1; i += 8) {
    const __m256i s =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)));
    const __m256i v = _mm256_and_si256(
        t.fixed ? fixedProducts(s, fm, fhalf, flow, fk)
                : _mm256_set_m128i(roundedProducts(_mm256_extracti128_si256(s, 1), av),
                                   roundedProducts(_mm256_castsi256_si128(s), av)),
        mask);
    const __m256 d = _mm256_cvtepi32_ps(_mm256_add_epi32(v, bias));
    // 256 (from v above 65407) is stored as a byte: 0.
    const __m256i b = _mm256_and_si256(
        _mm256_sub_epi32(full, _mm256_cvtps_epi32(_mm256_div_ps(top, d))), _mm256_set1_epi32(255));
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}
#endif

// out[x] := table[4 m + 3 (edges) + 2 (corners)] for x = 1 .. W-2 of row m between u and l.
void scoreRow(const uint8_t* u, const uint8_t* m, const uint8_t* l, const ScoreTable& t,
              uint16_t* sums, uint8_t* out, int W) {
  int x = 1;
#if defined(__x86_64__)
  if (haveAvx2()) x = scoreSumsAvx2(u, m, l, sums, x, W);
#endif
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  for (; x + 16 <= W - 1; x += 16) {
    const __m128i ul = load16(u + x - 1), u0 = load16(u + x), ur = load16(u + x + 1);
    const __m128i ml = load16(m + x - 1), m0 = load16(m + x), mr = load16(m + x + 1);
    const __m128i ll = load16(l + x - 1), l0 = load16(l + x), lr = load16(l + x + 1);
    for (int h = 0; h < 2; ++h) {
      auto w = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
      const __m128i edge = _mm_add_epi16(_mm_add_epi16(w(u0), w(l0)), _mm_add_epi16(w(ml), w(mr)));
      const __m128i corner =
          _mm_add_epi16(_mm_add_epi16(w(ul), w(ur)), _mm_add_epi16(w(ll), w(lr)));
      const __m128i sum = _mm_add_epi16(
          _mm_add_epi16(_mm_slli_epi16(w(m0), 2), _mm_add_epi16(edge, _mm_slli_epi16(edge, 1))),
          _mm_slli_epi16(corner, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8 * h), sum);
    }
  }
#endif
  for (; x <= W - 2; ++x)
    sums[x] = static_cast<uint16_t>(4 * m[x] + 3 * (u[x] + l[x] + m[x - 1] + m[x + 1]) +
                                    2 * (u[x - 1] + u[x + 1] + l[x - 1] + l[x + 1]));
  int i = 1;
#if defined(__x86_64__)
  if (!t.table) i = scoreBytesAvx2(sums, out, t, i, W);
#endif
  for (; i <= W - 2; ++i) out[i] = t.byte(sums[i]);
}

// ---- smooth rows ----

// out[x] := (the 5 x 5 sum of weights 65 + 32) div 65 for x in x0 .. x1-1 (x0 >= 2), rows r[0..4]
// = y-2 .. y+2. Per column the three vertical mixes (weights of the centre column, of the
// columns at distance 1 and 2), then sum = K[x] + L[x-1] + L[x+1] + M[x-2] + M[x+2] <= 16575,
// whose quotient by 65 is (sum + 32) * 64528 div 2^22 (exact over that range). kbuf: 3 * (x1 + 2).
void smoothRow(const uint8_t* const r[5], uint8_t* out, int x0, int x1, uint16_t* kbuf) {
  const int n = x1 + 2;
  uint16_t* __restrict K = kbuf;
  uint16_t* __restrict L = kbuf + n;
  uint16_t* __restrict M = kbuf + 2 * n;
  const uint8_t* __restrict r0 = r[0];
  const uint8_t* __restrict r1 = r[1];
  const uint8_t* __restrict r2 = r[2];
  const uint8_t* __restrict r3 = r[3];
  const uint8_t* __restrict r4 = r[4];
  int k = x0 - 2;
#if defined(__x86_64__)
  const bool wide = haveAvx2();
  if (wide) k = smoothMixAvx2(r, K, L, M, k, n);
#endif
#if defined(__SSE2__)
  {
    const __m128i z = _mm_setzero_si128();
    auto put = [](uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (; k + 16 <= n; k += 16) {
      const __m128i b0 = load16(r0 + k), b1 = load16(r1 + k), b2 = load16(r2 + k);
      const __m128i b3 = load16(r3 + k), b4 = load16(r4 + k);
      for (int h = 0; h < 2; ++h) {
        auto w = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
        const __m128i A = w(b2), B = _mm_add_epi16(w(b1), w(b3)), C = _mm_add_epi16(w(b0), w(b4));
        const __m128i A2 = _mm_slli_epi16(A, 1), B2 = _mm_slli_epi16(B, 1);
        const __m128i Mv = _mm_add_epi16(A2, B);  // 2A + B
        const __m128i Lv = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(Mv, A), 1),
                                         _mm_add_epi16(B2, C));  // 6A + 4B + C
        const __m128i Kv = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(A, 3), A),
                                         _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(B, 2), B2),
                                                       _mm_slli_epi16(C, 1)));  // 9A + 6B + 2C
        put(K + k + 8 * h, Kv);
        put(L + k + 8 * h, Lv);
        put(M + k + 8 * h, Mv);
      }
    }
  }
#endif
  for (; k < n; ++k) {
    const unsigned A = r2[k], B = r1[k] + r3[k], C = r0[k] + r4[k];
    K[k] = static_cast<uint16_t>(9 * A + 6 * B + 2 * C);
    L[k] = static_cast<uint16_t>(6 * A + 4 * B + C);
    M[k] = static_cast<uint16_t>(2 * A + B);
  }
  int x = x0;
#if defined(__x86_64__)
  if (wide) x = smoothSumAvx2(K, L, M, out, x, x1);
#endif
#if defined(__SSE2__)
  const __m128i c32 = _mm_set1_epi16(32), mul = _mm_set1_epi16(static_cast<short>(64528));
  auto at = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; x + 16 <= x1; x += 16) {
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const int k = x + 8 * h;
      const __m128i s =
          _mm_add_epi16(_mm_add_epi16(at(K + k), _mm_add_epi16(at(L + k - 1), at(L + k + 1))),
                        _mm_add_epi16(at(M + k - 2), at(M + k + 2)));
      q[h] = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(s, c32), mul), 6);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q[0], q[1]));
  }
#endif
  for (; x < x1; ++x) {
    const unsigned sum = K[x] + L[x - 1] + L[x + 1] + M[x - 2] + M[x + 2];
    out[x] = static_cast<uint8_t>((sum + 32) / 65);  // 65 is odd: no halves
  }
}

// The region of smoothchannel for channel c of a W x H map: rows 3 .. rowEnd, pixels 3 ..
// xEnd-1; false when it is empty.
bool smoothRegion(int W, int H, int c, int filterSet, int& rowEnd, int& xEnd) {
  const int h = H - 4, e = 3 * W - 18;
  rowEnd = h;
  int byteEnd = e;
  if (c > 0) {
    const bool two = filterSet == 1 || filterSet == 3;
    const int k = c == 1 ? (two ? 2 : 3) : (two ? 4 : 9);
    rowEnd = h / k;
    byteEnd = e / k;
  }
  // Pixels from 3 on while the byte index 3x + c stays below byteEnd.
  xEnd = 3;
  while (3 * xEnd + c < byteEnd) ++xEnd;  // first pixel outside
  return rowEnd >= 3 && xEnd > 3;
}

// ---- spread rows ----

// The 3736-kernel sum of output i from the pair sums (column i + 3t), an exact integer. The
// weights grouped by value: 288, 237, 195, 109, 90, 42, 29, 24, 11.
inline int32_t spreadSum(const int16_t* const v[4], int i, int t) {
  const int k = i + 3 * t;
  auto pr = [&](int j, int d) { return int32_t(v[j][k - d]) + v[j][k + d]; };
  const int t2 = 2 * t, t3 = 3 * t;
  return 288 * v[0][k] + 237 * (pr(0, t) + v[1][k]) + 195 * pr(1, t) + 109 * (pr(0, t2) + v[2][k]) +
         90 * (pr(1, t2) + pr(2, t)) + 42 * pr(2, t2) + 29 * (pr(0, t3) + v[3][k]) +
         24 * (pr(1, t3) + pr(3, t)) + 11 * (pr(2, t3) + pr(3, t2));
}

// out[i] := Round(sum / 3736), halves to even, for i in 0 .. n-1. The vector lanes find the
// same quotient: (sum + 1868) / 3736 is below 2^24, so its single-precision quotient truncates
// to the exact floor (a fraction is at least 1/3736 away from the next integer); a sum exactly
// halfway is taken down to the even neighbour.
void spreadRow(const int16_t* const v[4], uint8_t* out, int n, int t) {
  int i = 0;
#if defined(__SSE2__)
  const int t2 = 2 * t, t3 = 3 * t;
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i w1 = _mm_set1_epi32(288 | (237 << 16)), w2 = _mm_set1_epi32(195 | (109 << 16));
  const __m128i w3 = _mm_set1_epi32(90 | (42 << 16)), w4 = _mm_set1_epi32(29 | (24 << 16));
  const __m128i w5 = _mm_set1_epi32(11), half = _mm_set1_epi32(1868);
  const __m128 div = _mm_set1_ps(3736.0f);
  auto L = [&](int j, int off) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[j] + i + 3 * t + off));
  };
  auto P = [&](int j, int off) { return _mm_add_epi16(L(j, -off), L(j, off)); };
  auto rounded = [&](__m128i sum) {
    const __m128i num = _mm_add_epi32(sum, half);
    const __m128 numf = _mm_cvtepi32_ps(num);
    const __m128i q = _mm_cvttps_epi32(_mm_div_ps(numf, div));
    const __m128i tie = _mm_castps_si128(_mm_cmpeq_ps(numf, _mm_mul_ps(_mm_cvtepi32_ps(q), div)));
    return _mm_sub_epi32(q, _mm_and_si128(_mm_and_si128(tie, q), one));
  };
  for (; i + 8 <= n; i += 8) {
    const __m128i a1 = L(0, 0), a2 = _mm_add_epi16(P(0, t), L(1, 0)), a3 = P(1, t);
    const __m128i a4 = _mm_add_epi16(P(0, t2), L(2, 0));
    const __m128i a5 = _mm_add_epi16(P(1, t2), P(2, t)), a6 = P(2, t2);
    const __m128i a7 = _mm_add_epi16(P(0, t3), L(3, 0));
    const __m128i a8 = _mm_add_epi16(P(1, t3), P(3, t));
    const __m128i a9 = _mm_add_epi16(P(2, t3), P(3, t2));
    auto sums = [&](auto unpack) {
      __m128i s = _mm_madd_epi16(unpack(a1, a2), w1);
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(a3, a4), w2));
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(a5, a6), w3));
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(a7, a8), w4));
      return _mm_add_epi32(s, _mm_madd_epi16(unpack(a9, z), w5));
    };
    const __m128i lo = rounded(sums([](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }));
    const __m128i hi = rounded(sums([](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(roundDiv(spreadSum(v, i, t), 3736));
}

#if defined(__x86_64__)
// pairSums in 16 lanes: the same sums of the same bytes, except that the lanes leave v0 (the
// centre row) alone: spreadRowAvx2 reads that row itself.
TAVELON_AVX2 void pairSumsAvx2(const uint8_t* const r[7], int16_t* v0,
                                                  int16_t* v1, int16_t* v2, int16_t* v3, int n) {
  // The row pointers in locals: the vector stores may alias memory, so array elements would be
  // loaded again on every step.
  const uint8_t* const p[7] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
  int k = 0;
  for (; k + 16 <= n; k += 16) {
#define TAVELON_LOAD(i) \
  _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[i] + k)))
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v1 + k),
                        _mm256_add_epi16(TAVELON_LOAD(1), TAVELON_LOAD(2)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v2 + k),
                        _mm256_add_epi16(TAVELON_LOAD(3), TAVELON_LOAD(4)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v3 + k),
                        _mm256_add_epi16(TAVELON_LOAD(5), TAVELON_LOAD(6)));
#undef TAVELON_LOAD
  }
  for (; k < n; ++k) {
    v0[k] = r[0][k];
    v1[k] = static_cast<int16_t>(r[1][k] + r[2][k]);
    v2[k] = static_cast<int16_t>(r[3][k] + r[4][k]);
    v3[k] = static_cast<int16_t>(r[5][k] + r[6][k]);
  }
}

// Round(sum / 3736) of eight sums, halves to even: the sum (below 2^24) is exact in single
// precision and so is a quotient that is exactly a half; any other quotient lies at least
// 1/3736 from a half, far more than the rounding error of the division (below 2^-16), so the
// conversion, which rounds to nearest with halves to even, gives the integer of spreadRow.
TAVELON_AVX2 inline __m256i spreadRound8(__m256i sum) {
  return _mm256_cvtps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(3736.0f)));
}

// spreadRow in 16 lanes for i from 0 while i + 16 <= n; returns the first i left.
// v[0] is not read: c holds the centre row's bytes at the same columns.
TAVELON_AVX2 int spreadRowAvx2(const int16_t* const v[4], const uint8_t* c,
                                                  uint8_t* out, int n, int t) {
  const int t2 = 2 * t, t3 = 3 * t;
  const __m256i z = _mm256_setzero_si256();
  const __m256i w1 = _mm256_set1_epi32(288 | (237 << 16)),
                w2 = _mm256_set1_epi32(195 | (109 << 16));
  const __m256i w3 = _mm256_set1_epi32(90 | (42 << 16)), w4 = _mm256_set1_epi32(29 | (24 << 16));
  const __m256i w5 = _mm256_set1_epi32(11);
  const int16_t* const u[4] = {v[0], v[1], v[2], v[3]};  // locals, as in pairSumsAvx2
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const int k = i + 3 * t;
#define TAVELON_L(j, off)                                                                       \
  ((j) == 0                                                                                     \
       ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + (off)))) \
       : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u[j] + k + (off))))
#define TAVELON_P(j, off) _mm256_add_epi16(TAVELON_L(j, -(off)), TAVELON_L(j, off))
    const __m256i a1 = TAVELON_L(0, 0), a2 = _mm256_add_epi16(TAVELON_P(0, t), TAVELON_L(1, 0));
    const __m256i a3 = TAVELON_P(1, t), a4 = _mm256_add_epi16(TAVELON_P(0, t2), TAVELON_L(2, 0));
    const __m256i a5 = _mm256_add_epi16(TAVELON_P(1, t2), TAVELON_P(2, t)), a6 = TAVELON_P(2, t2);
    const __m256i a7 = _mm256_add_epi16(TAVELON_P(0, t3), TAVELON_L(3, 0));
    const __m256i a8 = _mm256_add_epi16(TAVELON_P(1, t3), TAVELON_P(3, t));
    const __m256i a9 = _mm256_add_epi16(TAVELON_P(2, t3), TAVELON_P(3, t2));
#undef TAVELON_P
#undef TAVELON_L
    // Within each 128-bit half: lo holds outputs 0-3, hi 4-7; the pack below restores the order.
    __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, a2), w1);
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a3, a4), w2));
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a5, a6), w3));
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a7, a8), w4));
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a9, z), w5));
    __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, a2), w1);
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a3, a4), w2));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a5, a6), w3));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a7, a8), w4));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a9, z), w5));
    const __m256i words = _mm256_packs_epi32(spreadRound8(lo), spreadRound8(hi));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i all =
        _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), all);
  }
  return i;
}
#endif

// One spread row from the plane P (rows y, y -+ t, ...) for the n outputs from pixel x0 on.
// v: 4 * (n + 6t) 16-bit values.
void spreadPlaneRow(const Bitmap& P, int y, int x0, int n, int t, int16_t* buf, uint8_t* out) {
  const int m = n + 6 * t;
  int16_t* v[4] = {buf, buf + m, buf + 2 * m, buf + 3 * m};
  const uint8_t* r[7] = {P.row(y),         P.row(y - t),     P.row(y + t),    P.row(y - 2 * t),
                         P.row(y + 2 * t), P.row(y - 3 * t), P.row(y + 3 * t)};
  for (auto& p : r) p += x0 - 3 * t;
#if defined(__x86_64__)
  if (haveAvx2()) {
    pairSumsAvx2(r, v[0], v[1], v[2], v[3], m);
    const int i = spreadRowAvx2(v, r[0], out, n, t);
    for (int k = i; k < m; ++k) v[0][k] = r[0][k];  // the centre row the plain tail reads
    const int16_t* const rest[4] = {v[0] + i, v[1] + i, v[2] + i, v[3] + i};
    spreadRow(rest, out + i, n - i, t);
    return;
  }
#endif
  pairSums(r, v[0], v[1], v[2], v[3], m);
  spreadRow(v, out, n, t);
}

// ---- interleaving ----

#if defined(__x86_64__)
// s[3x + c] := rows[c][x] in blocks of 16 pixels; returns the first pixel left.
TAVELON_SSE41 int interleaveSsse3(const uint8_t* const rows[3],
                                                            uint8_t* s, int W) {
  // Output byte j of a block of 48 comes from channel j mod 3, pixel j div 3.
  alignas(16) static const auto masks = [] {
    struct M {
      uint8_t m[3][3][16];  // [output register][channel][byte]
    } t{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
          const int j = 16 * k + i;
          t.m[k][c][i] = j % 3 == c ? static_cast<uint8_t>(j / 3) : 0x80;
        }
    return t;
  }();
  int x = 0;
  for (; x + 16 <= W; x += 16) {
    const __m128i b = load16(rows[0] + x), g = load16(rows[1] + x), r = load16(rows[2] + x);
    for (int k = 0; k < 3; ++k) {
      auto mask = [&](int c) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][c]));
      };
      const __m128i v =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask(0)), _mm_shuffle_epi8(g, mask(1))),
                       _mm_shuffle_epi8(r, mask(2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 3 * x + 16 * k), v);
    }
  }
  return x;
}
#endif

#if defined(__x86_64__)
// interleaveSsse3 for 32 pixels at a time: each 128-bit lane interleaves 16 pixels with the same
// byte shuffles, and the six 16-byte parts are stored in order as three 32-byte blocks.
TAVELON_AVX2 int interleaveAvx2(const uint8_t* const rows[3], uint8_t* s,
                                                   int W) {
  alignas(32) static const auto masks = [] {
    struct M {
      uint8_t m[3][3][32];  // [output register][channel][byte, both lanes alike]
    } t{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32; ++i) {
          const int j = 16 * k + i % 16;
          t.m[k][c][i] = j % 3 == c ? static_cast<uint8_t>(j / 3) : 0x80;
        }
    return t;
  }();
  const __m256i* m = reinterpret_cast<const __m256i*>(&masks);
  const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
  int x = 0;
  for (; x + 32 <= W; x += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + x));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + x));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + x));
    __m256i o[3];
    for (int k = 0; k < 3; ++k)
      o[k] =
          _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, _mm256_load_si256(m + 3 * k)),
                                          _mm256_shuffle_epi8(g, _mm256_load_si256(m + 3 * k + 1))),
                          _mm256_shuffle_epi8(r, _mm256_load_si256(m + 3 * k + 2)));
    __m256i* d = reinterpret_cast<__m256i*>(s + 3 * x);
    _mm256_storeu_si256(d, _mm256_permute2x128_si256(o[0], o[1], 0x20));
    _mm256_storeu_si256(d + 1, _mm256_permute2x128_si256(o[2], o[0], 0x30));
    _mm256_storeu_si256(d + 2, _mm256_permute2x128_si256(o[1], o[2], 0x31));
  }
  return x;
}
#endif

// ---- the channel planes of scoreframe ----

// A region plane holds the top-left rw x rh part of a channel of the W x H map; the channel is 0
// outside it (the map starts at 0 and nothing beyond the region is written before it grows).

// ---- grey rows of the halved frame ----

// Row y of the grey of halvebitmap(frame) (w pixels, y below the last row): each channel of a
// halved pixel is the truncated mean of its 2 x 2 block, (sum + 2) div 4, and the grey byte is
// taken from those three bytes as makegrey takes it; the last pixel is black (grey 0).
void halfGreyPlain(const uint8_t* r0, const uint8_t* r1, PixelFormat f, uint8_t* g, int x, int w) {
  const int B = f == PixelFormat::Grey8 ? 1 : f == PixelFormat::Bgr24 ? 3 : 4;
  for (; x < w - 1; ++x) {
    const int o = 2 * x * B;
    unsigned h[3];
    for (int c = 0; c < (B == 1 ? 1 : 3); ++c)
      h[c] = (0u + r0[o + c] + r0[o + B + c] + r1[o + c] + r1[o + B + c] + 2u) >> 2;
    g[x] = B == 1 ? static_cast<uint8_t>(h[0])
                  : static_cast<uint8_t>((54u * h[0] + 120u * h[1] + 81u * h[2] + 127u) / 255u);
  }
  if (w > 0) g[w - 1] = 0;
}

#if defined(__x86_64__)
// The 16 bytes at p in the low lane and those 48 bytes further on in the high lane.
TAVELON_AVX2 inline __m256i halfLanes(const uint8_t* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// halfGreyPlain of 24-bit pixels in AVX2 lanes, 16 halved pixels (96 source bytes of each row)
// at a time; returns the first pixel left. Each 128-bit lane holds 48 bytes in three registers;
// byte j of them belongs to channel j mod 3, and since 16 = 1 (mod 3), at every byte position
// exactly one of the three registers holds a byte of channel c: two byte blends gather those,
// one byte shuffle puts the pixel pairs of the channel side by side, and a multiply-add with ones
// sums the pairs. The grey is makegrey's lanes: v = 54 b + 120 g + 81 r + 127 <= 65152,
// v div 255 = v * 0x8081 div 2^23.
TAVELON_AVX2 int halfGreyAvx2(const uint8_t* r0, const uint8_t* r1, uint8_t* g,
                                                 int w, int rowBytes) {
  alignas(32) static const auto masks = [] {
    struct M {
      uint8_t shuffle[3][32], second[3][32], third[3][32];  // [channel][byte, both lanes alike]
    } t{};
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 32; ++b) {
        const int i = (b % 16) / 2, e = b % 2;  // pair i, even or odd pixel of the pair
        const int j = 6 * i + 3 * e + c;
        t.shuffle[c][b] = static_cast<uint8_t>(j % 16);
        const int k = ((c - b % 16) % 3 + 3) % 3;  // the register with channel c at this byte
        t.second[c][b] = k == 1 ? 0x80 : 0;
        t.third[c][b] = k == 2 ? 0x80 : 0;
      }
    return t;
  }();
  const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
  const __m256i wb = _mm256_set1_epi16(54), wg = _mm256_set1_epi16(120);
  const __m256i wr = _mm256_set1_epi16(81), bias = _mm256_set1_epi16(127);
  const __m256i inv = _mm256_set1_epi16(static_cast<short>(0x8081));
  const __m256i* sh = reinterpret_cast<const __m256i*>(masks.shuffle);
  const __m256i* s1 = reinterpret_cast<const __m256i*>(masks.second);
  const __m256i* s2 = reinterpret_cast<const __m256i*>(masks.third);
  // Pixels 0 .. w-2 are computed; the last block of a row that is not a multiple of 16 wide
  // overlaps the one before it (the same bytes again). Every block reads inside the row:
  // 6 x + 96 <= 6 (w - 1) <= rowBytes.
  const int end = w - 1;
  if (end < 16 || 6 * (end - 16) + 96 > rowBytes) return 0;
  for (int step = 0; step < end; step += 16) {
    const int x = std::min(step, end - 16);
    const uint8_t* p0 = r0 + 6 * x;
    const uint8_t* p1 = r1 + 6 * x;
    const __m256i a0 = halfLanes(p0), b0 = halfLanes(p0 + 16), c0 = halfLanes(p0 + 32);
    const __m256i a1 = halfLanes(p1), b1 = halfLanes(p1 + 16), c1 = halfLanes(p1 + 32);
    __m256i h[3];
    for (int ch = 0; ch < 3; ++ch) {
      const __m256i m1 = _mm256_load_si256(s1 + ch), m2 = _mm256_load_si256(s2 + ch);
      const __m256i order = _mm256_load_si256(sh + ch);
      const __m256i t0 = _mm256_blendv_epi8(_mm256_blendv_epi8(a0, b0, m1), c0, m2);
      const __m256i t1 = _mm256_blendv_epi8(_mm256_blendv_epi8(a1, b1, m1), c1, m2);
      h[ch] = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(t0, order), ones),
                               _mm256_maddubs_epi16(_mm256_shuffle_epi8(t1, order), ones));
    }
    for (int c = 0; c < 3; ++c) h[c] = _mm256_srli_epi16(_mm256_add_epi16(h[c], two), 2);
    const __m256i v = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(h[0], wb), _mm256_mullo_epi16(h[1], wg)),
        _mm256_add_epi16(_mm256_mullo_epi16(h[2], wr), bias));
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(v, inv), 7);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm256_castsi256_si128(bytes));
  }
  return end;
}
#endif

// Row y of the grey of halvebitmap(frame), w = (frame width + 1) div 2 pixels; h = (frame
// height + 1) div 2 rows, the last of them black.
void halfGreyRow(const Bitmap& frame, int y, int h, uint8_t* g, int w) {
  if (y == h - 1) {
    std::memset(g, 0, w);
    return;
  }
  const uint8_t* r0 = frame.row(2 * y);
  const uint8_t* r1 = frame.row(2 * y + 1);
  int x = 0;
#if defined(__x86_64__)
  if (frame.format() == PixelFormat::Bgr24 && haveAvx2())
    x = halfGreyAvx2(r0, r1, g, w, static_cast<int>(frame.stride()));
#endif
  halfGreyPlain(r0, r1, frame.format(), g, x, w);
}

// The grey plane (W x H) of the working frame: the frame's own grey, or with a halved source
// the grey of the halved frame.
struct GreySource {
  const Bitmap& frame;
  bool halved;
  int W, H;
  GreySource(const Bitmap& f, bool half)
      : frame(f),
        halved(half),
        W(half ? (f.width() + 1) / 2 : f.width()),
        H(half ? (f.height() + 1) / 2 : f.height()) {}
  void row(int y, uint8_t* g) const {
    if (halved)
      halfGreyRow(frame, y, H, g, W);
    else
      greyRow(frame.row(y), frame.format(), g, W);
  }
  void plane(Bitmap& grey) const {
    if (!halved) {
      makegrey(frame, grey);
      return;
    }
    grey.resizeUninitialised(W, H, PixelFormat::Grey8);
    parallelRows(
        0, H,
        [&](int y0, int y1) {
          for (int y = y0; y < y1; ++y) row(y, grey.row(y));
        },
        rowsPerPart(W));
  }
};

// detail (W x H) := detailmap's detail of the frame's grey, and level := shrinkgrey(blur, f) of
// its blur, in one pass over the rows: neither the grey nor the blur is stored. Each block of
// rows keeps the last three grey rows and the blur rows of the level row under way; a level row
// whose blur rows run past the block is finished with blur rows computed beyond it.
void greyDetailLevel(const GreySource& src, Bitmap& detail, Bitmap& level, int f) {
  const int W = src.W, H = src.H;
  detail.resizeUninitialised(W, H, PixelFormat::Grey8);
  const int cols = std::max(0, (W + f - 1) / f - 1), rows = std::max(0, (H + f - 1) / f - 1);
  level.resizeUninitialised(cols, rows, PixelFormat::Grey8);
  parallelRows(
      0, H,
      [&](int y0, int y1) {
        uint8_t* store = threadRows<uint8_t>(0, 7 * static_cast<size_t>(W));
        uint8_t* grey[3] = {store, store + W, store + 2 * W};
        uint8_t* blur[3] = {store + 3 * W, store + 4 * W, store + 5 * W};
        uint8_t* spare = store + 6 * static_cast<size_t>(W);  // detail rows not kept
        int greyRowAt[3] = {-1, -1, -1};
        auto greyOf = [&](int y) -> const uint8_t* {
          uint8_t* g = grey[y % 3];
          if (greyRowAt[y % 3] != y) {
            src.row(y, g);
            greyRowAt[y % 3] = y;
          }
          return g;
        };
        // Blur row y into its slot, and the detail row into d.
        auto blurRow = [&](int y, uint8_t* d) {
          uint8_t* b = blur[y % f];
          const uint8_t* m = greyOf(y);
          if (y == 0 || y == H - 1 || W < 3) {
            std::memcpy(b, m, W);
            std::memcpy(d, m, W);
            return;
          }
          const uint8_t* a = greyOf(y - 1);
          const uint8_t* c = greyOf(y + 1);
          detailRow(a, m, c, b, d, W);
        };
        auto levelRow = [&](int j) {
          shrinkGreyRow(blur[0], blur[1], blur[f == 3 ? 2 : 1], level.row(j), cols, f);
        };
        int y = y0;
        for (; y < y1; ++y) {
          blurRow(y, detail.row(y));
          const int j = y / f;
          if (y % f == f - 1 && j < rows && f * j >= y0) levelRow(j);
        }
        // The level row started in this block and not finished.
        const int j = (y1 - 1) / f;
        if (y1 % f != 0 && j < rows && f * j >= y0) {
          for (; y < f * j + f; ++y) blurRow(y, spare);
          levelRow(j);
        }
      },
      rowsPerPart(W));
}

// out (rw x rh) := the region plane of channel c scored from D (scorechannel's bytes inside D's
// border, 0 elsewhere) and smoothed as smoothchannel smooths it, in one pass: the score rows are
// kept in a ring of five per block of rows. The region holds every pixel the smoothing reads.
void scoreSmoothPlane(const Bitmap& D, Bitmap& out, int rw, int rh, double q, int c, int filterSet,
                      int W, int H) {
  out.resizeUninitialised(rw, rh, PixelFormat::Grey8);
  const ScoreTable table(q, c);
  const int Wd = D.width(), Hd = D.height();
  int rowEnd, xEnd;
  const bool any = smoothRegion(W, H, c, filterSet, rowEnd, xEnd);
  parallelRows(
      0, rh,
      [&](int y0, int y1) {
        uint16_t* sums = threadRows<uint16_t>(0, std::max(Wd, 1));
        uint16_t* kbuf = threadRows<uint16_t>(1, 3 * static_cast<size_t>(xEnd + 2));
        uint8_t* store = threadRows<uint8_t>(0, 5 * static_cast<size_t>(rw));
        int at[5] = {-1, -1, -1, -1, -1};
        auto scored = [&](int y, uint8_t* o) {
          if (y >= 1 && y <= Hd - 2 && Wd >= 3) {
            o[0] = 0;
            scoreRow(D.row(y - 1), D.row(y), D.row(y + 1), table, sums, o, Wd);
            std::memset(o + Wd - 1, 0, rw - (Wd - 1));
          } else {
            std::memset(o, 0, rw);
          }
        };
        auto ring = [&](int y) -> const uint8_t* {
          uint8_t* o = store + static_cast<size_t>(y % 5) * rw;
          if (at[y % 5] != y) {
            scored(y, o);
            at[y % 5] = y;
          }
          return o;
        };
        for (int y = y0; y < y1; ++y) {
          uint8_t* o = out.row(y);
          if (!any || y < 3 || y > rowEnd) {
            scored(y, o);
            continue;
          }
          const uint8_t* r[5] = {ring(y - 2), ring(y - 1), ring(y), ring(y + 1), ring(y + 2)};
          std::memcpy(o, r[2], 3);
          smoothRow(r, o, 3, xEnd, kbuf);
          std::memcpy(o + xEnd, r[2] + xEnd, rw - xEnd);
        }
      },
      rowsPerPart(rw));
}

// ---- enlargement in integers ----

// The enlargement of expandchannel in 16-bit integers, for factors a that are powers of two or
// odd. Target pixel x, row n read source columns q, q + 1 and rows r, r + 1 with i = x mod a,
// j = n mod a; the doubles compute N / a^2 with N = (s00 (a - i) + s01 i) (a - j) + (s10 (a -
// i) + s11 i) j <= 255 a^2. With a power of two every weight and product is exact in double, so
// the value is N / a^2 and both round it half to even. With a odd, N / a^2 is never a half: it
// lies at least 1 / (2 a^2) from one, and the doubles stay within 1e-10 of it, so both round to
// the same integer. The division by a^2 is checked for every N when the weights are made.
struct ExpandInts {
  int w = 0, factor = 0;
  bool ok = false;
  std::vector<uint16_t> G, F;  // per column: a - i and i
  int shift = 0;               // a power of two: log2(a^2)
  int mul = 0, post = 0;       // a odd: (N + (a^2 - 1) / 2) * mul div 2^(16 + post)
  void setup(int width, int a) {
    w = width;
    factor = a;
    ok = false;
    const int d = a * a;
    if (a < 2 || a > 16 || width < 1) return;
    G.assign(width, 0);
    F.assign(width, 0);
    for (int x = 0; x < width; ++x) {
      G[x] = static_cast<uint16_t>(a - x % a);
      F[x] = static_cast<uint16_t>(x % a);
    }
    shift = mul = post = 0;
    if ((a & (a - 1)) == 0) {
      while ((1 << shift) < d) ++shift;
    } else if (a % 2 == 1) {
      post = 0;
      while (post < 15 && (int64_t{1} << (17 + post)) / d < 65536) ++post;
      mul = static_cast<int>(((int64_t{1} << (16 + post)) + d - 1) / d);
      if (mul > 65535) return;
    } else {
      return;  // ties possible and the doubles inexact: keep the double form
    }
    for (int N = 0; N <= 255 * d; ++N)
      if (divide(N) != roundDiv(N, d)) return;
    ok = true;
  }
  int divide(int N) const {
    if (mul == 0) return (N + (1 << (shift - 1)) - 1 + ((N >> shift) & 1)) >> shift;
    const int x = N + (factor * factor - 1) / 2;
    return static_cast<int>((static_cast<int64_t>(x) * mul) >> (16 + post));
  }
};

#if defined(__x86_64__)
// o[x] := s[q] (a - i) + s[q + 1] i in blocks of 16 columns from 0 while x + 16 <= w - 1 (o[0]
// is written too); returns the first column left (at least 1). s as for ExpandGrid::across.
TAVELON_AVX2 int acrossIntsAvx2(const ExpandGrid& g, const ExpandInts& e,
                                                   const uint8_t* s, uint16_t* o) {
  int x = 0;
  for (; x + 16 <= g.w - 1; x += 16) {
    const uint8_t* p = s + g.qx[x];
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.offset.data() + x));
    const __m128i b0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    const __m128i b1 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), mask);
    const __m256i v =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(b0), load16x16(e.G.data() + x)),
                         _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b1), load16x16(e.F.data() + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), v);
  }
  return x > 0 ? x : 1;
}

// out[k] := the divided N of top, bottom with row weights gy = a - j, fy = j, for k from k0
// while k + 16 <= n; returns the first k left.
TAVELON_AVX2 int blendIntsAvx2(const ExpandInts& e, const uint16_t* top,
                                                  const uint16_t* bottom, int gy, int fy,
                                                  uint8_t* out, int k, int n) {
  const __m256i g = _mm256_set1_epi16(static_cast<short>(gy));
  const __m256i f = _mm256_set1_epi16(static_cast<short>(fy));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i bias = _mm256_set1_epi16(
      static_cast<short>(e.mul ? (e.factor * e.factor - 1) / 2 : (1 << (e.shift - 1)) - 1));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(e.mul));
  const __m128i shift = _mm_cvtsi32_si128(e.shift), post = _mm_cvtsi32_si128(e.post);
  for (; k + 16 <= n; k += 16) {
    const __m256i N = _mm256_add_epi16(_mm256_mullo_epi16(load16x16(top + k), g),
                                       _mm256_mullo_epi16(load16x16(bottom + k), f));
    __m256i q;
    if (e.mul) {
      q = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(N, bias), mul), post);
    } else {
      const __m256i odd = _mm256_and_si256(_mm256_srl_epi16(N, shift), one);
      q = _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(N, bias), odd), shift);
    }
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(bytes));
  }
  return k;
}
#endif

// Rows y0 .. y1-1 (from 3 on, below the last) of expandPlane in integers (AVX2 only).
void expandRowsInts(const Bitmap& R, const ExpandGrid& grid, const ExpandInts& ints, Bitmap& out,
                    int y0, int y1, int lastCol) {
#if defined(__x86_64__)
  const int rw = R.width(), rh = R.height(), W = grid.w, a = grid.factor;
  uint16_t* store = threadRows<uint16_t>(0, 2 * static_cast<size_t>(W));
  uint8_t* src = threadRows<uint8_t>(0, lastCol + 33);
  uint16_t* buf[2] = {store, store + W};
  int id[2] = {-1, -1};
  auto across = [&](int r, int keep) -> const uint16_t* {
    for (int i = 0; i < 2; ++i)
      if (id[i] == r) return buf[i];
    const int i = id[0] == keep ? 1 : 0;
    const int k = r < rh ? std::min(rw, lastCol + 1) : 0;
    if (k) std::memcpy(src, R.row(r), k);
    std::memset(src + k, 0, lastCol + 33 - k);
    uint16_t* o = buf[i];
    for (int x = acrossIntsAvx2(grid, ints, src, o); x <= W - 2; ++x) {
      const int q = grid.qx[x];
      o[x] = static_cast<uint16_t>(src[q] * ints.G[x] + src[q + 1] * ints.F[x]);
    }
    id[i] = r;
    return o;
  };
  for (int n = y0; n < y1; ++n) {
    const int r = n / a, fy = n % a, gy = a - fy;
    const uint16_t* top = across(r, -1);
    const uint16_t* bottom = across(r + 1, r);
    uint8_t* d = out.row(n);
    for (int k = blendIntsAvx2(ints, top, bottom, gy, fy, d, 1, W - 1); k < W - 1; ++k)
      d[k] = static_cast<uint8_t>(ints.divide(top[k] * gy + bottom[k] * fy));
    d[0] = n < rh && rw > 0 ? R.row(n)[0] : 0;
    d[W - 1] = n < rh && rw >= W ? R.row(n)[W - 1] : 0;
  }
#else
  (void)R, (void)grid, (void)ints, (void)out, (void)y0, (void)y1, (void)lastCol;
#endif
}

// out (W x H) := the channel held by the region plane R, enlarged as expandchannel enlarges it.
void expandPlane(const Bitmap& R, Bitmap& out, int W, int H, int factor) {
  const int rw = R.width(), rh = R.height();
  out.resizeUninitialised(W, H, PixelFormat::Grey8);
  // Row y of the channel as it was before the call.
  auto original = [&](int y, uint8_t* o) {
    const int k = y < rh ? std::min(rw, W) : 0;
    if (k) std::memcpy(o, R.row(y), k);
    std::memset(o + k, 0, W - k);
  };
  if (W < 3 || H < 2 || factor == 1) {
    parallelRows(
        0, H,
        [&](int y0, int y1) {
          for (int y = y0; y < y1; ++y) original(y, out.row(y));
        },
        rowsPerPart(W));
    return;
  }
  // The columns' weights, kept by the calling thread for the next frame of the same size.
  thread_local ExpandGrid grids[5];
  ExpandGrid& grid = grids[factor == 2   ? 0
                           : factor == 3 ? 1
                           : factor == 4 ? 2
                           : factor == 9 ? 3
                                         : 4];
  if (grid.w != W || grid.factor != factor) grid.setup(W, factor);
  thread_local ExpandInts intGrids[5];
  ExpandInts& ints = intGrids[&grid - grids];
#if defined(__x86_64__)
  const bool inInts = haveAvx2() && factor <= 16;
  if (inInts && (ints.w != W || ints.factor != factor)) ints.setup(W, factor);
  const bool useInts = inInts && ints.ok;
#else
  const bool useInts = false;
#endif
  const int lastCol = std::min(W - 1, (W - 2) / factor + 1);
  // Rows 3 .. H-2 read the original rows n div a and n div a + 1 only; the end pixels and the
  // last row keep the original. Rows 2, 1 and 0 follow in that order, in place, as
  // expandchannel writes them: they read only themselves, so they run as one unit (at index 2)
  // beside the others.
  auto topRows = [&] {
    original(H - 1, out.row(H - 1));
    for (int y = 0; y <= std::min(2, H - 1); ++y) original(y, out.row(y));
    for (int n = std::min(2, H - 2); n >= 0; --n) {
      const int r = n / factor;
      double fy, gy;
      grid.rowWeights(n, fy, gy);
      const uint8_t* p0 = out.row(r);
      const uint8_t* p1 = out.row(r + 1);
      uint8_t* d = out.row(n);
      for (int x = 1; x <= W - 2; ++x) {
        const int o = grid.qx[x];
        const double value = (p0[o] * grid.gx[x] + p0[o + 1] * grid.fx[x]) * gy +
                             (p1[o] * grid.gx[x] + p1[o + 1] * grid.fx[x]) * fy;
        d[x] = tobyte(Round(value));
      }
    }
  };
  parallelRows(
      2, std::max(3, H - 1),
      [&](int y0, int y1) {
        if (y0 == 2) {
          topRows();
          if (++y0 == y1) return;
        }
        if (useInts) {
          expandRowsInts(R, grid, ints, out, y0, y1, lastCol);
          return;
        }
        double* store = threadRows<double>(0, 2 * static_cast<size_t>(W));
        // The source row with the 32 bytes beyond it that the wide horizontal step reads.
        uint8_t* src = threadRows<uint8_t>(0, lastCol + 33);
        double* buf[2] = {store, store + W};
        int id[2] = {-1, -1};
        auto across = [&](int r, int keep) -> const double* {
          for (int i = 0; i < 2; ++i)
            if (id[i] == r) return buf[i];
          const int i = id[0] == keep ? 1 : 0;
          const int k = r < rh ? std::min(rw, lastCol + 1) : 0;
          if (k) std::memcpy(src, R.row(r), k);
          std::memset(src + k, 0, lastCol + 33 - k);
          grid.across(src, buf[i]);
          id[i] = r;
          return buf[i];
        };
        for (int n = y0; n < y1; ++n) {
          const int r = n / factor;
          double fy, gy;
          grid.rowWeights(n, fy, gy);
          const double* top = across(r, -1);
          const double* bottom = across(r + 1, r);
          uint8_t* d = out.row(n);
          expandBlend(top, bottom, gy, fy, d, 1, W - 1);
          d[0] = n < rh && rw > 0 ? R.row(n)[0] : 0;
          d[W - 1] = n < rh && rw >= W ? R.row(n)[W - 1] : 0;
        }
      },
      rowsPerPart(W));
}

// S := the three planes spread as spreadchannel spreads them, interleaved; every byte is written.
void spreadInterleave(const Bitmap* const F[3], Bitmap& S, int filterSet) {
  const int W = S.width(), H = S.height();
  int maxM = 0;
  for (int c = 0; c < 3; ++c) {
    const int t = filterSet * (c + 1);
    maxM = std::max(maxM, W - 18 * t + 1 + 6 * t);
  }
  parallelRows(
      0, H,
      [&](int ya, int yb) {
        int16_t* buf = threadRows<int16_t>(0, 4 * static_cast<size_t>(std::max(maxM, 0)));
        uint8_t* lines = threadRows<uint8_t>(0, 3 * static_cast<size_t>(W));
        for (int y = ya; y < yb; ++y) {
          const uint8_t* rows[3];
          for (int c = 0; c < 3; ++c) {
            const Bitmap& P = *F[c];
            const int t = filterSet * (c + 1);
            const int y0 = 6 * t, y1 = H - 6 * t, x0 = 9 * t, x1 = W - 9 * t;
            rows[c] = P.row(y);
            if (y1 < y0 || x1 < x0 || y < y0 || y > y1) continue;
            uint8_t* line = lines + static_cast<size_t>(c) * W;
            const int n = x1 - x0 + 1;
            std::memcpy(line, P.row(y), x0);
            spreadPlaneRow(P, y, x0, n, t, buf, line + x0);
            std::memcpy(line + x1 + 1, P.row(y) + x1 + 1, W - x1 - 1);
            rows[c] = line;
          }
          uint8_t* s = S.row(y);
          int x = 0;
#if defined(__x86_64__)
          if (haveAvx2()) x = interleaveAvx2(rows, s, W);
          if (haveSse41()) {
            const uint8_t* const rest[3] = {rows[0] + x, rows[1] + x, rows[2] + x};
            x += interleaveSsse3(rest, s + 3 * x, W - x);
          }
#endif
          for (; x < W; ++x) {
            s[3 * x] = rows[0][x];
            s[3 * x + 1] = rows[1][x];
            s[3 * x + 2] = rows[2][x];
          }
        }
      },
      rowsPerPart(3 * W));
}

}  // namespace

void detailmap(const Bitmap& X, Bitmap& blur, Bitmap& detail) {
  const int W = X.width(), H = X.height();
  // blur and detail start as copies of X: each row is copied and its inner part computed on the
  // same thread (a buffer of the same size is reused as it is).
  blur.resizeUninitialised(W, H, X.format());
  detail.resizeUninitialised(W, H, X.format());
  if (W == 0 || H == 0) return;  // an empty pyramid level of a tiny frame
  const size_t stride = X.stride();
  parallelRows(
      0, H,
      [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          const uint8_t* m = X.row(y);
          uint8_t* b = blur.row(y);
          uint8_t* d = detail.row(y);
          if (y == 0 || y == H - 1 || W < 3) {
            std::memcpy(b, m, stride);
            std::memcpy(d, m, stride);
            continue;
          }
          detailRow(X.row(y - 1), m, X.row(y + 1), b, d, W);
        }
      },
      rowsPerPart(W));
}

void scorechannel(const Bitmap& D, Bitmap& S, int c, double q) {
  const ScoreTable table(q, c);
  const int W = D.width(), H = D.height();
  parallelRows(1, H - 1, [&](int y0, int y1) {
    std::vector<uint16_t> sums(W);
    std::vector<uint8_t> line(W);
    for (int y = y0; y < y1; ++y) {
      scoreRow(D.row(y - 1), D.row(y), D.row(y + 1), table, sums.data(), line.data(), W);
      uint8_t* s = S.row(y) + c;
      for (int x = 1; x <= W - 2; ++x) s[3 * x] = line[x];
    }
  });
}

void smoothchannel(Bitmap& S, int c, int filterSet, Bitmap* scratch) {
  Bitmap own;
  Bitmap& plane = scratch ? *scratch : own;
  const int W = S.width(), H = S.height();
  int rowEnd, xEnd;
  if (!smoothRegion(W, H, c, filterSet, rowEnd, xEnd)) return;
  extractPlane(S, c, plane);
  parallelRows(3, rowEnd + 1, [&](int y0, int y1) {
    std::vector<uint16_t> kbuf(3 * static_cast<size_t>(xEnd + 2));
    std::vector<uint8_t> line(xEnd);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* r[5] = {plane.row(y - 2), plane.row(y - 1), plane.row(y), plane.row(y + 1),
                             plane.row(y + 2)};
      smoothRow(r, line.data(), 3, xEnd, kbuf.data());
      uint8_t* s = S.row(y) + c;
      for (int x = 3; x < xEnd; ++x) s[3 * x] = line[x];
    }
  });
}

void spreadchannel(Bitmap& S, int c, int filterSet, Bitmap* scratch) {
  Bitmap own;
  Bitmap& plane = scratch ? *scratch : own;
  const int W = S.width(), H = S.height();
  const int t = filterSet * (c + 1);
  const int y0 = 6 * t, y1 = H - 6 * t, x0 = 9 * t, x1 = W - 9 * t;
  if (y1 < y0 || x1 < x0) return;
  extractPlane(S, c, plane);
  const int n = x1 - x0 + 1;
  parallelRows(y0, y1 + 1, [&](int ya, int yb) {
    std::vector<int16_t> buf(4 * static_cast<size_t>(n + 6 * t));
    std::vector<uint8_t> out(n);
    for (int y = ya; y < yb; ++y) {
      spreadPlaneRow(plane, y, x0, n, t, buf.data(), out.data());
      uint8_t* s = S.row(y) + c + 3 * x0;
      for (int i = 0; i < n; ++i) s[3 * i] = out[i];
    }
  });
}

void reservescratch(ScoreScratch& s, int w, int h, std::vector<Bitmap*>& big) {
  // The planes of the working size; the pyramid's smaller levels fit into theirs.
  for (Bitmap* b : {&s.grey, &s.blur, &s.plane, &s.level, &s.detail[0]}) {
    b->resizeUninitialised(w, h, PixelFormat::Grey8);
    big.push_back(b);
  }
}

namespace {

void scoreFrom(const GreySource& src, Bitmap& S, double q, int filterSet, ScoreScratch& w) {
  const int W = src.W, H = src.H;
  S.resizeUninitialised(W, H, PixelFormat::Bgr24);
  if (S.empty()) return;
  const int f = (filterSet == 1 || filterSet == 3) ? 2 : 3;
  if (filterSet == 5) {
    src.plane(w.grey);
    shrinkgrey(w.grey, w.level, 2);
    detailmap(w.level, w.blur, w.detail[0]);
    shrinkgrey(w.blur, w.level, f);
  } else {
    greyDetailLevel(src, w.detail[0], w.level, f);
  }
  detailmap(w.level, w.blur, w.detail[1]);
  shrinkgrey(w.blur, w.level, f);
  detailmap(w.level, w.blur, w.detail[2]);
  // The pyramid is done: grey, level and blur are free (with filter set 5 detail[0] too, once
  // its channel is scored). Per channel: scored and smoothed in one pass, into level when the
  // channel is enlarged next or else straight into its final plane; enlarged into the final
  // plane, through grey when it is enlarged twice.
  Bitmap* final[3] = {filterSet == 5 ? &w.detail[0] : &w.grey, &w.blur, &w.plane};
  for (int c = 0; c < 3; ++c) {
    int factors[2], count = 0;
    if (c == 1) factors[count++] = f;
    if (c == 2) factors[count++] = f * f;
    if (filterSet == 5) factors[count++] = 2;
    const Bitmap& D = w.detail[c];
    int rw = W, rh = H;
    if (count > 0) {
      // Everything the scoring writes, the smoothing reads and the first enlargement reads.
      int rowEnd, xEnd;
      smoothRegion(W, H, c, filterSet, rowEnd, xEnd);
      const int a = factors[0];
      rw = std::min(W, std::max({D.width(), xEnd + 2, (std::max(W, 2) - 2) / a + 2}));
      rh = std::min(H, std::max({D.height(), rowEnd + 3, (std::max(H, 2) - 2) / a + 2}));
    }
    scoreSmoothPlane(D, count == 0 ? *final[c] : w.level, rw, rh, q, c, filterSet, W, H);
    if (count == 1) expandPlane(w.level, *final[c], W, H, factors[0]);
    if (count == 2) {
      expandPlane(w.level, w.grey, W, H, factors[0]);
      expandPlane(w.grey, *final[c], W, H, factors[1]);
    }
  }
  const Bitmap* const planes[3] = {final[0], final[1], final[2]};
  spreadInterleave(planes, S, filterSet);
}

}  // namespace

void scoreframe(const Bitmap& frame, Bitmap& S, double q, int filterSet, ScoreScratch& w) {
  scoreFrom(GreySource(frame, false), S, q, filterSet, w);
}

void scorehalved(const Bitmap& frame, Bitmap& S, double q, int filterSet, ScoreScratch& w) {
  scoreFrom(GreySource(frame, true), S, q, filterSet, w);
}
}  // namespace tavelon
