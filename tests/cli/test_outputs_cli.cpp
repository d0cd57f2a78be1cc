// The output commands of tavelon-cli end to end: crop, enhance, the animated GIF, the MPO file
// and its split; names, folders, stdout, pixels where they show the fault, and the argument
// errors that must stop a run before anything is written.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/imagefiles.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::runCli;
using test::TempDir;

// A picture whose every pixel tells its place: blue = x, green = y, red = seed.
Bitmap placed(int w, int h, uint8_t seed = 0) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      b.row(y)[3 * x] = static_cast<uint8_t>(x);
      b.row(y)[3 * x + 1] = static_cast<uint8_t>(y);
      b.row(y)[3 * x + 2] = seed;
    }
  return b;
}

std::vector<std::string> filesIn(const TempDir& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

TEST(OutputsCli, CropCutsEveryImageToTheRectangle) {
  TempDir d, o;
  writeImageFile(placed(20, 10, 1), d.file("a.bmp"), ".bmp");
  writeImageFile(placed(20, 10, 2), d.file("b.bmp"), ".bmp");
  const std::string a = readBytes(d.file("a.bmp"));
  // Corners in any order: (10,5)-(2,1) is the rectangle from (2,1), 8 x 4.
  auto r = runCli(
      {"crop", "--rect", "10,5,2,1", "--out-dir", o.folder(), d.file("a.bmp"), d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("clip_a.bmp") + "\n" + o.file("clip_b.bmp") + "\n");
  const Bitmap c = decodeImageFile(o.file("clip_b.bmp"));
  ASSERT_EQ(c.width(), 8);
  ASSERT_EQ(c.height(), 4);
  EXPECT_EQ(c.row(0)[0], 2);          // x of the source pixel
  EXPECT_EQ(c.row(3)[3 * 7 + 1], 4);  // y
  EXPECT_EQ(c.row(3)[3 * 7 + 2], 2);  // the second file's own pixels
  EXPECT_EQ(readBytes(d.file("a.bmp")), a);
  // Beside the files when no --out-dir is given.
  r = runCli({"crop", "--rect=0,0,3,3", d.file("a.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("clip_a.bmp") + "\n");
  // The rectangle's errors, before anything is written.
  TempDir e;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--rect", "4,1,4,9"},
                                              {"--rect", "1,3,9,3"},
                                              {"--rect", "0,0,65536,5"},
                                              {"--rect", "1,2,3"},
                                              {"--rect", "a,b,c,d"},
                                              {}}) {
    r = runCli(with(with({"crop", "--out-dir", e.folder()}, bad), {d.file("a.bmp")}));
    EXPECT_EQ(r.exitCode, 2) << (bad.empty() ? "none" : bad[1]);
    EXPECT_NE(r.err.find("--rect"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(filesIn(e).empty());
  // A clip that would replace a given file is refused: the sources never change.
  const std::string clip = readBytes(d.file("clip_a.bmp"));
  r = runCli({"crop", "--rect", "0,0,2,2", d.file("a.bmp"), d.file("clip_a.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(readBytes(d.file("clip_a.bmp")), clip);
  // A missing file is named.
  r = runCli({"crop", "--rect", "0,0,2,2", d.file("nope.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("nope.bmp"), std::string::npos);
}

TEST(OutputsCli, EnhanceRunsTheCheckedOperationsInTheWindowsOrder) {
  TempDir d;
  writeImageFile(placed(30, 20, 9), d.file("p.bmp"), ".bmp");
  const std::string p = d.file("p.bmp");
  auto run = [&](const std::vector<std::string>& ops) {
    TempDir o;
    auto r = runCli(with(with({"enhance", "--out-dir", o.folder()}, ops), {p}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, o.file("enhp.bmp") + "\n");
    return decodeImageFile(o.file("enhp.bmp"));
  };
  // Negative, then each row mirrored.
  Bitmap b = run({"--flip", "horizontal", "--negative"});
  EXPECT_EQ(b.row(0)[0], 255 - 29);
  EXPECT_EQ(b.row(19)[2], 255 - 9);
  b = run({"--flip", "vertical"});
  EXPECT_EQ(b.row(0)[1], 19);
  // A quarter turn swaps the sides; a width gives the height from the picture's own shape.
  b = run({"--rotate", "90"});
  EXPECT_EQ(b.width(), 20);
  EXPECT_EQ(b.height(), 30);
  b = run({"--resize", "width=15"});
  EXPECT_EQ(b.width(), 15);
  EXPECT_EQ(b.height(), 10);
  // The operations run in the fixed order whatever the order of the options, and both decimal
  // marks are read.
  const Bitmap x = run({"--brightness", "30", "--gamma", "1,7"});
  const Bitmap y = run({"--gamma", "1.7", "--brightness", "30"});
  EXPECT_EQ(x, y);
  EXPECT_NE(x, decodeImageFile(p));
  // Bad texts name their option; nothing is written.
  TempDir e;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--brightness", "x"},
                                              {"--median", "1,2"},
                                              {"--median", "15,-1,100"},
                                              {"--gamma", "1;1"},
                                              {"--flip", "diagonal"},
                                              {"--resize", "width=abc"},
                                              {"--offset", "1,2,300x"}}) {
    auto r = runCli(with(with({"enhance", "--out-dir", e.folder()}, bad), {p}));
    EXPECT_EQ(r.exitCode, 2) << bad[0] << " " << bad[1];
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
  }
  EXPECT_TRUE(filesIn(e).empty());
}

// The frames of a GIF file: their count, the delay of each and the red of pixel (0, 0).
struct GifInfo {
  std::vector<int> delays, reds;
};
GifInfo readGif(const std::string& path) {
  GifInfo info;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (!gif) return info;
  if (DGifSlurp(gif) != GIF_ERROR)
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      info.delays.push_back(gcb.DelayTime);
      const SavedImage& im = gif->SavedImages[i];
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
      info.reds.push_back(map->Colors[im.RasterBits[0]].Red);
    }
  DGifCloseFile(gif, &err);
  return info;
}

TEST(OutputsCli, GifWritesTheSeriesForwardsOrBackAgain) {
  TempDir d, o;
  std::vector<std::string> f;
  for (int i = 1; i <= 4; ++i) {
    f.push_back(d.file("g" + std::to_string(i) + ".png"));
    writeImageFile(placed(12, 8, static_cast<uint8_t>(40 * i)), f.back(), ".png");
  }
  auto r = runCli(with({"gif", "--out-dir", o.folder()}, f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("animated.gif") + "\n");
  GifInfo g = readGif(o.file("animated.gif"));
  EXPECT_EQ(g.reds, (std::vector<int>{40, 80, 120, 160}));
  EXPECT_EQ(g.delays, (std::vector<int>{10, 10, 10, 10}));
  r = runCli(with(
      {"gif", "--backwards", "--interval", "50", "--name", "b.gif", "--out-dir", o.folder()}, f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  g = readGif(o.file("b.gif"));
  EXPECT_EQ(g.reds, (std::vector<int>{40, 80, 120, 160, 160, 120}));
  EXPECT_EQ(g.delays, std::vector<int>(6, 5));
  // Names that leave the folder, bad intervals and a single frame are bad arguments; a name
  // that is one of the frames is refused.
  TempDir e;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--name", "../x.gif"}, {"--interval", "fast"}}) {
    r = runCli(with(with({"gif", "--out-dir", e.folder()}, bad), f));
    EXPECT_EQ(r.exitCode, 2) << bad[1];
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
  }
  EXPECT_EQ(runCli({"gif", "--out-dir", e.folder(), f[0]}).exitCode, 2);
  EXPECT_TRUE(filesIn(e).empty());
  const std::string first = readBytes(f[0]);
  EXPECT_EQ(runCli(with({"gif", "--name", "g1.png"}, f)).exitCode, 1);
  EXPECT_EQ(readBytes(f[0]), first);
}

TEST(OutputsCli, MpoAndItsSplitGiveBackThePictures) {
  TempDir d, o, s;
  writeImageFile(placed(64, 48, 30), d.file("left.jpg"), ".jpg");
  writeImageFile(placed(40, 56, 90), d.file("right.jpg"), ".jpg");
  auto r = runCli({"mpo", "--out-dir", o.folder(), d.file("left.jpg"), d.file("right.jpg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string mpo = o.file("left_X_right.mpo");  // the five characters before ".jpg"
  EXPECT_EQ(r.out, mpo + "\n") << r.err;
  r = runCli({"split-mpo", "--out-dir", s.folder(), mpo});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string one = s.file("left_X_right_mpo1.jpg"), two = s.file("left_X_right_mpo2.jpg");
  EXPECT_EQ(r.out, one + "\n" + two + "\n");
  EXPECT_EQ(decodeImageFile(one), decodeImageFile(d.file("left.jpg")));
  EXPECT_EQ(decodeImageFile(two), decodeImageFile(d.file("right.jpg")));
  if (std::system("exiftool -ver >/dev/null 2>&1") == 0) {
    const std::string out = s.file("n.txt");
    std::system(("exiftool -s -s -s -NumberOfImages " + mpo + " > " + out).c_str());
    EXPECT_EQ(readBytes(out), "2\n");
  }
  // The name field as typed; names the dialog refuses fail without writing.
  TempDir n;
  r = runCli({"mpo", "--name", "pair.mpo", "--out-dir", n.folder(), d.file("left.jpg"),
              d.file("right.jpg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, n.file("pair.mpo") + "\n");
  TempDir e;
  for (const char* name : {"../up.mpo", "left.jpg", "", "sub/x.mpo"}) {
    r = runCli(
        {"mpo", "--name", name, "--out-dir", e.folder(), d.file("left.jpg"), d.file("right.jpg")});
    EXPECT_EQ(r.exitCode, 1) << name;
  }
  // Exactly two pictures; exactly one file to split.
  EXPECT_EQ(runCli({"mpo", "--out-dir", e.folder(), d.file("left.jpg")}).exitCode, 2);
  EXPECT_EQ(runCli({"mpo", "--out-dir", e.folder(), d.file("left.jpg"), d.file("right.jpg"), one})
                .exitCode,
            2);
  EXPECT_EQ(runCli({"split-mpo", "--out-dir", e.folder(), mpo, mpo}).exitCode, 2);
  EXPECT_EQ(runCli({"split-mpo", "--out-dir", e.folder()}).exitCode, 2);
  EXPECT_TRUE(filesIn(e).empty());
  // A file without a picture: exit 1, nothing written beside it.
  TempDir p;
  test::writeBytes(p.file("empty.mpo"), std::string(300, '\x11') + "\xFF\xD9");
  r = runCli({"split-mpo", p.file("empty.mpo")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(filesIn(p), std::vector<std::string>{"empty.mpo"});
  EXPECT_EQ(runCli({"split-mpo", p.file("gone.mpo")}).exitCode, 1);
}

TEST(OutputsCli, HelpListsTheOptionsWithTheirDefaults) {
  const struct {
    const char* command;
    std::vector<std::string> parts;
  } cases[] = {
      {"crop", {"--rect X1,Y1,X2,Y2", "--out-dir DIR"}},
      {"enhance", {"--median CUT,RADIUS,STRENGTH", "--flip horizontal|vertical", "--resize"}},
      {"gif", {"--name NAME", "[animated.gif]", "--interval MS", "[100]", "--backwards"}},
      {"mpo", {"--name NAME", "--out-dir DIR"}},
      {"split-mpo", {"--out-dir DIR", "_mpo1.jpg"}},
  };
  for (const auto& c : cases) {
    auto r = runCli({"help", c.command});
    ASSERT_EQ(r.exitCode, 0) << c.command;
    for (const auto& p : c.parts) EXPECT_NE(r.out.find(p), std::string::npos) << c.command << p;
  }
}

}  // namespace
}  // namespace tavelon
