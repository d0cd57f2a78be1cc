// The stacking run on small series written into temporary folders: names, list entries, flags,
// the cache, step files, stopping, the four test runs, size errors, tiny frames and threads.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "raster/parallel.h"
#include "stack_support.h"
#include "stacking/stackrun.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::listSeries;
using test::RecordingPort;
using test::TempDir;

TEST(StackNames, ExampleAndEveryCode) {
  AppState st;
  st.saveAs = ".jpg";
  st.originalNamePart = originalNamePart("img_0001.jpg");
  StackParams p;
  // The name is built as qv, the original name part if there is one, stk# with the filter set,
  // then a code for each setting that needs one, and the ending.
  std::string n = resultName(st, p, "");
  EXPECT_EQ(n, "qv_img_0001stk#4_sup1.jpg");
  EXPECT_EQ(depthMapName(n), "qv_img_0001map#4_sup1.jpg");

  AppState s2;  // save-as "asis" becomes ".bmp" and stays so
  s2.skipCount = 2;
  s2.backgroundKind = kBgDarkest;
  StackFields f;
  f.filterSet = "2";
  f.minScore = "3";
  f.patch = "-3";
  f.preferLow = true;
  f.smart = false;
  f.fixedMix = "9";
  f.percent = "20";
  f.autoEnhance = true;
  // Order of the codes: skipped frames, minimum score, patch with its sign, low preference, fixed
  // mix, background, percentage, enhancement. _fil9 comes from fixedMix and appears because smart
  // is off.
  EXPECT_EQ(resultName(s2, paramsFromFields(f), ""),
            "qvstk#2_skip2_sup3_pa-3_Lo30_fil9_bgdark_pam20_en.bmp");
  EXPECT_EQ(s2.saveAs, ".bmp");

  struct Case {
    uint8_t bg;
    const char* code;
  } bgs[] = {{kBgColour, "_bgcol"},
             {kBgLastImage, "_bglast"},
             {kBgDarkBright, "_bgmix"},
             {kBgBrightest, "_bgbrit"},
             {kBgMean, ""}};
  // The background code is looked at alone here, with the other settings at their defaults; the
  // mean is the one kind of this table without a code.
  for (auto c : bgs) {
    AppState s;
    s.saveAs = ".png";
    s.backgroundKind = c.bg;
    EXPECT_EQ(resultName(s, StackParams{}, ""), std::string("qvstk#4_sup1") + c.code + ".png");
  }
  AppState s3;
  s3.saveAs = ".jpg";
  s3.timeStamp = true;
  s3.batchRun = true;
  s3.batchCounter = 3;
  StackFields g;
  g.minScore = "0";  // not above "0": no "_sup"
  g.preferHigh = true;
  // The stamp text comes first, then the batch counter padded to two digits, then qv: 3E5xU, 03,
  // qvstk#4_Hi30.
  EXPECT_EQ(resultName(s3, paramsFromFields(g), "3E5xU"), "3E5xU03qvstk#4_Hi30.jpg");
  s3.batchCounter = 12;
  EXPECT_EQ(depthMapName(resultName(s3, paramsFromFields(g), "3E5xU")), "3E5xU12qvmap#4_Hi30.jpg");
  // A source that is itself a result has stk# twice. Only the last one is replaced, so the
  // source's own name stays unchanged in the map's name.
  EXPECT_EQ(depthMapName("qv_qvstk#4_sup1stk#4_sup1.jpg"), "qv_qvstk#4_sup1map#4_sup1.jpg");
}

class StackRunTest : public ::testing::Test {
 protected:
  TempDir dir;
  AppState st;
  RecordingPort port;
  StackFields fields;
  // Writes n frames as img_0001 and so on and lists them marked. Results are saved as .bmp because
  // it loses nothing, so a file can be compared with the bitmap in memory.
  void series(int w, int h, int n) {
    listSeries(st, dir, makeDemoSeries(w, h, n, 0));
    st.saveAs = ".bmp";
  }
  bool exists(const std::string& name) { return fs::exists(dir.file(name)); }
};

TEST_F(StackRunTest, RunSavesResultAndDepthMapAndSetsState) {
  series(80, 60, 4);
  st.saveDepthMap = true;
  st.addOriginalName = true;
  std::vector<std::string> written;
  StackRunOptions o;
  o.written = [&](const std::string& p) { written.push_back(p); };
  BnGoStackClick(st, port, fields, o);
  // Four frames and two results. The results go to the top and stay unmarked, so the marked count
  // remains 4 and a further run does not stack them.
  ASSERT_EQ(st.list.count(), 6);
  EXPECT_EQ(st.list.lines[0], "[_] qv_img_0001stk#4_sup1.bmp");
  EXPECT_EQ(st.list.lines[1], "[_] qv_img_0001map#4_sup1.bmp");
  EXPECT_EQ(st.list.marked, 4);
  EXPECT_EQ(written, (std::vector<std::string>{dir.file("qv_img_0001stk#4_sup1.bmp"),
                                               dir.file("qv_img_0001map#4_sup1.bmp")}));
  EXPECT_TRUE(st.scored && st.backgroundReady && st.depthMapPresent && st.stackResultPresent);
  EXPECT_EQ(st.framesInLastStack, 4);
  EXPECT_EQ(st.lastOperationKind, kOpStacking);
  // The pass pumps once for each stacked frame; other tests use this count to see whether frames
  // were read again.
  EXPECT_EQ(port.pumps, 4);
  EXPECT_EQ(port.starts, 1);
  EXPECT_EQ(port.readies, 1);
  EXPECT_EQ(port.imageCaptions.back(), " Overlay: Stacked image + depth map ");
  EXPECT_EQ(port.resultCaptions.back(), "TAVELON: R e s u l t  qv_img_0001stk#4_sup1.bmp");
  EXPECT_EQ(decodeImageFile(dir.file("qv_img_0001stk#4_sup1.bmp")), st.bm.result);
  EXPECT_EQ(decodeImageFile(dir.file("qv_img_0001map#4_sup1.bmp")), st.bm.colourDepth);
}

TEST_F(StackRunTest, WithoutOverlayTheSameFilesAndNoImageWindow) {
  series(80, 60, 3);
  st.saveDepthMap = true;
  BnGoStackClick(st, port, fields);
  const Bitmap result = st.bm.result, depth = st.bm.colourDepth;
  AppState s2;
  // The same frames under other names in the same folder. Both runs save under the same result
  // name, so the bitmaps in memory are compared, not the files.
  test::listSeries(s2, dir, makeDemoSeries(80, 60, 3, 0), "other_");
  s2.saveAs = ".bmp";
  s2.saveDepthMap = true;
  RecordingPort p2;
  StackRunOptions o;
  o.overlay = false;
  StackFields f2;
  BnGoStackClick(s2, p2, f2, o);
  EXPECT_EQ(s2.bm.result, result);
  EXPECT_EQ(s2.bm.colourDepth, depth);
  EXPECT_TRUE(s2.bm.overlay.empty());
  EXPECT_TRUE(p2.imageCaptions.empty());
  EXPECT_FALSE(st.bm.overlay.empty());
}

TEST_F(StackRunTest, CachedPassOnlyRecomposes) {
  series(80, 60, 3);
  BnGoStackClick(st, port, fields);
  Bitmap first = st.bm.result;
  // The result is entry 0, so counting back from the end removes the three frames (entries 3, 2
  // and 1) from disk while they stay in the list.
  for (int i = 0; i < 3; ++i) fs::remove(dir.file(st.list.nameAt(st.list.count() - 1 - i)));
  BnGoStackClick(st, port, fields);  // no frame can be read: only a recomposition succeeds
  EXPECT_EQ(st.bm.result, first);
  EXPECT_EQ(st.list.count(), 4);  // the same name again, one entry
  EXPECT_EQ(port.pumps, 3);
  fields.patch = "2";
  fields.minScore = "2";  // p = 0: the pass stays valid
  applyStackChange(st, StackChange::MinScore, 0);
  // The frames are still gone from disk, so this run can succeed only if patch and minimum score
  // are applied in the composition.
  BnGoStackClick(st, port, fields);
  EXPECT_TRUE(exists("qvstk#4_sup2_pa2.bmp"));
  EXPECT_EQ(st.list.lines[0], "[_] qvstk#4_sup2_pa2.bmp");
}

TEST_F(StackRunTest, StepFilesCountSkippedFramesAndStayOutOfTheList) {
  series(40, 30, 12);
  st.exportSteps = true;
  BnGoStackClick(st, port, fields);
  for (int i = 1; i <= 12; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "step_%03d.bmp", i);
    EXPECT_TRUE(exists(n)) << n;
  }
  EXPECT_EQ(st.list.count(), 13);
  for (const auto& l : st.list.lines) EXPECT_EQ(l.find("step_"), std::string::npos);

  TempDir other;
  AppState s2;
  listSeries(s2, other, makeDemoSeries(40, 30, 7, 0));
  s2.exportSteps = true;
  s2.skipCount = 2;  // frames k = 7, 4, 1 are stacked: steps 1, 4 and 7
  BnGoStackClick(s2, port, fields);
  for (int i = 1; i <= 7; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "step_%03d.bmp", i);
    // The pass goes up from the lowest entry, so frame k has step number 8 - k; skipped frames use
    // up their numbers: 7, 4, 1 give 001, 004, 007.
    EXPECT_EQ(fs::exists(other.file(n)), i == 1 || i == 4 || i == 7) << n;
  }
}

TEST_F(StackRunTest, StoppedPassIsComposedAndSaved) {
  series(60, 40, 5);
  port.onPump = [&](int n) {
    // The stop is asked for in the second pump; the pass then ends without a third, and what was
    // merged so far is still composed.
    if (n == 2) st.stop = true;
  };
  BnGoStackClick(st, port, fields);
  EXPECT_EQ(port.pumps, 2);
  EXPECT_TRUE(exists("qvstk#4_sup1.bmp"));
  EXPECT_TRUE(st.scored);
  EXPECT_TRUE(st.stackResultPresent);
}

TEST_F(StackRunTest, TestFourWritesFourResultsAndStopsCleanly) {
  series(60, 40, 3);
  fields.test4 = true;
  BnGoStackClick(st, port, fields);
  for (const char* n :
       {"qvstk#4_fil9.bmp", "qvstk#4_fil2.bmp", "qvstk#4_sup6.bmp", "qvstk#4_sup1.bmp"})
    EXPECT_TRUE(exists(n)) << n;
  EXPECT_EQ(port.pumps, 3);  // p = 0: one frame pass serves all four runs
  // The four runs use other values for minimum score and smart mixing, as the names with _sup6 and
  // _fil2 show; the caller's fields must hold their own values afterwards.
  EXPECT_EQ(fields.minScore, "1");
  EXPECT_TRUE(fields.smart);
  EXPECT_TRUE(fields.test4);

  TempDir other;
  AppState s2;
  listSeries(s2, other, makeDemoSeries(60, 40, 3, 0));
  s2.saveAs = ".bmp";
  StackFields f2;
  f2.test4 = true;
  f2.percent = "20";  // the minimum score now belongs to the pass: runs 3 and 4 read again
  RecordingPort p2;
  p2.onPump = [&](int n) {
    // Runs 1 and 2 share one pass of three pumps, so pump 4 is the first frame of run 3. The stop
    // ends that pass, run 3 is saved and run 4 does not start.
    if (n == 4) s2.stop = true;  // during the pass of run 3
  };
  BnGoStackClick(s2, p2, f2);
  EXPECT_TRUE(fs::exists(other.file("qvstk#4_fil9_pam20.bmp")));
  EXPECT_TRUE(fs::exists(other.file("qvstk#4_fil2_pam20.bmp")));
  EXPECT_TRUE(fs::exists(other.file("qvstk#4_sup6_pam20.bmp")));  // stopped pass: still saved
  EXPECT_FALSE(fs::exists(other.file("qvstk#4_sup1_pam20.bmp")));
}

TEST_F(StackRunTest, SizeMismatchIsRefusedBeforeAnythingIsWritten) {
  st.list.folder = dir.folder();
  st.saveAs = ".bmp";
  st.exportSteps = true;
  auto frames = makeDemoSeries(64, 48, 3, 0);
  writeImageFile(frames[0], dir.file("a.bmp"), ".bmp");
  writeImageFile(test::patternBitmap(50, 48), dir.file("b.bmp"), ".bmp");
  writeImageFile(frames[2], dir.file("c.bmp"), ".bmp");
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) st.list.addMarked(n);
  // The topmost entry is read first (and compared with the lowest) even with step files on;
  // a middle one is refused when it is read, before anything of it is used or saved.
  for (const char* top : {"b.bmp", "a.bmp"}) {
    if (std::string(top) == "b.bmp") std::swap(st.list.lines[0], st.list.lines[1]);
    // Step files are on only while b.bmp is on top. With a.bmp on top the lowest frame c.bmp is
    // stacked before b.bmp is reached, and its step file would upset the count of three files
    // below.
    st.exportSteps = std::string(top) == "b.bmp";
    try {
      BnGoStackClick(st, port, fields);
      FAIL() << "no size error";
    } catch (const SizeError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(dir.file("b.bmp")), std::string::npos) << m;
      EXPECT_NE(m.find("50 x 48"), std::string::npos) << m;
      EXPECT_NE(m.find("64 x 48"), std::string::npos) << m;
      EXPECT_NE(m.find("c.bmp"), std::string::npos) << m;
    }
    // Undoes the swap above, so the second round starts with a, b, c.
    std::swap(st.list.lines[0], st.list.lines[1]);
    EXPECT_FALSE(st.scored);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  }
}

TEST_F(StackRunTest, UnreadableFrameDecodedAheadStopsTheRunWithItsName) {
  // Frames are decoded ahead of their turn; a broken one is reported when its turn comes, and
  // the decodes still running behind it are waited for.
  series(64, 48, 8);
  // The frame is overwritten after it was listed, so the list still names it.
  test::writeBytes(dir.file("img_0004.bmp"), "BM this is not a bitmap");
  try {
    BnGoStackClick(st, port, fields);
    FAIL() << "no read error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("img_0004.bmp")), std::string::npos) << e.what();
  }
  EXPECT_EQ(port.pumps, 4);  // img_0008 .. img_0005 were stacked
  EXPECT_FALSE(st.scored);
  EXPECT_FALSE(exists("qvstk#4_sup1.bmp"));
}

TEST_F(StackRunTest, TinyFramesAreStackedWithoutACrash) {
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 5}, {7, 2}, {13, 11}})
    for (const char* set : {"1", "4", "5"}) {
      // The result name does not depend on the frame size, so a folder of its own keeps a file of
      // an earlier size from satisfying the check.
      TempDir d;
      AppState s;
      listSeries(s, d,
                 {test::patternBitmap(w, h, PixelFormat::Bgr24, 1),
                  test::patternBitmap(w, h, PixelFormat::Bgr24, 2)});
      s.saveAs = ".bmp";
      s.saveDepthMap = true;
      StackFields f;
      f.filterSet = set;
      f.minScore = "3";
      f.patch = "2";
      f.percent = "40";
      BnGoStackClick(s, port, f);
      EXPECT_EQ(s.bm.result.width(), w);
      EXPECT_TRUE(fs::exists(d.file("qvstk#" + std::string(set) + "_sup3_pa2_pam40.bmp")));
    }
}

TEST_F(StackRunTest, NonNumberFieldEndsTheRunBeforeAnything) {
  series(40, 30, 2);
  fields.percent = "ten";
  try {
    BnGoStackClick(st, port, fields);
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'ten' is not a valid integer value");
  }
  // The field is converted before the progress window opens and before a result is listed.
  EXPECT_EQ(port.starts, 0);
  EXPECT_EQ(st.list.count(), 2);
}

TEST_F(StackRunTest, OneMarkedImageDoesNothing) {
  series(40, 30, 2);
  // Character 1 of a line is the mark between the brackets. Writing it directly passes by the
  // count, so recount must follow; one marked image is too few for a stack.
  st.list.lines[1][1] = '_';
  st.list.recount();
  BnGoStackClick(st, port, fields);
  EXPECT_EQ(port.starts, 0);
  EXPECT_EQ(st.list.count(), 2);
}

TEST_F(StackRunTest, ThreadCountDoesNotChangeAByte) {
  auto frames = makeDemoSeries(301, 203, 5, 1.0);
  struct Setting {
    const char *set, *min, *patch, *pc;
    bool smart;
    uint8_t bg;
  } settings[] = {{"4", "1", "0", "0", true, kBgMean},
                  {"1", "3", "2", "30", false, kBgDarkBright},
                  {"5", "2", "-2", "60", true, kBgBrightest}};
  for (const auto& s : settings) {
    Bitmap out[2][4];
    for (int t = 0; t < 2; ++t) {
      // Round 0 runs on one thread, round 1 with the setting 0, which is also what later tests in
      // this process find.
      setThreadCount(t == 0 ? 1 : 0);
      TempDir d;
      AppState a;
      listSeries(a, d, frames);
      a.backgroundKind = s.bg;
      StackFields f;
      f.filterSet = s.set;
      f.minScore = s.min;
      f.patch = s.patch;
      f.percent = s.pc;
      f.smart = s.smart;
      f.autoEnhance = true;
      BnGoStackClick(a, port, f);
      // The maps are compared besides the result, since a difference in them need not show in the
      // picture.
      out[t][0] = a.bm.result;
      out[t][1] = a.bm.levelMap;
      out[t][2] = a.bm.colourDepth;
      out[t][3] = a.bm.overlay;
    }
    setThreadCount(0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[0][k], out[1][k]) << "set " << s.set << " map " << k;
  }
}

// With more than one thread the next frame is scored while the current one is merged; what is
// scored ahead must count only at its turn: a stop leaves it out of the maps and background,
// and a frame of another size still stops the run after the step file of the frame before it.
TEST_F(StackRunTest, FrameScoredAheadCountsOnlyAtItsTurn) {
  auto frames = makeDemoSeries(120, 80, 5, 1.0);
  Bitmap out[2][3];
  for (int t = 0; t < 2; ++t) {
    setThreadCount(t == 0 ? 1 : 0);
    TempDir d;
    AppState a;
    listSeries(a, d, frames);
    a.saveAs = ".bmp";
    RecordingPort rp;
    rp.onPump = [&](int n) {
      if (n == 2) a.stop = true;
    };
    BnGoStackClick(a, rp, fields);
    EXPECT_EQ(rp.pumps, 2);
    out[t][0] = a.bm.result;
    out[t][1] = a.bm.levelMap;
    // With more threads a third frame may already be scored at the stop; the mean would differ if
    // it had been added.
    out[t][2] = a.bm.mean;
  }
  setThreadCount(0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[0][k], out[1][k]) << "map " << k;

  st.list.folder = dir.folder();
  st.saveAs = ".bmp";
  st.exportSteps = true;
  auto small = makeDemoSeries(64, 48, 3, 0);
  writeImageFile(small[0], dir.file("a.bmp"), ".bmp");
  // Only the height differs. b.bmp is in the middle, so it passes the early check of the topmost
  // and lowest entries and is refused at its turn, after step_001 of c.bmp.
  writeImageFile(test::patternBitmap(64, 40), dir.file("b.bmp"), ".bmp");
  writeImageFile(small[2], dir.file("c.bmp"), ".bmp");
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) st.list.addMarked(n);
  try {
    BnGoStackClick(st, port, fields);
    FAIL() << "no size error";
  } catch (const SizeError& e) {
    EXPECT_NE(std::string(e.what()).find("64 x 40"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(exists("step_001.bmp"));
  EXPECT_FALSE(exists("step_002.bmp"));
  EXPECT_FALSE(exists("qvstk#4_sup1.bmp"));
}

}  // namespace
}  // namespace tavelon
