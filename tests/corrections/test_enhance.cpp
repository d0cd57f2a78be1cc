// The enhancement window's pixel routines: the real-number fields with either decimal mark, the
// tone tables at their edges, per-channel offset and gain, the median filter against a plain
// scan written from its rule, quarter turns of odd sizes, the rotation dispatch, flip and
// negative.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "corrections/alignment.h"
#include "corrections/enhance.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::patternBitmap;

uint8_t px(const Bitmap& b, int x, int y, int c) {
  return b.row(y)[x * b.bytesPerPixel() + c];
}

// 256 x 1, pixel i = (i, i, i): a tone routine's table read back from the picture.
Bitmap ramp() {
  Bitmap b(256, 1);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) b.row(0)[3 * i + c] = static_cast<uint8_t>(i);
  return b;
}

TEST(EnhanceFields, RealNumbersFollowTheSystemSeparator) {
  struct Case {
    const char* text;
    bool comma;
    double want;
  } ok[] = {{"1,1", true, 1.1}, {"1.1", false, 1.1},   {" -0,5 ", true, -0.5}, {",5", true, 0.5},
            {"90", true, 90},   {"+2.5e1", false, 25}, {"1E-1", false, 0.1},   {"7,", true, 7}};
  for (const auto& c : ok) EXPECT_DOUBLE_EQ(strToReal(c.text, c.comma), c.want) << c.text;
  struct Bad {
    const char* text;
    bool comma;
  } bad[] = {{"1.1", true},    {"1,1", false}, {"", true},     {"abc", false},
             {"1,2,3", true},  {"nan", false}, {"inf", false}, {"1e", false},
             {"1e999", false}, {"- 1", false}, {",", true}};
  for (const auto& c : bad) EXPECT_THROW(strToReal(c.text, c.comma), ConversionError) << c.text;
}

TEST(EnhanceTone, GammaReadsEitherMarkAndIgnoresOutOfRange) {
  // T[128] = Round(255 (128/255)^(1/1.1)) = 136; the ends stay.
  const auto t = gammatable(1.1);
  EXPECT_EQ(t[128], 136);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(gammatable(0.5)[128], 64);  // Round(64.25)

  const Bitmap src = patternBitmap(91, 27);
  for (bool comma : {true, false}) {
    Bitmap a = src, b = src;
    EXPECT_EQ(setgamma(a, "1,1", comma), comma ? "1,1" : "1.1");
    EXPECT_EQ(setgamma(b, "1.1", comma), comma ? "1,1" : "1.1");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == src);
    Bitmap c = src, d = src;
    setgamma(c, "0,5", comma);
    setgamma(d, "0.5", comma);
    EXPECT_TRUE(c == d);
    EXPECT_EQ(px(c, 0, 0, 0), gammatable(0.5)[px(src, 0, 0, 0)]);
  }
  // Only 0.1 < g < 10 changes the picture.
  for (const char* g : {"0,1", "10", "0", "-1,5"}) {
    Bitmap e = src;
    setgamma(e, g, true);
    EXPECT_TRUE(e == src) << g;
  }
  Bitmap f = src;
  setgamma(f, "0,11", true);
  EXPECT_FALSE(f == src);
  Bitmap g = src;
  EXPECT_THROW(setgamma(g, "1x", true), ConversionError);
  EXPECT_TRUE(g == src);
}

TEST(EnhanceTone, BrightnessAndShadowTables) {
  const auto b = brightnesstable(10, 1);
  EXPECT_EQ(b[250], 255);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(brightnesstable(-30, 1)[20], 0);

  // Shadows -5: 0 stays 0 (-5 is below 1), 79 gives Round(76.5) = 76, 159 and above stay.
  const auto s = brightnesstable(-5, 2);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0);  // 1 - 5 * 157 / 158 is below 1
  EXPECT_EQ(s[79], 76);
  EXPECT_EQ(s[158], 158);
  for (int i = 159; i < 256; ++i) EXPECT_EQ(s[i], i);
  // v above 254 becomes 255; the change fades to none at 158.
  EXPECT_EQ(brightnesstable(300, 2)[0], 255);
  EXPECT_EQ(brightnesstable(200, 2)[100], 173);  // 100 + 200 * 58 / 158 = 173.4

  // Every byte of every channel goes through the table; a separate target takes the size.
  const Bitmap r = ramp();
  Bitmap out;
  setbrightness(r, out, -5, 2);
  ASSERT_EQ(out.width(), 256);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(px(out, i, 0, c), s[i]) << i;
  Bitmap same = r;
  setbrightness(same, same, 0, 1);
  EXPECT_TRUE(same == r);
}

TEST(EnhanceTone, OffsetAndGainTouchOneChannel) {
  const Bitmap r = ramp();
  struct Case {
    bool gain;
    int channel, value;
    int at, want;  // the channel's value for input at
  } cases[] = {{false, kRed, 40, 230, 255},   {false, kBlue, -40, 30, 0},
               {false, kGreen, 7, 10, 17},    {true, kRed, 200, 128, 255},
               {true, kGreen, 103, 100, 103}, {true, kBlue, 0, 200, 0},
               {true, kRed, -50, 200, 0},     {true, kGreen, 50, 99, 49}};
  for (const auto& c : cases) {
    Bitmap b = r;
    if (c.gain)
      satsetcolor(b, c.channel, c.value);
    else
      offsetcolor(b, c.channel, c.value);
    EXPECT_EQ(px(b, c.at, 0, c.channel), c.want) << c.channel << " " << c.value;
    for (int k = 0; k < 3; ++k) {
      if (k == c.channel) continue;
      for (int i = 0; i < 256; ++i) ASSERT_EQ(px(b, i, 0, k), i);
    }
  }
  Bitmap b = r;
  offsetcolor(b, kRed, 0);
  satsetcolor(b, kRed, 100);
  EXPECT_TRUE(b == r);
}

// The median filter as its rule reads, one pixel after the other.
Bitmap medianByRule(const Bitmap& src, int cut, int r, int p) {
  Bitmap t = src, G;
  makegrey(src, G);
  const int W = src.width(), H = src.height();
  for (int y = r; y <= H - r - 2; ++y)
    for (int x = r; x <= W - r - 1; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) sum += G.row(y + dy * r)[x + dx * r];
      const int m = (sum + 4) / 8;
      if (std::abs(m - G.row(y)[x]) <= cut) continue;
      struct Point {
        int grey;
        uint8_t colour[3];
      } pt[9];
      for (int n = 0; n < 9; ++n) {
        const int qx = x + (n % 3 - 1) * r, qy = y + (n / 3 - 1) * r;
        pt[n].grey = G.row(qy)[qx];
        for (int c = 0; c < 3; ++c) pt[n].colour[c] = t.row(qy)[3 * qx + c];
      }
      for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 9; ++j)
          if (pt[j].grey < pt[i].grey) std::swap(pt[i], pt[j]);
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = t.row(y)[3 * x + c];
        v = tobyte((p * pt[4].colour[c] + (100 - p) * v + 50) / 100);
      }
    }
  return t;
}

TEST(EnhanceMedian, MatchesTheScanInOrderOnAnyThreadCount) {
  const Bitmap src = patternBitmap(91, 27, PixelFormat::Bgr24, 3);
  struct Case {
    int cut, r, p;
  } cases[] = {{15, 1, 100}, {10, 2, 60}, {0, 3, 100}, {40, 1, 150}, {15, 13, 100}};
  for (const auto& c : cases) {
    const Bitmap want = medianByRule(src, c.cut, c.r, c.p);
    for (int threads : {1, 4}) {
      setThreadCount(threads);
      Bitmap got = src;
      medianfilter(got, got, static_cast<uint8_t>(c.cut), c.r, c.p);
      EXPECT_TRUE(got == want) << c.cut << " " << c.r << " " << c.p << " threads " << threads;
    }
    setThreadCount(0);
    Bitmap separate;
    medianfilter(src, separate, static_cast<uint8_t>(c.cut), c.r, c.p);
    EXPECT_TRUE(separate == want);
  }
}

TEST(EnhanceMedian, CutRadiusAndBorders) {
  const Bitmap noise = patternBitmap(31, 17, PixelFormat::Bgr24, 9);
  for (int r : {0, 1, 3}) {
    Bitmap b = noise;
    medianfilter(b, b, 255, r, 100);  // no grey differs by more than 255
    EXPECT_TRUE(b == noise) << r;
  }
  Bitmap zero = noise;
  medianfilter(zero, zero, 0, 0, 100);
  EXPECT_TRUE(zero == noise);
  Bitmap neg = noise;
  EXPECT_THROW(medianfilter(neg, neg, 15, -1, 100), Error);
  EXPECT_TRUE(neg == noise);

  // A lone white dot on black goes where the region reaches: rows r .. H - r - 2 and columns
  // r .. W - r - 1 (one row short of symmetric at the bottom).
  const int W = 9, H = 8, r = 1;
  struct Dot {
    int x, y;
    bool removed;
  } dots[] = {{4, 4, true},      {W - 2, 3, true}, {4, H - 3, true}, {4, H - 2, false},
              {W - 1, 3, false}, {0, 3, false},    {4, 0, false}};
  for (const auto& d : dots) {
    Bitmap b(W, H);
    for (int c = 0; c < 3; ++c) b.row(d.y)[3 * d.x + c] = 255;
    medianfilter(b, b, 15, r, 100);
    EXPECT_EQ(px(b, d.x, d.y, 0), d.removed ? 0 : 255) << d.x << "," << d.y;
  }
}

void expectQuarterRight(const Bitmap& src, const Bitmap& got) {
  const int W = src.width(), H = src.height();
  ASSERT_EQ(got.width(), H);
  ASSERT_EQ(got.height(), W);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(px(got, H - 1 - y, x, c), px(src, x, y, c));
}

TEST(EnhanceRotate, QuarterAndHalfTurnsOfOddSizes) {
  const Bitmap src = patternBitmap(91, 27);
  Bitmap right = src, left = src, half = src;
  rotate90right(right);
  expectQuarterRight(src, right);
  rotate90left(left);
  ASSERT_EQ(left.width(), 27);
  ASSERT_EQ(left.height(), 91);
  rotate180(half);
  for (int y = 0; y < 27; ++y)
    for (int x = 0; x < 91; ++x)
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(px(left, y, 90 - x, c), px(src, x, y, c));
        ASSERT_EQ(px(half, 90 - x, 26 - y, c), px(src, x, y, c));
      }
  rotate90left(right);
  EXPECT_TRUE(right == src);
  Bitmap four = src;
  for (int i = 0; i < 4; ++i) rotate90right(four);
  EXPECT_TRUE(four == src);
  Bitmap column = patternBitmap(1, 5);
  rotate90right(column);
  EXPECT_EQ(column.width(), 5);
  EXPECT_EQ(column.height(), 1);
}

TEST(EnhanceRotate, DispatchByAngle) {
  const Bitmap src = patternBitmap(91, 27, PixelFormat::Bgr24, 5);
  auto turned = [&](double a) {
    Bitmap b = src;
    rotateimage(b, a);
    return b;
  };
  Bitmap right = src, left = src, half = src;
  rotate90right(right);
  rotate90left(left);
  rotate180(half);
  EXPECT_TRUE(turned(90) == right);  // no interpolation
  EXPECT_TRUE(turned(-270) == right);
  EXPECT_TRUE(turned(-90) == left);
  EXPECT_TRUE(turned(270) == left);
  EXPECT_TRUE(turned(180) == half);
  EXPECT_TRUE(turned(0.005) == src);

  // 100: a quarter turn and then 10 degrees about the centre of the turned picture.
  Bitmap hundred = right;
  rotateframe(hundred, 27 / 2, 91 / 2, -10);
  EXPECT_TRUE(turned(100) == hundred);
  // 450 is not reduced: no quarter turn, rotateframe by -450 alone; 150 alone as well.
  for (double a : {450.0, 150.0, 45.01}) {
    Bitmap alone = src;
    rotateframe(alone, 91 / 2, 27 / 2, -a);
    const Bitmap got = turned(a);
    EXPECT_EQ(got.width(), 91) << a;
    EXPECT_TRUE(got == alone) << a;
  }
  // An angle far below zero still ends.
  EXPECT_NO_THROW(turned(-1e300));
}

TEST(EnhanceRotate, PositiveAnglesTurnClockwise) {
  // A dot above the centre moves to the right for +30 degrees.
  Bitmap b(61, 61);
  for (int y = 5; y <= 7; ++y)
    for (int x = 29; x <= 31; ++x)
      for (int c = 0; c < 3; ++c) b.row(y)[3 * x + c] = 255;
  rotateimage(b, 30);
  long left = 0, right = 0;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 61; ++x) (x < 30 ? left : right) += px(b, x, y, 0);
  EXPECT_GT(right, 4 * left + 100);
}

TEST(EnhanceFlip, MirrorReverseAndTwice) {
  const Bitmap src = patternBitmap(91, 27);
  Bitmap mirrored = src, reversed = src;
  flipimage(mirrored, false);
  flipimage(reversed, true);
  for (int y = 0; y < 27; ++y)
    for (int x = 0; x < 91; ++x)
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(px(mirrored, 90 - x, y, c), px(src, x, y, c));
        ASSERT_EQ(px(reversed, x, 26 - y, c), px(src, x, y, c));
      }
  flipimage(mirrored, false);
  flipimage(reversed, true);
  EXPECT_TRUE(mirrored == src);
  EXPECT_TRUE(reversed == src);
}

TEST(EnhanceNegative, EveryByteAndTwice) {
  const Bitmap src = patternBitmap(91, 27);
  Bitmap b = src;
  negativeimage(b);
  for (size_t k = 0; k < src.byteCount(); ++k) ASSERT_EQ(b.data()[k], 255 - src.data()[k]);
  negativeimage(b);
  EXPECT_TRUE(b == src);
}

}  // namespace
}  // namespace tavelon
