// The multi-band blend: a frame is kept where the level map chose it, with no step where the
// choice changes; one frame and identical frames come back unchanged; any thread count gives
// the same bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "raster/parallel.h"
#include "stacking/blend.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

// A box blur of radius r, clamped at the borders: the out-of-focus look of a frame.
Bitmap blurred(const Bitmap& s, int r) {
  Bitmap d(s.width(), s.height());
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0, n = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int yy = std::clamp(y + dy, 0, s.height() - 1);
            const int xx = std::clamp(x + dx, 0, s.width() - 1);
            sum += s.row(yy)[3 * xx + c];
            ++n;
          }
        d.row(y)[3 * x + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
  return d;
}

// Frame k shows the truth on its own half and a blurred truth on the other.
Bitmap halfSharp(const Bitmap& truth, const Bitmap& soft, bool leftSharp) {
  Bitmap f = soft;
  const int W = truth.width();
  for (int y = 0; y < truth.height(); ++y)
    for (int x = 0; x < W; ++x)
      if ((x < W / 2) == leftSharp)
        for (int c = 0; c < 3; ++c) f.row(y)[3 * x + c] = truth.row(y)[3 * x + c];
  return f;
}

Bitmap levelMapOf(int W, int H, const std::function<int(int, int)>& level, int score = 200) {
  Bitmap m(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      m.row(y)[3 * x] = static_cast<uint8_t>(score);
      m.row(y)[3 * x + 2] = static_cast<uint8_t>(level(x, y));
    }
  return m;
}

double meanAbsError(const Bitmap& a, const Bitmap& b, int x0, int x1, int y0, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += std::abs(a.row(y)[3 * x + c] - b.row(y)[3 * x + c]);
  return sum / n;
}

TEST(MultibandBlend, KeepsEachHalfSharpWithoutAStepAtTheSeam) {
  const int W = 160, H = 96;
  const Bitmap truth = test::patternBitmap(W, H, PixelFormat::Bgr24, 7);
  const Bitmap soft = blurred(truth, 3);
  const Bitmap f1 = halfSharp(truth, soft, true), f2 = halfSharp(truth, soft, false);
  // Two frames: levels 128 (frame 1, the top entry) and 255 (frame 2).
  const Bitmap map = levelMapOf(W, H, [&](int x, int) { return x < W / 2 ? 128 : 255; });
  BlendSettings s;
  s.frames = 2;
  const Bitmap out = multibandBlend(map, s, [&](int k, Bitmap& b) { b = k == 1 ? f1 : f2; });
  ASSERT_EQ(out.width(), W);
  const double softError = meanAbsError(soft, truth, 8, W - 8, 8, H - 8);
  ASSERT_GT(softError, 20.0);
  // Away from the seam each half is the sharp frame's.
  EXPECT_LT(meanAbsError(out, truth, 8, W / 2 - 16, 8, H - 8), 1.0);
  EXPECT_LT(meanAbsError(out, truth, W / 2 + 16, W - 8, 8, H - 8), 1.0);
  // At the seam: far closer to the truth than either blurred half, so no visible step.
  EXPECT_LT(meanAbsError(out, truth, W / 2 - 4, W / 2 + 4, 8, H - 8), softError / 3);
}

TEST(MultibandBlend, OneFrameAndIdenticalFramesComeBackUnchanged) {
  // Sizes with one pyramid level (smaller than 16 a side), two, and odd ones with more.
  for (const auto& [W, H] : std::initializer_list<std::pair<int, int>>{
           {1, 1}, {10, 7}, {91, 27}, {203, 77}}) {
    const Bitmap f = test::patternBitmap(W, H, PixelFormat::Bgr24, 3);
    BlendSettings s;
    s.frames = 1;
    const Bitmap map = levelMapOf(W, H, [](int, int) { return 255; });
    const Bitmap one = multibandBlend(map, s, [&](int, Bitmap& b) { b = f; });
    EXPECT_EQ(std::memcmp(one.data(), f.data(), f.byteCount()), 0) << W << " x " << H;

    s.frames = 5;  // any levels, even between frames and unknown
    const Bitmap mixed = levelMapOf(W, H, [](int x, int y) { return (x * 7 + y * 3) % 256; },
                                    /*score=*/0);
    const Bitmap same = multibandBlend(mixed, s, [&](int, Bitmap& b) { b = f; });
    EXPECT_EQ(std::memcmp(same.data(), f.data(), f.byteCount()), 0) << W << " x " << H;
  }
}

TEST(MultibandBlend, SameBytesOnAnyThreadCount) {
  const int W = 203, H = 77, N = 4;
  std::vector<Bitmap> frames;
  for (int k = 0; k < N; ++k) frames.push_back(test::patternBitmap(W, H, PixelFormat::Bgr24, 11 + k));
  const Bitmap map = levelMapOf(W, H, [](int x, int y) { return (x + 2 * y) % 256; });
  BlendSettings s;
  s.frames = N;
  const auto run = [&] {
    return multibandBlend(map, s, [&](int k, Bitmap& b) { b = frames[k - 1]; });
  };
  setThreadCount(1);
  const Bitmap a = run();
  setThreadCount(0);
  const Bitmap b = run();
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.byteCount()), 0);
}

TEST(MultibandBlend, WeightsAndUnknownLevels) {
  const std::vector<int> lv = {64, 128, 191, 255};  // four frames
  std::vector<float> w;
  frameWeights(128, lv, w);
  EXPECT_EQ(w, (std::vector<float>{0, 1, 0, 0}));
  frameWeights(96, lv, w);
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  frameWeights(10, lv, w);
  EXPECT_EQ(w[0], 1.0f);

  // Known level 40 on the left third; the unknown rest (score 0, level 127) takes it over.
  const Bitmap map = levelMapOf(60, 20, [](int x, int) { return x < 20 ? 40 : 127; });
  Bitmap m = map;
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 60; ++x) m.row(y)[3 * x] = 0;
  const std::vector<float> lev = blendLevels(m, 5);
  EXPECT_FLOAT_EQ(lev[5], 40.0f);
  EXPECT_NEAR(lev[10 * 60 + 55], 40.0f, 1e-3);
  // A level of 255 counts as known whatever its score.
  EXPECT_FLOAT_EQ(blendLevels(levelMapOf(8, 8, [](int, int) { return 255; }, 0), 5)[9], 255.0f);
}

TEST(MultibandBlend, FramesWithoutWeightAreNotRead) {
  const Bitmap f = test::patternBitmap(40, 30, PixelFormat::Bgr24, 5);
  const Bitmap map = levelMapOf(40, 30, [](int, int) { return 255; });  // all frame 3
  BlendSettings s;
  s.frames = 3;
  std::vector<int> read;
  multibandBlend(map, s, [&](int k, Bitmap& b) {
    read.push_back(k);
    b = f;
  });
  EXPECT_EQ(read, std::vector<int>{3});
}

}  // namespace
}  // namespace tavelon

namespace tavelon {
namespace {

// The blended result is a file of its own ("_mb"); the depth map is the default run's, and the
// blend of a series is sharper than the default result against the series' own truth.
TEST(MultibandBlendRun, NamesItsResultAndKeepsTheDepthMap) {
  test::TempDir dir;
  DemoScene scene(240, 180, 5, 0.0);
  std::vector<std::string> args = {"stack", "--save-as", "png", "--save-depth-map"};
  for (int k = 0; k < scene.frames(); ++k) {
    const std::string f = dir.file("f" + std::to_string(k + 1) + ".png");
    writeImageFile(scene.frame(k), f, ".png");
    args.push_back(f);
  }
  const test::CliResult plain = test::runCli(args);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  args.insert(args.begin() + 1, {"--blend", "multiband"});
  const test::CliResult mb = test::runCli(args);
  ASSERT_EQ(mb.exitCode, 0) << mb.err;
  EXPECT_EQ(mb.out, dir.file("qvstk#4_sup1_mb.png") + "\n" + dir.file("qvmap#4_sup1.png") + "\n");
  EXPECT_EQ(test::readBytes(dir.file("qvmap#4_sup1.png")).size() > 0, true);
  const Bitmap a = decodeImageFile(dir.file("qvstk#4_sup1.png"));
  const Bitmap b = decodeImageFile(dir.file("qvstk#4_sup1_mb.png"));
  const auto error = [&](const Bitmap& r) {
    return meanAbsError(r, scene.sharp(), 12, 228, 12, 168);
  };
  EXPECT_LT(error(b), error(a));
}

}  // namespace
}  // namespace tavelon
