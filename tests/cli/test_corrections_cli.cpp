// The correction commands of tavelon-cli end to end: the files they write (names, folder,
// stdout order, bytes against the same run made in the core), the seed and the thread count,
// and the argument errors that must stop a run before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/imagefiles.h"
#include "base/random.h"
#include "corrections/averaging.h"
#include "corrections/background.h"
#include "corrections/brightness.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::runCli;
using test::TempDir;

Bitmap solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bmp.row(y)[3 * x] = b;
      bmp.row(y)[3 * x + 1] = g;
      bmp.row(y)[3 * x + 2] = r;
    }
  return bmp;
}

// Pattern frames name1.ext ... (each its own seed), returned as paths.
std::vector<std::string> frames(const TempDir& d, int n, const std::string& ext = ".bmp",
                                int w = 48, int h = 36) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    paths.push_back(d.file("f" + std::to_string(i + 1) + ext));
    writeImageFile(test::patternBitmap(w, h, PixelFormat::Bgr24, 11u + i), paths.back(), ext);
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

std::string lines(const TempDir& d, const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += d.file(n) + "\n";
  return s;
}

// The same run made directly in the core, on copies of the frames in a folder of its own (the
// list folder then holds both frames and outputs, as in the program).
struct CoreRun {
  TempDir dir;
  AppState st;
  explicit CoreRun(const std::vector<std::string>& paths) {
    st.list.folder = dir.folder();
    for (const auto& p : paths) {
      fs::copy_file(p, dir.file(fs::path(p).filename()));
      st.list.addMarked(fs::path(p).filename());
    }
  }
  std::string bytes(const std::string& name) const { return readBytes(dir.file(name)); }
};

struct QuietPort : UserPort {
  Answer confirm(const std::string&, Buttons) override { return Answer::No; }
  void inform(const std::string&) override {}
  void showError(const std::string&) override {}
  void progressStart() override {}
  void progressReady() override {}
  void pump() override {}
};

TEST(CorrectionsCli, AverageWritesTheMeanIntoTheOutputFolder) {
  TempDir d, o;
  writeImageFile(solid(8, 6, 10, 20, 30), d.file("a.bmp"), ".bmp");
  writeImageFile(solid(8, 6, 20, 40, 60), d.file("b.bmp"), ".bmp");
  const std::string a = readBytes(d.file("a.bmp"));
  auto r = runCli({"average", "--out-dir", o.folder(), d.file("a.bmp"), d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("qvmean.bmp") + "\n");
  EXPECT_EQ(decodeImageFile(o.file("qvmean.bmp")).row(5)[3 * 7 + 2], 45);
  EXPECT_EQ(decodeImageFile(o.file("qvmean.bmp")).row(0)[0], 15);
  EXPECT_EQ(filesIn(d), (std::vector<std::string>{"a.bmp", "b.bmp"}));  // nothing beside them
  EXPECT_EQ(readBytes(d.file("a.bmp")), a);
  // The name parts: the first file's name and the save-as format.
  r = runCli({"average", "--add-original-name", "--save-as", "png", "--prefix", "zz", "--out-dir",
              o.folder(), d.file("a.bmp"), d.file("b.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("zzmean_a.png") + "\n");
  // Frames of different sizes: the operation fails and writes nothing.
  TempDir e;
  writeImageFile(solid(8, 6, 1, 2, 3), e.file("a.bmp"), ".bmp");
  writeImageFile(solid(9, 6, 1, 2, 3), e.file("b.bmp"), ".bmp");
  r = runCli({"average", e.file("a.bmp"), e.file("b.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(filesIn(e).size(), 2u);
}

TEST(CorrectionsCli, IntermediateNamesLookIntoTheOutputFolder) {
  TempDir d, o;
  const auto f = frames(d, 3);
  writeImageFile(solid(4, 4, 0, 0, 0), o.file("f1i.bmp"), ".bmp");  // taken: f1ii.bmp then
  auto r = runCli(with({"intermediate", "--out-dir", o.folder()}, f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, lines(o, {"f1ii.bmp", "f2i.bmp"}));
  // The bytes are those of the core's run in the frames' own folder.
  CoreRun core(f);
  QuietPort port;
  core.st.saveAs = "asis";
  Insertintermediateimages1Click({}, core.st, port);
  EXPECT_EQ(readBytes(o.file("f1ii.bmp")), core.bytes("f1i.bmp"));
  EXPECT_EQ(readBytes(o.file("f2i.bmp")), core.bytes("f2i.bmp"));
}

// Frames of large black and white blocks, so that the 1000 samples of each depend on the seed.
std::vector<std::string> blockFrames(const TempDir& d, int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    Bitmap b(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int block = (y / 16) * 4 + x / 16;
        const uint8_t v = ((block * 7 + i * 3) % 5 == 0) ? 250 : 5;
        for (int c = 0; c < 3; ++c) b.row(y)[3 * x + c] = v;
      }
    paths.push_back(d.file("f" + std::to_string(i + 1) + ".png"));
    writeImageFile(b, paths.back(), ".png");
  }
  return paths;
}

TEST(CorrectionsCli, BrightnessFollowsTheSeedOnAnyNumberOfThreads) {
  TempDir d, one, many, wrapped, other;
  const auto f = blockFrames(d, 3);
  const std::vector<std::string> names = {"byf1.bmp", "byf2.bmp", "byf3.bmp"};
  // No --seed is seed 1.
  auto a = runCli(with({"brightness", "--threads", "1", "--out-dir", one.folder()}, f));
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.out, lines(one, names));  // "original" writes .bmp
  auto b =
      runCli(with({"brightness", "--seed", "1", "--threads", "16", "--out-dir", many.folder()}, f));
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // The seed is taken modulo 2^32.
  auto c = runCli(with({"brightness", "--seed", "4294967297", "--out-dir", wrapped.folder()}, f));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  CoreRun core(f);
  QuietPort port;
  Random rng(1);
  Autoadjustbrightness1Click({}, core.st, port, rng);
  for (const std::string& n : names) {
    EXPECT_EQ(readBytes(one.file(n)), core.bytes(n)) << n;
    EXPECT_EQ(readBytes(many.file(n)), core.bytes(n)) << n;
    EXPECT_EQ(readBytes(wrapped.file(n)), core.bytes(n)) << n;
  }
  // Another seed draws other samples, and here other shifts.
  ASSERT_EQ(runCli(with({"brightness", "--seed", "5", "--out-dir", other.folder()}, f)).exitCode,
            0);
  bool differs = false;
  for (const std::string& n : names) differs |= readBytes(other.file(n)) != core.bytes(n);
  EXPECT_TRUE(differs);
  EXPECT_EQ(runCli(with({"brightness", "--seed", "x7"}, f)).exitCode, 2);
}

TEST(CorrectionsCli, WhiteBalanceTargetsAndTheGuess) {
  TempDir d, o, g1, g16;
  const auto f = frames(d, 2);
  // A grey target darkens by at most one step; every image is written, the first one too.
  auto r = runCli(with({"whitebalance", "--target", "128,128,128", "--out-dir", o.folder()}, f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, lines(o, {"qvf1.bmp", "qvf2.bmp"}));
  const Bitmap in = decodeImageFile(f[0]), out = decodeImageFile(o.file("qvf1.bmp"));
  ASSERT_EQ(out.width(), in.width());
  int changed = 0;
  for (int y = 0; y < in.height(); ++y)
    for (int k = 0; k < in.stride(); ++k) {
      const int delta = in.row(y)[k] - out.row(y)[k];
      EXPECT_TRUE(delta == 0 || delta == 1) << y << " " << k;
      changed += delta;
    }
  EXPECT_GT(changed, 0);
  // The guess: 199 samples of the first file from the generator seeded with 1 unless told,
  // on any thread count.
  r = runCli(
      with({"whitebalance", "--target", "guess", "--threads", "1", "--out-dir", g1.folder()}, f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runCli(with({"whitebalance", "--target", "guess", "--seed", "1", "--threads", "16",
                   "--out-dir", g16.folder()},
                  f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CoreRun core(f);
  QuietPort port;
  Random rng(1);
  BackgroundParams p;
  p.mode = kOpWhiteBalance;
  p.target = searchbgcolour(decodeImageFile(f[0]), rng);
  BnGObgClick(p, core.st, port);
  for (const char* n : {"qvf1.bmp", "qvf2.bmp"}) {
    EXPECT_EQ(readBytes(g1.file(n)), core.bytes(n)) << n;
    EXPECT_EQ(readBytes(g16.file(n)), core.bytes(n)) << n;
  }
  // A target of lightness 0 fails before anything is written; a colour beyond 255, a missing
  // target or a part that is not a number are bad arguments.
  TempDir empty;
  r = runCli(with({"whitebalance", "--target", "0,0,0", "--out-dir", empty.folder()}, f));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("too dark"), std::string::npos) << r.err;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--target", "0,0,256"},
                                              {"--target", "1,2"},
                                              {"--target", "1,x,3"},
                                              {},
                                              {"--target", "-1,0,0"}}) {
    r = runCli(with(with({"whitebalance", "--out-dir", empty.folder()}, bad), f));
    EXPECT_EQ(r.exitCode, 2) << (bad.empty() ? "" : bad[1]);
    EXPECT_NE(r.err.find("--target"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(filesIn(empty).empty());
}

TEST(CorrectionsCli, BackgroundAndAddSubMatchThePanelRuns) {
  TempDir d;
  const auto f = frames(d, 3);
  struct Case {
    std::string command;
    std::vector<std::string> options;
    uint8_t mode;
    std::string factor;
    Colour target;
  };
  const std::vector<Case> cases = {
      {"addsub", {}, kOpAddSubtract, "-1", 0},
      {"addsub", {"--factor", "2"}, kOpAddSubtract, "2", 0},
      {"addsub", {"--factor", "0,5"}, kOpAddSubtract, "0.5", 0},
      {"background",
       {"--target", "100,150,200", "--factor", "1"},
       kOpSetBackground,
       "1",
       makeColour(100, 150, 200)},
      {"background",
       {"--target", "100,150,200"},
       kOpSetBackground,
       "-1",
       makeColour(100, 150, 200)},
      {"background",
       {"--target", "guess", "--seed", "9", "--factor", "0.5"},
       kOpSetBackground,
       "0,5",
       [&] {
         Random rng(9);
         return searchbgcolour(decodeImageFile(f[0]), rng);
       }()},
  };
  for (const Case& c : cases) {
    TempDir o;
    auto r = runCli(with(with({c.command, "--out-dir", o.folder()}, c.options), f));
    ASSERT_EQ(r.exitCode, 0) << c.command << r.err;
    EXPECT_EQ(r.out, lines(o, {"qvf2.bmp", "qvf3.bmp"})) << c.command;
    CoreRun core(f);
    QuietPort port;
    BackgroundParams p;
    p.mode = c.mode;
    p.factorText = c.factor;
    p.target = c.target;
    BnGObgClick(p, core.st, port);
    for (const char* n : {"qvf2.bmp", "qvf3.bmp"})
      EXPECT_EQ(readBytes(o.file(n)), core.bytes(n)) << c.command << " " << n;
  }
  // A factor that is not a number names the option and writes nothing; so do too few files.
  TempDir o;
  auto r = runCli(with({"addsub", "--factor", "1x", "--out-dir", o.folder()}, f));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--factor"), std::string::npos) << r.err;
  r = runCli(with({"background", "--target", "guess", "--factor", "", "--out-dir", o.folder()}, f));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(runCli({"background", "--target", "1,2,3", "--out-dir", o.folder(), f[0]}).exitCode, 2);
  EXPECT_EQ(runCli({"addsub", "--out-dir", o.folder(), f[0]}).exitCode, 2);
  EXPECT_EQ(runCli({"background", "--out-dir", o.folder(), f[0], f[1]}).exitCode, 2);  // no target
  EXPECT_TRUE(filesIn(o).empty());
}

TEST(CorrectionsCli, DivideByTheFirstImage) {
  TempDir d, o;
  writeImageFile(solid(6, 4, 0, 128, 255), d.file("mask.bmp"), ".bmp");
  writeImageFile(solid(6, 4, 200, 200, 200), d.file("x.bmp"), ".bmp");
  writeImageFile(solid(6, 4, 255, 100, 255), d.file("y.bmp"), ".bmp");
  auto r = runCli(
      {"divide", "--out-dir", o.folder(), d.file("mask.bmp"), d.file("x.bmp"), d.file("y.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, lines(o, {"divx.bmp", "divy.bmp"}));
  const Bitmap x = decodeImageFile(o.file("divx.bmp")), y = decodeImageFile(o.file("divy.bmp"));
  EXPECT_EQ(x.row(3)[15], 200);  // mask 0: 200 * 255.5 / 255 rounds to 200
  EXPECT_EQ(x.row(3)[16], 100);  // mask 128: exactly half
  EXPECT_EQ(x.row(3)[17], 0);    // mask 255
  EXPECT_EQ(y.row(0)[0], 255);   // 255.5 is held to 255
  // One file: nothing to divide, nothing written, done.
  TempDir e;
  r = runCli({"divide", "--out-dir", e.folder(), d.file("x.bmp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(filesIn(e).empty());
}

TEST(CorrectionsCli, ArgumentAndFileErrors) {
  TempDir d, o;
  const auto f = frames(d, 2);
  for (const char* cmd : {"average", "intermediate"})
    EXPECT_EQ(runCli({cmd, "--out-dir", o.folder(), f[0]}).exitCode, 2) << cmd;
  // A missing file is named and fails the run.
  for (const char* cmd : {"average", "brightness", "divide"}) {
    auto r = runCli({cmd, "--out-dir", o.folder(), f[0], d.file("gone.bmp")});
    EXPECT_EQ(r.exitCode, 1) << cmd;
    EXPECT_NE(r.err.find("gone.bmp"), std::string::npos) << r.err;
  }
  // An undecodable frame after good ones: the run fails, and what it wrote is still printed.
  test::writeBytes(d.file("zz.bmp"), "not a picture");
  auto r = runCli({"brightness", "--out-dir", o.folder(), f[0], d.file("zz.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");  // the mean fails before any frame is corrected
  r = runCli({"divide", "--out-dir", o.folder(), f[0], f[1], d.file("zz.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, o.file("divf2.bmp") + "\n");
  // Without --out-dir an output that would replace a given file is refused.
  TempDir s;
  writeImageFile(solid(4, 4, 1, 2, 3), s.file("a.bmp"), ".bmp");
  writeImageFile(solid(4, 4, 9, 9, 9), s.file("bya.bmp"), ".bmp");
  const std::string before = readBytes(s.file("bya.bmp"));
  r = runCli({"brightness", s.file("a.bmp"), s.file("bya.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("would replace given file(s): bya.bmp"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(s.file("bya.bmp")), before);
  // An empty prefix would write the white-balanced images over their sources.
  const std::string a = readBytes(s.file("a.bmp"));
  r = runCli({"whitebalance", "--prefix", "", "--target", "200,180,160", s.file("a.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(readBytes(s.file("a.bmp")), a);
  EXPECT_EQ(filesIn(s).size(), 2u);
}

TEST(CorrectionsCli, HelpListsTheOptionsWithTheirDefaults) {
  const struct {
    const char* command;
    std::vector<std::string> parts;
  } cases[] = {
      {"addsub", {"--factor F", "[-1]", "--out-dir DIR", "--prefix TEXT"}},
      {"background", {"--target R,G,B|guess", "--factor F", "[-1]", "--seed N", "[1]"}},
      {"whitebalance", {"--target R,G,B|guess", "--seed N", "[1]"}},
      {"brightness", {"--seed N", "[1]", "--save-as FORMAT"}},
      {"average", {"--add-original-name", "--include-generated"}},
      {"divide", {"--out-dir DIR"}},
      {"intermediate", {"--sort ORDER"}},
  };
  for (const auto& c : cases) {
    auto r = runCli({"help", c.command});
    ASSERT_EQ(r.exitCode, 0) << c.command;
    for (const auto& p : c.parts) EXPECT_NE(r.out.find(p), std::string::npos) << c.command << p;
  }
  EXPECT_EQ(runCli({"help", "whitebalance"}).out.find("--factor"), std::string::npos);
}

}  // namespace
}  // namespace tavelon
