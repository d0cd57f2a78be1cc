// Composition steps on small maps built in code: scale mix, low-score blend (against a plain
// scan-order loop), patch resizing, the threshold mix and the colour depth map's border.
#include <gtest/gtest.h>

#include "raster/arith.h"
#include "raster/parallel.h"
#include "stacking/engine.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::patternBitmap;

void fill(Bitmap& b, int w, int h, uint8_t v) {
  b.reset(w, h);
  std::fill(b.data(), b.data() + b.byteCount(), v);
}
// Sets one pixel of a level map: the score goes into byte 0 and the level into byte 2. Byte 1
// keeps what it held.
void setScoreLevel(Bitmap& lm, int x, int y, int score, int level) {
  lm.row(y)[3 * x] = static_cast<uint8_t>(score);
  lm.row(y)[3 * x + 2] = static_cast<uint8_t>(level);
}

TEST(StackCompose, FixedMixOneIsFineAndTenIsCoarse) {
  AppState st;
  for (int i = 0; i < 3; ++i) {
    st.bm.filter[i] = patternBitmap(23, 17, PixelFormat::Bgr24, 20 + i);
    st.bm.best[i] = patternBitmap(23, 17, PixelFormat::Bgr24, 30 + i);
  }
  StackParams p;
  p.smart = false;
  p.fixedMix = 1;
  mixfilters(st, p);
  // Mix 1 gives the fine map the full weight of 255, and (255 * a + 127) / 255 rounds back to a,
  // so the copy is exact.
  EXPECT_EQ(st.bm.result, st.bm.filter[0]);
  p.fixedMix = 10;
  mixfilters(st, p);
  EXPECT_EQ(st.bm.result, st.bm.filter[2]);
  for (int x = 0; x < 23; ++x) {  // level map: byte 0 and 2 from the coarse best map, byte 1 medium
    EXPECT_EQ(st.bm.levelMap.row(4)[3 * x], st.bm.best[2].row(4)[3 * x]);
    EXPECT_EQ(st.bm.levelMap.row(4)[3 * x + 1], st.bm.filter[1].row(4)[3 * x + 1]);
    EXPECT_EQ(st.bm.levelMap.row(4)[3 * x + 2], st.bm.best[2].row(4)[3 * x + 2]);
  }
}

TEST(StackCompose, SmartWeightsFollowBestScores) {
  AppState st;
  for (int i = 0; i < 3; ++i) fill(st.bm.filter[i], 4, 4, static_cast<uint8_t>(60 * (i + 1)));
  for (int i = 0; i < 3; ++i) fill(st.bm.best[i], 4, 4, 0);
  // Byte 3 of row 1 is byte 0 of pixel (1, 1), where the score lies. The other pixels keep three
  // zero scores for the second check.
  st.bm.best[0].row(1)[3] = 100;  // s0 = 100, s1 = s2 = 0: D = 134, wF = 253, wC = 2
  StackParams p;
  mixfilters(st, p);
  // (15180 + 360 + 127) / 255 = 61.4, so the pixel becomes 61, almost purely the fine value 60.
  EXPECT_EQ(st.bm.result.row(1)[3], Round((60 * 253 + 180 * 2 + 127) / 255.0));
  // With all scores 0 the divisor is the 1 in its sum, so there is no division by zero. The fine
  // and medium weights are 0 and the coarse map gets the rest: 180 comes back.
  EXPECT_EQ(st.bm.result.row(0)[0], Round((180 * 255 + 127) / 255.0));  // all 0: wC = 255
}

// The mix as written, in double, for every pixel of random maps: Smart and every fixed mix.
// The run takes the weights from tables and the quotients in integers.
TEST(StackCompose, MixMatchesTheFormulaOnRandomMaps) {
  // Weights of the fine, medium and coarse map, indexed by fixedMix. Rows 1 to 10 each sum to 255,
  // which keeps a mix of bytes within a byte. Row 0 only fills the index and is never read here.
  static const int kFixed[11][3] = {{0, 0, 0},     {255, 0, 0},  {192, 63, 0},  {128, 127, 0},
                                    {64, 191, 0},  {0, 255, 0},  {90, 115, 50}, {60, 95, 100},
                                    {30, 75, 150}, {0, 55, 200}, {0, 0, 255}};
  AppState st;
  const int W = 131, H = 97;
  for (int i = 0; i < 3; ++i) {
    st.bm.filter[i] = patternBitmap(W, H, PixelFormat::Bgr24, 40 + i);
    st.bm.best[i] = patternBitmap(W, H, PixelFormat::Bgr24, 50 + i);
  }
  // With 255 three times, D = Round(339.15 + 1 + 306 + 255) = 901, and the weights become 96, 87
  // and 72.
  st.bm.best[2].row(0)[0] = 255;  // the largest divisor: all three scores 255
  st.bm.best[0].row(0)[0] = st.bm.best[1].row(0)[0] = 255;
  for (int mixSetting = 0; mixSetting <= 10; ++mixSetting) {
    StackParams p;
    p.smart = mixSetting == 0;
    // Smart runs with a fixedMix of 2 as well. The expected weights are then overwritten below, so
    // the test also fails if the fixed setting leaks into the smart mix.
    p.fixedMix = mixSetting == 0 ? 2 : mixSetting;
    mixfilters(st, p);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int px = 3 * x;
        int s[3], wF = kFixed[p.fixedMix][0], wM = kFixed[p.fixedMix][1],
                  wC = kFixed[p.fixedMix][2];
        for (int i = 0; i < 3; ++i) s[i] = st.bm.best[i].row(y)[px];
        if (p.smart) {
          const int64_t D = Round(1.33 * s[0] + 1 + 1.2 * s[1] + s[2]);
          // 339.15 is 255 * 1.33 and 306 is 255 * 1.2, the factors used in D, so each weight is
          // the 255-fold share of its score in the divisor.
          wF = static_cast<int>(Round(339.15 * s[0] / D));
          wM = static_cast<int>(Round(306.0 * s[1] / D));
          // Taken as the remainder, not rounded by itself, so that the three weights sum to
          // exactly 255. The coarse map thus also receives the share of the 1 in D.
          wC = 255 - wF - wM;
        }
        auto mix = [&](int a, int b, int c) {
          // With the 127 added before Round, a whole quotient stays and every remainder goes up:
          // 255 gives 1, but 256 gives 383 / 255 = 1.502 and so 2. An integer version must keep
          // this.
          return tobyte(Round((a * wF + b * wM + c * wC + 127) / 255.0));
        };
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(st.bm.result.row(y)[px + k],
                    mix(st.bm.filter[0].row(y)[px + k], st.bm.filter[1].row(y)[px + k],
                        st.bm.filter[2].row(y)[px + k]))
              << "mix " << mixSetting << " at " << x << "," << y;
        // The scores and levels are mixed with the weights of the colours at the same pixel, not
        // with weights of their own.
        ASSERT_EQ(st.bm.levelMap.row(y)[px], mix(s[0], s[1], s[2]));
        ASSERT_EQ(st.bm.levelMap.row(y)[px + 2],
                  mix(st.bm.best[0].row(y)[px + 2], st.bm.best[1].row(y)[px + 2],
                      st.bm.best[2].row(y)[px + 2]));
      }
  }
}

TEST(StackCompose, LowScoreBlendWeightsAndScanOrderSmoothing) {
  AppState st;
  const int W = 37, H = 29;
  st.bm.levelMap = patternBitmap(W, H, PixelFormat::Bgr24, 41);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) st.bm.levelMap.row(y)[3 * x] %= 40;
  // One pixel with a known score at exactly half of T, so its weights can be worked out by hand:
  // 127 + 64 + 64 = 255.
  setScoreLevel(st.bm.levelMap, 10, 10, 13, 99);
  st.bm.result = patternBitmap(W, H, PixelFormat::Bgr24, 42);
  st.bm.filter[2] = patternBitmap(W, H, PixelFormat::Bgr24, 43);
  st.bm.background = patternBitmap(W, H, PixelFormat::Bgr24, 44);
  // blendlowscore changes both maps in place, so the expected values need copies taken before the
  // call.
  Bitmap lm = st.bm.levelMap, res = st.bm.result;
  StackParams p;
  p.minScore = 2;  // T = 26
  blendlowscore(st, p);
  // m = 2, score 13: a = 127, o = 64, t = 64.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(st.bm.result.row(10)[30 + k],
              (res.row(10)[30 + k] * 127 + st.bm.filter[2].row(10)[30 + k] * 64 +
               st.bm.background.row(10)[30 + k] * 64) /
                  255);
  // The smoothing, as a plain loop in scan order reading its own updated neighbours.
  for (int y = 3; y <= H - 4; ++y)
    for (int x = 3; x <= W - 4; ++x)
      for (int k : {0, 2}) {
        // Reads lm while the loop is writing it: neighbours above, and those to the left in the
        // same row, are already smoothed, while the others are still original. Reading from a
        // separate copy would give other bytes.
        auto v = [&](int dx, int dy) { return int(lm.row(y + dy)[3 * (x + dx) + k]); };
        // The weights are 4 * 2 + 4 * 3 + 4 = 24, so a flat area keeps its value; the integer
        // division cuts off the fraction.
        lm.row(y)[3 * x + k] =
            static_cast<uint8_t>((2 * (v(-2, -2) + v(2, -2) + v(-2, 2) + v(2, 2)) +
                                  3 * (v(0, -2) + v(0, 2) + v(-2, 0) + v(2, 0)) + 4 * v(0, 0)) /
                                 24);
      }
  // Compares the whole map, so byte 1 and the three outermost pixels on each side must come
  // through unchanged.
  EXPECT_EQ(st.bm.levelMap, lm);
}

TEST(StackCompose, WidenPatchTakesScoreWeightedLevel) {
  AppState st;
  fill(st.bm.levelMap, 15, 15, 0);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) setScoreLevel(st.bm.levelMap, x, y, 20, x < 7 ? 100 : 200);
  // The centre is the only pixel below T, hence the only one that can be widened into.
  setScoreLevel(st.bm.levelMap, 7, 7, 5, 50);
  StackParams p;
  p.minScore = 3;  // T = 9
  p.patch = 2;
  resizepatches(st, p);
  // The disc of radius 2 around (7, 7) holds 12 neighbours besides the centre (score 5, below
  // T): 4 left of it at level 100, 8 at level 200.
  int64_t sumS = 12 * 20, sumSL = 20 * (100 * 4 + 200 * 8);
  // The filled pixel gets a score of 10, one above T, and so no longer counts as low.
  EXPECT_EQ(st.bm.levelMap.row(7)[21], 10);
  // The score-weighted mean, rounded to nearest: (120 + 40000) / 240 gives 167. The centre's own
  // level 50 has no part in it.
  EXPECT_EQ(st.bm.levelMap.row(7)[23], (sumS / 2 + sumSL) / sumS);
  EXPECT_EQ(st.bm.levelMap.row(6)[21], 20);  // pixels above T are not widened

  p.patch = -1;  // narrow: a pixel at or above T next to one below gets T - 1 and level 127
  // Widening raised the centre to 10, so it is put back below T to give the narrowing something to
  // grow from.
  st.bm.levelMap.row(7)[21] = 5;
  resizepatches(st, p);
  EXPECT_EQ(st.bm.levelMap.row(6)[21], 8);
  EXPECT_EQ(st.bm.levelMap.row(6)[23], 127);
  // Two pixels from the centre, outside the radius of 1, so the score stays.
  EXPECT_EQ(st.bm.levelMap.row(5)[21], 20);
}

TEST(StackCompose, FullThresholdShareAndGreyBorder) {
  AppState st;
  const int W = 40, H = 36;
  st.bm.levelMap = patternBitmap(W, H, PixelFormat::Bgr24, 51);
  st.bm.lastScore = patternBitmap(W, H, PixelFormat::Bgr24, 52);
  st.bm.result = patternBitmap(W, H, PixelFormat::Bgr24, 53);
  st.bm.threshold = patternBitmap(W, H, PixelFormat::Bgr24, 54);
  st.bm.background = patternBitmap(W, H, PixelFormat::Bgr24, 55);
  StackParams p;
  p.minScore = 0;
  p.percent = 100;
  // finishmaps rewrites the level map, while the expected levels depend on the scores from before.
  Bitmap levels = st.bm.levelMap;
  SilentPort port;
  finishmaps(st, port, p);
  EXPECT_EQ(st.bm.result, st.bm.threshold);
  for (int y = 15; y <= H - 16; ++y)
    for (int x = 15; x <= W - 16; ++x) {
      int score = levels.row(y)[3 * x];
      // The level comes from lastScore where the old score was above 0 or the new level is 255;
      // elsewhere it is 127, the level that marks an unknown depth.
      int expect = score > 0 || st.bm.lastScore.row(y)[3 * x + 2] == 255
                       ? st.bm.lastScore.row(y)[3 * x + 2]
                       : 127;
      ASSERT_EQ(st.bm.levelMap.row(y)[3 * x + 2], expect) << x << "," << y;
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x < 5 || y < 5 || x > W - 6 || y > H - 6) {
        // The outer five pixels on each side are plain grey in the colour depth map, whatever
        // their level.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(st.bm.colourDepth.row(y)[3 * x + k], 127);
      }
}

TEST(StackCompose, ZeroMinimumScoreGivesBackgroundWhereScoreIsZero) {
  AppState st;
  const int W = 12, H = 12;
  fill(st.bm.levelMap, W, H, 0);
  // In a 12 x 12 map the grey border leaves only columns and rows 5 and 6, so both pixels checked
  // below must lie there.
  setScoreLevel(st.bm.levelMap, 6, 6, 1, 80);
  fill(st.bm.result, W, H, 200);
  fill(st.bm.background, W, H, 10);
  StackParams p;
  p.minScore = 0;
  SilentPort port;
  finishmaps(st, port, p);
  EXPECT_EQ(st.bm.result.row(5)[15], 10);  // score 0: a = 0, the background
  EXPECT_EQ(st.bm.levelMap.row(5)[17], 127);
  EXPECT_EQ(st.bm.result.row(6)[18], 200);  // score 1 > u = 0: kept, coloured
  EXPECT_EQ(st.bm.colourDepth.row(6)[19], st.depthPalette[80][1]);
}

TEST(StackCompose, SaturationKeepsGreyAndClamps) {
  Bitmap b(2, 1);
  uint8_t px[6] = {100, 100, 100, 0, 128, 255};
  std::copy(px, px + 6, b.data());
  stacking::setsat(b, 200);
  EXPECT_EQ(b.data()[0], 100);
  // Grey is 11, 59 and 30 percent of bytes 0, 1 and 2: (7552 + 7650 + 50) / 100 = 152.
  int g = (0 + 59 * 128 + 30 * 255 + 50) / 100;
  // At 200 percent the distance from grey doubles: 152 - 304 clamps to 0, and below 152 + 206
  // clamps to 255.
  EXPECT_EQ(b.data()[3], clampbyte(g + (0 - g) * 2));
  EXPECT_EQ(b.data()[5], clampbyte(g + (255 - g) * 2));
}

}  // namespace
}  // namespace tavelon
