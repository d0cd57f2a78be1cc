// Relief shading and the byte blend: overlay, dot density, the draws, the shading formula and
// the blend's untouched row and bytes.
#include <gtest/gtest.h>

#include "base/error.h"
#include "depth3d/relief.h"
#include "raster/arith.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// A colour depth map whose green rises towards the bottom right.
Bitmap slopeMap(int w, int h) {
  Bitmap c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = c.row(y) + 3 * x;
      // Blue and red stay constant, so shading that read a byte other than green would come out
      // flat. The largest x + y used here is 26, which gives 130, so green does not wrap.
      p[0] = 7, p[1] = static_cast<uint8_t>(5 * (x + y)), p[2] = 200;
    }
  return c;
}

// The depth grey: green in all three bytes.
Bitmap depthGrey(const Bitmap& c) {
  Bitmap b = c;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = p[2] = p[1];
    }
  return b;
}

Bitmap pictureGrey(const Bitmap& pic) {
  Bitmap g = pic;
  for (int y = 0; y < g.height(); ++y)
    for (int x = 0; x < g.width(); ++x) {
      uint8_t* p = g.row(y) + 3 * x;
      // The weights add up to 100 and the 50 rounds to nearest. The whole sum is formed before any
      // byte is overwritten.
      p[0] = p[1] = p[2] = static_cast<uint8_t>((11 * p[0] + 59 * p[1] + 30 * p[2] + 50) / 100);
    }
  return g;
}

Bitmap curved(Bitmap b) {
  // relief ends with this curve, so the expected pictures pass through it before they are
  // compared.
  curvechannels(b, b, 50, 2);
  return b;
}

// The generator after n draws.
uint32_t seedAfter(uint64_t seed, int n) {
  // Replaying the draws and comparing the seeds shows how many numbers relief took.
  Random r(seed);
  for (int i = 0; i < n; ++i) r(100);
  return r.seed();
}

}  // namespace

TEST(Relief, OverlayZeroAndSmallOverlaysKeepTheDepthGrey) {
  const int w = 16, h = 12;
  const Bitmap c = slopeMap(w, h), pic = test::patternBitmap(w, h);
  for (int o : {0, 5, 10, 256}) {  // 10: |1 - 0.9| is just below 0.1; 256 is 0 as a byte
    Bitmap p = pic;
    Random rng(3);
    relief(p, c, 80, 0, o, rng);
    EXPECT_EQ(p, curved(depthGrey(c))) << o;
    // Density 0 still draws: 10 * 6 = 60 numbers for 16 x 12, so the seed afterwards depends on
    // the size and not on the density.
    EXPECT_EQ(rng.seed(), seedAfter(3, (w - 6) * (h - 6))) << o;  // one draw per inner pixel
  }
}

TEST(Relief, OverlayHundredTakesThePictureGreyWhereTheBlendReaches) {
  const int w = 9, h = 8;
  const Bitmap c = slopeMap(w, h), pic = test::patternBitmap(w, h, PixelFormat::Bgr24, 9);
  Bitmap p = pic;
  Random rng(1);
  relief(p, c, 80, 0, 100, rng);
  Bitmap want = pictureGrey(pic);
  const Bitmap dg = depthGrey(c);
  // Row 0 and the last two bytes of every row keep the depth grey.
  std::copy(dg.row(0), dg.row(0) + dg.stride(), want.row(0));
  for (int y = 0; y < h; ++y)
    std::copy(dg.row(y) + 3 * w - 2, dg.row(y) + 3 * w, want.row(y) + 3 * w - 2);
  EXPECT_EQ(p, curved(want));
}

TEST(Relief, DensityHundredShadesEveryInnerPixelLitFromTheTopLeft) {
  const int w = 14, h = 11;
  const Bitmap c = slopeMap(w, h);
  Bitmap p = test::patternBitmap(w, h);
  Random rng(5);
  relief(p, c, 80, 100, 0, rng);
  Bitmap want = depthGrey(c);
  // The shading samples up to 3 pixels away along the diagonal, so a border of 3 stays unshaded;
  // 14 x 11 leaves 8 * 5 = 40 pixels.
  for (int y = 3; y <= h - 4; ++y)
    for (int x = 3; x <= w - 4; ++x) {
      // G(-1,-1) + G(-3,-3) - G(1,1) - G(3,3) = 5 * (-2 - 6 - 2 - 6) = -80; * 80 / 100 = -64.
      uint8_t* q = want.row(y) + 3 * x;
      // The negative slope is subtracted, which brightens. Inner greens run from 30 to 85, so the
      // results, 94 to 149, stay clear of the clamp.
      q[0] = q[1] = q[2] = clampbyte(q[1] + 64);
    }
  EXPECT_EQ(p, curved(want));
  EXPECT_EQ(rng.seed(), seedAfter(5, (w - 6) * (h - 6)));
}

TEST(Relief, PartialDensityTakesThePixelsWhoseDrawReachesTheLimit) {
  const int w = 12, h = 12;
  const Bitmap c = slopeMap(w, h);
  Bitmap p(w, h);
  Random rng(77);
  relief(p, c, 100, 30, 0, rng);
  Random draws(77);
  const Bitmap plain = curved(depthGrey(c));
  int shaded = 0;
  for (int y = 3; y <= h - 4; ++y)
    for (int x = 3; x <= w - 4; ++x) {
      // Density 30 puts the limit at 100 - 30 = 70: a draw of 69 leaves the pixel, 70 shades it.
      // The loop must visit the pixels row by row as relief does, or draws and pixels no longer
      // pair up.
      const bool taken = draws(100) >= 70;
      shaded += taken;
      EXPECT_EQ(p.row(y)[3 * x] != plain.row(y)[3 * x], taken) << x << "," << y;
    }
  EXPECT_GT(shaded, 0);
  EXPECT_LT(shaded, (w - 6) * (h - 6));
}

TEST(Relief, SmallPicturesAreNotShadedAndSizesMustMatch) {
  // With width 6 the inner columns would run from 3 to 2, so nothing is shaded and no number is
  // drawn, while grey and curve still apply.
  const Bitmap c = slopeMap(6, 20);
  Bitmap p(6, 20);
  Random rng(2);
  relief(p, c, 80, 100, 0, rng);
  EXPECT_EQ(p, curved(depthGrey(c)));
  EXPECT_EQ(rng.seed(), 2u);
  Bitmap q(7, 20);
  EXPECT_THROW(relief(q, c, 80, 100, 0, rng), SizeError);
}

TEST(Blendbitmaps, BlendsInStepsOf256AndLeavesRowZeroAndTheLastTwoBytes) {
  const Bitmap t0 = test::patternBitmap(5, 4, PixelFormat::Bgr24, 1);
  const Bitmap s = test::patternBitmap(5, 4, PixelFormat::Bgr24, 2);
  Bitmap t = t0;
  blendbitmaps(t, s, 0.9);  // |1 - v| below 0.1: nothing
  EXPECT_EQ(t, t0);
  blendbitmaps(t, s, 0.3);  // w = Round(76.8) = 77
  for (int y = 0; y < 4; ++y)
    for (int k = 0; k < 15; ++k) {
      // Bytes t = 100 and s = 200 give (7700 + 35800) >> 8 = 169. A row has 15 picture bytes, so
      // 13 and 14 are the two left alone.
      const int want =
          (y == 0 || k >= 13) ? t0.row(y)[k] : (77 * t0.row(y)[k] - s.row(y)[k] * (77 - 256)) >> 8;
      EXPECT_EQ(t.row(y)[k], want) << y << " " << k;
    }
  Bitmap other(4, 4);
  EXPECT_THROW(blendbitmaps(t, other, 0.5), SizeError);
}

TEST(Relief, FieldsAreReadAsIntegers) {
  ReliefParams p;
  const ReliefValues v = reliefValues(p);
  EXPECT_EQ(v.intensity, 80);
  EXPECT_EQ(v.density, 70);
  EXPECT_EQ(v.overlay, 40);
  p.overlay = "4.5";
  EXPECT_THROW(reliefValues(p), ConversionError);
}
