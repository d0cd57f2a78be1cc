// tavelon-cli stack end to end on a generated series: pinned output bytes, the same bytes with
// one thread, the written names on stdout, and the usage errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "stack_support.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::fnv1a;
using test::readBytes;
using test::runCli;
using test::TempDir;

// Writes the n frames into d as f1.png to fn.png and returns the paths in frame order, which the
// tests pass on as the order of the arguments. It writes nothing else, so d holds exactly n files;
// the last check of the usage test counts on that.
std::vector<std::string> writeSeries(const TempDir& d, int w, int h, int n, double drift) {
  std::vector<std::string> paths;
  auto frames = makeDemoSeries(w, h, n, drift);
  for (int i = 0; i < n; ++i) {
    paths.push_back(d.file("f" + std::to_string(i + 1) + ".png"));
    writeImageFile(frames[i], paths.back(), ".png");
  }
  return paths;
}

TEST(CliStack, GoldenResultDepthMapAndGreyExport) {
  TempDir d;
  auto files = writeSeries(d, 160, 120, 6, 0);
  std::vector<std::string> args = {"stack", "--save-depth-map", "--depth-grey", "--save-as", "bmp"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = runCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without --out-dir the files land next to the inputs. Comparing the whole of stdout pins the
  // order of the names, one to a line, and keeps the progress text out of it.
  EXPECT_EQ(r.out, d.file("qvstk#4_sup1.bmp") + "\n" + d.file("qvmap#4_sup1.bmp") + "\n" +
                       d.file("depthmap_grey.bmp") + "\n");
  EXPECT_NE(r.err.find("Stacking"), std::string::npos);  // the progress bar
  EXPECT_NE(r.err.find("6/6"), std::string::npos);
  // Pinned once after looking at the pictures: sharp everywhere, depth following the scene.
  EXPECT_EQ(fnv1a(readBytes(d.file("qvstk#4_sup1.bmp"))), 517238952346855834ull);
  // The hashes cover whole files, so a change to the demo series or the BMP writer can move them
  // as well as one to the stacking.
  EXPECT_EQ(fnv1a(readBytes(d.file("qvmap#4_sup1.bmp"))), 9855609723516541050ull);
  EXPECT_EQ(fnv1a(readBytes(d.file("depthmap_grey.bmp"))), 16885845163571301012ull);
}

TEST(CliStack, OneThreadGivesTheSameBytes) {
  TempDir d, o1, o2;
  auto files = writeSeries(d, 400, 300, 5, 1.0);
  // The two runs differ only in folder and thread count: o1 gets 1, o2 gets 0.
  for (auto* out : {&o1, &o2}) {
    std::vector<std::string> args = {"stack",       "--save-depth-map",
                                     "--save-as",   "png",
                                     "--min-score", "2",
                                     "--patch",     "1",
                                     "--weighted",  "20",
                                     "--out-dir",   out->folder(),
                                     "--threads",   out == &o1 ? "1" : "0"};
    args.insert(args.end(), files.begin(), files.end());
    auto r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The names carry the settings: --min-score 2 shows as sup2, --patch 1 as pa1 and --weighted 20
  // as pam20.
  for (const char* n : {"qvstk#4_sup2_pa1_pam20.png", "qvmap#4_sup2_pa1_pam20.png"}) {
    std::string a = readBytes(o1.file(n)), b = readBytes(o2.file(n));
    // Two empty reads would compare equal, so emptiness is ruled out first.
    ASSERT_FALSE(a.empty()) << n;
    EXPECT_EQ(a, b) << n;
  }
  EXPECT_FALSE(fs::exists(d.file("qvstk#4_sup2_pa1_pam20.png")));  // outputs went to --out-dir
}

TEST(CliStack, UsageAndFileErrors) {
  TempDir d, e;
  auto files = writeSeries(d, 40, 30, 2, 0);
  writeImageFile(makeDemoSeries(40, 30, 1, 0)[0], e.file("x.png"), ".png");
  struct Case {
    std::vector<std::string> args;
    // 2 stands for a refused command line, 1 for an input that is not there. notes.txt is never
    // created either, yet gives 2: its name is enough to refuse it.
    int code;
    // A part of the stderr text. In the second case --align takes files[0] as its value, so only
    // the tail without that path is given.
    const char* message;
  } cases[] = {
      {{"stack", "--align", "3x", files[0], files[1]}, 2, "--align: '3x' is not 1x or 2x"},
      {{"stack", "--align", files[0], files[1]}, 2, "is not 1x or 2x"},
      {{"stack", files[0], e.file("x.png")}, 2, "all files must lie in one folder"},
      {{"stack", "--skip", "3", files[0], files[1]}, 2, "the skip count is 0, 1, 2, 4 or 9"},
      {{"stack", "--min-score", "abc", files[0], files[1]},
       2,
       "'abc' is not a valid integer value"},
      {{"stack", "--background", "grey", files[0], files[1]}, 2, "'grey' is not mean"},
      {{"stack", "--prefer-high", "3", "--prefer-low", "3", files[0], files[1]},
       2,
       "exclude each other"},
      {{"stack", "--prefix", "../x", files[0], files[1]}, 2, "folder separator"},
      {{"stack", files[0]}, 2, "at least two image files"},
      {{"stack", files[0], d.file("notes.txt")}, 2, "not a readable image type"},
      {{"stack", files[0], d.file("missing.png")}, 1, "missing.png: no such file"},
  };
  for (const auto& c : cases) {
    auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Only the two inputs remain in d: no refused call left an output behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tavelon
