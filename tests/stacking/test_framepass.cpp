// The per-frame routines against plain loops written from their definitions, over sizes that
// include odd and tiny ones, and the edge cases of levels, preference and merging.
#include <gtest/gtest.h>

#include <cmath>

#include "raster/arith.h"
#include "raster/parallel.h"
#include "stacking/engine.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::patternBitmap;

// Runs the stacking engine's level, preference, filter, scoring and merge functions on made-up
// bitmaps and checks the numbers they leave. The score, smooth and spread tests start the expected
// bitmap as a copy of the destination, overwrite only the region the definition covers and compare
// whole bitmaps, so a write outside that region fails too. The merge tests build their maps with
// startMaps, call updatebest and read single pixels back.
struct Size {
  int w, h;
};
const Size kSizes[] = {{91, 27}, {40, 40}, {7, 5}, {1, 9}, {9, 1}, {203, 131}};

TEST(StackLevels, RoundedShareOf255) {
  EXPECT_EQ(frameLevel(1, 3), 85);
  EXPECT_EQ(frameLevel(2, 3), 170);
  EXPECT_EQ(frameLevel(3, 3), 255);
  EXPECT_EQ(frameLevel(7, 7), 255);
  // The share is rounded to nearest: 255 * 4 / 7 = 145.71 gives 146, and 255 / 7 = 36.43 gives 36.
  EXPECT_EQ(frameLevel(4, 7), 146);
  EXPECT_EQ(frameLevel(1, 7), 36);
}

TEST(StackLevels, PreferenceFactor) {
  StackParams p;
  EXPECT_NEAR(preferenceFactor(0, p), 1 - 0.03 * 127 / 255, 1e-12);
  p.preferHigh = true;
  // The expected factors lie on a line through 1 at level 127: 1 + 0.57 * 127 / 255 = 1.284 at
  // level 0 and 1 - 0.57 * 128 / 255 = 0.714 at level 255.
  EXPECT_NEAR(preferenceFactor(0, p), 1.284, 5e-4);
  EXPECT_NEAR(preferenceFactor(255, p), 0.714, 5e-4);
  p.preferHigh = false;
  p.preferLow = true;
  EXPECT_NEAR(preferenceFactor(255, p), 1 + 0.63 * 128 / 255, 1e-12);
}

TEST(StackKernels, DetailMapMatchesDefinition) {
  Bitmap B, D;  // reused from size to size, as the frame pass reuses them
  for (auto s : kSizes) {
    Bitmap X = patternBitmap(s.w, s.h, PixelFormat::Grey8, 3);
    detailmap(X, B, D);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        // Border pixels lack a full ring of neighbours, so both maps hold the grey value itself
        // there.
        int eb = X.row(y)[x], ed = eb;
        if (x >= 1 && x <= s.w - 2 && y >= 1 && y <= s.h - 2) {
          auto P = [&](int dx, int dy) { return X.row(y + dy)[x + dx]; };
          // The pixel itself is left out of the sum. The weights add up to 4 * 4 + 4 * 3 = 28, so
          // a flat area of 100 gives 2800 / 28 = 100 and a detail of 0.
          double sum = 4.0 * (P(0, -1) + P(0, 1) + P(-1, 0) + P(1, 0)) +
                       3.0 * (P(-1, -1) + P(1, -1) + P(-1, 1) + P(1, 1));
          eb = static_cast<int>(Round(sum / 28));
          ed = std::abs(X.row(y)[x] - eb);
        }
        ASSERT_EQ(B.row(y)[x], eb) << s.w << "x" << s.h << " at " << x << "," << y;
        ASSERT_EQ(D.row(y)[x], ed) << s.w << "x" << s.h << " at " << x << "," << y;
      }
  }
}

TEST(StackKernels, ScoreChannelMatchesDefinitionIncludingWrap) {
  for (double q : {1.0, 0.714, 25.0, -1.5}) {  // 25 and -1.5 drive v past 16 bits
    Bitmap D = patternBitmap(37, 23, PixelFormat::Grey8, 5);
    // S is larger than D, and the part of S beyond D's inner area must come back unchanged.
    Bitmap S = patternBitmap(40, 30, PixelFormat::Bgr24, 6), expect = S;
    for (int c = 0; c < 3; ++c) {
      scorechannel(D, S, c, q);
      double a = q * (0.04 * c + 0.5);
      for (int y = 1; y <= D.height() - 2; ++y)
        for (int x = 1; x <= D.width() - 2; ++x) {
          auto P = [&](int dx, int dy) { return D.row(y + dy)[x + dx]; };
          int sum = 4 * P(0, 0) + 3 * (P(0, -1) + P(0, 1) + P(-1, 0) + P(1, 0)) +
                    2 * (P(-1, -1) + P(1, -1) + P(-1, 1) + P(1, 1));
          uint16_t v = toword(Round(a * sum));
          // The curve maps 0 to 0 and 128 to 128. Above v = 65408 the quotient passes 255.5,
          // rounds to 256 and becomes 0 in the byte cast.
          expect.row(y)[3 * x + c] = static_cast<uint8_t>(Round(256.0 * v / (v + 128)));
        }
    }
    ASSERT_EQ(S, expect) << "q " << q;
  }
}

// Mirrored and transposed offsets share a weight. Over the 5 by 5 window the weights sum to 9 + 4
// * 6 + 4 * 2 + 4 * 4 + 8 * 1 = 65, the divisor used below.
int smoothWeight(int dx, int dy) {
  int ax = std::abs(dx), ay = std::abs(dy);
  if (ax > ay) std::swap(ax, ay);
  static const int w[3][3] = {{9, 6, 2}, {6, 4, 1}, {2, 1, 0}};
  return w[ax][ay];
}

TEST(StackKernels, SmoothChannelRegionsPerFilterSet) {
  for (auto s : kSizes)
    for (int set = 1; set <= 5; ++set) {
      Bitmap S = patternBitmap(s.w, s.h, PixelFormat::Bgr24, 7), expect = S;
      const Bitmap copy = S;
      for (int c = 0; c < 3; ++c) smoothchannel(S, c, set);
      int h = s.h - 4, e = 3 * s.w - 18;
      bool two = set == 1 || set == 3;
      for (int c = 0; c < 3; ++c) {
        // k shrinks the smoothed region towards the top left. For 203x131, set 2 and channel 2, k
        // is 9: h / k = 14 and e / k = 65, so only rows 3 to 14 and pixels 3 to 20 change.
        int k = c == 0 ? 1 : (c == 1 ? (two ? 2 : 3) : (two ? 4 : 9));
        for (int y = 3; y <= h / k; ++y)
          for (int x = 3; 3 * x + c < e / k; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
              for (int dx = -2; dx <= 2; ++dx)
                sum += smoothWeight(dx, dy) * copy.row(y + dy)[3 * (x + dx) + c];
            expect.row(y)[3 * x + c] = static_cast<uint8_t>(Round(sum / 65.0));
          }
      }
      ASSERT_EQ(S, expect) << s.w << "x" << s.h << " set " << set;
    }
}

TEST(StackKernels, SpreadChannelMatchesDefinition) {
  static const int k[4][4] = {
      {288, 237, 109, 29}, {237, 195, 90, 24}, {109, 90, 42, 11}, {29, 24, 11, 0}};
  // The wide bitmap runs the vector lanes with their tails; all 255 gives the largest sums.
  for (auto s : {Size{91, 27}, Size{203, 131}, Size{20, 19}, Size{517, 303}, Size{150, 140}})
    for (int set = 1; set <= 5; ++set) {
      Bitmap S = patternBitmap(s.w, s.h, PixelFormat::Bgr24, 8);
      if (s.w == 150) std::fill(S.data(), S.data() + S.byteCount(), 255);
      Bitmap expect = S;
      const Bitmap copy = S;
      for (int c = 0; c < 3; ++c) spreadchannel(S, c, set);
      for (int c = 0; c < 3; ++c) {
        // t is the distance between samples, which reach 3 * t and so stay inside the margins
        // below. Set 5 with channel 2 gives t = 15, leaving rows 90 to 213 and pixels 135 to 382
        // of the 517x303 bitmap.
        int t = set * (c + 1);
        for (int y = 6 * t; y <= s.h - 6 * t; ++y)
          for (int x = 9 * t; x <= s.w - 9 * t; ++x) {
            long sum = 0;
            for (int dy = -3; dy <= 3; ++dy)
              for (int dx = -3; dx <= 3; ++dx)
                sum += k[std::abs(dy)][std::abs(dx)] * copy.row(y + dy * t)[3 * (x + dx * t) + c];
            expect.row(y)[3 * x + c] = static_cast<uint8_t>(Round(sum / 3736.0));
          }
      }
      ASSERT_EQ(S, expect) << s.w << "x" << s.h << " set " << set;
    }
}

TEST(StackScoring, UniformGreyFrameScoresZeroAwayFromBorders) {
  // The detail maps' borders hold grey values, which the coarse levels carry far inward: the
  // frame must be large for its centre to be free of them.
  Bitmap grey(640, 480);
  std::fill(grey.data(), grey.data() + grey.byteCount(), 128);
  ScoreScratch scratch;
  for (int set = 1; set <= 5; ++set) {
    Bitmap S;
    scoreframe(grey, S, 1.0, set, scratch);
    ASSERT_EQ(S.width(), 640);
    for (int y = 200; y < 280; ++y)
      for (int x = 280; x < 360; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(S.row(y)[3 * x + c], 0) << "set " << set;
  }
}

TEST(StackScoring, TinyFramesGiveEmptyLevelsNotACrash) {
  ScoreScratch scratch;
  for (auto s : {Size{1, 1}, Size{2, 2}, Size{3, 5}, Size{5, 5}, Size{11, 2}})
    for (int set = 1; set <= 5; ++set) {
      Bitmap f = patternBitmap(s.w, s.h), S;
      scoreframe(f, S, 1.0, set, scratch);
      EXPECT_EQ(S.width(), s.w);
      EXPECT_EQ(S.height(), s.h);
    }
}

// The maps of a first frame: filter results of another picture, best scores 0.
SharedBitmaps startMaps(int w, int h) {
  SharedBitmaps bm;
  for (auto& f : bm.filter) f.reset(w, h);
  for (auto& b : bm.best) b.reset(w, h);
  bm.threshold.reset(w, h);
  bm.lastScore.reset(w, h);
  return bm;
}

TEST(StackMerge, FirstFrameFillsPixelsScoringAboveOne) {
  const int W = 30, H = 20;
  for (int b : {1, 2}) {
    SharedBitmaps bm = startMaps(W, H);
    Bitmap frame = patternBitmap(W, H, PixelFormat::Bgr24, 11);
    Bitmap S = patternBitmap((W + b - 1) / b, (H + b - 1) / b, PixelFormat::Bgr24, 12);
    S.row(5 / b)[3 * (7 / b)] = 1;  // a fine score of 1 is not taken (B + 1 < s fails)
    updatebest(bm, frame, S, 200, 1000, b);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // For b = 2, x runs from 6 to 22 and y from 6 to 14; the right margin is one b wider than
        // the left.
        bool inside = y >= 3 * b && y <= H - 3 * b && x >= 3 * b && x <= W - 4 * b;
        for (int i = 0; i < 3; ++i) {
          int s = S.row(y / b)[3 * (x / b) + i];
          // The old best score is 0 and so has no share: where the score is taken, pixel, score
          // and level go in whole.
          bool taken = inside && s > 1;
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(bm.filter[i].row(y)[3 * x + k], taken ? frame.row(y)[3 * x + k] : 0);
          ASSERT_EQ(bm.best[i].row(y)[3 * x], taken ? s : 0);
          ASSERT_EQ(bm.best[i].row(y)[3 * x + 2], taken ? 200 : 0);
        }
      }
  }
}

TEST(StackMerge, SharperFrameTakesWeightedShareAndThresholdFollowsCombinedScore) {
  SharedBitmaps bm = startMaps(12, 12);
  Bitmap frame(12, 12), S(12, 12);
  std::fill(frame.data(), frame.data() + frame.byteCount(), 200);
  for (auto& f : bm.filter) std::fill(f.data(), f.data() + f.byteCount(), 100);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      bm.best[0].row(y)[3 * x] = 40;  // fine: 40 against a new 100
      bm.best[0].row(y)[3 * x + 2] = 50;
      S.row(y)[3 * x] = 100;
      S.row(y)[3 * x + 1] = 10;
      bm.lastScore.row(y)[3 * x] = x == 6 ? 90 : 0;
    }
  updatebest(bm, frame, S, 255, 0, 1);
  // A = Round(40 * 51 / 100) = 20, C = 235.
  EXPECT_EQ(bm.filter[0].row(6)[3 * 5], (100 * 20 + 200 * 235 + 127) / 255);
  // Adding 127 makes the integer division round to nearest. The score becomes (800 + 23500 + 127)
  // / 255 = 95 and the level below (1000 + 59925 + 127) / 255 = 239.
  EXPECT_EQ(bm.best[0].row(6)[3 * 5], (20 * 40 + 235 * 100 + 127) / 255);
  EXPECT_EQ(bm.best[0].row(6)[3 * 5 + 2], (20 * 50 + 235 * 255 + 127) / 255);
  // Combined Round((200 + 10) / 3) = 70: with m = 0 it goes to the threshold image unless the
  // previous frame's combined score there was higher (x = 6).
  EXPECT_EQ(bm.threshold.row(6)[3 * 5], 200);
  EXPECT_EQ(bm.lastScore.row(6)[3 * 5 + 2], 255);
  EXPECT_EQ(bm.threshold.row(6)[3 * 6], 0);
  // The last score is replaced even where the frame lost, so a following frame is compared with 70
  // and not with the old 90. The level byte there keeps its 0.
  EXPECT_EQ(bm.lastScore.row(6)[3 * 6], 70);
  EXPECT_EQ(bm.lastScore.row(6)[3 * 6 + 2], 0);
}

}  // namespace
}  // namespace tavelon
