// Stereo outputs: the four anaglyph mixes to the byte, the layouts' geometry (side by side,
// three panels, the combined panel, interlaced and on top), the generated names and list
// entries, and the rocking GIF's bookkeeping of the list.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <filesystem>

#include "../app/scripted_port.h"
#include "app/imagefiles.h"
#include "depth3d/stereo.h"
#include "raster/parallel.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Colours are written red, green, blue here, the reverse of the byte order in a Bitmap row; at and
// solid do the swap.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb at(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

Bitmap solid(int w, int h, Rgb c) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
    }
  return b;
}

// A view whose blue byte tells its row, and red/green which view it is.
Bitmap rowCoded(int w, int h, int red, int green) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(green);
      p[2] = static_cast<uint8_t>(red);
    }
  return b;
}
// The two reds differ from each other and from 0, so origin can tell both views from black.
constexpr int kRightRed = 200, kLeftRed = 50;

// Holds one set-up of folder, list and view pair. The state outlives run, so a second call on the
// same Pass sees the list and files the first one left; a test that needs a fresh start makes a
// new Pass.
struct Pass {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  StereoPass pass;
  Pass(int w, int h) {
    st.list.folder = dir.folder();
    // BMP stores the bytes unchanged, which the exact comparisons with files read back rely on.
    st.saveAs = ".bmp";
    st.imageWidth = static_cast<uint16_t>(w);
    st.imageHeight = static_cast<uint16_t>(h);
    pass.right = rowCoded(w, h, kRightRed, 10);
    pass.left = rowCoded(w, h, kLeftRed, 20);
    pass.rightName = "qvzax40_pd1_vie3_x0_y-1.5_z0.bmp";
    pass.leftName = "qvzax40_pd1_vie3_x0_y1.5_z0.bmp";
    // Combined results are named "qv", then the layout code, then this text, as in qvRL_zax40 and
    // so on. Both fields hold the same text, so the expected names hold whichever one is used.
    pass.edyView = "zax40_pd1_vie3_x0_y0_z0.bmp";
    pass.meanView = "zax40_pd1_vie3_x0_y0_z0.bmp";
    pass.resultWidth = w;
  }
  StereoOutcome run(StereoLayout layout, bool onTop = false, bool interlaced = false,
                    AnaglyphMode mode = AnaglyphMode::StereoPhotoMaker) {
    StereoOptions o;
    o.layout = layout, o.onTop = onTop, o.interlaced = interlaced, o.anaglyph = mode;
    return stereoOutput(st, ui, pass, o, GifParams{"100", true}, Bitmap());
  }
  Bitmap file(const std::string& name) const { return decodeImageFile(dir.file(name)); }
};

// Which view (R, L or black) and which row a pixel of a layout came from.
std::string origin(const Bitmap& b, int x, int y) {
  const Rgb c = at(b, x, y);
  // A red other than the two codes and 0 gives "?", so a mixed pixel matches no expected string.
  const char* v = c.r == kRightRed ? "R" : c.r == kLeftRed ? "L" : c.r == 0 ? "0" : "?";
  return std::string(v) + std::to_string(c.b);
}

}  // namespace

TEST(Anaglyph, ValuesOfTheFourMixes) {
  // Full colour takes red from the left view and the rest from the right. A white pair under
  // Stereo Photo Maker gives 255 * 999 / 1000 = 254 in red and green, because the division
  // truncates and 254 is not yet lifted to 255.
  struct Case {
    AnaglyphMode mode;
    Rgb left, right, out;
  } cases[] = {
      {AnaglyphMode::FullColour, {10, 20, 30}, {40, 50, 60}, {10, 50, 60}},
      {AnaglyphMode::HalfColour, {0, 0, 255}, {0, 0, 0}, {29, 0, 0}},
      {AnaglyphMode::HalfColour, {255, 255, 255}, {9, 8, 7}, {255, 8, 7}},
      {AnaglyphMode::StereoPhotoMaker, {255, 255, 255}, {255, 255, 255}, {254, 254, 255}},
      {AnaglyphMode::Dubois, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
      {AnaglyphMode::Dubois, {0, 0, 0}, {255, 255, 255}, {0, 255, 255}},
  };
  for (const Case& c : cases) {
    // The left view comes first here, while combinedPanel takes the right one first.
    const Bitmap out = anaglyphImage(solid(1, 1, c.left), solid(1, 1, c.right), c.mode);
    EXPECT_EQ(at(out, 0, 0), c.out) << static_cast<int>(c.mode) << " " << c.left;
  }
  // Every row of the Dubois weights sums to 1000; the Stereo Photo Maker red and green rows
  // to 999.
  for (const auto& row : anaglyphMatrix(AnaglyphMode::Dubois)) {
    // The weights are thousandths, so a row sum of 1000 keeps a white pair white: 255 * 1000 /
    // 1000 = 255.
    int sum = 0;
    for (int k : row) sum += k;
    EXPECT_EQ(sum, 1000);
  }
}

TEST(Anaglyph, EveryPixelFollowsTheFormulaOnAnyThreadCount) {
  const Bitmap l = test::patternBitmap(37, 29, PixelFormat::Bgr24, 3);
  const Bitmap r = test::patternBitmap(37, 29, PixelFormat::Bgr24, 4);
  for (auto mode : {AnaglyphMode::FullColour, AnaglyphMode::HalfColour, AnaglyphMode::Dubois,
                    AnaglyphMode::StereoPhotoMaker}) {
    const auto& k = anaglyphMatrix(mode);
    // The thread count stays set between calls, so each mode starts by setting 1 again, and the
    // loop leaves it at 0 for the tests that follow.
    setThreadCount(1);
    const Bitmap one = anaglyphImage(l, r, mode);
    setThreadCount(0);
    const Bitmap many = anaglyphImage(l, r, mode);
    EXPECT_EQ(one, many);
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        const Rgb L = at(l, x, y), R = at(r, x, y);
        int v[3];
        for (int c = 0; c < 3; ++c) {
          // Truncating division, then the clamp: below 0 gives 0, above 254 gives 255.
          const int s = k[c][0] * L.r + k[c][1] * L.g + k[c][2] * L.b + k[c][3] * R.r +
                        k[c][4] * R.g + k[c][5] * R.b;
          // A sum of 254999 gives 254 and stays, 255000 gives 255. At the low end -999 already
          // truncates to 0, and -1000 gives -1, which the clamp raises to 0.
          const int q = s / 1000;
          v[c] = q < 0 ? 0 : q > 254 ? 255 : q;
        }
        ASSERT_EQ(at(one, x, y), (Rgb{v[0], v[1], v[2]})) << x << "," << y;
      }
  }
}

TEST(Anaglyph, MenuCaptionsAndTheModeOrder) {
  EXPECT_EQ(anaglyphMenuCaption(AnaglyphMode::FullColour), "[Anaglyph mode]= Full colour");
  EXPECT_EQ(anaglyphMenuCaption(AnaglyphMode::HalfColour), "[Anaglyph mode]= Half colour");
  EXPECT_EQ(anaglyphMenuCaption(AnaglyphMode::Dubois), "[Anaglyph mode]= Dubois");
  EXPECT_EQ(anaglyphMenuCaption(AnaglyphMode::StereoPhotoMaker),
            "[Anaglyph mode]= Stereo Photo Maker");
  EXPECT_STREQ(anaglyphItem(AnaglyphMode::HalfColour).caption, "Half colour ");
  // The flags are read in order and the first one set wins. With none set the result is Stereo
  // Photo Maker, which is also the default of StereoOptions.
  EXPECT_EQ(anaglyphFromMenu(true, true, true), AnaglyphMode::FullColour);
  EXPECT_EQ(anaglyphFromMenu(false, true, true), AnaglyphMode::HalfColour);
  EXPECT_EQ(anaglyphFromMenu(false, false, true), AnaglyphMode::Dubois);
  EXPECT_EQ(anaglyphFromMenu(false, false, false), AnaglyphMode::StereoPhotoMaker);
  EXPECT_EQ(StereoOptions{}.anaglyph, AnaglyphMode::StereoPhotoMaker);
}

TEST(StereoLayouts, NameCodesAndTheOnTopRules) {
  struct Case {
    StereoLayout layout;
    bool onTop, interlaced;
    const char* code;
  } cases[] = {
      {StereoLayout::RedCyan, true, true, "recy_"}, {StereoLayout::Panel4, false, false, "RLLR_"},
      {StereoLayout::RL, false, false, "RL_"},      {StereoLayout::LR, false, false, "LR_"},
      {StereoLayout::RL, true, false, "RoL_"},      {StereoLayout::LR, true, false, "LoR_"},
      {StereoLayout::RL, false, true, "RiL_"},      {StereoLayout::LR, true, true, "LiR_"},
      {StereoLayout::RLR, true, false, "RLR_"},     {StereoLayout::LRL, false, true, "LRL_"},
      {StereoLayout::Separate, false, false, ""},   {StereoLayout::Rocking, false, false, ""},
  };
  for (const Case& c : cases) {
    StereoOptions o;
    o.layout = c.layout, o.onTop = c.onTop, o.interlaced = c.interlaced;
    // The options go in as they are, so layoutCode applies the rules itself: for RL and LR
    // interlaced wins over on top, while RedCyan, RLR and LRL ignore the flags set here.
    EXPECT_EQ(layoutCode(o), c.code);
    // Where onTopVisible holds, interlaced switches on top on as well, so (false, true) becomes
    // (true, true); elsewhere both end up false.
    const StereoOptions n = normalised(o);
    EXPECT_EQ(n.onTop, onTopVisible(c.layout) && (c.onTop || c.interlaced));
    EXPECT_EQ(n.interlaced, onTopVisible(c.layout) && c.interlaced);
  }
  EXPECT_STREQ(layoutControl(StereoLayout::Separate).caption, "[R]+[ L]");
  EXPECT_STREQ(layoutControl(StereoLayout::LR).hint, "Left and right image combinrd");
}

TEST(StereoLayouts, SideBySideAndThreePanels) {
  Pass p(600, 400);
  StereoOutcome o = p.run(StereoLayout::RL);
  ASSERT_EQ(o.written, std::vector<std::string>{"qvRL_zax40_pd1_vie3_x0_y0_z0.bmp"});
  EXPECT_EQ(p.st.list.lines.front(), "[_] qvRL_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(o.resultCaption, "TAVELON: qvRL_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(o.zoom, StereoZoom::Fit);
  EXPECT_EQ(p.st.imageWidth, 1200);  // kept after the run
  Bitmap f = p.file(o.written[0]);
  ASSERT_EQ(f.width(), 1200);
  ASSERT_EQ(f.height(), 400);
  EXPECT_EQ(f, o.resultPicture);
  EXPECT_EQ(origin(f, 0, 7), "R7");
  EXPECT_EQ(origin(f, 599, 399), "R143");  // row 399 (its blue byte modulo 256)
  EXPECT_EQ(origin(f, 600, 7), "L7");
  EXPECT_EQ(origin(f, 1199, 0), "L0");

  Pass q(600, 40);
  o = q.run(StereoLayout::RLR);
  f = q.file("qvRLR_zax40_pd1_vie3_x0_y0_z0.bmp");
  ASSERT_EQ(f.width(), 1800);
  EXPECT_EQ(q.st.imageWidth, 1800);
  // These are the first and last columns of each 600-pixel panel, so a seam that is off by one
  // column shows.
  const int xs[] = {0, 599, 600, 1199, 1200, 1799};
  const char* rlr[] = {"R3", "R3", "L3", "L3", "R3", "R3"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(origin(f, xs[i], 3), rlr[i]) << xs[i];
  Pass r(600, 40);
  r.run(StereoLayout::LRL);
  f = r.file("qvLRL_zax40_pd1_vie3_x0_y0_z0.bmp");
  const char* lrl[] = {"L3", "L3", "R3", "R3", "L3", "L3"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(origin(f, xs[i], 3), lrl[i]) << xs[i];
  Pass s(5, 4);
  s.run(StereoLayout::LR);
  f = s.file("qvLR_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(origin(f, 4, 1), "L1");
  EXPECT_EQ(origin(f, 5, 1), "R1");
}

TEST(StereoLayouts, InterlacedAndOnTop) {
  // [RL] interlaced keeps the right view in the even rows and in row H - 1 of an even height,
  // and takes the left view's odd rows below it.
  for (int h : {6, 5}) {
    Pass p(4, h);
    const StereoOutcome o = p.run(StereoLayout::RL, false, true);
    const Bitmap f = p.file("qvRiL_zax40_pd1_vie3_x0_y0_z0.bmp");
    EXPECT_EQ(o.zoom, StereoZoom::Hundred);
    for (int y = 0; y < h; ++y) {
      // For h = 6 the rows come from R L R L R R: row 5 is odd but last. For h = 5 the last row is
      // even, so the second condition changes nothing.
      const bool fromLeft = (y % 2 == 1) && y < h - 1;
      EXPECT_EQ(origin(f, 2, y), (fromLeft ? "L" : "R") + std::to_string(y)) << h << " " << y;
    }
  }
  // With LR the left view is the one kept in the even rows and in the last row. Both flags are
  // set, and interlaced decides the name and the picture.
  Pass lr(4, 6);
  lr.run(StereoLayout::LR, true, true);
  const Bitmap li = lr.file("qvLiR_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(origin(li, 0, 0), "L0");
  EXPECT_EQ(origin(li, 0, 1), "R1");
  EXPECT_EQ(origin(li, 0, 5), "L5");

  // [RL] on top: the left view squeezed into the upper half, the right view below; an odd
  // height leaves the last row black.
  struct Case {
    int h;
    std::vector<std::string> rows;
  } cases[] = {{4, {"L0", "L2", "R0", "R2"}}, {5, {"L0", "L2", "R0", "R2", "00"}}};
  for (const Case& c : cases) {
    Pass p(3, c.h);
    p.run(StereoLayout::RL, true, false);
    const Bitmap f = p.file("qvRoL_zax40_pd1_vie3_x0_y0_z0.bmp");
    // Row y of a half comes from view row 2y, and each half has h div 2 rows: for h = 5 that is 2
    // + 2, with row 4 left over.
    for (int y = 0; y < c.h; ++y) EXPECT_EQ(origin(f, 1, y), c.rows[y]) << c.h << " " << y;
  }
  // The view named second in the layout goes on top, so LR shows right above left. Row 3 is row 1
  // of the lower half and shows view row 2.
  Pass p(3, 4);
  p.run(StereoLayout::LR, true, false);
  const Bitmap f = p.file("qvLoR_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(origin(f, 0, 0), "R0");
  EXPECT_EQ(origin(f, 0, 3), "L2");
}

TEST(StereoLayouts, CombinedPanelOverTheShownPicture) {
  const Rgb grey{127, 127, 127}, r{200, 0, 0}, l{0, 0, 200};
  // W = H = 5: quarters of Round(2.5) = 2 at 0 and 5 div 2 = 2 leave the last column and row
  // of the picture below.
  Bitmap picture = solid(5, 5, grey);
  // The quarters are right, left in the upper half and left, right in the lower one. They are
  // painted into the picture passed in, which keeps its size.
  combinedPanel(picture, solid(5, 5, r), solid(5, 5, l));
  ASSERT_EQ(picture.width(), 5);
  EXPECT_EQ(at(picture, 0, 0), r);
  EXPECT_EQ(at(picture, 3, 1), l);
  EXPECT_EQ(at(picture, 1, 3), l);
  EXPECT_EQ(at(picture, 3, 3), r);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(at(picture, 4, i), grey);
    EXPECT_EQ(at(picture, i, 4), grey);
  }
  // W = 7: quarters of 4 at 0 and 3 overlap by one column; the later one wins.
  picture = solid(7, 6, grey);
  combinedPanel(picture, solid(7, 6, r), solid(7, 6, l));
  // Columns 0 to 3 and 3 to 6 share column 3, where the right-hand quarter wins: l in the top row,
  // r in the bottom one. Height 6 halves evenly, so the rows do not overlap.
  EXPECT_EQ(at(picture, 3, 0), l);
  EXPECT_EQ(at(picture, 6, 5), r);
  EXPECT_EQ(at(picture, 3, 5), r);

  Pass p(8, 8);
  const StereoOutcome o = p.run(StereoLayout::Panel4);
  ASSERT_EQ(o.written, std::vector<std::string>{"qvRLLR_zax40_pd1_vie3_x0_y0_z0.bmp"});
  EXPECT_EQ(o.zoom, StereoZoom::FitWhenLarger);
  EXPECT_EQ(o.resultPicture.width(), 8);
  EXPECT_EQ(o.resultPicture.height(), 8);
}

TEST(StereoOutputs, AnaglyphSeparatePairAndNames) {
  Pass p(6, 4);
  // A kind other than the expected one is set first, so the check below shows that the run itself
  // changes it.
  p.st.lastOperationKind = kOpStacking;
  StereoOutcome o = p.run(StereoLayout::RedCyan, false, false, AnaglyphMode::FullColour);
  ASSERT_EQ(o.written, std::vector<std::string>{"qvrecy_zax40_pd1_vie3_x0_y0_z0.bmp"});
  EXPECT_EQ(p.st.lastOperationKind, kOpAddImages);
  EXPECT_EQ(o.zoom, StereoZoom::FitWhenLarger);
  const Bitmap f = p.file(o.written[0]);
  EXPECT_EQ(at(f, 1, 2), (Rgb{kLeftRed, 10, 2}));  // red from the left view, the rest right

  Pass s(6, 4);
  o = s.run(StereoLayout::Separate);
  // The right view is written first and the left second. A new entry goes to the top of the list,
  // hence the reverse order there.
  EXPECT_EQ(o.written, (std::vector<std::string>{s.pass.rightName, s.pass.leftName}));
  EXPECT_EQ(s.st.list.lines,
            (std::vector<std::string>{"[_] " + s.pass.leftName, "[_] " + s.pass.rightName}));
  EXPECT_EQ(o.resultCaption, "TAVELON: " + s.pass.leftName);
  EXPECT_EQ(o.imageCaption, "TAVELON: " + s.pass.rightName);
  EXPECT_EQ(o.zoom, StereoZoom::ImageWindow);
  EXPECT_EQ(origin(s.file(s.pass.leftName), 0, 1), "L1");
  EXPECT_EQ(origin(o.imagePicture, 0, 1), "R1");
}

TEST(StereoOutputs, RockingGifKeepsTheOtherMarks) {
  Pass p(6, 4);
  p.st.list.lines = {"[X] a.jpg", "[_] b.jpg", "[X] c.jpg"};
  // The lines are assigned directly, so the marked counter has to be brought into step before the
  // run.
  p.st.list.recount();
  const StereoOutcome o = p.run(StereoLayout::Rocking);
  const std::string gifName = "qvzax40_pd1_vie3_x0_y-1.5_z0.gif";
  EXPECT_EQ(o.written, std::vector<std::string>{gifName});
  EXPECT_EQ(o.gifPath, p.dir.file(gifName));
  EXPECT_EQ(o.imageCaption, "TAVELON: " + gifName);
  EXPECT_EQ(p.st.list.lines,
            (std::vector<std::string>{"[_] " + gifName, "[X] a.jpg", "[_] b.jpg", "[X] c.jpg"}));
  EXPECT_EQ(p.st.list.marked, 2);
  // The views serve as frames of the animation; neither their files nor their list entries remain
  // after the run.
  EXPECT_FALSE(std::filesystem::exists(p.dir.file(p.pass.rightName)));
  EXPECT_FALSE(std::filesystem::exists(p.dir.file(p.pass.leftName)));
  // Two frames, the left view first.
  int err = 0;
  GifFileType* g = DGifOpenFileName(o.gifPath.c_str(), &err);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(DGifSlurp(g), GIF_ERROR);
  ASSERT_EQ(g->ImageCount, 2);
  // The first pixel is enough because red is constant over a view. The frame's own colour map is
  // read, so each frame must carry a local one; with just a global map the pointer would be null.
  auto red = [&](int i) {
    const SavedImage& s = g->SavedImages[i];
    return s.ImageDesc.ColorMap->Colors[s.RasterBits[0]].Red;
  };
  EXPECT_EQ(red(0), kLeftRed);
  EXPECT_EQ(red(1), kRightRed);
  DGifCloseFile(g, &err);

  // Run again with the same names already listed: the views are found at the top again.
  const StereoOutcome again = p.run(StereoLayout::Rocking);
  EXPECT_EQ(again.written, std::vector<std::string>{gifName});
  // Still four entries: the GIF's name is not listed twice, and the marks on a.jpg and c.jpg stay.
  EXPECT_EQ(p.st.list.count(), 4);
  EXPECT_EQ(p.st.list.marked, 2);

  // Saving as GIF: the right view's name is the animation's, which must survive.
  Pass q(6, 4);
  q.st.saveAs = ".gif";
  q.pass.rightName = "qvright.gif";
  q.pass.leftName = "qvleft.gif";
  const StereoOutcome g2 = q.run(StereoLayout::Rocking);
  EXPECT_EQ(g2.written, std::vector<std::string>{"qvright.gif"});
  EXPECT_TRUE(std::filesystem::exists(q.dir.file("qvright.gif")));
  // The right view and the animation share one file name here, so the clean-up may remove the left
  // view alone, and the one list entry that remains is the GIF's.
  EXPECT_FALSE(std::filesystem::exists(q.dir.file("qvleft.gif")));
  EXPECT_EQ(q.st.list.lines, std::vector<std::string>{"[_] qvright.gif"});
}
