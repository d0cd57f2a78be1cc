// The brightness index and the auto brightness run, the background-colour guess and the
// white-balance transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/error.h"
#include "corrections/brightness.h"
#include "corrections/correction_fixtures.h"

namespace tavelon {
namespace {

using test::grey;
using test::ScriptPort;
using test::SeriesFolder;
using test::solid;

TEST(Brightness, IndexRoundsHalvesToEven) {
  struct Case {
    uint8_t b, g, r, index;
  } cases[] = {
      {0, 0, 5, 0},                                            // S / 300000 = 0.5
      {0, 0, 15, 2},                                           // 1.5
      {100, 100, 100, 33}, {255, 255, 255, 85}, {0, 3, 0, 1},  // 177000 / 300000 = 0.59
  };
  for (const auto& c : cases) {
    Random rng(7);
    EXPECT_EQ(brightnessIndex(solid(20, 10, c.b, c.g, c.r), rng), c.index)
        << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
}

// The samples lie in the central 80 % (rows 1..8 and columns 1..8 of a 10 x 10 bitmap), each
// row drawn before its column; every call draws 2000 numbers.
TEST(Brightness, SamplesTheCentreRowBeforeColumn) {
  Bitmap b = grey(10, 10, 255);
  for (int y = 1; y <= 8; ++y)
    for (int x = 1; x <= 8; ++x) std::fill_n(b.row(y) + 3 * x, 3, uint8_t{0});
  Random rng(3);
  EXPECT_EQ(brightnessIndex(b, rng), 0);
  Random ref(3);
  for (int i = 0; i < 2000; ++i) ref(1);
  EXPECT_EQ(rng.seed(), ref.seed());

  // 40 wide, 400 high: the green byte is the row / 2, the others 0. S sums 59 * (row / 2).
  Bitmap tall(40, 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 40; ++x) tall.row(y)[3 * x + 1] = static_cast<uint8_t>(y / 2);
  Random draw(11), again(11);
  int64_t s = 0;
  for (int i = 0; i < 1000; ++i) {
    const int row = again(320) + 40;
    again(32);
    s += 59 * (row / 2);
  }
  EXPECT_EQ(brightnessIndex(tall, draw), static_cast<uint8_t>(std::nearbyint(s / 300000.0)));
}

TEST(Brightness, ShiftStopsEachChannelAtItsLimit) {
  Bitmap b = solid(2, 1, 250, 100, 5);
  shiftBrightness(b, 10);
  EXPECT_TRUE(b == solid(2, 1, 255, 110, 15));
  b = solid(2, 1, 250, 100, 5);
  shiftBrightness(b, -10);
  EXPECT_TRUE(b == solid(2, 1, 240, 90, 0));
}

// Frames of grey 30, 60, 90: the mean has index 20; 30 gains 10, 90 loses 10, 60 (d = 0) is
// saved unchanged under its "by" name and replaces its entry all the same.
TEST(Brightness, EveryMarkedFrameIsSavedAsByCopyInItsEntry) {
  SeriesFolder s;
  s.add("a.bmp", grey(8, 6, 30));
  s.add("note.bmp", grey(8, 6, 200), false);
  s.add("b.bmp", grey(8, 6, 60));
  s.add("c.bmp", grey(8, 6, 90));
  s.st.scored = true;
  ScriptPort ui(&s.st);
  Random rng(5);
  const CorrectionReport r = Autoadjustbrightness1Click({}, s.st, ui, rng);
  EXPECT_EQ(r.written, (std::vector<std::string>{"bya.bmp", "byb.bmp", "byc.bmp"}));
  EXPECT_EQ(s.st.list.lines, (std::vector<std::string>{"[X] bya.bmp", "[_] note.bmp", "[X] byb.bmp",
                                                       "[X] byc.bmp"}));
  EXPECT_EQ(s.st.saveAs, ".bmp");
  EXPECT_TRUE(s.read("bya.bmp") == grey(8, 6, 40));
  EXPECT_TRUE(s.read("byb.bmp") == grey(8, 6, 60));
  EXPECT_TRUE(s.read("byc.bmp") == grey(8, 6, 80));
  EXPECT_TRUE(s.read("a.bmp") == grey(8, 6, 30));
  EXPECT_FALSE(s.st.scored);
  // Only the averaging shows progress; the correction runs without it.
  EXPECT_EQ(ui.labels, std::vector<std::string>{"Averaging"});
  EXPECT_EQ(ui.readies, 1);
  // 1000 samples of the mean and 1000 of each frame, two numbers each.
  Random ref(5);
  for (int i = 0; i < 8000; ++i) ref(1);
  EXPECT_EQ(rng.seed(), ref.seed());
}

TEST(Brightness, NamesDropTheLastFourCharactersAndKeepTheSaveAsExtension) {
  SeriesFolder s;
  s.add("shot.jpeg.bmp", grey(4, 4, 50));
  s.add("x.bmp", grey(4, 4, 50));
  s.st.saveAs = ".png";
  ScriptPort ui;
  Random rng(1);
  const CorrectionReport r = Autoadjustbrightness1Click({}, s.st, ui, rng);
  EXPECT_EQ(r.written, (std::vector<std::string>{"byshot.jpeg.png", "byx.png"}));
  EXPECT_EQ(s.st.saveAs, ".png");
}

// The guess is the 100th of the 199 samples sorted by blue + 4 green + 2 red, equal keys kept
// in their sampling order; the reference sorts the same draws with a stable sort.
TEST(BackgroundGuess, MedianByKeyWithEqualKeysInSamplingOrder) {
  Bitmap b(23, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      // Many colours share a key: (4k, 0, 0), (0, k, 0) and (0, 0, 2k) all have key 4k.
      const int k = (x + y) % 9, kind = (x * 7 + y) % 3;
      p[0] = static_cast<uint8_t>(kind == 0 ? 4 * k : 0);
      p[1] = static_cast<uint8_t>(kind == 1 ? k : 0);
      p[2] = static_cast<uint8_t>(kind == 2 ? 2 * k : 0);
    }
  for (uint64_t seed : {1u, 2u, 99u}) {
    Random rng(seed), ref(seed);
    std::vector<std::array<uint8_t, 3>> samples;
    for (int i = 0; i < 199; ++i) {
      const int row = ref(17);
      const int col = ref(23);
      const uint8_t* p = b.row(row) + 3 * col;
      samples.push_back({p[0], p[1], p[2]});
    }
    std::stable_sort(samples.begin(), samples.end(), [](const auto& u, const auto& v) {
      return u[0] + 4 * u[1] + 2 * u[2] < v[0] + 4 * v[1] + 2 * v[2];
    });
    const auto& m = samples[99];
    EXPECT_EQ(searchbgcolour(b, rng), makeColour(m[2], m[1], m[0])) << seed;
    EXPECT_EQ(rng.seed(), ref.seed());
  }
  // A background that fills most of the picture is found despite specks.
  Bitmap bg = solid(50, 40, 30, 140, 200);
  for (int x = 0; x < 50; x += 3) std::fill_n(bg.row(x % 40) + 3 * x, 3, uint8_t{255});
  Random rng(4);
  EXPECT_EQ(searchbgcolour(bg, rng), makeColour(200, 140, 30));
}

TEST(WhiteBalance, CoefficientsOfGreyAndPureRed) {
  const WhiteBalance g = whiteBalanceFor(makeColour(128, 128, 128));
  EXPECT_EQ(g.lightness, 127);
  EXPECT_EQ(g.kB, -2);
  EXPECT_EQ(g.kG, -2);
  EXPECT_EQ(g.kR, -2);
  const WhiteBalance red = whiteBalanceFor(makeColour(255, 0, 0));
  EXPECT_EQ(red.lightness, 76);
  EXPECT_EQ(red.kB, 255);
  EXPECT_EQ(red.kG, 255);
  EXPECT_EQ(red.kR, -600);
  for (Colour dark : {makeColour(0, 0, 0), makeColour(0, 1, 1), makeColour(3, 0, 0)})
    EXPECT_THROW(whiteBalanceFor(dark), Error);
  EXPECT_EQ(whiteBalanceFor(makeColour(4, 0, 0)).lightness, 1);
}

TEST(WhiteBalance, TransformShiftsByTheLightnessOfEachPixel) {
  struct Case {
    Colour target;
    uint8_t in[3], out[3];  // blue, green, red
  } cases[] = {
      // A grey target darkens by at most one step: l <= 254 and (-2 l) div 255 truncates.
      {makeColour(128, 128, 128), {255, 255, 255}, {254, 254, 254}},
      {makeColour(128, 128, 128), {128, 128, 128}, {128, 128, 128}},  // l = 127: -254 div 255
      {makeColour(128, 128, 128), {0, 0, 0}, {0, 0, 0}},
      // The pure red target itself becomes nearly grey.
      {makeColour(255, 0, 0), {0, 0, 255}, {76, 76, 77}},
      {makeColour(255, 0, 0), {255, 255, 255}, {255, 255, 0}},  // limited per channel
      {makeColour(255, 0, 0), {10, 10, 10}, {19, 19, 0}},  // l = 9: 2295 div 255, -5400 div 255
  };
  for (const auto& c : cases) {
    Bitmap b = solid(3, 2, c.in[0], c.in[1], c.in[2]);
    applyWhiteBalance(b, whiteBalanceFor(c.target));
    EXPECT_TRUE(b == solid(3, 2, c.out[0], c.out[1], c.out[2]))
        << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " -> " << int(b.row(0)[0])
        << "," << int(b.row(0)[1]) << "," << int(b.row(0)[2]);
  }
}

}  // namespace
}  // namespace tavelon
