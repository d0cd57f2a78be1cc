// The alignment method in the program's Options menu: its caption follows the choice, a change
// clears the scored flag, and "Auto-align positions && resize" (F6) aligns with the chosen method.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "corrections/precisealign.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folders, state and port. A test builds the windows with
// program(), triggers menu actions by name and then checks the captions, the list rows, the files
// on disk and st, which the windows change directly.
class AlignMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the test body runs, so the variable already names the temporary folder when
    // program() builds the windows.
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // Writes n frames as f_1.bmp to f_n.bmp and opens the windows on them. File numbers start at 1
  // while scene frames start at 0, so frame(0) becomes f_1.bmp.
  std::unique_ptr<ProgramWindows> program(int n) {
    DemoScene scene(96, 72, n, 0.0);
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) {
      paths.push_back(dir.file("f_" + std::to_string(k + 1) + ".bmp"));
      writeImageFile(scene.frame(k), paths.back(), ".bmp");
    }
    auto p = std::make_unique<ProgramWindows>(st, port, paths);
    p->show();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return the windows.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&p->main()));
    return p;
  }
  // The list's rows from top to bottom, including the mark in front of each name.
  QStringList rows(TForm1& w) {
    QStringList r;
    for (int i = 0; i < w.ListBox1->count(); ++i) r << w.ListBox1->item(i)->text();
    return r;
  }

  // The fixture's members outlive the windows, which each test holds in a local pointer.
  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
};

QString caption(TForm1& m) {
  return m.menu("Alignmentmethod1")->menuAction()->text();
}

}  // namespace

TEST_F(AlignMethodTest, TheMenuFlipsTheMethodAndItsCaption) {
  auto p = program(3);
  TForm1& m = p->main();
  EXPECT_EQ(caption(m), QString::fromStdString(alignMethodCaption(AlignMethod::Classic)));
  EXPECT_EQ(st.alignMethod, AlignMethod::Classic);
  ASSERT_TRUE(m.action("AlignPrecise1")->isEnabled());

  // Set by hand, since no scoring runs here; a real change of method must clear it.
  st.scored = true;
  m.action("AlignPrecise1")->trigger();
  EXPECT_EQ(caption(m), "[Alignment method]= Precise");
  EXPECT_EQ(st.alignMethod, AlignMethod::Precise);
  EXPECT_FALSE(st.scored);
  EXPECT_TRUE(m.action("AlignPrecise1")->isChecked());

  // Choosing the method in force keeps the scores.
  st.scored = true;
  m.action("AlignPrecise1")->trigger();
  EXPECT_TRUE(st.scored);

  m.action("AlignClassic1")->trigger();
  EXPECT_EQ(caption(m), "[Alignment method]= Classic");
  EXPECT_EQ(st.alignMethod, AlignMethod::Classic);
  EXPECT_FALSE(st.scored);
}

TEST_F(AlignMethodTest, TheAlignCommandWithPreciseWritesApCopies) {
  auto p = program(3);
  TForm1& m = p->main();
  m.action("AlignPrecise1")->trigger();
  // The menu is never opened on screen, so its signal is emitted by hand before the enabled state
  // is read.
  emit m.menu("Stack1")->aboutToShow();
  ASSERT_TRUE(m.action("Autoadjustxypositions1")->isEnabled());
  // The command keeps its caption and shortcut.
  EXPECT_EQ(m.action("Autoadjustxypositions1")->text(), "Auto-align positions && resize");
  EXPECT_EQ(m.action("Autoadjustxypositions1")->shortcut(), QKeySequence(Qt::Key_F6));
  // Nothing waits afterwards, so the files and rows must be complete when trigger() returns.
  m.action("Autoadjustxypositions1")->trigger();

  EXPECT_EQ(rows(m), (QStringList{"[X] xyf_1_ap.bmp", "[X] xyf_2_ap.bmp", "[X] xyf_3_ap.bmp"}));
  for (int k = 1; k <= 3; ++k) {
    const std::string n = "f_" + std::to_string(k);
    ASSERT_TRUE(fs::exists(dir.file("xy" + n + "_ap.bmp"))) << n;
    EXPECT_FALSE(fs::exists(dir.file("xy" + n + ".bmp"))) << n;
    // A drift-free series: the precise aligner leaves every frame as it is.
    EXPECT_EQ(decodeImageFile(dir.file("xy" + n + "_ap.bmp")),
              decodeImageFile(dir.file(n + ".bmp")))
        << n;
  }
  EXPECT_EQ(p->result().windowTitle(), "Alignment done.");
}
