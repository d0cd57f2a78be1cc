// The frame pass of focus stacking: each marked frame, lowest entry first, is scored at three
// scales and merged into the three running results where it is sharper than before.
// The next frame is decoded on a worker thread while the current one is scored and merged.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/error.h"
#include "app/imagefiles.h"
#include "corrections/alignment.h"
#include "raster/arith.h"
#include "raster/pairsums.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"

namespace tavelon {
namespace {

// Round(num / den) for num >= 0, den > 0, halves to even.
inline int roundDiv(int num, int den) {
  int q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}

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

// dst := a copy of src; a buffer of the same size is reused and written rows in parallel.
void copyRows(const Bitmap& src, Bitmap& dst) {
  if (dst.width() != src.width() || dst.height() != src.height() || dst.format() != src.format()) {
    dst = src;
    return;
  }
  parallelRows(0, src.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(dst.row(y), src.row(y), src.stride());
  });
}

// m := a 24-bit bitmap of w x h, all 0; a buffer of that size is cleared rows in parallel.
void clearRows(Bitmap& m, int w, int h) {
  if (m.width() != w || m.height() != h || m.format() != PixelFormat::Bgr24) {
    m.reset(w, h);
    return;
  }
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memset(m.row(y), 0, m.stride());
  });
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string sizeText(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

}  // namespace

int frameLevel(int r, int n) {
  return static_cast<int>(Round(r * (255.0 / n)));
}

double preferenceFactor(int level, const StackParams& p) {
  double kp = -0.03;
  if (p.preferLow)
    kp = -0.03 - 0.02 * p.preference;
  else if (p.preferHigh)
    kp = 0.02 * p.preference - 0.03;
  return 1 - kp * (level - 127) / 255;
}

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

void updatebest(SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level, int minScore,
                int b) {
  const int Wf = frame.width(), Hf = frame.height();
  const int64_t limit = 3 * static_cast<int64_t>(minScore);
  static constexpr int kF[3] = {51, 64, 85};
  // A = Round(B * F / s) where the frame is sharper (B + 1 < s), one table per scale, so there
  // is no division per pixel.
  static const std::vector<uint8_t> shares = [] {
    std::vector<uint8_t> t(3 * 65536, 255);
    for (int i = 0; i < 3; ++i)
      for (int B = 0; B < 256; ++B)
        for (int si = B + 2; si < 256; ++si)
          t[(i << 16) | (B << 8) | si] = static_cast<uint8_t>(roundDiv(B * kF[i], si));
    return t;
  }();
  const int x0 = 3 * b, x1 = Wf - 4 * b;
  const int sh = b == 2 ? 1 : 0;  // the score map's coordinate is x div b
  parallelRows(3 * b, Hf - 3 * b + 1, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      const uint8_t* sc = S.row(y >> sh);
      const uint8_t* fr = frame.row(y);
      uint8_t* res[3] = {bm.filter[0].row(y), bm.filter[1].row(y), bm.filter[2].row(y)};
      uint8_t* best[3] = {bm.best[0].row(y), bm.best[1].row(y), bm.best[2].row(y)};
      uint8_t* thr = bm.threshold.row(y);
      uint8_t* last = bm.lastScore.row(y);
      for (int x = x0; x <= x1; ++x) {
        const uint8_t* s = sc + 3 * (x >> sh);
        const int px = 3 * x;
        for (int i = 0; i < 3; ++i) {
          const int B = best[i][px], si = s[i];
          if (B + 1 >= si) continue;  // not sharper here
          const int A = shares[(i << 16) | (B << 8) | si], C = 255 - A;
          uint8_t* r = res[i] + px;
          for (int k = 0; k < 3; ++k)
            r[k] = static_cast<uint8_t>((r[k] * A + fr[px + k] * C + 127) / 255);
          best[i][px] = static_cast<uint8_t>((A * B + C * si + 127) / 255);
          best[i][px + 2] = static_cast<uint8_t>((A * best[i][px + 2] + C * level + 127) / 255);
        }
        int comb = roundDiv(2 * s[0] + s[1], 3);
        if (comb > limit && comb >= last[px]) {
          thr[px] = fr[px];
          thr[px + 1] = fr[px + 1];
          thr[px + 2] = fr[px + 2];
          last[px + 2] = static_cast<uint8_t>(level);
        }
        last[px] = static_cast<uint8_t>(comb);
      }
    }
  });
}

void FramePrefetch::request(const std::string& path) {
  if (!readableExtension(path) || pending(path)) return;
  // Each future waits for its decode when it is dropped.
  queue_.push_back(
      {path, std::async(std::launch::async, [path] { return decodeImageFile(path); })});
}

bool FramePrefetch::pending(const std::string& path) const {
  for (const auto& j : queue_)
    if (j.path == path) return true;
  return false;
}

bool FramePrefetch::take(const std::string& path, Bitmap& out) {
  if (!pending(path)) return false;
  while (queue_.front().path != path) queue_.pop_front();
  std::future<Bitmap> result = std::move(queue_.front().result);
  queue_.pop_front();
  out = result.get();
  return true;
}

void loadframe(AppState& st, const std::string& folder, const std::string& name, Bitmap* decoded) {
  const std::string path = folder + name;
  if (readableExtension(path)) {
    st.gifFlag = endsWith(lower(path), ".gif");
    if (decoded)
      st.bm.current.swap(*decoded);
    else
      st.bm.current = decodeImageFile(path);
  }
  st.imageWidth = toword(st.bm.current.width());
  st.imageHeight = toword(st.bm.current.height());
  st.loadedName = name;
}

void bilderneu(AppState& st, UserPort& ui, const StackRunOptions& o, FramePrefetch* ahead) {
  std::vector<int> marked = st.list.markedIndices();
  if (marked.empty()) return;
  const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
  if (ahead && marked.size() > 1) ahead->request(folder + st.list.nameAt(marked.back()));
  loadframe(st, folder, st.list.nameAt(marked.front()));
  const Bitmap& cur = st.bm.current;
  // Seven frame-sized maps are written for the first time: each on a thread of its own, so
  // that their pages are taken and cleared side by side.
  {
    std::vector<std::future<void>> jobs;
    for (auto& f : st.bm.filter)
      jobs.push_back(std::async(std::launch::async, [&f, &cur] { f = cur; }));
    for (Bitmap* m : {&st.bm.best[0], &st.bm.best[1], &st.bm.best[2], &st.bm.lastScore})
      jobs.push_back(
          std::async(std::launch::async, [m, &cur] { m->reset(cur.width(), cur.height()); }));
    for (auto& j : jobs) j.get();
  }
  ui.showResult(cur, "");
}

std::string exportstep(AppState& st, UserPort& ui, int number, const StackParams& p) {
  char num[16];
  std::snprintf(num, sizeof num, "%03d", number);
  const Bitmap& pic = p.percent >= 50 ? st.bm.threshold : st.bm.filter[1];
  ui.showResult(pic, "TAVELON: Stacking in progress...");
  std::string path = st.list.folder + "step_" + num + ".bmp";
  writeImageFile(pic, path, ".bmp");
  return path;
}

int framepass(AppState& st, UserPort& ui, const StackParams& p, const StackRunOptions& o,
              FramePrefetch* ahead) {
  const std::vector<int> marked = st.list.markedIndices();
  const int N = static_cast<int>(marked.size());
  if (N == 0) return 0;
  const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
  const int d = accumulationDivisor(N);
  const int b = p.filterSet >= 3 ? 2 : 1;

  // The order of the pass is fixed by N and the skip count: plan it, so that the frames can be
  // decoded ahead.
  struct Step {
    int r, index, level;
    bool stacked;
  };
  std::vector<Step> plan;
  {
    int skip = 0, pos = st.list.count() - 1;
    for (int r = N; r > 0; --r, --pos) {
      while (pos > 0 && !st.list.isMarked(pos)) --pos;  // N marked entries: one is found
      Step s{r, pos, frameLevel(r, N), skip == 0};
      if (skip > 0)
        --skip;
      else
        skip = st.skipCount;
      plan.push_back(s);
    }
  }
  std::vector<size_t> stackedSteps;
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].stacked) stackedSteps.push_back(i);

  // bilderneu left the topmost marked entry in the current image: its size is checked against
  // the first processed frame's before anything is merged.
  const bool topLoaded = st.list.nameAt(marked.front()) == st.loadedName && !st.bm.current.empty();
  const int topW = st.bm.current.width(), topH = st.bm.current.height();

  // The stacked frames are decoded a few steps ahead of their turn.
  FramePrefetch own;
  FramePrefetch& pre = ahead ? *ahead : own;
  auto pathOf = [&](size_t k) { return folder + st.list.nameAt(plan[stackedSteps[k]].index); };
  size_t requested = 0;
  auto fill = [&](size_t taken) {
    for (; requested < stackedSteps.size() && requested < taken + FramePrefetch::kDepth;
         ++requested)
      pre.request(pathOf(requested));
  };

  ScoreScratch scratch;
  Bitmap working, score;
  AlignmentState alignState;
  Bitmap running;  // the running reference of the alignment
  int stackedCount = 0, done = 0, W0 = 0, H0 = 0;
  std::string firstName;
  size_t nextStacked = 0;
  fill(0);

  // The next stacked frame can be taken and scored while the current one is merged: scoring
  // reads neither the maps nor the current frame. Only without Align (each frame is aligned to
  // the one merged before it) and with more than one thread; the frame must be decoding ahead.
  // What is scored ahead is used at the frame's turn, after the stop flag and the earlier
  // frames' step files, so the order of errors and files is that of one frame after the other.
  struct Ahead {
    size_t step = 0;  // index into plan
    bool ready = false;
    Bitmap frame, working, score;
    std::exception_ptr error;
  } next;
  const bool overlap = !p.align && threadCount() > 1;
  auto scoreAhead = [&](size_t step) {
    next.step = step;
    next.ready = true;
    next.error = nullptr;
    try {
      pre.take(pathOf(nextStacked), next.frame);
      // A frame of another size is not scored: the size check stops the run at its turn.
      if (next.frame.width() != W0 || next.frame.height() != H0) return;
      const Bitmap* work = &next.frame;
      if (b == 2) {
        halvebitmap(next.frame, next.working);
        work = &next.working;
      }
      scoreframe(*work, next.score, preferenceFactor(plan[step].level, p), p.filterSet, scratch);
    } catch (...) {
      next.error = std::current_exception();
    }
  };

  for (size_t si = 0; si < plan.size(); ++si) {
    const Step& s = plan[si];
    if (st.stop.load()) break;
    if (s.stacked) {
      const std::string name = st.list.nameAt(s.index);
      const bool scored = next.ready && next.step == si;
      // Load the entry into the current image.
      if (scored) {
        next.ready = false;
        if (next.error) std::rethrow_exception(next.error);
        loadframe(st, folder, name, &next.frame);
        next.frame.release();  // the frame before
      } else {
        Bitmap frame;
        const bool decoded = pre.take(folder + name, frame);
        loadframe(st, folder, name, decoded ? &frame : nullptr);
      }
      fill(++nextStacked);
      const Bitmap& cur = st.bm.current;
      if (s.r == N) {
        if (cur.empty()) throw FileError(folder + name, "no image was read from this file");
        W0 = cur.width();
        H0 = cur.height();
        firstName = name;
        if (topLoaded && (topW != W0 || topH != H0))
          throw SizeError(folder + st.list.nameAt(marked.front()) + ": the frame is " +
                          sizeText(topW, topH) + ", the first processed frame (" + firstName +
                          ") is " + sizeText(W0, H0));
      } else if (cur.width() != W0 || cur.height() != H0) {
        throw SizeError(folder + name + ": the frame is " + sizeText(cur.width(), cur.height()) +
                        ", the first processed frame (" + firstName + ") is " + sizeText(W0, H0));
      }
      if (s.r == N) {
        // The maps bilderneu sized are filled in place, rows in parallel.
        for (auto& f : st.bm.filter) copyRows(cur, f);
        for (auto& m : st.bm.best) clearRows(m, W0, H0);
        copyRows(cur, st.bm.threshold);
        if (st.bm.lastScore.width() != W0 || st.bm.lastScore.height() != H0)
          st.bm.lastScore.reset(W0, H0);
        // With Align on, the running reference starts as a copy of the first frame and the
        // alignment state is reset.
        if (p.align) alignToRunningReference(alignState, running, st.bm.current, true, st);
      } else if (p.align) {
        // Each later frame is aligned to the running reference, which then becomes the
        // aligned frame. The sizes were checked above, so the frame is always aligned.
        alignToRunningReference(alignState, running, st.bm.current, false, st);
      }
      const Bitmap* work = &cur;
      if (b == 2) {
        if (scored)
          working.swap(next.working);
        else
          halvebitmap(cur, working);
        work = &working;
      }
      if (!st.backgroundReady) {
        accumulatebackground(*work, st.bm.darkest, st.bm.brightest, st.bm.mean, stackedCount, d);
        ++stackedCount;
      }
      if (scored)
        score.swap(next.score);
      else
        scoreframe(*work, score, preferenceFactor(s.level, p), p.filterSet, scratch);
      if (overlap && nextStacked < stackedSteps.size() && pre.pending(pathOf(nextStacked))) {
        auto job = std::async(std::launch::async, scoreAhead, stackedSteps[nextStacked]);
        try {
          updatebest(st.bm, cur, score, s.level, p.minScore, b);
        } catch (...) {
          job.wait();
          throw;
        }
        job.get();
      } else {
        updatebest(st.bm, cur, score, s.level, p.minScore, b);
      }
      ++done;
      if (st.exportSteps) {
        std::string path = exportstep(st, ui, N - s.r + 1, p);
        if (o.written) o.written(path);
      } else {
        ui.showResult(p.percent >= 50 ? st.bm.threshold : st.bm.filter[1],
                      "TAVELON: Stacking in progress...");
      }
    }
    ui.pump();
    ui.progressAdvance(N - s.r + 1, N);
  }
  if (!st.backgroundReady && stackedCount > 0) finishmean(st.bm.mean, stackedCount, d);
  return done;
}

}  // namespace tavelon
