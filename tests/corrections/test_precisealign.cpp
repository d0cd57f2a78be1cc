// The precise aligner: identity on drift-free pairs, recovery of known shift, scale and turn,
// small motions found and tiny ones left alone, no correction for featureless pairs, the
// chained series, bytes independent of the thread count, the command's "_ap" copies and the
// method switch.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "base/random.h"
#include "corrections/align_fixtures.h"
#include "corrections/alignment.h"
#include "corrections/precisealign.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::centralMad;
using test::sceneView;

// The largest distance between where map and truth put the four corners of the frame.
template <typename Truth>
double cornerError(const AffineMap& map, int w, int h, Truth truth) {
  double worst = 0;
  for (const double x : {0.0, w - 1.0})
    for (const double y : {0.0, h - 1.0}) {
      double mx, my, tx, ty;
      map.apply(x, y, mx, my);
      truth(x, y, tx, ty);
      worst = std::max(worst, std::hypot(mx - tx, my - ty));
    }
  return worst;
}

TEST(PreciseAlign, DriftFreePairsGiveTheIdentityExactly) {
  // The same view twice, and two frames of a drift-free focus series (other focus, other
  // sensor noise).
  const Bitmap view = sceneView(480, 360);
  const std::vector<Bitmap> series = makeDemoSeries(640, 480, 4, 0.0);
  struct Case {
    const char* name;
    const Bitmap &a, &b;
  } cases[] = {{"same view", view, view},
               {"focus 0 and 1", series[0], series[1]},
               {"focus 2 and 3", series[2], series[3]}};
  for (const auto& c : cases) {
    for (const bool rotation : {false, true}) {
      const PairFit fit = estimatePair(c.a, c.b, true, rotation);
      EXPECT_TRUE(fit.measured) << c.name;
      EXPECT_FALSE(fit.shift || fit.scale || fit.rotation) << c.name;
      EXPECT_TRUE(fit.map.isIdentity()) << c.name;
    }
    PreciseAligner a(true, true);
    a.start(c.a);
    Bitmap frame = c.b;
    const PreciseStep step = a.align(frame);
    EXPECT_FALSE(step.resampled) << c.name;
    EXPECT_TRUE(frame == c.b) << c.name;
  }
}

TEST(PreciseAlign, KnownShiftScaleAndTurnAreRecovered) {
  const int w = 640, h = 480;
  const double cx = w / 2.0, cy = h / 2.0;
  struct Case {
    double dx, dy, grow, angle;
    bool rotation;
  } cases[] = {
      {3.4, -1.7, 1.002, 0, false},  // content moved by (3.4, -1.7), enlarged by 0.2 %
      {-12.6, 17.3, 0.996, 0, false},
      {0.3, 0.0, 1.0, 0, false},
      {2.2, 1.1, 1.0, 0.4, true},
  };
  for (const auto& c : cases) {
    const Bitmap ref = sceneView(w, h);
    const double m = 1 / c.grow;
    const Bitmap frame = sceneView(w, h, c.dx, c.dy, m, c.angle);
    // Frame pixel x shows the scene point centre + m R (x - centre) - d, which the reference
    // shows at that very position.
    const double t = c.angle * std::numbers::pi / 180, co = std::cos(t), si = std::sin(t);
    auto truth = [&](double x, double y, double& tx, double& ty) {
      const double u = (x - cx) * m, v = (y - cy) * m;
      tx = cx + co * u - si * v - c.dx;
      ty = cy + si * u + co * v - c.dy;
    };
    const PairFit fit = estimatePair(ref, frame, true, c.rotation);
    ASSERT_TRUE(fit.measured);
    EXPECT_TRUE(fit.shift);
    EXPECT_EQ(fit.scale, c.grow != 1.0);
    EXPECT_EQ(fit.rotation, c.angle != 0);
    EXPECT_LT(cornerError(fit.map, w, h, truth), 0.1) << c.dx << ", " << c.dy;

    PreciseAligner a(true, c.rotation);
    a.start(ref);
    Bitmap aligned = frame;
    a.align(aligned);
    // (Below half a grey level the resampling's own rounding is all that is left.)
    EXPECT_LT(centralMad(aligned, ref), std::max(0.5, 0.25 * centralMad(frame, ref))) << c.dx;
  }
}

TEST(PreciseAlign, SmallMotionsAreFoundAndTinyOnesLeftAlone) {
  // Motions of a few hundredths of a pixel at the corners, about what the rough first look at
  // a pair can no longer tell from nothing: the full measurement still finds them; below that
  // the pair stays exactly the identity.
  const int w = 640, h = 480;
  const double cx = w / 2.0, cy = h / 2.0;
  struct Case {
    double dx, dy, grow;
    bool shift, scale;
  } cases[] = {{0.02, 0.0, 1.0, true, false},    {0.0, -0.02, 1.0, true, false},
               {0.0, 0.0, 1.00007, false, true}, {0.015, 0.01, 0.99993, true, true},
               {0.005, 0.0, 1.0, false, false},  {0.0, 0.0, 1.00002, false, false}};
  const Bitmap ref = sceneView(w, h);
  for (const auto& c : cases) {
    const double m = 1 / c.grow;
    const Bitmap frame = sceneView(w, h, c.dx, c.dy, m, 0);
    auto truth = [&](double x, double y, double& tx, double& ty) {
      tx = cx + (x - cx) * m - c.dx;
      ty = cy + (y - cy) * m - c.dy;
    };
    const PairFit fit = estimatePair(ref, frame, true, false);
    ASSERT_TRUE(fit.measured);
    EXPECT_EQ(fit.shift, c.shift) << c.dx << ", " << c.dy << ", " << c.grow;
    EXPECT_EQ(fit.scale, c.scale) << c.dx << ", " << c.dy << ", " << c.grow;
    if (c.shift || c.scale)
      EXPECT_LT(cornerError(fit.map, w, h, truth), 0.005) << c.dx << ", " << c.grow;
    else
      EXPECT_TRUE(fit.map.isIdentity()) << c.dx << ", " << c.grow;
  }
}

TEST(PreciseAlign, OptionsOffKeepTheirComponentOut) {
  const Bitmap ref = sceneView(480, 360);
  const Bitmap frame = sceneView(480, 360, 2, 1, 1 / 1.004, 0.5);
  const PairFit shiftOnly = estimatePair(ref, frame, false, false);
  EXPECT_TRUE(shiftOnly.shift);
  EXPECT_EQ(shiftOnly.map.m[0], 1.0);
  EXPECT_EQ(shiftOnly.map.m[1], 0.0);
  const PairFit turnOnly = estimatePair(ref, frame, false, true);
  EXPECT_TRUE(turnOnly.rotation);
  EXPECT_FALSE(turnOnly.scale);
  EXPECT_NEAR(turnOnly.map.scale(), 1.0, 1e-12);
  EXPECT_NEAR(turnOnly.map.angle(), 0.5, 0.03);
}

TEST(PreciseAlign, FeaturelessPairsGiveNoCorrection) {
  const int w = 400, h = 300;
  Bitmap flat(w, h), noisyA(w, h), noisyB(w, h), rampA(w, h), rampB(w, h);
  Random rnd(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      flat.row(y)[x] = 128;
      noisyA.row(y)[x] = static_cast<uint8_t>(120 + rnd(7));
      noisyB.row(y)[x] = static_cast<uint8_t>(120 + rnd(7));
      // A smooth ramp along x, moved by 3 px in the second frame: nothing to hold on to
      // across the ramp, and a shift along it that no window can tell from brightness.
      rampA.row(y)[x] = static_cast<uint8_t>(40 + (x / 3) * 150 / w);
      rampB.row(y)[x] = static_cast<uint8_t>(40 + ((x / 3 + 3) * 150 / w));
    }
  struct Case {
    const char* name;
    const Bitmap &a, &b;
  } cases[] = {{"flat", flat, flat}, {"noise", noisyA, noisyB}, {"ramp", rampA, rampB}};
  for (const auto& c : cases) {
    const PairFit fit = estimatePair(c.a, c.b, true, true);
    EXPECT_TRUE(fit.map.isIdentity()) << c.name;
    PreciseAligner a;
    a.start(c.a);
    Bitmap frame = c.b;
    EXPECT_FALSE(a.align(frame).resampled) << c.name;
    EXPECT_TRUE(frame == c.b) << c.name;
  }
}

// A drifting series aligned outward from its middle frame: every frame lands on the reference
// (each measured against its neighbour, chained), and the bytes do not depend on the thread
// counts of the project's pool or of the estimation library.
TEST(PreciseAlign, ChainedSeriesSameBytesOnAnyThreadCount) {
  const int w = 480, h = 360, n = 5, r = 2;
  std::vector<Bitmap> frames;
  for (int k = 0; k < n; ++k)
    frames.push_back(
        sceneView(w, h, 2.7 * (k - r), -1.9 * (k - r), std::pow(1.0015, k - r), 0.15 * (k - r)));
  auto run = [&](int threads) {
    setThreadCount(threads);
    setEstimatorThreads(threads == 1 ? 1 : -1);
    PreciseAligner a(true, true);
    a.start(frames[r]);
    std::vector<Bitmap> out(frames);
    for (int k = r - 1; k >= 0; --k) a.align(out[k]);
    a.restart();
    for (int k = r + 1; k < n; ++k) a.align(out[k]);
    return out;
  };
  const std::vector<Bitmap> one = run(1), many = run(0);
  setEstimatorThreads(-1);
  for (int k = 0; k < n; ++k) {
    EXPECT_TRUE(one[k] == many[k]) << k;
    if (k != r) {
      EXPECT_LT(centralMad(one[k], frames[r]), 0.25 * centralMad(frames[k], frames[r]));
    }
  }
  EXPECT_TRUE(one[r] == frames[r]);
}

// The last step's size change does not override pairs that measure their own: a series whose
// size change turns round from one step to the next is followed step by step, not carried on.
TEST(PreciseAlign, SizeChangeThatTurnsRoundIsFollowed) {
  const int w = 640, h = 480;
  const double cx = w / 2.0, cy = h / 2.0;
  struct Frame {
    double dx, dy, grow;
  } frames[] = {{1.5, -0.8, 1.003}, {2.9, -1.2, 0.998}, {3.6, -0.4, 1.001}};
  PreciseAligner a(true, false);
  a.start(sceneView(w, h));
  for (const auto& f : frames) {
    const double m = 1 / f.grow;
    Bitmap frame = sceneView(w, h, f.dx, f.dy, m, 0);
    const PreciseStep step = a.align(frame);
    auto truth = [&](double x, double y, double& tx, double& ty) {
      tx = cx + (x - cx) * m - f.dx;
      ty = cy + (y - cy) * m - f.dy;
    };
    EXPECT_LT(cornerError(step.toRef, w, h, truth), 0.1) << f.grow;
  }
}

TEST(PreciseAlign, WarpMatchesWholePixelShiftAndLeavesTheRest) {
  const Bitmap src = sceneView(64, 48);
  Bitmap warped = src, shifted = src;
  AffineMap m;
  m.m[2] = 3;
  m.m[5] = -2;  // destination (x, y) takes source (x + 3, y - 2)
  warpframe(warped, m);
  shiftframe(shifted, 3, -2);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool inside = x + 3 < 63 && y - 2 >= 0;
        EXPECT_EQ(warped.row(y)[x * 3 + c], (inside ? shifted : src).row(y)[x * 3 + c]);
      }
  Bitmap same = src;
  warpframe(same, AffineMap{});
  EXPECT_TRUE(same == src);
}

// Fractional maps: every byte is the bilinear formula, in double as written and rounded half to
// even, and pixels whose source lies outside keep their own value.
TEST(PreciseAlign, WarpIsTheBilinearFormulaByteForByte) {
  const Bitmap src = sceneView(97, 61);
  const double half = 0.5;  // source positions that land exactly between two pixels
  struct Case {
    const char* name;
    AffineMap map;
  } cases[] = {
      {"half-pixel shift", {{1, 0, half, 0, 1, -half}}},
      {"enlarging about a point", {{0.9973, 0, 0.71, 0, 0.9973, 0.33}}},
      {"turn and shrink",
       {{1.004 * 0.9994, -1.004 * 0.0349, 2.6, 1.004 * 0.0349, 1.004 * 0.9994, -1.3}}},
  };
  for (const auto& c : cases) {
    Bitmap warped = src;
    warpframe(warped, c.map);
    int differing = 0;
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x) {
        double xs, ys;
        c.map.apply(x, y, xs, ys);
        const bool inside = xs >= 0 && xs < src.width() - 1 && ys >= 0 && ys < src.height() - 1;
        for (int ch = 0; ch < 3; ++ch) {
          uint8_t want = src.row(y)[x * 3 + ch];
          if (inside) {
            const int x0 = static_cast<int>(xs), y0 = static_cast<int>(ys);
            const double fx = xs - x0, fy = ys - y0;
            const double p00 = src.row(y0)[x0 * 3 + ch], p10 = src.row(y0)[x0 * 3 + 3 + ch];
            const double p01 = src.row(y0 + 1)[x0 * 3 + ch], p11 = src.row(y0 + 1)[x0 * 3 + 3 + ch];
            want = clampbyte(
                Round((1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11)));
          }
          differing += warped.row(y)[x * 3 + ch] != want;
        }
      }
    EXPECT_EQ(differing, 0) << c.name;
  }
}

TEST(PreciseAlign, MapsComposeAndInvert) {
  AffineMap a, b;
  a.m[0] = 1.01, a.m[1] = -0.02, a.m[2] = 3, a.m[3] = 0.02, a.m[4] = 1.01, a.m[5] = -4;
  b.m[0] = 0.99, b.m[1] = 0.01, b.m[2] = -1, b.m[3] = -0.01, b.m[4] = 0.99, b.m[5] = 2;
  const AffineMap ab = compose(a, b), back = compose(inverse(ab), ab);
  double x, y, x1, y1, x2, y2;
  b.apply(10, 20, x, y);
  a.apply(x, y, x1, y1);
  ab.apply(10, 20, x2, y2);
  EXPECT_NEAR(x1, x2, 1e-12);
  EXPECT_NEAR(y1, y2, 1e-12);
  back.apply(100, -50, x, y);
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, -50, 1e-9);
}

TEST(PreciseAlign, MethodSwitchAndNames) {
  EXPECT_EQ(alignMethodCaption(AlignMethod::Classic), "[Alignment method]= Classic");
  EXPECT_EQ(alignMethodCaption(AlignMethod::Precise), "[Alignment method]= Precise");
  AlignMethod m = AlignMethod::Classic;
  EXPECT_TRUE(parseAlignMethod("precise", m));
  EXPECT_EQ(m, AlignMethod::Precise);
  EXPECT_FALSE(parseAlignMethod("Precise", m));
  EXPECT_FALSE(parseAlignMethod("", m));
  EXPECT_TRUE(parseAlignMethod("classic", m));
  EXPECT_EQ(m, AlignMethod::Classic);
  EXPECT_STREQ(alignMethodName(AlignMethod::Precise), "precise");
  EXPECT_EQ(preciseCopyName("pcb_1.jpg"), "xypcb_1_ap.jpg");
  EXPECT_EQ(preciseCopyName("a.b.tif"), "xya.b_ap.tif");
  EXPECT_EQ(preciseCopyName("noext"), "xynoext_ap");
}

// The command writes "_ap" copies beside any classic ones and replaces the marked entries.
TEST(PreciseAlign, CommandWritesApCopies) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  std::vector<Bitmap> frames;
  const char* names[] = {"a.bmp", "note.bmp", "b.bmp", "c.bmp", "d.bmp"};
  const double drift[] = {-6, 20, 0, 3, 6};
  for (int i = 0; i < 5; ++i) {
    frames.push_back(sceneView(320, 240, drift[i], -drift[i] / 2));
    writeImageFile(frames.back(), dir.file(names[i]), ".bmp");
    st.list.lines.push_back(std::string(i == 1 ? "[_] " : "[X] ") + names[i]);
  }
  writeImageFile(frames[0], dir.file("xya.bmp"), ".bmp");  // a classic copy stays as it is
  const std::string classicBytes = test::readBytes(dir.file("xya.bmp"));
  st.list.recount();
  SilentPort ui;
  const AutoAlignReport r = runAutoAlign(st, ui, AlignMethod::Precise);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.reference, 2);
  EXPECT_EQ(r.written,
            (std::vector<std::string>{"xyb_ap.bmp", "xya_ap.bmp", "xyc_ap.bmp", "xyd_ap.bmp"}));
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[X] xya_ap.bmp", "[_] note.bmp", "[X] xyb_ap.bmp",
                                      "[X] xyc_ap.bmp", "[X] xyd_ap.bmp"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("xynote_ap.bmp")));
  EXPECT_EQ(test::readBytes(dir.file("xya.bmp")), classicBytes);
  EXPECT_TRUE(decodeImageFile(dir.file("xyb_ap.bmp")) == frames[2]);
  for (const char* n : {"xya_ap.bmp", "xyc_ap.bmp", "xyd_ap.bmp"})
    EXPECT_LT(centralMad(decodeImageFile(dir.file(n)), frames[2]), 2.0) << n;
}

}  // namespace
}  // namespace tavelon
