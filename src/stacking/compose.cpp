// Composition of a focus stack from the frame pass's maps: the scale mix, the background,
// low-score blending, patch resizing, gap filling, the threshold mix, the colour depth map,
// the overlay and the auto-enhancement.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"
#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/greylanes.h"
#include "raster/parallel.h"
#include "raster/simd.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"

namespace tavelon {
namespace {

struct Offset {
  int dx, dy;
};

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

using simd::roundHalfEven;

// Floor of n / d for d > 0 and any sign of n.
inline int floorDiv(int n, int d) {
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The two products of the Smart divisor for every score, by the same double operations as
// the formula: D = Round((1.33 s0 + 1) + 1.2 s1 + s2).
struct SmartTables {
  double fine[256], medium[256];
  SmartTables() {
    for (int s = 0; s < 256; ++s) {
      fine[s] = 1.33 * s + 1;
      medium[s] = 1.2 * s;
    }
  }
};

const SmartTables& smartTables() {
  static const SmartTables tables;
  return tables;
}

#if TAVELON_X86
// Byte shuffles between 16 interleaved pixels (48 bytes) and their planes.
struct PlaneMasks {
  uint8_t plane[3][3][16];  // [channel][source vector][lane]: the channel's byte or none
  uint8_t triple[3][16];    // [target vector][lane]: the plane lane repeated three times
  constexpr PlaneMasks() : plane{}, triple{} {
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
constexpr PlaneMasks kPlaneMasks;

TAVELON_SSE41 inline __m128i maskAt(const uint8_t* m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

#endif

}  // namespace

namespace {

constexpr int kFixedMix[11][3] = {{0, 0, 0},     {255, 0, 0},  {192, 63, 0},  {128, 127, 0},
                                  {64, 191, 0},  {0, 255, 0},  {90, 115, 50}, {60, 95, 100},
                                  {30, 75, 150}, {0, 55, 200}, {0, 0, 255}};

// The rows one line of the mix reads and writes.
struct MixRow {
  const uint8_t *f, *m, *c, *b0, *b1, *b2;
  uint8_t *r, *l;
};

// The mix of pixels x0 .. x1 - 1 of one row as the formula reads, one pixel at a time.
void mixPixelsPlain(const MixRow& row, int x0, int x1, bool smart, int fixed) {
  const SmartTables& smart3 = smartTables();
  int wF = kFixedMix[fixed][0], wM = kFixedMix[fixed][1], wC = kFixedMix[fixed][2];
  for (int x = x0; x < x1; ++x) {
    const int px = 3 * x;
    if (smart) {
      const int s0 = row.b0[px], s1 = row.b1[px], s2 = row.b2[px];
      // D = Round(1.33 s0 + 1 + 1.2 s1 + s2), the sum taken in the written order.
      const double D = roundHalfEven(smart3.fine[s0] + smart3.medium[s1] + s2);
      wF = static_cast<int>(roundHalfEven(339.15 * s0 / D));
      wM = static_cast<int>(roundHalfEven(306.0 * s1 / D));
      wC = 255 - wF - wM;
    }
    // Round((a wF + b wM + c wC + 127) / 255) as an integer: the quotient of an integer by
    // 255 is never exactly halfway, so it is the floor of (2 n + 255) / 510.
    auto mix = [&](int a, int b, int cc) {
      return tobyte(floorDiv(2 * (a * wF + b * wM + cc * wC + 127) + 255, 510));
    };
    for (int k = 0; k < 3; ++k) row.r[px + k] = mix(row.f[px + k], row.m[px + k], row.c[px + k]);
    row.l[px] = mix(row.b0[px], row.b1[px], row.b2[px]);
    row.l[px + 1] = row.m[px + 1];
    row.l[px + 2] = mix(row.b0[px + 2], row.b1[px + 2], row.b2[px + 2]);
  }
}

// Smart weights of pixels 0 .. n - 1 from their three scores, by the formula's double
// operations: wF = Round(339.15 s0 / D), wM = Round(306 s1 / D). Every weight lies in 0 .. 255
// and wF + wM <= 255 for all byte scores (a test runs all 2^24 of them).
[[maybe_unused]] void smartWeightsPlain(const int32_t* s0, const int32_t* s1, const int32_t* s2,
                                        int n, int16_t* wF, int16_t* wM) {
  const SmartTables& t = smartTables();
  for (int i = 0; i < n; ++i) {
    const double D = roundHalfEven(t.fine[s0[i]] + t.medium[s1[i]] + s2[i]);
    wF[i] = static_cast<int16_t>(roundHalfEven(339.15 * s0[i] / D));
    wM[i] = static_cast<int16_t>(roundHalfEven(306.0 * s1[i] / D));
  }
}

// out := floor((f wF + m wM + c (255 - wF - wM) + bias) / 255) per byte, with per-byte weights
// 0 .. 255, wF + wM <= 255 and bias <= 510, so the sum stays below 2^16.
[[maybe_unused]] void mixBytesPlain(const uint8_t* f, const uint8_t* m, const uint8_t* c,
                                    const int16_t* wF, const int16_t* wM, int bias, uint8_t* out,
                                    int n) {
  for (int k = 0; k < n; ++k)
    out[k] = static_cast<uint8_t>(
        (f[k] * wF[k] + m[k] * wM[k] + c[k] * (255 - wF[k] - wM[k]) + bias) / 255);
}

#if TAVELON_X86
TAVELON_SSE41 void smartWeightsSse41(const int32_t* s0, const int32_t* s1, const int32_t* s2, int n,
                                     int16_t* wF, int16_t* wM) {
  const __m128d one = _mm_set1_pd(1.0), kFine = _mm_set1_pd(1.33), kMed = _mm_set1_pd(1.2);
  const __m128d kF = _mm_set1_pd(339.15), kM = _mm_set1_pd(306.0);
  const __m128d magic = _mm_set1_pd(simd::kRoundHalfEven);
  auto half = [&](__m128i a0, __m128i a1, __m128i a2, __m128i& outF, __m128i& outM) {
    const __m128d d0 = _mm_cvtepi32_pd(a0), d1 = _mm_cvtepi32_pd(a1), d2 = _mm_cvtepi32_pd(a2);
    __m128d D =
        _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(kFine, d0), one), _mm_mul_pd(kMed, d1)), d2);
    D = _mm_sub_pd(_mm_add_pd(D, magic), magic);
    __m128d qF = _mm_div_pd(_mm_mul_pd(kF, d0), D), qM = _mm_div_pd(_mm_mul_pd(kM, d1), D);
    qF = _mm_sub_pd(_mm_add_pd(qF, magic), magic);
    qM = _mm_sub_pd(_mm_add_pd(qM, magic), magic);
    outF = _mm_cvttpd_epi32(qF);
    outM = _mm_cvttpd_epi32(qM);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + i));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + i));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + i));
    __m128i fl, ml, fh, mh;
    half(a0, a1, a2, fl, ml);
    half(_mm_srli_si128(a0, 8), _mm_srli_si128(a1, 8), _mm_srli_si128(a2, 8), fh, mh);
    const __m128i f4 = _mm_unpacklo_epi64(fl, fh), m4 = _mm_unpacklo_epi64(ml, mh);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(wF + i), _mm_packs_epi32(f4, f4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(wM + i), _mm_packs_epi32(m4, m4));
  }
  smartWeightsPlain(s0 + i, s1 + i, s2 + i, n - i, wF + i, wM + i);
}

TAVELON_AVX2 void smartWeightsAvx2(const int32_t* s0, const int32_t* s1, const int32_t* s2, int n,
                                   int16_t* wF, int16_t* wM) {
  const __m256d one = _mm256_set1_pd(1.0), kFine = _mm256_set1_pd(1.33), kMed = _mm256_set1_pd(1.2);
  const __m256d kF = _mm256_set1_pd(339.15), kM = _mm256_set1_pd(306.0);
  const __m256d magic = _mm256_set1_pd(simd::kRoundHalfEven);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d d0 =
        _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + i)));
    const __m256d d1 =
        _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + i)));
    const __m256d d2 =
        _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + i)));
    __m256d D = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kFine, d0), one), _mm256_mul_pd(kMed, d1)), d2);
    D = _mm256_sub_pd(_mm256_add_pd(D, magic), magic);
    __m256d qF = _mm256_div_pd(_mm256_mul_pd(kF, d0), D);
    __m256d qM = _mm256_div_pd(_mm256_mul_pd(kM, d1), D);
    qF = _mm256_sub_pd(_mm256_add_pd(qF, magic), magic);
    qM = _mm256_sub_pd(_mm256_add_pd(qM, magic), magic);
    const __m128i f4 = _mm256_cvttpd_epi32(qF), m4 = _mm256_cvttpd_epi32(qM);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(wF + i), _mm_packs_epi32(f4, f4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(wM + i), _mm_packs_epi32(m4, m4));
  }
  smartWeightsPlain(s0 + i, s1 + i, s2 + i, n - i, wF + i, wM + i);
}

// Eight bytes of mixBytesSse41 in 16-bit lanes.
TAVELON_SSE41 inline __m128i mixEight(const uint8_t* a, const uint8_t* b, const uint8_t* cc,
                                      const int16_t* wf, const int16_t* wm, __m128i vb) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  const __m128i x = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
  const __m128i y = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  const __m128i z = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cc)));
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wf));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wm));
  const __m128i w = _mm_sub_epi16(_mm_sub_epi16(k255, u), v);
  __m128i s = _mm_add_epi16(_mm_mullo_epi16(x, u), _mm_mullo_epi16(y, v));
  s = _mm_add_epi16(_mm_add_epi16(s, _mm_mullo_epi16(z, w)), vb);
  return _mm_srli_epi16(_mm_mulhi_epu16(s, mul), 7);
}

// mixBytesPlain sixteen bytes at a time: products and sums in 16-bit lanes (below 2^16), the
// division by 255 as (v * 0x8081) >> 23, exact for every v < 2^16.
TAVELON_SSE41 void mixBytesSse41(const uint8_t* f, const uint8_t* m, const uint8_t* c,
                                 const int16_t* wF, const int16_t* wM, int bias, uint8_t* out,
                                 int n) {
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(bias));
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i lo = mixEight(f + k, m + k, c + k, wF + k, wM + k, vb);
    const __m128i hi = mixEight(f + k + 8, m + k + 8, c + k + 8, wF + k + 8, wM + k + 8, vb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
  }
  mixBytesPlain(f + k, m + k, c + k, wF + k, wM + k, bias, out + k, n - k);
}

// Each of n pixel weights three times, once per byte of the pixel.
TAVELON_SSE41 void tripleSse41(const int16_t* w, int n, int16_t* out) {
  // Words 0..7 of eight weights spread over 24 words: word j of the result is weight j / 3.
  const __m128i s0 = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
  const __m128i s1 = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
  const __m128i s2 = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    __m128i* o = reinterpret_cast<__m128i*>(out + 3 * i);
    _mm_storeu_si128(o, _mm_shuffle_epi8(v, s0));
    _mm_storeu_si128(o + 1, _mm_shuffle_epi8(v, s1));
    _mm_storeu_si128(o + 2, _mm_shuffle_epi8(v, s2));
  }
  for (; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = w[i];
}
#endif

// One row through the vector lanes: the weights per pixel, then per byte, then the mixes.
struct MixScratch {
  std::vector<int32_t> s0, s1, s2;
  std::vector<int16_t> wF, wM, bytesF, bytesM;
  explicit MixScratch(int W) : s0(W), s1(W), s2(W), wF(W), wM(W), bytesF(3 * W), bytesM(3 * W) {}
};

#if TAVELON_X86
// Byte 0 of each pixel of three rows as 32-bit integers, 16 pixels at a time.
TAVELON_SSE41 void scoresSse41(const uint8_t* b0, const uint8_t* b1, const uint8_t* b2, int W,
                               int32_t* s0, int32_t* s1, int32_t* s2) {
  const __m128i m0 = maskAt(kPlaneMasks.plane[0][0]), m1 = maskAt(kPlaneMasks.plane[0][1]);
  const __m128i m2 = maskAt(kPlaneMasks.plane[0][2]);
  const uint8_t* src[3] = {b0, b1, b2};
  int32_t* dst[3] = {s0, s1, s2};
  int x = 0;
  for (; x + 16 <= W; x += 16)
    for (int i = 0; i < 3; ++i) {
      const __m128i* q = reinterpret_cast<const __m128i*>(src[i] + 3 * x);
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(q), m0),
                                                  _mm_shuffle_epi8(_mm_loadu_si128(q + 1), m1)),
                                     _mm_shuffle_epi8(_mm_loadu_si128(q + 2), m2));
      __m128i* o = reinterpret_cast<__m128i*>(dst[i] + x);
      _mm_storeu_si128(o, _mm_cvtepu8_epi32(v));
      _mm_storeu_si128(o + 1, _mm_cvtepu8_epi32(_mm_srli_si128(v, 4)));
      _mm_storeu_si128(o + 2, _mm_cvtepu8_epi32(_mm_srli_si128(v, 8)));
      _mm_storeu_si128(o + 3, _mm_cvtepu8_epi32(_mm_srli_si128(v, 12)));
    }
  for (; x < W; ++x) {
    s0[x] = b0[3 * x];
    s1[x] = b1[3 * x];
    s2[x] = b2[3 * x];
  }
}

// Byte 1 of every pixel of l := byte 1 of m, 16 pixels at a time.
TAVELON_SSE41 void middleBytesSse41(uint8_t* l, const uint8_t* m, int W) {
  __m128i keep[3];
  for (int v = 0; v < 3; ++v) {
    alignas(16) uint8_t k[16];
    for (int j = 0; j < 16; ++j) k[j] = (16 * v + j) % 3 == 1 ? 0xFF : 0;
    keep[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(k));
  }
  int x = 0;
  for (; x + 16 <= W; x += 16)
    for (int v = 0; v < 3; ++v) {
      __m128i* d = reinterpret_cast<__m128i*>(l + 3 * x) + v;
      const __m128i a = _mm_loadu_si128(d);
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 3 * x) + v);
      _mm_storeu_si128(d, _mm_blendv_epi8(a, b, keep[v]));
    }
  for (; x < W; ++x) l[3 * x + 1] = m[3 * x + 1];
}
// Whether byte 0 of any of the n pixels at p is below T, 16 pixels at a time.
TAVELON_SSE41 bool anyBelowSse41(const uint8_t* p, int n, int64_t T) {
  if (T > 255) return n > 0;
  if (T <= 0) return false;
  const __m128i m0 = maskAt(kPlaneMasks.plane[0][0]), m1 = maskAt(kPlaneMasks.plane[0][1]);
  const __m128i m2 = maskAt(kPlaneMasks.plane[0][2]);
  const __m128i limit = _mm_set1_epi8(static_cast<char>(T - 1));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + 3 * x);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(q), m0),
                                                _mm_shuffle_epi8(_mm_loadu_si128(q + 1), m1)),
                                   _mm_shuffle_epi8(_mm_loadu_si128(q + 2), m2));
    // v <= T - 1 where min(v, T - 1) == v.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)) != 0) return true;
  }
  for (; x < n; ++x)
    if (p[3 * x] < T) return true;
  return false;
}
#endif

// out := pixels of three bytes (a, 0, c) from the planes a and c, as the 24-bit best-score
// maps hold them.
void joinPlanesPlain(const uint8_t* a, const uint8_t* c, uint8_t* out, int x0, int W) {
  for (int x = x0; x < W; ++x) {
    out[3 * x] = a[x];
    out[3 * x + 1] = 0;
    out[3 * x + 2] = c[x];
  }
}
#if TAVELON_X86
TAVELON_SSE41 void joinPlanesSse41(const uint8_t* a, const uint8_t* c, uint8_t* out, int W) {
  // Byte j of chunk k of the output is byte (16 k + j) / 3 of a (j mod 3 = 0) or of c
  // (j mod 3 = 2), 0 in between.
  alignas(16) int8_t fromA[3][16], fromC[3][16];
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 16; ++j) {
      const int t = 16 * k + j;
      fromA[k][j] = t % 3 == 0 ? static_cast<int8_t>(t / 3) : -128;
      fromC[k][j] = t % 3 == 2 ? static_cast<int8_t>(t / 3) : -128;
    }
  __m128i mA[3], mC[3];
  for (int k = 0; k < 3; ++k) {
    mA[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(fromA[k]));
    mC[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(fromC[k]));
  }
  int x = 0;
  for (; x + 16 <= W; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
    __m128i* o = reinterpret_cast<__m128i*>(out + 3 * x);
    for (int k = 0; k < 3; ++k)
      _mm_storeu_si128(o + k, _mm_or_si128(_mm_shuffle_epi8(va, mA[k]), _mm_shuffle_epi8(vc, mC[k])));
  }
  joinPlanesPlain(a, c, out, x, W);
}
#endif

void mixRowFast(const MixRow& row, int W, bool smart, bool avx2, MixScratch& s) {
#if TAVELON_X86
  if (smart) {
    scoresSse41(row.b0, row.b1, row.b2, W, s.s0.data(), s.s1.data(), s.s2.data());
    if (avx2)
      smartWeightsAvx2(s.s0.data(), s.s1.data(), s.s2.data(), W, s.wF.data(), s.wM.data());
    else
      smartWeightsSse41(s.s0.data(), s.s1.data(), s.s2.data(), W, s.wF.data(), s.wM.data());
    tripleSse41(s.wF.data(), W, s.bytesF.data());
    tripleSse41(s.wM.data(), W, s.bytesM.data());
  }
  // Round((n + 127) / 255) = floor((n + 254) / 255) for an integer n >= 0.
  mixBytesSse41(row.f, row.m, row.c, s.bytesF.data(), s.bytesM.data(), 254, row.r, 3 * W);
  mixBytesSse41(row.b0, row.b1, row.b2, s.bytesF.data(), s.bytesM.data(), 254, row.l, 3 * W);
  middleBytesSse41(row.l, row.m, W);
#else
  (void)row, (void)W, (void)smart, (void)avx2, (void)s;
#endif
}

}  // namespace

void mixfilters(AppState& st, const StackParams& p) {
  auto& bm = st.bm;
  const Bitmap& fine = bm.filter[0];
  const Bitmap& med = bm.filter[1];
  const Bitmap& coarse = bm.filter[2];
  const int W = med.width(), H = med.height();
  // Both are written whole below; a fresh buffer's pages are taken on a thread of its own.
  auto level = std::async(std::launch::async, [&] { bm.levelMap.resizeUninitialised(W, H); });
  bm.result.resizeUninitialised(W, H);
  level.get();
  const int v = p.fixedMix < 1 ? 1 : (p.fixedMix > 10 ? 10 : p.fixedMix);
  const bool vector = haveSse41(), avx2 = haveAvx2();
  // The best-score maps as the pass left them (planes) are joined row by row into the 24-bit
  // form the mix reads.
  const ScorePlanes& planes = scorePlanes(st);
  const bool joined = planes.filled;
  if (joined)
    for (int i = 0; i < 3; ++i)
      if (planes.best[i].width() != W || planes.best[i].height() != H)
        throw SizeError("the best-score maps are " + sizeText(planes.best[i]) +
                        ", the filter results " + sizeText(med));
  parallelRows(0, H, [&](int y0, int y1) {
    std::unique_ptr<MixScratch> scratch;
    if (vector) {
      scratch = std::make_unique<MixScratch>(W);
      if (!p.smart) {
        std::fill(scratch->bytesF.begin(), scratch->bytesF.end(), kFixedMix[v][0]);
        std::fill(scratch->bytesM.begin(), scratch->bytesM.end(), kFixedMix[v][1]);
      }
    }
    std::vector<uint8_t> rows(joined ? 9 * static_cast<size_t>(W) : 0);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* b[3];
      for (int i = 0; i < 3; ++i) {
        if (!joined) {
          b[i] = bm.best[i].row(y);
          continue;
        }
        uint8_t* out = rows.data() + 3 * static_cast<size_t>(W) * i;
#if TAVELON_X86
        if (vector)
          joinPlanesSse41(planes.best[i].row(y), planes.level[i].row(y), out, W);
        else
#endif
          joinPlanesPlain(planes.best[i].row(y), planes.level[i].row(y), out, 0, W);
        b[i] = out;
      }
      const MixRow row{fine.row(y), med.row(y),       coarse.row(y),      b[0],
                       b[1],        b[2],             bm.result.row(y),   bm.levelMap.row(y)};
      if (vector)
        mixRowFast(row, W, p.smart, avx2, *scratch);
      else
        mixPixelsPlain(row, 0, W, p.smart, v);
    }
  });
}

void makebackground(AppState& st, const StackRunOptions& o) {
  auto& bm = st.bm;
  const int W = bm.filter[1].width(), H = bm.filter[1].height();
  Bitmap& bg = bm.background;
  // The accumulated maps are read where they lie (no copy of them is taken first); a
  // working-size map is resampled straight into the background.
  const Bitmap* source = nullptr;
  Bitmap mixed;
  switch (st.backgroundKind) {
    case kBgColour:
      bg.resizeUninitialised(W, H);  // every byte is filled
      fillbitmap(bg, st.targetColour);
      break;
    case kBgLastImage: {
      std::vector<int> marked = st.list.markedIndices();
      if (marked.empty()) throw Error("No marked image for the stacking background");
      const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
      loadframe(st, folder, st.list.nameAt(marked.back()));
      source = &bm.current;
      break;
    }
    case kBgDarkBright:
      if (bm.brightest.byteCount() == bm.darkest.byteCount() && !bm.darkest.empty()) {
        mixed.resizeUninitialised(bm.darkest.width(), bm.darkest.height(), bm.darkest.format());
        parallelRows(0, mixed.height(), [&](int y0, int y1) {
          for (int y = y0; y < y1; ++y) {
            uint8_t* m = mixed.row(y);
            const uint8_t* d = bm.darkest.row(y);
            const uint8_t* b = bm.brightest.row(y);
            for (int k = 0; k < mixed.stride(); ++k) m[k] = static_cast<uint8_t>((d[k] + b[k]) / 2);
          }
        });
        source = &mixed;
      } else {
        source = &bm.darkest;
      }
      break;
    case kBgBrightest:
      source = &bm.brightest;
      break;
    case kBgDarkest:
      source = &bm.darkest;
      break;
    default:
      source = &bm.mean;
      break;
  }
  if (source) {
    if (source->empty() || source->format() != PixelFormat::Bgr24)
      throw Error("The stacking background could not be built: no frames were accumulated");
    if (source->width() < W)
      resizebitmap(*source, bg, W, H);
    else if (source == &mixed)
      bg.swap(mixed);
    else
      bg = *source;
  }
  if (bg.empty() || bg.format() != PixelFormat::Bgr24)
    throw Error("The stacking background could not be built: no frames were accumulated");
  if (bg.width() != W || bg.height() != H)
    throw SizeError("The stacking background is " + sizeText(bg) + ", the frames are " +
                    std::to_string(W) + " x " + std::to_string(H));
}

namespace {

// Step 1 of blendlowscore as written, pixels 3 .. W - 4 of one row.
void blendRowPlain(const uint8_t* l, uint8_t* r, const uint8_t* c, const uint8_t* g, int W,
                   int64_t T) {
  for (int x = 3; x <= W - 4; ++x) {
    const int px = 3 * x;
    const int64_t h = l[px];
    if (h >= T) continue;
    const int64_t a = h * 255 / T, o = (255 - a) * h / T, t = 255 - a - o;
    for (int k = 0; k < 3; ++k)
      r[px + k] = tobyte((r[px + k] * a + c[px + k] * o + g[px + k] * t) / 255);
  }
}

// Step 2 as written: the four classes (x mod 2, y mod 2) side by side, each in scan order.
void smoothLevelsPlain(Bitmap& lm) {
  const int W = lm.width(), H = lm.height();
  parallelRows(
      0, 4,
      [&](int c0, int c1) {
        for (int cls = c0; cls < c1; ++cls) {
          const int py = cls >> 1, pxp = cls & 1;
          for (int y = (3 & 1) == py ? 3 : 4; y <= H - 4; y += 2) {
            uint8_t* u = lm.row(y - 2);
            uint8_t* m = lm.row(y);
            uint8_t* d = lm.row(y + 2);
            for (int x = (3 & 1) == pxp ? 3 : 4; x <= W - 4; x += 2) {
              for (int k = 0; k <= 2; k += 2) {
                const int i = 3 * x + k, l2 = i - 6, r2 = i + 6;
                int diag = u[l2] + u[r2] + d[l2] + d[r2];
                int axis = u[i] + d[i] + m[l2] + m[r2];
                m[i] = static_cast<uint8_t>((2 * diag + 3 * axis + 4 * m[i]) / 24);
              }
            }
          }
        }
      },
      1);
}

// The part of a smoothed byte that does not depend on the new value two pixels to the left:
// 2 (four diagonals) + 3 (up, down, right) + 4 (own), for bytes i0 .. i1 - 1 (at most 6120).
void smoothPartsPlain(const uint8_t* u, const uint8_t* m, const uint8_t* d, int i0, int i1,
                      int16_t* out) {
  for (int i = i0; i < i1; ++i)
    out[i - i0] = static_cast<int16_t>(2 * (u[i - 6] + u[i + 6] + d[i - 6] + d[i + 6]) +
                                       3 * (u[i] + d[i] + m[i + 6]) + 4 * m[i]);
}

#if TAVELON_X86
TAVELON_SSE41 void smoothPartsSse41(const uint8_t* u, const uint8_t* m, const uint8_t* d, int i0,
                                    int i1, int16_t* out) {
  auto at = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  int i = i0;
  for (; i + 8 <= i1; i += 8) {
    const __m128i ul = _mm_cvtepu8_epi16(at(u + i - 6)), ur = _mm_cvtepu8_epi16(at(u + i + 6));
    const __m128i dl = _mm_cvtepu8_epi16(at(d + i - 6)), dr = _mm_cvtepu8_epi16(at(d + i + 6));
    const __m128i uc = _mm_cvtepu8_epi16(at(u + i)), dc = _mm_cvtepu8_epi16(at(d + i));
    const __m128i mr = _mm_cvtepu8_epi16(at(m + i + 6)), mc = _mm_cvtepu8_epi16(at(m + i));
    const __m128i diag = _mm_add_epi16(_mm_add_epi16(ul, ur), _mm_add_epi16(dl, dr));
    const __m128i axis = _mm_add_epi16(_mm_add_epi16(uc, dc), mr);
    __m128i v =
        _mm_add_epi16(_mm_add_epi16(diag, diag), _mm_add_epi16(axis, _mm_add_epi16(axis, axis)));
    v = _mm_add_epi16(v, _mm_slli_epi16(mc, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i - i0), v);
  }
  smoothPartsPlain(u, m, d, i, i1, out + (i - i0));
}
#endif

// Pixels xa .. xb - 1 of a row, in scan order, from the parts: new = (part + 3 left2) / 24 with
// left2 the new byte two pixels to the left. Pixels of even and odd offset run as two chains.
void smoothChains(uint8_t* m, int xa, int xb, const int16_t* part) {
  // Unsigned: the sums are never negative, and the division by 24 is then a multiply.
  unsigned e0 = m[3 * (xa - 2)], e2 = m[3 * (xa - 2) + 2];
  unsigned o0 = m[3 * (xa - 1)], o2 = m[3 * (xa - 1) + 2];
  int x = xa;
  const uint16_t* a = reinterpret_cast<const uint16_t*>(part);
  for (; x + 1 < xb; x += 2, a += 6) {
    e0 = (a[0] + 3 * e0) / 24;
    e2 = (a[2] + 3 * e2) / 24;
    o0 = (a[3] + 3 * o0) / 24;
    o2 = (a[5] + 3 * o2) / 24;
    m[3 * x] = static_cast<uint8_t>(e0);
    m[3 * x + 2] = static_cast<uint8_t>(e2);
    m[3 * x + 3] = static_cast<uint8_t>(o0);
    m[3 * x + 5] = static_cast<uint8_t>(o2);
  }
  if (x < xb) {
    m[3 * x] = static_cast<uint8_t>((a[0] + 3 * e0) / 24);
    m[3 * x + 2] = static_cast<uint8_t>((a[2] + 3 * e2) / 24);
  }
}

// smoothChains on two rows at once (eight independent chains in flight instead of four).
void smoothChainsPair(uint8_t* m, uint8_t* n, int xa, int xb, const int16_t* pm,
                      const int16_t* pn) {
  unsigned e0 = m[3 * (xa - 2)], e2 = m[3 * (xa - 2) + 2];
  unsigned o0 = m[3 * (xa - 1)], o2 = m[3 * (xa - 1) + 2];
  unsigned f0 = n[3 * (xa - 2)], f2 = n[3 * (xa - 2) + 2];
  unsigned q0 = n[3 * (xa - 1)], q2 = n[3 * (xa - 1) + 2];
  int x = xa;
  const uint16_t* a = reinterpret_cast<const uint16_t*>(pm);
  const uint16_t* c = reinterpret_cast<const uint16_t*>(pn);
  for (; x + 1 < xb; x += 2, a += 6, c += 6) {
    e0 = (a[0] + 3 * e0) / 24;
    e2 = (a[2] + 3 * e2) / 24;
    o0 = (a[3] + 3 * o0) / 24;
    o2 = (a[5] + 3 * o2) / 24;
    f0 = (c[0] + 3 * f0) / 24;
    f2 = (c[2] + 3 * f2) / 24;
    q0 = (c[3] + 3 * q0) / 24;
    q2 = (c[5] + 3 * q2) / 24;
    m[3 * x] = static_cast<uint8_t>(e0);
    m[3 * x + 2] = static_cast<uint8_t>(e2);
    m[3 * x + 3] = static_cast<uint8_t>(o0);
    m[3 * x + 5] = static_cast<uint8_t>(o2);
    n[3 * x] = static_cast<uint8_t>(f0);
    n[3 * x + 2] = static_cast<uint8_t>(f2);
    n[3 * x + 3] = static_cast<uint8_t>(q0);
    n[3 * x + 5] = static_cast<uint8_t>(q2);
  }
  if (x < xb) {
    m[3 * x] = static_cast<uint8_t>((a[0] + 3 * e0) / 24);
    m[3 * x + 2] = static_cast<uint8_t>((a[2] + 3 * e2) / 24);
    n[3 * x] = static_cast<uint8_t>((c[0] + 3 * f0) / 24);
    n[3 * x + 2] = static_cast<uint8_t>((c[2] + 3 * f2) / 24);
  }
}

inline void relax() {
#if TAVELON_X86
  _mm_pause();
#endif
}

// Step 2 on rows in a pipeline: a row's pixel reads the row two above only up to two pixels to
// its right (already final), the row two below only where that row has not yet been written,
// and its own row's new bytes to its left. Rows are taken in order; a row works through blocks
// of pixels and goes on with a block only once the row two above has finished the block after
// it, and it publishes each finished block. Every byte thus reads exactly the values the single
// scan gives it, on any number of threads.
void smoothLevelsPipelined(Bitmap& lm) {
  const int W = lm.width(), H = lm.height();
  const int first = 3, last = H - 4, xa0 = 3, xEnd = W - 3;
  if (last < first || xEnd <= xa0) return;
  // Blocks narrow enough that a row two below can follow closely on narrow maps too.
  const int kBlock = std::clamp(W / 32, 32, 256);
  const int rows = last - first + 1, blocks = (xEnd - xa0 + kBlock - 1) / kBlock;
  // Each row's count of finished blocks on a cache line of its own: rows next to each other
  // are worked on by different threads.
  struct alignas(64) Progress {
    std::atomic<int> blocks{0};
  };
  // On one thread rows are taken two at a time (y and y + 1, which never meet, so their chains
  // overlap in the processor): unit k then waits for unit k - 1. On more threads a unit is one
  // row, which waits for the row two above (pairs there kept the threads waiting longer).
  const bool paired = threadCount() == 1;
  const int per = paired ? 2 : 1, dep = paired ? 1 : 2;
  const int units = (rows + per - 1) / per;
  std::vector<Progress> done(units);
  std::atomic<int> next{0};
  [[maybe_unused]] const bool vector = haveSse41();
  // At most 8 rows at once: the rows form chains, and a thread taken off its core stops every
  // row below it in its chain. On a busy machine all threads of the pool are taken off their
  // cores in turn, which cost 5-10x the time with 15 threads (and almost nothing with 8); the
  // gain from 8 to 15 threads on an idle machine is small (18 to 13 ms on 24 MP).
  const int workers = std::max(1, std::min({threadCount(), 8, units}));
  parallelRows(
      0, workers,
      [&](int, int) {
        std::vector<int16_t> part(3 * kBlock), part2(3 * kBlock);
        for (int k; (k = next.fetch_add(1)) < units;) {
          const int y = first + per * k;
          const bool two = paired && y + 1 <= last;
          uint8_t* m = lm.row(y);
          uint8_t* m2 = two ? lm.row(y + 1) : nullptr;
          for (int b = 0; b < blocks; ++b) {
            if (k >= dep) {
              // Spin, then give the core away: the thread waited for may be off its core when
              // the machine is busy. (Sleeping on the counter itself cost more than it saved.)
              const int need = std::min(b + 2, blocks);
              const std::atomic<int>& above = done[k - dep].blocks;
              for (int spins = 0; above.load(std::memory_order_acquire) < need; ++spins)
                if (spins < 128)
                  relax();
                else if (spins < 4096)
                  std::this_thread::yield();
                else
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            const int xa = xa0 + b * kBlock, xb = std::min(xa + kBlock, xEnd);
            auto parts = [&](int row, int16_t* out) {
#if TAVELON_X86
              if (vector) {
                smoothPartsSse41(lm.row(row - 2), lm.row(row), lm.row(row + 2), 3 * xa, 3 * xb,
                                 out);
                return;
              }
#endif
              smoothPartsPlain(lm.row(row - 2), lm.row(row), lm.row(row + 2), 3 * xa, 3 * xb, out);
            };
            parts(y, part.data());
            if (two) {
              parts(y + 1, part2.data());
              smoothChainsPair(m, m2, xa, xb, part.data(), part2.data());
            } else {
              smoothChains(m, xa, xb, part.data());
            }
            done[k].blocks.store(b + 1, std::memory_order_release);
          }
        }
      },
      1);
}

}  // namespace

void blendlowscore(AppState& st, const StackParams& p) {
  auto& bm = st.bm;
  Bitmap& lm = bm.levelMap;
  const int W = lm.width(), H = lm.height();
  const int64_t T = 5 * static_cast<int64_t>(p.minScore) + 16;
  if (T <= 0) return;
  const bool vector = haveSse41();
  // Step 1 reads each pixel's own score before step 2 changes it, so it runs as a pass of its
  // own, rows in parallel. The lanes take the weights a, o (t = 255 - a - o) from a table by
  // score; a pixel at or above T gets a = 255, o = t = 0, which gives back its own bytes.
  [[maybe_unused]] int16_t ta[256], to[256];
  for (int h = 0; h < 256; ++h) {
    const int64_t a = h < T ? h * 255 / T : 255, o = h < T ? (255 - a) * h / T : 0;
    ta[h] = static_cast<int16_t>(a);
    to[h] = static_cast<int16_t>(o);
  }
  parallelRows(3, H - 3, [&](int y0, int y1) {
    std::vector<int16_t> wa(W), wo(W), ba(3 * W), bo(3 * W);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* l = lm.row(y);
      uint8_t* r = bm.result.row(y);
      const uint8_t* c = bm.filter[2].row(y);
      const uint8_t* g = bm.background.row(y);
#if TAVELON_X86
      if (vector && W > 6) {
        // Pixels 3 .. W - 4 in chunks; a chunk without a pixel below T is left as it is.
        constexpr int kChunk = 64;
        for (int x0 = 3; x0 <= W - 4; x0 += kChunk) {
          const int n = std::min(kChunk, W - 3 - x0);
          if (!anyBelowSse41(l + 3 * x0, n, T)) continue;
          for (int x = 0; x < n; ++x) {
            const int h = l[3 * (x0 + x)];
            wa[x] = ta[h];
            wo[x] = to[h];
          }
          tripleSse41(wa.data(), n, ba.data());
          tripleSse41(wo.data(), n, bo.data());
          const int b = 3 * x0;
          mixBytesSse41(r + b, c + b, g + b, ba.data(), bo.data(), 0, r + b, 3 * n);
        }
        continue;
      }
#endif
      blendRowPlain(l, r, c, g, W, T);
    }
  });
  // Step 2 smooths in place in scan order.
  if (vector)
    smoothLevelsPipelined(lm);
  else
    smoothLevelsPlain(lm);
}

namespace {

#if TAVELON_X86
// Bytes 0 and 2 of 16 pixels at p as two planes.
TAVELON_SSE41 inline void scoreAndLevel16(const uint8_t* p, __m128i& score, __m128i& level) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1), v2 = _mm_loadu_si128(q + 2);
  score = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, maskAt(kPlaneMasks.plane[0][0])),
                                    _mm_shuffle_epi8(v1, maskAt(kPlaneMasks.plane[0][1]))),
                       _mm_shuffle_epi8(v2, maskAt(kPlaneMasks.plane[0][2])));
  level = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, maskAt(kPlaneMasks.plane[2][0])),
                                    _mm_shuffle_epi8(v1, maskAt(kPlaneMasks.plane[2][1]))),
                       _mm_shuffle_epi8(v2, maskAt(kPlaneMasks.plane[2][2])));
}

// fillgaps of the 16 pixels at x of one row (centre = their first byte in the copy C, out = in
// the level map): every ring is summed in all lanes, but counts only in the lanes whose count
// before it is below 3 (ring 0 always), as the pixel loop stops. The count stays at most 32 (a
// byte), the level sum below 2^13 (16 bits), and sum / n in single precision truncates to the
// integer quotient (the true quotient is at least 1/32 from the next integer).
TAVELON_SSE41 void fillGaps16(const uint8_t* centre, uint8_t* out, const ptrdiff_t (*at)[8],
                              int u) {
  const __m128i uv = _mm_set1_epi8(static_cast<char>(u)), one = _mm_set1_epi8(1);
  const __m128i z = _mm_setzero_si128();
  __m128i n = z, sumLo = z, sumHi = z;
  for (int ring = 0; ring < 4; ++ring) {
    // Lanes still counting: n < 3 (n <= 2), always for ring 0.
    const __m128i active =
        ring == 0 ? _mm_set1_epi8(-1) : _mm_cmpeq_epi8(_mm_min_epu8(n, _mm_set1_epi8(2)), n);
    if (ring > 0 && _mm_movemask_epi8(active) == 0) break;
    for (int k = 0; k < 8; ++k) {
      __m128i sc, lv;
      scoreAndLevel16(centre + at[ring][k], sc, lv);
      // score > u: min(score, u) differs from the score.
      const __m128i above = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_min_epu8(sc, uv), sc), active);
      n = _mm_add_epi8(n, _mm_and_si128(above, one));
      const __m128i take = _mm_and_si128(lv, above);
      sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(take, z));
      sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(take, z));
    }
  }
  // n >= 2: min(n, 1) != n.
  const __m128i fill = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_min_epu8(n, one), n), _mm_set1_epi8(-1));
  if (_mm_movemask_epi8(fill) == 0) return;
  __m128i q16[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i s16 = h ? sumHi : sumLo;
    const __m128i n16 = h ? _mm_unpackhi_epi8(n, z) : _mm_unpacklo_epi8(n, z);
    // Lanes with n = 0 divide by 1 (they are not written).
    const __m128i d16 = _mm_max_epi16(n16, _mm_set1_epi16(1));
    __m128i q32[2];
    for (int g = 0; g < 2; ++g) {
      const __m128i s32 = g ? _mm_unpackhi_epi16(s16, z) : _mm_unpacklo_epi16(s16, z);
      const __m128i d32 = g ? _mm_unpackhi_epi16(d16, z) : _mm_unpacklo_epi16(d16, z);
      q32[g] = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(s32), _mm_cvtepi32_ps(d32)));
    }
    q16[h] = _mm_packs_epi32(q32[0], q32[1]);
  }
  const __m128i q = _mm_packus_epi16(q16[0], q16[1]);
  const __m128i score = _mm_set1_epi8(static_cast<char>(u + 1));
  __m128i* o = reinterpret_cast<__m128i*>(out);
  for (int t = 0; t < 3; ++t) {
    alignas(16) uint8_t c0[16], c2[16];
    for (int j = 0; j < 16; ++j) {
      c0[j] = (16 * t + j) % 3 == 0 ? 0xFF : 0;
      c2[j] = (16 * t + j) % 3 == 2 ? 0xFF : 0;
    }
    const __m128i spread = maskAt(kPlaneMasks.triple[t]);
    const __m128i f = _mm_shuffle_epi8(fill, spread), qq = _mm_shuffle_epi8(q, spread);
    __m128i v = _mm_loadu_si128(o + t);
    v = _mm_blendv_epi8(v, score,
                        _mm_and_si128(f, _mm_load_si128(reinterpret_cast<const __m128i*>(c0))));
    v = _mm_blendv_epi8(v, qq,
                        _mm_and_si128(f, _mm_load_si128(reinterpret_cast<const __m128i*>(c2))));
    _mm_storeu_si128(o + t, v);
  }
}
#endif

// A copy of a bitmap taken in parallel rows.
Bitmap parallelCopy(const Bitmap& b) {
  Bitmap c;
  c.resizeUninitialised(b.width(), b.height(), b.format());
  parallelRows(0, b.height(), [&](int y0, int y1) {
    if (y1 > y0) std::memcpy(c.row(y0), b.row(y0), static_cast<size_t>(y1 - y0) * b.stride());
  });
  return c;
}

}  // namespace

void resizepatches(AppState& st, const StackParams& p) {
  Bitmap& lm = st.bm.levelMap;
  const int W = lm.width(), H = lm.height();
  const int T = toword(3 * static_cast<int64_t>(p.minScore));
  const int R = p.patch < 0 ? -p.patch : p.patch;
  if (R == 0 || 2 * R + 1 > W || 2 * R + 1 > H) return;  // no pixel lies in the region
  const Bitmap C = parallelCopy(lm);
  std::vector<Offset> disc;
  std::vector<ptrdiff_t> at;  // the disc as byte offsets from the pixel
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      if (dx * dx + dy * dy <= R * R) {
        disc.push_back({dx, dy});
        at.push_back(static_cast<ptrdiff_t>(dy) * C.stride() + 3 * dx);
      }
  const bool widen = p.patch > 0, fast = haveSse41();
  parallelRows(R, H - R, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = lm.row(y);
      const uint8_t* own = C.row(y);
      for (int x = R; x <= W - R - 1; ++x) {
        const int px = 3 * x;
        const int s = own[px];
        if (widen ? s > T : s < T) continue;
        int64_t sumS = 0, sumSL = 0;
        if (fast) {
          const uint8_t* centre = own + px;
          if (widen) {
            for (const ptrdiff_t o : at) {
              const uint8_t* q = centre + o;
              const int take = -static_cast<int>(q[0] >= T);
              sumS += q[0] & take;
              sumSL += (q[0] * q[2]) & take;
            }
          } else {
            for (const ptrdiff_t o : at) {
              const uint8_t* q = centre + o;
              sumS += q[0] & -static_cast<int>(q[0] < T);
            }
          }
        } else {
          for (const Offset& o : disc) {
            const uint8_t* q = C.row(y + o.dy) + 3 * (x + o.dx);
            if (widen) {
              if (q[0] >= T) {
                sumS += q[0];
                sumSL += q[0] * q[2];
              }
            } else if (q[0] < T) {
              sumS += q[0];
            }
          }
        }
        if (sumS <= 0) continue;
        if (widen) {
          out[px] = tobyte(T + 1);
          out[px + 2] = tobyte((sumS / 2 + sumSL) / sumS);
        } else {
          out[px] = tobyte(T - 1);
          out[px + 2] = 127;
        }
      }
    }
  });
}

void fillgaps(AppState& st, const StackParams& p) {
  const int u = tobyte(3 * static_cast<int64_t>(p.minScore));
  if (u <= 5) return;
  Bitmap& lm = st.bm.levelMap;
  const int W = lm.width(), H = lm.height();
  if (W < 21 || H < 21) return;
  const Bitmap C = parallelCopy(lm);
  static const std::vector<Offset> rings[4] = {
      {{0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}},
      {{0, -3}, {0, 3}, {-3, 0}, {3, 0}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}},
      {{0, -6}, {0, 6}, {-6, 0}, {6, 0}, {-4, -4}, {4, -4}, {-4, 4}, {4, 4}},
      {{0, -9}, {0, 9}, {-9, 0}, {9, 0}, {-6, -6}, {6, -6}, {-6, 6}, {6, 6}}};
  ptrdiff_t at[4][8];  // the rings as byte offsets from the pixel
  for (int ring = 0; ring < 4; ++ring)
    for (int k = 0; k < 8; ++k)
      at[ring][k] = static_cast<ptrdiff_t>(rings[ring][k].dy) * C.stride() + 3 * rings[ring][k].dx;
  const bool fast = haveSse41();
  parallelRows(10, H - 10, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = lm.row(y);
      const uint8_t* own = C.row(y);
      int x = 10;
#if TAVELON_X86
      if (fast)
        for (; x + 15 <= W - 11; x += 16) fillGaps16(own + 3 * x, out + 3 * x, at, u);
#endif
      for (; x <= W - 11; ++x) {
        int n = 0, sum = 0;
        if (fast) {
          const uint8_t* centre = own + 3 * x;
          for (int ring = 0; ring < 4 && (ring == 0 || n < 3); ++ring)
            for (int k = 0; k < 8; ++k) {
              const uint8_t* q = centre + at[ring][k];
              const int take = -static_cast<int>(q[0] > u);
              n -= take;
              sum += q[2] & take;
            }
        } else {
          for (int ring = 0; ring < 4 && (ring == 0 || n < 3); ++ring)
            for (const Offset& o : rings[ring]) {
              const uint8_t* q = C.row(y + o.dy) + 3 * (x + o.dx);
              if (q[0] > u) {
                ++n;
                sum += q[2];
              }
            }
        }
        if (n >= 2) {
          out[3 * x] = tobyte(u + 1);
          out[3 * x + 2] = static_cast<uint8_t>(sum / n);
        }
      }
    }
  });
}

void mixthreshold(AppState& st, const StackParams& p) {
  if (p.percent <= 0) return;
  Bitmap& lm = st.bm.levelMap;
  // The levels of the last-score map: byte 2 of the 24-bit map, or the pass's plane of them.
  const ScorePlanes& planes = scorePlanes(st);
  const bool planar = planes.filled;
  const Bitmap& last = planar ? planes.lastLevel : st.bm.lastScore;
  const int step = planar ? 1 : 3, at = planar ? 0 : 2;
  const int W = lm.width(), H = lm.height();
  if (planar && (last.width() != W || last.height() != H))
    throw SizeError("the last-score map is " + sizeText(last) + ", the level map " +
                    sizeText(lm));
  const int pc = p.percent;
  const bool vector = haveSse41();
  parallelRows(15, H - 15, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* l = lm.row(y);
      const uint8_t* s = last.row(y) + at;
      for (int x = 15; x <= W - 16; ++x) {
        const int i = 3 * x + 2, sv = s[step * x];
        // Round(n / 100.0) of an integer n below 2^16 is the integer quotient with halves to
        // even: an exact half is exact in double too.
        l[i] = vector ? tobyte(roundDiv(l[i] * (100 - pc) + sv * pc, 100))
                      : tobyte(Round((l[i] * (100 - pc) + sv * pc) / 100.0));
      }
    }
  });
}

namespace {

// The colour depth map and the low-score blend of one row's pixels 5 .. W - 6 as written.
void depthRowPlain(uint8_t* l, uint8_t* cd, uint8_t* r, const uint8_t* g, int W, int u,
                   const std::array<std::array<uint8_t, 3>, 257>& palette) {
  for (int x = 5; x <= W - 6; ++x) {
    const int px = 3 * x;
    const int score = l[px], L = l[px + 2];
    if (score > u || L == 255) {
      const auto& c = palette[L];
      cd[px] = c[0];
      cd[px + 1] = c[1];
      cd[px + 2] = c[2];
    } else {
      const int a = u + score == 0 ? 0 : static_cast<int>(Round(score * 510.0 / (u + score)));
      for (int k = 0; k < 3; ++k)
        r[px + k] = tobyte(Round((r[px + k] * a + g[px + k] * (255 - a)) / 255.0));
      l[px + 2] = 127;
    }
  }
}

// The percent mix of the result with the threshold image, n bytes.
void thresholdBytesPlain(uint8_t* r, const uint8_t* t, int n, int pc) {
  for (int k = 0; k < n; ++k) r[k] = tobyte(Round((r[k] * (100 - pc) + t[k] * pc) / 100.0));
}

// The same with Round(n / 100.0) as the integer quotient, halves to even (exact for n < 2^16).
void thresholdBytesInt(uint8_t* r, const uint8_t* t, int n, int pc) {
  for (int k = 0; k < n; ++k) r[k] = tobyte(roundDiv(r[k] * (100 - pc) + t[k] * pc, 100));
}

#if TAVELON_X86
// thresholdBytesInt sixteen bytes at a time: n < 25600 in 16-bit lanes, n div 100 as
// (n * 5243) >> 19 (exact below 43699), then one up where the remainder passes 50 or is 50 with
// an odd quotient.
TAVELON_SSE41 void thresholdBytesSse41(uint8_t* r, const uint8_t* t, int n, int pc) {
  const __m128i wr = _mm_set1_epi16(static_cast<int16_t>(100 - pc));
  const __m128i wt = _mm_set1_epi16(static_cast<int16_t>(pc));
  const __m128i mul = _mm_set1_epi16(5243), hundred = _mm_set1_epi16(100);
  const __m128i fifty = _mm_set1_epi16(50), one = _mm_set1_epi16(1);
  auto eight = [&](__m128i a, __m128i b) {
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(a, wr), _mm_mullo_epi16(b, wt));
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(v, mul), 3);
    const __m128i rem = _mm_sub_epi16(v, _mm_mullo_epi16(q, hundred));
    const __m128i up = _mm_or_si128(
        _mm_cmpgt_epi16(rem, fifty),
        _mm_and_si128(_mm_cmpeq_epi16(rem, fifty), _mm_cmpeq_epi16(_mm_and_si128(q, one), one)));
    return _mm_sub_epi16(q, up);
  };
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = eight(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    const __m128i hi = eight(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), _mm_packus_epi16(lo, hi));
  }
  thresholdBytesInt(r + k, t + k, n - k, pc);
}
// The colour choice of 16 pixels of a level map row at a time: a pixel keeps its colour when
// its score exceeds u or its level is 255; the others get level 127 (byte 2 is changed in
// place). idx := the level of a pixel that keeps its colour, else 256. Returns the number of
// pixels done (a multiple of 16) and sets any when a pixel does not keep its colour.
TAVELON_SSE41 int depthChoiceSse41(uint8_t* l, int n, int u, uint16_t* idx, bool& any) {
  const __m128i uv = _mm_set1_epi8(static_cast<char>(u)), all = _mm_set1_epi8(-1);
  const __m128i grey = _mm_set1_epi8(127), k256 = _mm_set1_epi16(256);
  __m128i level[3];
  for (int v = 0; v < 3; ++v) {
    alignas(16) uint8_t k[16];
    for (int j = 0; j < 16; ++j) k[j] = (16 * v + j) % 3 == 2 ? 0xFF : 0;
    level[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(k));
  }
  __m128i anyLow = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(l + 3 * x);
    const __m128i v[3] = {_mm_loadu_si128(q), _mm_loadu_si128(q + 1), _mm_loadu_si128(q + 2)};
    __m128i ch[3];
    for (int c = 0; c < 3; c += 2)
      ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], maskAt(kPlaneMasks.plane[c][0])),
                                        _mm_shuffle_epi8(v[1], maskAt(kPlaneMasks.plane[c][1]))),
                           _mm_shuffle_epi8(v[2], maskAt(kPlaneMasks.plane[c][2])));
    const __m128i lowScore = _mm_cmpeq_epi8(_mm_min_epu8(ch[0], uv), ch[0]);  // score <= u
    const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(ch[2], all), lowScore);
    anyLow = _mm_or_si128(anyLow, low);
    for (int t = 0; t < 3; ++t) {
      const __m128i m =
          _mm_and_si128(_mm_shuffle_epi8(low, maskAt(kPlaneMasks.triple[t])), level[t]);
      _mm_storeu_si128(q + t, _mm_blendv_epi8(v[t], grey, m));
    }
    const __m128i z = _mm_setzero_si128();
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(idx + x),
        _mm_blendv_epi8(_mm_unpacklo_epi8(ch[2], z), k256, _mm_unpacklo_epi8(low, low)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(idx + x + 8),
        _mm_blendv_epi8(_mm_unpackhi_epi8(ch[2], z), k256, _mm_unpackhi_epi8(low, low)));
  }
  any = _mm_movemask_epi8(anyLow) != 0;
  return x;
}
#endif

}  // namespace

void finishmaps(AppState& st, UserPort& ui, const StackParams& p) {
  auto& bm = st.bm;
  const int u = tobyte(3 * static_cast<int64_t>(p.minScore));
  if (u > 5) fillgaps(st, p);
  if (p.percent > 0) mixthreshold(st, p);
  Bitmap& lm = bm.levelMap;
  const int W = lm.width(), H = lm.height();
  const bool vector = haveSse41();
  // Every byte of the colour depth map is written below: grey 127 where no colour is set.
  bm.colourDepth.resizeUninitialised(W, H);
  // Low-score weights a = Round(510 s / (u + s)) by score s <= u; a pixel that keeps its
  // colour gets a = 255, with which the mix gives back its own bytes.
  [[maybe_unused]] int16_t ta[256];
  for (int sc = 0; sc < 256; ++sc)
    ta[sc] = static_cast<int16_t>(
        sc > u ? 255 : (u + sc == 0 ? 0 : static_cast<int>(Round(sc * 510.0 / (u + sc)))));
  // The palette as four-byte entries (the fourth byte lands on the next pixel, which is written
  // after it), and grey at 256 for the pixels that keep no colour.
  [[maybe_unused]] uint32_t colours[257];
  for (int L = 0; L < 256; ++L)
    colours[L] = st.depthPalette[L][0] | (st.depthPalette[L][1] << 8) |
                 (static_cast<uint32_t>(st.depthPalette[L][2]) << 16);
  colours[256] = 0x7F7F7F7Fu;
  parallelRows(0, H, [&](int y0, int y1) {
    constexpr int kChunk = 64;
    [[maybe_unused]] int16_t wa[kChunk], ba[3 * kChunk], zero[3 * kChunk] = {};
    for (int y = y0; y < y1; ++y) {
      uint8_t* l = lm.row(y);
      uint8_t* cd = bm.colourDepth.row(y);
      uint8_t* r = bm.result.row(y);
      const uint8_t* g = bm.background.row(y);
      if (y < 5 || y > H - 6 || !vector || W < 12) {
        std::memset(cd, 127, bm.colourDepth.stride());
        if (y < 5 || y > H - 6) continue;
      }
#if TAVELON_X86
      if (vector && W >= 12) {
        std::memset(cd, 127, 15);
        std::memset(cd + 3 * (W - 5), 127, 15);
        // Round((r a + g (255 - a)) / 255.0) = floor((r a + g (255 - a) + 127) / 255): an
        // integer divided by 255 is never exactly halfway. Colours go in as four bytes (the
        // palette holds 257 entries, so the fourth byte of entry 255 is still inside it); the
        // fourth byte lands on the next pixel, which is written after it, and the last pixel
        // of the row is written by three bytes.
        static_assert(sizeof(st.depthPalette) == 3 * 257, "the palette is packed");
        const uint8_t* pal = reinterpret_cast<const uint8_t*>(&st.depthPalette);
        const unsigned limit = static_cast<unsigned>(u);
        const int16_t* weights = ta;
        uint16_t idx[kChunk];
        for (int x0 = 5; x0 <= W - 6; x0 += kChunk) {
          const int n = std::min(kChunk, W - 5 - x0);
          bool any = false;
          uint8_t* lc = l + 3 * x0;
          uint8_t* cc = cd + 3 * x0;
          const int done = depthChoiceSse41(lc, n, u, idx, any);
          for (int x = 0; x < done; ++x) std::memcpy(cc + 3 * x, &colours[idx[x]], 4);
          unsigned low = any ? ~0u : 0u;
          for (int x = done; x < n; ++x) {
            const int px = 3 * x;
            const unsigned score = lc[px], L = lc[px + 2];
            // Without branches: which pixels keep their colour follows the image.
            const uint32_t keep = 0u - static_cast<uint32_t>((score > limit) | (L == 255));
            uint32_t c;
            std::memcpy(&c, pal + 3 * L, 4);
            c = (c & keep) | (0x7F7F7F7Fu & ~keep);
            std::memcpy(cc + px, &c, 4);
            wa[x] = static_cast<int16_t>((255u & keep) |
                                         (static_cast<uint32_t>(weights[score]) & ~keep));
            lc[px + 2] = static_cast<uint8_t>((L & keep) | (127u & ~keep));
            low |= ~keep;
          }
          if (!low) continue;
          for (int x = 0; x < done; ++x)
            wa[x] = idx[x] == 256 ? weights[lc[3 * x]] : static_cast<int16_t>(255);
          tripleSse41(wa, n, ba);
          const int b = 3 * x0;
          mixBytesSse41(r + b, r + b, g + b, ba, zero, 127, r + b, 3 * n);
        }
        cd[3 * (W - 5)] = 127;  // the fourth byte of the last inner pixel
        continue;
      }
#endif
      depthRowPlain(l, cd, r, g, W, u, st.depthPalette);
    }
  });
  if (p.percent > 0) {
    const int pc = p.percent;
    parallelRows(0, H, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* r = bm.result.row(y);
        const uint8_t* t = bm.threshold.row(y);
#if TAVELON_X86
        if (vector) {
          thresholdBytesSse41(r, t, 3 * W, pc);
          continue;
        }
#endif
        thresholdBytesPlain(r, t, 3 * W, pc);
      }
    });
  }
  ui.showResult(bm.result, "TAVELON: Stacking in progress...");
}

void makeoverlay(AppState& st) {
  mixoverlay(st);
  enhanceoverlay(st);
}

namespace {

#if TAVELON_X86
// Pixels 0 .. n - 1 of an overlay row: (grey of the result + colour depth) div 2. Returns the
// number of pixels done (a multiple of 16).
TAVELON_SSE41 int overlayRowSse41(const uint8_t* r, const uint8_t* c, uint8_t* o, int n) {
  const __m128i one = _mm_set1_epi8(1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i g[3];
    greyOf16(r + 3 * x, g);
    for (int t = 0; t < 3; ++t) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3 * x + 16 * t));
      // (g + d) div 2: the rounded-up mean less the lost half.
      const __m128i m =
          _mm_sub_epi8(_mm_avg_epu8(g[t], d), _mm_and_si128(_mm_xor_si128(g[t], d), one));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x + 16 * t), m);
    }
  }
  return x;
}
#endif

}  // namespace

void mixoverlay(AppState& st) {
  auto& bm = st.bm;
  Bitmap& ov = bm.overlay;
  const Bitmap& res = bm.result;
  const int W = res.width(), H = res.height();
  // Every byte is written below: the first and last rows are the result's, the others mixed.
  ov.resizeUninitialised(W, H, res.format());
  [[maybe_unused]] const bool vector = haveSse41();
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* r = res.row(y);
      uint8_t* o = ov.row(y);
      if (y == 0 || y == H - 1) {
        std::memcpy(o, r, res.stride());
        continue;
      }
      const uint8_t* c = bm.colourDepth.row(y);
      int x0 = 0;
#if TAVELON_X86
      if (vector) x0 = overlayRowSse41(r, c, o, W);
#endif
      for (int x = x0; x < W; ++x) {
        const int px = 3 * x;
        const unsigned g = (11u * r[px] + 59u * r[px + 1] + 30u * r[px + 2] + 50u) / 100u;
        for (int k = 0; k < 3; ++k) o[px + k] = static_cast<uint8_t>((g + c[px + k]) / 2);
      }
    }
  });
}

namespace {

// curvechannels(a, 1) and then curvechannels(b, 2) in place, as one table: both change each
// byte by its own value only, so the table is what the two give on the bytes 0 .. 255.
void twoCurves(Bitmap& bmp, int a, int b) {
  if (!haveSse41()) {
    curvechannels(bmp, bmp, a, 1);
    curvechannels(bmp, bmp, b, 2);
    return;
  }
  Bitmap ramp(256, 1, PixelFormat::Grey8);
  for (int i = 0; i < 256; ++i) ramp.data()[i] = static_cast<uint8_t>(i);
  curvechannels(ramp, ramp, a, 1);
  curvechannels(ramp, ramp, b, 2);
  const uint8_t* t = ramp.data();
  const int n = bmp.stride();
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = bmp.row(y);
      for (int k = 0; k < n; ++k) d[k] = t[d[k]];
    }
  });
}

}  // namespace

void enhanceoverlay(AppState& st) {
  Bitmap& ov = st.bm.overlay;
  twoCurves(ov, 20, 30);
  unsharpmask(ov, ov, 2, 50);
  stacking::setsat(ov, 120);
}

void autoenhance(AppState& st) {
  Bitmap& r = st.bm.result;
  twoCurves(r, 15, 15);
  unsharpmask(r, r, 2, 25);
  stacking::setsat(r, 102);
}

}  // namespace tavelon
