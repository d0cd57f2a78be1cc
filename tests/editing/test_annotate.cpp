// Scale bar, drawing a picture onto another, the larger frame, the annotation names and the
// runs over all marked images.
#include <gtest/gtest.h>

#include <cstring>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "editing/annotate.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::ScriptedPort;
using test::TempDir;

Bitmap plain(int w, int h, uint8_t v) {
  Bitmap b(w, h);
  std::memset(b.data(), v, b.byteCount());
  return b;
}

// The bounding box of the pixels that are not v, or an empty box.
Box changedBox(const Bitmap& b, uint8_t v) {
  // The box starts inside out, so a picture without changes returns {width, height, -1, -1}; the
  // clipping cases rely on that to mean "nothing drawn".
  Box box{b.width(), b.height(), -1, -1};
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const uint8_t* p = b.row(y) + 3 * x;
      // One differing channel is enough to count the pixel as changed.
      if (p[0] == v && p[1] == v && p[2] == v) continue;
      box.x1 = std::min(box.x1, x);
      box.y1 = std::min(box.y1, y);
      box.x2 = std::max(box.x2, x);
      box.y2 = std::max(box.y2, y);
    }
  return box;
}

struct Folder {
  TempDir dir;
  AppState st;
  ScriptedPort ui;
  ImageViewState view;
  Folder() {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
  }
  // The file is written before its line is listed, and recount brings the marked count into step
  // with lines pushed in by hand.
  void add(const std::string& name, const Bitmap& b, bool marked = true) {
    writeImageFile(b, dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    st.list.recount();
  }
  Bitmap read(const std::string& name) { return decodeImageFile(dir.file(name)); }
};

void expectBox(const Box& b, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(b.x1, x1);
  EXPECT_EQ(b.y1, y1);
  EXPECT_EQ(b.x2, x2);
  EXPECT_EQ(b.y2, y2);
}

}  // namespace

TEST(Annotate, ScaleBarCoversItsPixelsAndStopsAtTheEdge) {
  Bitmap pic = plain(200, 100, 255);
  drawScaleBar(pic, 20, 30, ScaleBarParams{});
  // Both ends are inclusive: the default bar of 105 x 10 pixels runs from 20 to 20 + 105 - 1 = 124
  // and from 30 to 39.
  expectBox(changedBox(pic, 255), 20, 30, 124, 39);
  EXPECT_EQ(pic.row(30)[3 * 20], 0);

  Bitmap edge = plain(200, 100, 255);
  ScaleBarParams silver{"105", "10", 0xC0C0C0, false};
  drawScaleBar(edge, 150, 95, silver);  // runs past the right and the bottom edge
  // Unclipped, the bar would end at 254, 104; the picture cuts it at 199, 99.
  expectBox(changedBox(edge, 255), 150, 95, 199, 99);
  EXPECT_EQ(edge.row(99)[3 * 199], 0xC0);

  Bitmap none = plain(20, 20, 255);
  // A length of zero or below draws nothing and raises no error, unlike text that is no number.
  drawScaleBar(none, 5, 5, ScaleBarParams{"0", "10"});
  drawScaleBar(none, 5, 5, ScaleBarParams{"-4", "10"});
  drawScaleBar(none, 20, 5, ScaleBarParams{});  // starts beyond the picture
  EXPECT_EQ(none, plain(20, 20, 255));
  EXPECT_THROW(drawScaleBar(none, 5, 5, ScaleBarParams{"1o5", "10"}), ConversionError);
}

TEST(Annotate, DrawBitmapClipsOnEverySide) {
  Bitmap stamp = plain(4, 3, 9);
  struct Case {
    int x, y;
    // The box expected after clipping the 4 x 3 stamp. At -1, -1 its first column and row are
    // lost, leaving 0..2 by 0..1; at x = -4 or x = 10 it lies just outside, which gives the empty
    // box.
    Box box;
  } cases[] = {{2, 2, {2, 2, 5, 4}},
               {-1, -1, {0, 0, 2, 1}},
               {8, 8, {8, 8, 9, 9}},
               {-4, 0, {10, 10, -1, -1}},
               {10, 0, {10, 10, -1, -1}}};
  for (const Case& c : cases) {
    // A fresh picture per case keeps earlier stamps out of the measured box.
    Bitmap pic = plain(10, 10, 255);
    drawBitmapAt(pic, stamp, c.x, c.y);
    Box b = changedBox(pic, 255);
    expectBox(b, c.box.x1, c.box.y1, c.box.x2, c.box.y2);
  }
}

TEST(Annotate, Names) {
  EXPECT_EQ(annotatedName("a.jpg", "enh", ".png"), "enha.png");
  EXPECT_EQ(annotatedName("a.jpg", "enh#", ".jpg"), "enh#a.jpg");
  // A name that already starts with the prefix does not get it twice. The whole prefix has to
  // match: "enha.jpg" does not start with "enh#", so that one is added in the last case.
  EXPECT_EQ(annotatedName("enha.jpg", "enh", ".jpg"), "enha.jpg");
  EXPECT_EQ(annotatedName("enh#a.jpg", "enh#", ".bmp"), "enh#a.bmp");
  EXPECT_EQ(annotatedName("enha.jpg", "enh#", ".jpg"), "enh#enha.jpg");

  Folder f;
  f.st.outputPrefix = "zz";  // the search keeps its own "qv"
  EXPECT_EQ(nextQvenhName(f.st), "qvenh-01.bmp");
  for (int j = 1; j <= 9; ++j)
    test::writeBytes(f.dir.file("qvenh-0" + std::to_string(j) + ".bmp"), "x");
  EXPECT_EQ(nextQvenhName(f.st), "qvenh-10.bmp");
  test::writeBytes(f.dir.file("qvenh-10.bmp"), "x");
  EXPECT_EQ(nextQvenhName(f.st), "qvenh-11.bmp");
  f.st.saveAs = "asis";
  f.st.loadedName = "x.png";
  // "asis" takes the extension of the loaded name. The taken names all end in .bmp, so counting
  // starts again at 01 for .png.
  EXPECT_EQ(nextQvenhName(f.st), "qvenh-01.png");
}

TEST(Annotate, SaveOfTheShownPictureTakesTheNextFreeName) {
  Folder f;
  Bitmap pic = plain(30, 20, 200);
  auto draw = [](Bitmap& p, int x, int y) { drawScaleBar(p, x, y, ScaleBarParams{}); };
  // No click yet: nothing.
  EXPECT_FALSE(BNSaveTextClick(f.st, f.ui, f.view, false, pic, draw).done);
  f.view.lastClickX = 3;
  f.view.lastClickY = 4;
  f.view.changed = 1;
  AnnotationSave s = BNSaveTextClick(f.st, f.ui, f.view, false, pic, draw);
  EXPECT_EQ(s.imageCaption, "TAVELON Image: qvenh-01.bmp");
  EXPECT_EQ(f.view.changed, 0);
  // The changed flag is 0 by now, yet the save goes ahead under the next number.
  BNSaveTextClick(f.st, f.ui, f.view, false, pic, draw);
  EXPECT_EQ(f.st.list.lines, (std::vector<std::string>{"[_] qvenh-02.bmp", "[_] qvenh-01.bmp"}));
  EXPECT_EQ(f.read("qvenh-02.bmp"), pic);  // the picture as shown, not drawn on once more
}

TEST(Annotate, AllMarkedImagesGetTheBarAtOnePlace) {
  Folder f;
  f.add("a.bmp", plain(200, 100, 255));
  f.add("skip.bmp", plain(50, 50, 255), false);
  // This name already has the prefix, so its file is overwritten in place, while a.bmp gets a new
  // file beside it.
  f.add("enhb.bmp", plain(130, 45, 255));
  f.view.lastClickX = 20;
  f.view.lastClickY = 30;
  f.st.scored = true;
  ScaleBarParams bar{"105", "10", 0, true};
  // Starts empty and ends up holding the last image processed.
  Bitmap picture;
  auto draw = [&](Bitmap& p, int x, int y) { drawScaleBar(p, x, y, bar); };
  AnnotationSave s = BNSaveTextClick(f.st, f.ui, f.view, true, picture, draw);
  EXPECT_TRUE(s.done);
  EXPECT_TRUE(s.imageCaption.empty());
  // The new name replaces the line of its source, keeping place and mark; no line is added.
  EXPECT_EQ(f.st.list.lines,
            (std::vector<std::string>{"[X] enha.bmp", "[_] skip.bmp", "[X] enhb.bmp"}));
  EXPECT_EQ(f.st.list.marked, 2);
  // Scores no longer fit once the marked images have been exchanged.
  EXPECT_FALSE(f.st.scored);
  expectBox(changedBox(f.read("enha.bmp"), 255), 20, 30, 124, 39);
  expectBox(changedBox(f.read("enhb.bmp"), 255), 20, 30, 124, 39);
  EXPECT_EQ(picture, f.read("enhb.bmp"));
  EXPECT_EQ(f.read("a.bmp"), plain(200, 100, 255));  // the source stays
}

TEST(Annotate, ClipboardSave) {
  Folder f;
  f.add("a.bmp", plain(10, 10, 255));
  f.add("enh#c.bmp", plain(10, 10, 255));
  Bitmap clip = plain(3, 3, 7), picture = plain(10, 10, 1);
  // Without a bitmap in the clipboard nothing happens.
  EXPECT_FALSE(BnApplyClick(f.st, f.ui, f.view, true, Bitmap(), picture).done);
  // Never clicked: the position "none" lies at -1, -1.
  BnApplyClick(f.st, f.ui, f.view, true, clip, picture);
  EXPECT_EQ(f.st.list.lines, (std::vector<std::string>{"[X] enh#a.bmp", "[X] enh#c.bmp"}));
  // At -1, -1 the 3 x 3 clip loses its first row and column, so 2 x 2 pixels remain.
  expectBox(changedBox(f.read("enh#a.bmp"), 255), 0, 0, 1, 1);
  // The shown picture alone: saved, and the current image takes it.
  picture = plain(10, 10, 1);
  AnnotationSave s = BnApplyClick(f.st, f.ui, f.view, false, clip, picture);
  EXPECT_EQ(s.imageCaption, "TAVELON Image: qvenh-01.bmp");
  EXPECT_EQ(f.st.bm.current, picture);
  EXPECT_EQ(f.st.list.lines.front(), "[_] qvenh-01.bmp");
}

TEST(Annotate, LargerFrameOffsetsAndRun) {
  // The offset is (outer - inner + 1) div 2: 101 div 2 = 50, 102 div 2 = 51, and 1 div 2 = 0 for
  // equal sizes.
  EXPECT_EQ(frameOffset(1100, 1000), 50);
  EXPECT_EQ(frameOffset(1101, 1000), 51);
  EXPECT_EQ(frameOffset(1000, 1000), 0);
  EXPECT_EQ(frameDefaultWidth(1000), "1100");
  EXPECT_EQ(markedImagesLabel(3), "Marked images: 3");

  Folder f;
  f.add("a.bmp", plain(100, 80, 200));
  f.add("u.bmp", plain(100, 80, 200), false);
  f.add("big.bmp", plain(130, 60, 100));  // another size: placed at the same offsets, clipped
  // Smaller than the shown picture: nothing.
  EXPECT_FALSE(largerFrame({"99", "180", 0}, f.st, f.ui, 100, 80, nullptr).ran);
  EXPECT_FALSE(largerFrame({"200", "79", 0}, f.st, f.ui, 100, 80, nullptr).ran);
  EXPECT_THROW(largerFrame({"2x0", "180", 0}, f.st, f.ui, 100, 80, nullptr), ConversionError);
  EXPECT_THROW(largerFrame({"70000", "180", 0}, f.st, f.ui, 100, 80, nullptr), SizeError);
  f.st.scored = true;
  Bitmap picture;
  // The offsets come from the shown size of 100 x 80 and are used for all marked images, whatever
  // their own size.
  CorrectionReport r = largerFrame({"201", "180", 0x0000FF}, f.st, f.ui, 100, 80, &picture);
  EXPECT_EQ(r.written, (std::vector<std::string>{"qva.bmp", "qvbig.bmp"}));
  EXPECT_EQ(f.st.list.lines,
            (std::vector<std::string>{"[X] qva.bmp", "[_] u.bmp", "[X] qvbig.bmp"}));
  EXPECT_FALSE(f.st.scored);
  Bitmap a = f.read("qva.bmp");
  ASSERT_EQ(a.width(), 201);
  ASSERT_EQ(a.height(), 180);
  // The box spans the whole canvas because the frame colour differs from 200 on all four sides.
  expectBox(changedBox(a, 200), 0, 0, 200, 179);
  // The offset (201 - 100 + 1) div 2 = 51, (180 - 80 + 1) div 2 = 50.
  EXPECT_EQ(a.row(50)[3 * 51], 200);
  EXPECT_EQ(a.row(50)[3 * 50 + 2], 0xFF);  // frame colour red (low byte) is byte 2
  EXPECT_EQ(a.row(49)[3 * 51 + 2], 0xFF);
  // The last picture pixel lies at 51 + 99 = 150, 50 + 79 = 129. That leaves 51 frame columns on
  // the left and 50 on the right.
  EXPECT_EQ(a.row(129)[3 * 150], 200);
  EXPECT_EQ(a.row(130)[3 * 150 + 2], 0xFF);
  Bitmap big = f.read("qvbig.bmp");
  // At offset 51, 50 the 130 x 60 picture covers columns 51 to 180 and rows 50 to 109. Centred by
  // its own width it would start at column 36 instead.
  EXPECT_EQ(big.row(50)[3 * 180], 100);
  EXPECT_EQ(big.row(110)[3 * 180 + 2], 0xFF);
  EXPECT_EQ(picture, big);
}

}  // namespace tavelon
