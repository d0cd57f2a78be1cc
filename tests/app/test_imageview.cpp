// Image window arithmetic: coordinates, scroll positions of zoom steps and fit, info line,
// the mouse dispatch table, tool captions, the brush circle rule, the rectangle and browsing.
#include <gtest/gtest.h>

#include "editing/imageview.h"

using namespace tavelon;

TEST(ImageView, ZoomStepsOfTheImageWindow) {
  struct Case {
    double from, out, in;
  };
  // The functions return the change, not the new zoom: at 100 it is -10 or +25, at 30 -5 or +10.
  // At 5 and below zooming out returns 0, so the zoom can't reach zero.
  for (Case c :
       {Case{100, 90, 125}, Case{30, 25, 40}, Case{5, 5, 10}, Case{125, 100, 150}, Case{3, 3, 8}}) {
    EXPECT_EQ(c.from + zoomOutStep(c.from), c.out) << c.from;
    EXPECT_EQ(c.from + zoomInStep(c.from), c.in) << c.from;
  }
}

// The pixel is position * 100 / zoom, so 50 at 50 % is pixel 100. Halves round to the even
// neighbour, which is why 2.5 goes down and 3.5 goes up.
TEST(ImageView, MousePositionToImagePixel) {
  EXPECT_EQ(imagePixel(50, 50), 100);
  EXPECT_EQ(imagePixel(5, 200), 2);   // 2.5 -> 2
  EXPECT_EQ(imagePixel(7, 200), 4);   // 3.5 -> 4
  EXPECT_EQ(imagePixel(10, 30), 33);  // 33.33
}

TEST(ImageView, ScrollPositionsOfStepAndFit) {
  // Half the growth of the picture goes into the scroll position.
  ScrollPos s = malposScroll(100, 40, 25, 1000, 300);
  // 100 + 1000 * 25 / 100 / 2 = 225: the picture grows by 250 pixels and half of that is added to
  // the old position.
  EXPECT_EQ(s.h, 225);
  EXPECT_EQ(s.v, 78);  // 40 + 37.5 -> 78 (to even)
  s = malposScroll(10, 10, -10, 1000, 1000);
  EXPECT_EQ(s.h, -40);  // the scroll bar clamps it to 0
  // Going back from a fitted view divides by the zoom: 150 * 100 / 50 = 300 and 75 * 100 / 50 =
  // 150.
  s = fitBackScroll(150, 75, 50);
  EXPECT_EQ(s.h, 300);
  EXPECT_EQ(s.v, 150);
}

// The window loses 28 pixels of width and 70 of height, so 828 x 600 leaves 800 x 530: 800 / 1600
// and 530 / 1060 both give 50. A 20 x 20 window leaves less than nothing, and the result is held
// at 1.
TEST(ImageView, InitialZoomOnlyShrinks) {
  EXPECT_EQ(initialZoom(828, 600, 100, 100), 100);
  EXPECT_EQ(initialZoom(828, 600, 1600, 100), 50);
  EXPECT_EQ(initialZoom(828, 600, 400, 1060), 50);
  EXPECT_EQ(initialZoom(20, 20, 100, 100), 1);
}

TEST(ImageView, InfoLineIsBlackOnRowAndColumnZero) {
  // Every pixel gets the same colour, so a black reading comes from the position and not from the
  // picture. Coordinates outside the image or an empty bitmap must also read as black without
  // touching pixel memory.
  Bitmap b(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = b.row(y) + x * 3;
      p[0] = 10;  // blue
      p[1] = 20;  // green
      p[2] = 30;  // red
    }
  EXPECT_EQ(infoLine(b, 0, 1), "T A V E L O N  Image window X/Y: 0/1 R/G/B: 0/0/0");
  EXPECT_EQ(infoLine(b, 1, 0), "T A V E L O N  Image window X/Y: 1/0 R/G/B: 0/0/0");
  EXPECT_EQ(infoLine(b, 1, 1), "T A V E L O N  Image window X/Y: 1/1 R/G/B: 30/20/10");
  EXPECT_EQ(infoLine(b, 3, 1), "T A V E L O N  Image window X/Y: 3/1 R/G/B: 0/0/0");
  EXPECT_EQ(infoLine(b, -1, 2), "T A V E L O N  Image window X/Y: -1/2 R/G/B: 0/0/0");
  EXPECT_EQ(infoLine(Bitmap(), 1, 1), "T A V E L O N  Image window X/Y: 1/1 R/G/B: 0/0/0");
}

TEST(ImageView, MouseDispatchTable) {
  using A = MouseAction;
  using E = MouseEvent;
  // left and ctrl are the states held during the event. On tool 0 the middle button needs ctrl to
  // pick a colour, and a move with ctrl drags the rectangle even without the left button.
  struct Case {
    uint8_t tool;
    E ev;
    bool left, ctrl;
    A want;
  };
  for (Case c : {
           Case{0, E::LeftPress, true, false, A::StartRectangle},
           Case{1, E::LeftPress, true, false, A::StrokeStart},
           Case{10, E::LeftPress, true, false, A::StrokeStart},
           Case{2, E::LeftPress, true, false, A::StrokeStartClone},
           Case{3, E::LeftPress, true, false, A::CloneSourceOrStroke},
           Case{4, E::LeftPress, true, false, A::None},
           Case{0, E::RightPress, false, false, A::ColourPick},
           Case{1, E::RightPress, false, false, A::ColourPick},
           Case{0, E::MiddlePress, false, true, A::ColourPick},
           Case{0, E::MiddlePress, false, false, A::None},
           Case{2, E::MiddlePress, false, true, A::None},
           Case{2, E::RightPress, false, false, A::CloneToResultSource},
           Case{3, E::RightPress, false, false, A::CloneWithinTarget},
           Case{9, E::RightPress, false, false, A::ColourToRemove},
           Case{6, E::RightPress, false, false, A::None},
           Case{0, E::Move, false, false, A::None},
           Case{0, E::Move, true, false, A::DragRectangle},
           Case{0, E::Move, false, true, A::DragRectangle},
           Case{7, E::Move, true, false, A::Paint},
           Case{10, E::Move, true, false, A::None},
           Case{4, E::Release, false, false, A::WriteText},
           Case{5, E::Release, false, false, A::ScaleBar},
           Case{8, E::Release, false, false, A::DrawClipboard},
           Case{10, E::Release, false, false, A::LeftMergePoint},
           Case{0, E::Release, false, false, A::None},
       })
    EXPECT_EQ(dispatchMouse(c.tool, c.ev, c.left, c.ctrl), c.want)
        << "tool " << int(c.tool) << " event " << int(c.ev);
}

TEST(ImageView, ToolMenuCoversEveryToolOnce) {
  const auto& m = toolMenu();
  // The size is asserted first because the captions below index up to m[9]. With 11 entries and
  // each number from 0 to 10 seen once, no tool is missing or doubled.
  ASSERT_EQ(m.size(), 11u);
  std::vector<int> seen(11, 0);
  for (const auto& i : m) ++seen[i.tool];
  for (int t = 0; t < 11; ++t) EXPECT_EQ(seen[t], 1) << t;
  EXPECT_STREQ(m[1].parentCaption, "[Mouse=] Paintbrush");
  EXPECT_STREQ(m[5].parentCaption, "[Mouse tool=] Clone to result");
  EXPECT_STREQ(m[9].parentCaption, "");
}

TEST(ImageView, BrushCircleKeepsTwoPixelsFromTheBorder) {
  // r = 8 on 100 x 50: x from 10 to 90, y from 10 to 40.
  EXPECT_TRUE(brushCircleFits(10, 10, 8, 100, 50));
  // Both limits are inclusive: 8 + 2 = 10 below, 100 - 10 = 90 and 50 - 10 = 40 above.
  EXPECT_TRUE(brushCircleFits(90, 40, 8, 100, 50));
  EXPECT_FALSE(brushCircleFits(9, 20, 8, 100, 50));
  EXPECT_FALSE(brushCircleFits(91, 20, 8, 100, 50));
  EXPECT_FALSE(brushCircleFits(50, 41, 8, 100, 50));
  // The box reaches one pixel beyond the radius: 20 - 8 - 1 = 11 and 30 + 8 + 1 = 39.
  Box b = brushCircleBox(20, 30, 8);
  EXPECT_EQ(b.x1, 11);
  EXPECT_EQ(b.y2, 39);
}

TEST(ImageView, RectangleToolFollowsTheCropRatio) {
  Selection s;
  EXPECT_EQ(startRectangle(s, 10, 20), "Xo/Yo: 10/20");
  EXPECT_FALSE(s.drawn());
  // Ratio 0 leaves the corner free. W/H are plain differences from the start point, so dragging
  // upwards gives a negative height.
  EXPECT_EQ(dragRectangle(s, 50, 40, 0), "X/Y: 10/20 W/H: 40/20");
  EXPECT_TRUE(s.exists());
  EXPECT_EQ(dragRectangle(s, 50, 10, 0), "X/Y: 10/20 W/H: 40/-10");
  struct Case {
    uint8_t ratio;
    int y, width;
  };
  // Height 20 from y1 = 20: 16:9 -> (20 div 9) * 16 = 32, 4:3 -> 24, 3:2 -> 30, 1:1 -> 20.
  for (Case c :
       {Case{16, 40, 32}, Case{4, 40, 24}, Case{3, 40, 30}, Case{1, 40, 20}, Case{4, 12, -8}}) {
    // With a ratio the width follows from the height, so the x of 999 has no effect. The division
    // truncates towards zero: for y = 12 the height is -8, and (-8 div 3) * 4 = -8.
    dragRectangle(s, 999, c.y, c.ratio);
    EXPECT_EQ(int(s.x2) - int(s.x1), c.width) << int(c.ratio);
  }
  // Upwards beyond column 0 the corner stops at 0 instead of wrapping.
  startRectangle(s, 2, 50);
  // The height is 10 - 50 = -40, so 1:1 would put the corner at 2 - 40 = -38.
  dragRectangle(s, 0, 10, 1);
  EXPECT_EQ(s.x2, 0);
  EXPECT_EQ(clampToImage(-5, 100), 0);
  // The upper limit is the size itself, one past the last pixel, so a rectangle can take in the
  // last column.
  EXPECT_EQ(clampToImage(130, 100), 100);
}

// An index of -1 means no selection: backwards starts at the last entry, forwards at the first. An
// empty list gives -1, as there is no row to wrap to.
TEST(ImageView, BrowsingWraps) {
  EXPECT_EQ(prevIndex(0, 5), 4);
  EXPECT_EQ(prevIndex(-1, 5), 4);
  EXPECT_EQ(prevIndex(3, 5), 2);
  EXPECT_EQ(nextIndex(4, 5), 0);
  EXPECT_EQ(nextIndex(-1, 5), 0);
  EXPECT_EQ(nextIndex(0, 0), -1);
}
