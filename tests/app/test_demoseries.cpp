// The synthetic focus series: deterministic, independent of the thread count, each frame
// sharpest in its own depth band, drifting only when asked; and the demo command that writes it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "raster/parallel.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Sum of squared green Laplacians in a square window: large where the frame is sharp.
double sharpness(const Bitmap& b, int cx, int cy, int half) {
  // The four neighbours of each pixel are read too, so the window must end at least one pixel
  // inside the bitmap: centre 225 with half 10 reads rows 214 to 236.
  double s = 0;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      // Assumes three bytes per pixel with green in the middle; a 32-bit bitmap would be read at
      // the wrong offsets.
      auto g = [&](int xx, int yy) { return static_cast<double>(b.row(yy)[xx * 3 + 1]); };
      // Flat areas and even ramps give 0. A lone pixel 10 brighter than its surroundings gives 40
      // there and -10 at its four neighbours, adding 1600 + 4 * 100 = 2000.
      const double l = 4 * g(x, y) - g(x - 1, y) - g(x + 1, y) - g(x, y - 1) - g(x, y + 1);
      s += l * l;
    }
  return s;
}

}  // namespace

TEST(DemoSeries, DeterministicWithAnyThreadCount) {
  const int before = threadCount();
  setThreadCount(1);
  const auto one = makeDemoSeries(160, 120, 8);
  setThreadCount(0);
  const auto all = makeDemoSeries(160, 120, 8);
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // changed setting to later tests.
  setThreadCount(before);
  ASSERT_EQ(one.size(), 8u);
  for (size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].width(), 160);
    EXPECT_EQ(one[k].height(), 120);
    EXPECT_EQ(one[k].format(), PixelFormat::Bgr24);
    EXPECT_EQ(one[k], all[k]) << "frame " << k;
  }
  EXPECT_FALSE(one[0] == one[1]);
}

TEST(DemoSeries, EachDepthIsSharpestInItsOwnFrame) {
  // Zero drift keeps each probe on the same part of the scene in all frames.
  const DemoScene scene(320, 240, 8, 0.0);
  // The near red disc, the far yellow disc, and three points of the tilted plane.
  const struct {
    int x, y, half;
  } probes[] = {{77, 72, 20}, {64, 182, 12}, {150, 20, 10}, {300, 120, 10}, {290, 225, 10}};
  EXPECT_LT(scene.depthAt(77, 72), 0.05);
  EXPECT_GT(scene.depthAt(64, 182), 0.9);
  std::vector<Bitmap> frames;
  for (int k = 0; k < scene.frames(); ++k) frames.push_back(scene.frame(k));
  for (const auto& p : probes) {
    int best = 0;
    // The least value starts far above any possible sum, so the first frame replaces it.
    double most = 0, least = 1e300;
    for (int k = 0; k < scene.frames(); ++k) {
      const double s = sharpness(frames[k], p.x, p.y, p.half);
      if (s > most) {
        most = s;
        best = k;
      }
      least = std::min(least, s);
    }
    // Depth 0 to 1 maps onto frame indices 0 to 7. A depth of 0.5 gives 3.5, so frame 3 or 4
    // passes.
    const double expected = scene.depthAt(p.x, p.y) * (scene.frames() - 1);
    EXPECT_LE(std::abs(best - expected), 1.0) << "probe " << p.x << "," << p.y;
    // Without a clear contrast between frames, the best index could come from tiny differences in
    // a nearly flat patch.
    EXPECT_GT(most, 3 * least) << "probe " << p.x << "," << p.y;
  }
}

TEST(DemoSeries, DriftMovesLaterFramesOnly) {
  const auto still = makeDemoSeries(120, 90, 4, 0.0);
  const auto moving = makeDemoSeries(120, 90, 4, 1.0);
  EXPECT_EQ(still[0], moving[0]);
  EXPECT_FALSE(still[3] == moving[3]);
}

TEST(DemoSeries, CommandWritesTheFramesIntoANewFolder) {
  test::TempDir dir;
  // Two nested levels, so the parent has to be created as well.
  const std::string folder = dir.file("a/b");
  const auto r = test::runCli({"demo", "--frames", "3", "--width", "64", "--height", "48", folder});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so the order of the lines and the final newline count.
  EXPECT_EQ(r.out,
            folder + "/demo_01.jpg\n" + folder + "/demo_02.jpg\n" + folder + "/demo_03.jpg\n" +
                folder + "/sharp.png\n");
  EXPECT_EQ(decodeImageFile(folder + "/sharp.png").width(), 64);
  const Bitmap f = decodeImageFile(folder + "/demo_03.jpg");
  EXPECT_EQ(f.width(), 64);
  EXPECT_EQ(f.height(), 48);
  EXPECT_FALSE(std::filesystem::exists(folder + "/demo_04.jpg"));

  const auto bad = test::runCli({"demo", "--frames", "x", folder});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--frames: 'x' is not a valid integer value"), std::string::npos)
      << bad.err;
  EXPECT_EQ(test::runCli({"demo"}).exitCode, 2);
}
