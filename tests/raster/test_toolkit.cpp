// The raster routines against plain loops written from their formulas, over sizes that catch
// border and remainder faults, plus the values and sizes that later steps rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::patternBitmap;

namespace {

struct Size {
  int w, h;
};
// Odd sizes, single rows and columns, the smallest blocks.
const std::vector<Size> kSizes = {{91, 27}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {64, 48}, {5, 7}};

// Truncation goes toward zero, so the result lies in 0 <= f < 1 only for v >= 0, which is what the
// loops below pass in.
double frac(double v) {
  return v - std::trunc(v);
}

// c is the byte within the pixel, 0 blue, 1 green and 2 red in the colour formats. The step comes
// from the bitmap's format, so the same loops serve one, three and four bytes a pixel.
uint8_t& at(Bitmap& b, int x, int y, int c) {
  return b.row(y)[x * b.bytesPerPixel() + c];
}
uint8_t at(const Bitmap& b, int x, int y, int c) {
  return b.row(y)[x * b.bytesPerPixel() + c];
}

std::string where(const Size& s) {
  return std::to_string(s.w) + " x " + std::to_string(s.h);
}

// --- plain reference loops ---

Bitmap naiveShrink(const Bitmap& src, int f) {
  // The size is the quotient rounded up, less one. 91 by 2 gives 46 - 1 = 45, but 6 by 2 gives 3 -
  // 1 = 2, so a last block is left out even when it is complete. A width of 1 gives 0 columns.
  int cols = (src.width() + f - 1) / f - 1, rows = (src.height() + f - 1) / f - 1;
  Bitmap out(std::max(cols, 0), std::max(rows, 0), src.format());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < src.bytesPerPixel(); ++c) {
        int sum = 0;
        for (int j = 0; j < f; ++j)
          for (int i = 0; i < f; ++i) sum += at(src, f * x + i, f * y + j, c);
        // The division is done in double so that a tie stays exact and Round can send it to the
        // even neighbour: 6/4 = 1.5 becomes 2, and 10/4 = 2.5 becomes 2 as well.
        at(out, x, y, c) = tobyte(Round(static_cast<double>(sum) / (f * f)));
      }
  return out;
}

// Enlarges one channel in place from its top left part. Rows run from the bottom up, because row n
// reads rows n / a and n / a + 1, which mostly lie above it. Near the top the source and target
// overlap, so some reads see values already written. With a = 2, the point x = 2 of row 0 reads x
// = 1, which was written just before. The loop order is therefore part of the expected result. The
// last row and the first and last columns are not written.
void naiveExpand(Bitmap& b, int a, int c) {
  for (int n = b.height() - 2; n >= 0; --n) {
    int r = n / a;
    double fy = frac(static_cast<double>(n) / a);
    for (int x = 1; x <= b.width() - 2; ++x) {
      int q = x / a;
      double fx = frac(static_cast<double>(x) / a);
      double v = (at(b, q, r, c) * (1 - fx) + at(b, q + 1, r, c) * fx) * (1 - fy) +
                 (at(b, q, r + 1, c) * (1 - fx) + at(b, q + 1, r + 1, c) * fx) * fy;
      at(b, x, n, c) = tobyte(Round(v));
    }
  }
}

// The size rounds up, but the last row and column stay at the zeros of a new bitmap even for an
// even source: 64 columns give 32, of which 0 to 30 are computed. Adding 2 before the division
// rounds halves up, unlike the shrink above: a sum of 2 gives 1 here and 0 there.
Bitmap naiveHalve(const Bitmap& src) {
  Bitmap out((src.width() + 1) / 2, (src.height() + 1) / 2, src.format());
  for (int y = 0; y <= out.height() - 2; ++y)
    for (int x = 0; x <= out.width() - 2; ++x)
      for (int c = 0; c < src.bytesPerPixel(); ++c)
        at(out, x, y, c) = (at(src, 2 * x, 2 * y, c) + at(src, 2 * x + 1, 2 * y, c) +
                            at(src, 2 * x, 2 * y + 1, c) + at(src, 2 * x + 1, 2 * y + 1, c) + 2) /
                           4;
  return out;
}

Bitmap naiveResample(const Bitmap& src, int w, int h) {
  Bitmap out(w, h, src.format());
  const int W = src.width(), H = src.height();
  for (int y = 0; y < h; ++y) {
    // Scaling by H - 1 keeps the sample short of the last source row, so row j + 1 exists. For 27
    // rows to 61, the last target row reads 60 * 26 / 61 = 25.57.
    double sy = static_cast<double>(y) * (H - 1) / h;
    // With a source one row high, H - 1 is 0 and no position passes, so the target stays black
    // instead of reading outside the source.
    if (!(sy >= 0 && sy < H - 1)) continue;
    for (int x = 0; x < w; ++x) {
      double sx = static_cast<double>(x) * (W - 1) / w;
      if (!(sx >= 0 && sx < W - 1)) continue;
      int i = static_cast<int>(sx), j = static_cast<int>(sy);
      double fx = frac(sx), fy = frac(sy);
      for (int c = 0; c < src.bytesPerPixel(); ++c) {
        double v = (at(src, i, j, c) * (1 - fx) + at(src, i + 1, j, c) * fx) * (1 - fy) +
                   (at(src, i, j + 1, c) * (1 - fx) + at(src, i + 1, j + 1, c) * fx) * fy;
        at(out, x, y, c) = tobyte(Round(v));
      }
    }
  }
  return out;
}

// Weights of a 7 x 7 kernel, stored for one quadrant and mirrored through the absolute offsets,
// which must lie in -3 to 3. The 49 weights add up to the 3736 that naiveUnsharp divides by, so a
// changed weight needs a new divisor.
int kernelWeight(int dx, int dy) {
  static const int w[4][4] = {
      {288, 237, 109, 29}, {237, 195, 90, 24}, {109, 90, 42, 11}, {29, 24, 11, 0}};
  return w[std::abs(dx)][std::abs(dy)];
}

// Computes the sharpened image straight from the full 49-point sum. It reads src only and writes
// to a copy, so a result does not feed into its neighbours.
Bitmap naiveUnsharp(const Bitmap& src, int spacing, int p) {
  Bitmap out = src;
  if (p == 0) return out;
  // Spacing is held to 1 to 10, so 0 acts as 1 and 11 as 10.
  int s = spacing < 1 ? 1 : (spacing > 10 ? 10 : spacing);
  // The kernel reaches 3 * s pixels to each side, and the margin of that width keeps the source
  // values. At spacing 1, a 7 x 7 image has one computed pixel, and an image 6 wide has none.
  for (int y = 3 * s; y <= src.height() - 3 * s - 1; ++y)
    for (int x = 3 * s; x <= src.width() - 3 * s - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx)
            sum += kernelWeight(dx, dy) * at(src, x + s * dx, y + s * dy, c);
        double b = sum / 3736;
        double j = at(src, x, y, c);
        // The difference from the weighted mean is enlarged by p percent: a pixel of 100 with a
        // mean of 90 becomes 110 at p = 100. A negative p pulls the pixel toward the mean instead.
        // The clamp stops overshoot from wrapping round.
        at(out, x, y, c) = clampbyte(Round(j - (p / 100.0) * (b - j)));
      }
  return out;
}

// The parameters follow the byte order in memory, blue first, while makeColour takes red first.
Bitmap flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  fillbitmap(bmp, makeColour(r, g, b));
  return bmp;
}

}  // namespace

// The weights 54, 120 and 81 for blue, green and red add up to 255, so equal channels keep their
// value. Adding 127 rounds to the nearest: (1 * 255 + 127) / 255 = 1. Pure blue, green and red
// give the weights themselves.
TEST(Toolkit, MakeGreyValuesAndFormat) {
  struct Case {
    uint8_t b, g, r, grey;
  };
  for (const Case& c : {Case{255, 255, 255, 255}, Case{255, 0, 0, 54}, Case{0, 255, 0, 120},
                        Case{0, 0, 255, 81}, Case{0, 0, 0, 0}, Case{1, 1, 1, 1}}) {
    Bitmap grey;
    makegrey(flat(3, 2, c.b, c.g, c.r), grey);
    ASSERT_EQ(grey.format(), PixelFormat::Grey8);
    ASSERT_EQ(grey.width(), 3);
    ASSERT_EQ(grey.height(), 2);
    EXPECT_EQ(grey.row(1)[2], c.grey) << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
  for (const Size& s : kSizes) {
    Bitmap src = patternBitmap(s.w, s.h), grey;
    makegrey(src, grey);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        ASSERT_EQ(
            grey.row(y)[x],
            (54 * at(src, x, y, 0) + 120 * at(src, x, y, 1) + 81 * at(src, x, y, 2) + 127) / 255)
            << where(s);
    Bitmap same = src;
    makegrey(same, same);  // the target may be the source
    EXPECT_EQ(same, grey);
  }
}

TEST(Toolkit, ShrinkGreySizesAndMeans) {
  struct Case {
    int w, h, f, ow, oh;
  };
  // The sizes include widths that divide evenly, such as 6 by 2 and 9 by 3, where the last whole
  // block is still dropped, and targets with no columns at all.
  for (const Case& c : {Case{5, 5, 2, 2, 2}, Case{7, 7, 3, 2, 2}, Case{6, 6, 2, 2, 2},
                        Case{9, 9, 3, 2, 2}, Case{91, 27, 2, 45, 13}, Case{91, 27, 3, 30, 8},
                        Case{1, 9, 2, 0, 4}, Case{2, 2, 2, 0, 0}}) {
    // A used target of another size: none of its old bytes may survive.
    Bitmap src = patternBitmap(c.w, c.h, PixelFormat::Grey8), dst = patternBitmap(100, 90);
    shrinkgrey(src, dst, c.f);
    EXPECT_EQ(dst.width(), c.ow) << c.w << " x " << c.h << " by " << c.f;
    EXPECT_EQ(dst.height(), c.oh) << c.w << " x " << c.h << " by " << c.f;
    EXPECT_EQ(dst.format(), PixelFormat::Grey8);
    EXPECT_EQ(dst, naiveShrink(src, c.f)) << c.w << " x " << c.h << " by " << c.f;
  }
  // Ties of the 2 x 2 mean go to the even neighbour: 2/4 -> 0, 6/4 -> 2, 10/4 -> 2, 14/4 -> 4.
  Bitmap tie(9, 3, PixelFormat::Grey8);
  // Blocks cover two columns and two rows, so the ninth column and the third row are only there to
  // give a size of 4 x 1. The 9s must not show up in the result.
  const uint8_t top[9] = {0, 0, 1, 1, 2, 2, 3, 3, 9}, bottom[9] = {1, 1, 2, 2, 3, 3, 4, 4, 9};
  std::copy(top, top + 9, tie.row(0));
  std::copy(bottom, bottom + 9, tie.row(1));
  Bitmap t;
  shrinkgrey(tie, t, 2);
  ASSERT_EQ(t.width(), 4);
  ASSERT_EQ(t.height(), 1);
  const uint8_t want[4] = {0, 2, 2, 4};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(t.row(0)[x], want[x]) << "block " << x;
  // Any other factor: zeros cut to the size.
  Bitmap z = patternBitmap(9, 9, PixelFormat::Grey8);
  shrinkgrey(patternBitmap(9, 9, PixelFormat::Grey8), z, 4);
  // 9 by 4 gives 3 - 1 = 2 in each direction. The target held a pattern before, so this also shows
  // that it was cleared.
  EXPECT_EQ(z, Bitmap(2, 2, PixelFormat::Grey8));
  try {
    shrinkgrey(tie, z, 0);
    FAIL() << "factor 0 accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("factor must be at least 1"), std::string::npos);
  }
}

// The expected image comes from the in-place reference loop, so the routine must reproduce the
// effect of reading values it has already written, not just the interpolation.
TEST(Toolkit, ExpandChannelInPlaceOrderAndUntouchedParts) {
  struct Case {
    int w, h, a, c;
  };
  // Factor 1, two-pixel sides and sizes smaller than a few steps of the factor sit beside larger
  // images.
  for (const Case& k :
       {Case{91, 27, 2, 0}, Case{91, 27, 3, 2}, Case{64, 48, 4, 1}, Case{2, 2, 2, 0},
        Case{3, 9, 2, 1}, Case{9, 2, 3, 2}, Case{17, 13, 1, 0}, Case{3, 4, 2, 0}, Case{8, 5, 2, 1},
        Case{301, 203, 2, 1}, Case{301, 203, 3, 0}, Case{200, 120, 8, 2}}) {
    Bitmap b = patternBitmap(k.w, k.h, PixelFormat::Bgr24, 7), want = b;
    naiveExpand(want, k.a, k.c);
    Bitmap before = b;
    expandchannel(b, k.a, k.c);
    EXPECT_EQ(b, want) << k.w << " x " << k.h << " factor " << k.a << " channel " << k.c;
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x)
        for (int c = 0; c < 3; ++c)
          if (c != k.c || y == k.h - 1 || x == 0 || x == k.w - 1) {
            ASSERT_EQ(at(b, x, y, c), at(before, x, y, c)) << x << "," << y << "," << c;
          }
  }
  Bitmap b(4, 4);
  // Factor 0 would divide by zero, and channel 3 lies outside the three bytes of a pixel.
  EXPECT_THROW(expandchannel(b, 0, 0), Error);
  EXPECT_THROW(expandchannel(b, 2, 3), Error);
}

TEST(Toolkit, FillEveryFormat) {
  const Colour c = makeColour(10, 20, 30);  // red 10, green 20, blue 30
  Bitmap grey(3, 2, PixelFormat::Grey8), bgr(3, 2), bgra(3, 2, PixelFormat::Bgra32);
  fillbitmap(grey, c);
  fillbitmap(bgr, c);
  fillbitmap(bgra, c);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // A grey bitmap takes the red component, 10, and not the weighted grey that makegrey would
      // give.
      EXPECT_EQ(at(grey, x, y, 0), 10);
      EXPECT_EQ(at(bgr, x, y, 0), 30);
      EXPECT_EQ(at(bgr, x, y, 1), 20);
      EXPECT_EQ(at(bgr, x, y, 2), 10);
      EXPECT_EQ(at(bgra, x, y, 0), 30);
      EXPECT_EQ(at(bgra, x, y, 2), 10);
      // The fill writes 0 to the fourth byte.
      EXPECT_EQ(at(bgra, x, y, 3), 0);
    }
}

TEST(Toolkit, HalveKeepsFormatAndLeavesLastRowAndColumnBlack) {
  Bitmap src = flat(5, 3, 200, 100, 50), half;
  halvebitmap(src, half);
  ASSERT_EQ(half.width(), 3);
  ASSERT_EQ(half.height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // 5 x 3 halves to 3 x 2, of which only the first two pixels of row 0 are computed.
      bool computed = y == 0 && x < 2;
      EXPECT_EQ(at(half, x, y, 0), computed ? 200 : 0) << x << "," << y;
      EXPECT_EQ(at(half, x, y, 2), computed ? 50 : 0) << x << "," << y;
    }
  for (PixelFormat f : {PixelFormat::Grey8, PixelFormat::Bgr24, PixelFormat::Bgra32})
    for (const Size& s : kSizes) {
      // The target starts larger and full of another pattern, so a size that is not adjusted or an
      // edge that is not cleared shows up in the comparison.
      Bitmap p = patternBitmap(s.w, s.h, f), out = patternBitmap(120, 80, f, 9);
      halvebitmap(p, out);
      EXPECT_EQ(out, naiveHalve(p)) << where(s);
      halvebitmap(p, p);  // the target may be the source
      EXPECT_EQ(p, out) << where(s);
    }
}

TEST(Toolkit, ResampleMatchesBilinearLoop) {
  struct Case {
    int w, h, nw, nh;
  };
  // Equal sizes are not a plain copy: from 64 to 64 columns the step is 63/64, so column 32 reads
  // position 31.5. A 1 x 1 target takes the top left source pixel.
  for (const Case& c :
       {Case{91, 27, 200, 61}, Case{91, 27, 30, 9}, Case{2, 2, 7, 5}, Case{1, 9, 4, 4},
        Case{9, 1, 4, 4}, Case{64, 48, 64, 48}, Case{13, 11, 1, 1}}) {
    for (PixelFormat f : {PixelFormat::Grey8, PixelFormat::Bgr24}) {
      Bitmap src = patternBitmap(c.w, c.h, f, 3), out = patternBitmap(250, 250, f, 4);
      resamplebitmap(src, out, c.nw, c.nh);
      EXPECT_EQ(out, naiveResample(src, c.nw, c.nh))
          << c.w << " x " << c.h << " to " << c.nw << " x " << c.nh;
      // Source and target are the same bitmap here, so the routine must not lose source pixels
      // when it sets the new size.
      resamplebitmap(src, src, c.nw, c.nh);
      EXPECT_EQ(src, out);
    }
  }
  // A source one pixel wide or high has no four pixels around any point: all black.
  Bitmap line = flat(1, 5, 9, 9, 9), out;
  resamplebitmap(line, out, 3, 3);
  EXPECT_EQ(out, Bitmap(3, 3));
}

// Enlarging or reducing by more than 3.01 takes two resampling steps. Going up, the middle size is
// half the target, rounded up: 401 gives 201. Going down, it is twice the target: 25 gives 50.
// From a width of 100, 301 is exactly 3.01 and still takes one step, and 100 / 34 = 2.94 does too.
TEST(Toolkit, ResizeGoesThroughAnIntermediateSizeBeyondThreePointZeroOne) {
  Bitmap src = patternBitmap(100, 60, PixelFormat::Bgr24, 5);
  struct Case {
    int w, h, mw, mh;  // intermediate size, 0 for one step
  };
  for (const Case& c : {Case{400, 240, 200, 120}, Case{401, 241, 201, 121}, Case{25, 15, 50, 30},
                        Case{301, 180, 0, 0}, Case{300, 180, 0, 0}, Case{34, 20, 0, 0}}) {
    Bitmap got, mid, want;
    resizebitmap(src, got, c.w, c.h);
    if (c.mw) {
      resamplebitmap(src, mid, c.mw, c.mh);
      resamplebitmap(mid, want, c.w, c.h);
    } else {
      resamplebitmap(src, want, c.w, c.h);
    }
    EXPECT_EQ(got, want) << "to " << c.w << " x " << c.h;
  }
}

// Each byte is divided by d before it is added, which keeps the sums within 16 bits. 255 white
// frames with d = 1 reach 255 * 255 = 65025, and 509 frames with d = 2 reach 509 * 127 = 64643.
TEST(Toolkit, AccumulationDivisor) {
  struct Case {
    int marked, d;
  };
  for (const Case& c : {Case{1, 1}, Case{255, 1}, Case{256, 2}, Case{300, 2}, Case{509, 2},
                        Case{510, 3}, Case{65535, 258}})
    EXPECT_EQ(accumulationDivisor(c.marked), c.d) << c.marked;
}

TEST(Toolkit, MeanOfThreeHundredFramesOfWhite) {
  const int n = 300, d = accumulationDivisor(n);
  Bitmap white = flat(4, 3, 255, 255, 255), dark, bright, mean;
  for (int i = 0; i < n; ++i) accumulatebackground(white, dark, bright, mean, i, d);
  // The running sums take two bytes for each channel byte, so the bitmap that holds them is twice
  // as wide as the frame until finishmean turns it back into an image.
  EXPECT_EQ(mean.width(), 8);
  // The 16-bit sum is 300 x 127 = 38100, stored low byte first.
  EXPECT_EQ(mean.row(0)[0] | (mean.row(0)[1] << 8), 38100);
  finishmean(mean, n, d);
  ASSERT_EQ(mean.width(), 4);
  ASSERT_EQ(mean.format(), PixelFormat::Bgr24);
  // White comes back as 254 because of the early division: 255 / 2 = 127, then (38100 + 150) / 300
  // = 127, then 127 * 2 = 254.
  for (size_t k = 0; k < mean.byteCount(); ++k) ASSERT_EQ(mean.data()[k], 254);
  EXPECT_EQ(dark, white);
  EXPECT_EQ(bright, white);
}

TEST(Toolkit, AccumulationMatchesPlainLoops) {
  for (const Size& s : kSizes) {
    for (int d : {1, 3}) {
      const int n = 7;
      std::vector<Bitmap> frames;
      for (int i = 0; i < n; ++i)
        frames.push_back(patternBitmap(s.w, s.h, PixelFormat::Bgr24, 10 + i));
      Bitmap dark, bright, mean;
      for (int i = 0; i < n; ++i) accumulatebackground(frames[i], dark, bright, mean, i, d);
      // finishmean replaces the sums by the image in the same bitmap, so they are copied first to
      // be checked as well.
      Bitmap acc = mean;
      finishmean(mean, n, d);
      for (size_t k = 0; k < frames[0].byteCount(); ++k) {
        int lo = 255, hi = 0, sum = 0;
        for (const Bitmap& f : frames) {
          lo = std::min<int>(lo, f.data()[k]);
          hi = std::max<int>(hi, f.data()[k]);
          // The division comes before the addition and loses its remainder for every frame.
          // Dividing the total instead would give other values for d = 3.
          sum += f.data()[k] / d;
        }
        ASSERT_EQ(dark.data()[k], lo) << where(s);
        ASSERT_EQ(bright.data()[k], hi) << where(s);
        // Byte k of the frame has its sum in bytes 2k and 2k + 1, low byte first.
        ASSERT_EQ(acc.data()[2 * k] | (acc.data()[2 * k + 1] << 8), sum) << where(s);
        ASSERT_EQ(mean.data()[k], tobyte(d * tobyte((n / 2 + sum) / n))) << where(s);
      }
    }
  }
}

// tobyte keeps the low eight bits instead of clamping, here 300 - 256 = 44. The routine must wrap
// at the same two places as the reference.
TEST(Toolkit, FinishMeanTakesTheQuotientAndTheProductAsBytes) {
  // A sum of 600 over 2 frames gives the quotient 300 -> 44, and 3 * 44 = 132.
  Bitmap acc(2, 1);  // one 24-bit pixel of a frame one pixel wide
  acc.row(0)[0] = 600 & 0xFF;
  acc.row(0)[1] = 600 >> 8;
  finishmean(acc, 2, 3);
  EXPECT_EQ(acc.width(), 1);
  EXPECT_EQ(acc.row(0)[0], 132);
  EXPECT_EQ(acc.row(0)[1], 0);
  // No frames means no mean, so a count of 0 is refused instead of dividing by zero.
  EXPECT_THROW(finishmean(acc, 0, 1), Error);
}

TEST(Toolkit, AccumulationRefusesMismatchedSizes) {
  Bitmap f = patternBitmap(4, 4), dark, bright, mean;
  // The first frame fixes the size of the three targets, and every later frame has to match it.
  accumulatebackground(f, dark, bright, mean, 0, 1);
  try {
    accumulatebackground(patternBitmap(5, 4), dark, bright, mean, 1, 1);
    FAIL() << "a frame of another size was accumulated";
  } catch (const SizeError& e) {
    EXPECT_NE(std::string(e.what()).find("(5 x 4) does not match"), std::string::npos) << e.what();
  }
}

TEST(Toolkit, CurveChannelsTableAndHalves) {
  // Every byte value once; the target starts as the source.
  Bitmap src(256, 1, PixelFormat::Grey8);
  for (int i = 0; i < 256; ++i) src.row(0)[i] = static_cast<uint8_t>(i);
  // The expected value for byte i at strength a. The shift grows with the distance from 127, and
  // the division drops the fraction toward zero. The product is widened to 64 bits before it is
  // formed.
  auto table = [](int a, int i) {
    return clampbyte(i + idiv(static_cast<int64_t>(a) * (i - 127) + 63, 127));
  };
  for (int a : {15, -15, 100, 1, -127}) {
    for (int half : {1, 2}) {
      Bitmap dst = src;
      curvechannels(src, dst, a, half);
      for (int i = 0; i < 256; ++i) {
        // Half 1 changes the bytes above 127 and half 2 those below, so 127 itself stays in both.
        bool changes = half == 1 ? i > 127 : i < 127;
        ASSERT_EQ(dst.row(0)[i], changes ? table(a, i) : i)
            << "a " << a << " half " << half << " i " << i;
      }
    }
  }
  Bitmap dst = src;
  curvechannels(dst, dst, 15, 1);  // in place
  EXPECT_EQ(dst.row(0)[255], 255);
  // (15 * 73 + 63) div 127 = 1158 div 127 = 9, so 200 becomes 209.
  EXPECT_EQ(dst.row(0)[200], 209);
  EXPECT_EQ(dst.row(0)[127], 127);
  // The first call changed dst in place, so it is set back before the other half is tried.
  dst = src;
  curvechannels(dst, dst, 15, 2);
  EXPECT_EQ(dst.row(0)[0], 0);     // 0 + (-1905 + 63) div 127 = -14, clamped
  EXPECT_EQ(dst.row(0)[100], 98);  // 100 + (-405 + 63) div 127 = 100 - 2
  // The test is on the target byte, the value comes from the source byte.
  Bitmap s2(2, 1, PixelFormat::Grey8), t2(2, 1, PixelFormat::Grey8);
  s2.row(0)[0] = 200;
  s2.row(0)[1] = 200;
  t2.row(0)[0] = 128;
  t2.row(0)[1] = 127;
  // Both source bytes are 200. The target byte 128 passes the test for half 1 and takes 209, while
  // 127 fails it and stays.
  curvechannels(s2, t2, 15, 1);
  EXPECT_EQ(t2.row(0)[0], 209);
  EXPECT_EQ(t2.row(0)[1], 127);
  // Strength 0 changes nothing at all, also in a target that differs from the source.
  Bitmap other(256, 1, PixelFormat::Grey8);
  curvechannels(src, other, 0, 1);
  EXPECT_EQ(other, Bitmap(256, 1, PixelFormat::Grey8));
  Bitmap small(3, 1, PixelFormat::Grey8);
  // The target's old bytes take part in the decision, so a target of another size is refused, not
  // resized.
  EXPECT_THROW(curvechannels(src, small, 15, 1), SizeError);
}

// In a flat image the weighted mean equals the pixel, so no amount can change it. This holds only
// while the divisor matches the sum of the weights.
TEST(Toolkit, UnsharpMaskOfAFlatImageIsUnchanged) {
  for (int s : {1, 3, 10})
    for (int p : {100, 500, -80}) {
      // At spacing 10 the margins take 30 pixels on each side, so 70 x 65 still leaves 10 x 5
      // computed pixels.
      Bitmap img = flat(70, 65, 17, 128, 250), out;
      unsharpmask(img, out, s, p);
      EXPECT_EQ(out, img) << "spacing " << s << " amount " << p;
    }
}

TEST(Toolkit, UnsharpMaskMatchesTheTwoDimensionalSum) {
  struct Case {
    int w, h, s, p;
  };
  // Besides ordinary images, the cases cover a spacing below and above its limits, one computed
  // pixel (7 x 7), none at all (6 x 9 and 1 x 9), a negative amount and an amount of 0.
  for (const Case& c : {Case{200, 150, 1, 100}, Case{91, 27, 2, 250}, Case{91, 27, 0, 60},
                        Case{70, 70, 11, 100}, Case{7, 7, 1, 100}, Case{6, 9, 1, 100},
                        Case{1, 9, 1, 100}, Case{40, 30, 3, -75}, Case{20, 20, 1, 0}}) {
    // The target starts at 1 x 1, so the routine must size it itself, also when no pixel is
    // computed.
    Bitmap src = patternBitmap(c.w, c.h, PixelFormat::Bgr24, 11), out(1, 1);
    unsharpmask(src, out, c.s, c.p);
    Bitmap want = naiveUnsharp(src, c.s, c.p);
    EXPECT_EQ(out, want) << c.w << " x " << c.h << " spacing " << c.s << " amount " << c.p;
    unsharpmask(src, src, c.s, c.p);  // in place reads the unchanged source
    EXPECT_EQ(src, want) << c.w << " x " << c.h << " in place";
  }
}

// true asks for the comma and false for the point. Every separator in the text is replaced, not
// just the first.
TEST(Toolkit, DecimalSeparator) {
  EXPECT_EQ(decimalsep("1.5", true), "1,5");
  EXPECT_EQ(decimalsep("1,5", true), "1,5");
  EXPECT_EQ(decimalsep("1,5,2", false), "1.5.2");
  EXPECT_EQ(decimalsep("", false), "");
}

// Every parallel routine gives the same bytes on one thread as on all of them.
TEST(Toolkit, OneThreadAndAllThreadsGiveIdenticalBytes) {
  const Bitmap src = patternBitmap(301, 203, PixelFormat::Bgr24, 21);
  const Bitmap grey = patternBitmap(301, 203, PixelFormat::Grey8, 22);
  // Each slot of r holds the result of one step, and its index is the number shown when the
  // comparison fails. A new routine needs a free slot and a larger vector.
  auto runAll = [&]() {
    std::vector<Bitmap> r(15);
    makegrey(src, r[0]);
    shrinkgrey(grey, r[1], 2);
    shrinkgrey(grey, r[2], 3);
    halvebitmap(src, r[3]);
    resamplebitmap(src, r[4], 517, 333);
    // Both sides shrink about fivefold, so this also runs the path through an intermediate size.
    resizebitmap(src, r[5], 60, 40);
    Bitmap dark, bright;
    for (int i = 0; i < 4; ++i)
      accumulatebackground(patternBitmap(301, 203, PixelFormat::Bgr24, 30 + i), dark, bright, r[6],
                           i, 1);
    // dark and bright are local to the lambda, so they are copied out to be compared too.
    r[7] = dark;
    r[8] = bright;
    finishmean(r[6], 4, 1);
    // curvechannels tests the bytes already in its target, so the slot has to start as a copy of
    // the source.
    r[9] = src;
    curvechannels(src, r[9], 40, 1);
    unsharpmask(src, r[10], 2, 150);
    r[11] = Bitmap(301, 203);
    fillbitmap(r[11], makeColour(1, 2, 3));
    r[12] = src;
    expandchannel(r[12], 3, 1);
    r[13] = src;
    startmean(r[13], 2);
    r[14] = src;
    // The in-place call is compared separately from slot 10, since here the routine writes to the
    // bitmap it reads from.
    unsharpmask(r[14], r[14], 1, 80);
    return r;
  };
  // The single-threaded run comes first. Setting the count back to 0 before the second one also
  // leaves the default in place for later tests.
  setThreadCount(1);
  std::vector<Bitmap> one = runAll();
  setThreadCount(0);
  std::vector<Bitmap> all = runAll();
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], all[i]) << "routine " << i;
}
