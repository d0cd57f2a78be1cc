// Averaging of the marked series (rounding, the pre-divisor of long series, stop, names and
// list entries) and the intermediate images (values, names, list order).
#include <gtest/gtest.h>

#include "base/error.h"
#include "corrections/averaging.h"
#include "corrections/correction_fixtures.h"
#include "raster/toolkit.h"

namespace tavelon {
namespace {

using test::grey;
using test::ScriptPort;
using test::SeriesFolder;
using test::solid;

TEST(Averaging, MeanOfTwoFramesIsRoundedAndSavedAtTheTop) {
  SeriesFolder s;
  s.add("note.bmp", grey(3, 2, 0), false);
  s.add("a.bmp", solid(3, 2, 10, 0, 255));
  s.add("b.bmp", solid(3, 2, 13, 1, 254));
  ScriptPort ui(&s.st);
  const CorrectionReport r = Averagemarked1Click({}, s.st, ui);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.frames, 2);
  EXPECT_EQ(r.written, std::vector<std::string>{"qvmean.bmp"});
  EXPECT_EQ(s.st.saveAs, ".bmp");
  EXPECT_EQ(s.st.lastOperationKind, kOpAveraging);
  // (10 + 13 + 1) div 2 = 12; (0 + 1 + 1) div 2 = 1; (255 + 254 + 1) div 2 = 255.
  EXPECT_TRUE(s.read("qvmean.bmp") == solid(3, 2, 12, 1, 255));
  EXPECT_TRUE(s.st.bm.result == solid(3, 2, 12, 1, 255));
  EXPECT_TRUE(s.st.bm.darkest == solid(3, 2, 10, 0, 254));
  EXPECT_TRUE(s.st.bm.brightest == solid(3, 2, 13, 1, 255));
  EXPECT_EQ(s.st.list.lines,
            (std::vector<std::string>{"[_] qvmean.bmp", "[_] note.bmp", "[X] a.bmp", "[X] b.bmp"}));
  EXPECT_EQ(s.st.list.marked, 2);
  EXPECT_EQ(ui.labels, std::vector<std::string>{"Averaging"});
  EXPECT_EQ(s.st.progressTotal, 2);
  EXPECT_EQ(ui.readies, 1);
  EXPECT_EQ(ui.resultCaptions.back(), "TAVELON: R e s u l t  qvmean.bmp");
  EXPECT_EQ(s.st.list.caption.substr(0, 3), "2/2");

  // Again: the file is written again, the list keeps one entry.
  s.add("c.bmp", grey(3, 2, 100));
  Averagemarked1Click({}, s.st, ui);
  EXPECT_TRUE(s.read("qvmean.bmp") == solid(3, 2, 41, 34, 203));
  EXPECT_EQ(s.st.list.count(), 5);
  EXPECT_EQ(s.st.list.lines[0], "[_] qvmean.bmp");
}

TEST(Averaging, OriginalNamePartAndPrefix) {
  SeriesFolder s;
  s.add("first.shot.bmp", grey(2, 2, 10));
  s.add("b.bmp", grey(2, 2, 20));
  s.st.addOriginalName = true;
  s.st.outputPrefix = "zz";
  s.st.saveAs = ".png";
  ScriptPort ui;
  const CorrectionReport r = Averagemarked1Click({}, s.st, ui);
  EXPECT_EQ(r.written, std::vector<std::string>{"zzmean_first.shot.png"});
  EXPECT_EQ(s.st.originalNamePart, "_first.shot");
  EXPECT_TRUE(s.read("zzmean_first.shot.png") == grey(2, 2, 15));

  s.st.addOriginalName = false;
  Averagemarked1Click({}, s.st, ui);
  EXPECT_EQ(s.st.originalNamePart, "");
  EXPECT_EQ(s.st.lastGeneratedName, "zzmean.png");
}

// 300 frames: d = 2, so each value is halved before it is added and the mean is even. The
// 16-bit sums stay in range even where every frame holds 255.
TEST(Averaging, ThreeHundredFramesUseThePreDivisor) {
  SeriesFolder s;
  for (int i = 0; i < 300; ++i) {
    Bitmap f(3, 1);
    uint8_t* p = f.row(0);
    p[0] = 11;                                     // 11 div 2 = 5 -> 10
    p[1] = 255;                                    // 127 * 300 fits; the mean is 254
    p[2] = static_cast<uint8_t>(i < 150 ? 3 : 4);  // halves 1 and 2: 4 (plain mean 3.5)
    for (int k = 3; k < 9; ++k) p[k] = static_cast<uint8_t>(i % 2 ? 201 : 0);  // 100*150 -> 100
    s.add("f" + std::to_string(1000 + i) + ".bmp", f);
  }
  ScriptPort ui;
  const CorrectionReport r = average(s.st, ui);
  EXPECT_EQ(r.frames, 300);
  const Bitmap& m = s.st.bm.mean;
  ASSERT_EQ(m.width(), 3);
  const uint8_t want[9] = {10, 254, 4, 100, 100, 100, 100, 100, 100};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.row(0)[k], want[k]) << k;
  EXPECT_EQ(ui.pumps, 301);
}

TEST(Averaging, StopKeepsTheMeanOfTheFramesAdded) {
  SeriesFolder s;
  for (int i = 0; i < 4; ++i) s.add("s" + std::to_string(i) + ".bmp", grey(2, 2, 10 * (i + 1)));
  s.st.stop = true;  // a stale stop is cleared at the start
  ScriptPort ui;
  ui.onPump = [&] {
    if (ui.pumps == 2) s.st.stop = true;
  };
  const CorrectionReport r = Averagemarked1Click({}, s.st, ui);
  EXPECT_EQ(r.frames, 2);
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(s.read("qvmean.bmp") == grey(2, 2, 15));  // (10 + 20 + 1) div 2
  EXPECT_EQ(ui.readies, ui.starts);
}

TEST(Averaging, FrameOfAnotherSizeStopsWithAnErrorAndClosesProgress) {
  SeriesFolder s;
  s.add("a.bmp", grey(4, 4, 1));
  s.add("b.bmp", grey(5, 4, 1));
  ScriptPort ui;
  EXPECT_THROW(Averagemarked1Click({}, s.st, ui), SizeError);
  EXPECT_EQ(ui.readies, ui.starts);
  EXPECT_FALSE(s.exists("qvmean.bmp"));
}

TEST(Averaging, NothingWithoutMarkedImages) {
  SeriesFolder s;
  s.add("a.bmp", grey(2, 2, 1), false);
  ScriptPort ui;
  EXPECT_FALSE(Averagemarked1Click({}, s.st, ui).ran);
  EXPECT_FALSE(Insertintermediateimages1Click({}, s.st, ui).ran);
  s.add("b.bmp", grey(2, 2, 1));
  EXPECT_FALSE(Insertintermediateimages1Click({}, s.st, ui).ran);
  EXPECT_EQ(ui.starts, 0);
  EXPECT_EQ(s.st.list.count(), 2);
}

TEST(Intermediate, NamesInsertAnIBeforeTheLastFourCharacters) {
  auto none = [](const std::string&) { return false; };
  EXPECT_EQ(intermediateName("x.jpg", none), "xi.jpg");
  EXPECT_EQ(intermediateName("photo.jpeg", none), "photoi.jpeg");
  EXPECT_EQ(intermediateName("scan.tiff", none), "scani.tiff");
  EXPECT_EQ(intermediateName("noext", none), "nioext");
  EXPECT_THROW(intermediateName("x.jpg", [](const std::string&) { return true; }), Error);
  EXPECT_EQ(intermediateName("ab", none), "iab");
  std::set<std::string> taken = {"xi.jpg", "xii.jpg"};
  EXPECT_EQ(intermediateName("x.jpg", [&](const std::string& n) { return taken.count(n) > 0; }),
            "xiii.jpg");
}

// a, b, c give a, ai, b, bi, c, all marked; each intermediate is the mean of the sharpened pair,
// and b is sharpened twice when it opens the second pair.
TEST(Intermediate, ThreeFramesGiveFiveMarkedEntries) {
  SeriesFolder s;
  const Bitmap a = test::patternBitmap(12, 10, PixelFormat::Bgr24, 1);
  const Bitmap b = test::patternBitmap(12, 10, PixelFormat::Bgr24, 2);
  const Bitmap c = test::patternBitmap(12, 10, PixelFormat::Bgr24, 3);
  s.add("a.bmp", a);
  s.add("skip.bmp", grey(12, 10, 0), false);
  s.add("b.bmp", b);
  s.add("c.bmp", c);
  s.st.stop = true;
  ScriptPort ui(&s.st);
  const CorrectionReport r = Insertintermediateimages1Click({}, s.st, ui);
  EXPECT_EQ(r.written, (std::vector<std::string>{"ai.bmp", "bi.bmp"}));
  EXPECT_EQ(s.st.list.lines, (std::vector<std::string>{"[X] a.bmp", "[_] skip.bmp", "[X] ai.bmp",
                                                       "[X] b.bmp", "[X] bi.bmp", "[X] c.bmp"}));
  EXPECT_EQ(s.st.list.marked, 5);
  EXPECT_FALSE(s.st.stop);
  EXPECT_EQ(ui.labels, std::vector<std::string>{"Inserting"});
  EXPECT_EQ(ui.readies, 1);

  auto sharp = [](Bitmap x) {
    unsharpmask(x, x, 1, 50);
    return x;
  };
  Bitmap ai = sharp(a), sb = sharp(b), bi = sharp(sb);
  meanOfPair(ai, sb);
  meanOfPair(bi, sharp(c));
  EXPECT_TRUE(s.read("ai.bmp") == ai);
  EXPECT_TRUE(s.read("bi.bmp") == bi);
  EXPECT_FALSE(s.read("ai.bmp") == s.read("a.bmp"));
  // Flat frames are not changed by the sharpening: (10 + 13 + 1) div 2.
  Bitmap p = grey(4, 4, 10);
  meanOfPair(p, grey(4, 4, 13));
  EXPECT_TRUE(p == grey(4, 4, 12));
}

// A name whose file exists, or was written earlier in the run, or would be written by the save
// under the save-as extension, gets a further "i".
TEST(Intermediate, TakenNamesGetAFurtherI) {
  SeriesFolder s;
  s.add("a.bmp", grey(4, 4, 10));
  s.add("a.png", grey(4, 4, 20));
  s.add("c.bmp", grey(4, 4, 30));
  test::writeBytes(s.dir.file("ci.bmp"), "not an image");
  s.st.saveAs = ".bmp";
  ScriptPort ui;
  const CorrectionReport r = Insertintermediateimages1Click({}, s.st, ui);
  // a.bmp + a.png -> ai.bmp; a.png + c.bmp -> "ai.png" would be saved as ai.bmp: aii.bmp.
  EXPECT_EQ(r.written, (std::vector<std::string>{"ai.bmp", "aii.bmp"}));
  EXPECT_TRUE(s.read("ai.bmp") == grey(4, 4, 15));
  EXPECT_TRUE(s.read("aii.bmp") == grey(4, 4, 25));
  EXPECT_EQ(s.st.list.lines, (std::vector<std::string>{"[X] a.bmp", "[X] ai.bmp", "[X] a.png",
                                                       "[X] aii.bmp", "[X] c.bmp"}));

  SeriesFolder t;
  t.add("x.bmp", grey(4, 4, 0));
  t.add("y.bmp", grey(4, 4, 2));
  test::writeBytes(t.dir.file("xi.bmp"), "taken");
  Insertintermediateimages1Click({}, t.st, ui);
  EXPECT_EQ(test::readBytes(t.dir.file("xi.bmp")), "taken");
  EXPECT_TRUE(t.read("xii.bmp") == grey(4, 4, 1));
  EXPECT_EQ(t.st.list.lines[1], "[X] xii.bmp");
}

}  // namespace
}  // namespace tavelon
