// tavelon-cli sbs-mount, sbs-split and merge end to end: names, folders, stdout in writing
// order, the pixels that show where each picture went, and the argument and file errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/imagefiles.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::runCli;
using test::TempDir;

// blue = x, green = y, red = seed.
Bitmap placed(int w, int h, uint8_t seed) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      b.row(y)[3 * x] = static_cast<uint8_t>(x);
      b.row(y)[3 * x + 1] = static_cast<uint8_t>(y);
      b.row(y)[3 * x + 2] = seed;
    }
  return b;
}

const uint8_t* px(const Bitmap& b, int x, int y) { return b.row(y) + 3 * x; }

std::vector<std::string> filesIn(const TempDir& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SbsCli, MountJoinsTheFirstTwoCutToTheSmallerSize) {
  TempDir d, o;
  writeImageFile(placed(6, 5, 1), d.file("my.left.bmp"), ".bmp");
  writeImageFile(placed(4, 7, 2), d.file("r.bmp"), ".bmp");
  writeImageFile(placed(4, 7, 3), d.file("z.bmp"), ".bmp");
  auto r = runCli({"sbs-mount", "--out-dir", o.folder(), d.file("my.left.bmp"), d.file("r.bmp"),
                   d.file("z.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each "." and the three characters after it go: "my.left.bmp" gives "myt".
  EXPECT_EQ(r.out, o.file("SBS_myt_r.bmp") + "\n");
  EXPECT_EQ(filesIn(o), std::vector<std::string>{"SBS_myt_r.bmp"});
  const Bitmap m = decodeImageFile(o.file("SBS_myt_r.bmp"));
  ASSERT_EQ(m.width(), 8);
  ASSERT_EQ(m.height(), 5);
  EXPECT_EQ(px(m, 3, 4)[0], 3);  // the left picture's own column 3
  EXPECT_EQ(px(m, 3, 4)[2], 1);
  EXPECT_EQ(px(m, 4, 4)[0], 0);  // the right picture starts at column 4
  EXPECT_EQ(px(m, 7, 4)[2], 2);
  // The save-as switch gives the extension.
  r = runCli({"sbs-mount", "--save-as", "png", d.file("r.bmp"), d.file("z.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("SBS_r_z.png") + "\n");
}

TEST(SbsCli, SplitWritesBothHalvesLastPictureFirst) {
  TempDir d, o;
  writeImageFile(placed(7, 4, 1), d.file("a.bmp"), ".bmp");
  writeImageFile(placed(6, 3, 2), d.file("b.bmp"), ".bmp");
  auto r =
      runCli({"sbs-split", "--out-dir", o.folder(), d.file("a.bmp"), d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("b_R.bmp") + "\n" + o.file("b_L.bmp") + "\n" + o.file("a_R.bmp") +
                       "\n" + o.file("a_L.bmp") + "\n");
  EXPECT_EQ(filesIn(d), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  // Odd width 7: halves of 4 columns; the right one 4 x 3 from column 4, its last column
  // lying beyond the picture keeps the picture's own pixel at that place.
  const Bitmap left = decodeImageFile(o.file("a_L.bmp"));
  const Bitmap right = decodeImageFile(o.file("a_R.bmp"));
  ASSERT_EQ(left.width(), 4);
  ASSERT_EQ(left.height(), 4);
  ASSERT_EQ(right.width(), 4);
  ASSERT_EQ(right.height(), 3);
  EXPECT_EQ(px(right, 0, 2)[0], 4);
  EXPECT_EQ(px(right, 2, 2)[0], 6);
  EXPECT_EQ(px(right, 3, 2)[0], 3);
  EXPECT_EQ(px(right, 3, 2)[1], 2);
  EXPECT_EQ(px(left, 3, 3)[0], 3);
}

TEST(SbsCli, MergePlacesThePointsOnEachOther) {
  TempDir d, o;
  writeImageFile(placed(10, 6, 1), d.file("a.bmp"), ".bmp");
  writeImageFile(placed(8, 6, 2), d.file("b.bmp"), ".bmp");
  // (6, 2) of A on (1, 2) of B: B from column 5, the canvas 13 x 6.
  auto r = runCli({"merge", "--points", "6,2,1,2", "--out-dir", o.folder(), d.file("a.bmp"),
                   d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("merged.bmp") + "\n");
  const Bitmap m = decodeImageFile(o.file("merged.bmp"));
  ASSERT_EQ(m.width(), 13);
  ASSERT_EQ(m.height(), 6);
  EXPECT_EQ(px(m, 4, 0)[2], 1);  // A's
  EXPECT_EQ(px(m, 5, 0)[2], 2);  // B drawn over A
  EXPECT_EQ(px(m, 5, 0)[0], 0);
  // B's point to the right of A's: A moves right instead, grey where neither lies.
  r = runCli({"merge", "--points=0,0,3,2", d.file("a.bmp"), d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("merged.bmp") + "\n");
  const Bitmap n = decodeImageFile(d.file("merged.bmp"));
  ASSERT_EQ(n.width(), 13);
  ASSERT_EQ(n.height(), 8);
  EXPECT_EQ(px(n, 12, 0)[0], 127);
  EXPECT_EQ(px(n, 3, 2)[2], 2);  // B at (0, 0) over A
  EXPECT_EQ(px(n, 9, 3)[2], 1);  // A at (3, 2)
  EXPECT_EQ(px(n, 9, 3)[0], 6);
}

TEST(SbsCli, ArgumentAndFileErrorsWriteNothing) {
  TempDir d, o;
  writeImageFile(placed(6, 4, 1), d.file("a.bmp"), ".bmp");
  writeImageFile(placed(6, 4, 2), d.file("b.bmp"), ".bmp");
  writeImageFile(placed(6, 4, 3), d.file("c.bmp"), ".bmp");
  fs::copy_file(d.file("a.bmp"), d.file("merged.bmp"));
  { std::ofstream(d.file("bad.jpg")) << "not a picture"; }
  const std::string a = d.file("a.bmp"), b = d.file("b.bmp"), out = o.folder();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string named;  // what the message must name
  };
  const std::vector<Case> cases = {
      {{"sbs-mount", "--out-dir", out, a}, 2, ""},
      {{"sbs-split", "--out-dir", out}, 2, ""},
      {{"merge", "--points", "1,1,1,1", "--out-dir", out, a}, 2, ""},
      {{"merge", "--points", "1,1,1,1", "--out-dir", out, a, b, d.file("c.bmp")}, 2, ""},
      {{"merge", "--out-dir", out, a, b}, 2, "--points"},
      {{"merge", "--points", "1,x,1,1", "--out-dir", out, a, b}, 2, "--points"},
      {{"merge", "--points", "1,1,1", "--out-dir", out, a, b}, 2, "--points"},
      {{"sbs-mount", "--out-dir", out, a, d.file("gone.bmp")}, 1, "gone.bmp"},
      {{"sbs-split", "--out-dir", out, d.file("bad.jpg")}, 1, "bad.jpg"},
      {{"merge", "--points", "1,1,1,1", "--out-dir", out, a, d.file("bad.jpg")}, 1, "bad.jpg"},
      // Points that leave no canvas: 65537 is 1 as 16 bits and wins the comparison.
      {{"merge", "--points", "65537,0,2,0", "--out-dir", out, a, b}, 1, ""},
  };
  for (const Case& c : cases) {
    const auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.named.empty()) {
      EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(filesIn(o).empty());
  // An output that would replace a given file is refused; the file stays as it was.
  const std::string before = readBytes(d.file("merged.bmp"));
  auto r = runCli({"merge", "--points", "1,1,1,1", d.file("merged.bmp"), b});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(readBytes(d.file("merged.bmp")), before);
  // p.bmp, split first, would write p_R.bmp, the other given file.
  writeImageFile(placed(6, 4, 1), d.file("p_R.bmp"), ".bmp");
  fs::copy_file(d.file("a.bmp"), d.file("p.bmp"));
  r = runCli({"sbs-split", d.file("p.bmp"), d.file("p_R.bmp")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tavelon
