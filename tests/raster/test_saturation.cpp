// Saturation against the formula written out per pixel, on both paths, for the percentages on
// either side of the vector path's limit and for widths that leave a remainder.
#include <gtest/gtest.h>

#include <string>

#include "raster/arith.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

Bitmap saturatedByFormula(Bitmap b, int s) {
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* p = b.row(y);
    for (int x = 0; x < b.width(); ++x, p += 3) {
      const int l = (11 * p[0] + 59 * p[1] + 30 * p[2] + 50) / 100;
      for (int k = 0; k < 3; ++k) p[k] = clampbyte(l + ((p[k] - l) * s) / 100);
    }
  }
  return b;
}

}  // namespace

TEST(Saturation, MatchesFormulaOnBothPaths) {
  for (int w : {91, 16, 15, 1}) {
    const Bitmap src = test::patternBitmap(w, 27, PixelFormat::Bgr24, 7);
    for (int s : {0, 37, 99, 100, 102, 171, 172, 200, -30}) {
      const Bitmap want = saturatedByFormula(src, s);
      for (bool vector : {true, false}) {
        test::VectorPaths paths(vector);
        Bitmap got = src;
        setsat(got, s);
        EXPECT_TRUE(got == want) << "width " << w << " s " << s << " vector " << vector;
      }
    }
  }
}

TEST(Saturation, ZeroGivesGreyAndTwoHundredDoublesTheDistance) {
  Bitmap b(2, 1);
  uint8_t* p = b.row(0);
  // Pixel 0: blue 10, green 100, red 200 -> l = (110 + 5900 + 6000 + 50) div 100 = 120.
  p[0] = 10, p[1] = 100, p[2] = 200;
  // Pixel 1: blue 140, green 130, red 120 -> l = (1540 + 7670 + 3600 + 50) div 100 = 128.
  p[3] = 140, p[4] = 130, p[5] = 120;
  Bitmap grey = b, strong = b;
  setsat(grey, 0);
  setsat(strong, 200);
  const uint8_t wantGrey[6] = {120, 120, 120, 128, 128, 128};
  const uint8_t wantStrong[6] = {0, 80, 255, 152, 132, 112};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(grey.row(0)[k], wantGrey[k]) << k;
    EXPECT_EQ(strong.row(0)[k], wantStrong[k]) << k;
  }
}
