// The vector lanes of makegrey, halvebitmap and expandchannel against plain loops, with the wide
// paths on and off, on widths that run the lanes and their tails and on extreme contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/error.h"
#include "raster/cpu.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Restores the wide paths when a test ends, also when it fails.
using test::VectorPaths;

enum class Fill { Pattern, Zero, Full };

Bitmap content(int w, int h, PixelFormat f, Fill fill, unsigned seed) {
  Bitmap b = test::patternBitmap(w, h, f, seed);
  if (fill != Fill::Pattern)
    std::fill(b.data(), b.data() + b.byteCount(), fill == Fill::Zero ? 0 : 255);
  return b;
}

// Widths around the 5-, 16- and 4-pixel steps of the lanes, with and without tails.
const int kWidths[] = {1, 2, 3, 11, 12, 13, 16, 17, 31, 32, 33, 34, 65, 203};

std::string label(int w, int h, Fill fill, bool wide) {
  return std::to_string(w) + " x " + std::to_string(h) + " fill " + std::to_string(int(fill)) +
         (wide ? " wide" : " plain");
}

TEST(ToolkitSpeedPaths, GreyAndHalvingMatchPlainLoops) {
  for (bool wide : {false, true}) {
    VectorPaths paths(wide);
    for (Fill fill : {Fill::Pattern, Fill::Zero, Fill::Full})
      for (int w : kWidths)
        for (int h : {1, 2, 5}) {
          const Bitmap bgr = content(w, h, PixelFormat::Bgr24, fill, w + h);
          Bitmap grey = test::patternBitmap(w, h, PixelFormat::Grey8, 9);  // used target
          makegrey(bgr, grey);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const uint8_t* p = bgr.row(y) + 3 * x;
              ASSERT_EQ(grey.row(y)[x], (54 * p[0] + 120 * p[1] + 81 * p[2] + 127) / 255)
                  << label(w, h, fill, wide) << " at " << x << "," << y;
            }
          for (PixelFormat f : {PixelFormat::Grey8, PixelFormat::Bgr24, PixelFormat::Bgra32}) {
            const Bitmap src = content(w, h, f, fill, 3 * w + h);
            const int B = src.bytesPerPixel(), nw = (w + 1) / 2, nh = (h + 1) / 2;
            Bitmap want(nw, nh, f);
            for (int y = 0; y + 1 < nh; ++y)
              for (int x = 0; x + 1 < nw; ++x)
                for (int c = 0; c < B; ++c) {
                  const int o = 2 * x * B + c;
                  const uint8_t* r0 = src.row(2 * y);
                  const uint8_t* r1 = src.row(2 * y + 1);
                  want.row(y)[x * B + c] =
                      static_cast<uint8_t>((r0[o] + r0[o + B] + r1[o] + r1[o + B] + 2) >> 2);
                }
            Bitmap half = test::patternBitmap(nw, nh, f, 4);  // used target of the same size
            halvebitmap(src, half);
            ASSERT_EQ(half, want) << label(w, h, fill, wide) << " bpp " << B;
          }
        }
  }
}

// The frame pass adds a frame's halved copy to the background without storing it: the bytes of
// halving and then accumulating, for divisors with and without the lanes, odd sizes, a frame
// that starts the accumulators and a size that does not fit them.
TEST(ToolkitSpeedPaths, AccumulatingTheHalvedFrameMatchesHalvingFirst) {
  for (bool wide : {false, true}) {
    VectorPaths paths(wide);
    for (int divisor : {1, 3})
      for (const auto& [w, h] : {std::pair{1, 1}, std::pair{33, 7}, std::pair{65, 12}}) {
        const Bitmap first = content(w, h, PixelFormat::Bgr24, Fill::Pattern, 5);
        const Bitmap next = content(w, h, PixelFormat::Bgr24, Fill::Pattern, 6);
        Bitmap half, lo[2], hi[2], mean[2];
        halvebitmap(first, half);
        accumulatebackground(half, lo[0], hi[0], mean[0], 0, divisor);
        accumulatehalved(first, lo[1], hi[1], mean[1], 0, divisor);
        halvebitmap(next, half);
        accumulatebackground(half, lo[0], hi[0], mean[0], 1, divisor);
        accumulatehalved(next, lo[1], hi[1], mean[1], 1, divisor);
        const std::string what = std::to_string(w) + " d " + std::to_string(divisor);
        EXPECT_EQ(lo[1], lo[0]) << what;
        EXPECT_EQ(hi[1], hi[0]) << what;
        EXPECT_EQ(mean[1], mean[0]) << what;
      }
  }
  Bitmap lo(4, 4), hi(4, 4), mean(8, 4);
  EXPECT_THROW(accumulatehalved(Bitmap(10, 8), lo, hi, mean, 1, 1), SizeError);
}

TEST(ToolkitSpeedPaths, ShrinkGreyMatchesPlainLoops) {
  for (bool wide : {false, true}) {
    VectorPaths paths(wide);
    for (Fill fill : {Fill::Pattern, Fill::Zero, Fill::Full})
      for (int w : kWidths)
        for (int h : {3, 7})
          for (int f : {2, 3}) {
            const Bitmap src = content(w + 40, h, PixelFormat::Grey8, fill, w * f);
            const int cols = (src.width() + f - 1) / f - 1, rows = (h + f - 1) / f - 1;
            Bitmap want(cols, rows, PixelFormat::Grey8);
            for (int y = 0; y < rows; ++y)
              for (int x = 0; x < cols; ++x) {
                unsigned sum = 0;
                for (int dy = 0; dy < f; ++dy)
                  for (int dx = 0; dx < f; ++dx) sum += src.row(f * y + dy)[f * x + dx];
                // Round(sum / f^2), halves (only with 4) to the even neighbour.
                unsigned q = sum / (f * f), r = sum % (f * f);
                if (2 * r > unsigned(f * f) || (2 * r == unsigned(f * f) && (q & 1))) ++q;
                want.row(y)[x] = static_cast<uint8_t>(q);
              }
            Bitmap out;
            shrinkgrey(src, out, f);
            ASSERT_EQ(out, want) << label(src.width(), h, fill, wide) << " factor " << f;
          }
  }
}

TEST(ToolkitSpeedPaths, ExpandChannelWideAndPlainAgree) {
  struct Case {
    int w, h, a;
  };
  // Rows of 16-value blocks with tails; factors of every filter set.
  for (const Case& k : {Case{203, 61, 2}, Case{203, 61, 3}, Case{77, 40, 4}, Case{150, 95, 9},
                        Case{18, 18, 2}, Case{17, 7, 3}})
    for (PixelFormat f : {PixelFormat::Grey8, PixelFormat::Bgr24})
      for (Fill fill : {Fill::Pattern, Fill::Full}) {
        const Bitmap src = content(k.w, k.h, f, fill, k.a);
        Bitmap plain = src, wide = src;
        {
          VectorPaths off(false);
          expandchannel(plain, k.a, 0);
        }
        expandchannel(wide, k.a, 0);
        ASSERT_EQ(wide, plain) << label(k.w, k.h, fill, true) << " factor " << k.a;
      }
}

}  // namespace
