// The series corrections in the program's windows, offscreen: the "Set background etc." panel
// and its controls per mode, its target colour (guessed, copied, asked of the colour dialog),
// the keys of the corrections and their marked-count rules, and runs from the menu checked on
// disk: averaging, the background run, intermediate images, brightness and dividing, and a bad
// factor text that ends in the error box with nothing written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/coloursource.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "corrections/brightness.h"
#include "corrections/correction_fixtures.h"
#include "corrections/ui/background_panel.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

using tavelon::test::BoxWatcher;

// The one colour of a file, or -1 for a part of each channel when the file is not plain.
std::array<int, 3> colourOf(const std::string& path) {
  Bitmap bmp = decodeImageFile(path);
  std::array<int, 3> c{bmp.row(0)[0], bmp.row(0)[1], bmp.row(0)[2]};
  for (int y = 0; y < bmp.height(); ++y)
    for (int x = 0; x < bmp.width(); ++x)
      for (int k = 0; k < 3; ++k)
        if (bmp.row(y)[3 * x + k] != c[k]) c[k] = -1;
  return c;
}

class CorrectionsUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
    colourSource().setPaintColour(0);
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // Frames f_1.bmp ... of the given grey values, all on the command line (all marked).
  std::unique_ptr<ProgramWindows> program(const std::vector<int>& greys) {
    std::vector<std::string> args;
    for (size_t k = 0; k < greys.size(); ++k) {
      uint8_t v = uint8_t(greys[k]);
      args.push_back(dir.file("f_" + std::to_string(k + 1) + ".bmp"));
      writeImageFile(test::grey(40, 30, v), args.back(), ".bmp");
    }
    auto p = std::make_unique<ProgramWindows>(st, port, args);
    p->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&p->main()));
    return p;
  }
  BackgroundPanel& panel(ProgramWindows& p) {
    return *p.main().GBbackground->findChild<BackgroundPanel*>();
  }
  void mark(std::vector<std::string> lines, ProgramWindows& p) {
    st.list.lines = std::move(lines);
    st.list.recount();
    p.main().refreshList();
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool exists(const std::string& name) { return fs::exists(dir.file(name)); }

  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
};

}  // namespace

TEST_F(CorrectionsUiTest, EachOpenerShowsThePanelWithItsModesControls) {
  auto p = program({100, 100});
  TForm1& m = p->main();
  BackgroundPanel& bg = panel(*p);
  struct Case {
    const char* command;
    uint8_t mode;
    const char* caption;
    bool label7, factor, colour, hints;
  };
  // Run in this order: the colour hints stay as they were in white-balance mode, so they are
  // shown after mode 5 and hidden after mode 9.
  const Case cases[] = {
      {"Setbackground1", kOpSetBackground, "Set background/flat field", true, true, true, true},
      {"Setwhitebalance1", kOpWhiteBalance, "Set white balance", false, false, true, true},
      {"Addsubtract1stimage1", kOpAddSubtract, "Add or subtract 1st image", false, true, false,
       false},
      {"Setwhitebalance1", kOpWhiteBalance, "Set white balance", false, false, true, false},
  };
  for (const Case& c : cases) {
    m.BnBack1Click();
    p->command(c.command);
    ASSERT_TRUE(m.GBbackground->isVisible()) << c.command;
    EXPECT_FALSE(m.GBSharp->isVisible());
    EXPECT_EQ(m.GBbackground->x(), 406);
    EXPECT_EQ(m.GBbackground->title(), c.caption);
    EXPECT_EQ(st.lastOperationKind, c.mode);
    EXPECT_EQ(bg.Label7->isVisible(), c.label7) << c.command;
    for (QWidget* w : std::initializer_list<QWidget*>{bg.Label5, bg.EdFactor, bg.Label4})
      EXPECT_EQ(w->isVisible(), c.factor) << c.command << " " << w->objectName().toStdString();
    EXPECT_EQ(bg.Label10->isVisible(), c.colour) << c.command;
    EXPECT_EQ(bg.PnBgColor->isVisible(), c.colour) << c.command;
    EXPECT_EQ(bg.Label11->isVisible(), c.hints) << c.command;
    EXPECT_EQ(bg.Label15->isVisible(), c.hints) << c.command;
    EXPECT_TRUE(bg.BnGoSetBG->isVisible() && bg.BnBackadd->isVisible());
  }
  EXPECT_EQ(bg.EdFactor->text(), "-1");
  EXPECT_EQ(bg.Label5->toolTip(), "negative value means SUBTRACT");

  // "Back" hides the panels; with one marked image only white balance opens.
  bg.BnBackadd->click();
  EXPECT_FALSE(m.GBbackground->isVisible());
  mark({"[X] f_1.bmp", "[_] f_2.bmp"}, *p);
  for (const char* id : {"Setbackground1", "Addsubtract1stimage1"}) {
    p->command(id);
    EXPECT_FALSE(m.GBbackground->isVisible()) << id;
    EXPECT_EQ(st.lastOperationKind, kOpWhiteBalance) << id;
  }
  p->command("Setwhitebalance1");
  EXPECT_TRUE(m.GBbackground->isVisible());
}

TEST_F(CorrectionsUiTest, TargetIsGuessedOnAModeChangeCopiedOtherwiseAndAskedOfTheDialog) {
  // The image window shows the first frame, a plain picture: the guess is its colour.
  auto p = program({90, 90});
  BackgroundPanel& bg = panel(*p);
  TForm1& m = p->main();
  p->command("Setbackground1");
  EXPECT_EQ(bg.target(), makeColour(90, 90, 90));
  EXPECT_EQ(colourSource().paintColour(), makeColour(90, 90, 90)) << "the picker takes the guess";

  // The same mode again copies the picker's colour without a new guess.
  colourSource().setPaintColour(makeColour(10, 20, 30));
  p->command("Setbackground1");
  EXPECT_EQ(bg.target(), makeColour(10, 20, 30));
  // Another mode guesses anew.
  p->command("Setwhitebalance1");
  EXPECT_EQ(bg.target(), makeColour(90, 90, 90));

  // A click on the colour panel opens the colour dialog; its end reopens the panel with the
  // new colour.
  QTest::mouseClick(bg.PnBgColor, Qt::LeftButton);
  EXPECT_TRUE(colourSource().hasRequest());
  EXPECT_EQ(colourSource().requestKind(), kOpWhiteBalance);
  QWidget* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("tavelon::TForm9")) dialog = w;
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  colourSource().setPaintColour(makeColour(200, 180, 160));
  m.BnBack1Click();
  colourSource().resumeRequest();
  EXPECT_TRUE(m.GBbackground->isVisible());
  EXPECT_EQ(bg.target(), makeColour(200, 180, 160));
  EXPECT_EQ(st.lastOperationKind, kOpWhiteBalance);

  // A right-button press asks as well; in mode 9 the end of the dialog reopens nothing.
  QTest::mousePress(bg.PnBgColor, Qt::RightButton);
  EXPECT_TRUE(colourSource().hasRequest());
  st.lastOperationKind = kOpAddSubtract;
  m.BnBack1Click();
  colourSource().resumeRequest();
  EXPECT_FALSE(m.GBbackground->isVisible());
}

TEST_F(CorrectionsUiTest, CorrectionKeysFollowTheMarkedCount) {
  auto p = program({100, 100});
  TForm1& m = p->main();
  struct Item {
    const char* id;
    const char* key;
    int needs;
  };
  const Item items[] = {
      {"Averagemarked1", "F4", 2},        {"Insertintermediateimages1", "F5", 2},
      {"Autoadjustbrightness1", "F7", 2}, {"Setwhitebalance1", "F8", 1},
      {"Addsubtract1stimage1", "F9", 2},  {"Setbackground1", "F10", 2},
      {"Divideby1stimage1", "F11", 2},
  };
  const std::vector<std::vector<std::string>> lists = {
      {}, {"[X] f_1.bmp", "[_] f_2.bmp"}, {"[X] f_1.bmp", "[X] f_2.bmp"}};
  for (const auto& lines : lists) {
    mark(lines, *p);
    m.Stack1Click();
    for (const Item& it : items) {
      QAction* a = m.action(it.id);
      EXPECT_EQ(a->shortcut(), QKeySequence(it.key)) << it.id;
      EXPECT_EQ(a->isEnabled(), st.list.marked >= it.needs) << it.id << " " << st.list.marked;
    }
  }

  // The key applies the rule without the menu being opened: F10 with two marked opens the
  // panel, F10 with one does nothing, F8 with one opens the white-balance panel.
  mark({"[X] f_1.bmp", "[_] f_2.bmp"}, *p);
  m.Stack1Click();
  mark({"[X] f_1.bmp", "[X] f_2.bmp"}, *p);
  ASSERT_FALSE(m.action("Setbackground1")->isEnabled());
  m.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
  QTest::keyClick(m.ListBox1, Qt::Key_F10);
  EXPECT_TRUE(m.GBbackground->isVisible());
  EXPECT_EQ(m.GBbackground->title(), "Set background/flat field");
  m.BnBack1Click();
  mark({"[X] f_1.bmp", "[_] f_2.bmp"}, *p);
  QTest::keyClick(m.ListBox1, Qt::Key_F10);
  EXPECT_FALSE(m.GBbackground->isVisible());
  QTest::keyClick(m.ListBox1, Qt::Key_F8);
  EXPECT_TRUE(m.GBbackground->isVisible());
  EXPECT_EQ(m.GBbackground->title(), "Set white balance");
}

TEST_F(CorrectionsUiTest, AveragingFromTheMenuSavesTheMeanAtTheTop) {
  auto p = program({10, 13});
  TForm1& m = p->main();
  TForm4& result = p->result();
  BoxWatcher boxes;
  m.Stack1Click();
  m.action("Averagemarked1")->trigger();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  ASSERT_TRUE(exists("qvmean.bmp"));
  EXPECT_EQ(colourOf(dir.file("qvmean.bmp")), (std::array<int, 3>{12, 12, 12}));
  ASSERT_EQ(m.ListBox1->count(), 3);
  EXPECT_EQ(m.ListBox1->item(0)->text(), "[_] qvmean.bmp");
  EXPECT_EQ(m.ListBox1->currentRow(), 0);
  EXPECT_EQ(st.lastOperationKind, kOpAveraging);
  EXPECT_EQ(st.saveAs, ".bmp");
  EXPECT_TRUE(m.action("SaveResult1")->isEnabled());
  EXPECT_TRUE(m.action("Print1")->isEnabled());
  EXPECT_TRUE(result.isVisible());
  EXPECT_EQ(result.windowTitle(), "TAVELON: R e s u l t  qvmean.bmp");
  EXPECT_EQ(result.pictureBitmap().width(), 40);
  EXPECT_FALSE(p->progress().isVisible());

  // Again: the file is written anew, the list keeps one entry for it.
  fs::remove(dir.file("qvmean.bmp"));
  m.Stack1Click();
  m.action("Averagemarked1")->trigger();
  EXPECT_TRUE(exists("qvmean.bmp"));
  EXPECT_EQ(m.ListBox1->count(), 3);
}

TEST_F(CorrectionsUiTest, BackgroundRunFromThePanelWritesCorrectedCopiesAtTheTop) {
  auto p = program({100, 100, 120});
  TForm1& m = p->main();
  BackgroundPanel& bg = panel(*p);
  BoxWatcher boxes;
  m.Stack1Click();
  m.action("Setbackground1")->trigger();
  ASSERT_TRUE(m.GBbackground->isVisible());
  bg.setTarget(makeColour(128, 128, 128));
  // Enter on "Go" starts the run.
  QTest::keyClick(bg.BnGoSetBG, Qt::Key_Return);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  // The first frame is the reference: frame - first + target; the difference 28 is even, so
  // it is added exactly.
  ASSERT_TRUE(exists("qvf_2.bmp") && exists("qvf_3.bmp"));
  EXPECT_FALSE(exists("qvf_1.bmp"));
  EXPECT_EQ(colourOf(dir.file("qvf_2.bmp")), (std::array<int, 3>{128, 128, 128}));
  EXPECT_EQ(colourOf(dir.file("qvf_3.bmp")), (std::array<int, 3>{148, 148, 148}));
  ASSERT_EQ(m.ListBox1->count(), 5);
  EXPECT_EQ(m.ListBox1->item(0)->text(), "[_] qvf_2.bmp");
  EXPECT_EQ(m.ListBox1->item(1)->text(), "[_] qvf_3.bmp");
  EXPECT_EQ(m.ListBox1->item(2)->text(), "[X] f_1.bmp");
  TForm4& result = p->result();
  EXPECT_TRUE(result.isVisible());
  EXPECT_TRUE(result.Edit1->isEnabled());
  EXPECT_FALSE(result.Showcomposition1->isEnabled());
  EXPECT_FALSE(p->progress().isVisible());

  // Mode 9 with factor 0,5 (a comma works as well): half the first image is added.
  m.Stack1Click();
  m.action("Addsubtract1stimage1")->trigger();
  bg.EdFactor->setText("0,5");
  bg.BnGoSetBG->click();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(colourOf(dir.file("qvf_3.bmp")), (std::array<int, 3>{170, 170, 170}));
  EXPECT_EQ(m.ListBox1->count(), 5) << "names already in the list are not added again";

  // White balance on a pure red target takes the first image too: grey 100 (lightness 99)
  // becomes blue and green 100 + (255 * 99) div 255, red 100 + (-600 * 99) div 255 held at 0.
  m.Stack1Click();
  m.action("Setwhitebalance1")->trigger();
  bg.setTarget(makeColour(255, 0, 0));
  bg.BnGoSetBG->click();
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(colourOf(dir.file("qvf_1.bmp")), (std::array<int, 3>{199, 199, 0}));
  ASSERT_EQ(m.ListBox1->count(), 6);
  EXPECT_EQ(m.ListBox1->item(0)->text(), "[_] qvf_1.bmp");
}

TEST_F(CorrectionsUiTest, ABadFactorOrADarkTargetEndsInTheErrorBoxWithNothingWritten) {
  struct Case {
    const char* opener;
    const char* factor;
    Colour target;
    QString message;
  };
  const Case cases[] = {
      {"Setbackground1", "abc", makeColour(128, 128, 128), "'abc' is not a valid floating"},
      {"Addsubtract1stimage1", "1..5", 0, "'1..5' is not a valid floating"},
      {"Setwhitebalance1", "", makeColour(128, 128, 128), "'' is not a valid floating"},
      {"Setwhitebalance1", "-1", makeColour(1, 1, 1), kWhiteBalanceTooDark},
  };
  auto p = program({100, 110});
  TForm1& m = p->main();
  BackgroundPanel& bg = panel(*p);
  const auto before = files();
  const QStringList lines = [&] {
    QStringList r;
    for (int i = 0; i < m.ListBox1->count(); ++i) r << m.ListBox1->item(i)->text();
    return r;
  }();
  for (const Case& c : cases) {
    p->command(c.opener);
    ASSERT_TRUE(m.GBbackground->isVisible()) << c.opener;
    bg.EdFactor->setText(c.factor);
    bg.setTarget(c.target);
    BoxWatcher boxes;
    bg.BnGoSetBG->click();
    ASSERT_EQ(boxes.texts.size(), 1) << c.opener << " " << c.factor;
    EXPECT_TRUE(boxes.texts[0].startsWith(c.message)) << boxes.texts[0].toStdString();
    EXPECT_EQ(files(), before) << c.opener;
    EXPECT_EQ(st.saveAs, "asis") << "the save-as switch comes after the checks";
    EXPECT_EQ(m.ListBox1->count(), lines.size());
    EXPECT_FALSE(p->progress().isVisible());
    EXPECT_FALSE(p->busy());
  }
}

TEST_F(CorrectionsUiTest, IntermediateBrightnessAndDivideRunFromTheMenu) {
  auto p = program({100, 140});
  TForm1& m = p->main();
  BoxWatcher boxes;

  // F5: the sharpened mean of plain frames is their mean, marked between them.
  m.Stack1Click();
  m.action("Insertintermediateimages1")->trigger();
  ASSERT_TRUE(exists("f_1i.bmp"));
  EXPECT_EQ(colourOf(dir.file("f_1i.bmp")), (std::array<int, 3>{120, 120, 120}));
  ASSERT_EQ(m.ListBox1->count(), 3);
  EXPECT_EQ(m.ListBox1->item(1)->text(), "[X] f_1i.bmp");
  EXPECT_EQ(st.list.marked, 3);

  // F7: every marked image shifted by the difference of its brightness index to the mean's
  // (indices 33, 40, 47 of 100, 120, 140), as "by" copies in place.
  m.Stack1Click();
  m.action("Autoadjustbrightness1")->trigger();
  const std::pair<const char*, int> shifted[] = {
      {"byf_1.bmp", 107}, {"byf_1i.bmp", 120}, {"byf_2.bmp", 133}};
  for (const auto& [name, v] : shifted)
    EXPECT_EQ(colourOf(dir.file(name)), (std::array<int, 3>{v, v, v})) << name;
  EXPECT_EQ(m.ListBox1->item(0)->text(), "[X] byf_1.bmp");
  EXPECT_EQ(m.ListBox1->item(2)->text(), "[X] byf_2.bmp");

  // F11: the first marked image is the mask; the outputs go to the top and the last one is
  // shown in the image window.
  mark({"[X] f_1.bmp", "[X] f_2.bmp"}, *p);
  m.Stack1Click();
  m.action("Divideby1stimage1")->trigger();
  ASSERT_TRUE(exists("divf_2.bmp"));
  // Round(140 (255.5 - 100) / 255) = Round(85.3...) = 85.
  EXPECT_EQ(colourOf(dir.file("divf_2.bmp")), (std::array<int, 3>{85, 85, 85}));
  EXPECT_EQ(m.ListBox1->item(0)->text(), "[_] divf_2.bmp");
  EXPECT_EQ(st.loadedName, "divf_2.bmp");
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(CorrectionsUiTest, ScreenshotOfThePanelWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  DemoScene scene(320, 240, 5, 0.0);
  std::vector<std::string> args;
  for (int k = 0; k < 5; ++k) {
    args.push_back(dir.file("demo_" + std::to_string(k + 1) + ".jpg"));
    writeImageFile(scene.frame(k), args.back(), ".jpg");
  }
  ProgramWindows p(st, port, args);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.main()));
  p.main().Stack1Click();
  p.main().action("Setbackground1")->trigger();
  QTest::qWait(300);
  p.main().grab().save(QString::fromUtf8(out) + "/background_panel.png");
}
