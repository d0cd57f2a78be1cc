// "Test" and "Apply" of the enhancement window: the fixed order of the operations, fields read
// only when checked, bad texts with nothing changed, resizing after a quarter turn, the undo
// copy before a flip; Apply's names and overwrite question; the run over the marked images
// with its names, stop and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "base/error.h"
#include "corrections/enhance.h"
#include "corrections/enhancerun.h"
#include "corrections/histogram.h"
#include "raster/toolkit.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::patternBitmap;
using test::ScriptedPort;
using test::TempDir;

// Every operation checked, with values that do not commute.
EnhanceParams everything() {
  EnhanceParams p;
  p.median = p.sharpen = p.gamma = p.brightness = p.shadows = true;
  p.lightContrast = p.darkContrast = p.saturation = true;
  // Of the median fields just the cut is set; the 1 and 100 in the test's medianfilter call come
  // from fields left at their defaults.
  p.medianCut = "5";
  p.sharpenAmount = "-40";
  p.sharpenRadius = "12";  // held to 10
  // Gamma takes either decimal mark and is handed back with the one in use. The angle below must
  // already be written with that mark, here the comma.
  p.gammaText = "0.8";
  p.brightnessText = "-12";
  p.shadowsText = "30";
  p.saturationText = "150";
  // Index 0 is red, 1 green and 2 blue, the reverse of the byte order in a pixel.
  p.offset = {true, true, true};
  p.offsetText = {"20", "-10", "5"};
  p.gain = {true, true, true};
  p.gainText = {"90", "120", "103"};
  p.rotate = true;
  p.angleText = "97,5";
  p.flip = true;
  p.flipRows = true;
  p.negative = true;
  p.resize = true;
  p.resizeMode = ResizeMode::Percent;
  p.resizeText = "80";
  return p;
}

// The expected image is built by calling each operation by hand, in place, and then compared as a
// whole. Moving a step in enhancetest therefore means moving it here too.
TEST(EnhanceTest, RunsTheOperationsInTheFixedOrder) {
  const Bitmap src = patternBitmap(91, 27, PixelFormat::Bgr24, 11);
  Bitmap want = src;
  medianfilter(want, want, 5, 1, 100);
  unsharpmask(want, want, 10, -40);
  setgamma(want, 0.8);
  setbrightness(want, want, -12, 1);
  // Shadows go through the same function as brightness; the last argument, 2 instead of 1, tells
  // them apart.
  setbrightness(want, want, 30, 2);
  // everything() gives the two contrast steps a check mark but no amount, so the run has to bring
  // 15 and 20 itself.
  curvechannels(want, want, 15, 1);
  curvechannels(want, want, 20, 2);
  setsat(want, 150);
  // All three offsets come before the first gain. Pairing offset and gain channel by channel would
  // be another order of calls.
  offsetcolor(want, kRed, 20);
  offsetcolor(want, kGreen, -10);
  offsetcolor(want, kBlue, 5);
  satsetcolor(want, kRed, 90);
  satsetcolor(want, kGreen, 120);
  satsetcolor(want, kBlue, 103);
  rotateimage(want, 97.5);
  // The undo copy includes the turn but neither the flip nor the negative, so the expected one is
  // taken between them.
  const Bitmap beforeFlip = want;
  flipimage(want, true);
  negativeimage(want);
  // The factor is the mean of 73 / 91 = 0.802 and 22 / 27 = 0.815, that is 0.8085. On the turned
  // image 27 * 0.8085 = 21.8 gives 22 and 91 * 0.8085 = 73.6 gives 74.
  Bitmap resized;
  // 80 % of 91 x 27 is 73 x 22, a mean factor of 80.85 %; of the turned 27 x 91, 22 x 74.
  resizebitmap(want, resized, 22, 74);

  // work starts with an unrelated size to show that the run builds its result from src, not from
  // what the bitmap held before.
  Bitmap work = Bitmap(3, 3), undo, hist;
  const TestOutcome out = enhancetest(everything(), true, src, work, &undo, &hist);
  EXPECT_TRUE(work == resized);
  EXPECT_TRUE(undo == beforeFlip);
  EXPECT_TRUE(out.resized);
  EXPECT_EQ(out.width, 22);
  EXPECT_EQ(out.height, 74);
  EXPECT_EQ(out.gammaText, "0,8");
  // The histogram belongs to the final image, so it is drawn after the resize and not from an
  // earlier stage.
  Bitmap wantHist;
  drawhistogram(resized, wantHist);
  EXPECT_TRUE(hist == wantHist);
}

TEST(EnhanceTest, UncheckedFieldsAreNotReadAndBadTextsChangeNothing) {
  const Bitmap src = patternBitmap(40, 30);
  EnhanceParams p;
  // None of these three texts is a number, but gamma, offset and rotate stay unchecked, so the run
  // must not try to convert them.
  p.gammaText = "abc";
  p.offsetText[0] = "";
  p.angleText = "x";
  p.negative = true;
  Bitmap work;
  const TestOutcome out = enhancetest(p, true, src, work);
  Bitmap want = src;
  negativeimage(want);
  EXPECT_TRUE(work == want);
  EXPECT_FALSE(out.gammaText);
  EXPECT_FALSE(out.resized);

  const Bitmap before = work;
  Bitmap undo = Bitmap(2, 2);
  const Bitmap undoBefore = undo;
  struct Bad {
    const char* what;
    std::function<void(EnhanceParams&)> set;
  } bad[] = {
      {"gamma", [](EnhanceParams& q) { q.gamma = true, q.gammaText = "1,1,"; }},
      {"angle with the other mark",
       [](EnhanceParams& q) { q.rotate = true, q.angleText = "90.5"; }},
      {"blue gain", [](EnhanceParams& q) { q.gain[2] = true, q.gainText[2] = "10%"; }},
      {"median strength", [](EnhanceParams& q) { q.median = true, q.medianStrength = ""; }},
      {"resize", [](EnhanceParams& q) { q.resize = true, q.resizeText = "half"; }},
  };
  for (const auto& b : bad) {
    EnhanceParams q = p;
    // With flip on, a run that got as far as the flip would overwrite undo. The resize text is
    // used after the flip, so an untouched undo proves that all fields are converted before the
    // first operation.
    q.flip = true;
    b.set(q);
    EXPECT_THROW(enhancetest(q, true, src, work, &undo), ConversionError) << b.what;
    EXPECT_TRUE(work == before) << b.what;
    EXPECT_TRUE(undo == undoBefore) << b.what;
  }
  // A negative median radius and a size that cannot be made are refused the same way.
  EnhanceParams r = p;
  r.median = true;
  // "-1" converts well; it is the value that is refused, so the test asks for Error and not for
  // ConversionError. The same goes for the "0" below.
  r.medianRadius = "-1";
  EXPECT_THROW(enhancetest(r, true, src, work), Error);
  // Starts again from p, not r, so that the negative radius cannot be what causes this throw.
  EnhanceParams z = p;
  z.resize = true;
  z.resizeText = "0";
  EXPECT_THROW(enhancetest(z, true, src, work), Error);
  EXPECT_TRUE(work == before);
}

TEST(EnhanceTest, ResizeAlsoAtHundredAndCutTheGammaTextBack) {
  const Bitmap src = patternBitmap(40, 30);
  EnhanceParams p;
  p.resize = true;
  // The mode is left at its default. 40 x 30 staying 40 x 30 shows that 100 is read as a
  // percentage; as a width it would give 100 x 75.
  p.resizeText = "100";
  p.gamma = true;
  p.gammaText = "1,1";
  Bitmap work;
  const TestOutcome out = enhancetest(p, false, src, work);
  Bitmap want = src;
  setgamma(want, 1.1);
  Bitmap resized;
  resizebitmap(want, resized, 40, 30);
  EXPECT_TRUE(out.resized);
  EXPECT_TRUE(work == resized);
  EXPECT_EQ(out.gammaText, "1.1");

  // The sharpen radius field is held to 1..10 while typing.
  EXPECT_EQ(correctSharpenRadius("0"), "1");
  EXPECT_EQ(correctSharpenRadius("-3"), "1");
  EXPECT_EQ(correctSharpenRadius("11"), "10");
  // No value means the text stays as typed: 7 is within the range, and x is no number that could
  // be held to it.
  EXPECT_FALSE(correctSharpenRadius("7"));
  EXPECT_FALSE(correctSharpenRadius("x"));
}

// A list folder with bmp files written from bitmaps.
struct Folder {
  TempDir dir;
  AppState st;
  Folder() {
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
  }
  void add(const std::string& name, const Bitmap& b, bool marked) {
    // The bytes are bmp whatever extension the name carries, so "clip1.png" further down is a bmp
    // file under a png name.
    writeImageFile(b, dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    // The line was pushed straight into the list, so the count of marked lines has to be renewed
    // by hand.
    st.list.recount();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  Bitmap read(const std::string& name) const { return decodeImageFile(dir.file(name)); }
};

TEST(EnhanceApply, OneImageTakesTheNextFreeEnhName) {
  Folder f;
  f.add("photo.bmp", patternBitmap(20, 10), true);
  f.st.loadedName = "photo.bmp";
  ScriptedPort ui;
  const Bitmap work = patternBitmap(12, 8, PixelFormat::Bgr24, 4);
  EnhanceReport r = applyOne(f.st, ui, work);
  EXPECT_TRUE(ui.questions.empty());
  ASSERT_EQ(r.written, std::vector<std::string>{"qvenh-01.bmp"});
  EXPECT_EQ(r.caption, "TAVELON Result:qvenh-01.bmp");
  // The new copy goes to the front of the list, unmarked, and the lines already there move down.
  EXPECT_EQ(f.st.list.lines[0], "[_] qvenh-01.bmp");
  EXPECT_TRUE(f.read("qvenh-01.bmp") == work);
  EXPECT_TRUE(f.st.bm.result == work);
  r = applyOne(f.st, ui, work);
  EXPECT_EQ(r.written, std::vector<std::string>{"qvenh-02.bmp"});
  EXPECT_EQ(f.st.list.lines[0], "[_] qvenh-02.bmp");
  EXPECT_EQ(f.st.list.count(), 3);
  // These files exist on disk but not in the list, so reaching 10 shows that the free number is
  // looked for in the folder.
  for (int n = 3; n <= 9; ++n)
    test::writeBytes(f.dir.file("qvenh-0" + std::to_string(n) + ".bmp"), "x");
  EXPECT_EQ(applyOne(f.st, ui, work).written[0], "qvenh-10.bmp");
  EXPECT_TRUE(ui.questions.empty());
}

TEST(EnhanceApply, GeneratedNameAsksBeforeOverwriting) {
  const Bitmap old = patternBitmap(20, 10);
  const Bitmap work = patternBitmap(12, 8, PixelFormat::Bgr24, 4);
  struct Case {
    Answer answer;
    const char* written;  // empty: nothing
  } cases[] = {{Answer::Yes, "qvstack.bmp"}, {Answer::No, "qvenh-01.bmp"}, {Answer::Cancel, ""}};
  for (const auto& c : cases) {
    Folder f;
    f.add("qvstack.bmp", old, true);
    f.st.loadedName = "qvstack.bmp";
    ScriptedPort ui;
    ui.answers = {c.answer};
    const EnhanceReport r = applyOne(f.st, ui, work);
    ASSERT_EQ(ui.questions, std::vector<std::string>{"Overwrite qvstack.bmp?"});
    EXPECT_EQ(ui.buttons[0], Buttons::YesNoCancel);
    if (*c.written) {
      EXPECT_EQ(r.written, std::vector<std::string>{c.written});
      EXPECT_TRUE(f.read(c.written) == work);
    } else {
      EXPECT_TRUE(r.cancelled);
      EXPECT_TRUE(r.written.empty());
      EXPECT_FALSE(f.exists("qvenh-01.bmp"));
    }
    if (c.answer != Answer::Yes) {
      EXPECT_TRUE(f.read("qvstack.bmp") == old);
    }
    EXPECT_EQ(f.st.list.count(), c.answer == Answer::No ? 2 : 1);  // the same name is not added
  }
  // A generated name saved under another extension is not overwritten: no question.
  Folder f;
  f.add("clip1.png", old, true);
  f.st.loadedName = "clip1.png";
  ScriptedPort ui;
  EXPECT_EQ(applyOne(f.st, ui, work).written[0], "qvenh-01.bmp");
  EXPECT_TRUE(ui.questions.empty());
}

class StopPort : public ScriptedPort {
 public:
  std::function<void()> onPump;
  std::vector<std::string> results;
  void pump() override {
    // Calling an empty std::function throws, so a test that sets no hook needs this check.
    if (onPump) onPump();
  }
  void showResult(const Bitmap&, const std::string& caption) override {
    results.push_back(caption);
  }
};

TEST(EnhanceApply, AllMarkedImagesBecomeTheirEnhCopies) {
  Folder f;
  const Bitmap a = patternBitmap(20, 10, PixelFormat::Bgr24, 1);
  const Bitmap b = patternBitmap(20, 10, PixelFormat::Bgr24, 2);
  const Bitmap c = patternBitmap(30, 12, PixelFormat::Bgr24, 3);
  f.add("a.bmp", a, true);
  f.add("b.bmp", b, false);
  f.add("c.bmp", c, true);
  // Set beforehand so that the run can be seen to clear it.
  f.st.scored = true;
  EnhanceParams p;
  p.negative = true;
  p.rotate = true;
  p.angleText = "-90";
  p.resize = true;
  p.resizeMode = ResizeMode::Width;
  p.resizeText = "10";  // each frame's own size decides the percentage
  StopPort ui;
  Bitmap work;
  const EnhanceReport r = applyAllMarked(p, f.st, ui, {&work, nullptr, nullptr});
  ASSERT_EQ(r.written, (std::vector<std::string>{"enha.bmp", "enhc.bmp"}));
  EXPECT_TRUE(r.uncheckApplyToAll);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(f.st.list.lines,
            (std::vector<std::string>{"[X] enha.bmp", "[_] b.bmp", "[X] enhc.bmp"}));
  EXPECT_EQ(f.st.list.marked, 2);
  EXPECT_FALSE(f.st.scored);
  EXPECT_EQ(f.st.progressLabel, "Enhancing...");
  EXPECT_EQ(f.st.progressTotal, 2);
  EXPECT_FALSE(f.exists("enhb.bmp"));
  // Each frame must come out as if processed alone: a is 20 x 10, width 10 makes 50 %, and turned
  // to 10 x 20 it ends as 5 x 10.
  for (const auto& [name, src] : {std::pair{"enha.bmp", &a}, std::pair{"enhc.bmp", &c}}) {
    Bitmap want;
    enhancetest(p, true, *src, want);
    EXPECT_TRUE(f.read(name) == want) << name;
  }
  // c: 30 x 12 to width 10 is 10 x 4, 33.3 %; turned to 12 x 30, that makes 4 x 10.
  EXPECT_EQ(work.width(), 4);
  EXPECT_EQ(work.height(), 10);
  EXPECT_EQ(ui.results.size(), 2u);
}

TEST(EnhanceApply, StopAndErrorsKeepWhatWasWritten) {
  Folder f;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) f.add(n, patternBitmap(8, 8), true);
  EnhanceParams p;
  p.negative = true;
  StopPort ui;
  // The stop is set at the first pump, yet one complete copy is written and listed: the run ends
  // between images, not inside one.
  ui.onPump = [&] { f.st.stop = true; };
  const EnhanceReport r = applyAllMarked(p, f.st, ui);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.written, std::vector<std::string>{"enha.bmp"});
  EXPECT_EQ(f.st.list.lines[1], "[X] b.bmp");

  // A bad field: nothing is read, written or changed.
  Folder g;
  g.add("a.bmp", patternBitmap(8, 8), true);
  EnhanceParams bad;
  bad.brightness = true;
  // The second character is the letter O, not a zero, so the conversion fails.
  bad.brightnessText = "1O";
  ScriptedPort port;
  EXPECT_THROW(applyAllMarked(bad, g.st, port), ConversionError);
  EXPECT_EQ(g.st.list.lines[0], "[X] a.bmp");
  EXPECT_FALSE(g.exists("enha.bmp"));

  // A file that cannot be read ends the run; the copies before it stay.
  Folder h;
  h.add("a.bmp", patternBitmap(8, 8), true);
  test::writeBytes(h.dir.file("b.bmp"), "not a picture");
  h.st.list.lines.push_back("[X] b.bmp");
  h.st.list.recount();
  EXPECT_THROW(applyAllMarked(p, h.st, port), FileError);
  EXPECT_TRUE(h.exists("enha.bmp"));
  // The list is updated after each image and not at the end of the run, so the first line already
  // names the copy when the second image fails.
  EXPECT_EQ(h.st.list.lines[0], "[X] enha.bmp");
  EXPECT_EQ(h.st.list.lines[1], "[X] b.bmp");
}

}  // namespace
}  // namespace tavelon
