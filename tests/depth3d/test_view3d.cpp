// "Go" of the 3D window: angle corrections, names, stepwise series, far-end sinking, the stereo
// angles, the relief pass and the refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "depth3d/view3d.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Each test gets a fresh folder and state plus a generator seeded with 1. The three patterns
// differ in their last argument, so a run that mixed up result, level map and colour depth would
// fail the comparisons.
struct View3dRun : ::testing::Test {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  Random rng{1};
  View3dParams p;
  void SetUp() override {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
    const int w = 40, h = 30;
    st.bm.result = test::patternBitmap(w, h, PixelFormat::Bgr24, 2);
    st.bm.levelMap = test::patternBitmap(w, h, PixelFormat::Bgr24, 3);
    st.bm.colourDepth = test::patternBitmap(w, h, PixelFormat::Bgr24, 4);
    st.bm.background.reset(w, h);
    fillbitmap(st.bm.background, makeColour(9, 8, 7));
    st.depthMapPresent = st.stackResultPresent = true;
    // Stereo is on in default parameters. Most tests here expect one file per pass, so it is
    // switched off; the stereo test restores the defaults.
    p.stereo = false;
  }
};

}  // namespace

// The value decides the zeros, not the length of the text: 7.5 gets two and becomes "007.5", while
// 9.5 gets only one.
TEST(View3d, ThreeDigits) {
  EXPECT_EQ(threedigits(5), "005");
  EXPECT_EQ(threedigits(45), "045");
  EXPECT_EQ(threedigits(7.5), "007.5");
  EXPECT_EQ(threedigits(9.5), "09.5");   // above 9, at most 99
  EXPECT_EQ(threedigits(99.5), "99.5");  // above 99
  EXPECT_EQ(threedigits(100), "100");
  EXPECT_EQ(threedigits(0), "000");
}

TEST(View3d, RepeatsCheckStepwiseRotation) {
  EXPECT_TRUE(stepwiseForRepeats("6"));
  EXPECT_TRUE(stepwiseForRepeats("-1"));
  // Zero, a fraction and an empty field switch stepwise rotation off without raising a conversion
  // error.
  EXPECT_FALSE(stepwiseForRepeats("0"));
  EXPECT_FALSE(stepwiseForRepeats("1.5"));
  EXPECT_FALSE(stepwiseForRepeats(""));
  test::ScriptedPort ui;
  Generate3Dviews1Click(ui);
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_EQ(ui.infos[0],
            "Depth maps and 3D views\n\rare obtained from the result window\n\rafter stacking");
}

// A field is shifted by 360 at most once, so 725 ends at 365, still out of range. Only a shifted
// value is rewritten with padding (370 - 360 = 10 gives "010"); text already in range, such as
// "05", stays as typed.
TEST(View3d, ChecknumbersCorrectsOnlyWhatIsOutOfRange) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"370", "010"}, {"-20", "340"},     {"-360", "000"},
               {"360", "000"}, {"359.5", "359.5"}, {"05", "05"},
               {"0", "0"},     {"-0.5", "359.5"},  {"725", "365"}};
  for (const Case& c : cases) {
    View3dParams p;
    p.x = c.in, p.y = c.in, p.z = c.in;
    checknumbers(p);
    EXPECT_EQ(p.x, c.out) << c.in;
    EXPECT_EQ(p.y, c.out) << c.in;
    EXPECT_EQ(p.z, c.out) << c.in;
  }
}

TEST(View3d, ViewnameWithStartValuesAndOptionalParts) {
  View3dParams p;
  // With start values the perspective, distance and pass number parts are left out of the name.
  EXPECT_EQ(viewname(p, 0, 0, ".jpg"), "zax40_pd1_vie3_x0_y0_z0.jpg");
  p.perspective = "20";
  p.distance = "-4";
  p.stepwise = true;
  p.x = "010";
  // The passed angle -1.5 stands in for the y field, and pass 3 is padded to "003". The x field is
  // copied as text, so its leading zero survives.
  EXPECT_EQ(viewname(p, -1.5, 3, ".png"), "zax40_per20_pd1_vie3_dst-4_003_x010_y-1.5_z0.png");
  // Adding up steps leaves rounding residue in a double; the name has to hide it, or it would read
  // y0.10000000000000009.
  EXPECT_EQ(viewname(p, 0.10000000000000009, 12, ""),
            "zax40_per20_pd1_vie3_dst-4_012_x010_y0.1_z0");
}

TEST(View3d, SinkbackgroundMovesUnscoredPixelsToTheFarEnd) {
  Bitmap m(12, 10);
  fillbitmap(m, makeColour(50, 0, 4));  // score 4, level 50
  sinkbackground(m, 5);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // A rim keeps its old bytes: three columns on either side, three rows at y = 0 to 2 and two
      // at y = 8 and 9. Inside it, score 4 is not above 5, so byte 0 becomes 3 * 5 + 1 = 16 and
      // the level in byte 2 becomes 255.
      const bool inside = y >= 3 && y <= 7 && x >= 3 && x <= 8;
      EXPECT_EQ(m.row(y)[3 * x], inside ? 16 : 4) << x << "," << y;
      EXPECT_EQ(m.row(y)[3 * x + 2], inside ? 255 : 50) << x << "," << y;
    }
  Bitmap hi(8, 8);
  fillbitmap(hi, makeColour(50, 0, 99));
  sinkbackground(hi, 100);
  // Stored in a byte without the limit, 301 would wrap to 45.
  EXPECT_EQ(hi.row(4)[3 * 4], 255);  // 3 * 100 + 1 is limited to 255
}

TEST_F(View3dRun, FirstRunWithStartValuesWritesOneNamedView) {
  p.zLength = "40";
  const View3dReport rep = BnGo3DClick(st, ui, p, rng);
  ASSERT_EQ(rep.written.size(), 1u);
  // The run puts "qv" in front of what viewname returns.
  EXPECT_EQ(rep.written[0], "qvzax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(st.list.lines.front(), "[_] qvzax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(st.progressLabel, "Generating 3D views");
  EXPECT_EQ(st.progressTotal, 1);
  // The saved view is the projection with the run's settings.
  Bitmap sunk = st.bm.levelMap;
  // sinkbackground works in place, hence the copy; 3 is the score threshold that a run with these
  // settings uses.
  sinkbackground(sunk, 3);
  // Without stereo both angles are the same, and the right view is the one compared with the file.
  const ProjectedViews v = projectResult(st, p, st.bm.result, sunk, 0, 0);
  EXPECT_EQ(decodeImageFile(dir.file(rep.written[0])), v.right);
  // The shared level map is not changed by the run.
  EXPECT_EQ(st.bm.levelMap, test::patternBitmap(40, 30, PixelFormat::Bgr24, 3));
}

TEST_F(View3dRun, StepwiseSeriesWritesSevenViewsAndTheFieldKeepsTheLastAngle) {
  p.stepwise = true;
  p.step = "10";
  // Repeats count the passes after the first one, so 6 repeats at step 10 give seven views, from 0
  // to 60 degrees.
  p.repeats = "6";
  const View3dReport rep = BnGo3DClick(st, ui, p, rng);
  ASSERT_EQ(rep.written.size(), 7u);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(rep.written[i], "qvzax40_pd1_vie3_00" + std::to_string(i) + "_x0_y" +
                                  std::to_string(10 * i) + "_z0.bmp");
  EXPECT_EQ(p.y, "60");  // the number text, not "060": only out-of-range angles get digits
  EXPECT_EQ(st.progressTotal, 7);
  EXPECT_EQ(rep.passes, 7);
}

TEST_F(View3dRun, SeriesAboutXCrossesThreeSixtyAndStopsOnTheFlag) {
  p.stepwise = true;
  p.axis = 'x';
  p.x = "340";
  p.step = "15";
  // The angles are 340, 355, 370 and 25. 370 is corrected to "010" before it is used, and the next
  // step starts from there: 10 + 15 = 25, in range and so without padding.
  p.repeats = "3";
  const View3dReport rep = BnGo3DClick(st, ui, p, rng);
  ASSERT_EQ(rep.written.size(), 4u);
  EXPECT_EQ(rep.written[1], "qvzax40_pd1_vie3_001_x355_y0_z0.bmp");
  EXPECT_EQ(rep.written[2], "qvzax40_pd1_vie3_002_x010_y0_z0.bmp");  // 370 -> 010
  EXPECT_EQ(rep.written[3], "qvzax40_pd1_vie3_003_x25_y0_z0.bmp");
  EXPECT_EQ(p.x, "25");
  // The stop flag ends a series after the current pass.
  struct StopPort : test::ScriptedPort {
    AppState* st;
    // The flag is raised while the first of four passes is under way; that pass still counts as
    // done, and the loop then ends.
    void pump() override { st->stop = true; }
  } stopper;
  // The pointer must be set before the run, because pump writes through it.
  stopper.st = &st;
  const View3dReport stopped = BnGo3DClick(st, stopper, p, rng);
  EXPECT_EQ(stopped.passes, 1);
  EXPECT_TRUE(stopped.stopped);
}

TEST_F(View3dRun, AngleAboveRangeProjectsAsTypedAndNamesItSo) {
  p.y = "370";
  const View3dReport rep = BnGo3DClick(st, ui, p, rng);
  // The field is corrected only after the view has been made: the file carries 370, while p.y then
  // holds "010" for the next run.
  EXPECT_EQ(rep.written[0], "qvzax40_pd1_vie3_x0_y370_z0.bmp");
  EXPECT_EQ(p.y, "010");
  p.y = "-20";
  BnGo3DClick(st, ui, p, rng);
  EXPECT_EQ(p.y, "340");
  EXPECT_EQ(st.list.lines.front(), "[_] qvzax40_pd1_vie3_x0_y-20_z0.bmp");
}

TEST_F(View3dRun, StereoWithStartValuesTurnsTheViewsByHalfTheViewingAngle) {
  p = View3dParams{};  // stereo is checked at start
  // Large enough for half a degree of depth to move pixels.
  st.bm.result = test::patternBitmap(200, 150, PixelFormat::Bgr24, 2);
  st.bm.levelMap = test::patternBitmap(200, 150, PixelFormat::Bgr24, 3);
  st.bm.background = test::patternBitmap(200, 150, PixelFormat::Bgr24, 5);
  StereoPass got;
  const View3dReport rep =
      BnGo3DClick(st, ui, p, rng, [&](AppState&, UserPort&, const View3dParams&, StereoPass& s) {
        // The callback receives the projected pair and its return value becomes the list of
        // written names. The copy lets the pair be checked after the run.
        got = s;
        return std::vector<std::string>{"written by the stereo step"};
      });
  EXPECT_EQ(rep.written, std::vector<std::string>{"written by the stereo step"});
  // The viewing angle is 3, so the right view is turned by 0 - 1.5 and the left by 0 + 1.5. The
  // two names without "qv" keep the unturned angle.
  EXPECT_EQ(got.rightName, "qvzax40_pd1_vie3_x0_y-1.5_z0.bmp");
  EXPECT_EQ(got.leftName, "qvzax40_pd1_vie3_x0_y1.5_z0.bmp");
  EXPECT_EQ(got.edyView, "zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(got.meanView, "zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(got.resultWidth, 200);
  Bitmap sunk = st.bm.levelMap;
  sinkbackground(sunk, 3);
  const ProjectedViews want = projectResult(st, p, st.bm.result, sunk, -1.5, 1.5);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.left, want.left);
  // If both views were equal, the two comparisons above could not tell right from left.
  EXPECT_FALSE(got.left == got.right);
}

TEST_F(View3dRun, BottomSinksUnscoredPixelsMidKeepsThemAndColourHidesThem) {
  // The view is turned so that depth shifts pixels; otherwise the sunk and the unsunk map might
  // project alike and the last comparison of the two would fail.
  p.y = "30";
  const Bitmap lm = st.bm.levelMap;
  Bitmap sunk = lm;
  sinkbackground(sunk, 3);
  BnGo3DClick(st, ui, p, rng);
  // Each picture is decoded before the next run, which sets lastGeneratedName anew.
  const Bitmap bottom = decodeImageFile(dir.file(st.lastGeneratedName));
  EXPECT_EQ(bottom, projectResult(st, p, st.bm.result, sunk, 30, 30).right);
  p.bottom = false;
  BnGo3DClick(st, ui, p, rng);
  const Bitmap mid = decodeImageFile(dir.file(st.lastGeneratedName));
  EXPECT_EQ(mid, projectResult(st, p, st.bm.result, lm, 30, 30).right);
  EXPECT_FALSE(mid == bottom);
  // "Colour" without "Mean": pixels whose score is not above the threshold show the bar.
  fillbitmap(st.bm.levelMap, makeColour(127, 0, 3));
  p.mean = false;
  p.colour = true;
  p.background = makeColour(0, 255, 0);
  Bitmap green(40, 30);
  fillbitmap(green, makeColour(0, 255, 0));
  // Score 3 equals the threshold and so is not above it, which hides all 1200 pixels and leaves
  // only the background colour.
  EXPECT_EQ(projectResult(st, p, 0, 0).right, green);
}

TEST_F(View3dRun, ReliefLeavesColourCheckedSoTheNextRunDoesNotSink) {
  p.relief = true;
  BnGo3DClick(st, ui, p, rng);
  // The run writes back into p: relief switches colour on and sets a mid-grey background, and both
  // carry over to the next run.
  EXPECT_TRUE(p.colour);
  EXPECT_EQ(p.background, makeColour(127, 127, 127));
  // The same relief on a fresh generator gives the saved view's colours.
  Random again{1};
  Bitmap source = st.bm.result;
  // relief changes its first argument and draws random numbers, so it needs a copy of the result
  // and a generator that starts at the same seed as the run's.
  relief(source, st.bm.colourDepth, 80, 70, 40, again);
  Bitmap sunk = st.bm.levelMap;
  // This first run still sinks the map, because colour was off when it began.
  sinkbackground(sunk, 3);
  View3dParams q = p;
  const ProjectedViews want = projectResult(st, q, source, sunk, 0, 0);
  EXPECT_EQ(decodeImageFile(dir.file(st.lastGeneratedName)), want.right);
  // Equal seeds show that the run drew no random numbers beyond those of the relief pass.
  EXPECT_EQ(rng.seed(), again.seed());
}

TEST_F(View3dRun, RefusalsComeBeforeAnythingChanges) {
  st.depthMapPresent = false;
  // A missing depth map is reported by message and a false ran, whereas bad field values throw.
  EXPECT_FALSE(BnGo3DClick(st, ui, p, rng).ran);
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_EQ(ui.infos[0], "Stacked image and/or depth map not defined");
  st.depthMapPresent = true;
  // q is taken by value, so nothing a run does to its parameters reaches the next case.
  auto refused = [&](View3dParams q) {
    const size_t before = st.list.lines.size();
    EXPECT_ANY_THROW(BnGo3DClick(st, ui, q, rng));
    EXPECT_EQ(st.list.lines.size(), before);
  };
  View3dParams q = p;
  q.y = "1,5";
  EXPECT_THROW(BnGo3DClick(st, ui, q, rng), ConversionError);
  // Starting again from p leaves one bad field per case. "1.5" fails as a conversion because seam
  // must be whole; "-1" converts and is refused for its value.
  q = p, q.seam = "1.5";
  EXPECT_THROW(BnGo3DClick(st, ui, q, rng), ConversionError);
  q = p, q.seam = "-1";
  refused(q);
  q = p, q.perspective = "10", q.zLength = "1";  // (30 + 50) div 100 = 0 pixels
  refused(q);
  q = p;
  // One column wider than the 40-pixel result. This case comes last because it spoils the shared
  // state.
  st.bm.levelMap.reset(41, 30);
  EXPECT_THROW(BnGo3DClick(st, ui, q, rng), SizeError);
  EXPECT_TRUE(st.list.lines.empty());
  // This is the name a run with the start angles would have written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("qvzax40_pd1_vie3_x0_y0_z0.bmp")));
}
