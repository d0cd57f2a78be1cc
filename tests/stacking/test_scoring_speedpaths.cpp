// scoreframe against its routines applied one after the other to the channels of a zeroed map,
// with the wide vector paths on and off, on sizes that run the vector lanes and their tails,
// tiny frames, extreme contents and every filter set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "raster/cpu.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

// The score map as the routines make it, one after the other, on a map that starts at 0.
Bitmap scoreOneAfterTheOther(const Bitmap& frame, double q, int set) {
  Bitmap S(frame.width(), frame.height()), grey, blur, level, detail[3];
  makegrey(frame, grey);
  const int f = (set == 1 || set == 3) ? 2 : 3;
  if (set == 5) {
    shrinkgrey(grey, level, 2);
    grey = level;
  }
  detailmap(grey, blur, detail[0]);
  shrinkgrey(blur, level, f);
  detailmap(level, blur, detail[1]);
  shrinkgrey(blur, level, f);
  detailmap(level, blur, detail[2]);
  for (int c = 0; c < 3; ++c) scorechannel(detail[c], S, c, q);
  for (int c = 0; c < 3; ++c) smoothchannel(S, c, set);
  expandchannel(S, f, 1);
  expandchannel(S, f * f, 2);
  if (set == 5)
    for (int c = 0; c < 3; ++c) expandchannel(S, 2, c);
  for (int c = 0; c < 3; ++c) spreadchannel(S, c, set);
  return S;
}

// Restores the wide paths when a test ends, also when it fails.
using test::VectorPaths;

enum class Fill { Pattern, Zero, Full };

Bitmap frameOf(int w, int h, Fill fill, unsigned seed, PixelFormat format = PixelFormat::Bgr24) {
  Bitmap b = test::patternBitmap(w, h, format, seed);
  if (fill != Fill::Pattern)
    std::fill(b.data(), b.data() + b.byteCount(), fill == Fill::Zero ? 0 : 255);
  return b;
}

TEST(ScoringSpeedPaths, ScoreFrameMatchesTheRoutinesOneAfterAnother) {
  struct Case {
    int w, h;
    Fill fill;
    PixelFormat format = PixelFormat::Bgr24;
  };
  // 517 x 303 reaches the spread of every channel with filter set 5; 1 x n, n x 1, 2 x 2 and
  // 7 x 5 leave levels empty; 91 and 203 put tails after the lanes of every row kernel.
  const Case cases[] = {{517, 303, Fill::Pattern},
                        {203, 131, Fill::Pattern},
                        {91, 27, Fill::Pattern},
                        {7, 5, Fill::Pattern},
                        {1, 9, Fill::Pattern},
                        {9, 1, Fill::Pattern},
                        {2, 2, Fill::Pattern},
                        {300, 190, Fill::Zero},
                        {300, 190, Fill::Full},
                        {40, 40, Fill::Full},
                        {131, 77, Fill::Pattern, PixelFormat::Grey8},
                        {131, 77, Fill::Pattern, PixelFormat::Bgra32}};
  ScoreScratch scratch;  // reused from case to case, as the pass reuses it from frame to frame
  for (const Case& k : cases)
    for (int set = 1; set <= 5; ++set) {
      const Bitmap frame = frameOf(k.w, k.h, k.fill, 11 + set, k.format);
      const double q = 0.9 + 0.05 * set;
      Bitmap want;
      {
        VectorPaths plain(false);
        want = scoreOneAfterTheOther(frame, q, set);
      }
      for (bool wide : {false, true}) {
        VectorPaths paths(wide);
        // A used map of the same size: every byte must be written again.
        Bitmap S = test::patternBitmap(k.w, k.h, PixelFormat::Bgr24, 3);
        scoreframe(frame, S, q, set, scratch);
        ASSERT_EQ(S, want) << k.w << " x " << k.h << " fill " << int(k.fill) << " format "
                           << int(k.format) << " set " << set << (wide ? " wide" : " plain");
      }
    }
}

TEST(ScoringSpeedPaths, ScoreHalvedMatchesHalvingThenScoring) {
  struct Case {
    int w, h;
    Fill fill;
    PixelFormat format = PixelFormat::Bgr24;
  };
  // Odd sizes leave a halved column and row of source pixels unread; 225 and 191 put tails
  // after the 16-pixel lanes; 1 x 1 to 3 x 2 halve to a black pixel or two.
  const Case cases[] = {{1034, 606, Fill::Pattern},
                        {225, 131, Fill::Pattern},
                        {191, 64, Fill::Pattern},
                        {66, 33, Fill::Full},
                        {3, 2, Fill::Pattern},
                        {1, 1, Fill::Full},
                        {2, 7, Fill::Pattern},
                        {133, 75, Fill::Pattern, PixelFormat::Grey8},
                        {133, 75, Fill::Pattern, PixelFormat::Bgra32}};
  ScoreScratch scratch;
  for (const Case& k : cases)
    for (int set = 1; set <= 5; ++set) {
      const Bitmap frame = frameOf(k.w, k.h, k.fill, 31 + set, k.format);
      Bitmap half, want;
      {
        VectorPaths plain(false);
        halvebitmap(frame, half);
        scoreframe(half, want, 1.05, set, scratch);
      }
      for (bool wide : {false, true}) {
        VectorPaths paths(wide);
        Bitmap S = test::patternBitmap(3, 3, PixelFormat::Grey8, 1);
        scorehalved(frame, S, 1.05, set, scratch);
        ASSERT_EQ(S, want) << k.w << " x " << k.h << " format " << int(k.format) << " set " << set
                           << (wide ? " wide" : " plain");
      }
    }
}

TEST(ScoringSpeedPaths, ScoreBytesInLanesMatchTheTable) {
  // The wide lanes compute the score byte instead of looking it up: every channel, preference
  // factors that keep the product small, wrap it past 16 bits (25) or make it negative.
  Bitmap D = test::patternBitmap(203, 61, PixelFormat::Grey8, 21);
  Bitmap full(203, 61, PixelFormat::Grey8);
  std::fill(full.data(), full.data() + full.byteCount(), 255);
  for (const Bitmap* d : {&D, &full})
    for (double q : {0.3, 1.0, 1.6, 25.0, -1.5})
      for (int c = 0; c < 3; ++c) {
        Bitmap plain(203, 61), wide(203, 61);
        {
          VectorPaths off(false);
          scorechannel(*d, plain, c, q);
        }
        scorechannel(*d, wide, c, q);
        ASSERT_EQ(wide, plain) << "q " << q << " channel " << c;
      }
}

TEST(ScoringSpeedPaths, ScoreFrameBytesDoNotDependOnTheThreadCount) {
  // Wide and low: many blocks of rows whose edges fall inside the blocks of the coarser levels.
  const Bitmap frame = frameOf(1501, 301, Fill::Pattern, 5);
  for (int set : {1, 4, 5}) {
    ScoreScratch scratch;
    Bitmap one, all;
    setThreadCount(1);
    scoreframe(frame, one, 1.1, set, scratch);
    setThreadCount(0);
    scoreframe(frame, all, 1.1, set, scratch);
    ASSERT_EQ(one, all) << "set " << set;
  }
}

}  // namespace
}  // namespace tavelon
