// The main window's drops and its metadata option: files and folders dragged from a file manager
// onto the list are added as "Add image(s)" adds them (a folder by its image files in name
// order, a microscope stack by its pages), with the question for another folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "app/ui/main_window.h"
#include "support/fixtures.h"
#include "support/tiffstack.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

class MainWindowDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
    w = std::make_unique<TForm1>(st, ui, std::vector<std::string>{});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  void TearDown() override {
    st.list.lines.clear();  // nothing to ask about on closing
    w.reset();
    qunsetenv("TAVELON_CONFIG_DIR");
  }

  static void image(const TempDir& d, const std::string& name) {
    writeImageFile(test::patternBitmap(40, 30), d.file(name), ".bmp");
  }
  QStringList rows() const {
    QStringList r;
    for (int i = 0; i < w->ListBox1->count(); ++i) r << w->ListBox1->item(i)->text();
    return r;
  }
  // A drag of these paths (file URLs) over the list: whether its entry was accepted, and the drop.
  bool drag(const std::vector<std::string>& paths, bool drop = true) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    QWidget* target = w->ListBox1->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (drop && enter.isAccepted()) {
      QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropped);
      QCoreApplication::processEvents();  // the drop is handled once it has ended
    }
    return enter.isAccepted();
  }

  TempDir cfg, dir;
  AppState st;
  ScriptedPort ui;
  std::unique_ptr<TForm1> w;
};

}  // namespace

TEST_F(MainWindowDropTest, KeepMetadataOptionSwitchesTheOutputsMetadata) {
  QMenu* m = w->menu("Keepmetadata1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->menuAction()->text(), "[Keep metadata]= On");
  EXPECT_TRUE(w->action("Metadataon1")->isChecked());
  EXPECT_TRUE(w->action("Metadataoff1")->isEnabled());
  EXPECT_TRUE(w->menu("Options1")->actions().contains(m->menuAction()));
  w->action("Metadataoff1")->trigger();
  EXPECT_EQ(m->menuAction()->text(), "[Keep metadata]= Off");
  EXPECT_FALSE(st.metadata.enabled);
  EXPECT_TRUE(w->action("Metadataoff1")->isChecked() && !w->action("Metadataon1")->isChecked());
  w->action("Metadataon1")->trigger();
  EXPECT_EQ(m->menuAction()->text(), "[Keep metadata]= On");
  EXPECT_TRUE(st.metadata.enabled);
}

TEST_F(MainWindowDropTest, DroppedFolderAddsItsImagesInNameOrder) {
  w->action("SortOff1")->trigger();  // the order is the drop's own
  for (const char* n : {"c.bmp", "a.bmp", "B.bmp", ".hidden.bmp"}) image(dir, n);
  test::writeBytes(dir.file("notes.txt"), "not an image");
  fs::create_directory(dir.file("sub.bmp"));
  image(dir, "sub.bmp/inner.bmp");
  // Text alone is no drop of files.
  QMimeData text;
  text.setText("a.bmp");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w->ListBox1->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());

  ASSERT_TRUE(drag({dir.path().string()}));
  EXPECT_EQ(rows(), (QStringList{"[X] a.bmp", "[X] B.bmp", "[X] c.bmp"}));
  EXPECT_EQ(st.list.folder, dir.folder());
  EXPECT_EQ(st.list.marked, 3);
  EXPECT_EQ(st.bm.current.width(), 40);  // afterloading loaded the first entry
  // Dropping one of them again adds nothing; a file of the folder is appended.
  image(dir, "d.bmp");
  ASSERT_TRUE(drag({dir.file("a.bmp"), dir.file("d.bmp")}));
  EXPECT_EQ(rows(), (QStringList{"[X] a.bmp", "[X] B.bmp", "[X] c.bmp", "[X] d.bmp"}));
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(ui.infos.empty());
  // A folder without images adds nothing, and says so.
  TempDir empty;
  ASSERT_TRUE(drag({empty.path().string()}));
  EXPECT_EQ(rows().size(), 4);
  EXPECT_EQ(ui.infos, std::vector<std::string>{"No image files to add were dropped."});
}

TEST_F(MainWindowDropTest, FilesFromAnotherFolderAskFirst) {
  TempDir other;
  image(dir, "a.bmp");
  image(other, "x.bmp");
  image(other, "y.bmp");
  ASSERT_TRUE(drag({dir.file("a.bmp")}));
  ASSERT_EQ(rows(), (QStringList{"[X] a.bmp"}));

  ui.answers = {Answer::Cancel};
  drag({other.file("x.bmp")});
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Images must be located in the same folder.\rDo you want to leave the current list?");
  EXPECT_EQ(rows(), (QStringList{"[X] a.bmp"}));
  EXPECT_EQ(st.list.folder, dir.folder());

  // Yes: the list is the other folder's. A file of a third folder in the same drop is left out,
  // and the user is told.
  ui.answers = {Answer::Yes};
  drag({other.file("y.bmp"), dir.file("a.bmp"), other.file("x.bmp")});
  EXPECT_EQ(rows(), (QStringList{"[X] x.bmp", "[X] y.bmp"}));
  EXPECT_EQ(st.list.folder, other.folder());
  ASSERT_EQ(ui.infos.size(), 1u);
  EXPECT_EQ(ui.infos[0],
            "1 file(s) from other folders were not added:\rthe list holds the images of one "
            "folder.");
}

TEST_F(MainWindowDropTest, DroppedStackAddsItsPagesAndTheDialogDoesTheSame) {
  test::StackPage page;
  page.width = 8;
  page.height = 6;
  page.sample = [](int x, int, int) { return static_cast<uint16_t>(1000 * x); };
  test::StackPage brighter = page;
  brighter.sample = [](int x, int, int) { return static_cast<uint16_t>(2000 + 1000 * x); };
  test::writeTiffStack(dir.file("stack.tif"), {page, brighter, page});
  image(dir, "a.bmp");
  w->action("SortOff1")->trigger();
  ASSERT_TRUE(drag({dir.file("a.bmp"), dir.file("stack.tif")}));
  EXPECT_EQ(rows(), (QStringList{"[X] a.bmp", "[X] stack_p001.tif", "[X] stack_p002.tif",
                                 "[X] stack_p003.tif"}));
  for (const char* n : {"stack_p001.tif", "stack_p002.tif", "stack_p003.tif"})
    EXPECT_TRUE(fs::is_regular_file(dir.file(n))) << n;
  EXPECT_TRUE(ui.errors.empty());

  // "Add image(s)" splits a stack the same way; a page name taken by another file of the user
  // is reported and the stack left out.
  TempDir other;
  test::writeTiffStack(other.file("z.tif"), {page, brighter});
  test::writeBytes(other.file("z_p002.tif"), "mine");
  ui.answers = {Answer::Yes};
  const QStringList chosen{QString::fromStdString(other.file("z.tif"))};
  w->setFileChooser([chosen] { return std::optional<QStringList>(chosen); });
  w->action("SelectPictures1")->trigger();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("z_p002.tif"), std::string::npos) << ui.errors[0];
  EXPECT_EQ(test::readBytes(other.file("z_p002.tif")), "mine");
  EXPECT_FALSE(fs::exists(other.file("z_p001.tif")));
}
