// The projection engine: degrees, fill size, visiting order, pixels kept in place at angles 0,
// the fill blocks, the score test, refusals, and the same bytes on any thread count.
#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "depth3d/projection.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// A level map with every score and level given.
Bitmap levelMap(int w, int h, uint8_t score, uint8_t level) {
  Bitmap m(w, h);
  fillbitmap(m, makeColour(level, 0, score));
  return m;
}

Bitmap background(int w, int h) {
  Bitmap b(w, h);
  fillbitmap(b, makeColour(1, 2, 3));
  return b;
}

bool samePixel(const Bitmap& a, int ax, int ay, const Bitmap& b, int bx, int by) {
  return std::equal(a.row(ay) + 3 * ax, a.row(ay) + 3 * ax + 3, b.row(by) + 3 * bx);
}

ProjectionSetup flat(int seam) {
  ProjectionSetup s;
  s.seam = seam;
  s.drawAll = true;
  return s;
}

}  // namespace

TEST(Projection, DegreesAreBroughtIntoRangeBeforeTheCosine) {
  const double pi = 3.141592653589793;
  // Taken directly, cos(-350 degrees) is another double than cos(10 degrees).
  ASSERT_NE(std::cos(-350 * pi / 180), std::cos(10 * pi / 180));
  EXPECT_EQ(cosdeg(-350, 0), std::cos(10 * pi / 180));
  EXPECT_EQ(cosdeg(400, 10), std::cos(50 * pi / 180));
  EXPECT_EQ(cosdeg(-700, -20), std::cos(0 * pi / 180));
  EXPECT_EQ(cosdeg(1e300, 0), cosdeg(std::fmod(1e300, 360.0), 0));  // no endless loop
  EXPECT_LT(sindeg(0), 0);
  EXPECT_NEAR(sindeg(0), -6.123e-17, 1e-19);
  EXPECT_NEAR(sindeg(30), 0.5, 1e-15);
}

TEST(Projection, FillSize) {
  struct Case {
    int seam;
    double ax, ay;
    int fill;
  } cases[] = {{0, 45, 45, 0}, {1, 0, 0, 2}, {1, 30, 0, 2}, {1, 45, 0, 3},
               {1, 0, 45, 3},  {3, 0, 0, 3}, {3, 0, 90, 6}, {6, 10, 20, 6}};
  for (const Case& c : cases) {
    ProjectionSetup s = flat(c.seam);
    s.ax = c.ax, s.ay = c.ay;
    EXPECT_EQ(projectionGeometry(s, 100, 100).fill, c.fill) << c.seam << " " << c.ax << " " << c.ay;
  }
}

TEST(Projection, VisitingOrderAtAnglesZeroIsLeftToRightAndBottomToTop) {
  const ProjectionGeometry g = projectionGeometry(flat(1), 40, 30);
  EXPECT_EQ(g.colStep, 1);
  EXPECT_EQ(g.colStart, 7);
  EXPECT_EQ(g.rowStep, -1);
  EXPECT_EQ(g.rowStart, 30 - 1 - 6);
  EXPECT_EQ(g.cx, 20);
  EXPECT_EQ(g.cy, 15);
  // Turned half round about the vertical axis the columns run the other way.
  ProjectionSetup s = flat(1);
  s.ay = 180;
  EXPECT_EQ(projectionGeometry(s, 40, 30).colStep, -1);
  s = flat(1);
  s.ax = 180;
  EXPECT_EQ(projectionGeometry(s, 40, 30).rowStep, 1);
}

TEST(Projection, AnglesZeroKeepThePixelsInPlace) {
  // Even height: own row; odd height: the row above. Seam 0: no fill.
  for (int h : {24, 25}) {
    const int w = 31;
    const Bitmap src = test::patternBitmap(w, h);
    const Bitmap lm = levelMap(w, h, 200, 30);  // any level: angles 0 leave depth unseen
    Bitmap view = background(w, h);
    const Bitmap bg = view;
    rotate(src, lm, flat(0), view, nullptr);
    const int shift = h % 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sy = y + shift;
        const bool drawn = sy >= 6 && sy <= h - 6 && x >= 6 && x <= w - 6;
        if (drawn)
          EXPECT_TRUE(samePixel(view, x, y, src, x, sy)) << h << ": " << x << "," << y;
        else
          EXPECT_TRUE(samePixel(view, x, y, bg, x, y)) << h << ": " << x << "," << y;
      }
  }
}

TEST(Projection, SeamOneAddsTwoByTwoBlocksInVisitingOrder) {
  // Rows are visited bottom to top, so the block row above each pixel is painted over by
  // that row's own pixels, except above the last visited row (7): row 6 repeats row 7.
  // The block also reaches one column left of the first visited one (6).
  const int w = 30, h = 26;
  const Bitmap src = test::patternBitmap(w, h, PixelFormat::Bgr24, 5);
  Bitmap view = background(w, h);
  const Bitmap bg = view;
  rotate(src, levelMap(w, h, 0, 127), flat(1), view, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inCols = x >= 6 && x <= w - 7;
      if (inCols && y >= 7 && y <= h - 7)
        EXPECT_TRUE(samePixel(view, x, y, src, x, y)) << x << "," << y;
      else if (inCols && y == 6)
        EXPECT_TRUE(samePixel(view, x, y, src, x, 7)) << x << "," << y;
      else
        EXPECT_TRUE(samePixel(view, x, y, bg, x, y)) << x << "," << y;
    }
}

TEST(Projection, ScoresAtOrBelowTheThresholdLeaveTheBackground) {
  const int w = 20, h = 20;
  const Bitmap src = test::patternBitmap(w, h);
  Bitmap lm = levelMap(w, h, 9, 127);
  lm.row(10)[3 * 10] = 10;  // one pixel above the threshold
  ProjectionSetup s = flat(0);
  s.drawAll = false;
  s.threshold = 9;
  Bitmap view = background(w, h);
  const Bitmap bg = view;
  rotate(src, lm, s, view, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_TRUE(samePixel(view, x, y, x == 10 && y == 10 ? src : bg, x, y)) << x << "," << y;
}

TEST(Projection, TurningAboutTheVerticalAxisMovesByDepth) {
  // A point at level 255 (Z = zl * 128 / 255 rounded) turned by 90 degrees lands at the
  // column cx + Z (depth becomes width); its row stays.
  const int w = 40, h = 40;
  ProjectionSetup s = flat(0);
  s.ay = -90;
  const ProjectionGeometry g = projectionGeometry(s, w, h);
  const PixelTarget t = pixelTarget(g, 20, 20, 255);
  const int Z = static_cast<int>(std::nearbyint(16.0 * 128 / 255));  // zl = (40*40+50) div 100
  EXPECT_EQ(g.zl, 16);
  EXPECT_EQ(t.c, 20 + Z);
  EXPECT_EQ(t.r, 20);
  // Distance shifts the right view one way and the left the other.
  s.ay = 0, s.distance = 3;
  const PixelTarget d = pixelTarget(projectionGeometry(s, w, h), 12, 20, 127);
  EXPECT_EQ(d.c, 15);
  EXPECT_EQ(d.c2, 9);
}

TEST(Projection, PerspectiveEnlargesNearStructures) {
  ProjectionSetup s = flat(0);
  s.perspective = 0.5;
  const ProjectionGeometry g = projectionGeometry(s, 100, 100);
  // Level 0 is near (Z < 0, Z'' < 0): q > 1 pushes it away from the centre.
  const PixelTarget nearPt = pixelTarget(g, 70, 50, 0);
  const PixelTarget farPt = pixelTarget(g, 70, 50, 255);
  EXPECT_GT(nearPt.c, 70);
  EXPECT_LT(farPt.c, 70);
}

TEST(Projection, RefusesWhatItCannotDraw) {
  ProjectionSetup s = flat(-1);
  EXPECT_THROW(projectionGeometry(s, 50, 50), Error);
  s = flat(1);
  EXPECT_THROW(projectionGeometry(s, kMaxViewWidth + 1, 10), Error);
  EXPECT_NO_THROW(projectionGeometry(s, kMaxViewWidth, 10));
  s.perspective = 0.2;
  s.zLength = 0;
  EXPECT_THROW(projectionGeometry(s, 50, 50), Error);
  s.perspective = 0.001;  // not above 0.001: no perspective, nothing to divide
  EXPECT_NO_THROW(projectionGeometry(s, 50, 50));
  Bitmap view(10, 10);
  EXPECT_THROW(rotate(Bitmap(10, 10), Bitmap(11, 10), flat(0), view, nullptr), SizeError);
}

// The painter's pass written plainly from pixelTarget, one pixel after the other.
static void paintPlainly(const Bitmap& src, const Bitmap& lm, const ProjectionSetup& s,
                         Bitmap& right, Bitmap* left) {
  const ProjectionGeometry g = projectionGeometry(s, src.width(), src.height());
  const int W = src.width(), H = src.height(), e = g.seam;
  for (int y = g.rowStart; e + 5 < y && y < H - e - 5; y += g.rowStep)
    for (int x = g.colStart; e + 5 < x && x < W - e - 5; x += g.colStep) {
      if (!s.drawAll && lm.row(y)[3 * x] <= s.threshold) continue;
      const PixelTarget t = pixelTarget(g, x, y, lm.row(y)[3 * x + 2]);
      if (!(e + 1 < t.r && t.r < H - e - 2)) continue;
      auto draw = [&](Bitmap& v, int c) {
        const int tr = H - t.r;
        std::copy(src.row(y) + 3 * x, src.row(y) + 3 * x + 3, v.row(tr) + 3 * c);
        for (int k = 0; k < g.fill; ++k) {
          const int row = tr + k * g.rowStep;
          if (row < 0 || row >= H) continue;
          for (int m = 0; m < g.fill; ++m) {
            const int sx = x - g.colStep + m, tc = c - g.colStep + m;
            if (sx < 0 || sx >= W || tc < 0 || tc >= W) continue;
            std::copy(src.row(y) + 3 * sx, src.row(y) + 3 * sx + 3, v.row(row) + 3 * tc);
          }
        }
      };
      if (e < t.c && t.c < W - e - 1) draw(right, t.c);
      if (s.stereo && e < t.c2 && t.c2 < W - e - 1) draw(*left, t.c2);
    }
}

TEST(Projection, SameBytesOnAnyThreadCount) {
  const int w = 257, h = 301;
  const Bitmap src = test::patternBitmap(w, h, PixelFormat::Bgr24, 11);
  const Bitmap lm = test::patternBitmap(w, h, PixelFormat::Bgr24, 12);
  struct Case {
    double ax, ay, az, persp;
    int seam, dist;
  } cases[] = {{0, 0, 0, 0, 1, 0},
               {30, -20, 10, 0.4, 2, 3},
               {0, 0, 90, 0, 1, 0},
               {-60, 200, 0, 0, 3, -5},
               {10, 45, 170, 0.9, 0, 0}};
  for (const Case& c : cases) {
    ProjectionSetup s;
    s.ax = c.ax, s.ay = c.ay - 1.5, s.ay2 = c.ay + 1.5, s.az = c.az;
    s.perspective = c.persp, s.seam = c.seam, s.distance = c.dist;
    s.stereo = true;
    s.drawAll = false;
    s.threshold = 60;
    auto run = [&](int threads) {
      setThreadCount(threads);
      Bitmap r = background(w, h), l = background(w, h);
      rotate(src, lm, s, r, &l);
      return std::make_pair(r, l);
    };
    const auto one = run(1);
    for (int threads : {2, 5, 16}) EXPECT_TRUE(run(threads) == one) << c.ax << " " << threads;
    Bitmap r = background(w, h), l = background(w, h);
    paintPlainly(src, lm, s, r, &l);
    EXPECT_TRUE(r == one.first) << c.ax;
    EXPECT_TRUE(l == one.second) << c.ax;
    EXPECT_FALSE(one.first == background(w, h));
    EXPECT_FALSE(one.second == one.first);
  }
  setThreadCount(0);
}
