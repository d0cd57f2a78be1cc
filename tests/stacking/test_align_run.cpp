// Align inside the stacking run: "1x" registers a drifting series during the frame pass, "2x"
// first replaces the marked entries by aligned "xy" copies; the names; the CLI's --align.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "stack_support.h"
#include "stacking/stackrun.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;
using test::runCli;
using test::TempDir;

// Mean absolute byte difference over the central half (each way) of two bitmaps.
double centralDifference(const Bitmap& a, const Bitmap& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  const int W = a.width(), H = a.height();
  double sum = 0;
  long n = 0;
  for (int y = H / 4; y < 3 * H / 4; ++y)
    for (int k = 3 * (W / 4); k < 3 * (3 * W / 4); ++k, ++n)
      sum += std::abs(a.row(y)[k] - b.row(y)[k]);
  return n ? sum / n : 0;
}

// Lists the frames last to first: the lowest entry, processed first and so the reference the
// alignment registers to, is frame 0, the one without drift.
void listReversed(AppState& st, const TempDir& d, const std::vector<Bitmap>& frames) {
  std::vector<Bitmap> rev(frames.rbegin(), frames.rend());
  test::listSeries(st, d, rev);
  st.saveAs = ".bmp";
}

Bitmap stackSeries(const std::vector<Bitmap>& frames, bool align, std::string* name = nullptr,
                   AlignMethod method = AlignMethod::Classic, bool blend = false) {
  TempDir d;
  AppState st;
  listReversed(st, d, frames);
  st.alignMethod = method;
  StackFields f;
  f.align = align;
  f.blend = blend;
  RecordingPort port;
  BnGoStackClick(st, port, f);
  EXPECT_TRUE(st.stackResultPresent);
  if (name) *name = st.lastGeneratedName;
  return st.bm.result;
}

TEST(AlignRun, OneXBringsADriftingStackCloseToTheStillOne) {
  const int W = 320, H = 240, N = 6;
  const Bitmap still = stackSeries(makeDemoSeries(W, H, N, 0), false);
  const auto drifting = makeDemoSeries(W, H, N, 1.0);
  std::string name;
  const Bitmap plain = stackSeries(drifting, false);
  const Bitmap aligned = stackSeries(drifting, true, &name);
  const double before = centralDifference(plain, still), after = centralDifference(aligned, still);
  RecordProperty("unaligned", std::to_string(before));
  RecordProperty("aligned", std::to_string(after));
  EXPECT_GT(before, 4.0);  // the drift is large enough to ghost
  EXPECT_LT(after, 0.4 * before) << "unaligned " << before << ", aligned " << after;
  EXPECT_EQ(name, "qvstk#4_sup1_al1.bmp");
}

TEST(AlignRun, OneXPreciseRegistersThePassAndTheBlendReplay) {
  const int W = 320, H = 240, N = 6;
  const auto drifting = makeDemoSeries(W, H, N, 1.0);
  for (bool blend : {false, true}) {
    const Bitmap still =
        stackSeries(makeDemoSeries(W, H, N, 0), false, nullptr, AlignMethod::Classic, blend);
    const Bitmap plain = stackSeries(drifting, false, nullptr, AlignMethod::Precise, blend);
    std::string name;
    const Bitmap aligned = stackSeries(drifting, true, &name, AlignMethod::Precise, blend);
    const double before = centralDifference(plain, still),
                 after = centralDifference(aligned, still);
    RecordProperty(blend ? "precise blend aligned" : "precise aligned", std::to_string(after));
    EXPECT_LT(after, 0.4 * before)
        << "blend " << blend << ": unaligned " << before << ", aligned " << after;
    EXPECT_EQ(name, blend ? "qvstk#4_sup1_al1_ap_mb.bmp" : "qvstk#4_sup1_al1_ap.bmp");
  }
  // A drift-free series stays as it is, also through the blend's replay.
  const auto still = makeDemoSeries(160, 120, 4, 0);
  for (bool blend : {false, true})
    EXPECT_EQ(stackSeries(still, true, nullptr, AlignMethod::Precise, blend),
              stackSeries(still, false, nullptr, AlignMethod::Classic, blend))
        << blend;
}

TEST(AlignRun, OneXOnAStillSeriesChangesNothing) {
  const auto still = makeDemoSeries(160, 120, 4, 0);
  EXPECT_EQ(stackSeries(still, true), stackSeries(still, false));
}

TEST(AlignRun, TwoXReplacesTheMarkedEntriesByXyCopiesFirst) {
  TempDir d;
  AppState st;
  const auto frames = makeDemoSeries(200, 150, 5, 2.0);
  listReversed(st, d, frames);
  // An unmarked entry stays as it is and is not aligned.
  st.list.lines[0][1] = '_';
  st.list.recount();
  const std::string unmarked = st.list.nameAt(0);
  StackFields f;
  f.align = f.align2x = true;
  RecordingPort port;
  std::vector<std::string> written;
  StackRunOptions o;
  o.written = [&](const std::string& p) { written.push_back(p); };
  BnGoStackClick(st, port, f, o);
  ASSERT_TRUE(st.stackResultPresent);
  // The result entry on top, then the five entries: four xy copies, the unmarked one.
  ASSERT_EQ(st.list.count(), 6);
  EXPECT_EQ(st.list.lines[0], "[_] qvstk#4_sup1_al2.bmp");
  for (int i = 1; i < 6; ++i) {
    const std::string n = st.list.nameAt(i);
    if (i == 1) {
      EXPECT_EQ(st.list.lines[i], "[_] " + unmarked);
    } else {
      EXPECT_EQ(n.rfind("xy", 0), 0u) << n;
      EXPECT_TRUE(st.list.isMarked(i)) << n;
      EXPECT_TRUE(fs::exists(d.file(n))) << n;
    }
  }
  // Four copies and the result were reported, the copies first.
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written.back(), d.file("qvstk#4_sup1_al2.bmp"));
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(written[i].find("/xyimg_"), std::string::npos);
  // The source frames are unchanged.
  EXPECT_EQ(decodeImageFile(d.file("img_0002.bmp")), frames[3]);
  // The pass read the copies and aligned them once more: the same as "1x" on the copies.
  AppState s2;
  for (int i = 1; i < 6; ++i) s2.list.lines.push_back(st.list.lines[i]);
  s2.list.folder = st.list.folder;
  s2.list.recount();
  s2.saveAs = ".bmp";
  StackFields once;
  once.align = true;
  BnGoStackClick(s2, port, once);
  EXPECT_EQ(s2.bm.result, st.bm.result);
}

TEST(AlignRun, StopDuringTheAlignmentCommandStacksNothing) {
  TempDir d;
  AppState st;
  listReversed(st, d, makeDemoSeries(120, 90, 5, 1.0));
  StackFields f;
  f.align = f.align2x = true;
  RecordingPort port;
  port.onPump = [&](int) { st.stop = true; };
  BnGoStackClick(st, port, f);
  EXPECT_FALSE(st.stackResultPresent);
  EXPECT_FALSE(st.scored);
  EXPECT_FALSE(fs::exists(d.file("qvstk#4_sup1_al2.bmp")));
  EXPECT_GE(port.readies, port.starts);  // every progress window that opened was closed
}

TEST(AlignRun, CliAlignOptionsWriteCopiesAndNames) {
  TempDir d;
  auto frames = makeDemoSeries(160, 120, 3, 1.5);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(d.file("f" + std::to_string(i + 1) + ".png"));
    writeImageFile(frames[2 - i], files.back(), ".png");
  }
  std::vector<std::string> one = {"stack", "--align", "1x", "--rotation"};
  one.insert(one.end(), files.begin(), files.end());
  auto r = runCli(one);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("qvstk#4_sup1_al1.png") + "\n");

  TempDir out;
  std::vector<std::string> two = {"stack", "--align=2x", "--no-resize", "--out-dir", out.folder()};
  two.insert(two.end(), files.begin(), files.end());
  r = runCli(two);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The copies and the result go to --out-dir; nothing is added beside the frames.
  for (const char* n : {"xyf1.png", "xyf2.png", "xyf3.png"}) {
    EXPECT_NE(r.out.find(out.file(n) + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out.file(n))) << n;
    EXPECT_FALSE(fs::exists(d.file(n))) << n;
  }
  EXPECT_NE(r.out.find(out.file("qvstk#4_sup1_al2.png") + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out.file("qvstk#4_sup1_al2.png")));
}

}  // namespace
}  // namespace tavelon
