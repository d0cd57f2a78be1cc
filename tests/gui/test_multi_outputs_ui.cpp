// The multi-image outputs in the program: the animated GIF dialog writing the marked series,
// the MPO dialog, an MPO file added through "Add image(s)" giving its two pictures, the slide
// show stepping on the main window's timer, and the anaglyph option menu.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_userport.h"
#include "depth3d/mpo.h"
#include "depth3d/stereo.h"
#include "depth3d/ui/multi_output_commands.h"
#include "depth3d/ui/multi_output_dialogs.h"
#include "editing/ui/image_window.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"
#include "gui/box_watcher.h"

using namespace tavelon;
using tavelon::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Byte-for-byte equality over stride times height, so any padding at the row ends takes part too.
// The size test stands first and short-circuits, so the data is only compared for equal
// dimensions. The length comes from a's stride alone, which means both bitmaps are expected in the
// same pixel format.
bool same(const Bitmap& a, const Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.data(), a.data() + size_t(a.stride()) * a.height(), b.data());
}

class MultiOutputsTest : public ::testing::Test {
 protected:
  // Set before the test body builds its ProgramWindows, so the windows start with a fresh
  // temporary configuration folder.
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  }
  void TearDown() override { qunsetenv("TAVELON_CONFIG_DIR"); }

  // Writes n pictures (each of its own pattern) as ext files and lists them marked.
  void listImages(ProgramWindows& p, const std::vector<std::string>& names) {
    // Appends to whatever is already listed, so a second call makes the series longer. The seed
    // starts at 5 on each call: three names get the patterns 5, 6 and 7.
    st.list.folder = dir.folder();
    unsigned seed = 5;
    for (const std::string& name : names) {
      writeImageFile(tavelon::test::patternBitmap(32, 24, PixelFormat::Bgr24, seed++),
                     dir.file(name), fs::path(name).extension().string());
      st.list.addMarked(name);
    }
    // The entries went straight into the shared state, so the window's list has to be brought into
    // line before a command is triggered.
    p.main().refreshList();
  }
  void trigger(ProgramWindows& p, const char* id) {
    // A failed ASSERT leaves only this helper, not the calling test; it does keep a null or
    // disabled action from being triggered. The wait at the end runs the event loop, so that
    // windows and queued work settle before the caller checks them.
    QAction* a = p.main().action(id);
    ASSERT_TRUE(a) << id;
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
    QTest::qWait(50);
  }

  TempDir cfg, dir;
  AppState st;
  QtUserPort port;
  test::BoxWatcher boxWatcher;  // message boxes are answered and recorded
  // A reference into boxWatcher, so it must stay declared after it.
  QStringList& boxes = boxWatcher.texts;
};

}  // namespace

TEST_F(MultiOutputsTest, GifDialogWritesTheMarkedSeriesAndListsItOnce) {
  ProgramWindows p(st, port, {});
  auto* gif = p.main().findChild<TForm14*>();
  ASSERT_TRUE(gif);
  listImages(p, {"a.bmp"});
  trigger(p, "Generateanimatedgif1");
  EXPECT_EQ(boxes, QStringList{"No marked images (at least 2)..."});
  EXPECT_FALSE(gif->isVisible());

  // The lines are cleared directly, which leaves the counters behind; recount sets them right
  // before three new entries are added.
  st.list.lines.clear();
  st.list.recount();
  listImages(p, {"a.bmp", "b.bmp", "c.bmp"});
  trigger(p, "Generateanimatedgif1");
  ASSERT_TRUE(gif->isVisible());
  EXPECT_EQ(gif->windowTitle(), "TAVELON  Animated GIF generator");
  EXPECT_EQ(gif->LBImgagecount->text(), "3");
  // The dialog's field drives the main window's timer as soon as its text changes, without waiting
  // for the button.
  gif->edInterval->setText("55");
  EXPECT_EQ(p.main().Timer1->interval(), 55);
  // The button hides the dialog, so it is opened again for the second round. That round writes
  // animated.gif once more, which must not produce a second entry.
  for (int round = 0; round < 2; ++round) {
    gif->BnAniGo->click();
    EXPECT_FALSE(gif->isVisible());
    if (round == 0) trigger(p, "Generateanimatedgif1");
  }
  // Listed once at the top, shown animated.
  EXPECT_EQ(st.list.lines.front(), "[_] animated.gif");
  EXPECT_EQ(std::count(st.list.lines.begin(), st.list.lines.end(), "[_] animated.gif"), 1);
  EXPECT_TRUE(p.image().showsAnimation());
  // "Go backwards" with three marked: 1, 2, 3, 3 at 5 hundredths each.
  int err = 0;
  // Opening reads only the start of the file; DGifSlurp then loads the frames and their extension
  // blocks, which ImageCount and DGifSavedExtensionToGCB rely on.
  GifFileType* g = DGifOpenFileName(dir.file("animated.gif").c_str(), &err);
  ASSERT_TRUE(g);
  ASSERT_EQ(DGifSlurp(g), GIF_OK);
  EXPECT_EQ(g->ImageCount, 4);
  GraphicsControlBlock gcb;
  ASSERT_EQ(DGifSavedExtensionToGCB(g, 0, &gcb), GIF_OK);
  // GIF delays count hundredths of a second: 55 ms is 5.5 of them, and the fraction is dropped.
  EXPECT_EQ(gcb.DelayTime, 5);
  DGifCloseFile(g, &err);
  // The recorded texts were not cleared, so the one box is the early refusal and neither round of
  // writing raised another.
  EXPECT_TRUE(boxes.size() == 1) << boxes.join("|").toStdString();
}

TEST_F(MultiOutputsTest, MpoDialogWritesAndAddingTheMpoGivesItsTwoPictures) {
  ProgramWindows p(st, port, {});
  auto* mpo = p.main().findChild<TForm18*>();
  ASSERT_TRUE(mpo);
  // With a single marked JPEG the dialog reports the shortage in its own labels and keeps its
  // button disabled.
  listImages(p, {"left.jpg"});
  trigger(p, "Fusemarkedimages12tompofile1");
  EXPECT_EQ(mpo->windowTitle(), "TAVELON MPO generator");
  EXPECT_EQ(mpo->LbName1->text(), "Not found: Two marked [X] jpg files in the list");
  EXPECT_EQ(mpo->EdMPOname->text(), "(name of mpo file)");
  EXPECT_FALSE(mpo->BnAniGo->isEnabled());
  mpo->BnAniCancel->click();
  EXPECT_FALSE(mpo->isVisible());

  listImages(p, {"right.jpg"});
  trigger(p, "Fusemarkedimages12tompofile1");
  EXPECT_EQ(mpo->LbName1->text(), "left.jpg");
  EXPECT_EQ(mpo->LbName2->text(), "right.jpg");
  // The expected name comes from the program's own function, so this checks that the dialog agrees
  // with it, not how the name is formed.
  const std::string name = mpoNameFor("left.jpg", "right.jpg");
  EXPECT_EQ(mpo->EdMPOname->text().toStdString(), name);
  ASSERT_TRUE(mpo->BnAniGo->isEnabled());
  mpo->BnAniGo->click();
  EXPECT_FALSE(mpo->isVisible());
  ASSERT_TRUE(fs::exists(dir.file(name)));
  EXPECT_EQ(st.list.count(), 2) << "the MPO file is not listed";

  // Added through "Add image(s)": two marked JPEG entries, each the picture it came from.
  p.main().setFileChooser([&] {
    // Stands in for the file dialog, which would otherwise wait for a user. It captures by
    // reference, so name must still exist when the action runs.
    return std::optional<QStringList>(QStringList{QString::fromStdString(dir.file(name))});
  });
  trigger(p, "SelectPictures1");
  const std::string stem = name.substr(0, name.size() - 4);
  std::vector<std::string> want = {"[X] left.jpg", "[X] right.jpg", "[X] " + stem + "_mpo1.jpg",
                                   "[X] " + stem + "_mpo2.jpg"};
  // Both sides are sorted because only the set of entries matters here, not their order in the
  // list.
  std::vector<std::string> lines = st.list.lines;
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
  EXPECT_EQ(st.list.marked, 4);
  // Both files are decoded from JPEG, so the loss from first writing left.jpg is the same on both
  // sides and the pixels can be compared exactly.
  EXPECT_TRUE(
      same(decodeImageFile(dir.file(stem + "_mpo1.jpg")), decodeImageFile(dir.file("left.jpg"))));
  EXPECT_TRUE(
      same(decodeImageFile(dir.file(stem + "_mpo2.jpg")), decodeImageFile(dir.file("right.jpg"))));

  // A file named .mpo that holds no picture is reported; the other chosen files are added.
  tavelon::test::writeBytes(dir.file("broken.mpo"), "not a picture at all");
  writeImageFile(tavelon::test::patternBitmap(8, 8), dir.file("extra.bmp"), ".bmp");
  p.main().setFileChooser([&] {
    return std::optional<QStringList>(QStringList{QString::fromStdString(dir.file("broken.mpo")),
                                                  QString::fromStdString(dir.file("extra.bmp"))});
  });
  // Emptied so that the count below covers this one addition only.
  boxes.clear();
  trigger(p, "SelectPictures1");
  EXPECT_EQ(boxes.size(), 1);
  // The four entries from before plus extra.bmp.
  EXPECT_EQ(st.list.marked, 5);
  EXPECT_EQ(std::count(st.list.lines.begin(), st.list.lines.end(), "[X] broken.mpo"), 0);
}

TEST_F(MultiOutputsTest, SlideShowStepsOnTheTimer) {
  ProgramWindows p(st, port, {});
  auto* slide = p.main().findChild<TForm10*>();
  ASSERT_TRUE(slide);
  listImages(p, {"a.bmp"});
  trigger(p, "Slideshow1");
  EXPECT_EQ(boxes, QStringList{"No marked images (at least 2)..."});
  EXPECT_FALSE(p.main().Timer1->isActive());

  // These join a.bmp, giving the three entries that the row check further down counts with.
  listImages(p, {"b.bmp", "c.bmp"});
  trigger(p, "Slideshowfeatures1");
  ASSERT_TRUE(slide->isVisible());
  EXPECT_EQ(slide->windowTitle(), "Slide show");
  // The interval's string checks: "0", "-5" and "" become "100", "10000" passes.
  for (auto [typed, shown] :
       {std::pair{"0", "100"}, {"-5", "100"}, {"", "100"}, {"10000", "10000"}, {"30", "30"}}) {
    // Each setText runs the check at once. The last value, 30, passes and stays in force, so the
    // timer is expected at 30 ms.
    slide->EdInterval->setText(typed);
    EXPECT_EQ(slide->EdInterval->text(), shown) << typed;
  }
  EXPECT_EQ(p.main().Timer1->interval(), 30);
  slide->RBslidecycle->click();
  EXPECT_FALSE(st.slideBackwards);
  slide->BnCloseSlide->click();
  EXPECT_FALSE(slide->isVisible());

  std::vector<int> rows;
  // Connected before the show starts, so that its first step is recorded as well.
  QObject::connect(p.main().ListBox1, &QListWidget::currentRowChanged,
                   [&rows](int r) { rows.push_back(r); });
  trigger(p, "Slideshow1");
  EXPECT_TRUE(p.main().Timer1->isActive());
  EXPECT_EQ(p.main().Timer1->interval(), 30);
  // At 30 ms a step this leaves room for about 13 steps, well above the four needed.
  QTest::qWait(400);
  const std::vector<int> shown = rows;  // (stopping redraws the list)
  trigger(p, "Slideshow1");
  EXPECT_FALSE(p.main().Timer1->isActive());
  // Forwards with the jump back: every entry is shown, in order, and the show wraps around.
  ASSERT_GE(shown.size(), 4u);
  // Row 2 must be followed by (2 + 1) % 3 = 0. Four recorded rows make three steps, and with three
  // entries one of those has to be the wrap.
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], (shown[i - 1] + 1) % 3) << i;
  EXPECT_TRUE(p.image().windowTitle().startsWith("TAVELON: I m a g e  "));
  // Space in the image window starts it and stops it again.
  QTest::keyClick(&p.image(), Qt::Key_Space);
  EXPECT_TRUE(p.main().Timer1->isActive());
  QTest::keyClick(&p.image(), Qt::Key_Space);
  EXPECT_FALSE(p.main().Timer1->isActive());
}

TEST_F(MultiOutputsTest, AnaglyphOptionShowsTheChosenMix) {
  ProgramWindows p(st, port, {});
  TForm1& m = p.main();
  EXPECT_EQ(m.action("Anaglyphmode")->text(), "[Anaglyph mode]= Stereo Photo Maker");
  EXPECT_EQ(anaglyphMode(m), AnaglyphMode::StereoPhotoMaker);
  struct Case {
    const char* item;
    const char* caption;
    AnaglyphMode mode;
  };
  // The default mix comes last, so choosing it is a real change back from Dubois and not a repeat
  // of the starting state.
  for (const Case& c :
       {Case{"fullcolour", "[Anaglyph mode]= Full colour", AnaglyphMode::FullColour},
        Case{"Halfcolour", "[Anaglyph mode]= Half colour", AnaglyphMode::HalfColour},
        Case{"Dubois", "[Anaglyph mode]= Dubois", AnaglyphMode::Dubois},
        Case{"OptimisedSPM1", "[Anaglyph mode]= Stereo Photo Maker",
             AnaglyphMode::StereoPhotoMaker}}) {
    QAction* a = m.action(c.item);
    ASSERT_TRUE(a && a->isEnabled()) << c.item;
    a->trigger();
    EXPECT_TRUE(a->isChecked()) << c.item;
    // The parent entry's caption carries the current choice and must change together with the mode
    // read from the window.
    EXPECT_EQ(m.action("Anaglyphmode")->text(), c.caption);
    EXPECT_EQ(anaglyphMode(m), c.mode);
  }
  EXPECT_EQ(m.action("fullcolour")->text(), "Full colour");
  // The blank at the end belongs to the expected text.
  EXPECT_EQ(m.action("Halfcolour")->text(), "Half colour ");
  EXPECT_EQ(m.action("Dubois")->text(), "Optimised (Dubois)");
  EXPECT_EQ(m.action("OptimisedSPM1")->text(), "Optimised (Stereo Photo Maker)");
}
