// Depth-map utilities: flipping, the grey export, pictures used as depth maps, and the picture
// copied to the result window.
#include <gtest/gtest.h>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "depth3d/depthmaps.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Returns the bytes as stored, blue first. In a level map {127, 127, 200} means level 200, because
// the level sits in byte 2 and the score in byte 0.
std::array<uint8_t, 3> px(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Takes the channels in stored order and turns them round for makeColour, so solid(6, 4, 9, 1,
// 200) puts 200 in the level byte.
Bitmap solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  fillbitmap(bmp, makeColour(r, g, b));
  return bmp;
}

void setPx(Bitmap& b, int x, int y, std::array<uint8_t, 3> c) {
  std::copy(c.begin(), c.end(), b.row(y) + 3 * x);
}

}  // namespace

TEST(DepthMaps, FlipTwiceRestoresBothMapsAndGreyStaysGrey) {
  AppState st;
  st.bm.levelMap = test::patternBitmap(23, 17);
  st.bm.colourDepth.reset(23, 17);
  // Where x + y is divisible by 3 the colour map gets grey 127, which the flip must leave alone;
  // the rest get the palette colour of their level. So (0, 0) is grey and (4, 3) is coloured, as 7
  // % 3 = 1.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x)
      setPx(st.bm.colourDepth, x, y,
            (x + y) % 3 ? st.depthPalette[st.bm.levelMap.row(y)[3 * x + 2]]
                        : std::array<uint8_t, 3>{127, 127, 127});
  const Bitmap lm = st.bm.levelMap, cd = st.bm.colourDepth;
  EXPECT_FALSE(Flipdepthmap1Click(st));  // no depth map present: nothing
  EXPECT_EQ(st.bm.levelMap, lm);
  st.depthMapPresent = true;
  EXPECT_TRUE(Flipdepthmap1Click(st));
  EXPECT_EQ(st.bm.levelMap.row(3)[3 * 4 + 2], 255 - lm.row(3)[3 * 4 + 2]);
  EXPECT_EQ(st.bm.levelMap.row(3)[3 * 4], lm.row(3)[3 * 4]);  // the score stays
  EXPECT_EQ(px(st.bm.colourDepth, 4, 3), st.depthPalette[255 - lm.row(3)[3 * 4 + 2]]);
  EXPECT_EQ(px(st.bm.colourDepth, 0, 0), (std::array<uint8_t, 3>{127, 127, 127}));
  // 255 - (255 - v) is v again, so a second flip must bring back both maps byte for byte.
  Flipdepthmap1Click(st);
  EXPECT_EQ(st.bm.levelMap, lm);
  EXPECT_EQ(st.bm.colourDepth, cd);
}

TEST(DepthMaps, GreyExportOfLevel200Is55) {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  st.list.folder = dir.folder();
  // Bytes 0 and 1 differ from the level, so the grey 55 = 255 - 200 can only come from byte 2.
  st.bm.levelMap = solid(6, 4, 9, 1, 200);
  // Without a depth map and without the file the export has nothing to load.
  EXPECT_THROW(Setdepthmaptogreyscale1Click(st, ui), FileError);
  st.depthMapPresent = true;
  Setdepthmaptogreyscale1Click(st, ui);
  EXPECT_EQ(decodeImageFile(dir.file("depthmap_grey.bmp")), solid(6, 4, 55, 55, 55));
  EXPECT_EQ(st.bm.current, solid(6, 4, 55, 55, 55));
  EXPECT_EQ(st.lastGeneratedName, "depthmap_grey.bmp");
  ASSERT_EQ(st.list.count(), 1);
  EXPECT_EQ(st.list.lines[0], "[_] depthmap_grey.bmp");
  Setdepthmaptogreyscale1Click(st, ui);
  EXPECT_EQ(st.list.count(), 1);
}

TEST(DepthMaps, UseAsDepthMapLeavesMidGreyUnknown) {
  AppState st;
  test::ScriptedPort ui;
  Copyto2Dmap1Click(st, ui, solid(10, 6, 127, 127, 127));
  // Score 0 with level 127 stands for unknown depth; a pixel that was given a level has 127 in the
  // score byte.
  EXPECT_EQ(st.bm.levelMap, solid(10, 6, 0, 127, 127));
  EXPECT_EQ(st.bm.colourDepth, solid(10, 6, 127, 127, 127));
  EXPECT_TRUE(st.depthMapPresent);
  EXPECT_EQ(st.imageWidth, 10);
  EXPECT_EQ(st.imageHeight, 6);
  EXPECT_EQ(st.bm.current, solid(10, 6, 127, 127, 127));
}

TEST(DepthMaps, UseAsDepthMapTakesTheGreenOfThePixelBeforeAMarkedOne) {
  AppState st;
  test::ScriptedPort ui;
  const int w = 10, h = 4;
  Bitmap pic = solid(w, h, 127, 127, 127);
  // Both rows get the same marks, so a different result can only come from the row's position.
  for (int y : {1, h - 1}) {
    setPx(pic, 4, y, {55, 55, 55});  // marked itself: pixels 3 and 4 first get 255 - 127
    setPx(pic, 5, y, {0, 255, 0});   // pure green: pixels 4 and 5 get 255 - 55
  }
  Copyto2Dmap1Click(st, ui, pic);
  const Bitmap& lm = st.bm.levelMap;
  EXPECT_EQ(px(lm, 3, 1), (std::array<uint8_t, 3>{127, 127, 128}));
  // Pixel 4 got 128 through its own mark and is then overwritten through pixel 5 with 255 - 55 =
  // 200: the later mark wins.
  EXPECT_EQ(px(lm, 4, 1), (std::array<uint8_t, 3>{127, 127, 200}));
  EXPECT_EQ(px(lm, 5, 1), (std::array<uint8_t, 3>{127, 127, 200}));
  EXPECT_EQ(px(lm, 6, 1), (std::array<uint8_t, 3>{0, 127, 127}));
  EXPECT_EQ(px(st.bm.colourDepth, 5, 1), st.depthPalette[200]);
  EXPECT_EQ(px(st.bm.colourDepth, 3, 1), st.depthPalette[128]);
  // The last row stays unknown.
  for (int x = 0; x < w; ++x) EXPECT_EQ(px(lm, x, h - 1), (std::array<uint8_t, 3>{0, 127, 127}));
  // A pixel close to mid grey but tinted passes the colour test.
  Bitmap tint = solid(3, 2, 127, 127, 127);
  setPx(tint, 1, 0, {127 + 15, 127, 127 + 15});  // 450 <= 900 from grey, 450 > 400 tint
  Copyto2Dmap1Click(st, ui, tint);
  // Pixel 0 is plain grey but takes 255 - 127 = 128 from the mark to its right. The picture has
  // two rows because the last one receives no levels.
  EXPECT_EQ(st.bm.levelMap.row(0)[2], 128);
}

TEST(DepthMaps, DarknessOfAWhitePictureIsNearestExceptTheLastTwoColumns) {
  AppState st;
  test::ScriptedPort ui;
  const int w = 7, h = 3;
  ransformtodepthmap1Click(st, ui, solid(w, h, 255, 255, 255));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(px(st.bm.levelMap, x, y),
                (std::array<uint8_t, 3>{127, 127, uint8_t(x < w - 2 ? 0 : 127)}));
      // The colour map is filled one column further than the level map: with w = 7, column 5 shows
      // palette entry 0 while its level is 127.
      EXPECT_EQ(px(st.bm.colourDepth, x, y),
                (x < w - 1 ? st.depthPalette[0] : std::array<uint8_t, 3>{127, 127, 127}));
    }
  EXPECT_TRUE(st.depthMapPresent);
  // The mean of the three bytes is rounded: (10 + 11 + 12) / 3 = 11 gives level 244.
  ransformtodepthmap1Click(st, ui, solid(3, 1, 10, 11, 12));
  // At width 3 only column 0 receives a level, so it is the one to check.
  EXPECT_EQ(st.bm.levelMap.row(0)[2], 244);
}

TEST(DepthMaps, CopyToRightWindowMakesThePictureTheStackedImage) {
  AppState st;
  test::ScriptedPort ui;
  const Bitmap pic = test::patternBitmap(8, 5);
  EXPECT_FALSE(view3dEnabled(st));
  Copytoresultwindow1Click(st, ui, pic);
  EXPECT_EQ(st.bm.result, pic);
  EXPECT_EQ(st.bm.background, pic);
  EXPECT_TRUE(st.stackResultPresent);
  // A stacked image alone does not enable the 3D view; the depth map flag is needed too.
  EXPECT_FALSE(view3dEnabled(st));
  st.depthMapPresent = true;
  EXPECT_TRUE(view3dEnabled(st));
}
