// Hologram stacking: the field values, both frame masks and the patches, points and layers in
// the views, the order of the frames by the view, the background plane, the layer files with
// alpha, the names, the refusals, the draws of a pinned seed and the thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "depth3d/hologram.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

Bitmap grey8(int w, int h, uint8_t v = 0) {
  Bitmap b(w, h, PixelFormat::Grey8);
  std::memset(b.data(), v, b.byteCount());
  return b;
}

Bitmap solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Bitmap m(w, h);
  fillbitmap(m, makeColour(r, g, b));
  return m;
}

void setPixel(Bitmap& b, int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
  uint8_t* p = b.row(y) + 3 * x;
  p[0] = bl, p[1] = g, p[2] = r;
}

// A canvas of plain views of w x h, angles as given, no perspective, no stereo.
HologramCanvas canvas(Bitmap& right, int w, int h, double ay = 0, int frames = 4) {
  ProjectionSetup s;
  s.ay = s.ay2 = ay;
  s.seam = 0;
  HologramCanvas cv;
  cv.g = projectionGeometry(s, w, h);
  right.reset(w, h);
  cv.right = &right;
  cv.frames = frames;
  return cv;
}

// The alpha bytes of a 32-bit BMP as written (rows bottom-up): pixel (x, y) of the image.
struct Bmp32 {
  int width = 0, height = 0, bits = 0;
  std::string bytes;
  uint32_t offset = 0;
  const uint8_t* pixel(int x, int y) const {
    const int row = height - 1 - y;
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset +
           static_cast<size_t>(row) * width * 4 + 4 * x;
  }
};
Bmp32 readBmp32(const std::string& path) {
  Bmp32 b;
  b.bytes = test::readBytes(path);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.bytes.data() + at, 4);
    return v;
  };
  b.offset = u32(10);
  b.width = static_cast<int>(u32(18));
  b.height = static_cast<int>(u32(22));
  uint16_t bits;
  std::memcpy(&bits, b.bytes.data() + 28, 2);
  b.bits = bits;
  return b;
}

}  // namespace

TEST(HologramValues, RadiusThresholdsAndSlope) {
  struct Case {
    const char* radius;
    int expected;
  } radii[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"9", 9}, {"10", 10}, {"12", 10}};
  for (const Case& c : radii) {
    HologramParams h;
    h.radius = c.radius;
    EXPECT_EQ(hologramValues(h).radius, c.expected) << c.radius;
  }
  HologramParams h;
  EXPECT_EQ(hologramValues(h).threshold, 45);
  h.minContrast = "100";  // a full integer, not a byte
  EXPECT_EQ(hologramValues(h).threshold, 300);
  h.colourMode = true;
  EXPECT_EQ(hologramValues(h).threshold, 235);
  h.tolerance = "300";  // 255 - 300 as a byte
  EXPECT_EQ(hologramValues(h).threshold, 211);
  h.preferLow = true;
  EXPECT_DOUBLE_EQ(hologramValues(h).slope, -0.02 - 0.02 * 30);
  h.preferLow = false, h.preferHigh = true;
  EXPECT_DOUBLE_EQ(hologramValues(h).slope, 0.02 * 30 - 0.02);
  h.radius = "1a";
  EXPECT_THROW(hologramValues(h), ConversionError);

  // b = Round(i * 255 / n): 1 of 2 is 127.5 -> 128 (half to even), q = 1 + 0.02 / 255.
  EXPECT_DOUBLE_EQ(hologramLevelFactor(-0.02, 1, 2), 1 - (-0.02) * 1.0 / 255);
  EXPECT_DOUBLE_EQ(hologramLevelFactor(-0.02, 0, 2), 1 - (-0.02) * -127.0 / 255);

  // Choosing the mode copies the fixed mix, and the minimum score only above 5.
  HologramParams c;
  copyStackFields(c, "3", "5");
  EXPECT_EQ(c.radius, "3");
  EXPECT_EQ(c.minContrast, "15");
  copyStackFields(c, "2", "7");
  EXPECT_EQ(c.minContrast, "7");
}

TEST(HologramMask, ColourModeOnATinyFixture) {
  const Colour target = makeColour(200, 100, 50);
  Bitmap f = solid(4, 3, 200, 100, 50);
  Bitmap m;
  colourmask(f, target, m);
  ASSERT_EQ(m.format(), PixelFormat::Grey8);
  // The target everywhere: D = 0, M = 255 - 24 div 48 = 255; the outer border stays 0.
  EXPECT_EQ(m.row(1)[1], 255);
  EXPECT_EQ(m.row(1)[2], 255);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(m.row(0)[x] + m.row(2)[x], 0);
  EXPECT_EQ(m.row(1)[0] + m.row(1)[3], 0);
  // The centre's red 10 off counts 8 times: (80 + 24) div 48 = 2; for its neighbour once.
  setPixel(f, 1, 1, 210, 100, 50);
  colourmask(f, target, m);
  EXPECT_EQ(m.row(1)[1], 253);
  EXPECT_EQ(m.row(1)[2], 255);  // (10 + 24) div 48 = 0
  // Blue 30 off at the centre counts once: (30 + 24) div 48 = 1.
  setPixel(f, 1, 1, 200, 100, 80);
  colourmask(f, target, m);
  EXPECT_EQ(m.row(1)[1], 254);
}

TEST(HologramMask, SharpAreasOfASpike) {
  // A grey spike of 28 on black: detail 28 / 4 / 3, response 107 / 88 / 68 / 22 / 16 / 5, and
  // the smoothed centre Round(4467 / 65) = 69.
  Bitmap f = solid(11, 11, 0, 0, 0);
  setPixel(f, 5, 5, 28, 28, 28);
  Bitmap m;
  sharpmask(f, 1, 1.0, m);
  EXPECT_EQ(m.row(5)[5], 69);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      EXPECT_EQ(m.row(y)[x], m.row(10 - y)[x]);
      EXPECT_EQ(m.row(y)[x], m.row(y)[10 - x]);
      EXPECT_EQ(m.row(y)[x], m.row(x)[y]);
      EXPECT_LE(m.row(y)[x], 69);
    }
  // Rows and columns 0, 1 and size - 2, size - 1 are not smoothed and hold no response there.
  EXPECT_EQ(m.row(0)[5], 0);
  // A flat frame gives a black mask at every radius, with and without reduction.
  const Bitmap flat = solid(37, 29, 90, 90, 90);
  for (int r = 1; r <= 9; ++r) {
    sharpmask(flat, r, 1.0, m);
    EXPECT_TRUE(m == grey8(37, 29)) << r;
  }
}

TEST(HologramMask, RadiusZeroActsAsOneAndTenAsNineForSharpAreas) {
  const Bitmap f = test::patternBitmap(41, 33, PixelFormat::Bgr24, 5);
  auto maskFor = [&](const char* radius) {
    HologramParams h;
    h.radius = radius;
    Random rng(1);
    Bitmap m;
    framemask(f, hologramValues(h), 1.0, rng, m);
    return m;
  };
  EXPECT_TRUE(maskFor("0") == maskFor("1"));
  EXPECT_TRUE(maskFor("10") == maskFor("9"));
  EXPECT_TRUE(maskFor("15") == maskFor("9"));
  EXPECT_FALSE(maskFor("8") == maskFor("9"));
  // Every reduction path runs on sizes that do not divide evenly.
  for (int r = 1; r <= 9; ++r) {
    Bitmap m;
    sharpmask(f, r, 1.0, m);
    EXPECT_EQ(m.width(), 41);
    EXPECT_EQ(m.height(), 33);
  }
}

TEST(HologramMask, PatchesWidenAndNarrow) {
  // Widening: a pixel below t with two disc pixels at or above t becomes t + 3 * 2.
  Bitmap m = grey8(5, 5);
  m.row(2)[1] = 10, m.row(1)[2] = 12;
  Bitmap w = m;
  maskpatches(w, 10, 1);
  EXPECT_EQ(w.row(2)[2], 16);
  EXPECT_EQ(w.row(1)[1], 16);  // (2, 1) and (1, 2) both touch it
  EXPECT_EQ(w.row(3)[3], 0);   // no neighbour at or above t
  EXPECT_EQ(w.row(2)[1], 10);  // at or above t: kept
  EXPECT_EQ(w.row(0)[2], 0);   // on the border: left alone
  // As a byte: t = 254 with two neighbours gives 260 -> 4.
  Bitmap b = grey8(5, 5);
  b.row(2)[1] = 254, b.row(1)[2] = 254;
  maskpatches(b, 254, 1);
  EXPECT_EQ(b.row(2)[2], 4);
  // Narrowing: pixels at or above t next to one below become t - 3, at least |R| from the
  // border.
  Bitmap n = grey8(5, 5, 50);
  n.row(2)[2] = 0;
  maskpatches(n, 10, -1);
  EXPECT_EQ(n.row(1)[2], 7);
  EXPECT_EQ(n.row(2)[3], 7);
  EXPECT_EQ(n.row(1)[1], 50);  // the diagonal lies outside the disc of radius 1
  EXPECT_EQ(n.row(2)[0], 50);  // on the border
  EXPECT_EQ(n.row(2)[2], 0);   // below t: kept
}

TEST(HologramDraw, PointsLandInPlaceWithinTheirBorders) {
  // No rotation, even height: a point stays on its own row and column (r0 = H - y).
  Bitmap right, left(40, 40), map(40, 40);
  HologramCanvas cv = canvas(right, 40, 40);
  cv.left = &left;
  cv.map = &map;
  cv.mapColour[0] = 7, cv.mapColour[1] = 8, cv.mapColour[2] = 9;
  const uint8_t c[3] = {1, 2, 3};
  struct Case {
    int x, y;
    bool right, left;
  } cases[] = {{20, 15, true, true},  {4, 10, true, true},    {30, 30, true, true},
               {20, 9, false, false}, {20, 31, false, false}, {3, 20, false, true},
               {31, 20, false, true}, {33, 20, false, true},  {34, 20, false, false},
               {2, 20, false, false}};
  for (const Case& k : cases) {
    right.clear(), left.clear(), map.clear();
    drawpoint(cv, k.x, k.y, 1.0, c);
    EXPECT_EQ(right.row(k.y)[3 * k.x + 2], k.right ? 3 : 0) << k.x << "," << k.y;
    EXPECT_EQ(map.row(k.y)[3 * k.x], k.right ? 7 : 0) << k.x << "," << k.y;
    EXPECT_EQ(left.row(k.y)[3 * k.x + 1], k.left ? 2 : 0) << k.x << "," << k.y;
  }
}

TEST(HologramDraw, DepthIndexTurnsAwayWithTheView) {
  // Turned by 90 degrees the depth becomes the column: zl = 16, Z = Round(d / F * zl - zl / 2),
  // column = cx - Z.
  Bitmap right;
  HologramCanvas cv = canvas(right, 40, 40, 90, 4);
  const uint8_t c[3] = {1, 2, 3};
  drawpoint(cv, 20, 15, 3.0, c);  // Z = 4
  EXPECT_EQ(right.row(15)[3 * 16 + 2], 3);

  // A layer is one frame step thick: frame 1 of F = 4 draws at k + 0.5 ... k - 0.4, Z = -2 ...
  // -6, so columns 22 to 26.
  right.clear();
  Bitmap prev = grey8(40, 40), mask = grey8(40, 40), next = grey8(40, 40);
  mask.row(15)[20] = 200;
  const Bitmap colour = solid(40, 40, 60, 60, 60);
  drawlayer(cv, {&colour, &colour, &colour, &prev, &mask, &next}, 1, 45, 1, nullptr);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(right.row(15)[3 * x], x >= 22 && x <= 26 ? 60 : 0) << x;
}

TEST(HologramDraw, LayerTakesThePixelsWhereTheFrameIsSharpest) {
  Bitmap right;
  HologramCanvas cv = canvas(right, 40, 40);
  Bitmap prev = grey8(40, 40), mask = grey8(40, 40), next = grey8(40, 40);
  auto set = [&](int x, int p, int m, int n) {
    prev.row(12)[x] = p, mask.row(12)[x] = m, next.row(12)[x] = n;
  };
  set(10, 40, 50, 30);  // sharpest here: drawn
  set(11, 50, 50, 30);  // a tie with the previous frame goes to this one
  set(12, 40, 50, 50);  // a tie with the next frame does not
  set(13, 0, 44, 0);    // below the threshold
  set(1, 0, 50, 0);     // inside the border e = 2
  set(2, 0, 50, 0);     // on it: drawn (the view itself starts at column 4)
  const Bitmap pc = solid(40, 40, 10, 20, 30), cc = solid(40, 40, 100, 50, 0),
               nc = solid(40, 40, 0, 0, 60);
  Bitmap layer(40, 40);
  drawlayer(cv, {&pc, &cc, &nc, &prev, &mask, &next}, 1, 45, 1, &layer);
  auto at = [](const Bitmap& b, int x) { return b.row(12) + 3 * x; };
  // (4 current + previous + next + 3) div 6: blue (0 + 30 + 60 + 3) / 6, green (200 + 20 + 3)
  // / 6, red (400 + 10 + 3) / 6.
  for (int x : {10, 11}) {
    EXPECT_EQ(at(right, x)[0], 15) << x;
    EXPECT_EQ(at(right, x)[1], 37) << x;
    EXPECT_EQ(at(right, x)[2], 68) << x;
    EXPECT_EQ(at(layer, x)[2], 100) << x;  // the layer keeps the frame's own colour
  }
  for (int x : {12, 13, 1}) {
    EXPECT_EQ(at(right, x)[1], 0) << x;
    EXPECT_EQ(at(layer, x)[1], 0) << x;
  }
  EXPECT_EQ(at(layer, 2)[1], 50);
  EXPECT_EQ(at(right, 2)[1], 0);

  // A frame whose mask equals the next frame's everywhere draws nothing.
  right.clear(), layer.clear();
  const Bitmap same = test::patternBitmap(40, 40, PixelFormat::Grey8, 3);
  const Bitmap black = grey8(40, 40);
  drawlayer(cv, {&pc, &cc, &nc, &black, &same, &same}, 1, 0, 1, &layer);
  EXPECT_TRUE(right == Bitmap(40, 40));
  EXPECT_TRUE(layer == Bitmap(40, 40));
}

TEST(HologramDraw, BackgroundPlaneInTheMiddleOfTheStack) {
  // Turned by 90 degrees, every pixel of a row lands on column cx - Z with Z = Round(1 / 3 *
  // 16 - 8) = -3 (3 marked frames of 3): the last column drawn there is W - 2.
  Bitmap right;
  HologramCanvas cv = canvas(right, 40, 40, 90, 3);
  const Bitmap bg = test::patternBitmap(40, 40, PixelFormat::Bgr24, 9);
  backgroundplane(cv, bg, 3);
  for (int y = 10; y <= 30; ++y) {
    EXPECT_EQ(std::memcmp(right.row(y) + 3 * 23, bg.row(y) + 3 * 38, 3), 0) << y;
    EXPECT_EQ(right.row(y)[3 * 22] | right.row(y)[3 * 24], 0) << y;
  }
  EXPECT_EQ(right.row(9)[3 * 23], 0);
}

TEST(HologramDraw, OrderOfTheFramesByTheView) {
  auto far = [](double ax, double ay) {
    ProjectionSetup s;
    s.ax = ax, s.ay = s.ay2 = ay;
    return farthestFirst(projectionGeometry(s, 20, 20));
  };
  EXPECT_TRUE(far(0, 0));
  EXPECT_FALSE(far(0, 180));
  EXPECT_FALSE(far(180, 0));
  EXPECT_TRUE(far(180, 180));
  EXPECT_FALSE(far(0, 270));
  EXPECT_TRUE(far(0, 90));  // cos 90 degrees is 6.1e-17, above 0
}

TEST(HologramLayers, AlphaAndTheSeamAroundDrawnPixels) {
  Bitmap layer(6, 5);
  setPixel(layer, 2, 2, 200, 100, 50);
  setPixel(layer, 3, 2, 10, 20, 30);
  setPixel(layer, 5, 0, 1, 1, 1);  // on the border: spreads nowhere
  const Bitmap out = layerimage(layer, 10, 12);
  ASSERT_EQ(out.format(), PixelFormat::Bgra32);
  auto px = [&](int x, int y) { return out.row(y) + 4 * x; };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(px(x, y)[3], 212);  // Round(2550 / 12), half to even
  EXPECT_EQ(px(1, 2)[2], 200);                                // left of the first
  EXPECT_EQ(px(4, 2)[2], 10);                                 // right of the second
  EXPECT_EQ(px(2, 1)[2], 10);   // above both: the later one in row order wins
  EXPECT_EQ(px(1, 1)[2], 200);  // above-left of the first only
  EXPECT_EQ(px(4, 3)[2], 10);
  EXPECT_EQ(px(2, 2)[2], 200);  // drawn pixels keep their colour (green is not 0)
  EXPECT_EQ(px(3, 2)[2], 10);
  EXPECT_EQ(px(0, 2)[2], 0);
  EXPECT_EQ(px(4, 0)[2], 0);  // the border pixel spreads nowhere
  EXPECT_EQ(px(5, 0)[2], 1);
  EXPECT_EQ(px(2, 4)[2], 0);  // two rows below
}

TEST(HologramNames, ViewsMapsAndLayers) {
  View3dParams p;
  HologramParams h;
  EXPECT_EQ(hologramViewname(p, h, -1.5, 0, ".jpg"), "holo_zax40_vie3_rad1_min15_x0_y-1.5_z0.jpg");
  EXPECT_EQ(holoMapName(p, h), "qvHoloMap_rad1_min15_y0");
  EXPECT_EQ(layerFileName(h, 5), "Rad1_Min15_Layer_005.bmp");
  EXPECT_EQ(layerFileName(h, 45), "Rad1_Min15_Layer_045.bmp");
  EXPECT_EQ(layerFileName(h, 123), "Rad1_Min15_Layer_123.bmp");
  // Texts as typed, and the stacking panel's codes.
  h.radius = "012", h.minContrast = "7", h.patch = "-2", h.preferLow = true, h.preference = "40";
  h.autoEnhance = true;
  p.stepwise = true, p.y = "10", p.zLength = "35", p.viewingAngle = "4";
  EXPECT_EQ(hologramViewname(p, h, 10, 3, ".png"),
            "holo_zax35_vie4_rad012_min7_p-2_Lo40_enh_003_x0_y10_z0.png");
  EXPECT_EQ(holoMapName(p, h), "qvHoloMap_rad012_min7_y10_p-2_Lo40");
  EXPECT_EQ(layerFileName(h, 0), "Rad012_Min7_Layer_000.bmp");
  h.preferLow = false, h.preferHigh = true;
  EXPECT_EQ(holoMapName(p, h), "qvHoloMap_rad012_min7_y10_p-2_Hi40");
}

namespace {

// Three frames of 40 x 40 on disk, each with a 6 x 6 patch of the target colour (green) at its
// own place on black, and the stack that "Go" needs.
struct HologramRun : ::testing::Test {
  static constexpr int W = 40, H = 40;
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  View3dParams p;
  HologramParams h;
  const int patchX[3] = {8, 18, 26};
  void SetUp() override {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
    for (int j = 0; j < 3; ++j) {
      Bitmap f(W, H);
      for (int y = 14; y < 20; ++y)
        for (int x = patchX[j]; x < patchX[j] + 6; ++x) setPixel(f, x, y, 0, 200, 0);
      const std::string name = "f" + std::to_string(j) + ".bmp";
      writeImageFile(f, dir.file(name), ".bmp");
      st.list.addMarked(name);
    }
    st.bm.result = test::patternBitmap(W, H, PixelFormat::Bgr24, 2);
    st.bm.levelMap = test::patternBitmap(W, H, PixelFormat::Bgr24, 3);
    st.bm.background = solid(W, H, 30, 30, 30);
    st.depthMapPresent = st.stackResultPresent = true;
    st.framesInLastStack = 3;
    p.stereo = false;
    h.colourMode = true;
    h.target = makeColour(0, 200, 0);
  }
  const uint8_t* palette(int c) { return st.depthPalette[Round(c * 255.0 / 3)].data(); }
};

}  // namespace

TEST_F(HologramRun, FromTheFrontWithMapAndLayers) {
  h.saveMap = true, h.exportLayers = true;
  Random rng(1);
  const HologramReport rep = hologramRun(st, ui, p, h, rng);
  ASSERT_TRUE(rep.ran);
  // Farthest first: the lowest entry (k = 2) first; the map, then the view.
  const std::vector<std::string> expected = {
      "Rad1_Min15_Layer_002.bmp", "Rad1_Min15_Layer_001.bmp", "Rad1_Min15_Layer_000.bmp",
      "qvHoloMap_rad1_min15_y0.bmp", "qvholo_zax40_vie3_rad1_min15_x0_y0_z0.bmp"};
  EXPECT_EQ(rep.written, expected);
  EXPECT_EQ(rep.layers, 3);
  ASSERT_EQ(st.list.count(), 5);
  EXPECT_EQ(st.list.lines[0], "[_] qvholo_zax40_vie3_rad1_min15_x0_y0_z0.bmp");
  EXPECT_EQ(st.list.lines[1], "[_] qvHoloMap_rad1_min15_y0.bmp");
  EXPECT_EQ(rng.seed(), Random(1).seed());  // the colour mode draws nothing

  // The view: each patch in the colour mixed 4 : 1 : 1 with its neighbours in the order (the
  // background after the last frame and before the first).
  const Bitmap view = decodeImageFile(dir.file(expected[4]));
  auto green = [&](const Bitmap& b, int x, int y) { return b.row(y)[3 * x + 1]; };
  EXPECT_EQ(green(view, 20, 16), (800 + 0 + 0 + 3) / 6);   // frame 1 between black frames
  EXPECT_EQ(green(view, 28, 16), (800 + 30 + 0 + 3) / 6);  // frame 2: background before it
  EXPECT_EQ(green(view, 10, 16), (800 + 0 + 30 + 3) / 6);  // frame 0: background after it
  EXPECT_EQ(view.row(16)[3 * 10 + 2], (0 + 0 + 30 + 3) / 6);
  EXPECT_EQ(green(view, 20, 25), 30);  // the background elsewhere

  // The map: the first two layers of the order in colour c = 3, the last in c = 2.
  const Bitmap map = decodeImageFile(dir.file(expected[3]));
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * 28, palette(3), 3), 0);
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * 20, palette(3), 3), 0);
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * 10, palette(2), 3), 0);
  EXPECT_EQ(map.row(25)[3 * 20], 127);

  // Layer k of 3 with alpha Round(k * 255 / 3) in every pixel, the frame's colour where drawn
  // and one pixel beyond it.
  const int alpha[3] = {0, 85, 170};
  for (int k = 0; k < 3; ++k) {
    const Bmp32 b = readBmp32(dir.file(expected[2 - k]));
    ASSERT_EQ(b.bits, 32);
    ASSERT_EQ(b.width, W);
    ASSERT_EQ(b.height, H);
    EXPECT_EQ(b.pixel(0, 0)[3], alpha[k]);
    EXPECT_EQ(b.pixel(patchX[k] + 2, 16)[1], 200) << k;
    EXPECT_EQ(b.pixel(patchX[k] + 2, 16)[3], alpha[k]) << k;
    EXPECT_EQ(b.pixel(patchX[k] - 1, 16)[1], 200) << k;  // the seam
    EXPECT_EQ(b.pixel(patchX[k] - 2, 16)[1], 0) << k;
    EXPECT_EQ(b.pixel(patchX[(k + 1) % 3] + 2, 16)[1], 0) << k;
  }
  // The current image holds the last frame of the order (the top entry).
  EXPECT_EQ(st.bm.current.row(16)[3 * 10 + 1], 200);
}

TEST_F(HologramRun, SavingAsPngAddsLayersWithAlphaAsPng) {
  h.exportLayers = true;
  st.saveAs = ".png";
  Random rng(1);
  const HologramReport rep = hologramRun(st, ui, p, h, rng);
  const std::vector<std::string> expected = {"Rad1_Min15_Layer_002.bmp",
                                             "Rad1_Min15_Layer_002.png",
                                             "Rad1_Min15_Layer_001.bmp",
                                             "Rad1_Min15_Layer_001.png",
                                             "Rad1_Min15_Layer_000.bmp",
                                             "Rad1_Min15_Layer_000.png",
                                             "qvholo_zax40_vie3_rad1_min15_x0_y0_z0.png"};
  EXPECT_EQ(rep.written, expected);
  EXPECT_EQ(rep.layers, 3);
  EXPECT_EQ(st.list.count(), 4);  // only the view is listed
  // Colour type 6 (RGBA) in the header; the pixels as the BMP layer has them.
  const std::string png = test::readBytes(dir.file(expected[3]));
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 6);
  const Bitmap fromPng = decodeImageFile(dir.file(expected[3]));
  const Bitmap fromBmp = decodeImageFile(dir.file(expected[2]));
  EXPECT_TRUE(fromPng == fromBmp);
}

TEST_F(HologramRun, FromBehindTheNearestFrameComesFirst) {
  h.saveMap = true;
  p.y = "180";
  Random rng(1);
  const HologramReport rep = hologramRun(st, ui, p, h, rng);
  ASSERT_EQ(rep.written.size(), 2u);
  EXPECT_EQ(rep.written[0], "qvHoloMap_rad1_min15_y180.bmp");
  const Bitmap map = decodeImageFile(dir.file(rep.written[0]));
  // Mirrored: column 40 - x. Frames 0 and 1 first (c = 3), frame 2 last (c = 2).
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * (40 - 10), palette(3), 3), 0);
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * (40 - 20), palette(3), 3), 0);
  EXPECT_EQ(std::memcmp(map.row(16) + 3 * (40 - 28), palette(2), 3), 0);
  EXPECT_EQ(st.bm.current.row(16)[3 * 28 + 1], 200);  // the lowest entry was read last
}

TEST_F(HologramRun, SharpAreasDrawFromAPinnedSeed) {
  h.colourMode = false;
  h.minContrast = "2";
  Random rng(77);
  const HologramReport rep = hologramRun(st, ui, p, h, rng);
  ASSERT_EQ(rep.written.size(), 1u);
  // The background-colour guess draws 398 numbers per frame mask; nothing else draws.
  Random expected(77);
  for (int i = 0; i < 3 * 398; ++i) expected(1);
  EXPECT_EQ(rng.seed(), expected.seed());
  // The sharp edges of the patches are drawn: the view is not the background alone.
  const Bitmap view = decodeImageFile(dir.file(rep.written[0]));
  EXPECT_FALSE(view == solid(W, H, 30, 30, 30));
}

TEST_F(HologramRun, StereoStepwiseSeriesHandsOverTheNames) {
  p.stereo = true;
  p.stepwise = true, p.step = "10", p.repeats = "1";
  std::vector<StereoPass> passes;
  HologramStereo hook = [&](AppState&, UserPort&, const View3dParams&, StereoPass& pass) {
    passes.push_back(pass);
    return std::vector<std::string>{"out" + std::to_string(passes.size())};
  };
  Random rng(1);
  const HologramReport rep = hologramRun(st, ui, p, h, rng, hook);
  EXPECT_EQ(rep.passes, 2);
  EXPECT_EQ(rep.written, (std::vector<std::string>{"out1", "out2"}));
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].rightName, "qvholo_zax40_vie3_rad1_min15_000_x0_y-1.5_z0.bmp");
  EXPECT_EQ(passes[0].leftName, "qvholo_zax40_vie3_rad1_min15_000_x0_y1.5_z0.bmp");
  EXPECT_EQ(passes[0].edyView, "holo_zax40_vie3_rad1_min15_000_x0_y0_z0.bmp");
  EXPECT_EQ(passes[1].rightName, "qvholo_zax40_vie3_rad1_min15_001_x0_y8.5_z0.bmp");
  EXPECT_EQ(passes[1].meanView, "holo_zax40_vie3_rad1_min15_001_x0_y10_z0.bmp");
  EXPECT_EQ(p.y, "10");
  // Seen from the front at -1.5 and +1.5 degrees the two views differ.
  EXPECT_FALSE(passes[0].right == passes[0].left);
  EXPECT_EQ(passes[0].right.width(), W);
}

TEST_F(HologramRun, AsIsSavesAsJpegWithThePointOfTheAngle) {
  st.saveAs = "asis";
  h.saveMap = true;
  p.y = "2.5";
  Random rng(1);
  const HologramReport rep = hologramRun(st, ui, p, h, rng);
  EXPECT_EQ(rep.written, (std::vector<std::string>{"qvHoloMap_rad1_min15_y2.5.jpg",
                                                   "qvholo_zax40_vie3_rad1_min15_x0_y2.5_z0.jpg"}));
  for (const std::string& n : rep.written) EXPECT_TRUE(std::filesystem::exists(dir.file(n))) << n;
}

TEST_F(HologramRun, Refusals) {
  Random rng(1);
  // One marked entry.
  st.list.lines[1][1] = '_', st.list.lines[2][1] = '_';
  EXPECT_FALSE(hologramRun(st, ui, p, h, rng).ran);
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_EQ(ui.infos[0], "Missing marked images");
  st.list.lines[1][1] = 'X', st.list.lines[2][1] = 'X';
  // No stack.
  st.stackResultPresent = false;
  EXPECT_FALSE(hologramRun(st, ui, p, h, rng).ran);
  EXPECT_EQ(ui.infos.back(), kNo3dSource);
  st.stackResultPresent = true;
  // A field that is not a number: before anything is written.
  h.radius = "x";
  EXPECT_THROW(hologramRun(st, ui, p, h, rng), ConversionError);
  h.radius = "1";
  // A frame of another size.
  writeImageFile(Bitmap(W + 2, H), dir.file("f1.bmp"), ".bmp");
  EXPECT_THROW(hologramRun(st, ui, p, h, rng), SizeError);
  EXPECT_EQ(st.list.count(), 3);
}

TEST_F(HologramRun, SameBytesOnAnyThreadCount) {
  for (int j = 0; j < 3; ++j)
    writeImageFile(test::patternBitmap(W, H, PixelFormat::Bgr24, 20 + j),
                   dir.file("f" + std::to_string(j) + ".bmp"), ".bmp");
  h.colourMode = false, h.radius = "4", h.minContrast = "3", h.patch = "2";
  h.saveMap = true, h.exportLayers = true;
  p.stereo = true, p.x = "10", p.y = "25", p.perspective = "20", p.distance = "2";
  const ImageList list = st.list;
  auto run = [&](int threads) {
    setThreadCount(threads);
    st.list = list;  // the map listed by a run moves the frames' positions, and so their levels
    Random rng(5);
    HologramReport rep;
    ProjectedViews v = hologramViews(st, ui, p, h, 23.5, 26.5, rng, rep, 10);
    std::vector<std::string> files;
    for (const std::string& n : rep.written) files.push_back(test::readBytes(dir.file(n)));
    return std::make_tuple(std::move(v.right), std::move(v.left), files);
  };
  const auto one = run(1);
  const auto many = run(8);
  setThreadCount(0);
  EXPECT_TRUE(std::get<0>(one) == std::get<0>(many));
  EXPECT_TRUE(std::get<1>(one) == std::get<1>(many));
  EXPECT_TRUE(std::get<2>(one) == std::get<2>(many));
  EXPECT_EQ(std::get<2>(one).size(), 4u);  // three layers and the map
  EXPECT_FALSE(std::get<0>(one) == std::get<1>(one));
}
