// Sharpness scoring of one working frame: a pyramid of three grey levels, each turned into a
// detail map, scored, smoothed, enlarged to the working size and spread, one channel of the
// score map per scale.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/arith.h"
#include "raster/pairsums.h"
#include "raster/parallel.h"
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

}  // namespace

void detailmap(const Bitmap& X, Bitmap& blur, Bitmap& detail) {
  const int W = X.width(), H = X.height();
  // blur and detail start as copies of X: each row is copied and its inner part computed on the
  // same thread (a buffer of the same size is reused as it is).
  blur.resizeUninitialised(W, H, X.format());
  detail.resizeUninitialised(W, H, X.format());
  if (W == 0 || H == 0) return;  // an empty pyramid level of a tiny frame
  const size_t stride = X.stride();
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* m = X.row(y);
      uint8_t* b = blur.row(y);
      uint8_t* d = detail.row(y);
      if (y == 0 || y == H - 1 || W < 3) {
        std::memcpy(b, m, stride);
        std::memcpy(d, m, stride);
        continue;
      }
      const uint8_t* a = X.row(y - 1);
      const uint8_t* c = X.row(y + 1);
      b[0] = d[0] = m[0];
      b[W - 1] = d[W - 1] = m[W - 1];
      for (int x = 1; x <= W - 2; ++x) {
        int edge = a[x] + c[x] + m[x - 1] + m[x + 1];
        int corner = a[x - 1] + a[x + 1] + c[x - 1] + c[x + 1];
        int v = roundDiv(4 * edge + 3 * corner, 28);
        b[x] = static_cast<uint8_t>(v);
        d[x] = static_cast<uint8_t>(std::abs(m[x] - v));
      }
    }
  });
}

void scorechannel(const Bitmap& D, Bitmap& S, int c, double q) {
  const double a = q * (0.04 * c + 0.5);
  // The weighted sum is an integer 0..6120: one table entry per sum.
  uint8_t table[6121];
  for (int sum = 0; sum <= 6120; ++sum) {
    uint16_t v = toword(Round(a * sum));
    table[sum] = static_cast<uint8_t>(Round(256.0 * v / (v + 128)));
  }
  const int W = D.width(), H = D.height();
  parallelRows(1, H - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* u = D.row(y - 1);
      const uint8_t* m = D.row(y);
      const uint8_t* l = D.row(y + 1);
      uint8_t* s = S.row(y) + c;
      for (int x = 1; x <= W - 2; ++x) {
        int sum = 4 * m[x] + 3 * (u[x] + l[x] + m[x - 1] + m[x + 1]) +
                  2 * (u[x - 1] + u[x + 1] + l[x - 1] + l[x + 1]);
        s[3 * x] = table[sum];
      }
    }
  });
}

void smoothchannel(Bitmap& S, int c, int filterSet, Bitmap* scratch) {
  Bitmap own;
  Bitmap& plane = scratch ? *scratch : own;
  const int W = S.width(), H = S.height();
  const int h = H - 4, e = 3 * W - 18;
  int rowEnd = h, byteEnd = e;
  if (c > 0) {
    bool two = filterSet == 1 || filterSet == 3;
    int k = c == 1 ? (two ? 2 : 3) : (two ? 4 : 9);
    rowEnd = h / k;
    byteEnd = e / k;
  }
  // Pixels from 3 on while the byte index 3x + c stays below byteEnd.
  int xEnd = 3;
  while (3 * xEnd + c < byteEnd) ++xEnd;  // first pixel outside
  if (rowEnd < 3 || xEnd <= 3) return;
  extractPlane(S, c, plane);
  parallelRows(3, rowEnd + 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* r0 = plane.row(y - 2);
      const uint8_t* r1 = plane.row(y - 1);
      const uint8_t* r2 = plane.row(y);
      const uint8_t* r3 = plane.row(y + 1);
      const uint8_t* r4 = plane.row(y + 2);
      uint8_t* s = S.row(y) + c;
      for (int x = 3; x < xEnd; ++x) {
        int sum = 9 * r2[x] + 6 * (r1[x] + r3[x] + r2[x - 1] + r2[x + 1]) +
                  4 * (r1[x - 1] + r1[x + 1] + r3[x - 1] + r3[x + 1]) +
                  2 * (r0[x] + r4[x] + r2[x - 2] + r2[x + 2]) +
                  (r0[x - 1] + r0[x + 1] + r4[x - 1] + r4[x + 1] + r1[x - 2] + r1[x + 2] +
                   r3[x - 2] + r3[x + 2]);
        s[3 * x] = static_cast<uint8_t>((sum + 32) / 65);  // 65 is odd: no halves
      }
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
  // Columns the kernel reads for one output row: x0 - 3t .. x1 + 3t.
  const int m = n + 6 * t;
  parallelRows(y0, y1 + 1, [&](int ya, int yb) {
    std::vector<int16_t> buf(4 * static_cast<size_t>(m));
    std::vector<uint8_t> out(n);
    int16_t* v[4] = {buf.data(), buf.data() + m, buf.data() + 2 * m, buf.data() + 3 * m};
    for (int y = ya; y < yb; ++y) {
      const uint8_t* r[7] = {plane.row(y),         plane.row(y - t),     plane.row(y + t),
                             plane.row(y - 2 * t), plane.row(y + 2 * t), plane.row(y - 3 * t),
                             plane.row(y + 3 * t)};
      for (auto& p : r) p += x0 - 3 * t;
      pairSums(r, v[0], v[1], v[2], v[3], m);
      spreadRow(v, out.data(), n, t);
      uint8_t* s = S.row(y) + c + 3 * x0;
      for (int i = 0; i < n; ++i) s[3 * i] = out[i];
    }
  });
}

void scoreframe(const Bitmap& frame, Bitmap& S, double q, int filterSet, ScoreScratch& w) {
  // The score map starts at 0; a map of the same size is cleared in place, rows in parallel.
  S.resizeUninitialised(frame.width(), frame.height(), PixelFormat::Bgr24);
  parallelRows(0, S.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memset(S.row(y), 0, S.stride());
  });
  makegrey(frame, w.grey);
  const int f = (filterSet == 1 || filterSet == 3) ? 2 : 3;
  const Bitmap* x0 = &w.grey;
  if (filterSet == 5) {
    shrinkgrey(w.grey, w.level, 2);
    x0 = &w.level;
  }
  detailmap(*x0, w.blur, w.detail[0]);
  shrinkgrey(w.blur, w.level, f);
  detailmap(w.level, w.blur, w.detail[1]);
  shrinkgrey(w.blur, w.level, f);
  detailmap(w.level, w.blur, w.detail[2]);
  for (int c = 0; c < 3; ++c) scorechannel(w.detail[c], S, c, q);
  for (int c = 0; c < 3; ++c) smoothchannel(S, c, filterSet, &w.plane);
  if (f == 2) {
    expandchannel(S, 2, 1);
    expandchannel(S, 4, 2);
  } else {
    expandchannel(S, 3, 1);
    expandchannel(S, 9, 2);
  }
  if (filterSet == 5)
    for (int c = 0; c < 3; ++c) expandchannel(S, 2, c);
  for (int c = 0; c < 3; ++c) spreadchannel(S, c, filterSet, &w.plane);
}
}  // namespace tavelon
