// The merge canvas: min16, the size and places for points in all four directions and outside
// the pictures, the grey of uncovered parts, the saved "merged" file and its single list entry.
#include <gtest/gtest.h>

#include <cstring>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "editing/merge.h"
#include "raster/arith.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

Bitmap plain(int w, int h, uint8_t v) {
  Bitmap b(w, h);
  std::memset(b.data(), v, b.byteCount());
  return b;
}

uint8_t at(const Bitmap& b, int x, int y) {
  return b.row(y)[3 * x];
}

}  // namespace

TEST(Merge, Min16ComparesUnsignedAndReturnsTheArgument) {
  EXPECT_EQ(min16(3, 5), 3);
  EXPECT_EQ(min16(5, 3), 3);
  EXPECT_EQ(min16(-200, 100), 100);  // -200 is 65336 as 16 bits
  EXPECT_EQ(min16(100, -200), 100);
  EXPECT_EQ(min16(-2, -1), -2);           // 65534 < 65535: the argument itself, negative
  EXPECT_EQ(min16(65536 + 4, 5), 65540);  // low 16 bits 4
}

TEST(Merge, LayoutInAllFourDirections) {
  struct Case {
    int x1, y1, x2, y2, w1, h1, w2, h2;
    MergeLayout want;
  } cases[] = {
      // The right picture's point lies left of the left one's: it goes right.
      {900, 400, 100, 400, 1000, 800, 1000, 800, {1800, 800, 0, 0, 800, 0}},
      // ... and left.
      {100, 400, 900, 400, 1000, 800, 1000, 800, {1800, 800, 800, 0, 0, 0}},
      // Down and up.
      {10, 300, 10, 100, 50, 400, 50, 400, {50, 600, 0, 0, 0, 200}},
      {10, 100, 10, 300, 50, 400, 50, 400, {50, 600, 0, 200, 0, 0}},
      // Same points, same size: the canvas is the picture.
      {0, 0, 0, 0, 64, 48, 64, 48, {64, 48, 0, 0, 0, 0}},
      // A smaller right picture fully inside the left one.
      {500, 400, 50, 40, 1000, 800, 100, 80, {1000, 800, 0, 0, 450, 360}},
      // A point beyond the left picture: W1 - x1 = -200 loses the 16-bit comparison.
      {1200, 0, 0, 0, 1000, 10, 1000, 10, {1000 + 1000 - 0 - 1000, 10, 0, 0, 1200, 0}},
  };
  for (const Case& c : cases) {
    MergeLayout m = mergeLayout(c.x1, c.y1, c.x2, c.y2, c.w1, c.h1, c.w2, c.h2);
    EXPECT_EQ(m.width, c.want.width) << c.x1 << "," << c.x2;
    EXPECT_EQ(m.height, c.want.height) << c.y1 << "," << c.y2;
    EXPECT_EQ(m.leftX, c.want.leftX);
    EXPECT_EQ(m.leftY, c.want.leftY);
    EXPECT_EQ(m.rightX, c.want.rightX);
    EXPECT_EQ(m.rightY, c.want.rightY);
  }
}

TEST(Merge, RightWinsTheOverlapAndUncoveredPartsStayGrey) {
  Bitmap left = plain(10, 6, 10), right = plain(8, 6, 200);
  // Left point (7, 1), right point (1, 3): canvas 14 x 8, left at (0, 2), right at (6, 0).
  MergeLayout m = mergeLayout(7, 1, 1, 3, 10, 6, 8, 6);
  ASSERT_EQ(m.width, 14);
  ASSERT_EQ(m.height, 8);
  Bitmap c = mergeCanvas(left, right, m);
  EXPECT_EQ(at(c, 0, 2), 10);
  EXPECT_EQ(at(c, 6, 2), 200);  // overlap
  EXPECT_EQ(at(c, 13, 0), 200);
  EXPECT_EQ(at(c, 0, 0), 127);   // above the left picture
  EXPECT_EQ(at(c, 13, 7), 127);  // below the right picture
  EXPECT_EQ(at(c, 5, 7), 10);
}

TEST(Merge, CommandSavesOnceListsOnceAndRefusesBadInput) {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  st.list.folder = dir.folder();
  st.saveAs = ".bmp";
  Bitmap left = plain(20, 10, 30), right = plain(20, 10, 90), merged;
  MergeParams p{"15", "5", "5", "5"};
  EXPECT_EQ(mergeImages(p, st, ui, left, right, merged), "merged.bmp");
  EXPECT_EQ(merged.width(), 30);
  EXPECT_EQ(decodeImageFile(dir.file("merged.bmp")), merged);
  st.list.lines[0] = "[X] merged.bmp";
  mergeImages(p, st, ui, left, right, merged);  // overwrites, and is listed marked already
  EXPECT_EQ(st.list.lines, std::vector<std::string>{"[X] merged.bmp"});

  p.x1 = "abc";
  EXPECT_THROW(mergeImages(p, st, ui, left, right, merged), ConversionError);
  // Points that leave no canvas: refused with a message, nothing written.
  std::filesystem::remove(dir.file("merged.bmp"));
  MergeParams empty{"70000", "0", "5000", "0"};  // 70000 is 4464 as 16 bits
  try {
    mergeImages(empty, st, ui, left, right, merged);
    FAIL() << "an empty canvas was made";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("pixels"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("merged.bmp")));
}

TEST(Merge, PointsFromText) {
  MergeParams p = mergePointsFromText("900,400, 100,-4");
  EXPECT_EQ(p.x1, "900");
  EXPECT_EQ(p.x2, " 100");
  EXPECT_EQ(p.y2, "-4");
  for (const char* bad : {"1,2,3", "1,2,3,4,5", "1,2,x,4", ""})
    EXPECT_THROW(mergePointsFromText(bad), ConversionError) << bad;
}

TEST(Merge, HeadlessForm) {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  st.list.folder = dir.folder();
  st.saveAs = ".bmp";
  writeImageFile(plain(8, 8, 1), dir.file("a.bmp"), ".bmp");
  writeImageFile(plain(8, 8, 2), dir.file("b.bmp"), ".bmp");
  EXPECT_EQ(mergeFiles(st, ui, "a.bmp", "b.bmp", {"4", "0", "0", "0"}),
            std::vector<std::string>{"merged.bmp"});
  Bitmap m = decodeImageFile(dir.file("merged.bmp"));
  EXPECT_EQ(m.width(), 12);
  EXPECT_EQ(at(m, 3, 0), 1);
  EXPECT_EQ(at(m, 4, 0), 2);
  EXPECT_THROW(mergeFiles(st, ui, "a.bmp", "nope.bmp", {}), FileError);
}

}  // namespace tavelon
