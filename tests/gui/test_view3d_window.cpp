// The 3D display window offscreen: its visibility rules, the result window's "3D view" after a
// stacking run, "Go" writing a view and a stereo layout through the real windows, the relief
// window, hologram mode's check, the colour stacking panel and the depth-map commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/resultview.h"
#include "app/ui/main_window.h"
#include "app/ui/picture_view.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "corrections/ui/colour_stack_panel.h"
#include "depth3d/ui/view3d_window.h"
#include "editing/ui/image_window.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Shown as far as the window's own rules go (the window itself need not be on screen).
bool shown(const QWidget* w) {
  return !w->isHidden();
}

TEST(View3dWindow, ShowoptionsFollowsModeBackgroundStereoAndLayout) {
  AppState st;
  TForm3d w(st);
  // Start: projection, "Mean" with Bottom, stereo with the red-cyan anaglyph, no colour bar.
  EXPECT_EQ(w.windowTitle(), "TAVELON 3D display");
  EXPECT_TRUE(shown(w.PnMidBottom));
  EXPECT_TRUE(w.BGBottom->isChecked());
  EXPECT_TRUE(shown(w.panel3d));
  EXPECT_TRUE(shown(w.EdAspect));
  EXPECT_TRUE(shown(w.EdRLshift));
  EXPECT_TRUE(shown(w.Edseam));
  EXPECT_FALSE(shown(w.GBSkeleton));
  EXPECT_FALSE(shown(w.PNbg));
  EXPECT_FALSE(shown(w.PNBlack));
  EXPECT_FALSE(shown(w.CBOnTop));
  EXPECT_FALSE(shown(w.CBInterlaced));
  EXPECT_FALSE(shown(w.Edstep)) << "until Stepwise rotation";
  EXPECT_EQ(w.width(), 610);

  w.CbAverage->setChecked(false);
  EXPECT_FALSE(shown(w.PnMidBottom));
  w.CBCol->setChecked(true);
  for (QWidget* p : {w.PNbg, w.PnWhite, w.PNSilver, w.PNBlack}) EXPECT_TRUE(shown(p));
  QTest::mouseClick(w.PnWhite, Qt::LeftButton);
  EXPECT_EQ(w.PNbg->colour(), makeColour(255, 255, 255));
  EXPECT_EQ(w.params().background, makeColour(255, 255, 255));

  w.CB2images->setChecked(false);
  for (QWidget* c :
       std::initializer_list<QWidget*>{w.panel3d, w.EdAspect, w.LbAspect, w.EdRLshift, w.LbRLshift})
    EXPECT_FALSE(shown(c));
  w.CB2images->setChecked(true);

  // "[--]" and "Interlaced" only with [RL] or [LR]; "Interlaced" checks "[--]"; another layout
  // unchecks both.
  w.RBRL->setChecked(true);
  EXPECT_TRUE(shown(w.CBOnTop));
  EXPECT_TRUE(shown(w.CBInterlaced));
  w.CBInterlaced->setChecked(true);
  EXPECT_TRUE(w.CBOnTop->isChecked());
  StereoOptions o = w.stereoOptions();
  EXPECT_EQ(o.layout, StereoLayout::RL);
  EXPECT_TRUE(o.onTop && o.interlaced);
  w.RBRLR->setChecked(true);
  EXPECT_FALSE(shown(w.CBOnTop));
  EXPECT_FALSE(w.CBOnTop->isChecked());
  EXPECT_FALSE(w.CBInterlaced->isChecked());
  w.RBLR->setChecked(true);
  EXPECT_TRUE(shown(w.CBInterlaced));
  EXPECT_FALSE(w.CBInterlaced->isChecked());

  // Hologram mode: its group, the wider window, no seam field.
  w.RBSkeleton->setChecked(true);
  EXPECT_TRUE(shown(w.GBSkeleton));
  EXPECT_EQ(w.GBSkeleton->title(), "Hologram parameters");
  EXPECT_FALSE(shown(w.Edseam));
  EXPECT_EQ(w.width(), 770);
  w.RBrotation->setChecked(true);
  EXPECT_EQ(w.width(), 610);

  // The repeats field checks "Stepwise rotation", which shows the series' fields.
  w.Edrepeats->setText("0");
  EXPECT_FALSE(w.CBStep->isChecked());
  w.Edrepeats->setText("3");
  EXPECT_TRUE(w.CBStep->isChecked());
  EXPECT_TRUE(shown(w.Edstep));
  EXPECT_TRUE(shown(w.RBx));
  w.Edrepeats->setText("x");
  EXPECT_FALSE(w.CBStep->isChecked());
  EXPECT_FALSE(shown(w.Edstep));
}

TEST(View3dWindow, FieldsGoBothWaysAndLeftFieldsTakeTheDecimalPoint) {
  AppState st;
  TForm3d w(st);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  View3dParams p = w.params();
  EXPECT_EQ(p.zLength, "40");
  EXPECT_EQ(p.seam, "1");
  EXPECT_TRUE(p.stereo && p.mean && p.bottom && !p.colour && !p.stepwise);
  EXPECT_EQ(p.axis, 'y');
  p.y = "010";
  p.axis = 'z';
  p.colour = true;
  p.background = makeColour(127, 127, 127);
  w.setParams(p);
  EXPECT_EQ(w.Edy->text(), "010");
  EXPECT_TRUE(w.RBz->isChecked());
  EXPECT_TRUE(shown(w.PNbg));
  EXPECT_EQ(w.params().background, makeColour(127, 127, 127));

  w.Edx->setFocus();
  w.Edx->setText("2,5");
  w.Edy->setFocus();  // leaving Edx
  EXPECT_EQ(w.Edx->text(), "2.5");
}

using tavelon::test::BoxWatcher;

class View3dProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // The program with a stacked focus series of three frames (96 x 72).
  std::unique_ptr<ProgramWindows> stacked() {
    DemoScene scene(96, 72, 3, 0.0);
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
      paths.push_back(dir.file("f_" + std::to_string(k + 1) + ".bmp"));
      writeImageFile(scene.frame(k), paths.back(), ".bmp");
    }
    auto p = std::make_unique<ProgramWindows>(st, port, paths);
    p->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&p->main()));
    p->main().Stack1Click();
    p->command("Selectsharpareas1");
    return p;
  }
  TForm3d& form3d(ProgramWindows& p) { return *p.main().findChild<TForm3d*>(); }
  TFormRelief& relief(ProgramWindows& p) { return *p.main().findChild<TFormRelief*>(); }
  bool exists(const std::string& name) { return fs::exists(dir.file(name)); }

  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
};

TEST_F(View3dProgram, ThreeDViewOpensTheWindowAndGoWritesAView) {
  BoxWatcher boxes;
  auto p = stacked();
  TForm4& r = p->result();
  ASSERT_TRUE(st.stackResultPresent && st.depthMapPresent);
  ASSERT_TRUE(r.N3Dview1->isEnabled());
  TForm3d& w = form3d(*p);
  EXPECT_FALSE(w.isVisible());
  r.N3Dview1->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(r.Showcomposition1->text(), kFlipDepth) << "the 3D view flips to the depth map";

  w.CB2images->setChecked(false);
  w.Edy->setText("370");
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  const std::string name = "qvzax40_pd1_vie3_x0_y370_z0.bmp";
  ASSERT_TRUE(exists(name));
  EXPECT_EQ(w.Edy->text(), "010") << "the field shows the corrected angle";
  EXPECT_EQ(st.list.lines.front(), "[_] " + name);
  EXPECT_EQ(p->main().ListBox1->item(0)->text().toStdString(), "[_] " + name);
  // The view is what the result window shows, and it is the picture written.
  EXPECT_EQ(r.pictureBitmap(), decodeImageFile(dir.file(name)));
  EXPECT_TRUE(r.Image1->isHidden());
  EXPECT_FALSE(p->progress().isVisible());

  // Escape closes the window.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(View3dProgram, StereoRunWritesTheChosenLayoutWithTheAnaglyphMode) {
  BoxWatcher boxes;
  auto p = stacked();
  p->result().N3Dview1->trigger();
  TForm3d& w = form3d(*p);
  // [RL] side by side: twice the width, shown at the fitting zoom.
  w.RBRL->setChecked(true);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  const std::string rl = "qvRL_zax40_pd1_vie3_x0_y0_z0.bmp";
  ASSERT_TRUE(exists(rl));
  EXPECT_EQ(decodeImageFile(dir.file(rl)).width(), 192);
  EXPECT_EQ(p->result().pictureBitmap().width(), 192);
  EXPECT_EQ(p->result().windowTitle().toStdString(), "TAVELON: " + rl);

  // The anaglyph mode comes from the main window's option menu.
  TForm1& m = p->main();
  ASSERT_TRUE(m.action("fullcolour")->isEnabled());
  m.action("fullcolour")->trigger();
  EXPECT_EQ(m.menu("Anaglyphmode")->menuAction()->text(), "[Anaglyph mode]= Full colour");
  w.RBCyanred->setChecked(true);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  const std::string recy = "qvrecy_zax40_pd1_vie3_x0_y0_z0.bmp";
  ASSERT_TRUE(exists(recy));
  // Full colour: red from the left view, green and blue from the right one.
  const Bitmap ana = decodeImageFile(dir.file(recy));
  View3dParams params = w.params();
  Bitmap level = st.bm.levelMap;
  sinkbackground(level, 3);
  const ProjectedViews v = projectResult(st, params, st.bm.result, level, -1.5, 1.5);
  EXPECT_EQ(ana, anaglyphImage(v.left, v.right, AnaglyphMode::FullColour));

  // [R]+[L]: the right view in the image window, the left one in the result window.
  w.RB2sep->setChecked(true);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  const std::string right = "qvzax40_pd1_vie3_x0_y-1.5_z0.bmp",
                    left = "qvzax40_pd1_vie3_x0_y1.5_z0.bmp";
  ASSERT_TRUE(exists(right) && exists(left));
  EXPECT_EQ(p->image().pictureBitmap(), decodeImageFile(dir.file(right)));
  EXPECT_EQ(p->result().pictureBitmap(), decodeImageFile(dir.file(left)));
  EXPECT_EQ(p->result().windowTitle().toStdString(), "TAVELON: " + left);
  EXPECT_EQ(st.list.lines[0], "[_] " + left);
  EXPECT_EQ(st.list.lines[1], "[_] " + right);

  // The rocking GIF: the animation is written and shown, the two view files go again.
  fs::remove(dir.file(right));
  fs::remove(dir.file(left));
  w.RBrocking->setChecked(true);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  EXPECT_TRUE(exists("qvzax40_pd1_vie3_x0_y-1.5_z0.gif"));
  EXPECT_FALSE(exists(right));
  EXPECT_FALSE(exists(left));
  EXPECT_TRUE(st.gifFlag);
  EXPECT_EQ(st.list.marked, 3) << "the series' marks are back";
  EXPECT_FALSE(p->progress().isVisible());
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(View3dProgram, ReliefWindowFollowsItsBoxAndHologramModeNeedsMarkedImages) {
  BoxWatcher boxes;
  auto p = stacked();
  p->result().N3Dview1->trigger();
  TForm3d& w = form3d(*p);
  TFormRelief& rel = relief(*p);
  EXPECT_EQ(rel.windowTitle(), "TAVELON  Relief parameters");
  w.cbshadow->setChecked(true);
  EXPECT_TRUE(rel.isVisible());
  rel.Eddotdensity->setText("100");
  w.CB2images->setChecked(false);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  EXPECT_TRUE(exists("qvzax40_pd1_vie3_x0_y0_z0.bmp"));
  EXPECT_TRUE(w.CBCol->isChecked()) << "relief leaves Colour checked";
  EXPECT_EQ(w.PNbg->colour(), makeColour(127, 127, 127));
  w.cbshadow->setChecked(false);
  EXPECT_FALSE(rel.isVisible());

  // A text that is not a number: the conversion error, nothing written.
  w.Edseam->setText("x");
  const size_t entries = st.list.lines.size();
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  QTRY_COMPARE(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.back(), "'x' is not a valid integer value");
  EXPECT_EQ(st.list.lines.size(), entries);
  w.Edseam->setText("1");

  // Hologram mode: the stacking panel's fixed mix and minimum score (above 5) are copied into
  // its group; the marked frames become a view.
  auto* minScore = p->main().findChild<QLineEdit*>("EdMinCont");
  ASSERT_NE(minScore, nullptr);
  minScore->setText("8");
  w.RBSkeleton->setChecked(true);
  EXPECT_EQ(w.GBSkeleton->EdMincont->text(), "8");
  EXPECT_EQ(w.GBSkeleton->Edff2->text(), "2") << "the fixed filter mix";
  w.GBSkeleton->EdMincont->setText("15");
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join("|").toStdString();
  EXPECT_TRUE(exists("qvholo_zax40_vie3_rad2_min15_x0_y0_z0.bmp")) << st.list.lines.front();
  // With fewer than two marked entries.
  st.list.lines = {"[X] f_1.bmp"};
  st.list.recount();
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  QTRY_COMPARE(boxes.texts.size(), 2);
  EXPECT_EQ(boxes.texts.back(), "Missing marked images");
}

TEST_F(View3dProgram, WithoutAResultGoSaysSo) {
  BoxWatcher boxes;
  ProgramWindows p(st, port, {});
  TForm3d& w = form3d(p);
  w.show();
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  QTRY_COMPARE(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts.front(), "Stacked image and/or depth map not defined");
  EXPECT_FALSE(p.result().N3Dview1->isEnabled());

  // A picture of the image window becomes the stacked image, another one the depth map: then
  // "3D view" is enabled and Go projects them.
  const Bitmap picture = test::patternBitmap(40, 30, PixelFormat::Bgr24, 4);
  st.list.folder = dir.folder();
  p.image().setPicture(picture);
  p.image().findChild<QAction*>("Copytoresultwindow1")->trigger();
  EXPECT_TRUE(st.stackResultPresent);
  EXPECT_EQ(st.bm.result, picture);
  EXPECT_FALSE(p.result().N3Dview1->isEnabled()) << "no depth map yet";
  p.image().findChild<QAction*>("ransformtodepthmap1")->trigger();
  EXPECT_TRUE(st.depthMapPresent);
  EXPECT_TRUE(p.result().N3Dview1->isEnabled());
  w.CB2images->setChecked(false);
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(st.list.lines.front().substr(0, 6), "[_] qv");
}

TEST_F(View3dProgram, ColourStackingPanelRunsAndEnablesThe3DView) {
  BoxWatcher boxes;
  DemoScene scene(64, 48, 2, 0.0);
  std::vector<std::string> paths;
  for (int k = 0; k < 2; ++k) {
    paths.push_back(dir.file("c_" + std::to_string(k + 1) + ".bmp"));
    writeImageFile(scene.frame(k), paths.back(), ".bmp");
  }
  ProgramWindows p(st, port, paths);
  p.show();
  TForm1& m = p.main();
  // The target is the colour dialog's paint colour; the names take its fields as typed.
  for (const char* n : {"EdR", "EdG", "EdB"}) {
    auto* e = p.image().findChild<QLineEdit*>(n);
    ASSERT_NE(e, nullptr) << n;
    e->setText(std::string(n) == "EdG" ? "00" : "0");
  }
  m.Stack1Click();
  ASSERT_TRUE(m.action("Selecttargetcolours1")->isEnabled());
  m.action("Selecttargetcolours1")->trigger();
  ASSERT_TRUE(m.GBColor->isVisible());
  EXPECT_EQ(m.GBColor->x(), 406);
  auto* panel = m.findChild<ColourStackPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->CBFilter->text(), "Strip non-target part");
  QTest::mouseClick(panel->BnColorstart, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_TRUE(exists("qvcol_r0_g00_b0.bmp"));
  EXPECT_EQ(st.list.lines.front(), "[_] qvcol_r0_g00_b0.bmp");
  EXPECT_EQ(st.lastOperationKind, kOpColourStacking);
  EXPECT_EQ(p.result().Showcomposition1->text(), kFlipResult);
  EXPECT_TRUE(p.result().N3Dview1->isEnabled());
  EXPECT_TRUE(m.action("SaveResult1")->isEnabled());
  QTest::mouseClick(panel->BnColorBack, Qt::LeftButton);
  EXPECT_FALSE(m.GBColor->isVisible());
}

TEST_F(View3dProgram, DepthMapCommandsOfTheMenusReachTheMaps) {
  BoxWatcher boxes;
  auto p = stacked();
  TForm1& m = p->main();
  const Bitmap level = st.bm.levelMap;
  m.action("Flipdepthmap1")->trigger();
  EXPECT_EQ(st.bm.levelMap.row(20)[3 * 20 + 2], 255 - level.row(20)[3 * 20 + 2]);
  m.action("Flipdepthmap1")->trigger();
  EXPECT_EQ(st.bm.levelMap, level);
  m.action("Setdepthmaptogreyscale1")->trigger();
  EXPECT_TRUE(exists("depthmap_grey.bmp"));
  EXPECT_EQ(st.list.lines.front(), "[_] depthmap_grey.bmp");

  // The image window's "Use as depth map": a mid-grey picture leaves every level unknown.
  auto* use = p->image().findChild<QAction*>("Copyto2Dmap1");
  ASSERT_NE(use, nullptr);
  Bitmap grey(20, 10);
  for (int y = 0; y < 10; ++y) std::fill(grey.row(y), grey.row(y) + 60, uint8_t(127));
  p->image().setPicture(grey);
  use->trigger();
  EXPECT_EQ(st.bm.levelMap.width(), 20);
  EXPECT_EQ(st.bm.levelMap.row(5)[3 * 5 + 2], 127);
  EXPECT_TRUE(st.depthMapPresent);
  EXPECT_NE(p->image().findChild<QAction*>("ransformtodepthmap1"), nullptr);
  EXPECT_NE(p->image().findChild<QAction*>("Copytoresultwindow1"), nullptr);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

// Pictures for the documentation: the 3D window over the stacked demo series, and a view of the
// series turned about two axes, shown in the result window.
TEST_F(View3dProgram, ScreenshotsWhenAsked) {
  const QByteArray outDir = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (outDir.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  const QString folder = QString::fromUtf8(outDir) + "/";
  BoxWatcher boxes;
  const std::vector<std::string> paths = writeDemoSeries(dir.path().string(), 600, 450, 8);
  ProgramWindows p(st, port, paths);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.main()));
  p.main().Stack1Click();
  p.command("Selectsharpareas1");
  ASSERT_TRUE(st.stackResultPresent);
  p.result().N3Dview1->trigger();
  TForm3d& w = form3d(p);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.CBStep->setChecked(true);
  w.RBRL->setChecked(true);
  QTest::qWait(200);
  EXPECT_TRUE(w.grab().save(folder + "view3d_window.png"));
  w.RBSkeleton->setChecked(true);
  QTest::qWait(200);
  EXPECT_TRUE(w.grab().save(folder + "view3d_window_hologram.png"));
  w.RBrotation->setChecked(true);
  w.CBStep->setChecked(false);

  w.CB2images->setChecked(false);
  w.Edx->setText("25");
  w.Edy->setText("35");
  w.Edzf->setText("60");
  QTest::mouseClick(w.BnGo3D, Qt::LeftButton);
  const std::string name = "qvzax60_pd1_vie3_x25_y35_z0.bmp";
  ASSERT_TRUE(exists(name)) << boxes.texts.join("|").toStdString();
  EXPECT_TRUE(toQImage(decodeImageFile(dir.file(name))).save(folder + "view3d_rotated.png"));
  p.result().Fittoscreen1->trigger();
  QTest::qWait(200);
  EXPECT_TRUE(p.result().grab().save(folder + "view3d_result_window.png"));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

}  // namespace
