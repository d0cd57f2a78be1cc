// The program's windows working as one, offscreen: a stacking run through the panel with the
// progress window, its stop button, the result window and the list; the list showing entries in
// the image window; saving and printing through the File menu; the keys of "Stack operations";
// auto-alignment with its options; errors in the standard error box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/resultview.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "program/window_links_impl.h"
#include "editing/ui/image_window.h"
#include "stacking/ui/stacking_panel.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

using tavelon::test::BoxWatcher;

// Runs f once in the first pump after the progress window has come up (the operation's
// messages run there), or never.
struct DuringRun {
  QTimer timer;
  DuringRun(TForm7& progress, std::function<void()> f) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this, &progress, f] {
      if (!progress.isVisible()) return;
      timer.stop();
      f();
    });
    timer.start();
  }
};

class IntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // Frames of a small focus series, written as name_1.bmp ... name_n.bmp.
  std::vector<std::string> frames(int n, int w = 96, int h = 72) {
    DemoScene scene(w, h, n, 0.0);
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) {
      paths.push_back(dir.file("f_" + std::to_string(k + 1) + ".bmp"));
      writeImageFile(scene.frame(k), paths.back(), ".bmp");
    }
    return paths;
  }
  std::unique_ptr<ProgramWindows> program(const std::vector<std::string>& args) {
    auto p = std::make_unique<ProgramWindows>(st, port, args);
    p->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&p->main()));
    return p;
  }
  QStringList rows(TForm1& w) {
    QStringList r;
    for (int i = 0; i < w.ListBox1->count(); ++i) r << w.ListBox1->item(i)->text();
    return r;
  }
  bool exists(const std::string& name) { return fs::exists(dir.file(name)); }

  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
};

}  // namespace

TEST_F(IntegrationTest, GoRunsTheStackThroughTheRealWindows) {
  auto p = program(frames(3));
  TForm1& m = p->main();
  BoxWatcher boxes;
  for (const char* n : {"SaveResult1", "Save3Dmap1", "Print1"})
    EXPECT_FALSE(m.action(n)->isEnabled()) << n;
  EXPECT_FALSE(p->result().N3Dview1->isEnabled());

  // "Set stacking parameters " shows the panel in GBSharp with "Go" enabled and focused.
  emit m.menu("Stack1")->aboutToShow();
  m.action("Setstackingparameters1")->trigger();
  ASSERT_TRUE(m.GBSharp->isVisible());
  EXPECT_EQ(p->panel().parentWidget(), m.GBSharp);
  EXPECT_EQ(m.GBSharp->x(), 406);
  EXPECT_TRUE(p->panel().BnGoStack->isEnabled());
  EXPECT_TRUE(p->panel().CBalign->isEnabled());
  p->panel().CbAutosave->setChecked(true);

  // The progress window is shown and named while the frames are read.
  bool progressShown = false;
  QString label;
  QString count;
  DuringRun during(p->progress(), [&] {
    progressShown = true;
    label = p->progress().Label1->text();
    p->progress().Timer1Timer();  // one second passes
    count = p->progress().LaCount->text();
  });
  QTest::mouseClick(p->panel().BnGoStack, Qt::LeftButton);

  EXPECT_TRUE(progressShown);
  EXPECT_EQ(label, "Stacking");
  EXPECT_EQ(count, "1/3");
  EXPECT_FALSE(p->progress().isVisible());
  EXPECT_EQ(rows(m), (QStringList{"[_] qvstk#4_sup1.bmp", "[_] qvmap#4_sup1.bmp", "[X] f_1.bmp",
                                  "[X] f_2.bmp", "[X] f_3.bmp"}));
  EXPECT_TRUE(m.GBFiles->title().startsWith("3/2 [X]/[_] files in: "))
      << m.GBFiles->title().toStdString();
  EXPECT_EQ(m.ListBox1->currentRow(), 0);
  EXPECT_TRUE(exists("qvstk#4_sup1.bmp"));
  EXPECT_TRUE(exists("qvmap#4_sup1.bmp"));
  EXPECT_EQ(p->result().windowTitle(), "TAVELON: R e s u l t  qvstk#4_sup1.bmp");
  EXPECT_EQ(p->result().pictureBitmap().width(), 96);
  EXPECT_TRUE(p->result().Image0->isVisible());
  EXPECT_EQ(p->result().Showcomposition1->text(), kFlipResult);
  EXPECT_TRUE(p->result().Showcomposition1->isEnabled());
  EXPECT_TRUE(p->result().N3Dview1->isEnabled()) << "a stacked image and its depth map";
  for (const char* n : {"SaveResult1", "Save3Dmap1", "Print1"})
    EXPECT_TRUE(m.action(n)->isEnabled()) << n;
  // The image window shows the overlay with its label written into the picture.
  const Bitmap& shown = p->image().pictureBitmap();
  ASSERT_EQ(shown.width(), 96);
  EXPECT_NE(shown, st.bm.overlay);
  EXPECT_EQ(std::memcmp(shown.row(60), st.bm.overlay.row(60), shown.stride()), 0);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();

  // Adding images disables the saving commands again.
  m.setFileChooser([] { return std::optional<QStringList>(); });
  m.afterloading();
  for (const char* n : {"SaveResult1", "Save3Dmap1", "Print1"})
    EXPECT_FALSE(m.action(n)->isEnabled()) << n;
}

TEST_F(IntegrationTest, MultiBandBlendBoxGivesAResultOfItsOwnBesideTheDepthMap) {
  auto p = program(frames(3));
  TForm1& m = p->main();
  BoxWatcher boxes;
  m.action("Setstackingparameters1")->trigger();
  StackingPanel& panel = p->panel();
  EXPECT_FALSE(panel.CBBlend->isChecked());
  EXPECT_EQ(panel.CBBlend->text(), "Multi-band blend");
  EXPECT_EQ(panel.CBBlend->toolTip(), "keeps fine detail, hides seams; slower");
  panel.CbAutosave->setChecked(true);
  QTest::mouseClick(panel.CBBlend, Qt::LeftButton);
  ASSERT_TRUE(panel.CBBlend->isChecked());
  QTest::mouseClick(panel.BnGoStack, Qt::LeftButton);

  EXPECT_EQ(rows(m), (QStringList{"[_] qvstk#4_sup1_mb.bmp", "[_] qvmap#4_sup1.bmp",
                                  "[X] f_1.bmp", "[X] f_2.bmp", "[X] f_3.bmp"}));
  EXPECT_TRUE(exists("qvstk#4_sup1_mb.bmp"));
  EXPECT_FALSE(exists("qvstk#4_sup1.bmp"));
  EXPECT_EQ(p->result().windowTitle(), "TAVELON: R e s u l t  qvstk#4_sup1_mb.bmp");
  // The window shows what was written.
  EXPECT_EQ(p->result().pictureBitmap(), decodeImageFile(dir.file("qvstk#4_sup1_mb.bmp")));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(IntegrationTest, StopButtonAndClosingEndTheRunAfterTheCurrentFrame) {
  // The frame pass writes a step file per frame; a stop in the first frame's pump leaves one.
  for (const bool byClosing : {false, true}) {
    TempDir run;
    DemoScene scene(64, 48, 5, 0.0);
    std::vector<std::string> args;
    for (int k = 0; k < 5; ++k) {
      args.push_back(run.file("s" + std::to_string(k) + ".bmp"));
      writeImageFile(scene.frame(k), args.back(), ".bmp");
    }
    AppState state;
    QtUserPort qport;
    ProgramWindows p(state, qport, args);
    p.show();
    p.main().action("Exportstepson1")->trigger();
    BoxWatcher boxes;
    bool refused = false;
    DuringRun during(p.progress(), [&] {
      if (byClosing)
        refused = !p.main().close();
      else
        QTest::mouseClick(p.progress().PnStop, Qt::LeftButton);
    });
    p.command("Selectsharpareas1");
    EXPECT_TRUE(fs::exists(run.file("step_001.bmp"))) << byClosing;
    EXPECT_FALSE(fs::exists(run.file("step_002.bmp"))) << byClosing;
    // The stopped pass is composed and saved.
    EXPECT_TRUE(fs::exists(run.file("qvstk#4_sup1.bmp"))) << byClosing;
    EXPECT_EQ(refused, byClosing);
    EXPECT_TRUE(p.main().isVisible());
    EXPECT_FALSE(p.busy());
  }
}

TEST_F(IntegrationTest, StackKeysApplyTheMenuRuleFirst) {
  auto p = program(frames(3));
  TForm1& m = p->main();
  // Never opened the menu: the command is still disabled, the key enables and runs it.
  ASSERT_FALSE(m.action("Selectsharpareas1")->isEnabled());
  BoxWatcher boxes;
  m.activateWindow();
  QTest::keyClick(m.ListBox1, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_TRUE(m.GBSharp->isVisible());
  EXPECT_TRUE(exists("qvstk#4_sup1.bmp"));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();

  // With one marked image F2 shows the panel with "Go" disabled, Ctrl+F1 does nothing.
  m.BnBack1Click();
  st.list.lines = {"[X] f_1.bmp", "[_] f_2.bmp"};
  st.list.recount();
  m.refreshList();
  fs::remove(dir.file("qvstk#4_sup1.bmp"));
  m.activateWindow();  // the run has brought the result window to the front
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
  QTest::keyClick(m.ListBox1, Qt::Key_F2);
  EXPECT_TRUE(m.GBSharp->isVisible());
  EXPECT_FALSE(p->panel().BnGoStack->isEnabled());
  m.BnBack1Click();
  QTest::keyClick(m.ListBox1, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_FALSE(m.action("Selectsharpareas1")->isEnabled());
  EXPECT_FALSE(exists("qvstk#4_sup1.bmp"));
}

TEST_F(IntegrationTest, ListClicksAndKeysShowTheEntryKeepingZoomAndCentre) {
  auto p = program(frames(3, 400, 300));
  TForm1& m = p->main();
  TForm3& image = p->image();
  // The start with files shows the first entry in the image window.
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_1.bmp");
  EXPECT_EQ(m.windowTitle(), "TAVELON: I m a g e  f_1.bmp");
  image.resize(300, 250);
  image.malgrossklein(200);
  image.setScroll(150, 120);
  ASSERT_EQ(image.scrollH(), 150);

  QListWidget* lb = m.ListBox1;
  QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, lb->visualItemRect(lb->item(2)).center());
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_3.bmp");
  EXPECT_EQ(image.pictureBitmap(), decodeImageFile(dir.file("f_3.bmp")));
  EXPECT_EQ(st.zoom, 200);
  EXPECT_EQ(image.pictureWidth(), 800);
  EXPECT_EQ(image.scrollH(), 150);
  EXPECT_EQ(image.scrollV(), 120);

  // Backspace goes to the first entry, Space to the next one.
  QTest::keyClick(lb, Qt::Key_Backspace);
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_1.bmp");
  QTest::keyClick(lb, Qt::Key_Space);
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_2.bmp");
  EXPECT_EQ(image.pictureBitmap(), decodeImageFile(dir.file("f_2.bmp")));
  EXPECT_EQ(image.scrollH(), 150);

  // A double-click flips the mark and the image window keeps the entry.
  QPoint second = lb->visualItemRect(lb->item(1)).center();
  QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseDClick(lb->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(lb->item(1)->text(), "[_] f_2.bmp");
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_2.bmp");

  // "next->" in the image window selects and shows through the list.
  image.Next1Click();
  EXPECT_EQ(lb->currentRow(), 2);
  EXPECT_EQ(image.windowTitle(), "TAVELON: I m a g e  f_3.bmp");
}

TEST_F(IntegrationTest, SaveResultDepthMapAndPrintThroughTheFileMenu) {
  auto p = program(frames(3));
  TForm1& m = p->main();
  BoxWatcher boxes;
  p->command("Selectsharpareas1");
  ASSERT_TRUE(m.action("SaveResult1")->isEnabled());
  m.action("png1")->trigger();  // the save-as extension replaces the typed one

  TempDir out;
  struct Case {
    const char* command;
    std::string typed, written;
    const Bitmap* expected;
  };
  const Case cases[] = {
      {"SaveResult1", out.file("mine.jpg"), out.file("mine.png"), &st.bm.result},
      {"Save3Dmap1", out.file("depth"), out.file("depth.png"), &st.bm.colourDepth},
  };
  for (const Case& c : cases) {
    QString title;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      title = d->windowTitle();
      d->selectFile(QString::fromStdString(c.typed));
      static_cast<QDialog*>(d)->accept();
    });
    m.action(c.command)->trigger();
    ASSERT_TRUE(fs::exists(c.written)) << c.command;
    EXPECT_EQ(decodeImageFile(c.written), *c.expected) << c.command;
    EXPECT_EQ(title, c.command == std::string("SaveResult1") ? "Save  R E S U L T as"
                                                             : "Save depth map as");
  }
  // The saved files are not added to the list, and the list folder stays.
  EXPECT_EQ(m.ListBox1->count(), 4);
  EXPECT_EQ(st.list.folder, dir.folder());
  EXPECT_EQ(st.lastSaveFolder, out.folder());

  // Printing into a PDF file.
  const std::string pdf = out.file("print.pdf");
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    // Without a printer the dialog offers "Print to File (PDF)" with its file name field.
    if (auto* file = d->findChild<QLineEdit*>("filename"))
      file->setText(QString::fromStdString(pdf));
    static_cast<QDialog*>(d)->accept();
  });
  m.action("Print1")->trigger();
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(IntegrationTest, AutoAlignReplacesTheMarkedEntriesAndFollowsItsOptions) {
  auto p = program(frames(3));
  TForm1& m = p->main();
  EXPECT_EQ(m.menu("CheckrotationwalignmentOff1")->menuAction()->text(),
            "[Correct rotation  w/ alignment] = Off");
  m.action("No1")->trigger();
  EXPECT_EQ(m.menu("Resizeduringalignment1")->menuAction()->text(),
            "[Resize during alignment]= Off");
  EXPECT_EQ(m.action("Autoadjustxypositions1")->text(), "Auto-align positions (resize= Off)");
  EXPECT_FALSE(st.resizeDuringAlignment);
  m.action("RotationOn")->trigger();
  EXPECT_EQ(m.menu("CheckrotationwalignmentOff1")->menuAction()->text(),
            "[Correct rotation w/ alignment]= On");
  EXPECT_TRUE(st.rotationCheck);
  m.action("Yes1")->trigger();
  EXPECT_EQ(m.action("Autoadjustxypositions1")->text(), "Auto-align positions && resize");

  BoxWatcher boxes;
  emit m.menu("Stack1")->aboutToShow();
  ASSERT_TRUE(m.action("Autoadjustxypositions1")->isEnabled());
  bool progressShown = false;
  DuringRun during(p->progress(), [&] { progressShown = true; });
  m.action("Autoadjustxypositions1")->trigger();
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(p->progress().isVisible());
  EXPECT_EQ(rows(m), (QStringList{"[X] xyf_1.bmp", "[X] xyf_2.bmp", "[X] xyf_3.bmp"}));
  for (const char* n : {"xyf_1.bmp", "xyf_2.bmp", "xyf_3.bmp"}) EXPECT_TRUE(exists(n)) << n;
  EXPECT_EQ(p->result().windowTitle(), "Alignment done.");
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();

  // With one marked image the menu rule disables it.
  st.list.lines = {"[X] xyf_1.bmp", "[_] xyf_2.bmp"};
  st.list.recount();
  emit m.menu("Stack1")->aboutToShow();
  EXPECT_FALSE(m.action("Autoadjustxypositions1")->isEnabled());
}

TEST_F(IntegrationTest, RunErrorsGoToTheErrorBoxAndCloseTheProgressWindow) {
  struct Case {
    const char* what;
    std::function<void(ProgramWindows&)> spoil;
    QString message;  // the start of the box's text
  };
  const Case cases[] = {
      {"field text", [](ProgramWindows& p) { p.panel().EdWA->setText("x"); },
       "'x' is not a valid integer value"},
      {"unreadable frame",
       [this](ProgramWindows&) { test::writeBytes(dir.file("f_2.bmp"), "not a picture"); },
       QString::fromStdString(dir.file("f_2.bmp"))},
      {"frame of another size",
       [this](ProgramWindows&) {
         writeImageFile(test::patternBitmap(50, 40), dir.file("f_1.bmp"), ".bmp");
       },
       QString::fromStdString(dir.file("f_1.bmp") + ": the frame is ")},
  };
  for (const Case& c : cases) {
    auto args = frames(3);  // sound frames again for every case
    AppState state;
    QtUserPort qport;
    ProgramWindows p(state, qport, args);
    p.show();
    c.spoil(p);
    BoxWatcher boxes;
    p.command("Selectsharpareas1");
    ASSERT_EQ(boxes.texts.size(), 1) << c.what;
    EXPECT_TRUE(boxes.texts[0].startsWith(c.message))
        << c.what << ": " << boxes.texts[0].toStdString();
    EXPECT_FALSE(p.progress().isVisible()) << c.what;
    EXPECT_FALSE(p.main().action("SaveResult1")->isEnabled()) << c.what;
    EXPECT_FALSE(exists("qvstk#4_sup1.bmp")) << c.what;
    EXPECT_FALSE(p.busy());
  }
}

TEST_F(IntegrationTest, ScreenColourReachesTheImageAndResultWindowsButNotTheirMenus) {
  auto p = program(frames(2));
  const QColor grey(49, 49, 49);
  const QColor menuColour = QApplication::palette().color(QPalette::Window);
  p->main().action("Darkgrey1")->trigger();
  for (QMainWindow* w :
       {static_cast<QMainWindow*>(&p->image()), static_cast<QMainWindow*>(&p->result())}) {
    EXPECT_EQ(w->palette().color(QPalette::Window), grey);
    for (QScrollArea* s : w->findChildren<QScrollArea*>()) {
      EXPECT_EQ(s->viewport()->palette().color(QPalette::Window), grey);
      EXPECT_EQ(s->widget()->palette().color(QPalette::Window), grey);
    }
    EXPECT_EQ(w->menuBar()->palette().color(QPalette::Window), menuColour);
  }
}

TEST_F(IntegrationTest, SynopsisLetsTheResultWindowFollowTheImageWindow) {
  auto p = program(frames(2, 600, 450));
  TForm1& m = p->main();
  BoxWatcher boxes;
  p->command("Selectsharpareas1");
  TForm3& image = p->image();
  TForm4& result = p->result();
  image.resize(300, 250);
  result.resize(300, 250);
  image.malgrossklein(200);

  result.Synchrwimagewindow1Click();
  EXPECT_TRUE(st.synchronise);
  EXPECT_TRUE(m.Timer2->isActive());
  image.setScroll(210, 170);
  m.Timer2Timer();
  EXPECT_EQ(result.scrollH(), 210);
  EXPECT_EQ(result.scrollV(), 170);
  EXPECT_EQ(result.N1001->text(), "200%");

  // Closing the program switches synopsis off first (here the closing is refused by Cancel).
  QTimer::singleShot(0, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_FALSE(m.close());
  EXPECT_FALSE(st.synchronise);
  EXPECT_FALSE(m.Timer2->isActive());
}
