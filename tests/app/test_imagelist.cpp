// The image list and its commands: caption, adding with the folder check, afterloading,
// marks, order, removal, deletion inside the list folder, renaming without replacing, the
// command-line files and the question about generated files at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "app/scripted_port.h"
#include "app/settings.h"
#include "base/error.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A list of the given entries in folder dir; the marked count is counted.
void setList(AppState& st, const std::string& dir, std::vector<std::string> lines) {
  // The folder is stored as given, so callers pass it with its trailing '/'; names in the lines
  // are joined to it without a separator.
  st.list.folder = dir;
  st.list.lines = std::move(lines);
  // The marked count is kept beside the lines, not read from them each time, so it has to be
  // brought up to date after the lines are replaced by hand. The caption is left alone, so a test
  // that reads it first runs a command that writes it.
  st.list.recount();
}

// The default content is a single byte, enough for tests that ask whether a file exists, is
// renamed or is deleted. Tests that load a picture use writeImage instead.
void touch(const TempDir& d, const std::string& name, const std::string& text = "x") {
  test::writeBytes(d.file(name), text);
}

// The extension in the name picks the encoder. Tests give their pictures different sizes so that
// the width loaded tells which file was read.
void writeImage(const TempDir& d, const std::string& name, int w, int h) {
  writeImageFile(test::patternBitmap(w, h), d.file(name), fs::path(name).extension().string());
}

}  // namespace

TEST(ListCaption, CountsAndShortensLongFolders) {
  struct Case {
    std::string folder;
    std::vector<std::string> lines;
    std::string expected;
  };
  // 49 letters and the '/' make 50 characters, a length the caption still shows whole.
  std::string f50(49, 'a');
  f50 += '/';
  // 1 + 20 + 38 + 1 = 60 characters. The caption keeps characters 0 to 19, puts "..." and goes on
  // with the 30 characters from 29 to 58, so the '/' at 59 falls off.
  std::string f60 = "/" + std::string(20, 'b') + std::string(38, 'c') + "/";
  ASSERT_EQ(f60.size(), 60u);
  std::vector<Case> cases = {
      {"/p/", {"[X] a", "[X] b", "[_] c"}, "2/1 [X]/[_] files in: /p/"},
      {f50, {}, "0/0 [X]/[_] files in: " + f50},
      {f60, {"[_] a"}, "0/1 [X]/[_] files in: " + f60.substr(0, 20) + "..." + f60.substr(29, 30)},
  };
  for (const auto& c : cases) {
    AppState st;
    setList(st, c.folder, c.lines);
    listcaption(st.list);
    EXPECT_EQ(st.list.caption, c.expected);
  }
  // The last character of a long folder (its trailing '/') is not shown.
  EXPECT_EQ(listCaptionText(ImageList{{}, f60, 0}).back(), 'c');
  // A new state has two blanks after the text; clearList and an add that ends with nothing marked
  // write it without them.
  EXPECT_EQ(AppState().list.caption, "0 file(s)  ");
}

// The names keep the order in which they are given, b before a, and the second b.jpg of the same
// call is dropped, which leaves two lines and a count of 2.
TEST(AddImages, FirstAddTakesTheFolderAndRewritesTheSettingsFile) {
  TempDir d, cfg;
  touch(d, "b.jpg");
  touch(d, "a.jpg");
  AppState st;
  ScriptedPort ui;
  std::string ini = cfg.file("tavelon.ini");
  ASSERT_TRUE(addImages(st, ui, {d.file("b.jpg"), d.file("a.jpg"), d.file("b.jpg")}, ini));
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] b.jpg", "[X] a.jpg"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_EQ(st.list.folder, d.folder());
  EXPECT_EQ(st.lastSaveFolder, d.folder());
  EXPECT_EQ(readListFolder(ini), d.folder());
  // The whole file is compared, so the settings file holds the folder on one line and nothing
  // else.
  EXPECT_EQ(test::readBytes(ini), d.folder() + "\n");
  EXPECT_TRUE(ui.questions.empty());
}

// A name is known whatever its mark: a.jpg stays "[_]" and is not marked by being added again. The
// count goes from 1 to 2 through c.jpg alone.
TEST(AddImages, SameFolderAppendsAndKnownNamesAddNothing) {
  TempDir d, cfg;
  AppState st;
  ScriptedPort ui;
  setList(st, d.folder(), {"[_] a.jpg", "[X] qv_x.jpg"});
  ASSERT_TRUE(addImages(st, ui, {d.file("a.jpg"), d.file("c.jpg")}, cfg.file("tavelon.ini")));
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[_] a.jpg", "[X] qv_x.jpg", "[X] c.jpg"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_TRUE(ui.questions.empty());

  // Nothing new and nothing marked: the caption says so and the folder stays.
  AppState st2;
  setList(st2, d.folder(), {"[_] a.jpg"});
  ASSERT_TRUE(addImages(st2, ui, {d.file("a.jpg")}, cfg.file("tavelon.ini")));
  // This caption depends on the marked count, not on the number of lines: one unmarked entry is
  // still in the list.
  EXPECT_EQ(st2.list.caption, "0 file(s)");
  EXPECT_EQ(st2.list.count(), 1);
}

TEST(AddImages, SecondFolderAsksAndCancelLeavesEverything) {
  TempDir d1, d2, cfg;
  std::string ini = cfg.file("tavelon.ini");
  // The settings file starts with the first folder, so a write made before the answer is known
  // would show up after Cancel.
  writeListFolder(ini, d1.folder());
  AppState st;
  setList(st, d1.folder(), {"[X] a.jpg", "[_] b.jpg"});
  st.scored = true;
  ScriptedPort ui;
  ui.answers = {Answer::Cancel};
  EXPECT_FALSE(addImages(st, ui, {d2.file("z.jpg")}, ini));
  ASSERT_EQ(ui.questions.size(), 1u);
  // The message breaks its line with a bare '\r', which the comparison includes.
  EXPECT_EQ(ui.questions[0],
            "Images must be located in the same folder.\rDo you want to leave the current list?");
  EXPECT_EQ(ui.buttons[0], Buttons::YesCancel);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] a.jpg", "[_] b.jpg"}));
  EXPECT_EQ(st.list.folder, d1.folder());
  EXPECT_EQ(st.list.marked, 1);
  EXPECT_TRUE(st.scored);
  EXPECT_EQ(readListFolder(ini), d1.folder());

  // The same call now succeeds: with Yes the old lines are dropped, not joined by the new one, and
  // the settings file follows to the second folder.
  ui.answers = {Answer::Yes};
  EXPECT_TRUE(addImages(st, ui, {d2.file("z.jpg")}, ini));
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] z.jpg"}));
  EXPECT_EQ(st.list.folder, d2.folder());
  EXPECT_EQ(readListFolder(ini), d2.folder());
}

TEST(AfterLoading, SortsOnlyWhenOnAndLoadsTheFirstEntry) {
  TempDir d, cfg;
  writeImage(d, "b.bmp", 40, 30);
  writeImage(d, "a.bmp", 20, 10);
  // Each pass starts with an empty list and adds b before a. Sorted, a.bmp comes first and its
  // width of 20 is loaded; unsorted, b.bmp stays first with 40.
  for (bool sort : {true, false}) {
    AppState st;
    st.sortFiles = sort;
    ScriptedPort ui;
    addImages(st, ui, {d.file("b.bmp")}, cfg.file("tavelon.ini"));
    afterloading(st, ui, 800, 600);
    addImages(st, ui, {d.file("a.bmp")}, cfg.file("tavelon.ini"));
    // Both flags are set by hand after the second add, so finding them false proves that
    // afterloading itself clears them.
    st.scored = st.backgroundReady = true;
    EXPECT_TRUE(afterloading(st, ui, 800, 600));
    std::vector<std::string> expect = sort ? std::vector<std::string>{"[X] a.bmp", "[X] b.bmp"}
                                           : std::vector<std::string>{"[X] b.bmp", "[X] a.bmp"};
    EXPECT_EQ(st.list.lines, expect);
    EXPECT_EQ(st.imageWidth, sort ? 20 : 40);
    EXPECT_FALSE(st.scored || st.backgroundReady);
    EXPECT_EQ(st.saveAs, ".bmp");
    EXPECT_EQ(st.list.caption, "2/0 [X]/[_] files in: " + d.folder());
    EXPECT_TRUE(ui.errors.empty());
  }
}

// The mark is part of the compared text. With letters folded to lower case '_' (0x5F) sorts before
// 'x' (0x78), so unmarked entries come first; folding to upper case would put them last. "A.txt"
// precedes "a2.txt" because '.' is below '2'.
TEST(AfterLoading, SortComparesWholeLinesIgnoringCase) {
  AppState st;
  setList(st, "/nowhere/", {"[X] b.txt", "[X] A.txt", "[_] c.txt", "[X] a2.txt"});
  ScriptedPort ui;
  afterloading(st, ui, 800, 600);
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[_] c.txt", "[X] A.txt", "[X] a2.txt", "[X] b.txt"}));
}

// Neither file can be loaded, yet there is one error, because loading stops at the first entry.
// The caption is written even though the call returns false.
TEST(AfterLoading, AnUnreadableFirstFileIsReportedAndTheListStays) {
  TempDir d;
  touch(d, "broken.jpg", "not a jpeg");
  AppState st;
  setList(st, d.folder(), {"[X] broken.jpg", "[X] other.jpg"});
  ScriptedPort ui;
  EXPECT_FALSE(afterloading(st, ui, 800, 600));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("broken.jpg"), std::string::npos);
  EXPECT_EQ(st.list.count(), 2);
  EXPECT_EQ(st.list.caption, "2/0 [X]/[_] files in: " + d.folder());
}

// The files need not exist, as saveAs comes from the text of the entry. The known extension is
// found inside the name and without regard to case, so "A.JPEG.txt" gives ".jpg". A format outside
// the known ones, or saveAsOriginal switched off, gives "asis".
TEST(AfterLoading, SaveAsExtensionFromTheFirstEntry) {
  struct Case {
    const char* entry;
    bool original;
    const char* expected;
  };
  Case cases[] = {{"[X] A.JPEG.txt", true, ".jpg"}, {"[X] s.mpo", true, ".jpg"},
                  {"[X] x.Png", true, ".png"},      {"[X] g.gif", true, ".gif"},
                  {"[X] b.bmp", true, ".bmp"},      {"[X] t.tif", true, "asis"},
                  {"[X] j.jpg", false, "asis"}};
  for (const auto& c : cases) {
    AppState st;
    st.saveAsOriginal = c.original;
    setList(st, "/nowhere/", {c.entry});
    ScriptedPort ui;
    afterloading(st, ui, 800, 600);
    EXPECT_EQ(st.saveAs, c.expected) << c.entry;
  }
}

// The picture gets the window less 28 pixels of width and 70 of height: 528 x 370 leaves 500 x
// 300. The height is checked after the width and can only lower the zoom further.
TEST(AfterLoading, ZoomFitsWidthThenHeight) {
  struct Case {
    int w, h, winW, winH;
    double zoom;
  };
  Case cases[] = {
      {500, 300, 528, 370, 100},   // exactly fits both
      {1000, 100, 528, 900, 50},   // width: 100 * 500 / 1000
      {100, 1000, 900, 570, 50},   // height: 100 * 500 / 1000
      {1000, 1000, 528, 370, 30},  // width gives 50, then the height 30
      {3, 1, 30, 900, 67},         // Round(66.67)
      {8, 1, 29, 900, 12},         // Round(12.5) is 12, halves to even
  };
  for (const auto& c : cases)
    EXPECT_EQ(fitZoom(c.w, c.h, c.winW, c.winH), c.zoom) << c.w << "x" << c.h;
}

// Two of four entries are marked, so the count is 2 before and after a toggle; the lines are what
// proves that the marks were swapped.
TEST(Marks, ToggleTwiceRestoresAndMarkAllCounts) {
  AppState st;
  std::vector<std::string> lines = {"[X] a", "[_] b", "[_] c", "[X] d"};
  setList(st, "/p/", lines);
  // A changed set of marks makes both results stale, so a toggle has to clear them.
  st.scored = st.backgroundReady = true;
  toggleMarks(st);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[_] a", "[X] b", "[X] c", "[_] d"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_FALSE(st.scored || st.backgroundReady);
  toggleMarks(st);
  EXPECT_EQ(st.list.lines, lines);
  EXPECT_EQ(st.list.marked, 2);
  markAll(st);
  EXPECT_EQ(st.list.marked, 4);
  EXPECT_EQ(st.list.caption, "4/0 [X]/[_] files in: /p/");
}

TEST(Marks, DoubleClickAndKeys) {
  AppState st;
  setList(st, "/p/", {"[X] a", "[_] b", "[_] c"});
  st.scored = st.backgroundReady = true;
  flipMark(st, 1);
  EXPECT_EQ(st.list.lines[1], "[X] b");
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_FALSE(st.scored || st.backgroundReady);
  EXPECT_EQ(st.list.caption, "2/1 [X]/[_] files in: /p/");

  // The return value is the row to select next. Next wraps from the last row to 0, while First and
  // Last ignore the row passed in.
  EXPECT_EQ(listKey(st, ListKey::Next, 1), 2);
  EXPECT_EQ(listKey(st, ListKey::Next, 2), 0);
  EXPECT_EQ(listKey(st, ListKey::First, 2), 0);
  EXPECT_EQ(listKey(st, ListKey::Last, 0), 2);
  EXPECT_EQ(listKey(st, ListKey::Insert, 2), 2);
  EXPECT_EQ(st.list.lines[2], "[X] c");
  EXPECT_EQ(listKey(st, ListKey::Insert, 2), 2);  // already marked: no second count
  EXPECT_EQ(st.list.marked, 3);
  // Delete takes the mark off and leaves the entry in the list. The second call finds row 0
  // unmarked and must not count down again, so 3 becomes 2 and not 1.
  listKey(st, ListKey::Delete, 0);
  listKey(st, ListKey::Delete, 0);
  EXPECT_EQ(st.list.lines[0], "[_] a");
  EXPECT_EQ(st.list.marked, 2);
}

TEST(Marks, SelectingCountsTheMarkedOrdinalAndResetsTheSlideShow) {
  TempDir d;
  writeImage(d, "c.bmp", 7, 5);
  AppState st;
  // Of these files only c.bmp exists. Row 2 is the third entry but the second marked one, since
  // b.bmp is skipped, which gives the ordinal 2.
  setList(st, d.folder(), {"[X] a.bmp", "[_] b.bmp", "[X] c.bmp", "[X] d.gif"});
  // Values left from an earlier slide show: selecting an entry must set the position to its marked
  // ordinal and the step back to 1.
  st.slidePosition = 3;
  st.slideStep = -1;
  ScriptedPort ui;
  Selection s = selectEntry(st, ui, 2);
  EXPECT_TRUE(s.entry && s.loaded);
  EXPECT_EQ(s.name, "c.bmp");
  EXPECT_FALSE(s.gif);
  EXPECT_EQ(st.markedOrdinal, 2);
  EXPECT_EQ(st.slidePosition, 2);
  EXPECT_EQ(st.slideStep, 1);
  EXPECT_EQ(st.imageWidth, 7);
  // A row past the end gives an empty selection instead of reading beyond the lines.
  EXPECT_FALSE(selectEntry(st, ui, 7).entry);
}

// Reversing drops the scores but keeps backgroundReady, unlike a change of marks, which clears
// both. With five entries the third one keeps its place.
TEST(Order, ReverseKeepsTheMiddleAndTheBackgroundFlag) {
  AppState st;
  setList(st, "/p/", {"[X] 1", "[_] 2", "[X] 3", "[_] 4", "[X] 5"});
  st.scored = st.backgroundReady = true;
  reverseList(st);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] 5", "[_] 4", "[X] 3", "[_] 2", "[X] 1"}));
  EXPECT_FALSE(st.scored);
  EXPECT_TRUE(st.backgroundReady);
}

TEST(Order, RemoveMarkedAndClearTouchNoFile) {
  TempDir d;
  touch(d, "a");
  AppState st;
  setList(st, d.folder(), {"[X] a", "[_] b", "[X] c"});
  // Removal changes the list alone. With the marked lines gone the count must drop to 0, and the
  // caption counts the one unmarked entry left.
  removeMarked(st);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[_] b"}));
  EXPECT_EQ(st.list.marked, 0);
  EXPECT_EQ(st.list.caption, "0/1 [X]/[_] files in: " + d.folder());
  EXPECT_TRUE(fs::exists(d.file("a")));
  clearList(st);
  EXPECT_EQ(st.list.count(), 0);
  EXPECT_EQ(st.list.caption, "0 file(s)");
}

TEST(Delete, QvCommandsDeleteOnlyTheirFiles) {
  TempDir d;
  // xqv.jpg holds "qv" but does not start with it, so it checks that the prefix decides and not a
  // match anywhere in the name.
  for (auto n : {"qv1.jpg", "qv2.jpg", "orig.jpg", "xqv.jpg"}) touch(d, n);
  std::vector<std::string> lines = {"[X] qv1.jpg", "[_] qv2.jpg", "[X] orig.jpg", "[X] xqv.jpg"};
  AppState st;
  setList(st, d.folder(), lines);
  // An entry needs both the mark and the prefix: qv2.jpg lacks the mark, orig.jpg and xqv.jpg lack
  // the prefix, and all three stay.
  deleteMarkedQv(st);
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[_] qv2.jpg", "[X] orig.jpg", "[X] xqv.jpg"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_FALSE(fs::exists(d.file("qv1.jpg")));
  EXPECT_TRUE(fs::exists(d.file("qv2.jpg")));

  // deleteAllQv ignores the marks, so the unmarked qv2.jpg goes. The line of qvmissing.jpg goes
  // too although it has no file, while zz.jpg, equally without a file, stays for want of the
  // prefix.
  setList(st, d.folder(), {"[X] zz.jpg", "[_] qv2.jpg", "[X] qvmissing.jpg", "[X] orig.jpg"});
  deleteAllQv(st);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] zz.jpg", "[X] orig.jpg"}));
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_FALSE(fs::exists(d.file("qv2.jpg")));
  EXPECT_TRUE(fs::exists(d.file("orig.jpg")) && fs::exists(d.file("xqv.jpg")));
}

TEST(Delete, NamesThatLeaveTheListFolderAreNeverDeleted) {
  TempDir outer;
  fs::create_directory(outer.path() / "list");
  fs::create_directory(outer.path() / "list" / "qvdir");
  touch(outer, "qvoutside.jpg");
  std::string folder = outer.folder() + "list/";
  AppState st;
  // The first name starts with "qv" but its path leads out of the list folder, the second is the
  // parent folder, and the third is an empty directory, which std::filesystem::remove would delete
  // like a file.
  setList(st, folder, {"[X] qv/../../qvoutside.jpg", "[X] ..", "[X] qvdir"});
  ScriptedPort ui;
  ui.answers = {Answer::Ok};
  deleteMarkedFiles(st, ui);
  EXPECT_EQ(st.list.count(), 0);  // the lines go, the files stay
  EXPECT_TRUE(fs::exists(outer.file("qvoutside.jpg")));
  EXPECT_TRUE(fs::is_directory(folder + "qvdir"));
  // Called directly, the check refuses a name that leads to an existing file outside, and an empty
  // name, which would stand for the list folder itself.
  EXPECT_FALSE(removeListFile(folder, "../qvoutside.jpg"));
  EXPECT_FALSE(removeListFile(folder, ""));
}

TEST(Delete, MarkedFilesNeedOkAndOnlyMarkedGo) {
  TempDir d;
  for (auto n : {"a.jpg", "b.jpg", "c.jpg"}) touch(d, n);
  AppState st;
  setList(st, d.folder(), {"[X] a.jpg", "[_] b.jpg", "[X] c.jpg", "[X] gone.jpg"});
  ScriptedPort ui;
  // One answer is used up per question: the first call is cancelled and changes nothing, the
  // second goes ahead.
  ui.answers = {Answer::Cancel, Answer::Ok};
  deleteMarkedFiles(st, ui);
  EXPECT_EQ(st.list.count(), 4);
  EXPECT_TRUE(fs::exists(d.file("a.jpg")));
  deleteMarkedFiles(st, ui);
  ASSERT_EQ(ui.questions.size(), 2u);
  // The number counts marked lines, not files on disk, so gone.jpg is included. Its line is
  // removed with the others once Ok is given.
  EXPECT_EQ(ui.questions[0], "3 image(s) marked.\rThis might delete ORIGINAL images!");
  EXPECT_EQ(ui.buttons[0], Buttons::OkCancel);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[_] b.jpg"}));
  EXPECT_EQ(st.list.marked, 0);
  EXPECT_FALSE(fs::exists(d.file("a.jpg")) || fs::exists(d.file("c.jpg")));
  EXPECT_TRUE(fs::exists(d.file("b.jpg")));
  deleteMarkedFiles(st, ui);  // nothing marked: no question
  EXPECT_EQ(ui.questions.size(), 2u);
}

TEST(Rename, ReplacesTheFirstOccurrenceInMarkedEntries) {
  TempDir d;
  // Each file contains its own original name, so the content shows which file ended up under the
  // new name.
  for (auto n : {"qv_qv.jpg", "qv_b.jpg", "orig.jpg"}) touch(d, n, n);
  AppState st;
  setList(st, d.folder(), {"[X] qv_qv.jpg", "[_] qv_b.jpg", "[X] orig.jpg", "[X] qv_nofile.jpg"});
  st.scored = true;
  // One of three marked entries is renamed: orig.jpg has no "qv" and qv_nofile.jpg has no file, so
  // its line must keep the old name. In qv_qv.jpg the second "qv" stays.
  EXPECT_EQ(renameMarked(st, "qv", "zz"), 1);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] zz_qv.jpg", "[_] qv_b.jpg",
                                                     "[X] orig.jpg", "[X] qv_nofile.jpg"}));
  EXPECT_EQ(test::readBytes(d.file("zz_qv.jpg")), "qv_qv.jpg");
  EXPECT_TRUE(fs::exists(d.file("qv_b.jpg")));
  EXPECT_FALSE(st.scored);
  // An empty search text would match at the start of any name, so it has to count as nothing to
  // rename.
  EXPECT_EQ(renameMarked(st, "", "x"), 0);
}

TEST(Rename, NeverReplacesAnExistingFileNorLeavesTheFolder) {
  TempDir d;
  touch(d, "qv_a.jpg", "generated");
  touch(d, "zz_a.jpg", "precious");
  AppState st;
  setList(st, d.folder(), {"[X] qv_a.jpg"});
  // std::filesystem::rename replaces an existing target without a word, so the target must be
  // looked for first. On refusal the line keeps its old name and still matches the disk.
  EXPECT_EQ(renameMarked(st, "qv", "zz"), 0);
  EXPECT_EQ(st.list.lines[0], "[X] qv_a.jpg");
  EXPECT_EQ(test::readBytes(d.file("qv_a.jpg")), "generated");
  EXPECT_EQ(test::readBytes(d.file("zz_a.jpg")), "precious");

  // The new names would be "../a.jpg" and "sub/a.jpg"; a separator in the result is enough to
  // refuse the rename.
  for (std::string bad : {"../", "sub/"}) {
    EXPECT_EQ(renameMarked(st, "qv_", bad), 0) << bad;
    EXPECT_EQ(st.list.lines[0], "[X] qv_a.jpg");
  }
  // Replacing the whole name leaves "..", which has no separator but still means another folder.
  EXPECT_EQ(renameMarked(st, "qv_a.jpg", ".."), 0);
  EXPECT_TRUE(fs::exists(d.file("qv_a.jpg")));
}

// With the box off the text is ignored. With it on, an empty text or a single blank falls back to
// "qv", so files never get a blank prefix.
TEST(Rename, PrefixFollowsTheCheckBox) {
  EXPECT_EQ(renamePrefix(true, "zz"), "zz");
  EXPECT_EQ(renamePrefix(false, "zz"), "qv");
  EXPECT_EQ(renamePrefix(true, ""), "qv");
  EXPECT_EQ(renamePrefix(true, " "), "qv");
}

TEST(CommandLine, FilesAreLookedForInTheFolderOfTheFirst) {
  TempDir d, elsewhere;
  for (auto n : {"a.jpg", "b.jpg", "c.jpg"}) touch(d, n);
  touch(elsewhere, "d.jpg");
  fs::path old = fs::current_path();
  // The working folder is set to one that has d.jpg but not b.jpg. Finding b.jpg and dropping
  // d.jpg proves that relative names are looked up beside the first file.
  fs::current_path(elsewhere.path());
  AppState st;
  // Just the file name of a later argument counts: "/else/c.jpg" is found as c.jpg beside a.jpg.
  // The missing file, d.jpg and the repeated a.jpg fall away, so six arguments give three entries.
  takeCommandLine(st, {d.file("a.jpg"), "b.jpg", d.file("missing.jpg"), "/else/c.jpg", "d.jpg",
                       d.file("a.jpg")});
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // is deleted and other tests run.
  fs::current_path(old);
  EXPECT_TRUE(st.startedWithFiles);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] a.jpg", "[X] b.jpg", "[X] c.jpg"}));
  EXPECT_EQ(st.list.marked, 3);
  EXPECT_EQ(st.list.folder, d.folder());
  EXPECT_EQ(st.list.caption, "3/0 [X]/[_] files in: " + d.folder());
}

TEST(CommandLine, RelativeFirstArgumentGivesAnAbsoluteFolder) {
  TempDir d;
  touch(d, "a.jpg");
  fs::path old = fs::current_path();
  fs::current_path(d.path());
  AppState st;
  takeCommandLine(st, {"a.jpg"});
  fs::current_path(old);
  EXPECT_EQ(st.list.folder, d.folder());
  EXPECT_EQ(st.list.marked, 1);
}

TEST(Closing, GeneratedFilesQuestion) {
  TempDir d;
  AppState st;
  ScriptedPort ui;
  setList(st, d.folder(), {"[X] a.jpg"});
  st.synchronise = true;
  // Without a qv or xy entry there is nothing to ask, so closing may go on at once; synchronise is
  // cleared on the way.
  EXPECT_TRUE(pfilesloeschen(st, ui));
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_FALSE(st.synchronise);

  for (auto n : {"qv1.jpg", "qv2.jpg", "xy3.jpg", "a.jpg"}) touch(d, n);
  // The prefix makes an entry a generated one, marked or not: qv1, xy3 and qv2 give the 3 in the
  // question.
  std::vector<std::string> lines = {"[_] qv1.jpg", "[X] xy3.jpg", "[X] a.jpg", "[X] qv2.jpg"};
  setList(st, d.folder(), lines);
  // Cancel returns false and stops the closing, Yes returns true and keeps all files, No returns
  // true and deletes the generated ones with their lines. Lines and files are checked after the
  // first two, then again after No.
  ui.answers = {Answer::Cancel, Answer::Yes, Answer::No};
  EXPECT_FALSE(pfilesloeschen(st, ui));
  EXPECT_TRUE(pfilesloeschen(st, ui));
  EXPECT_EQ(st.list.lines, lines);
  EXPECT_TRUE(fs::exists(d.file("qv1.jpg")));
  EXPECT_TRUE(pfilesloeschen(st, ui));
  ASSERT_EQ(ui.questions.size(), 3u);
  EXPECT_EQ(ui.questions[0],
            "There are 3 qv- or xy-files generated\r\rby TAVELON. Keep them saved?");
  EXPECT_EQ(ui.buttons[0], Buttons::YesNoCancel);
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] a.jpg"}));
  EXPECT_EQ(st.list.marked, 1);
  for (auto n : {"qv1.jpg", "qv2.jpg", "xy3.jpg"}) EXPECT_FALSE(fs::exists(d.file(n))) << n;
  EXPECT_TRUE(fs::exists(d.file("a.jpg")));
}

TEST(Start, FormCreateReadsTheFolderLanguageAndHelpBase) {
  TempDir prog, cfg;
  std::string ini = cfg.file("tavelon.ini");
  // The folder is written without a trailing '/' and must come back with one, since names are
  // appended to it directly.
  writeListFolder(ini, "/photos/series");
  struct Case {
    char sep;
    char letter;
    bool comma;
  };
  // The decimal separator stands in for the language: a comma selects the help pages with 'd', a
  // point those with 'e'.
  for (Case c : {Case{',', 'd', true}, Case{'.', 'e', false}}) {
    AppState st;
    formCreate(st, prog.path().string(), ini, c.sep, {});
    EXPECT_EQ(st.list.folder, "/photos/series/");
    EXPECT_EQ(st.lastSaveFolder, "/photos/series/");
    EXPECT_EQ(st.helpLetter, c.letter);
    EXPECT_EQ(st.decimalComma, c.comma);
    EXPECT_EQ(st.helpPage, std::string("form1_") + c.letter + ".htm");
    EXPECT_EQ(st.helpBase.find(prog.path().string()), std::string::npos);
    EXPECT_FALSE(st.startedWithFiles);
    EXPECT_EQ(st.outputPrefix, "qv");
  }
  // In the loop above the program folder had no help pages, so helpBase pointed elsewhere. Once
  // the page exists there, the local folder is used.
  fs::create_directory(prog.path() / "tavelon_helpfiles");
  touch(prog, "tavelon_helpfiles/form1_e.htm");
  AppState st;
  // A missing settings file is no error; the list folder stays empty.
  formCreate(st, prog.path().string(), cfg.file("missing.ini"), '.', {});
  EXPECT_EQ(st.helpBase, prog.folder() + "tavelon_helpfiles/");
  EXPECT_EQ(st.list.folder, "");
}

TEST(Delete, ALongNameDeletesItsOwnFileNotTheOneWithTheCutName) {
  TempDir d;
  std::string longName = "qv" + std::string(246, 'n') + "tail.jpg";  // 256 > 249 characters
  // 2 + 246 + 8 = 256 characters are too many for a file name on common file systems, so the name
  // is cut to 252. It then ends in "tail", still three characters longer than the decoy of 249.
  longName.resize(252);
  std::string cut = longName.substr(0, 249);
  touch(d, longName);
  touch(d, cut);
  AppState st;
  setList(st, d.folder(), {"[X] " + longName});
  ASSERT_EQ(st.list.nameAt(0), longName);
  deleteMarkedQv(st);
  EXPECT_FALSE(fs::exists(d.file(longName)));
  EXPECT_TRUE(fs::exists(d.file(cut)));
}

// A name of 254 characters is read whole: "<245 h>.pngX.jpg" is its own JPEG file, never the
// PNG "<245 h>.png" its first 249 characters name; a second long name that shares its first
// 250 characters is a file of its own too.
TEST(LongNames, AreReadWholeAndNeverFindAnotherFile) {
  TempDir d;
  const std::string stem(245, 'h');
  // The lengths are 249, 254 and 254. Cutting a long name at 249 would yield exactly the name of
  // the PNG, and cutting at 250 would make the JPEG and the BMP equal.
  const std::string png = stem + ".png", jpg = stem + ".pngX.jpg", bmp = stem + ".pngX.bmp";
  ASSERT_EQ(jpg.size(), 254u);
  writeImage(d, png, 3, 3);
  writeImage(d, jpg, 5, 4);
  writeImage(d, bmp, 7, 2);
  AppState st;
  st.list.folder = d.folder();
  ASSERT_TRUE(st.list.addMarked(jpg));
  EXPECT_TRUE(st.list.addMarked(bmp));
  EXPECT_TRUE(st.list.addMarked(png));
  EXPECT_FALSE(st.list.addMarked(jpg));  // given twice
  EXPECT_EQ(st.list.marked, 3);
  EXPECT_EQ(st.list.nameAt(0), jpg);
  EXPECT_EQ(st.list.pathAt(1), d.file(bmp));
  loadimage(st, st.list.nameAt(0));
  EXPECT_EQ(st.imageWidth, 5);
  EXPECT_EQ(st.imageHeight, 4);
  EXPECT_EQ(st.loadedName, jpg);
  loadimage(st, st.list.nameAt(1));
  EXPECT_EQ(st.imageWidth, 7);
  // A generated name beyond what a folder can hold is refused with a message, and nothing of it
  // is left behind.
  const std::string tooLong = "xy" + jpg;
  try {
    writeImageFile(test::patternBitmap(2, 2), d.file(tooLong), ".jpg");
    ADD_FAILURE() << "a 256-character name was written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason(), "the file name is too long (256 characters; at most 255)");
  }
  // The three pictures written above are all the folder may hold; a fourth entry would be a
  // remnant of the refused write.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 3);
}
