// The projection engine: trigonometry in degrees, the turned point, fill size, centre and
// visiting order, and the painter's pass. The pass computes the targets of a block of source
// rows in parallel, then writes them in visiting order, each thread owning a band of view rows:
// every view pixel is written by one thread in the same order as on one thread.
#include "depth3d/projection.h"

#include <algorithm>
#include <cmath>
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

// Round for targets: values that are not finite or far beyond any view become kFar.
inline int64_t roundTarget(double v) {
  return std::isfinite(v) && std::fabs(v) < 4.0e18 ? Round(v) : kFar;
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
  if (s.seam < 0) throw Error("Enlarge pixel depth: a negative value (" + std::to_string(s.seam) +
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

ProjectedPoint projectpixel(const ProjectionGeometry& g, double X, double Y, double Z) {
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

PixelTarget pixelTarget(const ProjectionGeometry& g, int x, int y, int level) {
  const double X = x - g.cx, Y = y - g.cy;
  const double Z = static_cast<double>(Round(static_cast<double>(g.zl * (level - 127)) / 255));
  const ProjectedPoint p = projectpixel(g, X, Y, Z);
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
  const int s = g.seam, f = g.fill;

  // The visited rows and columns, in visiting order.
  auto visitedCount = [&](int start, int step, int size) {
    int n = 0;
    for (int v = start; s + 5 < v && v < size - s - 5; v += step) ++n;
    return n;
  };
  const int nRows = visitedCount(g.rowStart, g.rowStep, H);
  const int nCols = visitedCount(g.colStart, g.colStep, W);
  if (nRows == 0 || nCols == 0) return;

  const int threads = std::max(1, threadCount());
  const int chunkRows = std::max(1, std::min(nRows, std::max(64, 16 * threads)));
  std::vector<PixelTarget> targets(static_cast<size_t>(chunkRows) * nCols);
  // Per source row of the block: the view rows it may write, [lo, hi]; lo > hi when none.
  std::vector<int> rowLo(chunkRows), rowHi(chunkRows);
  const int bands = threads == 1 ? 1 : std::min(H, 4 * threads);
  const int extent = (f > 0 ? f - 1 : 0) * g.rowStep;

  for (int first = 0; first < nRows; first += chunkRows) {
    const int count = std::min(chunkRows, nRows - first);
    // Targets of the block's source rows, in parallel.
    parallelRows(
        0, count,
        [&](int i0, int i1) {
          for (int i = i0; i < i1; ++i) {
            const int y = g.rowStart + (first + i) * g.rowStep;
            const uint8_t* lm = levelMap.row(y);
            PixelTarget* t = &targets[static_cast<size_t>(i) * nCols];
            int lo = H, hi = -1;
            for (int j = 0; j < nCols; ++j) {
              const int x = g.colStart + j * g.colStep;
              const uint8_t* p = lm + 3 * x;
              if (!g.drawAll && !(p[0] > g.threshold)) {
                t[j] = PixelTarget{};
                continue;
              }
              t[j] = pixelTarget(g, x, y, p[2]);
              const int64_t r = t[j].r;
              if (s + 1 < r && r < H - s - 2) {
                const int tr = H - static_cast<int>(r);
                lo = std::min({lo, tr, tr + extent});
                hi = std::max({hi, tr, tr + extent});
              }
            }
            rowLo[i] = lo;
            rowHi[i] = hi;
          }
        },
        1);
    // Writes in visiting order; a band of view rows [b0, b1) per thread.
    auto writeBand = [&](int b0, int b1) {
      for (int i = 0; i < count; ++i) {
        if (rowHi[i] < b0 || rowLo[i] >= b1) continue;
        const int y = g.rowStart + (first + i) * g.rowStep;
        const uint8_t* src = source.row(y);
        const PixelTarget* t = &targets[static_cast<size_t>(i) * nCols];
        for (int j = 0; j < nCols; ++j) {
          const int64_t r = t[j].r;
          if (!(s + 1 < r && r < H - s - 2)) continue;
          const int x = g.colStart + j * g.colStep;
          const int tr = H - static_cast<int>(r);
          auto paint = [&](Bitmap& view, int c) {
            if (tr >= b0 && tr < b1) copyPixel(view.row(tr) + 3 * c, src + 3 * x);
            for (int k = 0; k < f; ++k) {
              const int row = tr + k * g.rowStep;
              if (row < b0 || row >= b1 || row < 0 || row >= H) continue;
              uint8_t* d = view.row(row);
              for (int m = 0; m < f; ++m) {
                const int sx = x - g.colStep + m, tc = c - g.colStep + m;
                if (sx < 0 || sx >= W || tc < 0 || tc >= W) continue;
                copyPixel(d + 3 * tc, src + 3 * sx);
              }
            }
          };
          if (s < t[j].c && t[j].c < W - s - 1) paint(right, t[j].c);
          if (stereo && s < t[j].c2 && t[j].c2 < W - s - 1) paint(*left, t[j].c2);
        }
      }
    };
    if (bands == 1) {
      writeBand(0, H);
    } else {
      parallelRows(
          0, bands,
          [&](int k0, int k1) {
            const int b0 = static_cast<int>(static_cast<int64_t>(H) * k0 / bands);
            const int b1 = static_cast<int>(static_cast<int64_t>(H) * k1 / bands);
            writeBand(b0, b1);
          },
          1);
    }
  }
}

}  // namespace tavelon
