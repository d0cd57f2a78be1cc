// Alignment of single frames: the search on generated scenes, the predictions, and the three
// resampling routines at their borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/appstate.h"
#include "base/error.h"
#include "corrections/align_fixtures.h"
#include "corrections/alignment.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::centralMad;
using test::sceneView;

// 24-bit frame whose three channels all hold value(x, y).
template <typename F>
Bitmap frameOf(int w, int h, F value) {
  Bitmap b(w, h, PixelFormat::Bgr24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) b.row(y)[x * 3 + c] = static_cast<uint8_t>(value(x, y));
  return b;
}

struct QualityCase {
  const char* what;
  int w, h;
  double dx, dy, m, angle;
  bool resize, rotation, alwaysHalf;
};

// A known drift comes back much closer to the reference; the residual shift is printed.
TEST(AlignFrame, KnownDriftIsCorrected) {
  const QualityCase cases[] = {
      {"shift, full-size search", 480, 360, 7, -5, 1, 0, true, false, false},
      {"shift, halved search", 480, 360, 20, 12, 1, 0, true, false, true},
      {"shift and 1.2% size", 480, 360, -6, 4, 1.012, 0, true, false, false},
      {"shift and 0.8% size, halved", 640, 480, 9, -7, 1.008, 0, true, false, true},
      {"shift, size correction off", 480, 360, 5, 6, 1, 0, false, false, false},
      {"1 degree turn", 480, 360, 3, 0, 1, 1.0, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bitmap ref = sceneView(c.w, c.h);
    Bitmap frame = sceneView(c.w, c.h, c.dx, c.dy, c.m, c.angle);
    const double before = centralMad(frame, ref);
    AlignmentState st;
    resetalignment(st, c.resize, c.rotation);
    const AlignmentValues v = alignframe(st, ref, frame, c.alwaysHalf);
    const double after = centralMad(frame, ref);
    const int f = c.alwaysHalf ? 2 : 1;
    std::printf(
        "[ residual ] %-30s before %.2f after %.2f  found (%.2f, %.2f) px, scale %.5f,"
        " angle %.3f; residual shift (%.2f, %.2f) px\n",
        c.what, before, after, v.sx * f, v.sy * f, v.scale, v.angle, v.sx * f - c.dx,
        v.sy * f - c.dy);
    EXPECT_LT(after, before * 0.3);
    EXPECT_LT(after, 6.0);
    EXPECT_NEAR(v.sx * f, c.dx, 1.5);
    EXPECT_NEAR(v.sy * f, c.dy, 1.5);
    if (c.m != 1) {
      EXPECT_NEAR(v.scale, c.m - 1, 0.003);
    }
    if (!c.resize) {
      EXPECT_EQ(v.scale, 0.0);
      EXPECT_EQ(st.predictedScale, 0.0);
    }
    if (c.angle != 0) {
      EXPECT_GT(std::fabs(v.angle), 0.5);
    }
  }
}

// Identical frames: nothing moves, the frame comes back byte for byte, predictions stay 0.
// With a small predicted scale (at most 0.0005) the frame is not changed either.
TEST(AlignFrame, IdenticalFramesStayUnchanged) {
  const Bitmap ref = sceneView(320, 240);
  for (double predicted : {0.0, 0.00008, 0.0003, -0.0004}) {
    SCOPED_TRACE(predicted);
    for (bool half : {false, true}) {
      Bitmap frame = ref;
      AlignmentState st;
      resetalignment(st, true, true);
      st.predictedScale = predicted;
      const AlignmentValues v = alignframe(st, ref, frame, half);
      EXPECT_TRUE(frame == ref);
      EXPECT_EQ(v.sx, 0.0);
      EXPECT_EQ(v.sy, 0.0);
      EXPECT_EQ(v.angle, 0.0);
      EXPECT_EQ(v.scale, predicted);
      EXPECT_EQ(st.predictedX, 0);
      EXPECT_EQ(st.predictedY, 0);
      EXPECT_EQ(st.predictedScale, predicted * 0.5);
    }
  }
}

TEST(AlignFrame, PredictionsCarryTheDrift) {
  const Bitmap ref = sceneView(480, 360);
  Bitmap frame = sceneView(480, 360, 8, -6);
  AlignmentState st;
  resetalignment(st, false, false);
  st.predictedX = 2;
  const AlignmentValues v = alignframe(st, ref, frame, false);
  EXPECT_EQ(st.predictedX, Round(v.sx + (v.sx - 2) * 0.5));
  EXPECT_EQ(st.predictedY, Round(v.sy + v.sy * 0.5));
  EXPECT_EQ(st.predictedScale, 0.0);
  EXPECT_EQ(st.predictedAngle, 0.0);
}

TEST(AlignFrame, SizeMismatchThrowsAndKeepsTheFrame) {
  const Bitmap ref = sceneView(100, 80);
  Bitmap frame = sceneView(100, 81, 3, 3);
  const Bitmap before = frame;
  AlignmentState st;
  try {
    alignframe(st, ref, frame, false);
    FAIL() << "no error";
  } catch (const SizeError& e) {
    EXPECT_STREQ(e.what(), "The frame (100x81) differs in size from the reference (100x80)");
  }
  EXPECT_TRUE(frame == before);
}

TEST(AlignFrame, ResetTakesTheMenuOptions) {
  AppState app;
  AlignmentState st;
  st.predictedX = 5;
  st.predictedAngle = 1;
  resetalignment(st, app);
  EXPECT_EQ(st.flags, kAlignResize);
  EXPECT_EQ(st.predictedX, 0);
  EXPECT_EQ(st.predictedAngle, 0.0);
  app.resizeDuringAlignment = false;
  app.rotationCheck = true;
  resetalignment(st, app);
  EXPECT_EQ(st.flags, kAlignRotate);
}

// The frame pass helper: the first frame only starts the running reference; later frames are
// aligned to it and replace it.
TEST(AlignFrame, RunningReferenceFollowsTheAlignedFrames) {
  AppState app;
  AlignmentState st;
  st.predictedX = 9;
  Bitmap running;
  Bitmap first = sceneView(320, 240);
  alignToRunningReference(st, running, first, true, app);
  EXPECT_EQ(st.predictedX, 0);
  EXPECT_TRUE(running == first);
  Bitmap second = sceneView(320, 240, 5, 0);
  const double before = centralMad(second, first);
  alignToRunningReference(st, running, second, false, app);
  EXPECT_LT(centralMad(second, first), before * 0.3);
  EXPECT_TRUE(running == second);
  Bitmap odd = sceneView(300, 240);
  EXPECT_THROW(alignToRunningReference(st, running, odd, false, app), SizeError);
  EXPECT_TRUE(running == second);
}

// A search value far outside the frame reads the border pixel instead of memory beyond it.
TEST(AlignmentScore, FarSourcePositionsReadTheBorder) {
  Bitmap R(200, 150, PixelFormat::Grey8), F(200, 150, PixelFormat::Grey8);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      R.row(y)[x] = 50;
      F.row(y)[x] = 7;
    }
  F.row(0)[199] = 200;  // the corner that every sample clamps to
  for (int pass : {1, 2}) {
    for (bool rotation : {false, true}) {
      const uint64_t near = alignmentscore(R, F, pass, rotation, 0, 0, 0, 0);
      const uint64_t far = alignmentscore(R, F, pass, rotation, 0, 0, 1e6, -1e6);
      ASSERT_GT(near, 0u);
      EXPECT_EQ(near % 43, 0u);
      EXPECT_EQ(far, near / 43 * 150);
    }
  }
  // Pass 2 takes more samples than pass 1.
  EXPECT_GT(alignmentscore(R, F, 2, false, 0, 0, 0, 0), alignmentscore(R, F, 1, false, 0, 0, 0, 0));
}

// Bilinear values with ties rounded to even; sources outside the frame keep the own pixel.
TEST(ResizeFrame, BilinearValuesAndKeptBorders) {
  auto ramp = [](int x, int y) { return 5 * x + 100 * y; };
  {
    Bitmap f = frameOf(4, 2, ramp);
    resizeframe(f, 2, 1);  // sources x = 1, 1.5, 2, 2.5; row 1 has no valid source row
    const int row0[] = {5, 8, 10, 12}, row1[] = {100, 105, 110, 115};
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(f.row(0)[x * 3], row0[x]) << x;
      EXPECT_EQ(f.row(1)[x * 3 + 2], row1[x]) << x;
    }
  }
  {
    Bitmap f = frameOf(4, 3, ramp);
    resizeframe(f, 0.5, 1);  // sources x = -2 (outside), 0, 2, 4 (outside)
    const int row0[] = {0, 0, 10, 15};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f.row(0)[x * 3 + 1], row0[x]) << x;
  }
}

TEST(ResizeFrame, FactorsNearOneChangeNothing) {
  const Bitmap ref = sceneView(200, 150);
  struct Case {
    double ax, ay;
    bool changes;
  } cases[] = {{0.9995, 0.9995, false}, {1.0005, 1.0005, false}, {1.0004, 0.9996, false},
               {1.0006, 1.0006, true},  {1.0, 1.01, true},       {0.9994, 1.0, true}};
  for (const auto& c : cases) {
    Bitmap f = ref;
    resizeframe(f, c.ax, c.ay);
    EXPECT_EQ(!(f == ref), c.changes) << c.ax << " " << c.ay;
  }
}

TEST(RotateFrame, QuarterTurnMovesInteriorPixels) {
  auto value = [](int x, int y) { return 10 * x + 60 * y; };
  Bitmap f = frameOf(5, 5, value);
  const Bitmap before = f;
  rotateframe(f, 2, 2, 90);
  // Source of (x, y) is (2 - (y - 2), 2 + (x - 2)) = (4 - y, x).
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(f.row(y)[x * 3], value(4 - y, x)) << x << "," << y;
  // From row 2 on, column 4 has its source in row 4, which has no row below it: kept.
  for (int y = 2; y < 5; ++y) EXPECT_EQ(f.row(y)[4 * 3], before.row(y)[4 * 3]) << y;
}

TEST(RotateFrame, GreyInputBecomes24Bit) {
  Bitmap g(6, 4, PixelFormat::Grey8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) g.row(y)[x] = static_cast<uint8_t>(x * 20 + y);
  rotateframe(g, 3, 2, 0);
  ASSERT_EQ(g.format(), PixelFormat::Bgr24);
  EXPECT_EQ(g.row(2)[3 * 3 + 0], 62);
  EXPECT_EQ(g.row(2)[3 * 3 + 2], 62);
}

TEST(ShiftFrame, MovesContentAndKeepsUncoveredPixels) {
  const Bitmap src = test::patternBitmap(7, 5);
  const int shifts[][2] = {{0, 0}, {2, 0}, {-3, 1}, {1, -2}, {6, 4}, {7, 0}, {0, -5}, {-20, 3}};
  for (const auto& s : shifts) {
    Bitmap f = src;
    shiftframe(f, s[0], s[1]);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const int xs = x + s[0], ys = y + s[1];
        const bool inside = xs >= 0 && xs < 7 && ys >= 0 && ys < 5;
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(f.row(y)[x * 3 + c], inside ? src.row(ys)[xs * 3 + c] : src.row(y)[x * 3 + c])
              << s[0] << "," << s[1] << " at " << x << "," << y;
      }
  }
}

// The full-size resampling gives the same bytes on one thread and on many.
TEST(AlignFrame, SameBytesOnAnyThreadCount) {
  const Bitmap ref = sceneView(640, 480);
  const Bitmap drifted = sceneView(640, 480, 9, -4, 1.01, 0.6);
  Bitmap results[3];
  const int threads[] = {1, 3, 8};
  for (int i = 0; i < 3; ++i) {
    setThreadCount(threads[i]);
    results[i] = drifted;
    AlignmentState st;
    resetalignment(st, true, true);
    alignframe(st, ref, results[i], false);
  }
  setThreadCount(0);
  EXPECT_FALSE(results[0] == drifted);
  EXPECT_TRUE(results[0] == results[1]);
  EXPECT_TRUE(results[0] == results[2]);
}

}  // namespace
}  // namespace tavelon
