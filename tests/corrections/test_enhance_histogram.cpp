// The histogram: the sample grid, scaling to 128, the smoothing in place from low bins to high,
// the curves' pixels with their drawing order and the clipped top row; and the resize dialog's
// three modes with the size "Test" resizes to.
#include <gtest/gtest.h>

#include "base/error.h"
#include "corrections/histogram.h"
#include "corrections/resize.h"

namespace tavelon {
namespace {

Bitmap filled(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.row(y) + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    }
  return bmp;
}

struct Bgr {
  int b, g, r;
  bool operator==(const Bgr&) const = default;
};
Bgr at(const Bitmap& h, int x, int y) {
  const uint8_t* p = h.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
std::ostream& operator<<(std::ostream& o, const Bgr& c) {
  return o << "(" << c.b << ", " << c.g << ", " << c.r << ")";
}

const Bgr kBack{240, 240, 240}, kBlueLine{255, 96, 96}, kGreenLine{96, 255, 96},
    kRedLine{96, 96, 255}, kBlack{0, 0, 0};

TEST(EnhanceHistogram, SmoothedInPlaceFromLowToHigh) {
  // One colour: blue 0 (bin 0), green 90 (bin 30), red 150 (bin 50); every count 2401 -> 128.
  const HistogramCurves h = histogramcurves(filled(100, 100, 0, 90, 150));
  const auto& v = h.value;
  // Bin 0 is never smoothed; bins 1.. take the already smoothed previous bin.
  EXPECT_EQ(v[0][0], 128);
  EXPECT_EQ(v[0][1], 42);
  EXPECT_EQ(v[0][2], 14);
  EXPECT_EQ(v[0][3], 4);
  EXPECT_EQ(v[0][4], 1);
  EXPECT_EQ(v[0][5], 0);
  const int around[] = {0, 42, 56, 18, 6, 2, 0};  // bins 28 .. 34 of green, 48 .. 54 of red
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(v[1][28 + k], around[k]) << k;
    EXPECT_EQ(v[2][48 + k], around[k]) << k;
  }
  EXPECT_EQ(v[3][0], 0);
  EXPECT_EQ(v[3][1], 4);    // 11 * 42 div 100
  EXPECT_EQ(v[3][30], 33);  // 59 * 56 div 100
  EXPECT_EQ(v[3][50], 16);  // 30 * 56 div 100
  EXPECT_EQ(v[3][85], 0);
}

TEST(EnhanceHistogram, SamplesTheInnerGridOnly) {
  // 100 x 100: samples at even columns and rows from 2 to 98. Row 0, column 0 and the odd
  // columns are black and must not count.
  Bitmap b = filled(100, 100, 200, 200, 200);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (x == 0 || y == 0 || (x & 1)) std::fill(b.row(y) + 3 * x, b.row(y) + 3 * x + 3, 0);
  const HistogramCurves h = histogramcurves(b);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(h.value[c][0], 0) << c;
    EXPECT_EQ(h.value[c][65], 42) << c;  // all 2401 samples in bin 66: 128, then smoothed
    EXPECT_EQ(h.value[c][66], 56) << c;
  }
}

TEST(EnhanceHistogram, CurvePixelsInDrawingOrder) {
  Bitmap hist;
  drawhistogram(filled(100, 100, 0, 90, 150), hist);
  ASSERT_EQ(hist.width(), 170);
  ASSERT_EQ(hist.height(), 128);
  EXPECT_EQ(at(hist, 100, 20), kBack);
  EXPECT_EQ(at(hist, 169, 127), kBack);  // the curves end at x = 168
  // Blue starts at (0, 127 - 128) = (0, -1), left out; its next point is (0, 0).
  EXPECT_EQ(at(hist, 0, 0), kBlueLine);
  // The peaks: green (60, 71) and red (100, 71); the lightness curve (black) is drawn last in
  // each bin, so it covers the shared baseline points.
  EXPECT_EQ(at(hist, 60, 71), kGreenLine);
  EXPECT_EQ(at(hist, 100, 71), kRedLine);
  EXPECT_EQ(at(hist, 60, 127 - 33), kBlack);
  EXPECT_EQ(at(hist, 120, 127), kBlack);

  // Nothing to count: every curve lies on the bottom row, black from 0 to 168.
  drawhistogram(Bitmap(), hist);
  for (int x = 0; x <= 168; ++x) ASSERT_EQ(at(hist, x, 127), kBlack) << x;
  EXPECT_EQ(at(hist, 169, 127), kBack);
  EXPECT_EQ(at(hist, 50, 126), kBack);
}

TEST(EnhanceHistogram, LinesHaveBothEndsAndRoundHalvesToEven) {
  Bitmap b(10, 10);
  drawline(b, 0, 0, 4, 2, makeColour(255, 255, 255));
  // n = 4: y = Round(t * 2 / 4) = 0, 0 (0.5), 1, 2 (1.5), 2.
  const int ys[] = {0, 0, 1, 2, 2};
  for (int t = 0; t <= 4; ++t) EXPECT_EQ(b.row(ys[t])[3 * t], 255) << t;
  EXPECT_EQ(b.row(1)[3 * 1], 0);
  drawline(b, 9, 9, 9, 12, makeColour(255, 255, 255));  // leaves the bitmap: clipped
  EXPECT_EQ(b.row(9)[3 * 9], 255);
}

TEST(EnhanceResizeDialog, ThreeModes) {
  struct Case {
    int W, H;
    ResizeMode mode;
    int v;
    int nw, nh;
    double percent;
    int tw, th;  // the size "Test" resizes to
  } cases[] = {
      // Round(500.5) = 500 (ties to even); the percentage is 49.975..., the test size 500 x 300.
      {1001, 600, ResizeMode::Percent, 50, 500, 300, 500.0 / 1001 * 50 + 25, 500, 300},
      {1000, 750, ResizeMode::Width, 500, 500, 375, 50, 500, 375},
      {1000, 750, ResizeMode::Height, 300, 400, 300, 40, 400, 300},
      // The dialog shows 45 x 13; the mean factor 48.8 % makes the test size 44 x 13.
      {91, 27, ResizeMode::Width, 45, 45, 13, 45.0 / 91 * 50 + 13.0 / 27 * 50, 44, 13},
      {1000, 750, ResizeMode::Percent, 100, 1000, 750, 100, 1000, 750},
  };
  for (const auto& c : cases) {
    const ResizeDialog d = resizedialog(c.W, c.H, c.mode, c.v);
    EXPECT_EQ(d.newWidth, c.nw) << c.W << " " << c.v;
    EXPECT_EQ(d.newHeight, c.nh) << c.W << " " << c.v;
    EXPECT_DOUBLE_EQ(d.percent, c.percent);
    const ResizeSize s = resizedsize(c.W, c.H, d.percent);
    EXPECT_EQ(s.width, c.tw);
    EXPECT_EQ(s.height, c.th);
  }
  const ResizeDialog d = resizedialog(1001, 600, ResizeMode::Percent, std::string("50"));
  EXPECT_EQ(d.originalText, "1001 * 600");
  EXPECT_EQ(d.newSizeText, "500 * 300");
  // The width field is a 16-bit value.
  EXPECT_EQ(resizedialog(1000, 750, ResizeMode::Width, -5).newWidth, 65531);
  EXPECT_THROW(resizedialog(1000, 750, ResizeMode::Width, std::string("5O")), ConversionError);
  const ResizeDialog none = resizedialog(0, 0, ResizeMode::Width, 50);
  EXPECT_EQ(none.newWidth, 0);
  EXPECT_EQ(none.percent, 100);
}

}  // namespace
}  // namespace tavelon
