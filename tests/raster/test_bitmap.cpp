// Bitmap storage: growing without a fill keeps what was there, and the zeroing calls still zero
// whatever the buffer held before.
#include <gtest/gtest.h>

#include "raster/bitmap.h"

using namespace tavelon;

TEST(BitmapStorage, ResetAndClearZeroAfterUnfilledGrowth) {
  Bitmap b;
  b.resizeUninitialised(40, 30);
  std::memset(b.data(), 0xA5, b.byteCount());
  b.resizeUninitialised(20, 10, PixelFormat::Grey8);  // shrinking keeps the first bytes
  EXPECT_EQ(b.byteCount(), 200u);
  EXPECT_EQ(b.row(9)[19], 0xA5);
  b.resizeUninitialised(64, 64, PixelFormat::Bgra32);  // grows past the old allocation
  EXPECT_EQ(b.stride(), 256);
  EXPECT_EQ(b.row(0)[199], 0xA5);
  std::memset(b.data(), 0x5A, b.byteCount());
  b.reset(70, 70);  // grows again: every byte, old and new, is 0
  size_t nonZero = 0;
  for (size_t i = 0; i < b.byteCount(); ++i) nonZero += b.data()[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  std::memset(b.data(), 0x11, b.byteCount());
  b.reset(10, 10, PixelFormat::Grey8);  // shrinks: the kept bytes are zeroed too
  EXPECT_EQ(b.row(9)[9], 0);
  std::memset(b.data(), 0x22, b.byteCount());
  b.clear();
  EXPECT_EQ(b.row(5)[5], 0);
  Bitmap copy = b;
  EXPECT_TRUE(copy == b);
  b.release();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.byteCount(), 0u);
}
