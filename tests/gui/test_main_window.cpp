// The main window driven offscreen: command-line files, the menus and their captions and keys,
// the "Stack operations" enabling rule, the option menus, adding with the folder question,
// marks and order through keys and clicks, the rename dialog and closing with generated files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "app/settings.h"
#include "app/ui/main_window.h"
#include "corrections/ui/alignment_commands.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Records what the main window asks of the other windows.
struct RecordingLinks : WindowLinks {
  // Calls are appended in order, while the captions and the colour below keep only the last value
  // set.
  QStringList calls;
  QString imageCaption, zoomCaption;
  QColor colour;
  void showImage1() override { calls << "showImage1"; }
  void ShowGIF(const QString& p) override { calls << "ShowGIF " + p; }
  // A fixed size keeps the zoom arithmetic repeatable. A picture 400 wide does not fit into 228 at
  // full size but does at 50 percent, where it is 200 wide; the adding test relies on this.
  QSize imageWindowClientSize() const override { return QSize(228, 570); }
  void setImageCaption(const QString& c) override { imageCaption = c; }
  void setZoomCommandCaption(const QString& c) override { zoomCaption = c; }
  void setWindowColour(const QColor& c) override { colour = c; }
  void hideToolWindows(QWidget*) override { calls << "hideToolWindows"; }
  void uncheckStep3D() override { calls << "uncheckStep3D"; }
};

// Each test gets fresh folders, state, scripted answers and recorder. The window is a local of the
// test body, so it is destroyed before these fixture members, which it uses while it lives.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tavelon.ini goes into a folder of the test, never beside the binary or into the home.
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  // The variable belongs to the whole process. Left set, it would point later tests at a folder
  // that is gone with this fixture.
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // The content is BMP whatever the name says, so callers should pass names ending in .bmp. Tests
  // that only need a file to exist use 8 by 8 to stay quick.
  void image(const std::string& name, int w = 300, int h = 200) {
    writeImageFile(test::patternBitmap(w, h), dir.file(name), ".bmp");
  }
  // The links are attached after construction, so the recorder sees nothing of what the
  // constructor does with the arguments. The window is then shown, exposed and activated because
  // the key tests need an active window for menu shortcuts to fire.
  std::unique_ptr<TForm1> window(const std::vector<std::string>& args = {}) {
    auto w = std::make_unique<TForm1>(st, ui, args);
    w->setWindowLinks(&links);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    return w;
  }
  // Reads the rows from the widget and not from st.list, so a change to the list that was not
  // carried to the screen is noticed.
  QStringList rows(TForm1& w) {
    QStringList r;
    for (int i = 0; i < w.ListBox1->count(); ++i) r << w.ListBox1->item(i)->text();
    return r;
  }
  // Replaces the open dialog, which would block an offscreen run. The lambda holds its own copy of
  // the paths, so it stays valid after this call returns.
  void choose(TForm1& w, QStringList paths) {
    w.setFileChooser([paths] { return std::optional<QStringList>(paths); });
  }
  QString path(const std::string& name) { return QString::fromStdString(dir.file(name)); }

  TempDir cfg, dir;
  AppState st;
  ScriptedPort ui;
  RecordingLinks links;
};

}  // namespace

TEST_F(MainWindowTest, ThreeCommandLineFilesGiveThreeMarkedEntries) {
  for (auto n : {"c.bmp", "a.bmp", "b.bmp"}) image(n);
  // none.bmp is never written, so it must be dropped without a row. The other three keep the order
  // of the command line, c, a, b, although alphabetical sorting is on by default.
  auto w = window({dir.file("c.bmp"), dir.file("a.bmp"), dir.file("b.bmp"), dir.file("none.bmp")});
  EXPECT_EQ(w->windowTitle(), "T A V E L O N");
  EXPECT_EQ(rows(*w), (QStringList{"[X] c.bmp", "[X] a.bmp", "[X] b.bmp"}));
  EXPECT_EQ(st.list.marked, 3);
  EXPECT_EQ(st.list.folder, dir.folder());
  // The two numbers are marked and unmarked entries, and the folder is shown with its trailing
  // slash.
  EXPECT_EQ(w->GBFiles->title().toStdString(), "3/0 [X]/[_] files in: " + dir.folder());
  EXPECT_TRUE(st.startedWithFiles);
}

TEST_F(MainWindowTest, EmptyStartShowsHintLinesAndHiddenPanels) {
  auto w = window();
  EXPECT_EQ(rows(*w), (QStringList{"----------  Please add image(s)  ----------",
                                   "( File | Add image(s)  or  Ctrl-A)"}));
  EXPECT_EQ(w->GBFiles->title(), "0 file(s)  ");
  EXPECT_FALSE(w->GBSharp->isVisible() || w->GBColor->isVisible() || w->GBbackground->isVisible());
  EXPECT_EQ(w->GBSharp->title(), "Stacking parameters ");
  EXPECT_EQ(w->GBColor->title(), "Colour stacking parameters");
  EXPECT_EQ(w->GBbackground->title(), "Set background etc.");
  ASSERT_NE(w->sharpLayout(), nullptr);
  w->showPanel(w->GBSharp);
  EXPECT_TRUE(w->GBSharp->isVisible());
  EXPECT_EQ(w->GBSharp->x(), 406);
  // formtotop is the counterpart of showPanel here: the panel opened just above must be hidden
  // again.
  w->formtotop(w.get());
  EXPECT_FALSE(w->GBSharp->isVisible());
  // Clicking a hint line selects nothing and loads nothing.
  w->ListBox1->setCurrentRow(0);
  // The hint lines are rows of the widget only and have no entry in st.list behind them, so the
  // handler must not look one up for row 0.
  w->ListBox1Click();
  EXPECT_FALSE(links.calls.contains("showImage1"));
  // A list with nothing to close on closes without a question.
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(ui.questions.empty());
}

// No command is connected in this window, so the enabled column shows the bare state.
// Selectsharpareas1, for example, is disabled here but can be enabled in the next test once it has
// a handler and enough marks.
TEST_F(MainWindowTest, EveryMenuItemWithCaptionKeyAndState) {
  auto w = window();
  struct Item {
    const char* name;
    const char* caption;
    // Addimages and Clearlist2 show their key only as caption text after a tab and have no
    // shortcut of their own. Qt treats one shortcut on two active actions as ambiguous and
    // triggers neither, so giving them real keys would break Ctrl+A and Ctrl+C.
    const char* key;
    bool enabled;
  };
  const Item items[] = {
      {"SelectPictures1", "Add image(s)", "Ctrl+A", true},
      {"Clearlist1", "Clear list", "Ctrl+C", true},
      {"Selectsubfolderstobestacked1", "Stack multiple subfolders", "", false},
      {"SaveResult1", "Save result as ", "Ctrl+S", false},
      {"Save3Dmap1", "Save depth map as", "", false},
      {"Print1", "Print result window ", "Ctrl+P", false},
      {"ExitProgram1", "Exit TAVELON", "Ctrl+Q", true},
      {"Reverselist1", "Reverse order of images", "Ctrl+O", true},
      {"Markall1", "Mark all", "Ctrl+M", true},
      {"Togglemarks1", "Toggle marks", "Ctrl+T", true},
      {"Renamemarkedfiles1", "Rename marked files", "Ctrl+N", true},
      {"RemoveMARKEDfilesfromlist1", "Remove marked files from list", "Ctrl+R", true},
      {"Deleteallresfiles1", "Delete marked qv-files", "", true},
      {"Deleteallresfiles2", "Delete all qv-files", "Ctrl+X", true},
      {"Deletemarkedoriginals1", "Delete all marked files (Caution!)", "", true},
      {"Addimages", "Add images\tCtrl+A", "", true},
      {"Clearlist2", "Clear list \tCtrl+C", "", true},
      {"Fusemarkedimages12tompofile1", "Generate MPO file", "", false},
      {"Generateanimatedgif1", "Generate animated GIF image", "Ctrl+G", false},
      {"Slideshow1", "Start slide show", "F12", false},
      {"Selectsharpareas1", "Stack with current parameters", "Ctrl+F1", false},
      {"Setstackingparameters1", "Set stacking parameters ", "F2", false},
      {"Selecttargetcolours1", "Colour-based stacking", "F3", false},
      {"Averagemarked1", "Average marked images", "F4", false},
      {"Insertintermediateimages1", "Insert intermediate images", "F5", false},
      {"Autoadjustxypositions1", "Auto-align positions && resize", "F6", false},
      {"Autoadjustbrightness1", "Auto-adjust brightness", "F7", false},
      {"Setwhitebalance1", "Set white balance", "F8", false},
      {"Addsubtract1stimage1", "Add or subtract 1st image", "F9", false},
      {"Setbackground1", "Set background/flat-field ", "F10", false},
      {"Divideby1stimage1", "Divide by 1st image", "F11", false},
      {"Mountimagessidebyside1", "Mount 2 marked images Side-By-Side", "", false},
      {"SplitallmarkedSBSimages1", "Split all marked Side-By-Side images", "", false},
      {"InfoChangeimageparameters1", "Info: Change image parameters", "", false},
      {"Generate3Dviews1", "Info: Depth maps and 3D views ", "", false},
      {"Reducestacksize1", "Reduce stack size ", "", false},
      {"Manual1", "Manual  EN / DE / FR / IT / ES", "", false},
      {"HilfeaufDEUTSCH1", "Short reference (HTML)", "F1", false},
      {"ShowTAVELONhomepage1", "Open TAVELON Homepage", "", false},
      {"Info1", "Freeware without any warranty", "", false},
      {"Slideshowfeatures1", "Slide show features", "", false},
      {"Flipdepthmap1", "Flip depth map", "", false},
      {"Setdepthmaptogreyscale1", "Export depth map as grey bitmap", "", false},
  };
  for (const auto& it : items) {
    QAction* a = w->action(it.name);
    // Stops the test at a missing name, before the next line would use a null pointer.
    ASSERT_NE(a, nullptr) << it.name;
    EXPECT_EQ(a->text(), it.caption) << it.name;
    // An empty string makes an empty key sequence, which equals the shortcut of an action without
    // one.
    EXPECT_EQ(a->shortcut(), QKeySequence(it.key)) << it.name;
    EXPECT_EQ(a->isEnabled(), it.enabled) << it.name;
  }
  QStringList menus;
  for (QAction* a : w->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Image list", "Stack operations", "Options", "Help"}));
  // "&&" in a caption shows one "&".
  EXPECT_EQ(QAction(w->action("Autoadjustxypositions1")->text()).iconText(),
            "Auto-align positions & resize");

  struct Option {
    const char* menu;
    const char* caption;
    // A null pointer means there is no checked item to test. The time stamp menu has it because
    // its item Timestamp1 flips between On and Off instead of offering a pair.
    const char* checked;
  };
  const Option options[] = {
      {"Saveasis1", "[Save as]= Original", "Original1"},
      {"Name_w_time_stamp", "[Name files with time stamp]= Off", nullptr},
      {"AddoriginalnametopfileOff1", "[Add original name to qv file]= Off", "Addoriginaloff1"},
      {"Resizeduringalignment1", "[Resize during alignment]= On", "Yes1"},
      {"CheckrotationwalignmentOff1", "[Correct rotation  w/ alignment] = Off", "RotationOff"},
      {"CroppingratiowidthheightManual1", "[Cropping ratio width:height]= Manual", "Manual2"},
      {"BackgrondBlue1", "[Screen colour]= Dark blue", "Darkblue1"},
      {"Exportstepwise", "[Export stacking steps]= Off", "Exportstepsoff1"},
      {"Useasbackground1", "Use as stacking background", "Meanpixels1"},
      {"Anaglyphmode", "[Anaglyph mode]= Stereo Photo Maker", "OptimisedSPM1"},
      {"DoSort", "[Sort files alphabetically]= On", "SortOn1"},
      {"ReduceSizeStack1", "[Skip images during stacking]= Off", "Skipoff1"},
  };
  for (const auto& o : options) {
    ASSERT_NE(w->menu(o.menu), nullptr) << o.menu;
    EXPECT_EQ(w->menu(o.menu)->menuAction()->text(), o.caption) << o.menu;
    if (o.checked) {
      EXPECT_TRUE(w->action(o.checked)->isChecked()) << o.checked;
    }
  }
}

// Sets up zero, one and two marked entries out of three and opens the menu each time. With one
// mark the lines are "[X] a", "[_] b", "[_] c": the commands in needOne are on and those in
// needTwo still off.
TEST_F(MainWindowTest, StackOperationsEnablingFollowsTheMarkedCount) {
  auto w = window();
  const char* needTwo[] = {"Autoadjustbrightness1", "Autoadjustxypositions1",   "Selectsharpareas1",
                           "Averagemarked1",        "Addsubtract1stimage1",     "Setbackground1",
                           "Divideby1stimage1",     "Insertintermediateimages1"};
  const char* needOne[] = {"Selecttargetcolours1", "Setwhitebalance1"};
  int runs = 0;
  // A counter stands in for the real features. A handler is needed first, because the marked count
  // alone does not enable a command, as the end of this test shows.
  for (auto n : needTwo) w->connectCommand(n, [&runs] { ++runs; });
  for (auto n : needOne) w->connectCommand(n, [&runs] { ++runs; });
  for (int marked : {0, 1, 2}) {
    st.list.lines.clear();
    for (int i = 0; i < 3; ++i)
      st.list.lines.push_back(std::string(i < marked ? "[X] " : "[_] ") + char('a' + i));
    // The lines were written directly, so the marked count is stale until recount derives it from
    // the prefixes again.
    st.list.recount();
    // A panel is left open on purpose: opening the menu must close it as well as set the commands.
    w->showPanel(w->GBColor);
    // The rule runs when the menu is about to open. Emitting the signal reaches it without a
    // popup, which would wait for the user.
    emit w->menu("Stack1")->aboutToShow();
    for (auto n : needTwo) EXPECT_EQ(w->action(n)->isEnabled(), marked >= 2) << n << marked;
    for (auto n : needOne) EXPECT_EQ(w->action(n)->isEnabled(), marked >= 1) << n << marked;
    EXPECT_FALSE(w->GBColor->isVisible());
  }
  // Works because the loop ended with two marks. Triggering a disabled QAction does nothing, so
  // the count of one proves both the enabling and the connection.
  w->action("Selectsharpareas1")->trigger();
  EXPECT_EQ(runs, 1);
  // A command whose feature is missing stays disabled whatever is marked.
  st.list.lines = {"[X] a", "[X] b"};
  st.list.recount();
  emit w->menu("Stack1")->aboutToShow();
  EXPECT_FALSE(w->action("Setstackingparameters1")->isEnabled());
}

TEST_F(MainWindowTest, OptionMenusShowTheirStateInTheCaption) {
  auto w = window();
  // Without the alignment the alignment options are there but disabled.
  EXPECT_FALSE(w->action("No1")->isEnabled());
  EXPECT_FALSE(w->action("RotationOn")->isEnabled());
  // Registers the alignment options apart from the window and then hands them over, which turns
  // the two items checked above from disabled to enabled.
  CommandRegistry alignment;
  registerAlignmentOptions(alignment, st, *w);
  w->useCommands(alignment);
  EXPECT_TRUE(w->action("No1")->isEnabled());
  w->action("Darkgrey1")->trigger();
  EXPECT_EQ(w->menu("BackgrondBlue1")->menuAction()->text(), "[Screen colour]= Dark grey");
  // One choice must arrive in three places: the shared state, the other windows through the links,
  // and the palette of this window's own central widget.
  EXPECT_EQ(st.screenColour, makeColour(49, 49, 49));
  EXPECT_EQ(links.colour, QColor(49, 49, 49));
  EXPECT_EQ(w->centralWidget()->palette().color(QPalette::Window), QColor(49, 49, 49));
  w->action("Darkblue1")->trigger();
  EXPECT_EQ(links.colour, QColor(32, 48, 72));

  struct Case {
    const char* item;
    const char* menu;
    const char* caption;
  };
  // The cases run in this order on one window. Timestamp1 appears twice and so goes On and back to
  // Off, and Skip9 follows Skip1; the state checks after the loop therefore expect timeStamp false
  // and skipCount 9.
  const Case cases[] = {
      {"jpg1", "Saveasis1", "[Save as]= jpg file"},
      {"Timestamp1", "Name_w_time_stamp", "[Name with time stamp]= On"},
      {"Timestamp1", "Name_w_time_stamp", "[Name with time stamp]= Off"},
      {"Addoriginalon1", "AddoriginalnametopfileOff1", "[Add original name to qv file]= On"},
      {"No1", "Resizeduringalignment1", "[Resize during alignment]= Off"},
      {"RotationOn", "CheckrotationwalignmentOff1", "[Correct rotation w/ alignment]= On"},
      {"Fixed1691", "CroppingratiowidthheightManual1", "[Cropping ratio width:height]= 16:9"},
      {"Exportstepson1", "Exportstepwise", "[Export stacking steps]= On"},
      {"SortOff1", "DoSort", "[Sort files alphabetically]= Off"},
      {"Skip1", "ReduceSizeStack1", "[Stack 1 imags / Skip ...]= 1"},
      {"Skip9", "ReduceSizeStack1", "[Stack 1 image / Skip ...]= 9"},
  };
  // Both flags start as true so that clearing them can be seen. The cases must reset scored but
  // leave backgroundReady alone, which only the change of background kind further down clears.
  st.scored = st.backgroundReady = true;
  for (const auto& c : cases) {
    w->action(c.item)->trigger();
    EXPECT_EQ(w->menu(c.menu)->menuAction()->text(), c.caption) << c.item;
  }
  EXPECT_EQ(st.saveAs, ".jpg");
  EXPECT_FALSE(st.saveAsOriginal);
  EXPECT_FALSE(st.timeStamp);
  EXPECT_TRUE(st.addOriginalName && st.rotationCheck && st.exportSteps);
  EXPECT_FALSE(st.resizeDuringAlignment || st.sortFiles);
  // Switching the resizing off also rewrites the caption of the alignment command, which sits in
  // another menu.
  EXPECT_EQ(w->action("Autoadjustxypositions1")->text(), "Auto-align positions (resize= Off)");
  EXPECT_EQ(st.cropRatio, 16);
  EXPECT_EQ(st.skipCount, 9);
  EXPECT_FALSE(st.scored);
  EXPECT_TRUE(st.backgroundReady);
  w->action("Darkestpixels1")->trigger();
  EXPECT_EQ(st.backgroundKind, kBgDarkest);
  EXPECT_FALSE(st.backgroundReady);
  // The two sort items exclude each other, so checking one must uncheck the other.
  EXPECT_TRUE(w->action("SortOff1")->isChecked() && !w->action("SortOn1")->isChecked());
}

TEST_F(MainWindowTest, AddingSortsOnlyWithSortingOn) {
  image("b.bmp", 400, 100);
  image("a.bmp");
  // The sorted pass comes first, while st.sortFiles still has its start value; the second pass
  // switches it off through the menu.
  for (bool sort : {true, false}) {
    AppState fresh;
    // Only the list is replaced, folder included, so the second pass starts empty. Zoom and
    // options in st carry over from the first pass.
    st.list = fresh.list;
    auto w = window();
    if (!sort) w->action("SortOff1")->trigger();
    choose(*w, {path("b.bmp")});
    QTest::keyClick(w.get(), Qt::Key_A, Qt::ControlModifier);
    // The first file is b.bmp so that adding a.bmp afterwards gives a different order with sorting
    // on and off.
    EXPECT_EQ(rows(*w), (QStringList{"[X] b.bmp"}));
    // 400 wide into a 228-wide image window: zoom 50.
    EXPECT_EQ(st.zoom, 50);
    EXPECT_EQ(links.zoomCaption, "[Set to 100%]");
    choose(*w, {path("a.bmp")});
    w->action("Addimages")->trigger();
    QStringList expect =
        sort ? QStringList{"[X] a.bmp", "[X] b.bmp"} : QStringList{"[X] b.bmp", "[X] a.bmp"};
    EXPECT_EQ(rows(*w), expect);
    // The selection goes to the first row and not to the file just added. The caption therefore
    // names a.bmp in the sorted pass and b.bmp in the other.
    EXPECT_EQ(w->ListBox1->currentRow(), 0);
    EXPECT_EQ(links.imageCaption, sort ? "TAVELON: I m a g e  a.bmp" : "TAVELON: I m a g e  b.bmp");
    EXPECT_TRUE(links.calls.contains("uncheckStep3D"));
    // The folder of the added files must be in the ini file already, without waiting for the
    // window to close.
    EXPECT_EQ(readListFolder(w->iniPath()), dir.folder());
    // Shows that the environment variable set in SetUp decides where the ini file lies.
    EXPECT_EQ(fs::path(w->iniPath()).parent_path(), cfg.path());
    st.list.lines.clear();  // nothing to ask about on closing
  }
}

TEST_F(MainWindowTest, SecondFolderQuestionCancelKeepsTheList) {
  TempDir other;
  image("a.bmp");
  writeImageFile(test::patternBitmap(10, 10), other.file("z.bmp"), ".bmp");
  auto w = window({dir.file("a.bmp")});
  choose(*w, {QString::fromStdString(other.file("z.bmp"))});
  // A single answer is scripted, for the folder question that z.bmp from another folder must
  // raise.
  ui.answers = {Answer::Cancel};
  w->SelectPictures1Click();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Images must be located in the same folder.\rDo you want to leave the current list?");
  EXPECT_EQ(rows(*w), (QStringList{"[X] a.bmp"}));
  EXPECT_EQ(st.list.folder, dir.folder());
  // Cancel in the open dialog ends the command before any question.
  w->setFileChooser([] { return std::optional<QStringList>(); });
  w->SelectPictures1Click();
  // The count is still the one from before, so the cancelled dialog added no question.
  EXPECT_EQ(ui.questions.size(), 1u);
}

TEST_F(MainWindowTest, ABrokenFileIsReportedOnceAndStaysInTheList) {
  test::writeBytes(dir.file("broken.jpg"), "not a jpeg");
  auto w = window();
  choose(*w, {path("broken.jpg")});
  w->SelectPictures1Click();
  // A file that cannot be decoded is still listed and marked; only showing it fails, with one
  // error that names it.
  EXPECT_EQ(rows(*w), (QStringList{"[X] broken.jpg"}));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("broken.jpg"), std::string::npos);
  EXPECT_FALSE(links.calls.contains("showImage1"));
  w->ListBox1Click();  // selecting it again says so again
  EXPECT_EQ(ui.errors.size(), 2u);
  st.list.lines.clear();
}

TEST_F(MainWindowTest, OpenDialogFiltersAndMultipleSelection) {
  image("a.bmp");
  auto w = window({dir.file("a.bmp")});
  // makeOpenDialog hands the dialog to the caller, so the unique_ptr deletes it. It is only
  // inspected and never run.
  std::unique_ptr<QFileDialog> d(w->makeOpenDialog());
  EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
  QStringList f = d->nameFilters();
  // An assert and not an expect, because the indexes up to 7 below need all eight filters.
  ASSERT_EQ(f.size(), 8);
  EXPECT_TRUE(f[0].startsWith("All (gif, jpg, jpeg, bmp, tif, tiff, raw) ("));
  EXPECT_TRUE(f[0].contains("*.mpo") && f[0].contains("*.nef") && f[0].contains("*.png"));
  EXPECT_TRUE(f[1].startsWith("JPG Images (jpg, jpeg,jps) "));
  EXPECT_TRUE(f[6].startsWith("RAW images (dng; cr2; nef) "));
  EXPECT_TRUE(f[7].startsWith("MPO files "));
  // Qt gives the path without a trailing slash, while the list folder has one, so it is added
  // before comparing.
  EXPECT_EQ(d->directory().absolutePath().toStdString() + "/", dir.folder());
}

TEST_F(MainWindowTest, KeysMarksReverseAndToggleTwice) {
  for (auto n : {"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("1.bmp"), dir.file("2.bmp"), dir.file("3.bmp"), dir.file("4.bmp"),
                   dir.file("5.bmp")});
  w->ListBox1->setFocus();
  w->ListBox1->setCurrentRow(1);
  // Delete takes the mark off 2.bmp and leaves the selection on row 1, so the Space after it moves
  // to row 2. Tab then lands on row 4, where the second Delete unmarks 5.bmp, and Return goes back
  // to row 0.
  QTest::keyClick(w->ListBox1, Qt::Key_Delete);
  QTest::keyClick(w->ListBox1, Qt::Key_Space);
  EXPECT_EQ(w->ListBox1->currentRow(), 2);
  QTest::keyClick(w->ListBox1, Qt::Key_Tab);
  EXPECT_EQ(w->ListBox1->currentRow(), 4);
  QTest::keyClick(w->ListBox1, Qt::Key_Delete);
  QTest::keyClick(w->ListBox1, Qt::Key_Return);
  EXPECT_EQ(w->ListBox1->currentRow(), 0);
  EXPECT_EQ(links.imageCaption, "TAVELON: I m a g e  1.bmp");
  QStringList before = {"[X] 1.bmp", "[_] 2.bmp", "[X] 3.bmp", "[X] 4.bmp", "[_] 5.bmp"};
  EXPECT_EQ(rows(*w), before);
  EXPECT_EQ(st.list.marked, 3);

  // Toggling swaps the counts, 3/2 to 2/3, and a second toggle must restore the very same rows.
  QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(st.list.marked, 2);
  EXPECT_EQ(w->GBFiles->title().left(4), "2/3 ");
  QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(rows(*w), before);
  EXPECT_EQ(st.list.marked, 3);

  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  // The marks travel with their names: 2.bmp and 5.bmp are still the unmarked ones after the
  // reversal.
  EXPECT_EQ(rows(*w),
            (QStringList{"[_] 5.bmp", "[X] 4.bmp", "[X] 3.bmp", "[_] 2.bmp", "[X] 1.bmp"}));

  // A double-click flips the mark of the entry under the mouse (the click before it selects).
  QRect r = w->ListBox1->visualItemRect(w->ListBox1->item(0));
  QSignalSpy spy(w->ListBox1, &QListWidget::itemDoubleClicked);
  QTest::mouseClick(w->ListBox1->viewport(), Qt::LeftButton, {}, r.center());
  // After the reversal row 0 is the unmarked 5.bmp, so the flip raises the marked count from 3 to
  // 4. A flip on the single click as well would cancel it out.
  QTest::mouseDClick(w->ListBox1->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(w->ListBox1->item(0)->text(), "[X] 5.bmp");
  EXPECT_EQ(st.list.marked, 4);
  st.list.lines.clear();
}

// The keys go to the focused list, not to the window. Qt's item views use Ctrl+C for copying, so
// the list has to leave that key to the menu for Clear list to run.
TEST_F(MainWindowTest, ListKeysDoNotSwallowTheMenuKeys) {
  for (auto n : {"a.bmp", "b.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("a.bmp"), dir.file("b.bmp")});
  w->ListBox1->setFocus();
  QTest::keyClick(w->ListBox1, Qt::Key_M, Qt::ControlModifier);  // Mark all
  QTest::keyClick(w->ListBox1, Qt::Key_C, Qt::ControlModifier);  // Clear list
  EXPECT_EQ(st.list.count(), 0);
  // After clearing, the title ends right after the bracket; at an empty start the same text has
  // two trailing blanks.
  EXPECT_EQ(w->GBFiles->title(), "0 file(s)");
  EXPECT_EQ(w->ListBox1->item(0)->text(), "----------  Please add image(s)  ----------");
}

TEST_F(MainWindowTest, RenameQvToZzWithTheBoxChecked) {
  for (auto n : {"qv_a.bmp", "qv_b.bmp", "orig.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("qv_a.bmp"), dir.file("qv_b.bmp"), dir.file("orig.bmp")});
  // This gives one entry for each way to be left out: qv_b.bmp has the prefix but no mark,
  // orig.bmp has a mark but no prefix. Only qv_a.bmp may be renamed. Recount and refresh bring the
  // count and the widget in line with the edited line.
  st.list.lines[1] = "[_] qv_b.bmp";
  st.list.recount();
  w->refreshList();
  w->action("Renamemarkedfiles1")->trigger();
  TForm8* f = w->Form8;
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "TAVELON    Rename marked files");
  EXPECT_EQ(f->Edold->text(), "qv");
  EXPECT_EQ(f->CBnewpname->text(), "Do with all new qv files ");
  QTest::keyClicks(f->EdNew, "zz");
  QTest::mouseClick(f->CBnewpname, Qt::LeftButton);
  // Checked before Go is pressed: the box alone takes the typed text over as the prefix for new
  // files.
  EXPECT_EQ(st.outputPrefix, "zz");
  QTest::mouseClick(f->BnGo, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(rows(*w), (QStringList{"[X] zz_a.bmp", "[_] qv_b.bmp", "[X] orig.bmp"}));
  EXPECT_TRUE(fs::exists(dir.file("zz_a.bmp")) && !fs::exists(dir.file("qv_a.bmp")));
  EXPECT_TRUE(fs::exists(dir.file("qv_b.bmp")));
  // Unchecking gives the standard prefix back.
  QTest::mouseClick(f->CBnewpname, Qt::LeftButton);
  EXPECT_EQ(st.outputPrefix, "qv");
  st.list.lines.clear();
}

TEST_F(MainWindowTest, RenameOntoAnExistingNameLeavesBothFiles) {
  // The two files hold different bytes, so an overwrite or a swap would show, which a check that
  // both exist could miss.
  test::writeBytes(dir.file("qv_a.bmp"), "generated");
  test::writeBytes(dir.file("zz_a.bmp"), "precious");
  auto w = window({dir.file("qv_a.bmp")});
  w->action("Renamemarkedfiles1")->trigger();
  w->Form8->EdNew->setText("zz");
  QTest::keyClick(w->Form8->EdNew, Qt::Key_Return);
  // The entry must keep its old name too, or the list would point at the other file.
  EXPECT_EQ(rows(*w), (QStringList{"[X] qv_a.bmp"}));
  EXPECT_EQ(test::readBytes(dir.file("qv_a.bmp")), "generated");
  EXPECT_EQ(test::readBytes(dir.file("zz_a.bmp")), "precious");
  st.list.lines.clear();
}

TEST_F(MainWindowTest, ClosingWithTwoQvFilesAnsweredNoDeletesThem) {
  for (auto n : {"qv_1.bmp", "orig.bmp", "qv_2.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("qv_1.bmp"), dir.file("orig.bmp"), dir.file("qv_2.bmp")});
  // Cancel refuses the closing and leaves window and files untouched, which lets the same window
  // be closed again with another answer.
  ui.answers = {Answer::Cancel};
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(fs::exists(dir.file("qv_1.bmp")));
  ui.answers = {Answer::No};
  // The second attempt goes through the menu item, so both ways of leaving must ask the question.
  w->action("ExitProgram1")->trigger();
  EXPECT_FALSE(w->isVisible());
  ASSERT_EQ(ui.questions.size(), 2u);
  // The count is 2 and not 3 because orig.bmp does not have the prefix. The files were written by
  // the fixture and not by a run, so their names are what makes them count as generated.
  EXPECT_EQ(ui.questions[1],
            "There are 2 qv- or xy-files generated\r\rby TAVELON. Keep them saved?");
  EXPECT_FALSE(fs::exists(dir.file("qv_1.bmp")) || fs::exists(dir.file("qv_2.bmp")));
  EXPECT_TRUE(fs::exists(dir.file("orig.bmp")));
  // The deleted files must leave the list as well, so that no entry remains without its file.
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] orig.bmp"}));
  EXPECT_FALSE(w->Timer2->isActive());
}

TEST_F(MainWindowTest, DeleteMarkedOriginalsAsksFirst) {
  for (auto n : {"a.bmp", "b.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("a.bmp"), dir.file("b.bmp")});
  ui.answers = {Answer::Ok};
  w->action("Deletemarkedoriginals1")->trigger();
  // The question gives the number of marked entries, and Ok is the answer that lets the deletion
  // go ahead.
  EXPECT_EQ(ui.questions.at(0), "2 image(s) marked.\rThis might delete ORIGINAL images!");
  EXPECT_FALSE(fs::exists(dir.file("a.bmp")) || fs::exists(dir.file("b.bmp")));
  EXPECT_EQ(w->ListBox1->count(), 2);  // the hint lines again
  // The rows are the hints again, but the title still has its counts, 0/0, unlike the "0 file(s)"
  // of a cleared list.
  EXPECT_EQ(w->GBFiles->title().left(4), "0/0 ");
}

TEST_F(MainWindowTest, SlideShowTimerStepsOverMarkedEntries) {
  for (auto n : {"a.bmp", "b.bmp", "c.bmp"}) image(n, 8, 8);
  auto w = window({dir.file("a.bmp"), dir.file("b.bmp"), dir.file("c.bmp")});
  st.list.lines[1] = "[_] b.bmp";
  st.list.recount();
  w->refreshList();
  st.slideBackwards = false;
  EXPECT_FALSE(w->Timer1->isActive());
  EXPECT_EQ(w->Timer1->interval(), 500);
  // The handler is called directly, so the test neither starts the timer nor waits out its 500 ms.
  // The first step shows row 0, and the second passes over the unmarked b.bmp to row 2.
  w->Timer1Timer();
  EXPECT_EQ(w->ListBox1->currentRow(), 0);
  w->Timer1Timer();
  EXPECT_EQ(w->ListBox1->currentRow(), 2);
  EXPECT_EQ(links.imageCaption, "TAVELON: I m a g e  c.bmp");
  st.list.lines.clear();
}

TEST_F(MainWindowTest, DepthPaletteOfTheSharedState) {
  auto w = window();
  struct Case {
    int i;
    std::array<uint8_t, 3> bgr;
  };
  // Samples both ends and the joint between 127 and 128, where the third value runs out and the
  // first one starts, so an index off by one is caught. Index 256 is a further entry after the 0
  // to 255 range, so the table needs at least 257 entries.
  const Case cases[] = {{0, {0, 255, 255}},
                        {127, {0, 128, 1}},
                        {128, {1, 127, 0}},
                        {255, {128, 0, 0}},
                        {256, {127, 127, 127}}};
  for (const auto& c : cases) EXPECT_EQ(w->state().depthPalette[c.i], c.bgr) << c.i;
}
