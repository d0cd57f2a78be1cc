// The decoders one by one: the layouts each must read (BMP depths and row orders, PNG colour
// types, TIFF strips and tiles, GIF transparency), the size limit, and damaged files of every
// format, which must give a FileError naming the file and never crash or hang.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <future>

#include "app/codecs/codecs.h"
#include "base/error.h"
#include "app/imagefiles.h"
#include "support/fixtures.h"
#include "support/tinydng.h"

using namespace tavelon;
using namespace tavelon::codecs;

namespace {

void put16(Bytes& o, uint32_t v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& o, uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

// A hand-made Windows bitmap: a 40-byte header (plus masks for bitfields), palette and rows as
// given (each already padded), stored in file order.
Bytes makeBmp(int w, int h, int bpp, const Bytes& palette, const Bytes& rows,
              uint32_t compression = 0, const std::vector<uint32_t>& masks = {}) {
  Bytes o = {'B', 'M'};
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(masks.size() * 4 + palette.size());
  put32(o, offset + static_cast<uint32_t>(rows.size()));
  put32(o, 0);
  put32(o, offset);
  put32(o, 40);
  put32(o, static_cast<uint32_t>(w));
  put32(o, static_cast<uint32_t>(h));
  put16(o, 1);
  put16(o, bpp);
  put32(o, compression);
  put32(o, static_cast<uint32_t>(rows.size()));
  put32(o, 2835);
  put32(o, 2835);
  put32(o, static_cast<uint32_t>(palette.size() / 4));
  put32(o, 0);
  for (uint32_t m : masks) put32(o, m);
  o.insert(o.end(), palette.begin(), palette.end());
  o.insert(o.end(), rows.begin(), rows.end());
  return o;
}

std::vector<uint8_t> px(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + x * 3;
  return {p[0], p[1], p[2]};
}

// A GIF of 4 x 2 on a 6 x 3 screen at (1, 1), background index 2, index 3 transparent.
Bytes makeGif(bool interlaced) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* d, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), d, d + n);
        return n;
      },
      &err);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 6, 3, 2, 2, map);
  GraphicsControlBlock gcb{0, false, 0, 3};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, 1, 1, 4, 2, interlaced, nullptr);
  GifPixelType row0[4] = {0, 1, 3, 0}, row1[4] = {1, 0, 1, 3};
  EGifPutLine(gif, row0, 4);
  EGifPutLine(gif, row1, 4);
  GifFreeMapObject(map);
  EGifCloseFile(gif, &err);
  return out;
}

// Runs a decoder on data and returns the FileError's reason, or "" when it decoded.
std::string reasonOf(const std::function<Bitmap(const Bytes&, const std::string&)>& decode,
                     const Bytes& data) {
  try {
    decode(data, "f.img");
    return "";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "f.img");
    return e.reason().empty() ? "?" : e.reason();
  }
}

}  // namespace

TEST(Codecs, BmpDepthsAndRowOrder) {
  // 2 x 2, 8-bit paletted, bottom-up: indices row0 (top) = 1 2, row1 = 0 1.
  Bytes pal = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
  Bitmap b = decodeBmp(makeBmp(2, 2, 8, pal, {0, 1, 0, 0, 1, 2, 0, 0}), "p.bmp");
  EXPECT_EQ(px(b, 0, 0), (std::vector<uint8_t>{40, 50, 60}));
  EXPECT_EQ(px(b, 1, 0), (std::vector<uint8_t>{70, 80, 90}));
  EXPECT_EQ(px(b, 0, 1), (std::vector<uint8_t>{10, 20, 30}));

  // 24-bit top-down (negative height): the first stored row is the top row.
  Bytes rows24 = {1, 2, 3, 0, 4, 5, 6, 0};  // 1 pixel a row, padded to 4
  Bitmap t = decodeBmp(makeBmp(1, -2, 24, {}, rows24), "t.bmp");
  EXPECT_EQ(px(t, 0, 0), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(px(t, 0, 1), (std::vector<uint8_t>{4, 5, 6}));
  Bitmap u = decodeBmp(makeBmp(1, 2, 24, {}, rows24), "u.bmp");
  EXPECT_EQ(px(u, 0, 0), (std::vector<uint8_t>{4, 5, 6}));

  // 32-bit plain and with bitfields (red in the high bits of a 10-10-10 layout).
  Bitmap p32 = decodeBmp(makeBmp(1, 1, 32, {}, {7, 8, 9, 200}), "a.bmp");
  EXPECT_EQ(px(p32, 0, 0), (std::vector<uint8_t>{7, 8, 9}));
  const uint32_t v = (1023u << 20) | (0u << 10) | 512u;  // red full, green 0, blue half
  Bytes rowBf;
  put32(rowBf, v);
  Bitmap bf =
      decodeBmp(makeBmp(1, 1, 32, {}, rowBf, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}), "b.bmp");
  EXPECT_EQ(px(bf, 0, 0), (std::vector<uint8_t>{128, 0, 255}));
}

TEST(Codecs, BmpRefusals) {
  const struct {
    Bytes data;
    const char* reason;
  } cases[] = {
      {makeBmp(1, 1, 16, {}, {0, 0, 0, 0}), "unsupported format (16 bits per pixel)"},
      {makeBmp(1, 1, 8, {0, 0, 0, 0}, {0, 0, 0, 0}, 1), "unsupported compression 1"},
      {makeBmp(70000, 1, 24, {}, {}), "image too large (70000 x 1); at most 65535 pixels a side"},
      {makeBmp(0, 5, 24, {}, {}), "invalid image size (0 x 5)"},
      {makeBmp(4, 4, 24, {}, Bytes(40, 0)), "file truncated (pixel data)"},
      {Bytes{'B', 'M', 0, 0}, "file truncated (no header)"},
  };
  for (const auto& c : cases)
    EXPECT_NE(reasonOf(decodeBmp, c.data).find(c.reason), std::string::npos) << c.reason;
}

TEST(Codecs, SidesAbove65535AreRefused) {
  // A PNG whose header announces 70000 x 2 (the data need not follow: the header is refused).
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  Bytes ihdr = {'I', 'H', 'D', 'R', 0, 1, 0x11, 0x70, 0, 0, 0, 2, 8, 2, 0, 0, 0};
  const uLong crc = crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()));
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(crc >> shift));
  EXPECT_EQ(reasonOf(decodePng, png), "image too large (70000 x 2); at most 65535 pixels a side");
  Bytes tif;
  encodeTiff(Bitmap(70000, 1), tif);
  EXPECT_EQ(reasonOf(decodeTiff, tif), "image too large (70000 x 1); at most 65535 pixels a side");
  Bytes edge;
  encodeTiff(Bitmap(65535, 1), edge);
  EXPECT_EQ(reasonOf(decodeTiff, edge), "");
}

TEST(Codecs, PngColourTypesAllBecomeBgr) {
  Bitmap grey(7, 3, PixelFormat::Grey8);
  for (size_t i = 0; i < grey.byteCount(); ++i) grey.data()[i] = static_cast<uint8_t>(i * 11);
  const Bitmap rgba = test::patternBitmap(9, 5, PixelFormat::Bgra32);
  const Bitmap rgb = test::patternBitmap(9, 5);
  Bitmap few(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) few.row(y)[x * 3 + (x % 3)] = static_cast<uint8_t>(50 * y + 5);
  const struct {
    const char* label;
    const Bitmap* image;
    PngOptions options;
  } cases[] = {
      {"grey", &grey, {}},
      {"grey 16-bit", &grey, {true, false, false}},
      {"rgba", &rgba, {}},
      {"rgba 16-bit interlaced", &rgba, {true, false, true}},
      {"rgb 16-bit", &rgb, {true, false, false}},
      {"palette", &few, {false, true, false}},
      {"palette interlaced", &few, {false, true, true}},
  };
  for (const auto& c : cases) {
    Bytes data;
    encodePng(*c.image, data, c.options);
    EXPECT_EQ(decodePng(data, "x.png"), toBgr24(*c.image)) << c.label;
  }
}

TEST(Codecs, TiffStripsTilesDepthsAndFirstPage) {
  const Bitmap rgb = test::patternBitmap(37, 21);
  Bitmap grey(19, 33, PixelFormat::Grey8);
  for (size_t i = 0; i < grey.byteCount(); ++i) grey.data()[i] = static_cast<uint8_t>(i * 7);
  const struct {
    const char* label;
    const Bitmap* image;
    TiffOptions options;
  } cases[] = {
      {"strips", &rgb, {}},
      {"tiles", &rgb, {false, true, false, 1}},
      {"16-bit deflate", &rgb, {true, false, true, 1}},
      {"16-bit tiles", &rgb, {true, true, false, 1}},
      {"grey", &grey, {}},
      {"grey 16-bit tiles", &grey, {true, true, true, 1}},
      {"three pages", &rgb, {false, false, false, 3}},
      {"grey stored inverted", &grey, {false, false, false, 1, true}},
      {"16-bit grey inverted tiles", &grey, {true, true, false, 1, true}},
  };
  for (const auto& c : cases) {
    Bytes data;
    encodeTiff(*c.image, data, c.options);
    EXPECT_EQ(decodeTiff(data, "x.tif"), toBgr24(*c.image)) << c.label;
  }
  // A palette image goes through libtiff's general RGBA reader.
  Bytes data;
  encodeTiff(grey, data, {false, false, false, 1, false, true});
  Bitmap expected(grey.width(), grey.height());
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      const uint8_t i = grey.row(y)[x];
      uint8_t* p = expected.row(y) + x * 3;
      p[0] = static_cast<uint8_t>(i / 2);
      p[1] = static_cast<uint8_t>(255 - i);
      p[2] = i;
    }
  EXPECT_EQ(decodeTiff(data, "p.tif"), expected);
}

TEST(Codecs, GifFirstFrameOnItsScreen) {
  for (bool interlaced : {false, true}) {
    Bitmap g = decodeGif(makeGif(interlaced), "g.gif");
    ASSERT_EQ(g.width(), 6);
    ASSERT_EQ(g.height(), 3);
    const std::vector<uint8_t> bg = {255, 0, 0}, red = {0, 0, 255}, green = {0, 255, 0};
    EXPECT_EQ(px(g, 0, 0), bg);  // outside the frame: the background colour
    EXPECT_EQ(px(g, 1, 1), red);
    EXPECT_EQ(px(g, 2, 1), green);
    EXPECT_EQ(px(g, 3, 1), bg);  // transparent: the background shows
    EXPECT_EQ(px(g, 4, 2), bg);
    EXPECT_EQ(px(g, 3, 2), green);
  }
}

TEST(Codecs, QuantiseIsDeterministicAndBounded) {
  const Bitmap photo = test::patternBitmap(120, 80, PixelFormat::Bgr24, 7);
  std::vector<uint8_t> pal1, idx1, pal2, idx2;
  quantise(photo, pal1, idx1);
  quantise(photo, pal2, idx2);
  EXPECT_EQ(pal1, pal2);
  EXPECT_EQ(idx1, idx2);
  EXPECT_LE(pal1.size(), 256u * 3);
  ASSERT_EQ(idx1.size(), 120u * 80);
  for (uint8_t i : idx1) ASSERT_LT(i * 3u, pal1.size());
  // Exactly 256 colours are kept as they are.
  Bitmap b(256, 1);
  for (int x = 0; x < 256; ++x) b.row(0)[x * 3 + 1] = static_cast<uint8_t>(x);
  quantise(b, pal1, idx1);
  ASSERT_EQ(pal1.size(), 256u * 3);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(pal1[idx1[x] * 3 + 1], x);
}

// Every format, cut short at several lengths and with flipped bytes: an error naming the file,
// or for some flips a picture, but never a crash or a hang (the suite also runs sanitised).
TEST(Codecs, DamagedFilesOfEveryFormat) {
  test::TempDir dir;
  const Bitmap img = test::patternBitmap(48, 40, PixelFormat::Bgr24, 3);
  std::vector<std::pair<std::string, Bytes>> files;
  Bytes b;
  encodeBmp(img, b);
  files.push_back({"d.bmp", b});
  b.clear();
  encodeJpeg(img, b);
  files.push_back({"d.jpg", b});
  b.clear();
  encodePng(img, b);
  files.push_back({"d.png", b});
  b.clear();
  encodeGif(img, b);
  files.push_back({"d.gif", b});
  b.clear();
  encodeTiff(img, b, {false, false, true, 1});
  files.push_back({"d.tif", b});
  b.clear();
  encodeTiff(img, b, {false, true, false, 1});
  files.push_back({"t.tiff", b});
  for (const auto& [name, data] : files) {
    const std::string path = dir.file(name);
    for (double part : {0.0005, 0.02, 0.3, 0.6, 0.95}) {
      const size_t n = std::max<size_t>(1, static_cast<size_t>(data.size() * part));
      test::writeBytes(path, std::string(data.begin(), data.begin() + n));
      try {
        decodeImageFile(path);
        ADD_FAILURE() << name << " cut to " << n << " bytes decoded";
      } catch (const FileError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_FALSE(e.reason().empty());
      }
    }
    for (size_t at = 0; at < data.size(); at += std::max<size_t>(1, data.size() / 97)) {
      std::string bad(data.begin(), data.end());
      bad[at] = static_cast<char>(bad[at] ^ 0x5A);
      test::writeBytes(path, bad);
      try {
        const Bitmap out = decodeImageFile(path);
        EXPECT_FALSE(out.empty());
      } catch (const FileError& e) {
        EXPECT_EQ(e.path(), path);
      }
    }
  }
}

namespace {

// A small linear DNG as cameras lay it out: the directory first, the pixel data at the end.
// The left half is bright, the right half dark, both neutral grey.
Bytes makeLinearDng(int w, int h) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    Bytes value;  // little-endian bytes of the value
  };
  auto shorts = [](std::vector<uint16_t> v) {
    Bytes b;
    for (auto x : v) put16(b, x);
    return b;
  };
  auto longs = [](std::vector<uint32_t> v) {
    Bytes b;
    for (auto x : v) put32(b, x);
    return b;
  };
  auto text = [](const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); };
  const int m[9] = {3240, -1540, -500, -970, 1880, 40, 60, -200, 1060};  // XYZ -> camera, / 1000
  Bytes matrix;
  for (int v : m) {
    put32(matrix, static_cast<uint32_t>(v));
    put32(matrix, 1000);
  }
  const uint32_t pixelBytes = static_cast<uint32_t>(w * h * 6);
  std::vector<Entry> e = {
      {254, 4, 1, longs({0})},
      {256, 4, 1, longs({uint32_t(w)})},
      {257, 4, 1, longs({uint32_t(h)})},
      {258, 3, 3, shorts({16, 16, 16})},
      {259, 3, 1, shorts({1})},
      {262, 3, 1, shorts({34892})},  // linear raw
      {271, 2, 5, text("Test")},
      {272, 2, 7, text("Linear")},
      {273, 4, 1, longs({0})},  // strip offset, filled in below
      {277, 3, 1, shorts({3})},
      {278, 4, 1, longs({uint32_t(h)})},
      {279, 4, 1, longs({pixelBytes})},
      {284, 3, 1, shorts({1})},
      {50706, 1, 4, Bytes{1, 4, 0, 0}},
      {50707, 1, 4, Bytes{1, 1, 0, 0}},
      {50708, 2, 12, text("Test Linear")},
      {50721, 10, 9, matrix},
      {50728, 5, 3, longs({1, 1, 1, 1, 1, 1})},
      {50778, 3, 1, shorts({21})},
  };
  const uint32_t ifdSize = 2 + static_cast<uint32_t>(e.size()) * 12 + 4;
  uint32_t extra = 8 + ifdSize;
  Bytes extras;
  for (auto& x : e)
    if (x.value.size() > 4) extra += static_cast<uint32_t>(x.value.size() + (x.value.size() & 1));
  e[8].value = longs({extra});
  Bytes o = {'I', 'I', 42, 0};
  put32(o, 8);
  put16(o, static_cast<uint32_t>(e.size()));
  uint32_t at = 8 + ifdSize;
  for (auto& x : e) {
    put16(o, x.tag);
    put16(o, x.type);
    put32(o, x.count);
    if (x.value.size() <= 4) {
      Bytes v = x.value;
      v.resize(4, 0);
      o.insert(o.end(), v.begin(), v.end());
    } else {
      put32(o, at);
      extras.insert(extras.end(), x.value.begin(), x.value.end());
      if (x.value.size() & 1) extras.push_back(0);
      at += static_cast<uint32_t>(x.value.size() + (x.value.size() & 1));
    }
  }
  put32(o, 0);
  o.insert(o.end(), extras.begin(), extras.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) put16(o, x < w / 2 ? 60000 : 2000);
  return o;
}

}  // namespace

TEST(Codecs, LinearDngDevelopsToBgr) {
  test::TempDir dir;
  const Bytes dng = makeLinearDng(64, 48);
  test::writeBytes(dir.file("x.dng"), std::string(dng.begin(), dng.end()));
  const Bitmap b = decodeImageFile(dir.file("x.dng"));
  ASSERT_EQ(b.width(), 64);
  ASSERT_EQ(b.height(), 48);
  const auto bright = px(b, 10, 20), dark = px(b, 50, 20);
  EXPECT_GT(bright[1], 200);
  EXPECT_LT(dark[1], 80);
  EXPECT_NEAR(bright[0], bright[2], 3);  // neutral stays grey under the camera's white balance
  EXPECT_NEAR(dark[0], dark[2], 3);
  // Cut short inside the pixel data, or inside the directory.
  for (size_t n : {dng.size() - 100, dng.size() / 2, size_t{300}, size_t{20}}) {
    test::writeBytes(dir.file("cut.dng"), std::string(dng.begin(), dng.begin() + n));
    try {
      decodeImageFile(dir.file("cut.dng"));
      ADD_FAILURE() << "cut to " << n << " bytes decoded";
    } catch (const FileError& e) {
      const std::string expected = n > 1000 ? "raw: file truncated" : "raw: ";
      EXPECT_EQ(e.reason().rfind(expected, 0), 0u) << e.reason();
    }
  }
}

TEST(Codecs, RawFilesThatAreNotRaw) {
  test::TempDir dir;
  for (const char* name : {"x.dng", "x.CR2", "x.nef"}) {
    test::writeBytes(dir.file(name), std::string(4096, 'r'));
    try {
      decodeImageFile(dir.file(name));
      FAIL() << name;
    } catch (const FileError& e) {
      EXPECT_EQ(e.reason().rfind("raw: ", 0), 0u) << e.reason();
    }
  }
}

TEST(Codecs, ContentDecidesOverAMisleadingName) {
  test::TempDir dir;
  const Bitmap img = test::patternBitmap(10, 6);
  writeImageFile(img, dir.file("really-png.jpg"), ".png");
  EXPECT_EQ(decodeImageFile(dir.file("really-png.jpg")), img);
}

namespace {

// The pixel budget of one test; the default again afterwards.
struct Budget {
  explicit Budget(long long pixels) { setPixelBudget(pixels); }
  ~Budget() { setPixelBudget(0); }
};

void be16at(Bytes& d, size_t at, uint32_t v) {
  d[at] = static_cast<uint8_t>(v >> 8);
  d[at + 1] = static_cast<uint8_t>(v);
}
void be32at(Bytes& d, size_t at, uint32_t v) {
  be16at(d, at, v >> 16);
  be16at(d, at + 2, v & 0xFFFF);
}

// A GIF of a screen of sw x sh with one image of w x h whose data are one pixel (then the end).
Bytes tinyGif(int sw, int sh, int w, int h) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  put16(g, sw);
  put16(g, sh);
  for (uint8_t b : {0x80, 0, 0, 0, 0, 0, 255, 255, 255}) g.push_back(b);
  g.push_back(0x2C);
  put32(g, 0);
  put16(g, w);
  put16(g, h);
  for (uint8_t b : {0, 2, 2, 0x44, 0x01, 0, 0x3B}) g.push_back(b);
  return g;
}

// A small file of the encoder with the size in its header changed to w x h (and, for JPEG,
// the data cut after the first bytes of the scan).
Bytes jpegAnnouncing(int w, int h) {
  Bytes j;
  encodeJpeg(Bitmap(16, 16), j, 90, 1000);
  size_t at = 2;
  while (!(j[at] == 0xFF && j[at + 1] == 0xC0)) at += 2 + ((j[at + 2] << 8) | j[at + 3]);
  be16at(j, at + 5, h);
  be16at(j, at + 7, w);
  return j;
}
Bytes pngAnnouncing(int w, int h) {
  Bytes p;
  encodePng(Bitmap(2, 2), p);
  be32at(p, 16, w);
  be32at(p, 20, h);
  return p;
}
// A 4 x 4 palette TIFF whose width and height entries say w x h.
Bytes tiffAnnouncing(uint32_t w, uint32_t h) {
  Bytes t;
  TiffOptions o;
  o.palette = true;
  encodeTiff(Bitmap(4, 4, PixelFormat::Grey8), t, o);
  uint32_t ifd = t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24;
  const int entries = t[ifd] | t[ifd + 1] << 8;
  for (int e = 0; e < entries; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const int tag = t[at] | t[at + 1] << 8;
    if (tag != 256 && tag != 257) continue;
    t[at + 2] = 4;  // LONG
    t[at + 3] = 0;
    const uint32_t v = tag == 256 ? w : h;
    for (int k = 0; k < 4; ++k) t[at + 8 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return t;
}

}  // namespace

// Tiny files that announce huge images are refused from their headers, before anything of that
// size is taken: beyond the pixel budget, or beyond what their bytes can hold.
TEST(Budget, HugeAnnouncedSizesAreRefusedBeforeAllocating) {
  Budget budget(100'000'000);
  const std::string limit = "more than the limit of 100.0 million pixels (0.3 GB)";
  using Decode = std::function<Bitmap(const Bytes&, const std::string&)>;
  struct Case {
    const char* label;
    Decode decode;
    Bytes data;
    std::string reason;
  };
  const Bytes jpegCut = jpegAnnouncing(5000, 5000);  // a header of 5000 x 5000, data of 16 x 16
  const std::vector<Case> cases = {
      {"GIF screen", decodeGif, tinyGif(9000, 9000, 1, 1),
       "GIF: the screen of 9000 x 9000 pixels is far larger than its image of 1 x 1"},
      {"GIF screen budget", decodeGif, tinyGif(20000, 20000, 1, 1),
       "the file announces 20000 x 20000 pixels (1.2 GB), " + limit},
      {"GIF image", decodeGif, tinyGif(6000, 6000, 6000, 6000),
       "GIF: the file announces 6000 x 6000 pixels, more than its"},
      {"GIF budget", decodeGif, tinyGif(12000, 12000, 12000, 12000), ""},
      {"TIFF", decodeTiff, tiffAnnouncing(30000, 30000),
       "the file announces 30000 x 30000 pixels (2.7 GB), " + limit},
      {"TIFF data", decodeTiff, tiffAnnouncing(5000, 5000),
       "TIFF: the file announces 5000 x 5000 pixels, more than its"},
      {"JPEG budget", decodeJpeg, jpegAnnouncing(30000, 30000),
       "the file announces 30000 x 30000 pixels (2.7 GB), " + limit},
      {"JPEG data", decodeJpeg, jpegCut, "JPEG: the file announces 5000 x 5000 pixels, more than"},
      {"PNG budget", decodePng, pngAnnouncing(30000, 30000),
       "the file announces 30000 x 30000 pixels (2.7 GB), " + limit},
      {"PNG data", decodePng, pngAnnouncing(5000, 5000),
       "PNG: the file announces 5000 x 5000 pixels, more than its"},
      {"BMP", decodeBmp, makeBmp(30000, -30000, 24, {}, Bytes(64, 0)),
       "the file announces 30000 x 30000 pixels (2.7 GB), " + limit},
  };
  for (const Case& c : cases) {
    const std::string reason = reasonOf(c.decode, c.data);
    if (c.reason.empty())
      EXPECT_NE(reason.find("more than"), std::string::npos) << c.label << ": " << reason;
    else
      EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.label << ": " << reason;
  }
  // The size from the header alone is not told for such files (the stacking run sizes its
  // maps from it); decoding then says why.
  int w = 0, h = 0;
  Bytes whole;
  encodeJpeg(Bitmap(300, 200), whole);
  EXPECT_TRUE(jpegSize(whole, w, h));
  EXPECT_EQ(w * 1000 + h, 300200);
  EXPECT_FALSE(jpegSize(jpegAnnouncing(30000, 30000), w, h));
  EXPECT_FALSE(jpegSize(jpegCut, w, h));
  // Files within the budget and their bytes decode as before.
  EXPECT_EQ(decodeGif(tinyGif(1, 1, 1, 1), "g.gif").width(), 1);
}

// Chunks that say nothing about the pixels are skipped unread: a valid file with text and a
// private chunk decodes as without them, and a text chunk announcing 1.7 GB in a file of 1.7 KB
// fails as truncated without taking the 1.7 GB first.
TEST(Budget, PngTextAndUnknownChunksAreSkippedUnread) {
  auto chunk = [](const char* type, const Bytes& body, uint32_t length) {
    Bytes c;
    for (int k = 3; k >= 0; --k) c.push_back(static_cast<uint8_t>(length >> (8 * k)));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
    for (int k = 3; k >= 0; --k) c.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    return c;
  };
  const Bitmap image = test::patternBitmap(9, 5);
  Bytes png;
  encodePng(image, png);
  const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  Bytes extra = png;
  const Bytes c1 = chunk("tEXt", text, static_cast<uint32_t>(text.size())),
              c2 = chunk("prVt", Bytes(40, 7), 40);
  extra.insert(extra.begin() + 33, c2.begin(), c2.end());
  extra.insert(extra.begin() + 33, c1.begin(), c1.end());
  EXPECT_EQ(decodePng(extra, "t.png"), decodePng(png, "t.png"));

  Bytes huge(png.begin(), png.begin() + 33);  // signature and header
  Bytes body(1600, 'x');
  const Bytes c3 = chunk("tEXt", body, 1'700'000'000);
  huge.insert(huge.end(), c3.begin(), c3.end() - 4);
  rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(reasonOf(decodePng, huge), "PNG: file truncated");
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes taken";
}

// The default budget follows the machine's memory and allows at least 4096 x 4096 pixels.
TEST(Budget, DefaultFollowsPhysicalMemory) {
  setPixelBudget(0);
  EXPECT_EQ(pixelBudget(), defaultPixelBudget());
  EXPECT_GE(pixelBudget(), 4096LL * 4096);
  EXPECT_LE(pixelBudget(), 65535LL * 65535);
}

// A small DNG decodes, also on many threads at once (the thread-safe library), to the same
// pixels each time; one whose header announces more than its bytes hold is refused first.
TEST(Raw, DecodesOnManyThreadsAndRefusesSizesItsBytesCannotHold) {
  test::TempDir d;
  const Bytes dng = test::tinyDng(64, 48);
  const std::string path = d.file("t.dng");
  test::writeBytes(path, std::string(dng.begin(), dng.end()));
  const Bitmap first = decodeRaw(dng, path);
  EXPECT_EQ(first.width(), 64);
  EXPECT_EQ(first.height(), 48);
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 8; ++t)
    runs.push_back(std::async(std::launch::async, [&] {
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && decodeImageFile(path) == first;
      return same;
    }));
  for (auto& r : runs) EXPECT_TRUE(r.get());
  Bytes big = dng;
  for (int entry : {1, 2}) {  // width and height, LONG values of the first IFD
    const uint32_t v = entry == 1 ? 4000 : 3000;
    for (int k = 0; k < 4; ++k) big[8 + 2 + 12 * entry + 8 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  const std::string bigPath = d.file("big.dng");
  test::writeBytes(bigPath, std::string(big.begin(), big.end()));
  try {
    decodeRaw(big, bigPath);
    ADD_FAILURE() << "a 4000 x 3000 raw of a few bytes was decoded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason().substr(0, 50), "raw: the file announces 4000 x 3000 pixels, more t");
  }
}

// Only TIFF-structured files go to the raw decoder; anything else named .dng is refused by its
// first bytes and the library never sees it.
TEST(Raw, FilesWithoutTiffStructureAreRefused) {
  Bytes notTiff(328, 'x');
  std::memcpy(notTiff.data(), "ARRI\x12\x34\x56\x78", 8);
  EXPECT_EQ(reasonOf(decodeRaw, notTiff), "raw: not a camera raw file (no TIFF structure)");
  Bytes jpeg = jpegAnnouncing(16, 16);
  EXPECT_EQ(reasonOf(decodeRaw, jpeg), "raw: not a camera raw file (no TIFF structure)");
}
