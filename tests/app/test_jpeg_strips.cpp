// JPEG files encoded strip by strip (restart intervals joined under one header) decode to the
// pixels of the image encoded in one piece, and their bytes do not depend on the thread count.
#include <gtest/gtest.h>

#include "app/codecs/codecs.h"
#include "raster/parallel.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using namespace codecs;

int countMarker(const Bytes& f, uint8_t lo, uint8_t hi) {
  int n = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] >= lo && f[i + 1] <= hi) ++n;
  return n;
}

TEST(JpegStrips, DecodeToThePixelsOfOnePieceWithOneRestartPerStrip) {
  struct Case {
    int w, h, stripRows, strips;
  };
  // Strips of 256 rows by default; a last strip of a few rows; widths that are no multiple of
  // the 16-pixel unit; a narrow strip height asked for; more than eight strips (markers wrap).
  const Case cases[] = {{300, 700, 0, 3},   {1001, 513, 0, 3}, {33, 260, 0, 2},
                        {120, 300, 32, 10}, {64, 256, 0, 1},   {64, 90, 16, 6}};
  for (const Case& c : cases) {
    const Bitmap img = test::patternBitmap(c.w, c.h, PixelFormat::Bgr24, 7);
    Bytes whole, strips;
    encodeJpeg(img, whole, 90, c.h);
    encodeJpeg(img, strips, 90, c.stripRows);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(countMarker(whole, 0xDD, 0xDD), 0) << what;
    EXPECT_EQ(countMarker(strips, 0xDD, 0xDD), c.strips > 1 ? 1 : 0) << what;
    EXPECT_EQ(countMarker(strips, 0xD0, 0xD7), c.strips - 1) << what;
    const Bitmap a = decodeJpeg(whole, "whole"), b = decodeJpeg(strips, "strips");
    EXPECT_EQ(b.width(), c.w);
    EXPECT_EQ(b.height(), c.h);
    EXPECT_TRUE(a == b) << what;
  }
}

TEST(JpegStrips, SameBytesOnOneThreadAndOnAll) {
  const Bitmap img = test::patternBitmap(700, 900, PixelFormat::Bgr24, 8);
  Bytes one, all;
  const int threads = threadCount();
  setThreadCount(1);
  encodeJpeg(img, one);
  setThreadCount(threads);
  encodeJpeg(img, all);
  EXPECT_EQ(one, all);
}

}  // namespace
}  // namespace tavelon
