// "Stack multiple subfolders" through the real windows, offscreen: the dialog's list, marks and
// labels, the folder browser, "Set stacking params", the batch with a failing subfolder
// reported, and "Add image(s)" opening at the upper folder at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "program/window_links_impl.h"
#include "stacking/ui/stack_folders_dialog.h"
#include "stacking/ui/stacking_panel.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Answers every modal box or file dialog that opens while it lives and records what it saw.
struct ModalWatcher {
  // Texts of the message boxes in the order they were closed, so the test can check both how many
  // appeared and what they said.
  QStringList boxes;
  QStringList fileDialogFolders;
  QTimer timer;
  ModalWatcher() {
    // A modal box runs its own event loop inside the click that opened it. The timer keeps firing
    // there, so the box is found while the test's own code is blocked.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      // This is null while no modal window is open. Both casts then give null and the tick does
      // nothing.
      QWidget* w = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        boxes << box->text();
        // Rejecting ends the box's event loop. Without it the click that started the batch would
        // not return and the test would hang.
        box->reject();
      } else if (auto* d = qobject_cast<QFileDialog*>(w)) {
        // The folder has to be read before the dialog is rejected, since it shows where the
        // program opened it.
        fileDialogFolders << d->directory().absolutePath();
        d->reject();
      }
    });
    timer.start();
  }
};

class StackFoldersGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable must be set before the test body creates ProgramWindows, so that settings come
    // from the temporary folder.
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }
  // Writes n frames of a demo scene as f1.bmp to fn.bmp below the test folder. A nested name such
  // as "x/one" also creates the folder above it.
  void series(const std::string& sub, int n) {
    fs::create_directories(dir.path() / sub);
    DemoScene scene(64, 48, n, 0.0);
    for (int k = 0; k < n; ++k)
      writeImageFile(scene.frame(k), dir.file(sub + "/f" + std::to_string(k + 1) + ".bmp"), ".bmp");
  }
  QStringList rows(QListWidget* l) {
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
    return r;
  }
  // Members are destroyed in reverse order, so the folders outlive the state and the port declared
  // after them.
  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
};

}  // namespace

TEST_F(StackFoldersGui, TheDialogMarksStacksReportsAndOpensAddImages) {
  series("b", 3);
  series("A", 2);
  series("a", 3);
  fs::create_directories(dir.path() / "c");
  // These files have image names but no image content. Folder c is therefore listed and marked
  // like the others and fails only when the batch reaches it.
  tavelon::test::writeBytes(dir.file("c/f1.bmp"), "broken");
  tavelon::test::writeBytes(dir.file("c/f2.bmp"), "broken too");
  ProgramWindows p(st, port, {});
  p.show();
  TForm1& m = p.main();
  ASSERT_TRUE(m.action("Selectsubfolderstobestacked1")->isEnabled());
  st.list.folder = dir.folder();
  m.action("Selectsubfolderstobestacked1")->trigger();
  auto* d = m.findChild<TFormStackFolders*>();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(d->windowTitle(), "TAVELON  Stack multiple subfolders");
  EXPECT_EQ(d->pos(), QPoint(20, 20));
  // "A" and "a" must be two folders, so this list needs a file system that distinguishes case.
  // Upper case sorts first.
  EXPECT_EQ(rows(d->ListBox1), (QStringList{"[X] /A", "[X] /a", "[X] /b", "[X] /c"}));
  EXPECT_EQ(st.subfoldersSelected, 4);
  EXPECT_TRUE(d->Label1->text().startsWith("Current folder: /")) << d->Label1->text().toStdString();
  EXPECT_EQ(d->Label2->text(), "1st level subfolders (un/mark by double-clicking or toggle all): ");

  // A double-click unmarks "A"; toggling twice brings the same marks back.
  d->ListBox1->setCurrentRow(0);
  d->ListBox1DblClick();
  EXPECT_EQ(d->ListBox1->item(0)->text(), "[_] /A");
  EXPECT_EQ(st.subfoldersSelected, 3);
  QTest::mouseClick(d->BnSelectAll, Qt::LeftButton);
  // The toggle inverts each mark: with three of four rows marked, only the unmarked "/A" becomes
  // marked, which leaves one.
  EXPECT_EQ(st.subfoldersSelected, 1);
  QTest::mouseClick(d->BnSelectAll, Qt::LeftButton);
  EXPECT_EQ(st.subfoldersSelected, 3);

  // "Set stacking params" shows the stacking panel.
  QTest::mouseClick(d->Button1, Qt::LeftButton);
  EXPECT_TRUE(m.GBSharp->isVisible());
  // This option is what makes the batch write the "map" file expected below next to the "stk"
  // file.
  p.panel().CbAutosave->setChecked(true);

  ModalWatcher watcher;
  QTest::mouseClick(d->StackSubFoldersGo, Qt::LeftButton);
  // The prefix is the row's place in the list, not a count of the stacked folders. The unmarked
  // "/A" holds 01, so "/a" gets 02 and "/b" gets 03.
  EXPECT_TRUE(fs::exists(dir.file("02qv_f1stk#4_sup1.bmp")));
  EXPECT_TRUE(fs::exists(dir.file("02qv_f1map#4_sup1.bmp")));
  EXPECT_TRUE(fs::exists(dir.file("03qv_f1stk#4_sup1.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("01qv_f1stk#4_sup1.bmp")));
  ASSERT_EQ(watcher.boxes.size(), 1) << watcher.boxes.join("|").toStdString();
  EXPECT_TRUE(watcher.boxes[0].contains("\nc: ")) << watcher.boxes[0].toStdString();
  EXPECT_EQ(watcher.fileDialogFolders, QStringList{QString::fromStdString(dir.path().string())});
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(st.subfoldersSelected, 0);
  EXPECT_FALSE(st.batchRun);
  // The watcher cancelled the "Add image(s)" dialog, so no entry was added after the batch.
  EXPECT_EQ(st.list.count(), 0);
  EXPECT_FALSE(p.progress().isVisible());
}

TEST_F(StackFoldersGui, TheFolderBrowserChangesTheListFolderAndNothingMarkedDoesNothing) {
  series("x/one", 2);
  series("x/two", 2);
  ProgramWindows p(st, port, {});
  TForm1& m = p.main();
  st.list.folder = dir.folder();
  m.action("Selectsubfolderstobestacked1")->trigger();
  auto* d = m.findChild<TFormStackFolders*>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rows(d->ListBox1), QStringList{"[X] /x"});
  QString started;
  d->setFolderChooser([&](const QString& start) {
    started = start;
    // The chooser returns the path without a closing slash; the list folder checked below has one.
    return QString::fromStdString(dir.file("x"));
  });
  QTest::mouseClick(d->BnSelectDir, Qt::LeftButton);
  EXPECT_EQ(started.toStdString(), dir.folder());
  EXPECT_EQ(st.list.folder, dir.file("x") + "/");
  EXPECT_EQ(rows(d->ListBox1), (QStringList{"[X] /one", "[X] /two"}));
  EXPECT_EQ(d->Label1->text().toStdString(), currentFolderLabel(dir.file("x") + "/"));
  // Cancel in the browser leaves everything.
  d->setFolderChooser([](const QString&) { return QString(); });
  QTest::mouseClick(d->BnSelectDir, Qt::LeftButton);
  EXPECT_EQ(st.list.folder, dir.file("x") + "/");

  // Both rows were marked, so one toggle leaves none marked for "Go".
  QTest::mouseClick(d->BnSelectAll, Qt::LeftButton);
  ModalWatcher watcher;
  QTest::mouseClick(d->StackSubFoldersGo, Qt::LeftButton);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(watcher.fileDialogFolders.isEmpty());
  EXPECT_FALSE(fs::exists(dir.file("x/01qv_f1stk#4_sup1.bmp")));
  QTest::mouseClick(d->BnBack, Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());
}
