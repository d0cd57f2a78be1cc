// The brush rules at the values that decide bytes, the colour fields and the end of a retouch
// editing with its names, questions and list entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "../app/scripted_port.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "editing/retouch.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

Bitmap filled(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.row(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return bmp;
}

const uint8_t* at(const Bitmap& b, int x, int y) {
  return b.row(y) + 3 * x;
}

Bitmap noise(int w, int h, uint64_t seed) {
  Bitmap b(w, h);
  Random rnd(seed);
  for (size_t i = 0; i < b.byteCount(); ++i) b.data()[i] = static_cast<uint8_t>(rnd(256));
  return b;
}

}  // namespace

TEST(Paintbrush, CentreRimAndColumnRange) {
  Bitmap pic = filled(40, 40, 0, 0, 0);
  paintbrushStroke(pic, 20, 20, 8, makeColour(255, 0, 0));
  EXPECT_EQ(at(pic, 20, 20)[2], 85);  // v = 3
  EXPECT_EQ(at(pic, 20, 20)[1], 0);
  EXPECT_EQ(at(pic, 26, 20)[2], 12);  // d = s = 6: v = Round(0.5625 * 32 + 3) = 21
  EXPECT_EQ(at(pic, 27, 20)[2], 0);   // d = 7 > s
  EXPECT_EQ(at(pic, 14, 20)[2], 12);

  // Small brushes paint the whole square, columns -r .. r - 1 only.
  Bitmap small = filled(20, 20, 0, 0, 0);
  paintbrushStroke(small, 10, 10, 4, makeColour(0, 0, 255));
  EXPECT_NE(at(small, 6, 6)[0], 0);  // corner, d = 6 > r
  EXPECT_NE(at(small, 13, 14)[0], 0);
  EXPECT_EQ(at(small, 14, 10)[0], 0);  // column + r is not painted
  EXPECT_EQ(at(small, 5, 10)[0], 0);

  // Near the paint colour the quarter step follows: 250 -> 252 -> 253.
  Bitmap near = filled(20, 20, 0, 0, 250);
  paintbrushStroke(near, 10, 10, 8, makeColour(255, 0, 0));
  EXPECT_EQ(at(near, 10, 10)[2], 253);
  // Painting at the picture's corner touches only what lies inside.
  Bitmap edge = filled(10, 10, 0, 0, 0);
  paintbrushStroke(edge, 0, 0, 8, makeColour(255, 255, 255));
  EXPECT_EQ(at(edge, 0, 0)[0], 85);
}

// The blur as its description reads, for comparison.
void blurReference(Bitmap& pic, int x, int y, int r, Random& rnd) {
  const int w = pic.width(), h = pic.height();
  if (!(r < y && y < h - r && r < x && x < w - r)) return;
  const int s = 3 * r / 4, n = (s / 4 + 4) * (s / 4 + 4), hh = s >> 1;
  auto in = [&](int a, int b) { return a >= 0 && b >= 0 && a < w && b < h; };
  for (int k = 0; k < n; ++k) {
    int yy = y + rnd(s) - hh;
    int xx = x + rnd(s) - hh;
    int t = rnd(s) - hh;
    int u = rnd(s) - hh;
    const int taps[8][2] = {{xx - 2, yy - 2},     {xx + 2, yy - 2},     {xx - 2, yy + 2},
                            {xx + 2, yy + 2},     {xx + u - 2, yy - t}, {xx + u + 2, yy - t},
                            {xx + u - 2, yy + t}, {xx + u + 2, yy + t}};
    bool ok = in(xx, yy);
    for (auto& tp : taps) ok = ok && in(tp[0], tp[1]);
    if (!ok) continue;
    for (int c = 0; c < 3; ++c) {
      int sum = 4 * pic.row(yy)[3 * xx + c] + 6;
      for (auto& tp : taps) sum += pic.row(tp[1])[3 * tp[0] + c];
      pic.row(yy)[3 * xx + c] = static_cast<uint8_t>(sum / 12);
    }
  }
}

TEST(Blur, PinnedSeedDrawsFourNumbersPerSample) {
  for (int r : {3, 4, 8, 20}) {
    Bitmap a = noise(60, 50, 7), b = a;
    Random ra(12345), rb(12345), count(12345);
    blurStroke(a, 30, 25, r, ra);
    blurReference(b, 30, 25, r, rb);
    EXPECT_EQ(a, b) << r;
    const int s = 3 * r / 4, n = (s / 4 + 4) * (s / 4 + 4);
    for (int i = 0; i < 4 * n; ++i) count(1);
    EXPECT_EQ(ra.seed(), count.seed()) << r;
  }
  // r = 8: 25 samples, some pixel changed.
  Bitmap c = noise(60, 50, 7);
  Random rc(1);
  blurStroke(c, 30, 25, 8, rc);
  EXPECT_NE(c, noise(60, 50, 7));
}

TEST(Blur, NothingNearTheEdgeAndFlatStaysFlat) {
  Bitmap a = noise(60, 50, 3);
  const Bitmap before = a;
  Random rnd(5);
  blurStroke(a, 8, 25, 8, rnd);   // x = r
  blurStroke(a, 30, 42, 8, rnd);  // y = H - r
  EXPECT_EQ(a, before);
  EXPECT_EQ(rnd.seed(), 5u);  // no numbers drawn
  Bitmap flat = filled(60, 50, 9, 100, 250);
  blurStroke(flat, 30, 25, 16, rnd);
  EXPECT_EQ(flat, filled(60, 50, 9, 100, 250));
  // A small brush close to the limit: samples with taps outside are skipped, not read.
  Bitmap tiny = noise(9, 9, 4);
  Bitmap ref = tiny;
  Random r1(77), r2(77);
  blurStroke(tiny, 2, 2, 1, r1);
  blurReference(ref, 2, 2, 1, r2);
  EXPECT_EQ(tiny, ref);
}

TEST(Sharpen, MovesTowardTheSharpenedCopyInsideR) {
  Bitmap pic = filled(40, 40, 100, 100, 100);
  Bitmap sharp = filled(40, 40, 200, 0, 100);
  sharpenStroke(pic, sharp, 20, 20, 8);
  EXPECT_EQ(at(pic, 20, 20)[0], 106);  // u = 16: Round((15*100 + 200) / 16) = 106.25
  EXPECT_EQ(at(pic, 20, 20)[1], 94);   // 1500 / 16 = 93.75
  EXPECT_EQ(at(pic, 27, 20)[0], 103);  // d = 7 < r: u = Round(0.765625 * 20 + 16) = 31
  EXPECT_EQ(at(pic, 28, 20)[0], 100);  // column + r
  EXPECT_EQ(at(pic, 12, 20)[0], 100);  // d = r
  // The copy is the unsharp mask of the picture at step 2, strength 90.
  Bitmap src = noise(40, 40, 2), copy, expect;
  makeSharpenedCopy(src, copy);
  unsharpmask(src, expect, 2, 90);
  EXPECT_EQ(copy, expect);
}

TEST(CleanBackground, WeightsByDistanceAndNegativeCorners) {
  CleanColours c = calculate_colours(makeColour(0, 0, 0), makeColour(255, 255, 255), "60", "45");
  Bitmap pic = filled(40, 40, 0, 0, 0);
  const Bitmap undo = pic;
  cleanBackgroundStroke(pic, undo, 20, 20, 8, c);
  EXPECT_EQ(at(pic, 20, 20)[0], 254);  // d = 0: g = 255
  EXPECT_EQ(at(pic, 23, 20)[1], 254);  // d = 3
  EXPECT_EQ(at(pic, 24, 20)[2], 190);  // d = 4: g = 255 - 64 = 191, 255 * 191 >> 8
  EXPECT_EQ(at(pic, 26, 20)[0], 111);  // d = 6: g = 112
  EXPECT_EQ(at(pic, 27, 20)[0], 0);    // d = 7 > s
  // r = 4 paints the whole square, column + r included; the corner's weight is -319.
  Bitmap small = filled(20, 20, 0, 0, 0);
  cleanBackgroundStroke(small, small, 10, 10, 4, c);
  EXPECT_EQ(at(small, 14, 14)[0], 194);
  EXPECT_EQ(at(small, 6, 6)[2], 194);
  EXPECT_EQ(at(small, 14, 10)[0], 0);  // d = 4 = r: g = 0 keeps the pixel
}

TEST(CleanBackground, TheTestReadsTheStrokeStartWithinTheRanges) {
  CleanColours c = calculate_colours(makeColour(100, 100, 100), makeColour(0, 0, 0), "60", "45");
  EXPECT_EQ(c.sY, 100);
  Bitmap undo = filled(30, 30, 100, 100, 100);
  undo.row(15)[3 * 15 + 2] = 146;        // channel sum 46: no match
  undo.row(15)[3 * 16 + 2] = 145;        // 45: match
  Bitmap pic = filled(30, 30, 7, 7, 7);  // the test does not read the picture
  cleanBackgroundStroke(pic, undo, 15, 15, 8, c);
  EXPECT_EQ(at(pic, 15, 15)[0], 7);
  EXPECT_EQ(at(pic, 16, 15)[0], 0);  // K = 0 at g = 255
  // A brightness range of 0 needs the exact brightness.
  CleanColours tight = calculate_colours(makeColour(100, 100, 100), 0, "0", "255");
  Bitmap u2 = filled(30, 30, 101, 100, 100);  // brightness (3030 + 5900 + 1100) div 100 = 100
  Bitmap p2 = filled(30, 30, 50, 50, 50);
  cleanBackgroundStroke(p2, u2, 15, 15, 8, tight);
  EXPECT_NE(at(p2, 15, 15)[0], 50);
  Bitmap u3 = filled(30, 30, 104, 100, 100);  // brightness 101
  Bitmap p3 = filled(30, 30, 50, 50, 50);
  cleanBackgroundStroke(p3, u3, 15, 15, 8, tight);
  EXPECT_EQ(at(p3, 15, 15)[0], 50);
  EXPECT_THROW(calculate_colours(0, 0, "6x", "45"), ConversionError);
}

TEST(CloneWithin, CopiesFromTheUndoAroundTheSourceToTheTarget) {
  Bitmap pic = filled(60, 60, 0, 0, 0);
  Bitmap undo = filled(60, 60, 0, 0, 0);
  undo.row(30)[3 * 40] = 200;
  // F = (20, 30), G = (40, 30): offset 20 pixels.
  cloneWithinStroke(pic, undo, 40, 30, 8, 20, 0);
  EXPECT_EQ(at(pic, 20, 30)[0], 50);  // w = 4: Round(200 / 4)
  EXPECT_EQ(at(pic, 40, 30)[0], 0);   // the source is not painted
  // Small differences snap halfway: 10 -> Round(10 / 4) = 2 -> (2 + 10) >> 1 = 6.
  Bitmap p2 = filled(60, 60, 0, 0, 0), u2 = filled(60, 60, 10, 0, 0);
  cloneWithinStroke(p2, u2, 40, 30, 8, 20, 0);
  EXPECT_EQ(at(p2, 20, 30)[0], 6);
  EXPECT_EQ(at(p2, 26, 30)[0], 0);  // d = 6 = s: not painted
  // A target beyond the picture is skipped.
  cloneWithinStroke(p2, u2, 5, 30, 8, 20, 0);
}

TEST(CloneToResult, ResultAndDepthMap) {
  Bitmap image = filled(50, 50, 200, 200, 200);
  Bitmap result = filled(60, 60, 0, 0, 0);
  Bitmap depth = filled(50, 50, 127, 127, 127);
  const std::array<uint8_t, 3> pal{0, 255, 20};
  cloneToResultStroke(image, result, &depth, 25, 25, 8, 5, -3, pal);
  EXPECT_EQ(at(result, 30, 22)[0], 50);  // shifted by (dx, dy)
  EXPECT_EQ(at(result, 25, 25)[0], 0);
  EXPECT_EQ(at(depth, 25, 25)[0], 96);   // Round((381 + 0 + 1) / 4): 95.5 to even
  EXPECT_EQ(at(depth, 25, 25)[1], 159);  // (381 + 256) / 4 = 159.25
  // Close colours: the result pixel takes the image pixel and the depth goes halfway.
  Bitmap r2 = filled(60, 60, 190, 200, 200);
  Bitmap d2 = filled(50, 50, 127, 127, 127);
  cloneToResultStroke(image, r2, &d2, 25, 25, 8, 0, 0, pal);
  EXPECT_EQ(at(r2, 25, 25)[0], 200);
  EXPECT_EQ(at(d2, 25, 25)[1], (159 + 255 + 1) >> 1);
  // Without a depth map only the result changes.
  Bitmap d3 = filled(50, 50, 127, 127, 127);
  Bitmap r3 = filled(60, 60, 0, 0, 0);
  cloneToResultStroke(image, r3, nullptr, 25, 25, 8, 0, 0, pal);
  EXPECT_EQ(d3, filled(50, 50, 127, 127, 127));
  EXPECT_EQ(clonePaletteIndex(2, 4), 127);
  EXPECT_EQ(clonePaletteIndex(4, 4), 255);
  EXPECT_EQ(clonePaletteIndex(1, 0), -1);
}

TEST(ColourFields, SwitchesColourAndArrows) {
  EXPECT_EQ(switchedChannelText("0"), "255");
  EXPECT_EQ(switchedChannelText("12"), "0");
  EXPECT_EQ(paintFromFields("255", "0", "0"), makeColour(255, 0, 0));
  EXPECT_EQ(paintFromFields("1", "2", "3"), Colour(1 + 512 + 3 * 65536));
  EXPECT_EQ(paintFromFields("", "0", "0"), std::nullopt);  // sorts below "0"
  EXPECT_EQ(paintFromFields("-1", "0", "0"), std::nullopt);
  EXPECT_THROW(paintFromFields("a", "0", "0"), ConversionError);
  EXPECT_EQ(brushArrowUp(8), 16);
  EXPECT_EQ(brushArrowUp(256), 256);
  EXPECT_EQ(brushArrowDown(9), 4);
  EXPECT_EQ(brushArrowDown(1), 1);
}

class BrushExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    st.list.folder = dir.folder();
    st.saveAs = ".png";
    st.loadedName = "a.png";
    writeImageFile(filled(20, 10, 1, 2, 3), dir.file("a.png"), ".png");
    st.list.lines = {"[X] a.png"};
    st.list.recount();
    view.mouseTool = kToolPaintbrush;
  }
  test::TempDir dir;
  AppState st;
  ImageViewState view;
  test::ScriptedPort ui;
  Bitmap picture = filled(20, 10, 9, 9, 9);
  Bitmap resultPicture;
};

TEST_F(BrushExitTest, SaveWithNewNameCountsUp) {
  view.changed = 1;
  BrushExit e = edbrushExit(st, view, ui, 1, picture, resultPicture);
  EXPECT_TRUE(e.saved);
  EXPECT_EQ(e.labelName, "qvenh-01.png");
  EXPECT_EQ(e.imageCaption, "TAVELON Image: qvenh-01.png");
  EXPECT_EQ(view.changed, 0);
  view.changed = 1;
  edbrushExit(st, view, ui, 1, picture, resultPicture);
  EXPECT_EQ(st.lastGeneratedName, "qvenh-02.png");
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[_] qvenh-02.png", "[_] qvenh-01.png", "[X] a.png"}));
  EXPECT_EQ(decodeImageFile(dir.file("qvenh-02.png")), picture);
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(BrushExitTest, NothingChangedOrDiscardSavesNothing) {
  BrushExit e = edbrushExit(st, view, ui, 1, picture, resultPicture);
  EXPECT_FALSE(e.saved);
  EXPECT_TRUE(e.hideColourDialog);
  view.changed = 1;
  e = edbrushExit(st, view, ui, 0, picture, resultPicture);
  EXPECT_FALSE(e.saved);
  EXPECT_EQ(view.changed, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("qvenh-01.png")));
}

TEST_F(BrushExitTest, OverwriteAsksForTheUsersFileOnly) {
  st.scored = st.backgroundReady = true;
  view.changed = 1;
  ui.answers = {Answer::Cancel};
  BrushExit e = edbrushExit(st, view, ui, 2, picture, resultPicture);
  ASSERT_EQ(ui.questions, std::vector<std::string>{"Overwrite a.png?"});
  EXPECT_EQ(ui.buttons[0], Buttons::YesCancel);
  EXPECT_TRUE(e.cancelled);
  EXPECT_EQ(view.changed, 0);
  EXPECT_EQ(decodeImageFile(dir.file("a.png")), filled(20, 10, 1, 2, 3));
  EXPECT_TRUE(st.scored);

  view.changed = 1;
  ui.answers = {Answer::Yes};
  e = edbrushExit(st, view, ui, 2, picture, resultPicture);
  EXPECT_TRUE(e.saved);
  EXPECT_EQ(decodeImageFile(dir.file("a.png")), picture);
  EXPECT_FALSE(st.scored);  // a marked image was overwritten
  EXPECT_FALSE(st.backgroundReady);
  EXPECT_EQ(st.list.count(), 1);

  // A generated name is overwritten without a question; the extension follows the name.
  st.loadedName = "qvstack.bmp";
  view.changed = 1;
  e = edbrushExit(st, view, ui, 2, picture, resultPicture);
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(st.saveAs, ".bmp");
  EXPECT_TRUE(std::filesystem::exists(dir.file("qvstack.bmp")));
}

TEST_F(BrushExitTest, CloneToResultSavesTheResultAndDepthMap) {
  view.mouseTool = kToolCloneToResult;
  view.changed = 1;
  st.saveDepthMap = true;
  st.bm.colourDepth = filled(20, 10, 127, 127, 127);
  resultPicture = filled(20, 10, 50, 60, 70);
  BrushExit e = edbrushExit(st, view, ui, 1, picture, resultPicture);
  EXPECT_EQ(e.resultCaption, "TAVELON Image: qvsharpclone.png");
  EXPECT_EQ(st.bm.result, resultPicture);
  EXPECT_EQ(decodeImageFile(dir.file("qvsharpclone.png")), resultPicture);
  EXPECT_TRUE(std::filesystem::exists(dir.file("qvmapclone.png")));
  EXPECT_EQ(st.list.lines[0], "[_] qvsharpclone.png");
  EXPECT_EQ(st.list.lines[1], "[_] qvmapclone.png");
  EXPECT_FALSE(std::filesystem::exists(dir.file("qvenh-01.png")));
}

TEST_F(BrushExitTest, AFailedSaveKeepsTheChanges) {
  st.list.folder = dir.folder() + "missing/";
  view.changed = 1;
  EXPECT_THROW(edbrushExit(st, view, ui, 1, picture, resultPicture), FileError);
  EXPECT_EQ(view.changed, 1);
}

}  // namespace tavelon
