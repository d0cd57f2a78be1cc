// Result window arithmetic: zoom step sequences, fit, placement, flip direction, coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "app/resultview.h"

using namespace tavelon;

// Each new zoom is fed into the next call. The steps are 10 down to 30, then 5, and at 5 the step
// becomes 0, so further calls stay there.
TEST(ResultView, ZoomOutSequenceFrom100StopsAt5) {
  std::vector<double> seen;
  double z = 100;
  for (int i = 0; i < 16; ++i) {
    // The step is signed, negative when zooming out, and is therefore added.
    z += zoomOutStep(z);
    seen.push_back(z);
  }
  std::vector<double> want = {90, 80, 70, 60, 50, 40, 30, 25, 20, 15, 10, 5, 5, 5, 5, 5};
  EXPECT_EQ(seen, want);
}

// The step depends on the zoom before it: 5 below 30 (27 -> 32), 10 from 30 up to below 100 (95 ->
// 105) and 25 from 100 on (105 -> 130).
TEST(ResultView, ZoomInSteps) {
  struct Case {
    double from, to;
  };
  for (Case c : {Case{95, 105}, Case{105, 130}, Case{100, 125}, Case{25, 30}, Case{30, 40},
                 Case{27, 32}, Case{5, 10}, Case{0, 5}})
    EXPECT_EQ(c.from + zoomInStep(c.from), c.to) << c.from;
  // A fitted zoom steps off its grid: 37 -> 27 or 47.
  EXPECT_EQ(37 + zoomOutStep(37), 27);
  EXPECT_EQ(37 + zoomInStep(37), 47);
}

TEST(ResultView, LabelsAndFitCaption) {
  EXPECT_EQ(zoomLabel(37.5), "38%");
  EXPECT_EQ(zoomLabel(36.5), "36%");  // halves to even
  EXPECT_EQ(fitCaption(100), "[Fit to window]");
  // The caption goes by the unrounded zoom: 99.9 does not count as 100, although it would round to
  // it.
  EXPECT_EQ(fitCaption(99.9), "[Set to 100%]");
}

// The smaller of two limits wins, after 28 is taken off the window width and 70 off its height.
// For 828 x 600 and a 400 x 400 image these are 80000 / 400 = 200 and 53000 / 400 = 132.5. A
// result that rounds to 0 is raised to 1, and an empty image gives 100.
TEST(ResultView, FitZoom) {
  struct Case {
    int ww, wh, w, h;
    double zoom;
  };
  for (Case c : {
           Case{828, 600, 400, 100, 200},    // width limits: (82800 - 2800) / 400
           Case{828, 600, 400, 400, 132},    // height limits: 53000 / 400 = 132.5, to even
           Case{1000, 800, 2000, 1000, 49},  // 48.6 -> 49, height 490 fits 730
           Case{10, 10, 100, 100, 1},        // tiny window: never zero or negative
           Case{300, 300, 65535, 65535, 1}, Case{828, 600, 0, 0, 100},  // nothing to fit
       }) {
    SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh << " " << c.w << "x" << c.h);
    EXPECT_EQ(fitWindowZoom(c.ww, c.wh, c.w, c.h), c.zoom);
  }
}

TEST(ResultView, SizesShiftsAndCoordinates) {
  EXPECT_EQ(scaledSize(333, 50), 166);  // 166.5 -> 166
  EXPECT_EQ(scaledSize(335, 50), 168);  // 167.5 -> 168
  // The shift is half the distance at the given zoom: -10 * 1000 / 200 = -50.
  EXPECT_EQ(resultScrollShift(-10, 1000), -50);
  EXPECT_EQ(resultScrollShift(25, 300), 38);  // 37.5 -> 38
  // Goes from window to image coordinates: 50 * 100 / 200 = 25.
  EXPECT_EQ(resultImageCoord(50, 200), 25);
  EXPECT_EQ(resultImageCoord(5, 200), 2);  // 2.5 -> 2
  EXPECT_EQ(resultImageCoord(7, 200), 4);  // 3.5 -> 4
}

TEST(ResultView, Placement) {
  WindowRect c = resultCreateRect(1600, 1000, 200);
  EXPECT_EQ(c.left, 800);
  EXPECT_EQ(c.top, 201);
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.height, 770);
  // An odd width is halved downwards, 1601 -> 800, and the window is one less than that wide.
  WindowRect h = resultHalfRect(1601, 1000, 200);
  EXPECT_EQ(h.left, 800);
  EXPECT_EQ(h.width, 799);
}

TEST(ResultView, FlipDirectionFromCaption) {
  EXPECT_EQ(flipTarget(kFlipResult), FlipTarget::ToDepthMap);
  EXPECT_EQ(flipTarget(kFlipDepth), FlipTarget::ToResult);
  EXPECT_EQ(flipTarget("Flip"), FlipTarget::None);
  EXPECT_FALSE(dblClickFlips(8));
  EXPECT_TRUE(dblClickFlips(1));
  EXPECT_FALSE(dblClick3DFlips(0));
  EXPECT_FALSE(dblClick3DFlips(8));
  EXPECT_TRUE(dblClick3DFlips(2));
}
