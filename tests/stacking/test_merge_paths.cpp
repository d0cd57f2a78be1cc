// The merge of a frame through the vector lanes against the one-pixel-at-a-time form, and the
// packed maps of the pass against the 24-bit maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "raster/arith.h"
#include "raster/cpu.h"
#include "stacking/engine.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {
using test::patternBitmap;

// The forms of the merge: one pixel at a time, SSE4.1 lanes alone, and AVX2 with SSE4.1 for
// what is left of a row.
enum class Path { Plain, Sse41, Avx2 };
const char* name(Path p) {
  return p == Path::Plain ? "plain" : p == Path::Sse41 ? "sse4.1" : "avx2";
}
bool available(Path p) {
  return p == Path::Plain || (p == Path::Sse41 ? haveSse41() : haveAvx2());
}
// Keeps the merge on one path for its lifetime.
struct OnPath {
  explicit OnPath(Path p) {
    setVectorPaths(p != Path::Plain);
    setAvx2Paths(p == Path::Avx2);
  }
  ~OnPath() {
    setVectorPaths(true);
    setAvx2Paths(true);
  }
  OnPath(const OnPath&) = delete;
  OnPath& operator=(const OnPath&) = delete;
};

// Random maps where best scores sit close to the frame's scores, so that every block holds
// pixels that are sharper, equal, one above (B + 1 = s, not taken) and below.
SharedBitmaps randomMaps(int w, int h, const Bitmap& S, int b, unsigned seed) {
  std::mt19937 rng(seed);
  SharedBitmaps bm;
  for (auto& f : bm.filter) f = patternBitmap(w, h, PixelFormat::Bgr24, rng());
  bm.threshold = patternBitmap(w, h, PixelFormat::Bgr24, rng());
  bm.lastScore = patternBitmap(w, h, PixelFormat::Bgr24, rng());
  for (int i = 0; i < 3; ++i) {
    bm.best[i] = patternBitmap(w, h, PixelFormat::Bgr24, rng());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int s = S.row(y / b)[3 * (x / b) + i];
        const int d = static_cast<int>(rng() % 7) - 3;
        if (rng() % 2) bm.best[i].row(y)[3 * x] = static_cast<uint8_t>(std::clamp(s + d, 0, 255));
      }
  }
  return bm;
}

void expectSame(const SharedBitmaps& a, const SharedBitmaps& b, const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(a.filter[i] == b.filter[i]) << what << " filter " << i;
    EXPECT_TRUE(a.best[i] == b.best[i]) << what << " best " << i;
  }
  EXPECT_TRUE(a.threshold == b.threshold) << what << " threshold";
  EXPECT_TRUE(a.lastScore == b.lastScore) << what << " last score";
}

TEST(StackMergePaths, VectorLanesGiveTheBytesOfThePlainMerge) {
  if (!haveSse41()) GTEST_SKIP() << "no vector path on this processor";
  struct Case {
    int w, h, b, level, minScore;
  };
  // Widths that run no block, one block of 16 or 32, blocks and tails (the merged part of a row
  // is w - 7b + 1 pixels wide); m from "always" to "never".
  const Case cases[] = {{9, 9, 1, 200, 0},     {23, 11, 1, 255, 1},  {24, 12, 2, 36, 1},
                        {61, 17, 1, 146, 40},  {77, 19, 2, 85, 30},  {100, 13, 2, 1, 85},
                        {133, 9, 1, 128, 100}, {40, 40, 2, 0, -2},   {38, 8, 1, 77, 2},
                        {45, 9, 2, 240, 20},   {230, 7, 1, 16, 255}, {210, 9, 2, 99, -1}};
  unsigned seed = 1;
  for (const Path path : {Path::Sse41, Path::Avx2})
    for (const Case& c : cases) {
      if (!available(path)) continue;
      for (int variant = 0; variant < 3; ++variant) {
        Bitmap S =
            patternBitmap((c.w + c.b - 1) / c.b, (c.h + c.b - 1) / c.b, PixelFormat::Bgr24, ++seed);
        if (variant == 1) std::fill(S.data(), S.data() + S.byteCount(), 255);
        if (variant == 2) std::fill(S.data(), S.data() + S.byteCount(), 0);
        const Bitmap frame = patternBitmap(c.w, c.h, PixelFormat::Bgr24, ++seed);
        SharedBitmaps plain = randomMaps(c.w, c.h, S, c.b, ++seed), vec = plain;
        {
          OnPath on(Path::Plain);
          updatebest(plain, frame, S, c.level, c.minScore, c.b);
        }
        {
          OnPath on(path);
          updatebest(vec, frame, S, c.level, c.minScore, c.b);
        }
        expectSame(plain, vec,
                   std::string(name(path)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                       " b " + std::to_string(c.b) + " variant " + std::to_string(variant));
      }
    }
}

// Every pair of best score B and score s at each scale, once through every path: with filter
// results of 255 and a frame of 0 the merged filter byte is the share A = Round(B F / s)
// itself, and with levels of 0 merged towards 255 the level is 255 - A.
TEST(StackMergePaths, EveryBestScoreAndScorePairGivesThePlainShare) {
  const int w = 262, h = 262;  // pixels 3 .. 258 of rows 3 .. 258 are merged
  Bitmap S(w, h, PixelFormat::Bgr24);
  SharedBitmaps start;
  for (auto& f : start.filter) {
    f = Bitmap(w, h, PixelFormat::Bgr24);
    std::fill(f.data(), f.data() + f.byteCount(), 255);
  }
  start.threshold = patternBitmap(w, h, PixelFormat::Bgr24, 3);
  start.lastScore = patternBitmap(w, h, PixelFormat::Bgr24, 4);
  for (int i = 0; i < 3; ++i) start.best[i] = Bitmap(w, h, PixelFormat::Bgr24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int i = 0; i < 3; ++i) {
        S.row(y)[3 * x + i] = static_cast<uint8_t>(y - 3);
        start.best[i].row(y)[3 * x] = static_cast<uint8_t>(x - 3);
        start.best[i].row(y)[3 * x + 2] = 0;
      }
  const Bitmap frame(w, h, PixelFormat::Bgr24);  // all 0
  SharedBitmaps plain = start;
  {
    OnPath on(Path::Plain);
    updatebest(plain, frame, S, 255, 30, 1);
  }
  const int F[3] = {51, 64, 85};
  for (int i = 0; i < 3; ++i)  // the reference form against the formula, at a few pairs
    for (const auto& [B, s] : {std::pair{0, 2}, {1, 4}, {7, 14}, {100, 255}, {253, 255}})
      EXPECT_EQ(plain.filter[i].row(s + 3)[3 * (B + 3)], roundDiv(B * F[i], s)) << B << " " << s;
  for (const Path path : {Path::Sse41, Path::Avx2}) {
    if (!available(path)) continue;
    SharedBitmaps vec = start;
    {
      OnPath on(path);
      updatebest(vec, frame, S, 255, 30, 1);
    }
    expectSame(plain, vec, name(path));
  }
}

// Frames merged together in one sweep give the bytes of merging them one after the other,
// on every path, at both scales.
TEST(StackMergePaths, FramesMergedTogetherMatchOneAfterTheOther) {
  for (const Path path : {Path::Plain, Path::Sse41, Path::Avx2})
    for (int b : {1, 2}) {
      if (!available(path)) continue;
      OnPath on(path);
      const int w = 85, h = 21;
      std::vector<Bitmap> frames, scores;
      for (unsigned k = 0; k < 3; ++k) {
        frames.push_back(patternBitmap(w, h, PixelFormat::Bgr24, 70 + k));
        scores.push_back(
            patternBitmap((w + b - 1) / b, (h + b - 1) / b, PixelFormat::Bgr24, 80 + k));
      }
      const SharedBitmaps start = randomMaps(w, h, scores[0], b, 90);
      ScorePlanes one, together;
      SharedBitmaps a = start, c = start;
      packmaps(one, a);
      packmaps(together, c);
      std::vector<FrameToMerge> run;
      for (int k = 0; k < 3; ++k) {
        mergeframe(one, a, frames[k], scores[k], 60 + 80 * k, 2, b);
        run.push_back({&frames[k], &scores[k], 60 + 80 * k});
      }
      mergeframes(together, c, run, 2, b);
      unpackmaps(one, a);
      unpackmaps(together, c);
      expectSame(a, c, std::string(name(path)) + " b " + std::to_string(b));
    }
}

TEST(StackMergePaths, FirstFramePlanesAreThoseOfAMergeIntoZeroMaps) {
  struct Case {
    int w, h, b, minScore;
  };
  const Case cases[] = {{40, 30, 1, 0}, {41, 29, 2, 1}, {64, 20, 2, 30}, {7, 7, 2, 1},
                        {5, 4, 1, 0},   {77, 9, 1, 85}, {90, 12, 2, -1}, {50, 11, 1, 100}};
  for (const Path path : {Path::Plain, Path::Sse41, Path::Avx2})
    for (const Case& c : cases) {
      if (!available(path)) continue;
      OnPath on(path);
      Bitmap S = patternBitmap((c.w + c.b - 1) / c.b, (c.h + c.b - 1) / c.b, PixelFormat::Bgr24, 9);
      S.row(0)[0] = 1;
      S.row(S.height() / 2)[3 * (S.width() / 2)] = 1;  // a fine score of 1 is not taken
      const Bitmap frame = patternBitmap(c.w, c.h, PixelFormat::Bgr24, 10);
      SharedBitmaps bm;
      for (auto& f : bm.filter) f = frame;
      bm.threshold = frame;
      ScorePlanes merged, first;
      startmaps(merged, c.w, c.h);
      mergeframe(merged, bm, frame, S, 170, c.minScore, c.b);
      firstmaps(first, c.w, c.h, S, 170, c.minScore, c.b);
      const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + name(path);
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(first.best[i] == merged.best[i]) << what;
        EXPECT_TRUE(first.level[i] == merged.level[i]) << what;
        EXPECT_TRUE(bm.filter[i] == frame) << what;  // the merge leaves the copies as they are
      }
      EXPECT_TRUE(first.lastComb == merged.lastComb) << what;
      EXPECT_TRUE(first.lastLevel == merged.lastLevel) << what;
      EXPECT_TRUE(bm.threshold == frame) << what;
    }
}

TEST(StackMergePaths, PackedMapsRoundTripAndKeepByteOne) {
  SharedBitmaps bm;
  for (auto& b : bm.best) b = patternBitmap(13, 7, PixelFormat::Bgr24, 5);
  bm.lastScore = patternBitmap(13, 7, PixelFormat::Bgr24, 6);
  const SharedBitmaps before = bm;
  ScorePlanes m;
  packmaps(m, bm);
  unpackmaps(m, bm);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bm.best[i] == before.best[i]);
  EXPECT_TRUE(bm.lastScore == before.lastScore);
  // Into new maps byte 1 is 0.
  SharedBitmaps fresh;
  unpackmaps(m, fresh);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      EXPECT_EQ(fresh.best[1].row(y)[3 * x + 1], 0);
      EXPECT_EQ(fresh.best[1].row(y)[3 * x + 2], before.best[1].row(y)[3 * x + 2]);
      EXPECT_EQ(fresh.lastScore.row(y)[3 * x], before.lastScore.row(y)[3 * x]);
    }
}

}  // namespace
}  // namespace tavelon
