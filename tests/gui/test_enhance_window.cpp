// The enhancement window in the program: its visibility rules and keys, "Test" from the image
// window's "Enhance", "Apply" on one image (qvenh-01, then qvenh-02) and on the marked series
// with its stop, a bad field reported with nothing changed, and "Info: Change image
// parameters".
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "corrections/enhance.h"
#include "corrections/enhancerun.h"
#include "corrections/ui/enhance_commands.h"
#include "corrections/ui/enhance_window.h"
#include "editing/ui/image_window.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

bool same(const Bitmap& a, const Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() && a.format() == b.format() &&
         std::equal(a.data(), a.data() + size_t(a.stride()) * a.height(), b.data());
}

class EnhanceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // Writes the pictures as BMP files (lossless, so saved results compare exactly) and lists
  // them marked; the first is loaded and shown in the image window.
  void listImages(ProgramWindows& p, int n) {
    st.list.folder = dir.folder();
    for (int i = 0; i < n; ++i) {
      std::string name = std::string(1, char('a' + i)) + ".bmp";
      writeImageFile(tavelon::test::patternBitmap(40, 30, PixelFormat::Bgr24, unsigned(i + 3)),
                     dir.file(name), ".bmp");
      st.list.addMarked(name);
    }
    loadimage(st, "a.bmp");
    p.image().showImage1();
    p.main().refreshList();
  }
  TFormparam& form(ProgramWindows& p) { return *p.main().findChild<TFormparam*>(); }

  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
  test::BoxWatcher boxWatcher;  // message boxes are answered and recorded
  QStringList& boxes = boxWatcher.texts;
};

}  // namespace

TEST_F(EnhanceWindowTest, ControlsFollowTheirBoxes) {
  ProgramWindows p(st, port, {});
  TFormparam& f = form(p);
  EXPECT_EQ(f.windowTitle(), "TAVELON  Image enhancement");
  f.show();
  EXPECT_EQ(f.pos(), QPoint(420, 6));
  // The median and sharpen fields and their labels come with their boxes only.
  EXPECT_TRUE(f.EdMed->isHidden() && f.EdCut->isHidden() && f.EdMedRad->isHidden());
  EXPECT_TRUE(f.Edsharp->isHidden() && f.Edrad->isHidden());
  f.CBmedian->click();
  EXPECT_FALSE(f.EdMed->isHidden() || f.EdCut->isHidden() || f.EdMedRad->isHidden());
  for (QWidget* w : f.medianLabels) EXPECT_FALSE(w->isHidden());
  EXPECT_TRUE(f.Edsharp->isHidden());
  f.CBsharp->click();
  EXPECT_FALSE(f.Edsharp->isHidden() || f.Edrad->isHidden());
  f.CBmedian->click();
  EXPECT_TRUE(f.EdMed->isHidden());
  for (QWidget* w : f.medianLabels) EXPECT_TRUE(w->isHidden());
  // The flip directions follow "Flip".
  EXPECT_TRUE(f.RBverti->isHidden() && f.RBhori->isHidden());
  f.CBMirror->click();
  EXPECT_FALSE(f.RBverti->isHidden() || f.RBhori->isHidden());
  EXPECT_TRUE(f.RBverti->isChecked());
  // The sharpen radius is held to 1..10.
  for (auto [typed, shown] : {std::pair{"0", "1"}, {"-3", "1"}, {"12", "10"}, {"7", "7"}}) {
    f.Edrad->setText(typed);
    EXPECT_EQ(f.Edrad->text(), shown) << typed;
  }
  // The resize dialog is shown while "Resize  " is checked, and hides with this window.
  TForm6& r = f.resizeDialog();
  EXPECT_FALSE(r.isVisible());
  f.CBResize->click();
  EXPECT_TRUE(r.isVisible());
  f.CBnegativ->click();  // bound to the same rule: the dialog stays
  EXPECT_TRUE(r.isVisible());
  f.CBResize->click();
  EXPECT_FALSE(r.isVisible());
  f.CBResize->click();
  f.hide();
  EXPECT_FALSE(r.isVisible());
  f.show();
  EXPECT_TRUE(r.isVisible()) << "shown again with the window while checked";
  // The dialog's labels for 1000 x 750 and "Set image width to (pixels)" 500.
  r.setImageSize(1000, 750);
  r.RBwidth->click();
  r.Edsize->setText("500");
  EXPECT_EQ(r.LBxy->text(), "1000 * 750");
  EXPECT_EQ(r.LBnewsize->text(), "500 * 375");
  EXPECT_DOUBLE_EQ(r.percent(), 50);
  r.Edsize->setText("5x");  // being typed: the labels stay
  EXPECT_EQ(r.LBnewsize->text(), "500 * 375");
}

TEST_F(EnhanceWindowTest, EnhanceTestsAndApplyWritesTheNextFreeNames) {
  ProgramWindows p(st, port, {});
  listImages(p, 1);
  TFormparam& f = form(p);
  f.CBbright->setChecked(true);
  p.image().Enhanceimage1->trigger();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(p.result().windowTitle(), kEnhanceTestCaption);
  const Bitmap source = p.image().pictureBitmap();
  Bitmap expected;
  enhancetest(f.params(), st.decimalComma, source, expected);
  EXPECT_TRUE(same(f.work, expected));
  EXPECT_TRUE(same(p.result().pictureBitmap(), expected));
  EXPECT_FALSE(f.Image1->pixmap().isNull());
  EXPECT_TRUE(same(p.image().pictureBitmap(), source)) << "the image window keeps its picture";

  // Enter in a listed field tests again with the new value.
  f.Edbright->setText("-20");
  QTest::keyClick(f.Edbright, Qt::Key_Return);
  enhancetest(f.params(), st.decimalComma, source, expected);
  EXPECT_TRUE(same(f.work, expected));
  // Gamma with the decimal mark the system uses written back.
  f.CBbright->setChecked(false);
  f.CBGamma->setChecked(true);
  f.Edgamma->setText(st.decimalComma ? "1.1" : "1,1");
  QTest::keyClick(f.Edgamma, Qt::Key_Return);
  EXPECT_EQ(f.Edgamma->text(), st.decimalComma ? "1,1" : "1.1");

  f.BnApply->click();
  EXPECT_FALSE(f.isVisible());
  ASSERT_TRUE(fs::exists(dir.file("qvenh-01.bmp")));
  EXPECT_TRUE(same(decodeImageFile(dir.file("qvenh-01.bmp")), f.work));
  EXPECT_EQ(st.list.lines.front(), "[_] qvenh-01.bmp");
  EXPECT_EQ(p.main().ListBox1->currentRow(), 0);
  EXPECT_EQ(p.result().windowTitle(), "TAVELON Result:qvenh-01.bmp");
  EXPECT_TRUE(p.main().action("SaveResult1")->isEnabled());
  EXPECT_TRUE(p.main().action("Print1")->isEnabled());
  EXPECT_TRUE(same(st.bm.result, f.work));

  // The loaded image is still a.bmp, not a generated one: no question, the next number.
  f.BnApply->click();
  EXPECT_TRUE(fs::exists(dir.file("qvenh-02.bmp")));
  EXPECT_EQ(st.list.lines.front(), "[_] qvenh-02.bmp");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();

  // "Back" hides the window.
  f.show();
  f.BnCancel->click();
  EXPECT_FALSE(f.isVisible());
}

TEST_F(EnhanceWindowTest, ABadFieldIsReportedWithNothingChanged) {
  ProgramWindows p(st, port, {});
  listImages(p, 1);
  TFormparam& f = form(p);
  p.image().Enhanceimage1->trigger();
  const Bitmap tested = f.work, picture = p.image().pictureBitmap();
  p.main().Timer1->start();
  f.CBSat->setChecked(true);
  f.Edsat->setText("abc");
  f.BnTest->click();
  QTest::qWait(100);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains("abc")) << boxes[0].toStdString();
  EXPECT_FALSE(p.main().Timer1->isActive()) << "Test stops the slide show";
  EXPECT_TRUE(same(f.work, tested));
  EXPECT_TRUE(same(p.image().pictureBitmap(), picture));
  EXPECT_TRUE(fs::exists(dir.file("a.bmp")));
  EXPECT_EQ(st.list.count(), 1);
}

TEST_F(EnhanceWindowTest, TheSeriesRunSavesEveryMarkedImageAndStops) {
  ProgramWindows p(st, port, {});
  listImages(p, 3);
  TFormparam& f = form(p);
  p.image().Enhanceimage1->trigger();
  f.CBnegativ->setChecked(true);
  f.CBAll->setChecked(true);
  f.BnApply->click();
  for (const char* n : {"enha.bmp", "enhb.bmp", "enhc.bmp"}) EXPECT_TRUE(fs::exists(dir.file(n)));
  EXPECT_EQ(st.list.lines,
            (std::vector<std::string>{"[X] enha.bmp", "[X] enhb.bmp", "[X] enhc.bmp"}));
  EXPECT_FALSE(f.CBAll->isChecked());
  EXPECT_EQ(p.result().windowTitle(), "TAVELON Result:enhc.bmp");
  // The negative of c, as the last one tested; the image window shows c without a caption
  // drawn into its picture.
  Bitmap c = decodeImageFile(dir.file("c.bmp"));
  EXPECT_TRUE(same(p.image().pictureBitmap(), c));
  EXPECT_TRUE(same(decodeImageFile(dir.file("enhc.bmp")), f.work));

  // Stopped once the first entry is done (its file is written behind the next frame's work): it
  // and its entry stay, the others are not touched.
  st.list.lines = {"[X] a.bmp", "[X] b.bmp", "[X] c.bmp"};
  st.list.recount();
  for (const char* n : {"enha.bmp", "enhb.bmp", "enhc.bmp"}) fs::remove(dir.file(n));
  QTimer stopper;
  stopper.setInterval(0);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (st.list.lines[0] == "[X] enha.bmp") st.stop = true;
  });
  stopper.start();
  f.CBAll->setChecked(true);
  f.BnApply->click();
  stopper.stop();
  EXPECT_TRUE(fs::exists(dir.file("enha.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("enhb.bmp")));
  EXPECT_EQ(st.list.lines, (std::vector<std::string>{"[X] enha.bmp", "[X] b.bmp", "[X] c.bmp"}));
  EXPECT_FALSE(p.progress().isVisible());
}

TEST_F(EnhanceWindowTest, EnhanceWithoutAPictureChangesNothing) {
  ProgramWindows p(st, port, {});
  TFormparam& f = form(p);
  for (QCheckBox* c : {f.CBmedian, f.CBsharp, f.CBGamma, f.CBrotate, f.CBMirror})
    c->setChecked(true);
  p.image().Enhanceimage1->trigger();
  QTest::qWait(50);
  f.BnApply->click();
  QTest::qWait(50);
  EXPECT_TRUE(st.list.lines.empty());
  EXPECT_FALSE(fs::exists(dir.file("qvenh-01.jpg")));
  ASSERT_EQ(boxes.size(), 1) << "only Apply has something to say";
  EXPECT_TRUE(boxes[0].contains("empty")) << boxes[0].toStdString();
}

TEST_F(EnhanceWindowTest, InfoItemShowsItsText) {
  ProgramWindows p(st, port, {});
  QAction* a = p.main().action("InfoChangeimageparameters1");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isEnabled());
  a->trigger();
  QTest::qWait(50);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0],
            "Images can be enhanced, cropped etc.\nfrom the image window ([Enhance image] "
            "or\n[Edit])");
}

// Not a check: with TAVELON_SCREENSHOT_DIR set (run under a virtual display), writes a picture
// of the enhancement window with its histogram after a test of a demo frame.
TEST_F(EnhanceWindowTest, ScreenshotWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  ProgramWindows p(st, port, {});
  st.list.folder = dir.folder();
  QByteArray demo = qgetenv("TAVELON_SCREENSHOT_IMAGE");
  Bitmap frame =
      demo.isEmpty() ? tavelon::test::patternBitmap(600, 400) : decodeImageFile(demo.toStdString());
  writeImageFile(frame, dir.file("demo.bmp"), ".bmp");
  st.list.addMarked("demo.bmp");
  loadimage(st, "demo.bmp");
  p.show();
  p.image().showImage1();
  TFormparam& f = form(p);
  f.CBmedian->setChecked(true);
  f.CBsharp->setChecked(true);
  f.CBGamma->setChecked(true);
  f.CBSat->setChecked(true);
  f.CBMirror->setChecked(true);
  p.image().Enhanceimage1->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTest::qWait(200);
  EXPECT_TRUE(f.grab().save(QString::fromStdString(out.toStdString() + "/enhance_window.png")));
  f.CBResize->click();
  QTest::qWait(200);
  EXPECT_TRUE(f.resizeDialog().grab().save(
      QString::fromStdString(out.toStdString() + "/resize_dialog.png")));
}
