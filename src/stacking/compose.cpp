// Composition of a focus stack from the frame pass's maps: the scale mix, the background,
// low-score blending, patch resizing, gap filling, the threshold mix, the colour depth map,
// the overlay and the auto-enhancement.
#include <cmath>
#include <future>
#include <vector>

#include "app/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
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

// Round (halves to even) of 0 <= v < 2^51 without a library call: adding and taking away 2^52 +
// 2^51 leaves v rounded in the default rounding mode, as nearbyint does.
inline double roundHalfEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}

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
  static constexpr int kFixed[11][3] = {{0, 0, 0},     {255, 0, 0},  {192, 63, 0},  {128, 127, 0},
                                        {64, 191, 0},  {0, 255, 0},  {90, 115, 50}, {60, 95, 100},
                                        {30, 75, 150}, {0, 55, 200}, {0, 0, 255}};
  const int v = p.fixedMix < 1 ? 1 : (p.fixedMix > 10 ? 10 : p.fixedMix);
  const SmartTables& smart = smartTables();
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* f = fine.row(y);
      const uint8_t* m = med.row(y);
      const uint8_t* c = coarse.row(y);
      const uint8_t* b0 = bm.best[0].row(y);
      const uint8_t* b1 = bm.best[1].row(y);
      const uint8_t* b2 = bm.best[2].row(y);
      uint8_t* r = bm.result.row(y);
      uint8_t* l = bm.levelMap.row(y);
      int wF = kFixed[v][0], wM = kFixed[v][1], wC = kFixed[v][2];
      for (int x = 0; x < W; ++x) {
        const int px = 3 * x;
        if (p.smart) {
          const int s0 = b0[px], s1 = b1[px], s2 = b2[px];
          // D = Round(1.33 s0 + 1 + 1.2 s1 + s2), the sum taken in the written order.
          const double D = roundHalfEven(smart.fine[s0] + smart.medium[s1] + s2);
          wF = static_cast<int>(roundHalfEven(339.15 * s0 / D));
          wM = static_cast<int>(roundHalfEven(306.0 * s1 / D));
          wC = 255 - wF - wM;
        }
        // Round((a wF + b wM + c wC + 127) / 255) as an integer: the quotient of an integer by
        // 255 is never exactly halfway, so it is the floor of (2 n + 255) / 510.
        auto mix = [&](int a, int b, int cc) {
          return tobyte(floorDiv(2 * (a * wF + b * wM + cc * wC + 127) + 255, 510));
        };
        for (int k = 0; k < 3; ++k) r[px + k] = mix(f[px + k], m[px + k], c[px + k]);
        l[px] = mix(b0[px], b1[px], b2[px]);
        l[px + 1] = m[px + 1];
        l[px + 2] = mix(b0[px + 2], b1[px + 2], b2[px + 2]);
      }
    }
  });
}

void makebackground(AppState& st, const StackRunOptions& o) {
  auto& bm = st.bm;
  const int W = bm.filter[1].width(), H = bm.filter[1].height();
  Bitmap& bg = bm.background;
  switch (st.backgroundKind) {
    case kBgColour:
      bg.reset(W, H);
      fillbitmap(bg, st.targetColour);
      break;
    case kBgLastImage: {
      std::vector<int> marked = st.list.markedIndices();
      if (marked.empty()) throw Error("No marked image for the stacking background");
      const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
      loadframe(st, folder, st.list.nameAt(marked.back()));
      bg = bm.current;
      break;
    }
    case kBgDarkBright:
      bg = bm.darkest;
      if (bm.brightest.byteCount() == bg.byteCount())
        parallelRows(0, bg.height(), [&](int y0, int y1) {
          for (int y = y0; y < y1; ++y) {
            uint8_t* d = bg.row(y);
            const uint8_t* b = bm.brightest.row(y);
            for (int k = 0; k < bg.stride(); ++k) d[k] = static_cast<uint8_t>((d[k] + b[k]) / 2);
          }
        });
      break;
    case kBgBrightest:
      bg = bm.brightest;
      break;
    case kBgDarkest:
      bg = bm.darkest;
      break;
    default:
      bg = bm.mean;
      break;
  }
  if (bg.empty() || bg.format() != PixelFormat::Bgr24)
    throw Error("The stacking background could not be built: no frames were accumulated");
  if (bg.width() < W) {
    Bitmap big;
    resizebitmap(bg, big, W, H);
    bg.swap(big);
  }
  if (bg.width() != W || bg.height() != H)
    throw SizeError("The stacking background is " + sizeText(bg) + ", the frames are " +
                    std::to_string(W) + " x " + std::to_string(H));
}

void blendlowscore(AppState& st, const StackParams& p) {
  auto& bm = st.bm;
  Bitmap& lm = bm.levelMap;
  const int W = lm.width(), H = lm.height();
  const int64_t T = 5 * static_cast<int64_t>(p.minScore) + 16;
  if (T <= 0) return;
  // Step 1 reads each pixel's own score before step 2 changes it, so it runs as a pass of its
  // own, rows in parallel.
  parallelRows(3, H - 3, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* l = lm.row(y);
      uint8_t* r = bm.result.row(y);
      const uint8_t* c = bm.filter[2].row(y);
      const uint8_t* g = bm.background.row(y);
      for (int x = 3; x <= W - 4; ++x) {
        const int px = 3 * x;
        const int64_t h = l[px];
        if (h >= T) continue;
        const int64_t a = h * 255 / T, o = (255 - a) * h / T, t = 255 - a - o;
        for (int k = 0; k < 3; ++k)
          r[px + k] = tobyte((r[px + k] * a + c[px + k] * o + g[px + k] * t) / 255);
      }
    }
  });
  // Step 2 smooths in place in scan order: a pixel reads neighbours two pixels away only, so
  // the four classes of (x mod 2, y mod 2) never meet and each keeps its own scan order.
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

void resizepatches(AppState& st, const StackParams& p) {
  Bitmap& lm = st.bm.levelMap;
  const Bitmap C = lm;
  const int W = lm.width(), H = lm.height();
  const int T = toword(3 * static_cast<int64_t>(p.minScore));
  const int R = p.patch < 0 ? -p.patch : p.patch;
  if (R == 0 || 2 * R + 1 > W || 2 * R + 1 > H) return;  // no pixel lies in the region
  std::vector<Offset> disc;
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      if (dx * dx + dy * dy <= R * R) disc.push_back({dx, dy});
  const bool widen = p.patch > 0;
  parallelRows(R, H - R, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = lm.row(y);
      const uint8_t* own = C.row(y);
      for (int x = R; x <= W - R - 1; ++x) {
        const int px = 3 * x;
        const int s = own[px];
        if (widen ? s > T : s < T) continue;
        int64_t sumS = 0, sumSL = 0;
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
  const Bitmap C = lm;
  static const std::vector<Offset> rings[4] = {
      {{0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}},
      {{0, -3}, {0, 3}, {-3, 0}, {3, 0}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}},
      {{0, -6}, {0, 6}, {-6, 0}, {6, 0}, {-4, -4}, {4, -4}, {-4, 4}, {4, 4}},
      {{0, -9}, {0, 9}, {-9, 0}, {9, 0}, {-6, -6}, {6, -6}, {-6, 6}, {6, 6}}};
  parallelRows(10, H - 10, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = lm.row(y);
      for (int x = 10; x <= W - 11; ++x) {
        int n = 0, sum = 0;
        for (int ring = 0; ring < 4 && (ring == 0 || n < 3); ++ring)
          for (const Offset& o : rings[ring]) {
            const uint8_t* q = C.row(y + o.dy) + 3 * (x + o.dx);
            if (q[0] > u) {
              ++n;
              sum += q[2];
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
  const Bitmap& last = st.bm.lastScore;
  const int W = lm.width(), H = lm.height();
  const int pc = p.percent;
  parallelRows(15, H - 15, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* l = lm.row(y);
      const uint8_t* s = last.row(y);
      for (int x = 15; x <= W - 16; ++x) {
        const int i = 3 * x + 2;
        l[i] = tobyte(Round((l[i] * (100 - pc) + s[i] * pc) / 100.0));
      }
    }
  });
}

void finishmaps(AppState& st, UserPort& ui, const StackParams& p) {
  auto& bm = st.bm;
  const int u = tobyte(3 * static_cast<int64_t>(p.minScore));
  if (u > 5) fillgaps(st, p);
  if (p.percent > 0) mixthreshold(st, p);
  Bitmap& lm = bm.levelMap;
  const int W = lm.width(), H = lm.height();
  bm.colourDepth.reset(W, H);
  fillbitmap(bm.colourDepth, makeColour(127, 127, 127));
  parallelRows(5, H - 5, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* l = lm.row(y);
      uint8_t* cd = bm.colourDepth.row(y);
      uint8_t* r = bm.result.row(y);
      const uint8_t* g = bm.background.row(y);
      for (int x = 5; x <= W - 6; ++x) {
        const int px = 3 * x;
        const int score = l[px], L = l[px + 2];
        if (score > u || L == 255) {
          const auto& c = st.depthPalette[L];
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
  });
  if (p.percent > 0) {
    const int pc = p.percent;
    parallelRows(0, H, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* r = bm.result.row(y);
        const uint8_t* t = bm.threshold.row(y);
        for (int k = 0; k < 3 * W; ++k)
          r[k] = tobyte(Round((r[k] * (100 - pc) + t[k] * pc) / 100.0));
      }
    });
  }
  ui.showResult(bm.result, "TAVELON: Stacking in progress...");
}

void makeoverlay(AppState& st) {
  mixoverlay(st);
  enhanceoverlay(st);
}

void mixoverlay(AppState& st) {
  auto& bm = st.bm;
  Bitmap& ov = bm.overlay;
  ov = bm.result;
  const int W = ov.width(), H = ov.height();
  parallelRows(1, H - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* o = ov.row(y);
      const uint8_t* c = bm.colourDepth.row(y);
      for (int x = 0; x < W; ++x) {
        const int px = 3 * x;
        const int g = (11 * o[px] + 59 * o[px + 1] + 30 * o[px + 2] + 50) / 100;
        for (int k = 0; k < 3; ++k) o[px + k] = static_cast<uint8_t>((g + c[px + k]) / 2);
      }
    }
  });
}

void enhanceoverlay(AppState& st) {
  Bitmap& ov = st.bm.overlay;
  curvechannels(ov, ov, 20, 1);
  curvechannels(ov, ov, 30, 2);
  unsharpmask(ov, ov, 2, 50);
  stacking::setsat(ov, 120);
}

void autoenhance(AppState& st) {
  Bitmap& r = st.bm.result;
  curvechannels(r, r, 15, 1);
  curvechannels(r, r, 15, 2);
  unsharpmask(r, r, 2, 25);
  stacking::setsat(r, 102);
}

namespace stacking {

void setsat(Bitmap& bmp, int s) {
  if (s == 100) return;
  const int W = bmp.width();
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.row(y);
      for (int x = 0; x < W; ++x, p += 3) {
        const int g = (11 * p[0] + 59 * p[1] + 30 * p[2] + 50) / 100;
        for (int k = 0; k < 3; ++k) p[k] = clampbyte(g + (p[k] - g) * s / 100);
      }
    }
  });
}

}  // namespace stacking

}  // namespace tavelon
