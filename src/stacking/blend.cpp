// Multi-band blending of the frames by the level map: weights from the levels, Gaussian and
// Laplacian pyramids with the 5-tap binomial kernel and clamped borders, one frame at a time.
// Every row is computed by one thread with the same float operations in the same order, so the
// bytes do not depend on the thread count.
#include "stacking/blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "raster/parallel.h"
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
  // Zero everywhere, rows in parallel.
  void clear() {
    const size_t rowFloats = static_cast<size_t>(w) * ch;
    parallelRows(0, h, [&](int y0, int y1) {
      std::fill(row(y0), row(y0) + (y1 - y0) * rowFloats, 0.0f);
    });
  }
  float* row(int y) { return v_.get() + static_cast<size_t>(y) * w * ch; }
  const float* row(int y) const { return v_.get() + static_cast<size_t>(y) * w * ch; }

 private:
  std::unique_ptr<float[]> v_;
  size_t capacity_ = 0;
};

inline int clampi(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// One row blurred across and every second pixel kept; CC is the channel count when it is known
// at compile time (0: C). Pixels whose taps all lie inside take the same sums without clamping.
template <int CC>
void reduceRow(const float* r, float* o, int W, int sw, int Cdyn = CC) {
  const int C = CC ? CC : Cdyn;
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

// Blur with [1 4 6 4 1] / 16 in both directions and keep every second pixel and row.
void reduce(const Plane& s, Plane& t, Plane& d) {
  const int W = (s.w + 1) / 2, H = (s.h + 1) / 2, C = s.ch;
  t.reshape(W, s.h, C);
  d.reshape(W, H, C);
  parallelRows(0, s.h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (C == 3)
        reduceRow<3>(s.row(y), t.row(y), W, s.w);
      else if (C == 1)
        reduceRow<1>(s.row(y), t.row(y), W, s.w);
      else
        reduceRow<0>(s.row(y), t.row(y), W, s.w, C);
    }
  });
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
  });
}

Plane reduce(const Plane& s) {
  Plane t, d;
  reduce(s, t, d);
  return d;
}

// The coarse plane c brought to W x H: zeros inserted between its pixels and rows, then the
// same kernel times 4, which gives (1 6 1) / 8 at even and (4 4) / 8 at odd positions.
// One coarse row enlarged across to W pixels (CC as for reduceRow); inside pixels take the same
// sums without clamping.
template <int CC>
void expandRow(const float* r, float* o, int W, int cw, int Cdyn = CC) {
  const int C = CC ? CC : Cdyn;
  for (int x = 0; x < W; ++x) {
    const int X = x / 2;
    if ((x & 1) == 0) {
      const bool inside = X >= 1 && X + 1 < cw;
      const float* a = r + (inside ? X - 1 : clampi(X - 1, cw)) * C;
      const float* b = r + (inside ? X : clampi(X, cw)) * C;
      const float* e = r + (inside ? X + 1 : clampi(X + 1, cw)) * C;
      for (int k = 0; k < C; ++k) o[x * C + k] = (a[k] + 6.0f * b[k] + e[k]) * 0.125f;
    } else {
      const bool inside = X + 1 < cw;
      const float* a = r + (inside ? X : clampi(X, cw)) * C;
      const float* b = r + (inside ? X + 1 : clampi(X + 1, cw)) * C;
      for (int k = 0; k < C; ++k) o[x * C + k] = (a[k] + b[k]) * 0.5f;
    }
  }
}

enum class Into { Set, Add, Subtract };

// With Add or Subtract the enlarged plane goes onto d (already W x H) instead of replacing it,
// so no plane of the finer size is needed for it.
void expand(const Plane& c, int W, int H, Plane& t, Plane& d, Into into = Into::Set) {
  const int C = c.ch;
  t.reshape(W, c.h, C);
  if (into == Into::Set) d.reshape(W, H, C);
  parallelRows(0, c.h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (C == 3)
        expandRow<3>(c.row(y), t.row(y), W, c.w);
      else if (C == 1)
        expandRow<1>(c.row(y), t.row(y), W, c.w);
      else
        expandRow<0>(c.row(y), t.row(y), W, c.w, C);
    }
  });
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int Y = y / 2;
      float* o = d.row(y);
      if ((y & 1) == 0) {
        const float* a = t.row(clampi(Y - 1, c.h));
        const float* b = t.row(clampi(Y, c.h));
        const float* e = t.row(clampi(Y + 1, c.h));
        if (into == Into::Set)
          for (int i = 0; i < W * C; ++i) o[i] = (a[i] + 6.0f * b[i] + e[i]) * 0.125f;
        else if (into == Into::Add)
          for (int i = 0; i < W * C; ++i) o[i] += (a[i] + 6.0f * b[i] + e[i]) * 0.125f;
        else
          for (int i = 0; i < W * C; ++i) o[i] -= (a[i] + 6.0f * b[i] + e[i]) * 0.125f;
      } else {
        const float* a = t.row(clampi(Y, c.h));
        const float* b = t.row(clampi(Y + 1, c.h));
        if (into == Into::Set)
          for (int i = 0; i < W * C; ++i) o[i] = (a[i] + b[i]) * 0.5f;
        else if (into == Into::Add)
          for (int i = 0; i < W * C; ++i) o[i] += (a[i] + b[i]) * 0.5f;
        else
          for (int i = 0; i < W * C; ++i) o[i] -= (a[i] + b[i]) * 0.5f;
      }
    }
  });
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

// Planes kept from frame to frame: a pyramid and the work planes of its steps.
struct Pyramid {
  std::vector<Plane> level;
  Plane tmp;
  explicit Pyramid(int levels) : level(levels) {}
  // level[0] holds the base; fills the coarser levels.
  void gaussian() {
    for (size_t l = 1; l < level.size(); ++l) reduce(level[l - 1], tmp, level[l]);
  }
  // The Gaussian pyramid turned into the Laplacian one in place (the top level stays).
  void toLaplacian() {
    for (size_t l = 0; l + 1 < level.size(); ++l)
      expand(level[l + 1], level[l].w, level[l].h, tmp, level[l], Into::Subtract);
  }
};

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
  // The finest level: known levels with weight 1.
  Plane v(W, H, 2);  // channel 0: weight * level, channel 1: weight
  std::atomic<bool> anyKnown{false};
  parallelRows(0, H, [&](int y0, int y1) {
    bool found = false;
    const int bpp = levelMap.bytesPerPixel();
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = levelMap.row(y);
      float* o = v.row(y);
      for (int x = 0; x < W; ++x, p += bpp) {
        const int score = p[0], level = p[2];
        const bool known = score > u || level == 255;
        o[2 * x] = known ? static_cast<float>(level) : 0.0f;
        o[2 * x + 1] = known ? 1.0f : 0.0f;
        found = found || known;
      }
    }
    if (found) anyKnown = true;
  });
  const bool any = anyKnown.load();
  std::vector<float> out(static_cast<size_t>(W) * H);
  if (!any || W == 0 || H == 0) {
    std::fill(out.begin(), out.end(), 127.5f);
    return out;
  }
  // Push: coarser and coarser means of the known levels, until every pixel has some weight.
  std::vector<Plane> pyr;
  pyr.push_back(std::move(v));
  while (pyr.back().w > 1 || pyr.back().h > 1) pyr.push_back(reduce(pyr.back()));
  // (The pixel loops of the push are the reduce's own, in parallel rows.)
  // Pull: from coarse to fine, a pixel keeps its own mean where it has weight and takes the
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
    });
  }
  const Plane& f = pyr[0];
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < W; ++x) out[static_cast<size_t>(y) * W + x] = f.row(y)[2 * x];
  });
  return out;
}

namespace {
Bitmap blendFrames(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                   const std::atomic<bool>* stop, const std::function<void()>& levelsTaken);
}  // namespace

Bitmap multibandBlend(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                      const std::atomic<bool>* stop) {
  return blendFrames(levelMap, s, source, stop, [] {});
}

Bitmap multibandBlend(Bitmap&& levelMap, const BlendSettings& s, const FrameSource& source,
                      const std::atomic<bool>* stop) {
  return blendFrames(levelMap, s, source, stop, [&levelMap] { levelMap.release(); });
}

namespace {
Bitmap blendFrames(const Bitmap& levelMap, const BlendSettings& s, const FrameSource& source,
                   const std::atomic<bool>* stop, const std::function<void()>& levelsTaken) {
  const int W = levelMap.width(), H = levelMap.height(), N = s.frames;
  if (N < 1 || W == 0 || H == 0) throw Error("The multi-band blend needs a stacked series");
  std::vector<int> lv(N);
  for (int k = 1; k <= N; ++k) lv[k - 1] = static_cast<int>(std::nearbyint(k * (255.0 / N)));
  const std::vector<float> levels = blendLevels(levelMap, s.unknownScore);
  levelsTaken();  // the map is read no more
  traceMark("blend: levels filled");
  // Each pixel blends two neighbouring frames (framePair), computed where needed, so nothing per
  // pixel is kept.
  const int L = levelCount(W, H, s.maxLevels);
  std::vector<Plane> acc;
  for (int l = 0, w = W, h = H; l < L; ++l, w = (w + 1) / 2, h = (h + 1) / 2) {
    acc.emplace_back(w, h, 3);
    acc.back().clear();
  }
  // A frame's bands are computed only around where it has weight: its weights' support grows by
  // two pixels of each coarser level (4 << L pixels in all), and the bands read as far again. The
  // window starts on the grid of the coarsest level, so its levels lie on those of the sum.
  const int grid = 1 << (L - 1), margin = 8 << L;
  std::vector<int> x0(N, W), x1(N, -1), y0(N, H), y1(N, -1);
  std::mutex boxes;
  parallelRows(0, H, [&](int r0, int r1) {
    std::vector<int> a0(N, W), a1(N, -1), b0(N, H), b1(N, -1);
    for (int y = r0; y < r1; ++y)
      for (int x = 0; x < W; ++x) {
        int j;
        float t;
        framePair(levels[static_cast<size_t>(y) * W + x], lv, j, t);
        const auto grow = [&](int k) {
          a0[k] = std::min(a0[k], x);
          a1[k] = std::max(a1[k], x);
          b0[k] = std::min(b0[k], y);
          b1[k] = std::max(b1[k], y);
        };
        if (t > 0.0f) grow(j);
        if (j > 0 && t < 1.0f) grow(j - 1);
      }
    std::lock_guard<std::mutex> lock(boxes);  // minima and maxima: the order does not matter
    for (int k = 0; k < N; ++k) {
      x0[k] = std::min(x0[k], a0[k]);
      x1[k] = std::max(x1[k], a1[k]);
      y0[k] = std::min(y0[k], b0[k]);
      y1[k] = std::max(y1[k], b1[k]);
    }
  });
  std::vector<uint8_t> used(N, 0);
  for (int k = 0; k < N; ++k) used[k] = x1[k] >= 0;
  traceMark("blend: weights ready");
  // The next frame is read on a thread of its own while the current one is blended; the source
  // is still called for one frame after the other, in the pass's order.
  Bitmap frame, ahead;
  std::future<void> reading;
  const auto nextUsed = [&](int k) {
    while (k >= 1 && !used[k - 1]) --k;
    return k;
  };
  const auto readAhead = [&](int k) {
    if (k >= 1) reading = std::async(std::launch::async, [&source, &ahead, k] { source(k, ahead); });
  };
  struct Drain {  // a thrown error leaves no reading behind
    std::future<void>& f;
    ~Drain() {
      if (f.valid()) f.wait();
    }
  } drain{reading};
  Pyramid lap(L), gw(L);
  readAhead(nextUsed(N));
  for (int k = nextUsed(N); k >= 1; k = nextUsed(k - 1)) {
    if (stop && stop->load()) return Bitmap();
    reading.get();
    frame.swap(ahead);
    readAhead(nextUsed(k - 1));
    traceMark("blend: frame read");
    if (frame.width() != W || frame.height() != H)
      throw SizeError("Frame " + std::to_string(k) + " has another size than the stacked result");
    const int bx = std::max(0, x0[k - 1] - margin) / grid * grid;
    const int by = std::max(0, y0[k - 1] - margin) / grid * grid;
    const int bw = std::min(W, x1[k - 1] + 1 + margin) - bx;
    const int bh = std::min(H, y1[k - 1] + 1 + margin) - by;
    const int bpp = frame.bytesPerPixel();
    Plane& img = lap.level[0];
    Plane& wt = gw.level[0];
    img.reshape(bw, bh, 3);
    wt.reshape(bw, bh, 1);
    const int kk = k - 1;
    parallelRows(0, bh, [&](int r0, int r1) {
      for (int r = r0; r < r1; ++r) {
        const uint8_t* p = frame.row(by + r) + static_cast<size_t>(bx) * bpp;
        float* o = img.row(r);
        float* q = wt.row(r);
        for (int c = 0; c < bw; ++c, p += bpp) {
          o[3 * c] = p[0];
          o[3 * c + 1] = p[1];
          o[3 * c + 2] = p[2];
          int j;
          float t;
          framePair(levels[static_cast<size_t>(by + r) * W + bx + c], lv, j, t);
          q[c] = j == kk ? t : (j == kk + 1 ? 1.0f - t : 0.0f);
        }
      }
    });
    lap.gaussian();
    lap.toLaplacian();
    gw.gaussian();
    traceMark("blend: frame bands made");
    for (int l = 0; l < L; ++l) {
      Plane& a = acc[l];
      const Plane& p = lap.level[l];
      const Plane& g = gw.level[l];
      const int ox = bx >> l, oy = by >> l;
      const int cw = std::min(p.w, a.w - ox), ch = std::min(p.h, a.h - oy);
      parallelRows(0, ch, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
          float* o = a.row(oy + r) + 3 * ox;
          const float* c = p.row(r);
          const float* m = g.row(r);
          for (int x = 0; x < cw; ++x)
            for (int c3 = 0; c3 < 3; ++c3) o[3 * x + c3] += m[x] * c[3 * x + c3];
        }
      });
    }
  }
  traceMark("blend: frames added");
  // Collapse: the coarsest band, then each finer band added to the enlarged sum, in place.
  for (int l = L - 2; l >= 0; --l) expand(acc[l + 1], acc[l].w, acc[l].h, lap.tmp, acc[l], Into::Add);
  const Plane& r = acc[0];
  Bitmap out(W, H);
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* c = r.row(y);
      uint8_t* o = out.row(y);
      for (int i = 0; i < W * 3; ++i) {
        const double v = std::nearbyint(static_cast<double>(c[i]));
        o[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  });
  return out;
}

}  // namespace

}  // namespace tavelon
