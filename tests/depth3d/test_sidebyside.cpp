// Mounting and splitting side-by-side pictures: names, sizes, which pixels each half holds, the
// list entries and their order.
#include <gtest/gtest.h>

#include <cstring>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "depth3d/sidebyside.h"
#include "editing/selection.h"
#include "raster/arith.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::ScriptedPort;
using test::TempDir;

// Pixel (x, y) = (x, y, seed) modulo 256.
Bitmap pattern(int w, int h, int seed = 0) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = tobyte(x);
      p[1] = tobyte(y);
      p[2] = tobyte(seed);
    }
  return b;
}

const uint8_t* px(const Bitmap& b, int x, int y) {
  return b.row(y) + 3 * x;
}

struct Folder {
  TempDir dir;
  AppState st;
  ScriptedPort ui;
  Folder() {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
  }
  void add(const std::string& name, const Bitmap& b, bool marked = true) {
    writeImageFile(b, dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    st.list.recount();
  }
  Bitmap read(const std::string& name) { return decodeImageFile(dir.file(name)); }
};

}  // namespace

TEST(SideBySide, MountName) {
  EXPECT_EQ(mountName("left.jpg", "right.jpg"), "SBS_left_right.jpg");
  EXPECT_EQ(mountName("my.photo.x.jpg", "b.png"), "SBS_mytopg_b.png");
  EXPECT_EQ(mountName("a.jpeg", "b.jpeg"), "SBS_ag_b.jpeg");  // three characters go, not four
  EXPECT_EQ(mountName("noext", "b.jpg"), "SBS_noext_b.jpg");
  EXPECT_EQ(mountName("x.j", "b.jpg"), "SBS_x_b.jpg");  // the cut stops at the end
}

TEST(SideBySide, MountTakesTheSmallerWidthAndHeight) {
  struct Case {
    int aw, ah, bw, bh;
  } cases[] = {{600, 400, 500, 450}, {500, 450, 600, 400}, {7, 3, 7, 3}, {1, 1, 9, 9}};
  for (const Case& c : cases) {
    Bitmap a = pattern(c.aw, c.ah, 1), b = pattern(c.bw, c.bh, 2);
    Bitmap m = mountPicture(a, b);
    const int w = std::min(c.aw, c.bw), h = std::min(c.ah, c.bh);
    ASSERT_EQ(m.width(), 2 * w);
    ASSERT_EQ(m.height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(std::memcmp(px(m, x, y), px(a, x, y), 3), 0) << x << "," << y;
        ASSERT_EQ(std::memcmp(px(m, w + x, y), px(b, x, y), 3), 0) << x << "," << y;
      }
  }
}

TEST(SideBySide, MountCommandUsesTheFirstTwoMarkedEntries) {
  Folder f;
  f.add("skip.bmp", pattern(10, 10, 9), false);
  f.add("left.photo.bmp", pattern(600, 400, 1));
  f.add("mid.bmp", pattern(10, 10, 8), false);
  f.add("right.bmp", pattern(500, 450, 2));
  f.add("third.bmp", pattern(10, 10, 7));
  CorrectionReport r = Mountimagessidebyside1Click({}, f.st, f.ui);
  ASSERT_TRUE(r.ran);
  ASSERT_EQ(r.written, std::vector<std::string>{"SBS_leftto_right.bmp"});
  EXPECT_EQ(f.st.list.lines[0], "[_] SBS_leftto_right.bmp");
  Bitmap m = f.read("SBS_leftto_right.bmp");
  EXPECT_EQ(m.width(), 1000);
  EXPECT_EQ(m.height(), 400);
  EXPECT_EQ(px(m, 0, 0)[2], 1);
  EXPECT_EQ(px(m, 500, 0)[2], 2);
  EXPECT_EQ(f.st.bm.current.width(), 500);  // B stays the current image
  // A second mount finds the entry listed and does not add it again.
  Mountimagessidebyside1Click({}, f.st, f.ui);
  EXPECT_EQ(f.st.list.count(), 6);
}

TEST(SideBySide, MountNeedsTwoMarkedEntries) {
  Folder f;
  f.add("one.bmp", pattern(4, 4));
  EXPECT_FALSE(Mountimagessidebyside1Click({}, f.st, f.ui).ran);
  f.st.list.marked = 2;  // a counter out of step with the list: refused, not run past its end
  EXPECT_THROW(Mountimagessidebyside1Click({}, f.st, f.ui), Error);
  EXPECT_EQ(f.st.list.count(), 1);
}

TEST(SideBySide, SplitNames) {
  EXPECT_EQ(splitName("pair.jpg", 'R'), "pair_R.jpg");
  EXPECT_EQ(splitName("pair.jpg", 'L'), "pair_L.jpg");
  EXPECT_EQ(splitName("R.jpg", 'L'), "R_L.jpg");  // the inserted mark, not the name's own R
  EXPECT_EQ(splitName("x.jpeg", 'R'), "x_R.jpeg");
  EXPECT_EQ(splitName("abc", 'R'), "_Rabc");
}

TEST(SideBySide, SplitHalvesOfEvenAndOddWidths) {
  for (int w : {1000, 7, 1, 2}) {
    Bitmap pic = pattern(w, 5, 3);
    const int hw = (w + 1) / 2;
    Bitmap left = splitLeftHalf(pic), right = splitRightHalf(pic);
    ASSERT_EQ(left.width(), hw);
    ASSERT_EQ(left.height(), 5);
    ASSERT_EQ(right.width(), hw);
    ASSERT_EQ(right.height(), 4);  // one row lower than the left half
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < hw; ++x) {
        // The column beyond an odd picture keeps the picture's own pixel at that place.
        const int sx = hw + x < w ? hw + x : x;
        ASSERT_EQ(std::memcmp(px(right, x, y), px(pic, sx, y), 3), 0) << w << ": " << x;
        ASSERT_EQ(std::memcmp(px(left, x, y), px(pic, x, y), 3), 0);
      }
    // The same as the image window's selection copy of that rectangle.
    Selection s{static_cast<uint16_t>(hw), 0, static_cast<uint16_t>(2 * hw), 4};
    EXPECT_EQ(copySelection(pic, s), right) << w;
  }
}

TEST(SideBySide, SplitAllMarkedBottomFirstLeftHalvesOnTop) {
  Folder f;
  f.add("a.bmp", pattern(1000, 400, 1));
  f.add("other.bmp", pattern(8, 8, 5), false);
  f.add("b.bmp", pattern(9, 4, 2));
  f.add("c.bmp", pattern(6, 3, 3));
  Bitmap picture, work;
  CorrectionReport r = SplitallmarkedLRimages1Click({}, f.st, f.ui, &picture, &work);
  EXPECT_EQ(r.written, (std::vector<std::string>{"c_R.bmp", "c_L.bmp", "b_R.bmp", "b_L.bmp",
                                                 "a_R.bmp", "a_L.bmp"}));
  EXPECT_EQ(f.st.list.lines,
            (std::vector<std::string>{"[_] a_L.bmp", "[_] a_R.bmp", "[_] b_L.bmp", "[_] b_R.bmp",
                                      "[_] c_L.bmp", "[_] c_R.bmp", "[X] a.bmp", "[_] other.bmp",
                                      "[X] b.bmp", "[X] c.bmp"}));
  EXPECT_EQ(f.st.progressLabel, "Splitting LR images");
  EXPECT_EQ(f.st.progressTotal, 3);
  Bitmap ar = f.read("a_R.bmp"), al = f.read("a_L.bmp");
  EXPECT_EQ(ar.width(), 500);
  EXPECT_EQ(ar.height(), 399);
  EXPECT_EQ(al.width(), 500);
  EXPECT_EQ(al.height(), 400);
  EXPECT_EQ(px(ar, 0, 0)[0], tobyte(500));
  Bitmap br = f.read("b_R.bmp");
  EXPECT_EQ(br.width(), 5);
  EXPECT_EQ(px(br, 4, 0)[0], 4);     // beyond the odd picture: its own column 4
  EXPECT_EQ(picture.width(), 1000);  // the last picture loaded is the topmost entry's
  EXPECT_EQ(work, al);
}

TEST(SideBySide, SplitRefusesAPictureOfOneRow) {
  Folder f;
  f.add("flat.bmp", pattern(10, 1));
  EXPECT_THROW(SplitallmarkedLRimages1Click({}, f.st, f.ui), SizeError);
  EXPECT_EQ(f.st.list.count(), 1);
}

TEST(SideBySide, HeadlessFormsReturnTheWrittenNames) {
  Folder f;
  writeImageFile(pattern(6, 4, 1), f.dir.file("l.bmp"), ".bmp");
  writeImageFile(pattern(6, 4, 2), f.dir.file("r.bmp"), ".bmp");
  EXPECT_EQ(sbsMount(f.st, f.ui, {"l.bmp", "r.bmp"}), std::vector<std::string>{"SBS_l_r.bmp"});
  EXPECT_THROW(sbsMount(f.st, f.ui, {"l.bmp"}), Error);
  EXPECT_EQ(sbsSplit(f.st, f.ui, {"l.bmp", "r.bmp"}),
            (std::vector<std::string>{"r_R.bmp", "r_L.bmp", "l_R.bmp", "l_L.bmp"}));
  EXPECT_THROW(sbsSplit(f.st, f.ui, {"missing.bmp"}), FileError);
}

}  // namespace tavelon
