// Multi-band blending of the frames by the level map: weights from the levels, Gaussian and
// Laplacian pyramids with the 5-tap binomial kernel and clamped borders, one frame at a time.
// Every row is computed by one thread with the same float operations in the same order, so the
// bytes do not depend on the thread count.
#include "stacking/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "raster/parallel.h"
#include "raster/simd.h"
#include "raster/trace.h"

namespace tavelon {
namespace {

// A float image with ch interleaved channels.
struct Plane {
  int w = 0, h = 0, ch = 1;
  Plane() = default;
  // Storage without a fill: every plane is written whole by row loops on the pool before it
  // is read, so its pages are first touched by the threads that write them.
  Plane(int w_, int h_, int ch_) { reshape(w_, h_, ch_); }
  Plane(Plane&&) = default;
  Plane& operator=(Plane&&) = default;
  // Takes the size; the storage is kept from earlier uses (no new pages per frame).
  void reshape(int w_, int h_, int ch_) {
    w = w_;
    h = h_;
    ch = ch_;
    const size_t n = static_cast<size_t>(w_) * h_ * ch_;
    if (n > capacity_) {
      v_.reset(new float[n]);
      capacity_ = n;
    }
  }
  // A plane of zeros, cleared rows in parallel (so its pages are first touched by the threads
  // that later add to those rows).
  static Plane zeros(int w_, int h_, int ch_) {
    Plane p(w_, h_, ch_);
    const size_t rowFloats = static_cast<size_t>(w_) * ch_;
    parallelRows(0, h_, [&](int y0, int y1) {
      std::fill(p.row(y0), p.row(y0) + (y1 - y0) * rowFloats, 0.0f);
    });
    return p;
  }
  float* row(int y) { return v_.get() + static_cast<size_t>(y) * w * ch; }
  const float* row(int y) const { return v_.get() + static_cast<size_t>(y) * w * ch; }

 private:
  std::unique_ptr<float[]> v_;
  size_t capacity_ = 0;
};

inline int clampi(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// One row of C interleaved channels blurred across and every second pixel kept. Pixels whose
// taps all lie inside take the same sums without clamping.
void reduceRow(const float* r, float* o, int W, int sw, int C) {
  const auto pixel = [&](int X, const float* a, const float* b, const float* c, const float* e,
                         const float* f) {
    for (int k = 0; k < C; ++k)
      o[X * C + k] = (a[k] + 4.0f * b[k] + 6.0f * c[k] + 4.0f * e[k] + f[k]) * (1.0f / 16.0f);
  };
  for (int X = 0; X < W; ++X) {
    const int x = 2 * X;
    if (x >= 2 && x + 2 < sw) {
      const float* c = r + x * C;
      pixel(X, c - 2 * C, c - C, c, c + C, c + 2 * C);
    } else {
      pixel(X, r + clampi(x - 2, sw) * C, r + clampi(x - 1, sw) * C, r + x * C,
            r + clampi(x + 1, sw) * C, r + clampi(x + 2, sw) * C);
    }
  }
}

// The single-channel forms of reduceRow and expandRow (the latter for pixels x0 .. x1 - 1 of the
// fine row) with the inside pixels in loops of their own (no clamping, no branch), which the
// compiler turns into vector code; the sums are the same.
void reduceRow1(const float* r, float* o, int W, int sw) {
  const auto clamped = [&](int X) {
    const int x = 2 * X;
    o[X] = (r[clampi(x - 2, sw)] + 4.0f * r[clampi(x - 1, sw)] + 6.0f * r[x] +
            4.0f * r[clampi(x + 1, sw)] + r[clampi(x + 2, sw)]) * (1.0f / 16.0f);
  };
  // Inside: 2X - 2 >= 0 and 2X + 2 < sw.
  const int first = std::min(W, 1), last = std::max(first, std::min(W, (sw - 3) / 2 + 1));
  for (int X = 0; X < first; ++X) clamped(X);
  for (int X = first; X < last; ++X) {
    const float* c = r + 2 * X;
    o[X] = (c[-2] + 4.0f * c[-1] + 6.0f * c[0] + 4.0f * c[1] + c[2]) * (1.0f / 16.0f);
  }
  for (int X = last; X < W; ++X) clamped(X);
}

void expandSpan1(const float* r, float* o, int x0, int x1, int cw) {
  const auto clamped = [&](int x) {
    const int X = x / 2;
    o[x - x0] = (x & 1) == 0
                    ? (r[clampi(X - 1, cw)] + 6.0f * r[clampi(X, cw)] + r[clampi(X + 1, cw)]) * 0.125f
                    : (r[clampi(X, cw)] + r[clampi(X + 1, cw)]) * 0.5f;
  };
  // Inside pairs (x = 2X, 2X + 1) with 1 <= X and X + 1 < cw.
  const int X0 = std::max(1, (x0 + 1) / 2), X1 = std::min(cw - 1, x1 / 2);
  if (X1 <= X0) {
    for (int x = x0; x < x1; ++x) clamped(x);
    return;
  }
  for (int x = x0; x < 2 * X0; ++x) clamped(x);
  float* q = o + (2 * X0 - x0);
  for (int X = X0; X < X1; ++X, q += 2) {
    q[0] = (r[X - 1] + 6.0f * r[X] + r[X + 1]) * 0.125f;
    q[1] = (r[X] + r[X + 1]) * 0.5f;
  }
  for (int x = 2 * X1; x < x1; ++x) clamped(x);
}

// Blur with [1 4 6 4 1] / 16 in both directions and keep every second pixel and row.
void reduce(const Plane& s, Plane& t, Plane& d) {
  const int W = (s.w + 1) / 2, H = (s.h + 1) / 2, C = s.ch;
  t.reshape(W, s.h, C);
  d.reshape(W, H, C);
  const int minRows = std::max(16, 16384 / std::max(1, s.w * C));
  parallelRows(0, s.h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) reduceRow(s.row(y), t.row(y), W, s.w, C);
  }, minRows);
  parallelRows(0, H, [&](int Y0, int Y1) {
    for (int Y = Y0; Y < Y1; ++Y) {
      const int y = 2 * Y;
      const float* a = t.row(clampi(y - 2, s.h));
      const float* b = t.row(clampi(y - 1, s.h));
      const float* c = t.row(y);
      const float* e = t.row(clampi(y + 1, s.h));
      const float* f = t.row(clampi(y + 2, s.h));
      float* o = d.row(Y);
      for (int i = 0; i < W * C; ++i)
        o[i] = (a[i] + 4.0f * b[i] + 6.0f * c[i] + 4.0f * e[i] + f[i]) * (1.0f / 16.0f);
    }
  }, minRows);
}

Plane reduce(const Plane& s) {
  Plane t, d;
  reduce(s, t, d);
  return d;
}

// The coarse plane c brought to W x H: zeros inserted between its pixels and rows, then the
// same kernel times 4, which gives (1 6 1) / 8 at even and (4 4) / 8 at odd positions.
// One coarse row of C interleaved channels enlarged across to W pixels; inside pixels take the
// same sums without clamping.
void expandRow(const float* r, float* o, int W, int cw, int C) {
  for (int x = 0; x < W; ++x, o += C) {
    const int X = x / 2;
    if ((x & 1) == 0) {
      const bool inside = X >= 1 && X + 1 < cw;
      const float* a = r + (inside ? X - 1 : clampi(X - 1, cw)) * C;
      const float* b = r + (inside ? X : clampi(X, cw)) * C;
      const float* e = r + (inside ? X + 1 : clampi(X + 1, cw)) * C;
      for (int k = 0; k < C; ++k) o[k] = (a[k] + 6.0f * b[k] + e[k]) * 0.125f;
    } else {
      const bool inside = X + 1 < cw;
      const float* a = r + (inside ? X : clampi(X, cw)) * C;
      const float* b = r + (inside ? X + 1 : clampi(X + 1, cw)) * C;
      for (int k = 0; k < C; ++k) o[k] = (a[k] + b[k]) * 0.5f;
    }
  }
}

// The coarse plane c enlarged to W x H into d (t: work plane).
void expand(const Plane& c, int W, int H, Plane& t, Plane& d) {
  const int C = c.ch;
  t.reshape(W, c.h, C);
  d.reshape(W, H, C);
  const int minRows = std::max(16, 16384 / std::max(1, W * C));
  parallelRows(0, c.h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) expandRow(c.row(y), t.row(y), W, c.w, C);
  }, minRows);
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int Y = y / 2;
      float* o = d.row(y);
      if ((y & 1) == 0) {
        const float* a = t.row(clampi(Y - 1, c.h));
        const float* b = t.row(clampi(Y, c.h));
        const float* e = t.row(clampi(Y + 1, c.h));
        for (int i = 0; i < W * C; ++i) o[i] = (a[i] + 6.0f * b[i] + e[i]) * 0.125f;
      } else {
        const float* a = t.row(clampi(Y, c.h));
        const float* b = t.row(clampi(Y + 1, c.h));
        for (int i = 0; i < W * C; ++i) o[i] = (a[i] + b[i]) * 0.5f;
      }
    }
  }, minRows);
}

int levelCount(int w, int h, int maxLevels) {
  int n = 1;
  while (n < maxLevels && std::min(w, h) >= 16) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++n;
  }
  return n;
}

// Rows Y0 .. Y1 - 1 of the coarser levels of NC single-channel sources of sw x sh pixels, into
// d[0 .. NC - 1] (already sized): the reduce above with each source row blurred across once into
// a ring of five rows, so no half-width plane goes through memory. src(y, rows, scratch) sets
// rows[0 .. NC - 1] to source row y of each plane (pointers into planes, or into scratch, NC rows
// of sw floats, filled with them). The sums are the reduce's, in its order.
template <int NC, class Source>
void reduceRows(int sw, int sh, Plane* const* d, const Source& src, int Y0, int Y1) {
  const int W = d[0]->w;
  std::unique_ptr<float[]> ring(new float[5 * NC * static_cast<size_t>(W)]);
  std::unique_ptr<float[]> scratch(new float[NC * static_cast<size_t>(sw)]);
  int tag[5] = {-1, -1, -1, -1, -1};
  const auto across = [&](int y, int c) -> const float* {
    const int slot = y % 5;
    float* o = ring.get() + (static_cast<size_t>(slot) * NC) * W;
    if (tag[slot] != y) {
      const float* rows[NC];
      src(y, rows, scratch.get());
      for (int k = 0; k < NC; ++k) reduceRow1(rows[k], o + static_cast<size_t>(k) * W, W, sw);
      tag[slot] = y;
    }
    return o + static_cast<size_t>(c) * W;
  };
  for (int Y = Y0; Y < Y1; ++Y) {
    const int y = 2 * Y;
    for (int k = 0; k < NC; ++k) {
      const float* a = across(clampi(y - 2, sh), k);
      const float* b = across(clampi(y - 1, sh), k);
      const float* c = across(y, k);
      const float* e = across(clampi(y + 1, sh), k);
      const float* f = across(clampi(y + 2, sh), k);
      float* o = d[k]->row(Y);
      for (int i = 0; i < W; ++i)
        o[i] = (a[i] + 4.0f * b[i] + 6.0f * c[i] + 4.0f * e[i] + f[i]) * (1.0f / 16.0f);
    }
  }
}

// Row buffers of one thread for enlarging single-channel coarse planes to rows of up to w
// pixels: each coarse row is enlarged across once for the two or three fine rows that need it
// (kept in slots with the plane, row and pixels they hold), then the fine row is made from them
// down, as expand does.
class RowWork {
 public:
  explicit RowWork(int w) : out_(new float[w]), weight_(new float[w]) {
    for (auto& f : fine_) f.reset(new float[w]);
    for (Slot& s : slot_) s.v.reset(new float[w]);
  }
  float* fine(int k) { return fine_[k].get(); }
  float* weight() { return weight_.get(); }
  // The coarse plane c enlarged at fine row r of fw pixels, pixels x0 .. x1 - 1.
  const float* enlarged(const Plane& c, int r, int x0, int x1, int fw) {
    const int Y = r / 2, n = x1 - x0;
    float* o = out_.get();
    if ((r & 1) == 0) {
      const float* a = across(c, clampi(Y - 1, c.h), x0, x1, fw);
      const float* b = across(c, clampi(Y, c.h), x0, x1, fw);
      const float* e = across(c, clampi(Y + 1, c.h), x0, x1, fw);
      for (int i = 0; i < n; ++i) o[i] = (a[i] + 6.0f * b[i] + e[i]) * 0.125f;
    } else {
      const float* a = across(c, clampi(Y, c.h), x0, x1, fw);
      const float* b = across(c, clampi(Y + 1, c.h), x0, x1, fw);
      for (int i = 0; i < n; ++i) o[i] = (a[i] + b[i]) * 0.5f;
    }
    return o;
  }

 private:
  struct Slot {
    std::unique_ptr<float[]> v;
    const Plane* plane = nullptr;
    int y = -1, x0 = 0, x1 = 0;
    long used = 0;
  };
  // Coarse row y enlarged across, pixels x0 .. x1 - 1 of the fine row (a little more is made
  // when it is not at hand, so the next rows find it).
  const float* across(const Plane& c, int y, int x0, int x1, int fw) {
    ++clock_;
    Slot* oldest = &slot_[0];
    for (Slot& s : slot_) {
      if (s.plane == &c && s.y == y && s.x0 <= x0 && x1 <= s.x1) {
        s.used = clock_;
        return s.v.get() + (x0 - s.x0);
      }
      if (s.used < oldest->used) oldest = &s;
    }
    Slot& s = *oldest;
    s.plane = &c;
    s.y = y;
    s.x0 = std::max(0, x0 - 32);
    s.x1 = std::min(fw, x1 + 32);
    s.used = clock_;
    expandSpan1(c.row(y), s.v.get(), s.x0, s.x1, c.w);
    return s.v.get() + (x0 - s.x0);
  }
  std::unique_ptr<float[]> out_, weight_, fine_[3];
  Slot slot_[12];  // three coarse rows of three colour planes, and the next ones
  long clock_ = 0;
};

// The three colour planes of a level.
using Colour = std::array<Plane, 3>;

// Rows r0 .. r1 - 1 of one band of a frame added to the sum: acc (at ox, oy) += weight * (fine -
// enlarged coarse) over the fine box of fw pixels a row, channel by channel, or acc += weight *
// fine without a coarse level (the top band). fine(r, xs, xe, rows, work) sets rows[k] to row r
// of channel k (valid at pixels xs .. xe - 1 at least), weight(r, scratch) gives its fw weights.
// Pixels without weight are skipped (they would add zero), so a frame costs little outside
// where it is chosen.
template <class Fine, class Weight>
void addBandRows(Colour& acc, int ox, int oy, int fw, const Colour* coarse, const Fine& fine,
                 const Weight& weight, int r0, int r1, RowWork& work) {
  const int cw = std::min(fw, acc[0].w - ox);
  r1 = std::min(r1, acc[0].h - oy);
  for (int r = r0; r < r1; ++r) {
    const float* m = weight(r, work.weight());
    int xs = 0, xe = cw;
    while (xs < xe && m[xs] == 0.0f) ++xs;
    while (xe > xs && m[xe - 1] == 0.0f) --xe;
    if (xs == xe) continue;
    m += xs;
    const int n = xe - xs;
    const float* rows[3];
    fine(r, xs, xe, rows, work);
    for (int k = 0; k < 3; ++k) {
      const float* f = rows[k] + xs;
      float* o = acc[k].row(oy + r) + ox + xs;
      if (!coarse) {
        for (int x = 0; x < n; ++x) o[x] += m[x] * f[x];
        continue;
      }
      const float* A = work.enlarged((*coarse)[k], r, xs, xe, fw);
      for (int x = 0; x < n; ++x) o[x] += m[x] * (f[x] - A[x]);
    }
  }
}

// The rows of a level l that belong to the rows r0 .. r1 - 1 of level 0 (of h0 rows): the
// blocks of level 0 map onto blocks that cover every level once.
inline void levelRows(int r0, int r1, int h0, int hl, int l, int& a, int& b) {
  a = r0 >> l;
  b = r1 == h0 ? hl : r1 >> l;
}

// The two neighbouring frames a level blends: frames j - 1 and j (0-based), j taking the share
// t. Levels at or below the first frame's go to it, at or above the last frame's to that one.
void framePair(double level, const std::vector<int>& lv, int& j, float& t) {
  const int N = static_cast<int>(lv.size());
  if (level <= lv[0] || N == 1) {
    j = 0;
    t = 1.0f;
  } else if (level >= lv[N - 1]) {
    j = N - 1;
    t = 1.0f;
  } else {
    // The first frame level at or above the level: the levels are about k * 255 / N, so the
    // search starts there and moves a step or two.
    j = std::clamp(static_cast<int>(level * N / 255.0), 1, N - 1);
    while (j > 1 && lv[j - 1] >= level) --j;
    while (j < N - 1 && lv[j] < level) ++j;
    const double span = lv[j] - lv[j - 1];
    t = span > 0 ? static_cast<float>((level - lv[j - 1]) / span) : 1.0f;
  }
}

}  // namespace

void frameWeights(double level, const std::vector<int>& lv, std::vector<float>& weights) {
  weights.assign(lv.size(), 0.0f);
  if (lv.empty()) return;
  int j;
  float t;
  framePair(level, lv, j, t);
  weights[j] = t;
  if (j > 0) weights[j - 1] += 1.0f - t;
}
std::vector<float> blendLevels(const Bitmap& levelMap, int u) {
  const int W = levelMap.width(), H = levelMap.height();
  std::vector<float> out(static_cast<size_t>(W) * H);
  if (W == 0 || H == 0) return out;
  // Blocks of B x B pixels: the mean of their known levels and the share of known pixels
  // (channel 0: share * mean, channel 1: share), the finest level of the fill.
  constexpr int B = 4;
  const int bw = (W + B - 1) / B, bh = (H + B - 1) / B;
  Plane v(bw, bh, 2);
  std::atomic<bool> anyKnown{false};
  const int bpp = levelMap.bytesPerPixel();
  parallelRows(0, bh, [&](int Y0, int Y1) {
    bool found = false;
    for (int Y = Y0; Y < Y1; ++Y) {
      float* o = v.row(Y);
      for (int X = 0; X < bw; ++X) {
        int sum = 0, count = 0;
        for (int y = Y * B; y < std::min(H, Y * B + B); ++y) {
          const uint8_t* p = levelMap.row(y) + static_cast<size_t>(X) * B * bpp;
          for (int x = X * B; x < std::min(W, X * B + B); ++x, p += bpp) {
            const int score = p[0], level = p[2];
            if (score > u || level == 255) {
              sum += level;
              ++count;
            }
          }
        }
        o[2 * X] = static_cast<float>(sum) / (B * B);
        o[2 * X + 1] = static_cast<float>(count) / (B * B);
        found = found || count > 0;
      }
    }
    if (found) anyKnown = true;
  });
  if (!anyKnown.load()) {
    std::fill(out.begin(), out.end(), 127.5f);
    return out;
  }
  // Push: coarser and coarser means of the known levels, until every block has some weight.
  std::vector<Plane> pyr;
  pyr.push_back(std::move(v));
  while (pyr.back().w > 1 || pyr.back().h > 1) pyr.push_back(reduce(pyr.back()));
  // Pull: from coarse to fine, a block keeps its own mean where it has weight and takes the
  // coarser level's where it has little.
  Plane tmp, up;
  for (size_t l = pyr.size() - 1; l-- > 0;) {
    expand(pyr[l + 1], pyr[l].w, pyr[l].h, tmp, up);
    Plane& p = pyr[l];
    parallelRows(0, p.h, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        float* o = p.row(y);
        const float* c = up.row(y);
        for (int x = 0; x < p.w; ++x) {
          const float w = std::min(1.0f, o[2 * x + 1]);
          const float coarse = c[2 * x + 1] > 0 ? c[2 * x] / c[2 * x + 1] : 127.5f;
          const float own = o[2 * x + 1] > 0 ? o[2 * x] / o[2 * x + 1] : coarse;
          o[2 * x] = w * own + (1.0f - w) * coarse;
          o[2 * x + 1] = 1.0f;
        }
      }
    }, std::max(16, 16384 / std::max(1, 2 * p.w)));
  }
  // Pixels: a known level as it is; an unknown one from the filled blocks around it, bilinear
  // between the block centres.
  const Plane& f = pyr[0];
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = levelMap.row(y);
      float* o = out.data() + static_cast<size_t>(y) * W;
      const float fy = (y + 0.5f) / B - 0.5f;
      const int ya = std::clamp(static_cast<int>(std::floor(fy)), 0, bh - 1);
      const int yb = std::min(ya + 1, bh - 1);
      const float ty = std::clamp(fy - ya, 0.0f, 1.0f);
      const float* ra = f.row(ya);
      const float* rb = f.row(yb);
      for (int x = 0; x < W; ++x, p += bpp) {
        const int score = p[0], level = p[2];
        if (score > u || level == 255) {
          o[x] = static_cast<float>(level);
          continue;
        }
        const float fx = (x + 0.5f) / B - 0.5f;
        const int xa = std::clamp(static_cast<int>(std::floor(fx)), 0, bw - 1);
        const int xb = std::min(xa + 1, bw - 1);
        const float tx = std::clamp(fx - xa, 0.0f, 1.0f);
        const float top = ra[2 * xa] + tx * (ra[2 * xb] - ra[2 * xa]);
        const float bottom = rb[2 * xa] + tx * (rb[2 * xb] - rb[2 * xa]);
        o[x] = top + ty * (bottom - top);
      }
    }
  });
  return out;
}

namespace {
Bitmap blendFrames(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                   const std::atomic<bool>* stop, const std::function<void()>& levelsTaken,
                   std::vector<Bitmap>& spare);
}  // namespace

Bitmap multibandBlend(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                      const std::atomic<bool>* stop) {
  std::vector<Bitmap> spare;
  return blendFrames(levelMap, s, source, stop, [] {}, spare);
}

Bitmap multibandBlend(Bitmap&& levelMap, const BlendSettings& s, const FrameSource& source,
                      const std::atomic<bool>* stop, std::vector<Bitmap> spare) {
  return blendFrames(levelMap, s, source, stop, [&] { spare.emplace_back().swap(levelMap); }, spare);
}

namespace {

// A frame's weight at a pixel whose position among the frames is f (0 .. N - 1; frame kk at
// kk): the two frames on either side share the pixel in proportion, the others have none.
inline float frameWeight(float f, int kk) {
  return std::max(0.0f, 1.0f - std::abs(f - static_cast<float>(kk)));
}

// The position among the frames of a level: j - 1 + t for its frame pair (framePair).
inline float framePosition(double level, const std::vector<int>& lv) {
  int j;
  float t;
  framePair(level, lv, j, t);
  return j == 0 ? 0.0f : static_cast<float>(j - 1) + t;
}

Bitmap blendFrames(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                   const std::atomic<bool>* stop, const std::function<void()>& levelsTaken,
                   std::vector<Bitmap>& spare) {
  const int W = levelMap.width(), H = levelMap.height(), N = s.frames;
  if (N < 1 || W == 0 || H == 0) throw Error("The multi-band blend needs a stacked series");
  std::vector<int> lv(N);
  for (int k = 1; k <= N; ++k) lv[k - 1] = static_cast<int>(std::nearbyint(k * (255.0 / N)));
  // The sum of the weighted bands, three colour planes per level, made while the levels are
  // filled (its pages are new, and clearing them costs as much as the fill).
  const int L = levelCount(W, H, s.maxLevels);
  std::vector<Colour> acc(L);
  std::future<void> zeroing = std::async(std::launch::async, [&] {
    for (int l = 0, w = W, h = H; l < L; ++l, w = (w + 1) / 2, h = (h + 1) / 2)
      for (Plane& p : acc[l]) p = Plane::zeros(w, h, 1);
  });
  struct Join {  // a thrown error leaves no clearing behind
    std::future<void>& f;
    ~Join() {
      if (f.valid()) f.wait();
    }
  } join{zeroing};
  // Each pixel's position among the frames, in place of its level (whole levels, the known
  // ones, from a table); the boxes where each frame has weight.
  std::vector<float> pos = blendLevels(levelMap, s.unknownScore);
  levelsTaken();  // the map is read no more
  float whole[256];
  for (int v = 0; v < 256; ++v) whole[v] = framePosition(v, lv);
  std::vector<int> x0(N, W), x1(N, -1), y0(N, H), y1(N, -1);
  std::mutex boxes;
  parallelRows(0, H, [&](int r0, int r1) {
    std::vector<int> a0(N, W), a1(N, -1), b0(N, H), b1(N, -1);
    for (int y = r0; y < r1; ++y) {
      float* p = pos.data() + static_cast<size_t>(y) * W;
      int run = -1, from = 0;  // frames lo and lo + 1 over a run of pixels with the same lo
      const auto close = [&](int to) {
        if (run < 0) return;
        a0[run] = std::min(a0[run], from);
        a1[run] = std::max(a1[run], to - 1);
        b0[run] = std::min(b0[run], y);
        b1[run] = std::max(b1[run], y);
      };
      for (int x = 0; x < W; ++x) {
        const float level = p[x];
        const int v = static_cast<int>(level);
        p[x] = v >= 0 && v < 256 && static_cast<float>(v) == level ? whole[v]
                                                                : framePosition(level, lv);
        const int lo = static_cast<int>(p[x]);
        if (lo != run) {
          close(x);
          run = lo;
          from = x;
        }
        if (p[x] > static_cast<float>(lo)) {
          const int k = lo + 1;
          a0[k] = std::min(a0[k], x);
          a1[k] = std::max(a1[k], x);
          b0[k] = std::min(b0[k], y);
          b1[k] = std::max(b1[k], y);
        }
      }
      close(W);
    }
    std::lock_guard<std::mutex> lock(boxes);  // minima and maxima: the order does not matter
    for (int k = 0; k < N; ++k) {
      x0[k] = std::min(x0[k], a0[k]);
      x1[k] = std::max(x1[k], a1[k]);
      y0[k] = std::min(y0[k], b0[k]);
      y1[k] = std::max(y1[k], b1[k]);
    }
  });
  traceMark("blend: weights ready");
  // A frame's bands are computed only around where it has weight: its weights' support grows by
  // two pixels of each coarser level (4 << L pixels in all), and the bands read as far again. The
  // box starts on the grid of the coarsest level, so its levels lie on those of the sum.
  const int grid = 1 << (L - 1), margin = 8 << L;
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  std::vector<Box> box(N);
  std::vector<int> order;  // the frames with weight, in the pass's order (frame N first)
  int maxW = 0, maxH = 0;
  for (int k = N; k >= 1; --k) {
    if (x1[k - 1] < 0) continue;
    order.push_back(k);
    Box& b = box[k - 1];
    b.x = std::max(0, x0[k - 1] - margin) / grid * grid;
    b.y = std::max(0, y0[k - 1] - margin) / grid * grid;
    b.w = std::min(W, x1[k - 1] + 1 + margin) - b.x;
    b.h = std::min(H, y1[k - 1] + 1 + margin) - b.y;
    maxW = std::max(maxW, b.w);
    maxH = std::max(maxH, b.h);
  }
  // The next frames are read on threads of their own while the current one is blended, the
  // first ones while the sums are made (s.parallelReads at once; with one, the source is
  // called for one frame after the other).
  const int R = std::max(1, s.parallelReads), F = static_cast<int>(order.size());
  // The spare bitmaps of the frame's size become the frames' places and the result (their pages
  // are in memory already); the others go.
  std::vector<Bitmap> slot(R + 1);
  Bitmap out;
  {
    std::vector<Bitmap*> places;
    for (Bitmap& b : slot) places.push_back(&b);
    places.push_back(&out);
    for (Bitmap& b : spare)
      if (!places.empty() && b.width() == W && b.height() == H && b.format() == PixelFormat::Bgr24) {
        places.back()->swap(b);
        places.pop_back();
      }
    spare.clear();
  }
  std::vector<std::future<void>> reading(R + 1);
  const auto readAhead = [&](int i) {
    if (i >= F) return;
    Bitmap& b = slot[i % (R + 1)];
    const int k = order[i];
    reading[i % (R + 1)] = std::async(std::launch::async, [&source, &b, k] {
      source(k, b);
      traceMark("blend: frame decoded", k);
    });
  };
  struct Drain {  // a thrown error or a stop leaves no reading behind
    std::vector<std::future<void>>& f;
    ~Drain() {
      for (auto& r : f)
        if (r.valid()) r.wait();
    }
  } drain{reading};
  for (int i = 0; i < R; ++i) readAhead(i);
  // The frame's own levels 1 .. L - 1 (its level 0 is the frame itself), made once for the
  // largest box.
  std::vector<Colour> img(L);
  std::vector<Plane> wt(L);
  for (int l = 1, w = (maxW + 1) / 2, h = (maxH + 1) / 2; l < L;
       ++l, w = (w + 1) / 2, h = (h + 1) / 2) {
    for (Plane& p : img[l]) p.reshape(w, h, 1);
    wt[l].reshape(w, h, 1);
  }
  zeroing.get();
  traceMark("blend: sums zeroed");
  for (int i = 0; i < F; ++i) {
    if (stop && stop->load()) return Bitmap();
    reading[i % (R + 1)].get();
    readAhead(i + R);
    const Bitmap& frame = slot[i % (R + 1)];
    const int k = order[i];
    traceMark("blend: frame read");
    if (frame.width() != W || frame.height() != H)
      throw SizeError("Frame " + std::to_string(k) + " has another size than the stacked result");
    const Box b = box[k - 1];
    const int kk = k - 1, bpp = frame.bytesPerPixel();
    // Level 0 straight from the frame's bytes (the three colours of a row taken apart in one
    // go) and the positions.
    const auto colours = [&](int r, int x0, int x1, float* b0, float* b1, float* b2) {
      const uint8_t* p = frame.row(b.y + r) + static_cast<size_t>(b.x + x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp) {
        b0[x] = p[0];
        b1[x] = p[1];
        b2[x] = p[2];
      }
    };
    const auto weightRow = [&](int r, float* o) -> const float* {
      const float* f = pos.data() + static_cast<size_t>(b.y + r) * W + b.x;
      for (int x = 0; x < b.w; ++x) o[x] = frameWeight(f[x], kk);
      return o;
    };
    // The frame's Gaussian levels and those of its weights, side by side.
    for (int l = 1; l < L; ++l) {
      const int sw = l == 1 ? b.w : wt[l - 1].w, sh = l == 1 ? b.h : wt[l - 1].h;
      for (Plane& p : img[l]) p.reshape((sw + 1) / 2, (sh + 1) / 2, 1);
      wt[l].reshape((sw + 1) / 2, (sh + 1) / 2, 1);
      Plane* const colourLevel[3] = {&img[l][0], &img[l][1], &img[l][2]};
      Plane* const weightLevel[1] = {&wt[l]};
      parallelRows(0, wt[l].h, [&](int Y0, int Y1) {
        if (l == 1) {
          reduceRows<3>(sw, sh, colourLevel, [&](int y, const float** rows, float* scratch) {
            colours(y, 0, sw, scratch, scratch + sw, scratch + 2 * sw);
            for (int k = 0; k < 3; ++k) rows[k] = scratch + k * sw;
          }, Y0, Y1);
          reduceRows<1>(sw, sh, weightLevel, [&](int y, const float** rows, float* scratch) {
            rows[0] = weightRow(y, scratch);
          }, Y0, Y1);
        } else {
          reduceRows<3>(sw, sh, colourLevel, [&](int y, const float** rows, float*) {
            for (int k = 0; k < 3; ++k) rows[k] = img[l - 1][k].row(y);
          }, Y0, Y1);
          reduceRows<1>(sw, sh, weightLevel, [&](int y, const float** rows, float*) {
            rows[0] = wt[l - 1].row(y);
          }, Y0, Y1);
        }
      }, std::max(4, 16384 / std::max(1, wt[l].w * 4)));
    }
    traceMark("blend: frame levels made");
    // Every band of the frame added to the sum, the rows of all levels in one pass.
    parallelRows(0, b.h, [&](int r0, int r1) {
      RowWork work(b.w);
      addBandRows(acc[0], b.x, b.y, b.w, L > 1 ? &img[1] : nullptr,
                  [&](int r, int xs, int xe, const float** rows, RowWork& w) {
                    colours(r, xs, xe, w.fine(0), w.fine(1), w.fine(2));
                    for (int k = 0; k < 3; ++k) rows[k] = w.fine(k);
                  },
                  weightRow, r0, r1, work);
      for (int l = 1; l < L; ++l) {
        const Colour& p = img[l];
        const Plane& g = wt[l];
        int a, e;
        levelRows(r0, r1, b.h, g.h, l, a, e);
        addBandRows(acc[l], b.x >> l, b.y >> l, g.w, l + 1 < L ? &img[l + 1] : nullptr,
                    [&](int r, int, int, const float** rows, RowWork&) {
                      for (int k = 0; k < 3; ++k) rows[k] = p[k].row(r);
                    },
                    [&](int r, float*) { return g.row(r); }, a, e, work);
      }
    });
    traceMark("blend: frame bands added");
  }
  traceMark("blend: frames added");
  // Collapse: the coarsest band, then each finer band added to the enlarged sum, in place; the
  // finest sum goes straight into the result's bytes.
  for (int l = L - 2; l >= 1; --l) {
    const int fw = acc[l][0].w;
    parallelRows(0, acc[l][0].h, [&](int r0, int r1) {
      RowWork work(fw);
      for (int r = r0; r < r1; ++r)
        for (int c = 0; c < 3; ++c) {
          const float* A = work.enlarged(acc[l + 1][c], r, 0, fw, fw);
          float* o = acc[l][c].row(r);
          for (int x = 0; x < fw; ++x) o[x] += A[x];
        }
    }, std::max(4, 16384 / std::max(1, fw * 3)));
  }
  out.resizeUninitialised(W, H);  // every byte is written below
  parallelRows(0, H, [&](int y0, int y1) {
    RowWork work(W);
    std::unique_ptr<float[]> sum(new float[3 * static_cast<size_t>(W)]);
    for (int y = y0; y < y1; ++y) {
      for (int c = 0; c < 3; ++c) {
        const float* f = acc[0][c].row(y);
        const float* A = L > 1 ? work.enlarged(acc[1][c], y, 0, W, W) : nullptr;
        for (int x = 0; x < W; ++x) sum[3 * x + c] = A ? f[x] + A[x] : f[x];
      }
      uint8_t* o = out.row(y);
      for (int i = 0; i < 3 * W; ++i) {
        const double v = simd::roundHalfEven(std::clamp(static_cast<double>(sum[i]), -1.0, 256.0));
        o[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  });
  return out;
}

}  // namespace

}  // namespace tavelon
