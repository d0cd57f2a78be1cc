// The rectangle under a fixed ratio, the selection copy, clip names and the two crop commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/imagefiles.h"
#include "base/error.h"
#include "editing/selection.h"
#include "raster/arith.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

// A w x h picture whose pixel (x, y) is (x, y, x + y) modulo 256.
Bitmap pattern(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = tobyte(x);
      p[1] = tobyte(y);
      p[2] = tobyte(x + y);
    }
  return b;
}

Selection drag(int x1, int y1, int x2, int y2, uint8_t ratio, int w = 1000, int h = 1000) {
  Selection s;
  startRectangle(s, x1, y1);
  dragSelection(s, x2, y2, ratio, w, h);
  return s;
}

}  // namespace

TEST(Selection, FixedRatiosFollowTheHeight) {
  struct Case {
    uint8_t ratio;
    int x1, y1, x, y;
    int x2, y2;
  } cases[] = {
      {16, 10, 10, 500, 100, 170, 100},  // d = 90: 10 steps of 16
      {3, 0, 0, 999, 7, 9, 7},           // 7 div 2 = 3 steps of 3
      {4, 0, 0, 5, 10, 12, 10},          // 10 div 3 = 3 steps of 4
      {1, 20, 20, 0, 50, 50, 50},        // the mouse's x is ignored
      {0, 20, 20, 70, 50, 70, 50},       // manual: the mouse decides
      {16, 200, 100, 999, 10, 40, 10},   // upward: d = -90, x2 left of x1
      {16, 50, 100, 999, 10, 0, 10},     // upward near the edge: held to 0, not wrapped
      {1, 900, 10, 0, 400, 1000, 400},   // a width past the right edge: held to the picture
      {0, 20, 20, -30, 2000, 0, 1000},   // a drag beyond the picture
  };
  for (const Case& c : cases) {
    Selection s = drag(c.x1, c.y1, c.x, c.y, c.ratio);
    EXPECT_EQ(s.x2, c.x2) << int(c.ratio) << " " << c.x1 << "," << c.y1 << " to " << c.y;
    EXPECT_EQ(s.y2, c.y2) << int(c.ratio) << " " << c.y;
  }
  Selection s;
  startRectangle(s, 200, 100);
  EXPECT_EQ(dragSelection(s, 0, 10, 16, 1000, 1000), "X/Y: 200/100 W/H: -160/-90");
}

TEST(Selection, CropRatioCaptions) {
  EXPECT_EQ(cropRatioCaption(0), "[Cropping ratio width:height]= Manual");
  EXPECT_EQ(cropRatioCaption(16), "[Cropping ratio width:height]= 16:9");
  EXPECT_EQ(cropRatioMenu().size(), 5u);
  EXPECT_EQ(std::string(cropRatioMenu()[3].handler), "fixed431Click");
}

TEST(Selection, CopyIsExactlyTheRectangleAndEndsTheSelection) {
  const Bitmap pic = pattern(300, 200);
  // Dragged up and left: the corners are swapped first.
  Selection s{150, 80, 50, 30};
  Bitmap c = copySelection(pic, s);
  ASSERT_EQ(c.width(), 100);
  ASSERT_EQ(c.height(), 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* p = c.row(y) + 3 * x;
      ASSERT_EQ(p[0], tobyte(50 + x));
      ASSERT_EQ(p[1], tobyte(30 + y));
      ASSERT_EQ(p[2], tobyte(80 + x + y));
    }
  EXPECT_EQ(s.x1, 50);
  EXPECT_EQ(s.x2, 50);
  EXPECT_EQ(s.y1, 30);
  EXPECT_EQ(s.y2, 30);

  // No selection (one extent 0): the whole picture, and the corners are reset.
  Selection line{10, 10, 90, 10};
  EXPECT_EQ(copySelection(pic, line), pic);
  EXPECT_FALSE(line.drawn());
  EXPECT_EQ(line.x1, 0);
}

TEST(Selection, CornersBeyondASmallerPictureKeepTheCopysContent) {
  // The rectangle was drawn on a larger image of the series.
  const Bitmap pic = pattern(40, 30);
  Selection s{20, 10, 60, 50};
  Bitmap c = copySelection(pic, s);
  ASSERT_EQ(c.width(), 40);
  ASSERT_EQ(c.height(), 40);
  EXPECT_EQ(c.row(0)[0], 20);           // inside: the source rectangle
  EXPECT_EQ(c.row(0)[3 * 25], 25);      // source x 45 is outside: the picture's own (25, 0)
  EXPECT_EQ(c.row(35)[3 * 5], 0);       // beyond the picture's rows: black
  EXPECT_EQ(c.row(25)[3 * 5 + 1], 25);  // source y 35 outside: own row 25
}

TEST(Selection, ClipNamesCountOnPastNine) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.saveAs = ".jpg";
  EXPECT_EQ(nextClipName(st), "clip-01.jpg");
  for (int i = 1; i <= 9; ++i) std::ofstream(dir.file("clip-0" + std::to_string(i) + ".jpg")) << 1;
  EXPECT_EQ(nextClipName(st), "clip-10.jpg");
  std::ofstream(dir.file("clip-10.jpg")) << 1;
  EXPECT_EQ(nextClipName(st), "clip-11.jpg");
}

TEST(Selection, CropSelectionSavesLoadsAndLists) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.saveAs = ".png";
  st.list.lines = {"[X] a.png"};
  st.list.recount();
  ImageViewState view;
  view.selection = Selection{10, 5, 110, 55};
  const Bitmap pic = pattern(200, 100);
  EXPECT_EQ(cropSelection(st, view, pic), "clip-01.png");
  EXPECT_EQ(st.bm.current.width(), 100);
  EXPECT_EQ(st.bm.current.height(), 50);
  EXPECT_EQ(st.bm.current.row(0)[0], 10);
  ASSERT_EQ(st.list.count(), 2);
  EXPECT_EQ(st.list.lines[0], "[_] clip-01.png");
  EXPECT_FALSE(view.selection.exists());
  view.selection = Selection{10, 5, 110, 55};
  EXPECT_EQ(cropSelection(st, view, pic), "clip-02.png");
}

TEST(Selection, CropAllMarkedReplacesEachMarkedEntry) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  writeImageFile(pattern(80, 60), dir.file("a.png"), ".png");
  writeImageFile(pattern(80, 60), dir.file("b.png"), ".png");
  writeImageFile(pattern(64, 48), dir.file("c.png"), ".png");
  st.list.lines = {"[X] a.png", "[_] b.png", "[X] c.png"};
  st.list.recount();
  st.saveAs = ".png";
  st.scored = true;
  SilentPort ui;
  Bitmap work;
  auto names = cropAllMarked(st, ui, Selection{30, 20, 10, 40}, work);
  EXPECT_EQ(names, (std::vector<std::string>{"clip_a.png", "clip_c.png"}));
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[X] clip_a.png", "[_] b.png", "[X] clip_c.png"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_FALSE(st.scored);
  EXPECT_EQ(firstMarkedEntry(st.list), 0);
  Bitmap a = decodeImageFile(dir.file("clip_a.png"));
  ASSERT_EQ(a.width(), 20);
  ASSERT_EQ(a.height(), 20);
  EXPECT_EQ(a.row(0)[0], 10);
  EXPECT_EQ(a.row(0)[1], 20);
  EXPECT_EQ(decodeImageFile(dir.file("a.png")), pattern(80, 60));  // the source stays
  EXPECT_TRUE(std::filesystem::exists(dir.file("clip_c.png")));
}

TEST(Selection, CropAllStopsAtAnUnreadableFileWithItsError) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  writeImageFile(pattern(80, 60), dir.file("a.png"), ".png");
  std::ofstream(dir.file("b.png")) << "not a picture";
  st.list.lines = {"[X] a.png", "[X] b.png"};
  st.list.recount();
  st.saveAs = ".png";
  SilentPort ui;
  Bitmap work;
  EXPECT_THROW(cropAllMarked(st, ui, Selection{0, 0, 10, 10}, work), FileError);
  EXPECT_EQ(st.list.lines[0], "[X] clip_a.png");
  EXPECT_EQ(st.list.lines[1], "[X] b.png");
  EXPECT_FALSE(std::filesystem::exists(dir.file("clip_b.png")));
}

}  // namespace tavelon
