// Batch stacking of subfolders: the scan and its order, the marks and the batch mode, the files
// a subfolder gives, the names of the results, skipped and failing subfolders.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "base/error.h"
#include "stack_support.h"
#include "stacking/stackfolders.h"
#include "stacking/stackrun.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A subfolder of dir holding a small series as .bmp frames f1.bmp, f2.bmp, ...
void writeSeries(const TempDir& dir, const std::string& sub, int frames, int w = 48, int h = 36) {
  fs::create_directories(dir.path() / sub);
  const std::vector<Bitmap> series = makeDemoSeries(w, h, frames);
  // Names count from 1 without padding; from ten frames on, f10.bmp would sort before f2.bmp.
  for (int k = 0; k < frames; ++k)
    writeImageFile(series[k], (dir.path() / sub / ("f" + std::to_string(k + 1) + ".bmp")).string(),
                   ".bmp");
}

// The directory iterator gives no fixed order and stays out of subfolders; sorting makes the names
// comparable with a written-out list.
std::vector<std::string> filesIn(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(p))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Character code order puts digits first, then capitals, '_', small letters and '~'. Names are
// compared as text, so "10" comes before "9", and "a" before "a b" because it is the shorter
// prefix.
TEST(StackFolders, ScanSortsByCharacterCodesAndMarksAll) {
  TempDir dir;
  const std::vector<std::string> names = {"b", "A", "a", "B", "_x", "Zeta", "10", "9", "a b", "~z"};
  for (const auto& n : names) fs::create_directories(dir.path() / n);
  test::writeBytes(dir.file("not_a_folder.jpg"), "x");
  AppState st;
  SubfolderList list;
  ScanDir(st, dir.folder(), list);
  const std::vector<std::string> expected = {"[X] /10", "[X] /9", "[X] /A",   "[X] /B", "[X] /Zeta",
                                             "[X] /_x", "[X] /a", "[X] /a b", "[X] /b", "[X] /~z"};
  EXPECT_EQ(list.lines, expected);
  EXPECT_EQ(st.subfoldersSelected, 10);
  EXPECT_EQ(list.nameAt(6), "a");

  // Toggling all twice restores marks and batch mode; single toggles count up and down.
  toggleSubfolderMarks(st, list);
  EXPECT_EQ(st.subfoldersSelected, 0);
  EXPECT_EQ(list.lines[0], "[_] /10");
  // Toggling all flips each entry and does not set them alike: with only entry 3 marked, the next
  // call marks the nine others and clears that one, so the count goes 0, 1, 9.
  toggleSubfolderMark(st, list, 3);
  EXPECT_EQ(st.subfoldersSelected, 1);
  toggleSubfolderMarks(st, list);
  EXPECT_EQ(st.subfoldersSelected, 9);
  EXPECT_FALSE(list.isMarked(3));
  toggleSubfolderMark(st, list, 3);
  toggleSubfolderMark(st, list, 99);  // no entry: nothing
  EXPECT_EQ(list.lines, expected);
  EXPECT_EQ(st.subfoldersSelected, 10);

  // A missing folder gives an empty list.
  ScanDir(st, dir.folder() + "missing/", list);
  EXPECT_TRUE(list.lines.empty());
  EXPECT_EQ(st.subfoldersSelected, 0);
}

TEST(StackFolders, CurrentFolderLabel) {
  EXPECT_EQ(currentFolderLabel("/data/series/"), "Current folder: /data/series");
  const std::string f45(45, 'a');
  EXPECT_EQ(currentFolderLabel(f45 + "/"), "Current folder: " + f45);
  // 50 characters: 5 are cut from the 20th on and " ... " stands in their place.
  const std::string f50 = "0123456789012345678ABCDEvwxyz0123456789012345678xy";
  // The first 19 characters stay, ABCDE goes and the last 26 stay; the inserted text is 5
  // characters too, so the shown path is again 50 long.
  EXPECT_EQ(currentFolderLabel(f50),
            "Current folder: 0123456789012345678 ... vwxyz0123456789012345678xy");
}

TEST(StackFolders, FilesInCodeOrderOnlyReadableAndNoQv) {
  TempDir dir;
  for (const char* n : {"b.jpg", "B.jpg", "a.png", "qvstk#4.jpg", "QVx.jpg", "photo.xmp",
                        "notes.txt", "c.JPG", "a.bmp"})
    test::writeBytes(dir.file(n), "x");
  // A folder whose name ends like an image must not be taken for a file.
  fs::create_directories(dir.path() / "sub.jpg");
  std::vector<std::string> generated;
  // The files hold a single byte, so the choice goes by name alone. The ending is matched in
  // either case (c.JPG stays), but the qv prefix only in small letters: QVx.jpg counts as a source
  // image, while qvstk#4.jpg is reported in the second list.
  EXPECT_EQ(subfolderFiles(dir.folder(), &generated),
            (std::vector<std::string>{"B.jpg", "QVx.jpg", "a.bmp", "a.png", "b.jpg", "c.JPG"}));
  EXPECT_EQ(generated, std::vector<std::string>{"qvstk#4.jpg"});
}

struct BatchTest : ::testing::Test {
  TempDir dir;
  AppState st;
  test::RecordingPort port;
  StackFields fields;
  SubfolderList list;

  // Scans, which marks every subfolder, and starts the batch at once. A test that changes marks in
  // between has to do the steps itself, because a new scan would mark all again.
  std::vector<FolderOutcome> go() {
    st.list.folder = dir.folder();
    ScanDir(st, dir.folder(), list);
    return StackSubFoldersGoClick(st, port, list, fields);
  }
};

TEST_F(BatchTest, CountersNamesSkipsAndQvFiles) {
  // Eleven subfolders: the first unmarked, the third with one usable file, the fifth holding
  // an earlier result and a sidecar file, the rest plain series.
  const std::vector<std::string> subs = {"s01", "s02", "s03", "s04", "s05", "s06",
                                         "s07", "s08", "s09", "s10", "s11"};
  for (const auto& s : subs)
    if (s == "s03") {
      writeSeries(dir, s, 1);
      test::writeBytes(dir.file("s03/readme.txt"), "one frame only");
    } else {
      writeSeries(dir, s, 3);
    }
  // This image is 20 x 10 and the series 48 x 36: if the run took it as a frame, the size check
  // would fail s05.
  writeImageFile(makeDemoSeries(20, 10, 1)[0], dir.file("s05/qvstk#4.bmp"), ".bmp");
  test::writeBytes(dir.file("s05/f1.xmp"), "<xmp/>");
  st.list.folder = dir.folder();
  ScanDir(st, dir.folder(), list);
  toggleSubfolderMark(st, list, 0);
  ASSERT_EQ(st.subfoldersSelected, 10);
  const auto outcomes = StackSubFoldersGoClick(st, port, list, fields);
  EXPECT_EQ(st.subfoldersSelected, 0);
  EXPECT_FALSE(st.batchRun);
  EXPECT_EQ(st.list.count(), 0);
  // The unmarked s01 has no outcome, so the indexes are shifted: 0 is s02, 1 is s03 and 3 is s05.
  // The counter is the place in the whole list, which is why s02 has 2 and the skipped s03 still
  // uses up 3.
  ASSERT_EQ(outcomes.size(), 10u);
  EXPECT_EQ(outcomes[0].counter, 2);
  EXPECT_EQ(outcomes[1].status, FolderOutcome::Status::Skipped);
  EXPECT_EQ(outcomes[1].counter, 3);
  EXPECT_EQ(outcomes[1].frames, 1);
  EXPECT_EQ(outcomes[3].frames, 3) << "the qv file and the sidecar are not taken";
  for (const auto& o : outcomes)
    if (o.name != "s03") {
      EXPECT_EQ(o.status, FolderOutcome::Status::Stacked) << o.name << ": " << o.reason;
    }
  // Results go into the parent folder. The name is the two-digit counter, then qv_ and the first
  // frame's name, then the stack codes; 01 and 03 are absent for the unmarked and the skipped
  // folder.
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{
                "02qv_f1stk#4_sup1.bmp", "04qv_f1stk#4_sup1.bmp", "05qv_f1stk#4_sup1.bmp",
                "06qv_f1stk#4_sup1.bmp", "07qv_f1stk#4_sup1.bmp", "08qv_f1stk#4_sup1.bmp",
                "09qv_f1stk#4_sup1.bmp", "10qv_f1stk#4_sup1.bmp", "11qv_f1stk#4_sup1.bmp"}));
  EXPECT_EQ(outcomes[0].result, dir.folder() + "02qv_f1stk#4_sup1.bmp");
  // Nothing was written into the subfolders, and the earlier result was left alone.
  EXPECT_EQ(filesIn(dir.path() / "s05"),
            (std::vector<std::string>{"f1.bmp", "f1.xmp", "f2.bmp", "f3.bmp", "qvstk#4.bmp"}));
}

TEST_F(BatchTest, AFailingFolderIsReportedAndTheOthersFinish) {
  writeSeries(dir, "a", 3);
  writeSeries(dir, "b", 2);
  // The ending gets this file chosen; it fails only when it is decoded.
  test::writeBytes(dir.file("b/f3.jpg"), "this is no JPEG");
  writeSeries(dir, "c", 2);
  writeSeries(dir, "d", 2, 40, 30);
  writeSeries(dir, "d2", 1, 48, 36);
  // The move also leaves d2 empty, so it is skipped, not failed.
  fs::rename(dir.path() / "d2" / "f1.bmp", dir.path() / "d" / "f3.bmp");  // another size
  fields.minScore = "2";
  st.saveDepthMap = true;
  const auto outcomes = go();
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[0].status, FolderOutcome::Status::Stacked);
  EXPECT_EQ(outcomes[1].status, FolderOutcome::Status::Failed);
  EXPECT_NE(outcomes[1].reason.find("f3.jpg"), std::string::npos) << outcomes[1].reason;
  EXPECT_EQ(outcomes[2].status, FolderOutcome::Status::Stacked);
  EXPECT_EQ(outcomes[3].status, FolderOutcome::Status::Failed);
  EXPECT_EQ(outcomes[4].status, FolderOutcome::Status::Skipped);
  EXPECT_EQ(outcomes[2].written,
            (std::vector<std::string>{dir.folder() + "03qv_f1stk#4_sup2.bmp",
                                      dir.folder() + "03qv_f1map#4_sup2.bmp"}));
  const std::string report = failureReport(outcomes);
  // rfind from position 0 can match only at the start, so b's line must be the first; d's follows
  // a line break.
  EXPECT_EQ(report.rfind("b: ", 0), 0u) << report;
  EXPECT_NE(report.find("\nd: "), std::string::npos) << report;
  EXPECT_EQ(port.starts, port.readies) << "every run's progress window closed";
  EXPECT_FALSE(st.batchRun);
}

TEST_F(BatchTest, NothingMarkedDoesNothingAndABadFieldStopsFirst) {
  writeSeries(dir, "a", 2);
  st.list.folder = dir.folder();
  ScanDir(st, dir.folder(), list);
  toggleSubfolderMarks(st, list);
  EXPECT_TRUE(StackSubFoldersGoClick(st, port, list, fields).empty());
  EXPECT_EQ(port.starts, 0);
  toggleSubfolderMarks(st, list);
  // The fields are converted before the first folder is started, so the exception leaves the marks
  // as they were.
  fields.minScore = "x";
  EXPECT_THROW(StackSubFoldersGoClick(st, port, list, fields), ConversionError);
  EXPECT_EQ(st.subfoldersSelected, 1) << "nothing ran: the marks still count";
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(BatchTest, AStopEndsOneRunOnlyAndTheSameBytesAsASingleRun) {
  writeSeries(dir, "a", 4);
  writeSeries(dir, "b", 4);
  // The port counts on over both folders, so the stop is set once, in the first; the batch must
  // clear it before the second.
  port.onPump = [this](int n) {
    if (n == 2) st.stop = true;  // during the first folder's pass
  };
  const auto outcomes = go();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].status, FolderOutcome::Status::Stopped);
  EXPECT_EQ(outcomes[1].status, FolderOutcome::Status::Stacked);

  // The second folder's result is what a run of its own over the same list gives.
  AppState single;
  test::RecordingPort quiet;
  single.list.folder = dir.folder() + "b/";
  for (int k = 1; k <= 4; ++k) single.list.addMarked("f" + std::to_string(k) + ".bmp");
  afterloading(single, quiet, 1024, 768);
  single.subfoldersSelected = 1;
  StackFields f;
  BnGoStackClick(single, quiet, f);
  // The batch file lies in the parent with counter 02, the single one in b without a counter;
  // whole files are compared.
  EXPECT_EQ(test::readBytes(dir.file("02qv_f1stk#4_sup1.bmp")),
            test::readBytes(dir.file("b/qv_f1stk#4_sup1.bmp")));
}

}  // namespace
}  // namespace tavelon
