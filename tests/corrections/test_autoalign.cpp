// The auto-align command over a folder of generated frames: reference walk, xy copies in place
// of the marked entries, captions, stop, skipped sizes, errors; and the align CLI.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "base/error.h"
#include "app/imagefiles.h"
#include "corrections/align_fixtures.h"
#include "corrections/autoalign.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::centralMad;
using test::sceneView;
using test::TempDir;

// Records what the command shows; pump runs a hook (to press "Stop" mid-run).
class RecordingPort : public UserPort {
 public:
  std::vector<std::string> informs, captions;
  int starts = 0, readies = 0, pumps = 0;
  std::function<void()> onPump;
  Answer confirm(const std::string&, Buttons) override { return Answer::No; }
  void inform(const std::string& t) override { informs.push_back(t); }
  // Errors go into the same list as informs, with a prefix, so a check that informs is empty or
  // holds one text also rules out a stray error message.
  void showError(const std::string& t) override { informs.push_back("error: " + t); }
  void progressStart() override { ++starts; }
  void progressReady() override { ++readies; }
  void pump() override {
    ++pumps;
    if (onPump) onPump();
  }
  // Only the caption is kept, so tests judge the pixels from the written files and use the
  // captions to count what was shown.
  void showResult(const Bitmap&, const std::string& caption) override {
    captions.push_back(caption);
  }
};

// Builds a list from one character per entry: "X_" gives "[X] f0" and "[_] f1". No files stand
// behind these names, so it suits only tests in which no frame is loaded.
ImageList listOf(const std::string& marks) {
  ImageList l;
  for (size_t i = 0; i < marks.size(); ++i)
    l.lines.push_back(std::string(marks[i] == 'X' ? "[X] " : "[_] ") + "f" + std::to_string(i));
  // The lines are filled in directly, so the list's totals must be recounted before the list is
  // used.
  l.recount();
  return l;
}

TEST(AutoAlign, ReferenceWalk) {
  // The expected value is an index into the whole list, not a rank among the marked entries:
  // "__XXXX__" gives 3, the second of four marked. An even count takes the lower middle ("XXXX"
  // gives 1), and the result can be an unmarked entry ("X_X" gives 1). One entry or none gives -1.
  struct Case {
    const char* marks;
    int reference;
  } cases[] = {
      {"XX", 0},  {"XXX", 1},  {"XXXX", 1},     {"XXXXX", 2}, {"__XXXX__", 3}, {"_XXXXX_", 3},
      {"X_X", 1}, {"_XX_", 1}, {"XXXXXXXX", 3}, {"X", -1},    {"", -1},        {"__", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(alignmentReference(listOf(c.marks)), c.reference) << c.marks;
}

TEST(AutoAlign, CaptionsFollowTheOptions) {
  AppState st;
  // A fresh AppState has resizing on and rotation off, and these lines pin those defaults as well
  // as the texts.
  EXPECT_EQ(alignCommandCaption(st), "Auto-align positions && resize");
  EXPECT_EQ(resizeOptionCaption(st), "[Resize during alignment]= On");
  EXPECT_EQ(rotationOptionCaption(st), "[Correct rotation w/ alignment]= Off");
  st.resizeDuringAlignment = false;
  st.rotationCheck = true;
  EXPECT_EQ(alignCommandCaption(st), "Auto-align positions (resize= Off)");
  EXPECT_EQ(resizeOptionCaption(st), "[Resize during alignment]= Off");
  EXPECT_EQ(rotationOptionCaption(st), "[Correct rotation w/ alignment]= On");
}

TEST(AutoAlign, TooFewEntriesOrMarksChangeNothing) {
  struct Case {
    const char* marks;
    const char* message;
  } cases[] = {{"", kAlignTooFewEntries},
               {"X", kAlignTooFewEntries},
               {"X_", kAlignTooFewMarked},
               {"_X__", kAlignTooFewMarked},
               {"___", kAlignTooFewMarked}};
  // The number of entries is judged before the number of marks: "X" falls short on both counts and
  // gets the message about entries.
  for (const auto& c : cases) {
    AppState st;
    st.list = listOf(c.marks);
    // Set beforehand because a run that goes through clears this flag; a refused one must leave it
    // alone.
    st.scored = true;
    const auto before = st.list.lines;
    RecordingPort ui;
    const AutoAlignReport r = Autoadjustxypositions1Click(st, ui);
    EXPECT_FALSE(r.ran) << c.marks;
    ASSERT_EQ(ui.informs.size(), 1u) << c.marks;
    EXPECT_EQ(ui.informs[0], c.message);
    EXPECT_EQ(st.list.lines, before);
    EXPECT_EQ(ui.starts, 0);
    EXPECT_TRUE(st.scored);
  }
}

// A folder of drifting frames written as BMP (lossless), entries as given.
struct Series {
  TempDir dir;
  AppState st;
  // Holds unmarked frames too, so frames[i] stays the source of list line i even after the run has
  // renamed that line.
  std::vector<Bitmap> frames;
  // names[i] with its drift (dx, dy) in pixels; size w x h unless given.
  void add(const std::string& name, bool marked, double dx, double dy, int w = 320, int h = 240) {
    frames.push_back(sceneView(w, h, dx, dy));
    writeImageFile(frames.back(), dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    st.list.recount();
  }
  Series() { st.list.folder = dir.folder(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
};

TEST(AutoAlign, XyCopiesReplaceTheMarkedEntries) {
  Series s;
  s.add("a.bmp", true, -8, 4);
  s.add("b.bmp", true, -4, 2);
  s.add("note.bmp", false, 30, 30);
  s.add("c.bmp", true, 0, 0);  // the reference (middle of five marked)
  s.add("d.bmp", true, 4, -2);
  s.add("e.bmp", true, 8, -4);
  // Bytes are taken before the run to prove that the sources are neither moved nor rewritten.
  std::vector<std::string> sourceBytes;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"})
    sourceBytes.push_back(test::readBytes(s.dir.file(n)));
  s.st.scored = true;
  RecordingPort ui;
  const AutoAlignReport r = Autoadjustxypositions1Click(s.st, ui);

  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.reference, 3);
  // Writing order differs from list order: the reference first, then backwards from it to the
  // start (b, a), then forwards to the end (d, e).
  EXPECT_EQ(r.written,
            (std::vector<std::string>{"xyc.bmp", "xyb.bmp", "xya.bmp", "xyd.bmp", "xye.bmp"}));
  // Each copy takes over the line and mark of its source, so positions do not shift and the
  // unmarked note stays where it was.
  EXPECT_EQ(s.st.list.lines,
            (std::vector<std::string>{"[X] xya.bmp", "[X] xyb.bmp", "[_] note.bmp", "[X] xyc.bmp",
                                      "[X] xyd.bmp", "[X] xye.bmp"}));
  EXPECT_EQ(s.st.list.marked, 5);
  EXPECT_FALSE(s.st.scored);
  EXPECT_FALSE(s.exists("xynote.bmp"));
  int k = 0;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"})
    EXPECT_EQ(test::readBytes(s.dir.file(n)), sourceBytes[k++]) << n;

  // Each copy is much closer to the reference than its source.
  const Bitmap ref = s.frames[3];
  // The reference is copied without resampling, so its pixels must match exactly, not just
  // closely.
  EXPECT_TRUE(decodeImageFile(s.dir.file("xyc.bmp")) == ref);
  // Index 2 is the unmarked note and 3 the reference, so neither is measured. nameAt gives the xy
  // copy here, while frames[i] still holds the drifted source.
  for (int i : {0, 1, 4, 5}) {
    const Bitmap aligned = decodeImageFile(s.dir.file(s.st.list.nameAt(i)));
    EXPECT_LT(centralMad(aligned, ref), centralMad(s.frames[i], ref) * 0.3) << i;
  }

  EXPECT_EQ(s.st.progressLabel, "Alignment");
  EXPECT_EQ(s.st.progressTotal, 5);
  EXPECT_EQ(ui.starts, 1);
  EXPECT_EQ(ui.readies, 1);
  // The total counts all five marked frames, but the reference is not pumped for, which leaves
  // four.
  EXPECT_EQ(ui.pumps, 4);
  // Five progress captions, then the closing one.
  ASSERT_EQ(ui.captions.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui.captions[i], "TAVELON: Alignment in progress...");
  EXPECT_EQ(ui.captions.back(), "Alignment done.");
  EXPECT_TRUE(ui.informs.empty());
}

// "Stop" pressed while the first frame before the reference is shown: the rest of that pass
// and the whole second pass are skipped, the reference copy is still reloaded.
TEST(AutoAlign, StopDuringTheFirstPass) {
  Series s;
  // The drift 3 * i - 6 runs -6, -3, 0, 3, 6, 9, so it is zero at s2, the lower middle of six and
  // therefore the reference.
  for (int i = 0; i < 6; ++i) s.add("s" + std::to_string(i) + ".bmp", true, 3 * i - 6, 0);
  RecordingPort ui;
  ui.onPump = [&] { s.st.stop = true; };
  s.st.stop = true;  // a stale stop from an earlier run is cleared at the start
  const AutoAlignReport r = Autoadjustxypositions1Click(s.st, ui);
  EXPECT_EQ(r.reference, 2);
  EXPECT_TRUE(r.stopped);
  // The reference s2 is copied first, then s1; its pump sets the stop, so s0 and everything after
  // s2 keep their source entries.
  EXPECT_EQ(s.st.list.lines, (std::vector<std::string>{"[X] s0.bmp", "[X] xys1.bmp", "[X] xys2.bmp",
                                                       "[X] s3.bmp", "[X] s4.bmp", "[X] s5.bmp"}));
  EXPECT_FALSE(s.exists("xys0.bmp"));
  EXPECT_FALSE(s.exists("xys3.bmp"));
  EXPECT_EQ(s.st.loadedName, "xys2.bmp");
  EXPECT_EQ(ui.pumps, 1);
  EXPECT_EQ(ui.readies, 1);
  EXPECT_EQ(ui.captions.back(), "Alignment done.");
}

TEST(AutoAlign, FramesOfAnotherSizeAreSkippedAndNamed) {
  Series s;
  s.add("p.bmp", true, -3, 0);
  s.add("q.bmp", true, 0, 0);
  s.add("wide.bmp", true, 3, 0, 330, 240);
  s.add("r.bmp", true, 6, 0);
  RecordingPort ui;
  const AutoAlignReport r = Autoadjustxypositions1Click(s.st, ui);
  EXPECT_EQ(r.reference, 1);
  EXPECT_EQ(r.skipped, std::vector<std::string>{"wide.bmp"});
  // The skipped frame keeps its own name and its mark, and the frame after it is still processed.
  EXPECT_EQ(s.st.list.lines, (std::vector<std::string>{"[X] xyp.bmp", "[X] xyq.bmp", "[X] wide.bmp",
                                                       "[X] xyr.bmp"}));
  EXPECT_FALSE(s.exists("xywide.bmp"));
  ASSERT_EQ(ui.informs.size(), 1u);
  // The size in the message is that of the reference, not of the skipped frame.
  EXPECT_EQ(ui.informs[0], std::string(kAlignSizeSkipped) + " (320x240):\rwide.bmp");
  // r.bmp was aligned to the reference copy, not to the skipped frame.
  const Bitmap aligned = decodeImageFile(s.dir.file("xyr.bmp"));
  EXPECT_LT(centralMad(aligned, s.frames[1]), centralMad(s.frames[3], s.frames[1]) * 0.3);
}

TEST(AutoAlign, UnreadableFrameEndsTheRunWithItsErrorAndClosesProgress) {
  Series s;
  s.add("g0.bmp", true, 0, 0);
  s.add("g1.bmp", true, 2, 0);
  s.add("g2.bmp", true, 4, 0);
  // Overwrites g0 after it was listed. The text begins with the BMP signature but has no valid
  // header behind it, so decoding fails.
  test::writeBytes(s.dir.file("g0.bmp"), "BM not really a bitmap");
  RecordingPort ui;
  EXPECT_THROW(Autoadjustxypositions1Click(s.st, ui), FileError);
  EXPECT_EQ(ui.starts, 1);
  // Progress must be closed even when an exception leaves the command.
  EXPECT_EQ(ui.readies, 1);
  // With three marked the reference is g1, so its entry is already replaced when g0, next in the
  // backward pass, fails. Finished work is not rolled back.
  EXPECT_EQ(s.st.list.lines[1], "[X] xyg1.bmp");  // the reference copy was written before
  EXPECT_EQ(s.st.list.lines[0], "[X] g0.bmp");
}

TEST(AlignCli, WritesXyCopiesAndPrintsThemInListOrder) {
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    writeImageFile(sceneView(200, 150, 4 * i, 0), dir.file("k" + std::to_string(i) + ".bmp"),
                   ".bmp");
  const auto r = test::runCli(
      {"align", "--no-resize", dir.file("k0.bmp"), dir.file("k1.bmp"), dir.file("k2.bmp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // k1 is the reference and is written first, yet the paths must come out in list order.
  EXPECT_EQ(r.out, dir.file("xyk0.bmp") + "\n" + dir.file("xyk1.bmp") + "\n" +
                       dir.file("xyk2.bmp") + "\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::filesystem::exists(dir.file("xyk" + std::to_string(i) + ".bmp")));
}

TEST(AlignCli, BadArguments) {
  TempDir dir, other;
  writeImageFile(sceneView(40, 30), dir.file("a.bmp"), ".bmp");
  writeImageFile(sceneView(40, 30), other.file("b.bmp"), ".bmp");
  // Each case breaks a single rule, so its message cannot come from another check; "--fast" is
  // given two file names for that reason.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"align", dir.file("a.bmp")}, "at least two image files are needed"},
      {{"align", "--fast", dir.file("a.bmp"), dir.file("a.bmp")}, "unknown option '--fast'"},
      {{"align", dir.file("a.bmp"), other.file("b.bmp")}, "all files must lie in one folder"},
      {{"align", dir.file("a.bmp"), dir.file("notes.txt")}, "is not a readable image type"},
  };
  for (const auto& c : cases) {
    const auto r = test::runCli(c.args);
    // Exit code 2 stands for bad arguments, 1 for a failure such as a missing file.
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // A missing file is found before anything is written.
  const auto r = test::runCli({"align", dir.file("a.bmp"), dir.file("gone.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("gone.bmp: no such file"), std::string::npos) << r.err;
  // Of two files the first is the reference, whose copy would be written first, so the absence of
  // xya.bmp shows that the check came earlier.
  EXPECT_FALSE(std::filesystem::exists(dir.file("xya.bmp")));
}

}  // namespace
}  // namespace tavelon
