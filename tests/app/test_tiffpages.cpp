// Microscope stacks split into page files: page order and names, one 16-bit scale for the whole
// stack, thumbnails left out, colour pages, files already there, and what is no stack.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/imagefiles.h"
#include "app/tiffpages.h"
#include "base/error.h"
#include "support/fixtures.h"
#include "support/tiffstack.h"

namespace tavelon {
namespace {

using test::StackPage;
using test::TempDir;
namespace fs = std::filesystem;

// A grey 16-bit page whose samples run from base to base + 100 * (w - 1) across the row.
StackPage greyPage(uint16_t base, int w = 6, int h = 5) {
  StackPage p;
  p.width = w;
  p.height = h;
  p.sample = [base](int x, int, int) { return static_cast<uint16_t>(base + 100 * x); };
  return p;
}

uint8_t greyAt(const std::string& path, int x, int y) {
  const Bitmap b = decodeImageFile(path);
  return b.row(y)[x * 3];
}

TEST(TiffPages, SixteenBitPagesShareTheScaleOfTheWholeStack) {
  TempDir d;
  // Pages of 1000...1500, 3000...3500 and 9000...9500, a thumbnail between the first two.
  StackPage thumb = greyPage(0, 2, 2);
  thumb.reduced = true;
  thumb.sample = [](int, int, int) { return uint16_t(65535); };
  test::writeTiffStack(d.file("Stack.TIF"),
                       {greyPage(1000), thumb, greyPage(3000), greyPage(9000)});
  EXPECT_TRUE(isTiffStack(d.file("Stack.TIF")));

  const TiffStackSplit s = splitTiffStack(d.file("Stack.TIF"), d.folder());
  EXPECT_EQ(s.names,
            (std::vector<std::string>{"Stack_p001.tif", "Stack_p002.tif", "Stack_p003.tif"}));
  EXPECT_EQ(s.written, 3);
  EXPECT_TRUE(s.scaled);
  EXPECT_EQ(s.low, 1000);
  EXPECT_EQ(s.high, 9500);  // the thumbnail's 65535 takes no part
  // One scale: (v - 1000) * 255 / 8500, not each page stretched to 0...255 on its own.
  const struct {
    int page, x;
    uint8_t value;
  } cases[] = {
      {0, 0, 0},   {0, 5, 15},  // 500 * 255 / 8500 = 15
      {1, 0, 60},  {1, 5, 75},  // 2000 -> 60, 2500 -> 75
      {2, 0, 240}, {2, 5, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(greyAt(d.file(s.names[c.page]), c.x, 2), c.value) << c.page << " " << c.x;
  const Bitmap first = decodeImageFile(d.file("Stack_p001.tif"));
  EXPECT_EQ(first.width(), 6);
  EXPECT_EQ(first.height(), 5);
}

TEST(TiffPages, ColourAndEightBitPagesKeepTheirSamples) {
  TempDir d;
  StackPage rgb;
  rgb.width = 4;
  rgb.height = 3;
  rgb.channels = 3;
  rgb.bits = 8;
  rgb.sample = [](int x, int y, int c) { return static_cast<uint16_t>(10 * x + 50 * c + y); };
  StackPage second = rgb;
  second.sample = [](int x, int, int c) { return static_cast<uint16_t>(200 - x - c); };
  test::writeTiffStack(d.file("rgb.tiff"), {rgb, second});
  const TiffStackSplit s = splitTiffStack(d.file("rgb.tiff"), d.folder());
  ASSERT_EQ(s.names, (std::vector<std::string>{"rgb_p001.tif", "rgb_p002.tif"}));
  EXPECT_FALSE(s.scaled);
  const Bitmap a = decodeImageFile(d.file(s.names[0])), b = decodeImageFile(d.file(s.names[1]));
  // B, G, R in memory.
  EXPECT_EQ(a.row(2)[3 * 3 + 2], 32);   // red: 10 * 3 + 2
  EXPECT_EQ(a.row(2)[3 * 3 + 1], 82);   // green
  EXPECT_EQ(a.row(2)[3 * 3 + 0], 132);  // blue
  EXPECT_EQ(b.row(0)[1 * 3 + 2], 199);
  EXPECT_EQ(b.row(0)[1 * 3 + 0], 197);
}

TEST(TiffPages, FlatSixteenBitStackTakesThePlainScale) {
  TempDir d;
  StackPage p = greyPage(0);
  p.sample = [](int, int, int) { return uint16_t(32896); };  // 128 * 257
  test::writeTiffStack(d.file("flat.tif"), {p, p});
  const TiffStackSplit s = splitTiffStack(d.file("flat.tif"), d.folder());
  EXPECT_EQ(greyAt(d.file(s.names[1]), 3, 3), 128);
}

TEST(TiffPages, PageFilesThereAlready) {
  TempDir d;
  test::writeTiffStack(d.file("s.tif"), {greyPage(0), greyPage(500), greyPage(900)});
  ASSERT_EQ(splitTiffStack(d.file("s.tif"), d.folder()).written, 3);
  // The same pages again: nothing written, the same names.
  const TiffStackSplit again = splitTiffStack(d.file("s.tif"), d.folder());
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(again.names.size(), 3u);

  // A file of the user's under a page name is never written over; what the split wrote
  // before it is removed again.
  TempDir other;
  test::writeBytes(other.file("s_p002.tif"), "mine");
  try {
    splitTiffStack(d.file("s.tif"), other.folder());
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(other.file("s_p002.tif")), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::readBytes(other.file("s_p002.tif")), "mine");
  EXPECT_FALSE(fs::exists(other.file("s_p001.tif")));
  EXPECT_FALSE(fs::exists(other.file("s_p003.tif")));
}

TEST(TiffPages, WhatIsNoStack) {
  TempDir d;
  test::writeTiffStack(d.file("one.tif"), {greyPage(0)});
  writeImageFile(test::patternBitmap(4, 4), d.file("pic.bmp"), ".bmp");
  test::writeBytes(d.file("junk.tif"), "II*\0 not really");
  test::writeTiffStack(d.file("two.bmp"), {greyPage(0), greyPage(1)});  // not a TIFF name
  fs::create_directory(d.file("dir.tif"));
  for (const char* n : {"one.tif", "pic.bmp", "junk.tif", "two.bmp", "dir.tif", "none.tif"})
    EXPECT_FALSE(isTiffStack(d.file(n))) << n;

  // A stack cut short: an error naming it, and no page file left behind.
  test::writeTiffStack(d.file("cut.tif"), {greyPage(0, 64, 64), greyPage(10, 64, 64)});
  const std::string whole = test::readBytes(d.file("cut.tif"));
  test::writeBytes(d.file("cut.tif"), whole.substr(0, whole.size() - 9000));
  EXPECT_THROW(splitTiffStack(d.file("cut.tif"), d.folder()), FileError);
  EXPECT_FALSE(fs::exists(d.file("cut_p001.tif")));
  EXPECT_FALSE(fs::exists(d.file("cut_p002.tif")));
}

}  // namespace
}  // namespace tavelon
