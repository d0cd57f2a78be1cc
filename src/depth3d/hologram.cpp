// Hologram stacking: the frame masks (sharp areas or target colour, with patches), the points
// and layers drawn into the views, the background plane, the layer files with alpha, the names
// and the run over the marked frames with a sliding window of three frames.
#include "depth3d/hologram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/codecs/codecs.h"
#include "app/imagefiles.h"
#include "app/series.h"
#include "base/error.h"
#include "corrections/brightness.h"
#include "depth3d/numbertext.h"
#include "depth3d/rawfile.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

const char* const kMissingMarkedImages = "Missing marked images";
const char* const kHologramCaption = "TAVELON  H o l o g r a m";

HologramValues hologramValues(const HologramParams& h) {
  HologramValues v;
  v.colourMode = h.colourMode;
  v.radius = std::clamp(strToInt(h.radius), 1, 10);
  const int minContrast = strToInt(h.minContrast);
  const int tolerance = strToInt(h.tolerance);
  v.threshold = h.colourMode ? tobyte(255 - static_cast<int64_t>(tolerance))
                             : static_cast<int>(std::clamp<int64_t>(
                                   3 * static_cast<int64_t>(minContrast), INT32_MIN, INT32_MAX));
  v.patch = strToInt(h.patch);
  const int pref = strToInt(h.preference);
  v.slope = -0.02;
  if (h.preferLow)
    v.slope = -0.02 - 0.02 * pref;
  else if (h.preferHigh)
    v.slope = 0.02 * pref - 0.02;
  v.target = h.target;
  return v;
}

void copyStackFields(HologramParams& h, const std::string& fixedMixText,
                     const std::string& minScoreText) {
  h.radius = fixedMixText;
  try {
    if (strToInt(minScoreText) > 5) h.minContrast = minScoreText;
  } catch (const ConversionError&) {
  }
}

double hologramLevelFactor(double slope, int i, int n) {
  const int64_t b = Round(static_cast<double>(static_cast<int64_t>(i) * 255) / n);
  return 1 - slope * static_cast<double>(b - 127) / 255;
}

// ---- masks ----

namespace {

// A copy of an 8-bit plane, rows in parallel.
Bitmap copyPlane(const Bitmap& from) {
  Bitmap b;
  b.resizeUninitialised(from.width(), from.height(), from.format());
  parallelRows(0, from.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(b.row(y), from.row(y), from.stride());
  });
  return b;
}

// The reduction steps of a radius (1..9).
std::vector<int> reductionSteps(int r) {
  switch (r) {
    case 2:
      return {2};
    case 3:
      return {3};
    case 4:
    case 5:
      return {2, 2};
    case 6:
    case 7:
      return {2, 3};
    case 8:
    case 9:
      return {2, 2, 2};
    default:
      return {};
  }
}

}  // namespace

void sharpmask(const Bitmap& frame, int r, double q, Bitmap& M) {
  r = std::clamp(r, 1, 9);
  const int W = frame.width(), H = frame.height();
  M.reset(W, H, PixelFormat::Grey8);
  Bitmap G;
  makegrey(frame, G);
  // The reduction, and the size of the grey image at every level.
  const std::vector<int> steps = reductionSteps(r);
  std::vector<std::pair<int, int>> sizes{{W, H}};
  for (int f : steps) {
    Bitmap s;
    shrinkgrey(G, s, f);
    G.swap(s);
    sizes.emplace_back(G.width(), G.height());
  }
  const int gw = G.width(), gh = G.height();
  const int d = (r == 5 || r == 7 || r == 9) ? 2 : 1;
  // Detail: the distance to the weighted mean of the neighbours at distance d.
  parallelRows(d, gh - d, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* a = G.row(y - d);
      const uint8_t* c = G.row(y);
      const uint8_t* b = G.row(y + d);
      uint8_t* m = M.row(y);
      for (int x = d; x < gw - d; ++x) {
        const int axis = c[x - d] + c[x + d] + a[x] + b[x];
        const int diag = a[x - d] + a[x + d] + b[x - d] + b[x + d];
        const int c0 = roundDiv(4 * axis + 3 * diag, 28);
        m[x] = static_cast<uint8_t>(std::abs(c[x] - c0));
      }
    }
  });
  // Response, from a copy of the detail.
  {
    const Bitmap D = copyPlane(M);
    const double a = 0.75 * q;
    parallelRows(1, gh - 1, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* u = D.row(y - 1);
        const uint8_t* c = D.row(y);
        const uint8_t* l = D.row(y + 1);
        uint8_t* m = M.row(y);
        for (int x = 1; x < gw - 1; ++x) {
          const int s = 4 * c[x] + 3 * (c[x - 1] + c[x + 1] + u[x] + l[x]) +
                        2 * (u[x - 1] + u[x + 1] + l[x - 1] + l[x + 1]);
          const int64_t v = Round(a * s);
          const double den = static_cast<double>(v + 192);
          // With a negative level factor v may meet -192: the quotient has no value, 0 is kept.
          m[x] = den == 0 ? 0 : tobyte(Round(static_cast<double>(v * 256) / den));
        }
      }
    });
  }
  // Smoothing over the frame's rows and columns 2 .. size - 3, from a copy.
  {
    const Bitmap S = copyPlane(M);
    const int w = (r == 5 || r == 7 || r == 9) ? 3 : 9;
    parallelRows(2, H - 2, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p2 = S.row(y - 2);
        const uint8_t* p1 = S.row(y - 1);
        const uint8_t* c = S.row(y);
        const uint8_t* n1 = S.row(y + 1);
        const uint8_t* n2 = S.row(y + 2);
        uint8_t* m = M.row(y);
        for (int x = 2; x < W - 2; ++x) {
          const int knight = p2[x - 1] + p2[x + 1] + n2[x - 1] + n2[x + 1] + p1[x - 2] + p1[x + 2] +
                             n1[x - 2] + n1[x + 2];
          const int far = p2[x] + n2[x] + c[x - 2] + c[x + 2];
          const int diag = p1[x - 1] + p1[x + 1] + n1[x - 1] + n1[x + 1];
          const int near = p1[x] + n1[x] + c[x - 1] + c[x + 1];
          const int sum = knight + 2 * far + 4 * diag + 6 * near + w * c[x];
          m[x] = static_cast<uint8_t>(roundDiv(sum, 56 + w));
        }
      }
    });
  }
  // Enlargement in the steps of the reduction, the last first, each on the top-left part of
  // the mask as large as the grey image was before that step.
  for (int i = static_cast<int>(steps.size()) - 1; i >= 0; --i) {
    const auto [pw, ph] = sizes[i];
    if (i == 0) {
      expandchannel(M, steps[i], 0);
      continue;
    }
    Bitmap part;
    part.resizeUninitialised(pw, ph, PixelFormat::Grey8);
    for (int y = 0; y < ph; ++y) std::memcpy(part.row(y), M.row(y), pw);
    expandchannel(part, steps[i], 0);
    for (int y = 0; y < ph; ++y) std::memcpy(M.row(y), part.row(y), pw);
  }
}

void colourmask(const Bitmap& frame, Colour target, Bitmap& M) {
  const int W = frame.width(), H = frame.height();
  M.reset(W, H, PixelFormat::Grey8);
  const int tb = blueOf(target), tg = greenOf(target), tr = redOf(target);
  parallelRows(1, H - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* m = M.row(y);
      for (int x = 1; x < W - 1; ++x) {
        int D = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const uint8_t* p = frame.row(y + dy) + 3 * (x - 1);
          for (int dx = 0; dx < 3; ++dx, p += 3)
            D += std::abs(p[0] - tb) + std::abs(p[1] - tg) + std::abs(p[2] - tr);
        }
        // The centre's red difference counts 8 times.
        D += 7 * std::abs(frame.row(y)[3 * x + 2] - tr);
        m[x] = static_cast<uint8_t>(255 - (D + 24) / 48);
      }
    }
  });
}

void maskpatches(Bitmap& M, int t, int R) {
  if (R == 0) return;
  const int W = M.width(), H = M.height();
  const int a = std::abs(R);
  if (W <= 2 * a || H <= 2 * a) return;
  const Bitmap C = copyPlane(M);
  // The disc: offsets with dx^2 + dy^2 <= R^2, the centre left out (it never counts).
  std::vector<std::pair<int, int>> disc;
  for (int dy = -a; dy <= a; ++dy)
    for (int dx = -a; dx <= a; ++dx)
      if ((dx || dy) && dx * dx + dy * dy <= a * a) disc.emplace_back(dx, dy);
  parallelRows(a, H - a, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* c = C.row(y);
      uint8_t* m = M.row(y);
      for (int x = a; x < W - a; ++x) {
        if (R > 0) {
          if (c[x] >= t) continue;
          int count = 0;
          for (const auto& [dx, dy] : disc) count += C.row(y + dy)[x + dx] >= t;
          if (count > 0) m[x] = tobyte(static_cast<int64_t>(t) + 3 * count);
        } else {
          if (c[x] < t) continue;
          for (const auto& [dx, dy] : disc)
            if (C.row(y + dy)[x + dx] < t) {
              m[x] = tobyte(static_cast<int64_t>(t) - 3);
              break;
            }
        }
      }
    }
  });
}

void framemask(const Bitmap& frame, const HologramValues& v, double q, Random& rng, Bitmap& M) {
  if (v.colourMode) {
    colourmask(frame, v.target, M);
  } else {
    // The background-colour guess runs, though its colour is not used here.
    searchbgcolour(frame, rng);
    sharpmask(frame, std::min(v.radius, 9), q, M);
  }
  maskpatches(M, v.threshold, v.patch);
}

// ---- drawing ----

namespace {

// One point's target: r0 and the columns c, c2 (64-bit; the range tests refuse the rest).
struct PointTarget {
  int64_t r0, c, c2;
};

inline int64_t roundSafe(double v) {
  return std::isfinite(v) && std::fabs(v) < 4.0e18 ? Round(v) : INT64_MIN / 2;
}

inline PointTarget pointTarget(const ProjectionGeometry& g, double X, double Y, double Z) {
  const ProjectedPoint p = projectpixel(g, X, Y, Z);
  int64_t r = roundSafe(g.cy - p.y);
  int64_t c = roundSafe(g.cx + p.x);
  int64_t c2 = roundSafe(g.cx + p.x2);
  if (g.perspective > 0.001) {
    const double q = 1 - g.perspective * p.z / static_cast<double>(g.zl);
    r = roundSafe(g.cy + static_cast<double>(r - g.cy) * q);
    c = roundSafe(g.cx + static_cast<double>(c - g.cx) * q);
    c2 = roundSafe(g.cx + static_cast<double>(c2 - g.cx) * q);
  }
  if (g.distance != 0) c += g.distance, c2 -= g.distance;
  return {r, c, c2};
}

inline double depthZ(const HologramCanvas& cv, double d) {
  const double zl = static_cast<double>(cv.g.zl);
  return static_cast<double>(roundSafe(d / cv.frames * zl - zl / 2));
}

// A write into the views: view row and column, which view (1 right, 2 left) and the colour.
struct Write {
  uint16_t row, col;
  uint8_t view, b, g, r;
};

// The writes of one point. last[0] and last[1] (right, left) are the places of the latest
// writes of the same source pixel in out (-1 before the first): a point that lands where the
// one before it landed in the same view, in the same colour, changes nothing and is left out
// (only writes into the other view lie between them).
inline void addWrites(const HologramCanvas& cv, std::vector<Write>& out, int x, int y, double Z,
                      const uint8_t* bgr, int* last) {
  const ProjectionGeometry& g = cv.g;
  const PointTarget t = pointTarget(g, x - g.cx, y - g.cy, Z);
  const int H = g.height, W = g.width;
  if (!(10 <= t.r0 && t.r0 < H - 9)) return;
  const uint16_t row = static_cast<uint16_t>(H - t.r0);
  auto add = [&](int view, int64_t col) {
    const Write w{row,   static_cast<uint16_t>(col), static_cast<uint8_t>(view), bgr[0], bgr[1],
                  bgr[2]};
    int& l = last[view - 1];
    if (l >= 0 && std::memcmp(&out[l], &w, sizeof w) == 0) return;
    l = static_cast<int>(out.size());
    out.push_back(w);
  };
  if (3 < t.c && t.c < W - 9) add(1, t.c);
  if (cv.left && 2 < t.c2 && t.c2 < W - 6) add(2, t.c2);
}

inline void apply(HologramCanvas& cv, const Write& w) {
  uint8_t* p = (w.view == 1 ? cv.right : cv.left)->row(w.row) + 3 * w.col;
  p[0] = w.b, p[1] = w.g, p[2] = w.r;
  if (w.view == 1 && cv.map) {
    uint8_t* m = cv.map->row(w.row) + 3 * w.col;
    m[0] = cv.mapColour[0], m[1] = cv.mapColour[1], m[2] = cv.mapColour[2];
  }
}

}  // namespace

// The list of writes of one source row, on its own cache line: the rows of a block fill their
// lists side by side.
struct alignas(64) RowWrites {
  std::vector<Write> w;
};

// The lists of writes of a block of source rows; their memory stays from layer to layer.
struct HologramScratch {
  std::vector<RowWrites> lists;
};

namespace {

// Rows y0..y1-1 of source pixels, each row's writes computed in parallel by rowWrites(y, out),
// then applied in row order.
template <class F>
void drawRows(HologramCanvas& cv, int y0, int y1, F rowWrites) {
  if (y1 <= y0) return;
  const int block = std::max(16, 8 * std::max(1, threadCount()));
  if (!cv.scratch) cv.scratch = std::make_shared<HologramScratch>();
  std::vector<RowWrites>& lists = cv.scratch->lists;
  if (lists.size() < static_cast<size_t>(block)) lists.resize(block);
  for (int first = y0; first < y1; first += block) {
    const int count = std::min(block, y1 - first);
    parallelRows(
        0, count,
        [&](int i0, int i1) {
          for (int i = i0; i < i1; ++i) {
            lists[i].w.clear();
            rowWrites(first + i, lists[i].w);
          }
        },
        1);
    for (int i = 0; i < count; ++i)
      for (const Write& w : lists[i].w) apply(cv, w);
  }
}

}  // namespace

void drawpoint(HologramCanvas& cv, int x, int y, double depth, const uint8_t* bgr) {
  std::vector<Write> w;
  int last[2] = {-1, -1};
  addWrites(cv, w, x, y, depthZ(cv, depth), bgr, last);
  for (const Write& e : w) apply(cv, e);
}

void drawlayer(HologramCanvas& cv, const LayerFrames& f, int k, int t, int radius, Bitmap* layer) {
  const int W = cv.g.width, H = cv.g.height;
  const int e = tobyte(2 * static_cast<int64_t>(radius));
  static constexpr double kDelta[10] = {0.5, 0.4, 0.3, 0.2, 0.1, 0, -0.1, -0.2, -0.3, -0.4};
  double Z[10];
  for (int i = 0; i < 10; ++i) Z[i] = depthZ(cv, k + kDelta[i]);
  drawRows(cv, e, H - e, [&](int y, std::vector<Write>& out) {
    const uint8_t* pm = f.prevMask->row(y);
    const uint8_t* cm = f.mask->row(y);
    const uint8_t* nm = f.nextMask->row(y);
    const uint8_t* pc = f.prevColour->row(y);
    const uint8_t* cc = f.colour->row(y);
    const uint8_t* nc = f.nextColour->row(y);
    uint8_t* lr = layer ? layer->row(y) : nullptr;
    for (int x = e; x < W - e; ++x) {
      const int m = cm[x];
      if (!(m >= t && m >= pm[x] && nm[x] < m)) continue;
      const uint8_t* c = cc + 3 * x;
      if (lr) std::memcpy(lr + 3 * x, c, 3);
      uint8_t col[3];
      for (int ch = 0; ch < 3; ++ch)
        col[ch] = static_cast<uint8_t>((4 * c[ch] + pc[3 * x + ch] + nc[3 * x + ch] + 3) / 6);
      int last[2] = {-1, -1};
      for (int i = 0; i < 10; ++i) addWrites(cv, out, x, y, Z[i], col, last);
    }
  });
}

void backgroundplane(HologramCanvas& cv, const Bitmap& bg, int marked) {
  const int W = cv.g.width, H = cv.g.height;
  const double Z = depthZ(cv, marked / 2);
  drawRows(cv, 1, H, [&](int y, std::vector<Write>& out) {
    const uint8_t* p = bg.row(y);
    for (int x = 2; x <= W - 2; ++x) {
      int last[2] = {-1, -1};
      addWrites(cv, out, x, y, Z, p + 3 * x, last);
    }
  });
}

bool farthestFirst(const ProjectionGeometry& g) {
  return g.cosx * g.cosy > 0;
}

// ---- layers and names ----

Bitmap layerimage(const Bitmap& layer, int k, int marked) {
  const int W = layer.width(), H = layer.height();
  const uint8_t alpha = tobyte(Round(static_cast<double>(static_cast<int64_t>(k) * 255) / marked));
  Bitmap out;
  out.resizeUninitialised(W, H, PixelFormat::Bgra32);
  // A pixel with a zero green byte takes the colour of the last drawn neighbour in row order
  // that reaches it: sources lie in rows and columns 1 .. size - 2, and reach their left and
  // right neighbours and the three pixels above and below.
  auto source = [&](int x, int y) -> const uint8_t* {
    if (x < 1 || x > W - 2 || y < 1 || y > H - 2) return nullptr;
    const uint8_t* p = layer.row(y) + 3 * x;
    return p[1] != 0 ? p : nullptr;
  };
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* l = layer.row(y);
      uint8_t* o = out.row(y);
      for (int x = 0; x < W; ++x) {
        const uint8_t* c = l + 3 * x;
        if (c[1] == 0) {
          // The latest source in row order first: the row below, then this row, then above.
          static constexpr int kOrder[8][2] = {{1, 1},  {0, 1},  {-1, 1}, {1, 0},
                                               {-1, 0}, {1, -1}, {0, -1}, {-1, -1}};
          for (const auto& d : kOrder)
            if (const uint8_t* s = source(x + d[0], y + d[1])) {
              c = s;
              break;
            }
        }
        o[4 * x] = c[0], o[4 * x + 1] = c[1], o[4 * x + 2] = c[2], o[4 * x + 3] = alpha;
      }
    }
  });
  return out;
}

std::string layerFileName(const HologramParams& h, int k) {
  const std::string n = std::to_string(k);
  return "Rad" + h.radius + "_Min" + h.minContrast + "_Layer_" +
         (k < 10    ? "00"
          : k < 100 ? "0"
                    : "") +
         n + ".bmp";
}

namespace {

std::string stackCodes(const HologramParams& h) {
  std::string n;
  if (h.patch != "0") n += "_p" + h.patch;
  if (h.preferLow) n += "_Lo" + h.preference;
  if (h.preferHigh) n += "_Hi" + h.preference;
  return n;
}

}  // namespace

std::string holoMapName(const View3dParams& p, const HologramParams& h) {
  return "qvHoloMap_rad" + h.radius + "_min" + h.minContrast + "_y" + p.y + stackCodes(h);
}

std::string hologramViewname(const View3dParams& p, const HologramParams& h, double angleY,
                             int passCounter, const std::string& saveAs) {
  std::string n = "holo_zax" + p.zLength + "_vie" + p.viewingAngle + "_rad" + h.radius + "_min" +
                  h.minContrast + stackCodes(h);
  if (h.autoEnhance) n += "_enh";
  if (p.stepwise) n += "_" + threedigits(passCounter);
  n += "_x" + p.x + "_y" + floatText(angleY) + "_z" + p.z + saveAs;
  return n;
}

// ---- the run ----

namespace {

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

// The save-as extension a generated name ends with: "asis" becomes ".jpg", as savejpg makes it
// for these names (none holds ".bmp", ".png" or ".gif"), so that a name whose angle holds a
// point keeps it.
std::string savedExtension(AppState& st) {
  if (st.saveAs == "asis") st.saveAs = ".jpg";
  return st.saveAs;
}

}  // namespace

ProjectedViews hologramViews(AppState& st, UserPort& ui, const View3dParams& p,
                             const HologramParams& h, double y1, double y2, Random& rng,
                             HologramReport& rep, int total) {
  const View3dValues v = view3dValues(p);
  const HologramValues hv = hologramValues(h);
  const Bitmap& result = st.bm.result;
  const int W = result.width(), H = result.height();
  ProjectionSetup setup = projectionSetup(p, v, y1, y2);
  setup.seam = 0;  // no fill blocks in hologram mode

  ProjectedViews views;
  views.right = viewBackground(st, p, W, H);
  if (p.stereo) views.left = views.right;
  HologramCanvas cv;
  cv.g = projectionGeometry(setup, W, H);
  cv.right = &views.right;
  cv.left = p.stereo ? &views.left : nullptr;
  cv.frames = std::max<int>(1, st.framesInLastStack);

  const std::vector<int> marked = st.list.markedIndices();
  const int N = static_cast<int>(marked.size());
  if (N < 2) throw Error(kMissingMarkedImages);
  // The background image, or black where it does not fit the result.
  Bitmap blackBg;
  const Bitmap* bg = &st.bm.background;
  if (bg->width() != W || bg->height() != H || bg->format() != PixelFormat::Bgr24) {
    blackBg.reset(W, H);
    bg = &blackBg;
  }
  if (p.mean) backgroundplane(cv, *bg, N);

  Bitmap map;
  if (h.saveMap) {
    map.resizeUninitialised(W, H);
    fillbitmap(map, makeColour(127, 127, 127));
    cv.map = &map;
  }
  Bitmap layer;
  if (h.exportLayers) layer.reset(W, H);
  int c = N;

  const bool farFirst = farthestFirst(cv.g);
  std::vector<int> order = marked;
  if (farFirst) std::reverse(order.begin(), order.end());
  int k = farFirst ? N - 1 : 0;
  const int kStep = farFirst ? -1 : 1;

  SeriesPlan plan;
  plan.frameFolder = h.frameFolder;
  Series series(st, ui, plan);
  auto load = [&](int entry, Bitmap& into) {
    series.load(entry);
    Bitmap& cur = st.bm.current;
    if (cur.width() != W || cur.height() != H)
      throw SizeError("The frame " + st.list.nameAt(entry) + " (" + sizeText(cur) +
                      ") does not match the stacked image (" + sizeText(result) + ")");
    // The frame moves out of the current image (the next load replaces it anyway).
    if (cur.format() == PixelFormat::Bgr24)
      into.swap(cur);
    else
      into = toBgr24(cur);
  };
  auto maskOf = [&](int entry, const Bitmap& colour, Bitmap& mask) {
    framemask(colour, hv, hologramLevelFactor(hv.slope, entry, N), rng, mask);
  };
  const int radius = hv.colourMode ? hv.radius : std::min(hv.radius, 9);
  auto layerDone = [&](int kk) {
    if (!h.exportLayers) return;
    const std::string name = layerFileName(h, kk);
    const Bitmap image = layerimage(layer, kk, N);
    writeImageFile(image, st.list.folder + name, ".bmp");
    rep.written.push_back(name);
    ++rep.layers;
    // Saving as PNG, each layer also goes beside it as a PNG with alpha, which common editors
    // open with its transparency.
    if (st.saveAs == ".png") {
      const std::string png = name.substr(0, name.size() - 4) + ".png";
      ByteBuffer bytes;
      try {
        codecs::encodePng(image, bytes);
      } catch (const FileError&) {
        throw;
      } catch (const std::exception& e) {
        throw FileError(st.list.folder + png, std::string("cannot encode the layer: ") + e.what());
      }
      writeFileBytes(st.list.folder + png, bytes);
      rep.written.push_back(png);
    }
    layer.clear();
  };
  auto setMapColour = [&] {
    const auto& e = st.depthPalette[static_cast<size_t>(std::clamp<int64_t>(
        Round(static_cast<double>(static_cast<int64_t>(c) * 255) / N), 0, 256))];
    std::memcpy(cv.mapColour, e.data(), 3);
  };
  auto frameDone = [&] {
    ui.pump();
    ui.progressAdvance(++rep.framesDone, total);
  };

  Bitmap prevMask(W, H, PixelFormat::Grey8), mask, nextMask;
  Bitmap colour, nextColour, prevColourStore;
  const Bitmap* prevColour = bg;
  load(order[0], colour);
  maskOf(order[0], colour, mask);
  frameDone();
  for (size_t i = 1; i < order.size(); ++i) {
    load(order[i], nextColour);
    maskOf(order[i], nextColour, nextMask);
    setMapColour();
    drawlayer(cv, {prevColour, &colour, &nextColour, &prevMask, &mask, &nextMask}, k, hv.threshold,
              radius, h.exportLayers ? &layer : nullptr);
    layerDone(k);
    if (i > 1) --c;
    k += kStep;
    // previous := current, current := next (the buffers go round).
    prevColourStore.swap(colour);
    prevColour = &prevColourStore;
    colour.swap(nextColour);
    prevMask.swap(mask);
    mask.swap(nextMask);
    frameDone();
  }
  // The last frame, with black after it and the background as its next colour.
  nextMask.reset(W, H, PixelFormat::Grey8);
  setMapColour();
  drawlayer(cv, {prevColour, &colour, bg, &prevMask, &mask, &nextMask}, k, hv.threshold, radius,
            h.exportLayers ? &layer : nullptr);
  layerDone(k);
  // The current image holds the last frame loaded.
  st.bm.current = std::move(colour);

  ui.showResult(views.right, kHologramCaption);
  if (h.saveMap) {
    savejpg(st, map, holoMapName(p, h) + savedExtension(st));
    rep.written.push_back(st.lastGeneratedName);
    if (st.list.addGenerated(st.lastGeneratedName, 0)) ui.listChanged();
    ui.showImage(map, st.lastGeneratedName);
  }
  return views;
}

namespace {

std::string* axisField(View3dParams& p) {
  return p.axis == 'x' ? &p.x : p.axis == 'z' ? &p.z : &p.y;
}

}  // namespace

HologramReport hologramRun(AppState& st, UserPort& ui, View3dParams& p, const HologramParams& h,
                           Random& rng, const HologramStereo& stereo) {
  HologramReport rep;
  st.list.recount();
  if (st.list.marked < 2) {
    ui.inform(kMissingMarkedImages);
    return rep;
  }
  if (!st.stackResultPresent || !st.depthMapPresent) {
    ui.inform(kNo3dSource);
    return rep;
  }
  const View3dValues v = view3dValues(p);
  hologramValues(h);
  {
    const Bitmap& r = st.bm.result;
    if (p.relief &&
        (st.bm.colourDepth.width() != r.width() || st.bm.colourDepth.height() != r.height()))
      throw SizeError("The colour depth map (" + sizeText(st.bm.colourDepth) +
                      ") does not match the stacked image (" + sizeText(r) + ")");
    ProjectionSetup s = projectionSetup(p, v, 0, 0);
    s.seam = 0;
    projectionGeometry(s, r.width(), r.height());
  }
  rep.ran = true;

  st.progressLabel = "Generating 3D views";
  int total = st.list.marked + 1;
  if (p.stepwise) total *= v.repeats + 1;
  st.progressTotal = toword(total);
  st.stop = false;
  ui.progressStart();
  ProgressGuard guard(ui, false);
  for (int pass = 0;;) {
    st.imageWidth = toword(st.bm.result.width());
    if (p.relief) {
      // The relief makes its draws and sets the background, though the frames are drawn.
      Bitmap shaded = st.bm.result;
      relief(shaded, st.bm.colourDepth, v.relief.intensity, v.relief.density, v.relief.overlay,
             rng);
      p.colour = true;
      p.background = makeColour(127, 127, 127);
    }
    const double y = strToReal(p.y);
    const double y1 = p.stereo ? y - 0.5 * v.viewingAngle : y;
    const double y2 = p.stereo ? y + 0.5 * v.viewingAngle : y;
    checknumbers(p);
    ProjectedViews views = hologramViews(st, ui, p, h, y1, y2, rng, rep, total);
    const std::string ext = savedExtension(st);
    writePassViews(st, ui, p, views,
                   [&](double a) { return hologramViewname(p, h, a, pass, ext); }, y1, y2, stereo,
                   rep.written);
    if (p.stepwise && pass < v.repeats) {
      std::string* f = axisField(p);
      *f = floatText(strToReal(*f) + v.step);
      checknumbers(p);
    }
    ui.pump();
    ++pass;
    rep.passes = pass;
    if (pass > v.repeats || !p.stepwise) break;
    if (st.stop) {
      rep.stopped = true;
      break;
    }
  }
  return rep;
}

}  // namespace tavelon
