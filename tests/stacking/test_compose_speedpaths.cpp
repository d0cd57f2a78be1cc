// The composition's fast paths (vector lanes, pipelined rows) against the plain forms: the
// same bytes on odd sizes, extreme values and every option that changes the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "raster/cpu.h"
#include "raster/parallel.h"
#include "stack_support.h"
#include "stacking/engine.h"
#include "stacking/stackrun.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {
using test::patternBitmap;

using test::VectorPaths;

struct Threads {
  explicit Threads(int n) { setThreadCount(n); }
  ~Threads() { setThreadCount(0); }
};

// Filter results and best maps of w x h: random, or every byte v when v >= 0.
void mixInputs(AppState& st, int w, int h, unsigned seed, int v = -1) {
  for (int i = 0; i < 3; ++i) {
    st.bm.filter[i] = patternBitmap(w, h, PixelFormat::Bgr24, seed + i);
    st.bm.best[i] = patternBitmap(w, h, PixelFormat::Bgr24, seed + 10 + i);
    if (v >= 0) {
      std::fill(st.bm.filter[i].data(), st.bm.filter[i].data() + st.bm.filter[i].byteCount(), v);
      std::fill(st.bm.best[i].data(), st.bm.best[i].data() + st.bm.best[i].byteCount(), v);
    }
  }
}

// result and level map of mixfilters with the vector paths on or off.
std::pair<Bitmap, Bitmap> mixWith(AppState& st, const StackParams& p, bool vector) {
  VectorPaths paths(vector);
  mixfilters(st, p);
  return {st.bm.result, st.bm.levelMap};
}

TEST(StackComposePaths, MixLanesMatchThePlainMixOnEverySetting) {
  struct Case {
    int w, h, fill;
  };
  // Widths below one block of lanes, with tails of every kind, and all-0 / all-255 maps.
  const Case cases[] = {{1, 3, -1},   {5, 4, -1}, {8, 2, -1},  {37, 9, -1},
                        {133, 7, -1}, {21, 5, 0}, {21, 5, 255}};
  unsigned seed = 3;
  for (const Case& c : cases) {
    AppState st;
    mixInputs(st, c.w, c.h, seed += 20, c.fill);
    for (int setting = 0; setting <= 10; ++setting) {
      StackParams p;
      p.smart = setting == 0;
      p.fixedMix = setting == 0 ? 2 : setting;
      const auto fast = mixWith(st, p, true), plain = mixWith(st, p, false);
      const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " fill " +
                               std::to_string(c.fill) + " mix " + std::to_string(setting);
      EXPECT_TRUE(fast.first == plain.first) << what << " result";
      EXPECT_TRUE(fast.second == plain.second) << what << " levels";
    }
  }
}

// The lanes hold the weights in 16 bits and rely on 0 <= wF, wM and wF + wM <= 255: every triple
// of byte scores, each filter byte one of the extremes or random.
TEST(StackComposePaths, SmartMixLanesMatchForEveryScoreTriple) {
  AppState st;
  mixInputs(st, 256, 256, 7);
  std::mt19937 rng(11);
  for (int i = 0; i < 3; ++i)
    for (size_t k = 0; k < st.bm.filter[i].byteCount(); ++k) {
      const unsigned r = rng() % 4;
      st.bm.filter[i].data()[k] = r == 0 ? 0 : (r == 1 ? 255 : static_cast<uint8_t>(rng()));
    }
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      st.bm.best[0].row(y)[3 * x] = static_cast<uint8_t>(x);
      st.bm.best[1].row(y)[3 * x] = static_cast<uint8_t>(y);
    }
  StackParams p;
  for (int s2 = 0; s2 < 256; ++s2) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) st.bm.best[2].row(y)[3 * x] = static_cast<uint8_t>(s2);
    const auto fast = mixWith(st, p, true), plain = mixWith(st, p, false);
    ASSERT_TRUE(fast.first == plain.first) << "coarse score " << s2;
    ASSERT_TRUE(fast.second == plain.second) << "coarse score " << s2;
  }
}

// Maps for blendlowscore: scores spread below and above T = 5m + 16, or every byte v.
void blendInputs(AppState& st, int w, int h, unsigned seed, int scoreRange, int v = -1) {
  st.bm.levelMap = patternBitmap(w, h, PixelFormat::Bgr24, seed);
  st.bm.result = patternBitmap(w, h, PixelFormat::Bgr24, seed + 1);
  st.bm.filter[2] = patternBitmap(w, h, PixelFormat::Bgr24, seed + 2);
  st.bm.background = patternBitmap(w, h, PixelFormat::Bgr24, seed + 3);
  for (Bitmap* b : {&st.bm.levelMap, &st.bm.result, &st.bm.filter[2], &st.bm.background})
    if (v >= 0) std::fill(b->data(), b->data() + b->byteCount(), v);
  if (v < 0)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) st.bm.levelMap.row(y)[3 * x] %= scoreRange;
}

// The blend through the lanes and the pipelined smoothing (on 1, 3 and all threads) against the
// plain blend and the four-class scan: widths of one and several pixel blocks, tiny maps.
TEST(StackComposePaths, LowScoreBlendLanesAndPipelineMatchThePlainScan) {
  struct Case {
    int w, h, minScore, scoreRange, fill;
  };
  const Case cases[] = {{6, 6, 1, 40, -1},       {7, 7, 1, 40, -1},    {9, 8, 1, 40, -1},
                        {37, 29, 2, 40, -1},     {300, 11, 0, 30, -1}, {777, 23, 1, 50, -1},
                        {530, 40, 255, 256, -1}, {517, 9, -3, 4, -1},  {61, 12, 1, 40, 255},
                        {61, 12, 60, 40, 255},   {45, 10, 1, 40, 0}};
  unsigned seed = 5;
  for (const Case& c : cases) {
    StackParams p;
    p.minScore = c.minScore;
    AppState plain;
    blendInputs(plain, c.w, c.h, seed += 10, c.scoreRange, c.fill);
    {
      VectorPaths off(false);
      blendlowscore(plain, p);
    }
    for (int threads : {1, 3, 0}) {
      Threads t(threads);
      AppState fast;
      blendInputs(fast, c.w, c.h, seed, c.scoreRange, c.fill);
      blendlowscore(fast, p);
      const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " m " +
                               std::to_string(c.minScore) + " threads " + std::to_string(threads);
      EXPECT_TRUE(fast.bm.result == plain.bm.result) << what;
      EXPECT_TRUE(fast.bm.levelMap == plain.bm.levelMap) << what;
    }
  }
}

// finishmaps through the lanes (colours, low-score blend, threshold percent) against the plain
// loops: rows and widths around the 5-pixel border, minimum scores that do and do not fill gaps
// (3m as a byte, up to 255), percent 0, 1, 30 and 100, level 255 and all-255 maps.
TEST(StackComposePaths, FinishedMapsMatchThePlainLoops) {
  struct Case {
    int w, h, minScore, percent, scoreRange, fill;
  };
  const Case cases[] = {{11, 11, 1, 0, 8, -1},    {12, 12, 1, 0, 8, -1},   {13, 14, 0, 0, 3, -1},
                        {77, 31, 1, 30, 8, -1},   {133, 33, 2, 1, 30, -1}, {70, 40, 86, 100, 8, -1},
                        {45, 35, 5, 30, 256, -1}, {40, 36, 1, 30, 8, 255}, {40, 36, 1, 0, 8, 0},
                        {50, 30, 85, 0, 256, -1}};
  unsigned seed = 9;
  for (const Case& c : cases) {
    auto inputs = [&](AppState& st) {
      st.bm.levelMap = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed);
      st.bm.lastScore = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed + 1);
      st.bm.result = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed + 2);
      st.bm.threshold = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed + 3);
      st.bm.background = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed + 4);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          uint8_t* px = st.bm.levelMap.row(y) + 3 * x;
          px[0] %= c.scoreRange;
          if ((x + y) % 7 == 0) px[2] = 255;
        }
      for (Bitmap* b :
           {&st.bm.levelMap, &st.bm.lastScore, &st.bm.result, &st.bm.threshold, &st.bm.background})
        if (c.fill >= 0) std::fill(b->data(), b->data() + b->byteCount(), c.fill);
      for (int L = 0; L < 257; ++L)
        st.depthPalette[L] = {static_cast<uint8_t>(L), static_cast<uint8_t>(255 - L / 2),
                              static_cast<uint8_t>(L * 7)};
    };
    StackParams p;
    p.minScore = c.minScore;
    p.percent = c.percent;
    SilentPort port;
    AppState plain, fast;
    inputs(plain);
    inputs(fast);
    {
      VectorPaths off(false);
      finishmaps(plain, port, p);
    }
    finishmaps(fast, port, p);
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " m " +
                             std::to_string(c.minScore) + " p " + std::to_string(c.percent);
    EXPECT_TRUE(fast.bm.result == plain.bm.result) << what;
    EXPECT_TRUE(fast.bm.levelMap == plain.bm.levelMap) << what;
    EXPECT_TRUE(fast.bm.colourDepth == plain.bm.colourDepth) << what;
    seed += 10;
  }
}

// The pass leaves its best-score and last-score maps as planes: mixing and finishing from them
// gives the bytes of the 24-bit maps (whose unused byte 1 is random here), with the lanes on and
// off, on widths with and without a tail of lanes.
TEST(StackComposePaths, PlanesOfThePassComposeLikeTheTwentyFourBitMaps) {
  for (const auto& [w, h] : {std::pair{37, 41}, std::pair{64, 33}}) {
    for (bool vector : {false, true}) {
      VectorPaths paths(vector);
      auto inputs = [&](AppState& st) {
        mixInputs(st, w, h, 40 + w);
        st.bm.lastScore = patternBitmap(w, h, PixelFormat::Bgr24, 77);
        st.bm.threshold = patternBitmap(w, h, PixelFormat::Bgr24, 78);
        st.bm.background = patternBitmap(w, h, PixelFormat::Bgr24, 79);
      };
      StackParams p;
      p.percent = 30;
      SilentPort port;
      AppState wide, planar;
      inputs(wide);
      inputs(planar);
      packmaps(scorePlanes(planar), planar.bm);
      for (auto& b : planar.bm.best) b.release();
      planar.bm.lastScore.release();
      for (AppState* st : {&wide, &planar}) {
        mixfilters(*st, p);
        finishmaps(*st, port, p);
      }
      const std::string what = std::to_string(w) + (vector ? " lanes" : " plain");
      EXPECT_TRUE(planar.bm.result == wide.bm.result) << what;
      EXPECT_TRUE(planar.bm.levelMap == wide.bm.levelMap) << what;
      EXPECT_TRUE(planar.bm.colourDepth == wide.bm.colourDepth) << what;
      // unpackmaps gives the 24-bit maps back (byte 1 now 0) and empties the planes.
      unpackmaps(planar);
      EXPECT_FALSE(scorePlanes(planar).filled);
      EXPECT_TRUE(scorePlanes(planar).lastLevel.empty());
      for (int i = 0; i < 3; ++i)
        for (int x = 0; x < w; ++x) {
          EXPECT_EQ(planar.bm.best[i].row(h - 1)[3 * x], wide.bm.best[i].row(h - 1)[3 * x]);
          EXPECT_EQ(planar.bm.best[i].row(h - 1)[3 * x + 2], wide.bm.best[i].row(h - 1)[3 * x + 2]);
        }
    }
  }
}

// Every pair of result and threshold bytes through the percent mix, for a few percents.
TEST(StackComposePaths, ThresholdPercentLanesMatchForEveryBytePair) {
  for (int percent : {1, 30, 50, 99}) {
    auto inputs = [&](AppState& st) {
      st.bm.levelMap.reset(256, 256);
      std::fill(st.bm.levelMap.data(), st.bm.levelMap.data() + st.bm.levelMap.byteCount(), 200);
      st.bm.lastScore = st.bm.levelMap;
      st.bm.background = st.bm.levelMap;
      st.bm.result.reset(256, 256);
      st.bm.threshold.reset(256, 256);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          for (int k = 0; k < 3; ++k) {
            st.bm.result.row(y)[3 * x + k] = static_cast<uint8_t>(x);
            st.bm.threshold.row(y)[3 * x + k] = static_cast<uint8_t>(y);
          }
    };
    StackParams p;
    p.percent = percent;
    SilentPort port;
    AppState plain, fast;
    inputs(plain);
    inputs(fast);
    {
      VectorPaths off(false);
      finishmaps(plain, port, p);
    }
    finishmaps(fast, port, p);
    EXPECT_TRUE(fast.bm.result == plain.bm.result) << "percent " << percent;
  }
}

// The overlay: the mix as written on the copied result, and the enhancements (curves as one
// table, saturation from a table) against the routines one after another; sizes down to one
// row, all-0 and all-255 images and a random one.
TEST(StackComposePaths, OverlayAndEnhancementsMatchThePlainRoutines) {
  struct Case {
    int w, h, fill;
  };
  const Case cases[] = {{1, 1, -1},   {5, 2, -1}, {33, 3, -1},
                        {64, 17, -1}, {19, 9, 0}, {19, 9, 255}};
  unsigned seed = 21;
  for (const Case& c : cases) {
    AppState fast, plain;
    for (AppState* st : {&fast, &plain}) {
      st->bm.result = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed);
      st->bm.colourDepth = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed + 1);
      if (c.fill >= 0)
        std::fill(st->bm.result.data(), st->bm.result.data() + st->bm.result.byteCount(), c.fill);
    }
    seed += 10;
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
    mixoverlay(fast);
    Bitmap mixed = plain.bm.result;
    for (int y = 1; y < c.h - 1; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* o = mixed.row(y) + 3 * x;
        const int g = (11 * o[0] + 59 * o[1] + 30 * o[2] + 50) / 100;
        for (int k = 0; k < 3; ++k)
          o[k] = static_cast<uint8_t>((g + plain.bm.colourDepth.row(y)[3 * x + k]) / 2);
      }
    EXPECT_TRUE(fast.bm.overlay == mixed) << what;
    plain.bm.overlay = mixed;
    enhanceoverlay(fast);
    autoenhance(fast);
    {
      VectorPaths off(false);
      enhanceoverlay(plain);
      autoenhance(plain);
    }
    EXPECT_TRUE(fast.bm.overlay == plain.bm.overlay) << what;
    EXPECT_TRUE(fast.bm.result == plain.bm.result) << what;
    for (int s : {0, 37, 99, 101, 250}) {  // saturation down, up, around 100 %
      Bitmap a = mixed, b = mixed;
      stacking::setsat(a, s);
      {
        VectorPaths off(false);
        stacking::setsat(b, s);
      }
      EXPECT_TRUE(a == b) << what << " saturation " << s;
    }
  }
}

// The end of a run overlaps the overlay and the enhancement with the encoding: the overlay is
// still mixed from the result before its enhancement, the files hold the final bitmaps, and the
// window sees the same sequence of images.
TEST(StackComposePaths, RunEndOverlapsKeepOverlayFilesAndShownImages) {
  const std::vector<Bitmap> frames = makeDemoSeries(72, 54, 3, 0);
  struct Run {
    test::TempDir dir;
    AppState st;
    test::RecordingPort port;
    std::string result, depth;
  };
  auto run = [&](Run& r, const std::string& stem, bool enhance) {
    test::listSeries(r.st, r.dir, frames, stem);
    r.st.saveAs = ".bmp";
    r.st.saveDepthMap = true;
    StackFields f;
    f.autoEnhance = enhance;
    BnGoStackClick(r.st, r.port, f);
    r.result = r.st.list.nameAt(0);
    r.depth = r.st.list.nameAt(1);
  };
  Run plain, enhanced;
  run(plain, "a_", false);
  run(enhanced, "b_", true);
  EXPECT_EQ(enhanced.st.bm.overlay, plain.st.bm.overlay);
  AppState expect;
  expect.bm.result = plain.st.bm.result;
  autoenhance(expect);
  EXPECT_EQ(enhanced.st.bm.result, expect.bm.result);
  for (Run* r : {&plain, &enhanced}) {
    EXPECT_EQ(decodeImageFile(r->dir.file(r->result)), r->st.bm.result) << r->result;
    EXPECT_EQ(decodeImageFile(r->dir.file(r->depth)), r->st.bm.colourDepth) << r->depth;
    EXPECT_EQ(r->port.imageCaptions,
              std::vector<std::string>{" Overlay: Stacked image + depth map "});
  }
  EXPECT_EQ(plain.result, "qvstk#4_sup1.bmp");
  EXPECT_EQ(enhanced.depth, "qvmap#4_sup1_en.bmp");
  // The last images shown as results: the finished maps, the enhanced result, the written one.
  auto last = [](const std::vector<std::string>& v, size_t n) {
    return std::vector<std::string>(v.end() - static_cast<long>(std::min(n, v.size())), v.end());
  };
  const std::string progress = "TAVELON: Stacking in progress...";
  EXPECT_EQ(
      last(enhanced.port.resultCaptions, 3),
      (std::vector<std::string>{progress, progress, "TAVELON: R e s u l t  " + enhanced.result}));
  EXPECT_EQ(last(plain.port.resultCaptions, 2),
            (std::vector<std::string>{progress, "TAVELON: R e s u l t  " + plain.result}));
}

// Widening and narrowing patches with the disc as byte offsets against the plain loop: radii
// around the map size, minimum scores that take few and many pixels.
TEST(StackComposePaths, PatchResizingMatchesThePlainLoop) {
  struct Case {
    int w, h, patch, minScore;
  };
  const Case cases[] = {{9, 9, 4, 3},   {9, 9, 5, 3},    {31, 17, 1, 2},  {31, 17, -1, 2},
                        {40, 33, 3, 8}, {40, 33, -3, 8}, {57, 41, 6, 30}, {57, 41, -5, 85}};
  unsigned seed = 31;
  for (const Case& c : cases) {
    AppState fast, plain;
    for (AppState* st : {&fast, &plain}) {
      st->bm.levelMap = patternBitmap(c.w, c.h, PixelFormat::Bgr24, seed);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) st->bm.levelMap.row(y)[3 * x] %= 6 * c.minScore + 1;
    }
    seed += 3;
    StackParams p;
    p.patch = c.patch;
    p.minScore = c.minScore;
    resizepatches(fast, p);
    {
      VectorPaths off(false);
      resizepatches(plain, p);
    }
    EXPECT_TRUE(fast.bm.levelMap == plain.bm.levelMap)
        << c.w << " x " << c.h << " R " << c.patch << " m " << c.minScore;
  }
}

}  // namespace
}  // namespace tavelon
