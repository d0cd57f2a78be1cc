// --align-method of tavelon-cli: the precise aligner's outputs carry "_ap" beside the classic
// names (never in their place), every aligning command takes the option, and a method the
// program does not know stops the run before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::TempDir;

// A drift-free focus series f_1.bmp ... f_n.bmp.
std::vector<std::string> series(const TempDir& d, int n) {
  DemoScene scene(96, 72, n, 0.0);
  std::vector<std::string> paths;
  for (int k = 0; k < n; ++k) {
    paths.push_back(d.file("f_" + std::to_string(k + 1) + ".bmp"));
    writeImageFile(scene.frame(k), paths.back(), ".bmp");
  }
  return paths;
}

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

std::vector<std::string> filesIn(const TempDir& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AlignMethodCli, PreciseStackResultsCarryApAfterTheAlignPart) {
  TempDir d;
  const auto files = series(d, 3);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> written;  // in the output folder, sorted
  };
  const Case cases[] = {
      {{"stack", "--align", "1x", "--align-method", "precise"}, {"qvstk#4_sup1_al1_ap.bmp"}},
      {{"stack", "--align", "1x", "--align-method", "precise", "--blend", "multiband"},
       {"qvstk#4_sup1_al1_ap_mb.bmp"}},
      {{"stack", "--align", "2x", "--align-method", "precise"},
       {"qvstk#4_sup1_al2_ap.bmp", "xyf_1_ap.bmp", "xyf_2_ap.bmp", "xyf_3_ap.bmp"}},
      {{"stack", "--align", "1x", "--align-method", "classic"}, {"qvstk#4_sup1_al1.bmp"}},
      // Without Align the method changes nothing, and the name says nothing of it.
      {{"stack", "--align-method", "precise"}, {"qvstk#4_sup1.bmp"}},
  };
  for (const Case& c : cases) {
    TempDir out;
    auto args = c.args;
    args.insert(args.end(), {"--out-dir", out.folder()});
    auto r = runCli(with(args, files));
    ASSERT_EQ(r.exitCode, 0) << c.args[2] << ": " << r.err;
    EXPECT_EQ(filesIn(out), c.written) << c.args[2];
  }
}

TEST(AlignMethodCli, PreciseAlignWritesApCopiesBesideTheClassicOnes) {
  TempDir d;
  const auto files = series(d, 3);
  auto classic = runCli(with({"align"}, files));
  ASSERT_EQ(classic.exitCode, 0) << classic.err;
  const std::string classicBytes = test::readBytes(d.file("xyf_2.bmp"));

  auto r = runCli(with({"align", "--align-method", "precise"}, files));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("xyf_1_ap.bmp") + "\n" + d.file("xyf_2_ap.bmp") + "\n" +
                       d.file("xyf_3_ap.bmp") + "\n");
  // The classic copies stay; on a drift-free series the precise ones are the frames.
  EXPECT_EQ(test::readBytes(d.file("xyf_2.bmp")), classicBytes);
  for (int k = 1; k <= 3; ++k) {
    const std::string n = "f_" + std::to_string(k);
    EXPECT_EQ(decodeImageFile(d.file("xy" + n + "_ap.bmp")), decodeImageFile(d.file(n + ".bmp")));
  }

  // With --out-dir the frames are read from their folder and the copies go to the other one;
  // a second run refuses to replace them.
  TempDir out;
  r = runCli(with({"align", "--align-method", "precise", "--out-dir", out.folder()}, files));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(filesIn(out),
            (std::vector<std::string>{"xyf_1_ap.bmp", "xyf_2_ap.bmp", "xyf_3_ap.bmp"}));
  r = runCli(with({"align", "--align-method", "precise", "--out-dir", out.folder()}, files));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("xyf_1_ap.bmp"), std::string::npos) << r.err;
}

TEST(AlignMethodCli, AnUnknownMethodStopsBeforeAnythingIsWritten) {
  TempDir d;
  const auto files = series(d, 3);
  const auto before = filesIn(d);
  for (const char* command : {"align", "stack"}) {
    for (const char* method : {"fancy", "Precise", ""}) {
      auto r = runCli(with({command, "--align-method", method}, files));
      EXPECT_EQ(r.exitCode, 2) << command << " " << method;
      EXPECT_NE(r.err.find("is not classic or precise"), std::string::npos)
          << command << ": " << r.err;
    }
  }
  EXPECT_EQ(filesIn(d), before);
}

TEST(AlignMethodCli, HelpShowsTheOptionWithItsDefault) {
  for (const char* command : {"stack", "align", "stack-folders"}) {
    auto r = runCli({"help", command});
    ASSERT_EQ(r.exitCode, 0) << command;
    const size_t at = r.out.find("--align-method classic|precise");
    ASSERT_NE(at, std::string::npos) << command << "\n" << r.out;
    EXPECT_NE(r.out.find("[classic]", at), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace tavelon
