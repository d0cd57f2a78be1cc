// The projection engine: trigonometry in degrees, the turned point, fill size, centre and
// visiting order, and the painter's pass. The pass computes the targets of a block of source
// rows in parallel, then writes them in visiting order, each thread owning a band of view rows:
// every view pixel is written by one thread in the same order as on one thread.
#include "depth3d/projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"

namespace tavelon {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int64_t kFar = -(int64_t(1) << 62);  // a target no range test accepts

// Round for targets: values that are not finite or far beyond any view become kFar. Below
// 2^50 in magnitude, adding and taking away 1.5 * 2^52 rounds to the nearest integer with
// halves to even, exactly as Round does (the default rounding mode), without a library call.
inline int64_t roundTarget(double v) {
  if (!(std::fabs(v) < 1.0e15)) return std::isfinite(v) && std::fabs(v) < 4.0e18 ? Round(v) : kFar;
  constexpr double kShift = 6755399441055744.0;
  return static_cast<int64_t>((v + kShift) - kShift);
}
inline int32_t to32(int64_t v) {
  return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()
             ? -1
             : static_cast<int32_t>(v);
}

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

inline void copyPixel(uint8_t* dst, const uint8_t* src) {
  dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
}

}  // namespace

double cosdeg(double a, double b) {
  double s = a + b;
  // Far outside any angle a field holds, the remainder is taken at once; the loop would run
  // for ever.
  if (!(std::fabs(s) < 1.0e7)) s = std::isfinite(s) ? std::fmod(s, 360.0) : 0.0;
  while (s < 0) s += 360;
  while (s > 360) s -= 360;
  return std::cos(s * kPi / 180);
}

double sindeg(double a) {
  return -cosdeg(a, 90);
}

ProjectionGeometry projectionGeometry(const ProjectionSetup& s, int width, int height) {
  if (s.seam < 0)
    throw Error("Enlarge pixel depth: a negative value (" + std::to_string(s.seam) +
                ") is not allowed");
  if (width > kMaxViewWidth || height > kMaxViewHeight)
    throw Error("3D views take at most " + std::to_string(kMaxViewWidth) + " x " +
                std::to_string(kMaxViewHeight) + " pixels; this image has " +
                std::to_string(width) + " x " + std::to_string(height));
  ProjectionGeometry g;
  g.width = width;
  g.height = height;
  g.cosx = cosdeg(s.ax, 0), g.sinx = sindeg(s.ax);
  g.cosy = cosdeg(s.ay, 0), g.siny = sindeg(s.ay);
  g.cosz = cosdeg(s.az, 0), g.sinz = sindeg(s.az);
  g.cosy2 = cosdeg(s.ay2, 0), g.siny2 = sindeg(s.ay2);
  g.zl = idiv(static_cast<int64_t>(toword(height)) * s.zLength + 50, 100);
  g.seam = s.seam;
  g.perspective = s.perspective;
  if (g.perspective > 0.001 && g.zl == 0)
    throw Error("Perspective needs a Z axis longer than 0 pixels (Length of Z axis " +
                std::to_string(s.zLength) + " % of a height of " + std::to_string(height) + ")");
  if (s.seam > 0) {
    const double m = std::max(std::fabs(g.sinx), std::fabs(g.siny));
    g.fill = static_cast<int>(Round(static_cast<double>(s.seam / 3 + 2) + s.seam * m));
  }
  g.cx = (width + 1) / 2;
  g.cy = (height + 1) / 2;
  g.distance = s.distance;
  g.stereo = s.stereo;
  g.drawAll = s.drawAll;
  g.threshold = s.threshold;
  // Farther points (greater Z'') are drawn first.
  const bool rightToLeft = projectpixel(g, 5, 0, 0).z > projectpixel(g, -5, 0, 0).z;
  const bool bottomToTop = projectpixel(g, 0, 5, 0).z > projectpixel(g, 0, -5, 0).z;
  g.colStep = rightToLeft ? -1 : 1;
  g.colStart = rightToLeft ? width - s.seam - 6 : s.seam + 6;
  g.rowStep = bottomToTop ? -1 : 1;
  g.rowStart = bottomToTop ? height - s.seam - 6 : s.seam + 6;
  return g;
}

namespace {

__attribute__((always_inline)) inline ProjectedPoint turn(const ProjectionGeometry& g, double X,
                                                          double Y, double Z) {
  const double x1 = X * g.cosz + Y * g.sinz;
  const double y1 = Y * g.cosz - X * g.sinz;
  ProjectedPoint p;
  p.y = y1 * g.cosx + Z * g.sinx;
  const double z1 = Z * g.cosx - y1 * g.sinx;
  p.x = x1 * g.cosy - z1 * g.siny;
  p.z = z1 * g.cosy + x1 * g.siny;
  p.x2 = x1 * g.cosy2 - z1 * g.siny2;
  return p;
}

// Z of a level: Round(zl * (L - 127) / 255).
inline double depthOf(const ProjectionGeometry& g, int level) {
  return static_cast<double>(roundTarget(static_cast<double>(g.zl * (level - 127)) / 255));
}

__attribute__((always_inline)) inline PixelTarget target(const ProjectionGeometry& g, int x, int y,
                                                         double Z) {
  const ProjectedPoint p = turn(g, x - g.cx, y - g.cy, Z);
  int64_t r = roundTarget(g.cy - p.y);
  int64_t c = roundTarget(g.cx + p.x);
  int64_t c2 = roundTarget(g.cx + p.x2);
  if (g.perspective > 0.001) {
    const double q = 1 - g.perspective * p.z / static_cast<double>(g.zl);
    r = r == kFar ? kFar : roundTarget(g.cy + static_cast<double>(r - g.cy) * q);
    c = c == kFar ? kFar : roundTarget(g.cx + static_cast<double>(c - g.cx) * q);
    c2 = c2 == kFar ? kFar : roundTarget(g.cx + static_cast<double>(c2 - g.cx) * q);
  }
  if (g.distance != 0) {
    if (c != kFar) c += g.distance;
    if (c2 != kFar) c2 -= g.distance;
  }
  return {to32(r), to32(c), to32(c2)};
}

// Copies n bytes (n a multiple of 3, small in practice).
inline void copyBytes(uint8_t* to, const uint8_t* from, int n) {
  switch (n) {
    case 3:
      std::memcpy(to, from, 3);
      return;
    case 6:
      std::memcpy(to, from, 6);
      return;
    case 9:
      std::memcpy(to, from, 9);
      return;
    case 12:
      std::memcpy(to, from, 12);
      return;
    default:
      std::memcpy(to, from, static_cast<size_t>(n));
  }
}

// Paints one source pixel into a view (its rows in rows), writing only view rows in [b0, b1):
// the pixel at row tr, column c, then the f x f block whose source row is y, its f pixels
// running to the right from column x - step, into rows tr + k * rowstep from column c - step.
// Block pixels whose source or target column lies outside the view are left out.
__attribute__((always_inline)) inline void paint(const ProjectionGeometry& g, uint8_t* const* rows,
                                                 const uint8_t* src, int x, int tr, int c, int b0,
                                                 int b1) {
  if (tr >= b0 && tr < b1) copyPixel(rows[tr] + 3 * c, src + 3 * x);
  const int f = g.fill;
  if (f <= 0) return;
  const int W = g.width;
  const int sx0 = x - g.colStep, tc0 = c - g.colStep;
  const int m0 = std::max({0, -sx0, -tc0});
  const int m1 = std::min({f, W - sx0, W - tc0});
  if (m1 <= m0) return;
  const uint8_t* from = src + 3 * (sx0 + m0);
  const int bytes = 3 * (m1 - m0), to = 3 * (tc0 + m0);
  if (g.rowStep > 0) {
    const int k0 = std::max(0, b0 - tr), k1 = std::min(f, b1 - tr);
    for (int k = k0; k < k1; ++k) copyBytes(rows[tr + k] + to, from, bytes);
  } else {
    const int k0 = std::max(0, tr - b1 + 1), k1 = std::min(f, tr - b0 + 1);
    for (int k = k0; k < k1; ++k) copyBytes(rows[tr - k] + to, from, bytes);
  }
}

}  // namespace

ProjectedPoint projectpixel(const ProjectionGeometry& g, double X, double Y, double Z) {
  return turn(g, X, Y, Z);
}

PixelTarget pixelTarget(const ProjectionGeometry& g, int x, int y, int level) {
  return target(g, x, y, depthOf(g, level));
}

void rotate(const Bitmap& source, const Bitmap& levelMap, const ProjectionSetup& setup,
            Bitmap& right, Bitmap* left) {
  const int W = source.width(), H = source.height();
  auto sameSize = [&](const Bitmap& b, const char* what) {
    if (b.width() != W || b.height() != H || b.format() != PixelFormat::Bgr24)
      throw SizeError(std::string(what) + " (" + sizeText(b) +
                      ") does not match the stacked image (" + sizeText(source) + ")");
  };
  if (source.format() != PixelFormat::Bgr24)
    throw SizeError("The projection needs a 24-bit picture");
  sameSize(levelMap, "The depth map");
  sameSize(right, "The right view");
  const bool stereo = setup.stereo && left != nullptr;
  if (stereo) sameSize(*left, "The left view");
  const ProjectionGeometry g = projectionGeometry(setup, W, H);
  const int s = g.seam;

  // The visited rows and columns, in visiting order.
  auto visitedCount = [&](int start, int step, int size) {
    int n = 0;
    for (int v = start; s + 5 < v && v < size - s - 5; v += step) ++n;
    return n;
  };
  const int nRows = visitedCount(g.rowStart, g.rowStep, H);
  const int nCols = visitedCount(g.colStart, g.colStep, W);
  if (nRows == 0 || nCols == 0) return;
  // Products that depend on the column or the level alone.
  double Zsx[256], Zcx[256];
  for (int L = 0; L < 256; ++L) {
    const double Z = depthOf(g, L);
    Zsx[L] = Z * g.sinx;
    Zcx[L] = Z * g.cosx;
  }
  std::vector<int> colX(nCols);
  std::vector<double> Xcz(nCols), Xsz(nCols);
  for (int j = 0; j < nCols; ++j) {
    colX[j] = g.colStart + j * g.colStep;
    const double X = colX[j] - g.cx;
    Xcz[j] = X * g.cosz;
    Xsz[j] = X * g.sinz;
  }
  const bool perspective = g.perspective > 0.001;
  std::vector<uint8_t*> rightRows(H), leftRows(stereo ? H : 0);
  for (int y = 0; y < H; ++y) {
    rightRows[y] = right.row(y);
    if (stereo) leftRows[y] = left->row(y);
  }

  // Targets of a block of source rows: the view row H - r and the columns, or kNone where the
  // pixel is not drawn there (all values fit 16 bits: views are at most 65 535 x 21 845).
  constexpr uint16_t kNone = 0xFFFF;
  struct Target {
    uint16_t row, c, c2;
  };
  const int threads = std::max(1, threadCount());
  const int chunkRows = std::max(1, std::min(nRows, std::max(128, 32 * threads)));
  std::vector<Target> targets(static_cast<size_t>(chunkRows) * nCols);
  std::vector<int> rowLo(chunkRows), rowHi(chunkRows);  // view rows a source row reaches
  const int extent = (g.fill > 0 ? g.fill - 1 : 0) * g.rowStep;

  // The block's view rows are split into bands, each written by one thread. A source pixel
  // is listed under every band its rows reach, source rows in visiting order and, within a
  // row, pixels in visiting order: every view pixel sees its writes in the order of one thread.
  const int maxBands = threads == 1 ? 1 : 4 * threads;
  std::vector<int> bandStart(maxBands + 1);
  struct RowList {
    std::vector<int32_t> entries;  // visited column indices, grouped by band
    std::vector<int32_t> start;    // band b's entries: [start[b], start[b + 1])
  };
  std::vector<RowList> lists(maxBands == 1 ? 0 : chunkRows);

  for (int first = 0; first < nRows; first += chunkRows) {
    const int count = std::min(chunkRows, nRows - first);
    parallelRows(
        0, count,
        [&](int i0, int i1) {
          for (int i = i0; i < i1; ++i) {
            const int y = g.rowStart + (first + i) * g.rowStep;
            const uint8_t* lm = levelMap.row(y);
            Target* t = &targets[static_cast<size_t>(i) * nCols];
            const double Y = y - g.cy, Ysz = Y * g.sinz, Ycz = Y * g.cosz;
            int lo = H, hi = -1;
            for (int j = 0; j < nCols; ++j) {
              const uint8_t* p = lm + 3 * colX[j];
              t[j] = {kNone, kNone, kNone};
              if (!g.drawAll && !(p[0] > g.threshold)) continue;
              // The turned point as projectpixel computes it, with the products of X, Y and
              // Z taken from tables (the same values).
              const int L = p[2];
              const double x1 = Xcz[j] + Ysz;
              const double y1 = Ycz - Xsz[j];
              const double py = y1 * g.cosx + Zsx[L];
              const double z1 = Zcx[L] - y1 * g.sinx;
              const double px = x1 * g.cosy - z1 * g.siny;
              int64_t r = roundTarget(g.cy - py);
              int64_t c = roundTarget(g.cx + px);
              int64_t c2 = 0;
              if (stereo) c2 = roundTarget(g.cx + (x1 * g.cosy2 - z1 * g.siny2));
              if (perspective) {
                const double pz = z1 * g.cosy + x1 * g.siny;
                const double q = 1 - g.perspective * pz / static_cast<double>(g.zl);
                r = r == kFar ? kFar : roundTarget(g.cy + static_cast<double>(r - g.cy) * q);
                c = c == kFar ? kFar : roundTarget(g.cx + static_cast<double>(c - g.cx) * q);
                if (stereo)
                  c2 = c2 == kFar ? kFar : roundTarget(g.cx + static_cast<double>(c2 - g.cx) * q);
              }
              if (g.distance != 0) {
                if (c != kFar) c += g.distance;
                if (c2 != kFar) c2 -= g.distance;
              }
              if (!(s + 1 < r && r < H - s - 2)) continue;
              const bool inRight = s < c && c < W - s - 1;
              const bool inLeft = stereo && s < c2 && c2 < W - s - 1;
              if (!inRight && !inLeft) continue;
              const int tr = H - static_cast<int>(r);
              t[j] = {static_cast<uint16_t>(tr), inRight ? static_cast<uint16_t>(c) : kNone,
                      inLeft ? static_cast<uint16_t>(c2) : kNone};
              lo = std::min({lo, tr, tr + extent});
              hi = std::max({hi, tr, tr + extent});
            }
            rowLo[i] = std::max(lo, 0);
            rowHi[i] = std::min(hi, H - 1);
          }
        },
        1);
    int top = H, bottom = -1;
    for (int i = 0; i < count; ++i)
      if (rowLo[i] <= rowHi[i]) top = std::min(top, rowLo[i]), bottom = std::max(bottom, rowHi[i]);
    if (bottom < top) continue;

    auto visit = [&](int i, int j, int b0, int b1) {
      const Target& t = targets[static_cast<size_t>(i) * nCols + j];
      const int y = g.rowStart + (first + i) * g.rowStep;
      const int x = g.colStart + j * g.colStep;
      const uint8_t* src = source.row(y);
      if (t.c != kNone) paint(g, rightRows.data(), src, x, t.row, t.c, b0, b1);
      if (t.c2 != kNone) paint(g, leftRows.data(), src, x, t.row, t.c2, b0, b1);
    };
    const int bands = std::min(maxBands, bottom - top + 1);
    if (bands <= 1) {
      for (int i = 0; i < count; ++i) {
        const Target* t = &targets[static_cast<size_t>(i) * nCols];
        for (int j = 0; j < nCols; ++j)
          if (t[j].row != kNone) visit(i, j, 0, H);
      }
      continue;
    }
    const int span = bottom - top + 1;
    for (int b = 0; b <= bands; ++b)
      bandStart[b] = top + static_cast<int>(static_cast<int64_t>(span) * b / bands);
    // The band of a view row in [top, bottom].
    auto bandOf = [&](int row) {
      int b = static_cast<int>(static_cast<int64_t>(row - top) * bands / span);
      while (bandStart[b + 1] <= row) ++b;
      while (bandStart[b] > row) --b;
      return b;
    };
    parallelRows(
        0, count,
        [&](int i0, int i1) {
          for (int i = i0; i < i1; ++i) {
            RowList& l = lists[i];
            l.start.assign(bands + 2, 0);
            l.entries.clear();
            if (rowLo[i] > rowHi[i]) continue;
            const Target* t = &targets[static_cast<size_t>(i) * nCols];
            auto reach = [&](int tr, int& b0, int& b1) {
              const int lo = std::max(0, std::min(tr, tr + extent));
              const int hi = std::min(H - 1, std::max(tr, tr + extent));
              b0 = bandOf(lo), b1 = bandOf(hi);
            };
            // A counting sort that keeps the order: start[b + 2] counts band b; the running sums
            // make start[b + 1] the start of band b, and placing moves it to band b's end, which
            // is the start of band b + 1.
            int32_t* cnt = l.start.data() + 2;
            for (int j = 0; j < nCols; ++j) {
              if (t[j].row == kNone) continue;
              int b0, b1;
              reach(t[j].row, b0, b1);
              for (int b = b0; b <= b1; ++b) ++cnt[b];
            }
            for (int b = 1; b <= bands; ++b) l.start[b + 1] += l.start[b];
            l.entries.resize(l.start[bands + 1]);
            int32_t* pos = l.start.data() + 1;
            for (int j = 0; j < nCols; ++j) {
              if (t[j].row == kNone) continue;
              int b0, b1;
              reach(t[j].row, b0, b1);
              for (int b = b0; b <= b1; ++b) l.entries[pos[b]++] = j;
            }
          }
        },
        1);
    parallelRows(
        0, bands,
        [&](int k0, int k1) {
          for (int b = k0; b < k1; ++b)
            for (int i = 0; i < count; ++i) {
              const RowList& l = lists[i];
              if (l.entries.empty()) continue;
              for (int e = l.start[b]; e < l.start[b + 1]; ++e)
                visit(i, l.entries[e], bandStart[b], bandStart[b + 1]);
            }
        },
        1);
  }
}

}  // namespace tavelon
