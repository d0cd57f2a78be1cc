// Frames of two sizes with "Align 2x": the run ends with the pass's size message before any copy
// is written (it used to write copies and then look for the others in --out-dir).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/imagefiles.h"
#include "support/fixtures.h"

namespace tavelon {

TEST(AlignSizesCli, TwoSizesWithAlign2xStopBeforeAnyCopy) {
  test::TempDir d;
  std::vector<std::string> args = {"stack", "--align", "2x", "--out-dir", d.file("out")};
  for (int k = 0; k < 4; ++k) {
    const std::string f = d.file("f" + std::to_string(k) + ".png");
    writeImageFile(test::patternBitmap(k == 0 ? 80 : 64, 48, PixelFormat::Bgr24, k + 1), f, ".png");
    args.push_back(f);
  }
  const auto r = test::runCli(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("f0.png: the frame is 80 x 48, the first processed frame (f3.png) is 64 x 48"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(!std::filesystem::exists(d.file("out")) || std::filesystem::is_empty(d.file("out")));
}

}  // namespace tavelon
