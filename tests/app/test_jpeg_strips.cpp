// JPEG files encoded strip by strip (restart intervals joined under one header) decode to the
// pixels of the image encoded in one piece, and their bytes do not depend on the thread count;
// files with restart intervals at unit rows decode in pieces to the pixels of one piece.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "app/codecs/codecs.h"
#include "base/error.h"
#include "app/imagefiles.h"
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
  // Strips of a sixteenth of the height by default (64 to 256 rows); a last strip of a few rows;
  // widths that are no multiple of the 16-pixel unit; a strip height asked for; more than eight
  // strips (the markers wrap); an image of one strip.
  const Case cases[] = {{300, 700, 0, 11},  {1001, 513, 0, 9}, {33, 260, 0, 5}, {50, 4100, 0, 17},
                        {120, 300, 32, 10}, {64, 64, 0, 1},    {64, 90, 16, 6}};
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

// ---- decoding in pieces ----
namespace tavelon {
namespace {

using namespace codecs;

// The file decoded by the library in one piece, as the reference.
Bitmap decodeWhole(const Bytes& d) {
  jpeg_decompress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&c);
  Bitmap out(static_cast<int>(c.output_width), static_cast<int>(c.output_height));
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = out.row(static_cast<int>(c.output_scanline));
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

// A file with a restart interval every unit row, in the given sampling (1 = 4:4:4, 2 = 4:2:0),
// or grey.
Bytes restartFile(const Bitmap& img, int sampling, bool grey) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(img.width());
  c.image_height = static_cast<JDIMENSION>(img.height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  if (grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = grey ? 1 : sampling;
  c.restart_in_rows = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = const_cast<uint8_t*>(img.row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

TEST(JpegPieces, FilesWithRestartRowsDecodeToThePixelsOfOnePiece) {
  struct Case {
    int w, h, sampling;
    bool grey;
  };
  const Case cases[] = {{200, 600, 1, false},
                        {123, 517, 2, false},
                        {64, 1000, 2, false},
                        {90, 700, 1, true},
                        {17, 300, 2, false}};
  for (const Case& c : cases) {
    const Bitmap img = test::patternBitmap(c.w, c.h, PixelFormat::Bgr24, 11);
    const Bytes file = restartFile(img, c.sampling, c.grey);
    Bitmap pieces;
    EXPECT_GE(decodeJpegPieces(file, pieces), 2) << c.w << "x" << c.h;
    EXPECT_TRUE(pieces == decodeWhole(file)) << c.w << "x" << c.h;
  }
  // Our own files (restart intervals of 64 to 256 rows, 4:2:0), with a last piece of a few rows.
  for (int h : {520, 1030}) {
    Bytes file;
    encodeJpeg(test::patternBitmap(333, h, PixelFormat::Bgr24, 12), file);
    Bitmap pieces;
    EXPECT_GE(decodeJpegPieces(file, pieces), 2) << h;
    EXPECT_TRUE(pieces == decodeWhole(file)) << h;
  }
  // A file without restart intervals is not cut.
  Bytes plain;
  encodeJpeg(test::patternBitmap(50, 60, PixelFormat::Bgr24, 14), plain);
  Bitmap none;
  EXPECT_EQ(decodeJpegPieces(plain, none), 0);
}

TEST(JpegPieces, DecodingIntoABitmapOfAnotherSizeGivesTheFile) {
  test::TempDir dir;
  const Bitmap big = test::patternBitmap(120, 400, PixelFormat::Bgr24, 15);
  const Bitmap small = test::patternBitmap(37, 21, PixelFormat::Bgr24, 16);
  writeImageFile(big, dir.file("big.jpg"), ".jpg");
  writeImageFile(small, dir.file("small.jpg"), ".jpg");
  Bitmap into;
  decodeImageFileInto(dir.file("big.jpg"), into);
  EXPECT_TRUE(into == decodeImageFile(dir.file("big.jpg")));
  decodeImageFileInto(dir.file("small.jpg"), into);  // a plain decode into the larger storage
  EXPECT_TRUE(into == decodeImageFile(dir.file("small.jpg")));
  decodeImageFileInto(dir.file("big.jpg"), into);  // pieces into the smaller one
  EXPECT_TRUE(into == decodeImageFile(dir.file("big.jpg")));
}

TEST(JpegPieces, DamagedFilesWithRestartsStillGiveAnErrorOrAPicture) {
  const Bytes file = restartFile(test::patternBitmap(96, 400, PixelFormat::Bgr24, 13), 2, false);
  for (size_t at = 300; at < file.size(); at += file.size() / 61) {
    Bytes bad = file;
    bad[at] ^= 0x5A;
    try {
      const Bitmap out = decodeJpeg(bad, "bad.jpg");
      EXPECT_EQ(out.width(), 96);
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), "bad.jpg");
    }
  }
  Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  EXPECT_THROW(decodeJpeg(cut, "cut.jpg"), FileError);
}

}  // namespace
}  // namespace tavelon
