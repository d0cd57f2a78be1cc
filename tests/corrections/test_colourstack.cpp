// Colour-based stacking: the channel order and its ties, the levels, the merge rule with its
// border and tie, the recolouring, and a whole run with its names and list entries.
#include <gtest/gtest.h>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "corrections/colourstack.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

Bitmap solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  fillbitmap(bmp, makeColour(r, g, b));
  return bmp;
}

std::array<uint8_t, 3> px(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// A port that counts the progress protocol.
struct CountingPort : test::ScriptedPort {
  int started = 0, ready = 0;
  std::function<void()> onPump;
  void progressStart() override { ++started; }
  void progressReady() override { ++ready; }
  void pump() override {
    if (onPump) onPump();
  }
};

struct ColourRun : ::testing::Test {
  test::TempDir dir;
  AppState st;
  CountingPort ui;
  void SetUp() override {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
  }
  void add(const std::string& name, const Bitmap& b) {
    writeImageFile(b, dir.file(name), ".bmp");
    st.list.addMarked(name);
  }
};

}  // namespace

TEST(ColourStack, ChannelOrderFollowsTheTieRules) {
  struct Case {
    uint8_t b, g, r;
    Channel hi, mid, lo;
  } cases[] = {
      {0, 0, 0, kBlue, kGreen, kRed},        // black: all equal
      {0, 128, 255, kRed, kGreen, kBlue},    // blue < green < red
      {10, 200, 50, kGreen, kRed, kBlue},    // green top, blue < red
      {50, 200, 10, kGreen, kBlue, kRed},    // green top, red < blue
      {50, 200, 50, kGreen, kBlue, kRed},    // green top, blue = red
      {10, 100, 100, kRed, kGreen, kBlue},   // green = red above blue
      {100, 100, 200, kRed, kBlue, kGreen},  // blue = green below red
      {200, 10, 50, kBlue, kRed, kGreen},    // blue top, green < red
      {200, 50, 50, kBlue, kGreen, kRed},    // blue top, green = red
      {200, 200, 10, kBlue, kGreen, kRed},   // blue = green above red
  };
  for (const Case& c : cases) {
    const ChannelOrder o = channelOrder({c.b, c.g, c.r});
    EXPECT_EQ(o.hi, c.hi) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(o.mid, c.mid) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(o.lo, c.lo) << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
  const ChannelOrder o = channelOrder({0, 128, 255});
  EXPECT_EQ(o.dmid, 127);
  EXPECT_EQ(o.dlo, 255);
}

TEST(ColourStack, LevelTakesTheProductFirstAndRoundsHalvesToEven) {
  EXPECT_EQ(colourLevel(25, 50), 128);  // 127.5
  EXPECT_EQ(colourLevel(1, 4), 64);     // 63.75
  EXPECT_EQ(colourLevel(2, 4), 128);    // 127.5
  EXPECT_EQ(colourLevel(0, 7), 0);
  EXPECT_EQ(colourLevel(1, 3), 85);
}

TEST(ColourStack, StripKeepsTheStrongChannelAndRecoloursEveryPixel) {
  Bitmap b = solid(4, 3, 90, 180, 200);
  stripNonTarget(b, channelOrder({0, 128, 255}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(b, x, y), (std::array<uint8_t, 3>{0, 73, 200}));
  // A strong channel at most the difference leaves the other two at 0.
  Bitmap d = solid(1, 1, 50, 60, 127);
  stripNonTarget(d, channelOrder({0, 128, 255}));
  EXPECT_EQ(px(d, 0, 0), (std::array<uint8_t, 3>{0, 0, 127}));
}

TEST(ColourStack, MergeTakesTheCloserNeighbourhoodAndKeepsTheFirstOnATie) {
  AppState st;
  Bitmap result, score, depth;
  const ColourStackMaps m{&result, &score, &depth};
  const std::array<uint8_t, 3> black{0, 0, 0};
  const ChannelOrder o = channelOrder(black);
  // Dark in blue but not in green against dark in blue and green; red does not count.
  const Bitmap a = solid(6, 5, 100, 0, 0), b = solid(6, 5, 0, 100, 255);
  startColourMaps(a, m);
  mergeColourFrame(a, black, o, 0, st.depthPalette, m);    // D 100, F 0
  mergeColourFrame(b, black, o, 128, st.depthPalette, m);  // D 0, F 50: wins
  const Bitmap tie = solid(6, 5, 0, 100, 255);
  mergeColourFrame(tie, black, o, 255, st.depthPalette, m);  // the same D + F: no change
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inner = x > 0 && x < 5 && y > 0 && y < 4;
      EXPECT_EQ(px(result, x, y), inner ? px(b, x, y) : px(a, x, y)) << x << "," << y;
      const auto& pal = st.depthPalette[128];
      EXPECT_EQ(px(depth, x, y), inner ? pal : (std::array<uint8_t, 3>{255, 255, 0}));
      EXPECT_EQ(px(score, x, y), inner ? (std::array<uint8_t, 3>{0, 50, 128})
                                       : (std::array<uint8_t, 3>{255, 255, 0}));
    }
}

TEST(ColourStack, NeighbourhoodWeightsAndRounding) {
  // One bright blue pixel in the middle: s(blue) = 4 * 200 at the centre, 200 beside it.
  AppState st;
  Bitmap frame = solid(5, 5, 0, 0, 0);
  frame.row(2)[3 * 2] = 200;
  Bitmap result, score, depth;
  const ColourStackMaps m{&result, &score, &depth};
  const std::array<uint8_t, 3> target{0, 0, 0};
  startColourMaps(frame, m);
  mergeColourFrame(frame, target, channelOrder(target), 7, st.depthPalette, m);
  EXPECT_EQ(score.row(2)[3 * 2], (800 + 4) / 8);
  EXPECT_EQ(score.row(2)[3 * 1], (200 + 4) / 8);
  EXPECT_EQ(score.row(1)[3 * 1], 0);
  // A frame of another size is refused before anything changes.
  EXPECT_THROW(
      mergeColourFrame(solid(4, 5, 0, 0, 0), target, channelOrder(target), 0, st.depthPalette, m),
      SizeError);
}

TEST_F(ColourRun, SingleFrameGivesTheFrameLevelZeroAndTheInitialBorder) {
  const Bitmap f = test::patternBitmap(9, 7);
  add("a.bmp", f);
  const ColourStackReport rep = BnColorStartClick(st, ui, ColourStackParams{});
  EXPECT_TRUE(rep.ran);
  EXPECT_EQ(rep.frames, 1);
  EXPECT_EQ(st.bm.result, f);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inner = x > 0 && x < 8 && y > 0 && y < 6;
      EXPECT_EQ(px(st.bm.colourDepth, x, y),
                inner ? st.depthPalette[0] : (std::array<uint8_t, 3>{255, 255, 0}));
    }
  EXPECT_EQ(rep.resultFile, "qvcol_r0_g0_b0.bmp");
  EXPECT_EQ(st.list.lines.front(), "[_] qvcol_r0_g0_b0.bmp");
  EXPECT_EQ(st.lastOperationKind, kOpColourStacking);
  EXPECT_TRUE(st.depthMapPresent && st.stackResultPresent);
  EXPECT_EQ(st.bm.background, st.bm.result);
  EXPECT_EQ(st.framesInLastStack, 1);
  EXPECT_EQ(ui.started, 1);
  EXPECT_EQ(ui.ready, 1);
}

TEST_F(ColourRun, NamesUseTheTextsAsTypedAndTheDepthMapGoesSecond) {
  add("frame1.bmp", solid(6, 6, 10, 20, 30));
  add("frame2.bmp", solid(6, 6, 30, 20, 10));
  st.saveAs = "asis";
  st.saveDepthMap = true;
  st.addOriginalName = true;
  ColourStackParams p;
  p.red = "255", p.green = "0128", p.blue = " 7";
  const ColourStackReport rep = BnColorStartClick(st, ui, p);
  EXPECT_EQ(st.saveAs, ".bmp");
  EXPECT_EQ(rep.resultFile, "qvcol_r255_g0128_b 7_frame1.bmp");
  EXPECT_EQ(rep.depthFile, "qvmap_r255_g0128_b 7_frame1.bmp");
  ASSERT_EQ(st.list.count(), 4);
  EXPECT_EQ(st.list.lines[0], "[_] " + rep.resultFile);
  EXPECT_EQ(st.list.lines[1], "[_] " + rep.depthFile);
  EXPECT_EQ(decodeImageFile(dir.file(rep.depthFile)), st.bm.colourDepth);
  // A second run finds both names in the list and adds nothing.
  BnColorStartClick(st, ui, p);
  EXPECT_EQ(st.list.count(), 4);
}

TEST_F(ColourRun, StopAfterTheFirstFrameSavesWhatWasMerged) {
  add("a.bmp", solid(5, 5, 200, 200, 200));
  add("b.bmp", solid(5, 5, 0, 0, 0));
  ui.onPump = [&] { st.stop = true; };
  const ColourStackReport rep = BnColorStartClick(st, ui, ColourStackParams{});
  EXPECT_TRUE(rep.stopped);
  EXPECT_EQ(rep.frames, 1);
  EXPECT_EQ(px(st.bm.result, 2, 2), (std::array<uint8_t, 3>{200, 200, 200}));
  EXPECT_TRUE(std::filesystem::exists(dir.file("qvcol_r0_g0_b0.bmp")));
}

TEST_F(ColourRun, TinyFramesKeepTheFirstFrame) {
  add("a.bmp", solid(2, 5, 200, 200, 200));
  add("b.bmp", solid(2, 5, 0, 0, 0));
  BnColorStartClick(st, ui, ColourStackParams{});
  EXPECT_EQ(st.bm.result, solid(2, 5, 200, 200, 200));
}

TEST_F(ColourRun, BadInputIsRefusedWithoutLosingAnything) {
  add("a.bmp", solid(5, 5, 1, 2, 3));
  ColourStackParams p;
  p.green = "x";
  EXPECT_THROW(BnColorStartClick(st, ui, p), ConversionError);
  p.green = "256";
  EXPECT_THROW(BnColorStartClick(st, ui, p), Error);
  EXPECT_EQ(ui.started, 0);
  // A frame of another size: the progress window closes, nothing is written.
  add("b.bmp", solid(6, 5, 1, 2, 3));
  EXPECT_THROW(BnColorStartClick(st, ui, ColourStackParams{}), SizeError);
  EXPECT_EQ(ui.started, 1);
  EXPECT_EQ(ui.ready, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("qvcol_r0_g0_b0.bmp")));
  // Nothing marked: nothing happens.
  st.list.lines = {"[_] a.bmp"};
  st.list.recount();
  EXPECT_FALSE(BnColorStartClick(st, ui, ColourStackParams{}).ran);
}

TEST(ColourStack, MergeGivesTheSameBytesOnAnyThreadCount) {
  AppState st;
  const Bitmap a = test::patternBitmap(301, 203, PixelFormat::Bgr24, 3);
  const Bitmap b = test::patternBitmap(301, 203, PixelFormat::Bgr24, 4);
  const std::array<uint8_t, 3> t{40, 90, 160};
  auto run = [&](int threads) {
    setThreadCount(threads);
    Bitmap r, s, d;
    const ColourStackMaps m{&r, &s, &d};
    startColourMaps(a, m);
    mergeColourFrame(a, t, channelOrder(t), 0, st.depthPalette, m);
    mergeColourFrame(b, t, channelOrder(t), 200, st.depthPalette, m);
    return std::array<Bitmap, 3>{r, s, d};
  };
  const auto one = run(1), many = run(7);
  setThreadCount(0);
  EXPECT_EQ(one, many);
}
