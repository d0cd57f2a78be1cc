// The program as one: the subsystems' registrations reach the main window's menus, every
// command runs through the one runner, the program ends with its main window, and the result
// window keeps its place when it flips to the depth map.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/resultview.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "base/error.h"
#include "editing/ui/image_window.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }
  // Answers (Escape) and records every message box that opens.
  void watchBoxes() { boxWatcher = std::make_unique<test::BoxWatcher>(); }

  TempDir cfg;
  AppState st;
  QtUserPort port;
  std::unique_ptr<test::BoxWatcher> boxWatcher;
};

}  // namespace

TEST_F(ProgramTest, RegisteredCommandsAreEnabledAndTheOthersStayDisabled) {
  ProgramWindows p(st, port, {});
  TForm1& m = p.main();
  // Registered by the shell, the stacking and the alignment.
  for (const char* id : {"SaveResult1", "Save3Dmap1", "Print1", "Setstackingparameters1",
                         "Selectsharpareas1", "Autoadjustxypositions1", "Yes1", "No1",
                         "RotationOn", "RotationOff"})
    EXPECT_NE(p.commands().find(id), nullptr) << id;
  for (const MenuCommand& c : p.commands().commands())
    EXPECT_NE(m.action(QString::fromStdString(c.id)), nullptr) << c.id;
  // Commands nobody registers leave their items disabled, whatever is marked.
  st.list.lines = {"[X] a", "[X] b"};
  st.list.recount();
  m.Stack1Click();
  EXPECT_TRUE(m.action("Setstackingparameters1")->isEnabled());
  EXPECT_TRUE(m.action("Autoadjustxypositions1")->isEnabled());
  EXPECT_TRUE(m.action("Selecttargetcolours1")->isEnabled());
  for (const char* id : {"Mountimagessidebyside1"})
    EXPECT_FALSE(m.action(id)->isEnabled()) << id;
  EXPECT_FALSE(m.action("SaveResult1")->isEnabled()) << "until a run has a result";
}

TEST_F(ProgramTest, AnEnablingRuleIsAppliedWhenItsMenuOpens) {
  TForm1 m(st, port, {});
  bool allowed = false;
  int runs = 0;
  CommandRegistry r;
  r.add({"Generateanimatedgif1", [&runs] { ++runs; }, [&allowed] { return allowed; }});
  r.add({"Averagemarked1", [&runs] { ++runs; }, [&allowed] { return allowed; }});
  m.useCommands(r);
  EXPECT_FALSE(m.action("Generateanimatedgif1")->isEnabled());
  allowed = true;
  emit m.menu("Imagelist1")->aboutToShow();
  EXPECT_TRUE(m.action("Generateanimatedgif1")->isEnabled());
  // In "Stack operations" the marked-count rule holds as well.
  st.list.lines = {"[X] a", "[_] b"};
  st.list.recount();
  emit m.menu("Stack1")->aboutToShow();
  EXPECT_FALSE(m.action("Averagemarked1")->isEnabled());
  st.list.lines = {"[X] a", "[X] b"};
  st.list.recount();
  emit m.menu("Stack1")->aboutToShow();
  EXPECT_TRUE(m.action("Averagemarked1")->isEnabled());
  allowed = false;
  emit m.menu("Stack1")->aboutToShow();
  EXPECT_FALSE(m.action("Averagemarked1")->isEnabled());
  m.action("Generateanimatedgif1")->setEnabled(true);
  m.action("Generateanimatedgif1")->trigger();
  EXPECT_EQ(runs, 1);
}

TEST_F(ProgramTest, RunCommandIsOneAtATimeAndClosesTheProgressWindowOnAnError) {
  watchBoxes();
  ProgramWindows p(st, port, {});
  int refreshed = 0;
  CommandRunner runner(port, p.progress(), [&refreshed] { ++refreshed; });
  bool inner = true;
  EXPECT_TRUE(runner.run([&] {
    EXPECT_TRUE(runner.busy());
    inner = runner.run([] {});
  }));
  EXPECT_FALSE(inner) << "a command while another runs does nothing";
  EXPECT_FALSE(runner.busy());
  EXPECT_EQ(refreshed, 1);

  st.progressLabel = "Stacking";
  st.progressTotal = 4;
  EXPECT_FALSE(runner.run([&] {
    p.progress().start();
    throw ConversionError("'x' is not a valid integer value");
  }));
  EXPECT_FALSE(p.progress().isVisible());
  EXPECT_FALSE(p.progress().Timer1->isActive());
  EXPECT_FALSE(runner.busy());
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(boxWatcher->texts, QStringList{"'x' is not a valid integer value"});
}

TEST_F(ProgramTest, ExitAndTheCloseBoxEndTheEventLoop) {
  for (bool byExit : {true, false}) {
    AppState state;
    ProgramWindows p(state, port, {});
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.main()));
    bool timedOut = false;
    QTimer::singleShot(0, &p.main(), [&p, byExit] {
      if (byExit)
        p.main().action("ExitProgram1")->trigger();
      else
        p.main().close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
      timedOut = true;
      QCoreApplication::exit(1);
    });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << (byExit ? "Exit" : "close box");
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(p.main().isVisible());
    // The image and result windows refused to close on their own.
    EXPECT_TRUE(p.image().isVisible() && p.result().isVisible());
  }
}

TEST_F(ProgramTest, ClosingRefusedByTheUserKeepsTheProgramRunning) {
  ProgramWindows p(st, port, {});
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.main()));
  bool ended = false;
  QObject::connect(&p.main(), &TForm1::programEnds, [&ended] { ended = true; });
  st.stop = false;
  // A command going on: closing stops it instead.
  p.runCommand([&] { EXPECT_FALSE(p.main().close()); });
  EXPECT_TRUE(st.stop);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(p.main().isVisible());
}

// The move showed on a display (xcb under Xvfb: 6 pixels up on the first activation); the
// offscreen platform does not move windows when they are maximised and restored.
TEST_F(ProgramTest, TheResultWindowKeepsItsPlaceOnTheFirstFlipToTheDepthMap) {
  ProgramWindows p(st, port, {});
  p.show();
  TForm4& r = p.result();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
  Bitmap result(240, 160, PixelFormat::Bgr24), depth(240, 160, PixelFormat::Bgr24);
  st.bm.result = result;
  st.bm.colourDepth = depth;
  r.showPicture(st.bm.result);
  r.Showcomposition1->setEnabled(true);
  QTest::qWait(50);
  const QRect shown = r.geometry();
  // The user clicks into the window (its first activation) and flips.
  r.activateWindow();
  QTest::qWait(100);
  const QRect before = r.geometry(), frameBefore = r.frameGeometry();
  const int barBefore = r.menuBar()->height();
  for (int flip = 0; flip < 3; ++flip) {
    r.Showcomposition1Click();
    QTest::qWait(100);
    EXPECT_EQ(r.geometry(), before) << "flip " << flip;
    EXPECT_EQ(r.frameGeometry(), frameBefore) << "flip " << flip;
    EXPECT_EQ(r.menuBar()->height(), barBefore) << "flip " << flip;
  }
  EXPECT_EQ(r.Showcomposition1->text(), kFlipDepth);
  EXPECT_EQ(before, shown) << "the first activation moved the window";
  // The image window's first activation keeps its place too.
  TForm3& im = p.image();
  const QRect imageShown = im.geometry();
  im.activateWindow();
  QTest::qWait(100);
  EXPECT_EQ(im.geometry(), imageShown);
}

// A series run that shows its last file in the image window names the file in the window's
// caption and leaves the picture's pixels as they are (the enhancement window and the brushes
// work on the picture, so a name written into it would be saved with their results); only the
// stacking overlay gets a label written onto its picture.
TEST_F(ProgramTest, AShownFileKeepsItsPixelsAndOnlyTheOverlayIsLabelled) {
  ProgramWindows p(st, port, {});
  Bitmap grey(160, 90, PixelFormat::Bgr24);
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width() * 3; ++x) grey.row(y)[x] = 200;
  const std::string caption = "TAVELON: I m a g e  divb.bmp";
  UserPort& ui = port;
  ui.showImage(grey, caption);
  EXPECT_TRUE(p.image().pictureBitmap() == grey) << "the caption was written into the picture";
  EXPECT_EQ(p.image().windowTitle().toStdString(), caption);
  ui.showLabelled(grey, " Overlay: Stacked image + depth map ");
  EXPECT_FALSE(p.image().pictureBitmap() == grey) << "the overlay's label is on its picture";
  EXPECT_EQ(p.image().windowTitle().toStdString(), caption) << "the label is not a caption";
}

// Not a check: with TAVELON_SCREENSHOT_DIR set (run under a virtual display), writes a picture
// of each main-window menu as it opens with two marked images, for looking at the captions and
// the enabled items.
TEST_F(ProgramTest, MenuScreenshotsWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  ProgramWindows p(st, port, {});
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.main()));
  st.list.lines = {"[X] a.jpg", "[X] b.jpg"};
  st.list.recount();
  p.main().refreshList();
  for (const char* name : {"File1", "Imagelist1", "Stack1", "Options1"}) {
    QMenu* m = p.main().menu(name);
    m->popup(p.main().mapToGlobal(QPoint(10, 20)));
    QTest::qWait(200);
    m->grab().save(QString::fromUtf8(out) + "/menu_" + name + ".png");
    m->hide();
  }
}
