// tavelon-cli view3d, colour-stack and depthmap end to end: the files each writes and prints,
// a stereo layout's size, the names of a stepwise series, the relief's seed, the depth-map
// subcommands on small pictures, and the exit codes of refused runs and bad numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "corrections/colourstack.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::runCli;
using test::TempDir;

// getline drops the line ends, and a final newline adds no empty entry, so the result can be
// compared directly with a list of expected paths. Empty text gives an empty vector, on which
// back() must not be called.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A focus series of n BMP frames w x h in dir; returns their paths.
std::vector<std::string> series(const TempDir& dir, int n, int w, int h) {
  DemoScene scene(w, h, n, 0.0);
  std::vector<std::string> paths;
  for (int k = 0; k < n; ++k) {
    // File numbers start at 1 while k starts at 0. The paths are returned in frame order, which is
    // the order in which the command line receives them.
    paths.push_back(dir.file("f_" + std::to_string(k + 1) + ".bmp"));
    writeImageFile(scene.frame(k), paths.back(), ".bmp");
  }
  return paths;
}

// Puts the files after all options. args is taken by value, so the caller's list isn't extended.
CliResult cli(std::vector<std::string> args, const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return runCli(args);
}

// A folder that doesn't exist counts as empty, so a run refused before creating its output folder
// gives 0 instead of an exception from the iterator.
size_t filesIn(const std::string& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Each test gets a new fixture object, and with it its own temporary folders and three freshly
// written 600 x 400 frames.
class View3dCli : public ::testing::Test {
 protected:
  TempDir dir, out;
  // Members are initialised in the order of their declaration, so dir must stay above files, whose
  // initialiser writes into it.
  std::vector<std::string> files = series(dir, 3, 600, 400);
  std::string o(const std::string& name) { return out.file(name); }
};

TEST_F(View3dCli, OneViewAfterTheStackingRun) {
  const CliResult r =
      cli({"view3d", "--no-stereo", "--angles", "0,20,0", "--out-dir", out.folder()}, files);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so the stack must be printed before the view and nothing else
  // may appear on stdout. The angles 0,20,0 return in the name as x0_y20_z0.
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{o("qvstk#4_sup1.bmp"), o("qvzax40_pd1_vie3_x0_y20_z0.bmp")}));
  const Bitmap view = decodeImageFile(o("qvzax40_pd1_vie3_x0_y20_z0.bmp"));
  EXPECT_EQ(view.width(), 600);
  EXPECT_EQ(view.height(), 400);
  EXPECT_FALSE(view == decodeImageFile(o("qvstk#4_sup1.bmp"))) << "turned by 20 degrees";
}

TEST_F(View3dCli, StereoSideBySideIsTwiceAsWide) {
  const CliResult r = cli({"view3d", "--layout", "RL", "--out-dir", out.folder()}, files);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string rl = o("qvRL_zax40_pd1_vie3_x0_y0_z0.bmp");
  EXPECT_EQ(lines(r.out).back(), rl);
  // Side by side, the two 600-pixel views add up to a width of 1200 while the height stays 400.
  const Bitmap b = decodeImageFile(rl);
  EXPECT_EQ(b.width(), 1200);
  EXPECT_EQ(b.height(), 400);
  // The default layout is the red-cyan anaglyph named by Edy.
  const CliResult a = cli({"view3d", "--out-dir", out.folder()}, files);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(lines(a.out).back(), o("qvrecy_zax40_pd1_vie3_x0_y0_z0.bmp"));
}

// The argument y,10,6 means six steps of 10 degrees about y. The unturned start counts as well, so
// seven views from 0 to 60 degrees are written, numbered 000 to 006.
TEST_F(View3dCli, StepwiseSeriesNamesItsSevenViews) {
  const CliResult r =
      cli({"view3d", "--no-stereo", "--steps", "y,10,6", "--out-dir", out.folder()}, files);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> want{o("qvstk#4_sup1.bmp")};
  // The fixed "00" in front of k gives three digits only while k is below 10, so a longer series
  // would need other padding here.
  for (int k = 0; k <= 6; ++k)
    want.push_back(o("qvzax40_pd1_vie3_00" + std::to_string(k) + "_x0_y" +
                     (k ? std::to_string(10 * k) : "0") + "_z0.bmp"));
  EXPECT_EQ(lines(r.out), want);
  for (const auto& f : want) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(View3dCli, ReliefDotsFollowTheSeed) {
  // Appends the file name directly to folder, which must therefore end with a separator. The check
  // inside is an EXPECT because the ASSERT macros can only be used in functions returning void.
  auto run = [&](const std::string& seed, const std::string& folder) {
    const CliResult r =
        cli({"view3d", "--no-stereo", "--relief", "80,70,40", "--seed", seed, "--out-dir", folder},
            files);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return decodeImageFile(folder + "qvzax40_pd1_vie3_x0_y0_z0.bmp");
  };
  TempDir b, c;
  const Bitmap one = run("7", out.folder());
  EXPECT_EQ(run("7", b.folder()), one);
  // 4294967303 is 2^32 + 7, so it must act as seed 7. Comparing it with seed 8 first shows that
  // the seed changes the picture at all; without that, a program ignoring the seed would pass the
  // equality checks.
  EXPECT_FALSE(run("4294967303", c.folder()) == run("8", b.folder()));
  EXPECT_EQ(run("4294967303", c.folder()), one) << "the seed is taken modulo 2^32";
}

TEST_F(View3dCli, RefusedRunsAndBadNumbers) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // Only a part of stderr is required, mostly the option's name, so the rest of the wording may
    // change without breaking the test.
    std::string message;
    size_t written;  // files in the output folder afterwards
  };
  // In the first case the numbers parse and only the 3D step refuses them, so the exit code is 1
  // and the stack is already on disk. The other cases fail while arguments are checked, with code
  // 2 and no file: a decimal comma, too few values, a component above 255, an unknown word, a
  // missing --target or a path separator in a name.
  const std::vector<Case> cases = {
      {{"view3d", "--perspective", "10", "--z-length", "0"}, 1, "Z axis", 1},  // the stack only
      {{"view3d", "--seam", "abc"}, 2, "--seam: 'abc' is not a valid integer value", 0},
      {{"view3d", "--perspective", "0,5"}, 2, "--perspective", 0},
      {{"view3d", "--angles", "1,2"}, 2, "--angles", 0},
      {{"view3d", "--steps", "w,1,2"}, 2, "--steps", 0},
      {{"view3d", "--layout", "RR"}, 2, "--layout", 0},
      {{"view3d", "--background", "colour:1,2,300"}, 2, "--background", 0},
      {{"view3d", "--relief", "80,x,40"}, 2, "--relief", 0},
      {{"view3d", "--hologram", "sharpest"}, 2, "--hologram", 0},
      {{"view3d", "--hologram", "colour:0,0"}, 2, "--hologram", 0},
      {{"view3d", "--radius", "x"}, 2, "--radius", 0},
      {{"colour-stack", "--target", "0,0,256"}, 2, "--target", 0},
      {{"colour-stack", "--target", "0,0,a"}, 2, "--target", 0},
      {{"colour-stack"}, 2, "--target", 0},
      {{"depthmap", "tilt"}, 2, "flip, grey, from-grey or from-darkness", 0},
      {{"depthmap", "flip", "--name", "a/b"}, 2, "--name", 0},
  };
  for (const Case& c : cases) {
    TempDir folder;
    std::vector<std::string> args = c.args;
    args.push_back("--out-dir");
    // The subfolder "o" doesn't exist before the run, so the count afterwards covers only what the
    // program itself put there.
    args.push_back(folder.folder() + "o");
    const CliResult r = cli(args, files);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(folder.folder() + "o"), c.written) << c.args[1];
  }
  // Too few files.
  EXPECT_EQ(runCli({"view3d", files[0]}).exitCode, 2);
  EXPECT_EQ(runCli({"depthmap", "grey", files[0]}).exitCode, 2);
}

TEST_F(View3dCli, HologramDrawsTheFramesAsLayers) {
  const CliResult r =
      cli({"view3d", "--hologram", "sharp", "--no-stereo", "--holo-map", "--out-dir", out.folder()},
          files);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // --holo-map adds the map between the stack and the view. The second run below omits that option
  // and therefore prints two paths, not three.
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{o("qvstk#4_sup1.bmp"), o("qvHoloMap_rad1_min15_y0.bmp"),
                                      o("qvholo_zax40_vie3_rad1_min15_x0_y0_z0.bmp")}));
  EXPECT_EQ(decodeImageFile(o("qvholo_zax40_vie3_rad1_min15_x0_y0_z0.bmp")).width(), 600);
  // With a target colour and in stereo, the layout's file.
  TempDir b;
  const CliResult c = cli({"view3d", "--hologram", "colour:200,60,40", "--tolerance", "30",
                           "--layout", "RL", "--out-dir", b.folder()},
                          files);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  // Must be an ASSERT, since back() on the next line needs at least one entry.
  ASSERT_EQ(lines(c.out).size(), 2u);
  EXPECT_EQ(decodeImageFile(lines(c.out).back()).width(), 1200);
}

TEST(ColourStackCli, WritesWhatTheGoOfThePanelWrites) {
  TempDir dir, out;
  const auto files = series(dir, 3, 90, 60);
  // The green value is typed as 00, and the names below expect g00: the text goes into the file
  // name as entered, not as a number formatted again.
  const CliResult r = cli(
      {"colour-stack", "--target", "0,00,0", "--save-depth-map", "--out-dir", out.folder()}, files);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{out.file("qvcol_r0_g00_b0.bmp"),
                                                    out.file("qvmap_r0_g00_b0.bmp")}));
  // The same run in process.
  AppState st;
  // The list takes the folder once and then bare file names, so the directory part of each path is
  // stripped before it is added.
  st.list.folder = dir.folder();
  for (const auto& f : files) st.list.addMarked(fs::path(f).filename().string());
  st.saveAs = ".bmp";
  SilentPort port;
  ColourStackParams p;
  // Only green is set, to match the text used on the command line. Red and blue keep their
  // defaults, which have to stand for the same target as the two zeros there.
  p.green = "00";
  BnColorStartClick(st, port, p);
  // BMP stores pixels without loss, so the decoded file can be compared exactly with the picture
  // in memory.
  EXPECT_EQ(decodeImageFile(out.file("qvcol_r0_g00_b0.bmp")), st.bm.result);
  EXPECT_EQ(decodeImageFile(out.file("qvmap_r0_g00_b0.bmp")), st.bm.colourDepth);
}

TEST(DepthMapCli, SubcommandsWriteTheirMapsAndTheGreyExport) {
  TempDir dir;
  const auto files = series(dir, 3, 90, 60);
  // Runs one subcommand into its own output folder and returns the printed paths. The exit code is
  // checked here, so the callers below compare only paths and pixels.
  auto run = [&](const std::string& sub, const std::vector<std::string>& f, TempDir& out) {
    const CliResult r = cli({"depthmap", sub, "--out-dir", out.folder()}, f);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return lines(r.out);
  };
  TempDir grey, flip;
  // grey writes only the stack and the grey export, while flip also saves depthmap.bmp.
  EXPECT_EQ(run("grey", files, grey), (std::vector<std::string>{grey.file("qvstk#4_sup1.bmp"),
                                                                grey.file("depthmap_grey.bmp")}));
  EXPECT_EQ(run("flip", files, flip),
            (std::vector<std::string>{flip.file("qvstk#4_sup1.bmp"), flip.file("depthmap.bmp"),
                                      flip.file("depthmap_grey.bmp")}));
  // Flipped levels export as the complement of the grey export.
  const Bitmap g = decodeImageFile(grey.file("depthmap_grey.bmp"));
  const Bitmap f = decodeImageFile(flip.file("depthmap_grey.bmp"));
  // The loop below takes its limits from g and reads f at the same positions, so differing widths
  // must end the test first.
  ASSERT_EQ(g.width(), f.width());
  // x runs over bytes, three per pixel, so every channel is compared: a grey value of 200 must
  // appear as 55 in the flipped export.
  for (int y = 0; y < g.height(); ++y)
    for (int x = 0; x < 3 * g.width(); ++x)
      ASSERT_EQ(f.row(y)[x], 255 - g.row(y)[x]) << x << "," << y;

  // from-grey on mid grey: every level unknown (127), exported as 128. from-darkness on white:
  // level 0 (255 in the export) but for the last two columns.
  auto flat = [&](const char* name, uint8_t v) {
    // A row holds 12 pixels of 3 bytes, which is the 36 used in the fill and in the loop over the
    // export below.
    Bitmap b(12, 8);
    for (int y = 0; y < 8; ++y) std::fill(b.row(y), b.row(y) + 36, v);
    writeImageFile(b, dir.file(name), ".bmp");
    return std::vector<std::string>{dir.file(name)};
  };
  TempDir fg, fd;
  // A single picture is enough here, and no stacking result is printed, because the map is made
  // from that picture and not from a series.
  EXPECT_EQ(run("from-grey", flat("grey.bmp", 127), fg),
            (std::vector<std::string>{fg.file("depthmap.bmp"), fg.file("depthmap_grey.bmp")}));
  const Bitmap u = decodeImageFile(fg.file("depthmap_grey.bmp"));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 36; ++x) ASSERT_EQ(u.row(y)[x], 128);
  run("from-darkness", flat("white.bmp", 255), fd);
  const Bitmap d = decodeImageFile(fd.file("depthmap_grey.bmp"));
  // Reads the first channel of each pixel. Columns 0 to 9 must be 255, and columns 10 and 11 must
  // be 128, the export value of an unknown level. Both values fit 255 minus the level: 255 - 0 and
  // 255 - 127.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(d.row(y)[3 * x], x < 10 ? 255 : 128) << x;
}

}  // namespace
}  // namespace tavelon
