// The annotation dialogs driven offscreen: which dialogs show and hide with the tools and
// buttons, a text written (horizontal and upward), undone, saved and ended, the scale bar over
// all marked images, the clipboard stamp, the larger frame's fields, the merge's two clicks
// and the split command's list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "app/ui/picture_view.h"
#include "app/ui/result_window.h"
#include "editing/ui/annotate_tools.h"
#include "editing/ui/image_tools.h"
#include "editing/ui/image_window.h"
#include "editing/ui/text_drawing.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;

namespace {

Bitmap plain(int w, int h, uint8_t v) {
  Bitmap b(w, h);
  std::memset(b.data(), v, b.byteCount());
  return b;
}

// The bounding box of the pixels that are not white (x2, y2 inclusive), or x2 = -1.
Box inked(const Bitmap& b) {
  Box box{b.width(), b.height(), -1, -1};
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const uint8_t* p = b.row(y) + 3 * x;
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    }
  return box;
}

struct Rig {
  TempDir dir;
  AppState st;
  ScriptedPort ui;
  TForm3 image{st};
  TForm4 result{st};
  ImageTools* tools;
  AnnotateTools* notes;
  int selected = -1;
  Rig() {
    image.setResultWindow(&result);
    result.setImageWindow(&image);
    tools = attachImageTools(st, ui, image, &result);
    notes = attachAnnotateTools(st, ui, image, &result, *tools);
    st.list.folder = dir.folder();
    st.saveAs = ".bmp";
    st.zoom = 100;
    result.setZoom(100);
    st.bm.current = plain(400, 300, 255);
    image.showImage1();
    image.selectEntry = [this](int i) { selected = i; };
  }
  void add(const std::string& name, const Bitmap& b, bool marked = true) {
    writeImageFile(b, dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    st.list.recount();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  static void send(QWidget* w, QEvent::Type t, int x, int y, Qt::MouseButton b,
                   Qt::MouseButtons held) {
    QMouseEvent e(t, QPointF(x, y), QPointF(x, y), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void click(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    send(image.Image1, QEvent::MouseButtonPress, x, y, b, b);
    send(image.Image1, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
  }
};

}  // namespace

TEST(Annotate, ToolsShowTheirDialogAndHideTheOthers) {
  Rig r;
  r.image.chooseTool(kToolText);
  EXPECT_TRUE(r.notes->Form11->isVisible());
  EXPECT_EQ(r.image.MouseRectangle1->title(), "[Mouse tool=] Insert text");
  EXPECT_TRUE(r.image.UndoCtrlZ1->isVisible());
  EXPECT_EQ(r.notes->Form11->y(), 4);
  EXPECT_EQ(r.image.view().lastClickX, 0xFFFFFFFFu);

  // The scale bar hides the text dialog and the colour & brush dialog.
  r.tools->Form9->show();
  r.image.chooseTool(kToolScaleBar);
  EXPECT_TRUE(r.notes->Form12->isVisible());
  EXPECT_FALSE(r.notes->Form11->isVisible());
  EXPECT_FALSE(r.tools->Form9->isVisible());
  EXPECT_EQ(r.image.MouseRectangle1->title(), "[Mouse tool=] Draw scale bar");
  // A brush tool ends the editing, which hides the scale-bar dialog.
  r.image.chooseTool(kToolPaintbrush);
  EXPECT_FALSE(r.notes->Form12->isVisible());

  // The clipboard tool leaves the caption; its "Save" without a bitmap keeps it open.
  QGuiApplication::clipboard()->clear();
  r.image.chooseTool(kToolClipboard);
  EXPECT_TRUE(r.notes->Form15->isVisible());
  EXPECT_EQ(r.image.MouseRectangle1->title(), "[Mouse=] Paintbrush");
  r.notes->Form15->BnApply->click();
  EXPECT_TRUE(r.notes->Form15->isVisible());
  r.notes->Form15->BnCancel->click();
  EXPECT_FALSE(r.notes->Form15->isVisible());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);

  // The scale bar's "Save" without a click saves nothing and goes back.
  r.image.chooseTool(kToolScaleBar);
  r.notes->Form12->BnSave->click();
  EXPECT_FALSE(r.notes->Form12->isVisible());
  EXPECT_TRUE(r.st.list.lines.empty());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
}

TEST(Annotate, TextWrittenUndoneSavedAndEnded) {
  Rig r;
  const Bitmap white = plain(400, 300, 255);
  r.image.chooseTool(kToolText);
  r.notes->Form11->EdText->setText("Tg");
  r.click(50, 100);
  Box h = inked(r.image.pictureBitmap());
  ASSERT_GE(h.x2, 0) << "no text was drawn";
  EXPECT_GE(h.x1, 49);
  EXPECT_GE(h.y1, 99);
  EXPECT_GT(h.x2 - h.x1, h.y2 - h.y1 - 8);  // wide rather than tall
  EXPECT_EQ(r.image.view().changed, 1);
  EXPECT_EQ(r.st.bm.current, white);  // the current image waits for a save

  r.notes->Form11->BNTextUndo->click();
  EXPECT_EQ(r.image.pictureBitmap(), white);

  // Vertical: starts at the click and runs upward, its glyph tops to the left.
  r.notes->Form11->RBVertical->setChecked(true);
  r.notes->Form11->EdText->setText("TAVELON");
  r.click(200, 250);
  Box v = inked(r.image.pictureBitmap());
  ASSERT_GE(v.x2, 0);
  EXPECT_GE(v.x1, 199);
  EXPECT_LE(v.y2, 251);
  EXPECT_GT(v.y2 - v.y1, 2 * (v.x2 - v.x1));
  const Bitmap written = r.image.pictureBitmap();

  r.notes->Form11->BNSaveText->click();
  EXPECT_EQ(decodeImageFile(r.dir.file("qvenh-01.bmp")), written);
  EXPECT_EQ(r.st.list.lines, std::vector<std::string>{"[_] qvenh-01.bmp"});
  EXPECT_EQ(r.image.windowTitle(), "TAVELON Image: qvenh-01.bmp");
  EXPECT_FALSE(r.notes->Form11->isVisible());
  EXPECT_EQ(r.image.view().changed, 0);
  EXPECT_FALSE(r.exists("qvenh-02.bmp"));  // the saved text is not saved once more by " Back"
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);

  // A text written and left with " Back" unsaved is saved under the next free name.
  r.image.chooseTool(kToolText);
  r.click(10, 10);
  r.notes->Form11->BnCloseText->click();
  EXPECT_TRUE(r.exists("qvenh-02.bmp"));
  EXPECT_FALSE(r.notes->Form11->isVisible());
}

TEST(Annotate, TextOnAllMarkedImagesAndAtTheEdge) {
  Rig r;
  r.add("a.bmp", plain(120, 80, 255));
  r.add("u.bmp", plain(120, 80, 255), false);
  r.image.chooseTool(kToolText);
  r.notes->Form11->EdText->setText("Ab");
  // Past the picture's edges (upward from the top row, beyond the right edge): only what lies
  // inside is drawn.
  r.notes->Form11->RBVertical->setChecked(true);
  r.click(395, 3);
  r.notes->Form11->RBhorizontal->setChecked(true);
  r.click(30, 20);
  r.notes->Form11->CBTextAll->setChecked(true);
  r.notes->Form11->BNSaveText->click();
  EXPECT_EQ(r.st.list.lines, (std::vector<std::string>{"[X] enha.bmp", "[_] u.bmp"}));
  // The marked image carries the text written once at the last click, as the shown one does.
  Bitmap expected = plain(120, 80, 255);
  drawTextOn(expected, 30, 20, "Ab", r.notes->Form11->textFont(), Qt::black, false);
  ASSERT_NE(expected, plain(120, 80, 255));
  EXPECT_EQ(decodeImageFile(r.dir.file("enha.bmp")), expected);
  EXPECT_EQ(r.image.pictureBitmap(), expected);
  EXPECT_FALSE(r.exists("qvenh-01.bmp"));
}

TEST(Annotate, ScaleBarOnAllMarkedImages) {
  Rig r;
  r.add("a.bmp", plain(200, 100, 255));
  r.add("enhb.bmp", plain(150, 60, 255));
  r.image.chooseTool(kToolScaleBar);
  r.notes->Form12->PnSilver->clicked();
  EXPECT_EQ(r.notes->Form12->barColour(), 0xC0C0C0u);
  r.click(20, 30);
  Box shown = inked(r.image.pictureBitmap());
  EXPECT_EQ(shown.x1, 20);
  EXPECT_EQ(shown.y1, 30);
  EXPECT_EQ(shown.x2, 124);
  EXPECT_EQ(shown.y2, 39);
  r.notes->Form12->CBBarAll->setChecked(true);
  r.notes->Form12->BnSave->click();
  EXPECT_EQ(r.st.list.lines, (std::vector<std::string>{"[X] enha.bmp", "[X] enhb.bmp"}));
  Box a = inked(decodeImageFile(r.dir.file("enha.bmp")));
  EXPECT_EQ(a.x1, 20);
  EXPECT_EQ(a.x2, 124);
  EXPECT_EQ(a.y2, 39);
  EXPECT_FALSE(r.notes->Form12->isVisible());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
  // A width that is not a number is reported when the bar is drawn.
  r.image.chooseTool(kToolScaleBar);
  r.notes->Form12->EdScaleX->setText("x");
  r.click(5, 5);
  ASSERT_EQ(r.ui.errors.size(), 1u);
  EXPECT_NE(r.ui.errors[0].find("'x'"), std::string::npos);
}

TEST(Annotate, ClipboardStampSaved) {
  Rig r;
  QGuiApplication::clipboard()->setImage(toQImage(plain(4, 4, 0)));
  r.image.chooseTool(kToolClipboard);
  r.click(10, 20);
  Box b = inked(r.image.pictureBitmap());
  EXPECT_EQ(b.x1, 10);
  EXPECT_EQ(b.y2, 23);
  r.notes->Form15->BnUndo->click();
  EXPECT_EQ(r.image.pictureBitmap(), plain(400, 300, 255));
  r.click(0, 0);
  r.notes->Form15->BnApply->click();
  EXPECT_TRUE(r.exists("qvenh-01.bmp"));
  EXPECT_EQ(r.st.bm.current, r.image.pictureBitmap());
  EXPECT_FALSE(r.notes->Form15->isVisible());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
}

TEST(Annotate, LargerFrameFieldsAndGo) {
  Rig r;
  r.add("a.bmp", plain(400, 300, 255));
  r.st.imageWidth = 400;
  r.st.imageHeight = 300;
  r.click(1, 1, Qt::RightButton);  // a colour pick reaches the frame colour
  r.notes->Drawintolargerframe1Click();
  EXPECT_TRUE(r.notes->Form16->isVisible());
  EXPECT_EQ(r.notes->Form16->EdX->text(), "500");
  EXPECT_EQ(r.notes->Form16->EdY->text(), "400");
  EXPECT_EQ(r.notes->Form16->LbCurrX->text(), "400");
  EXPECT_EQ(r.notes->Form16->Lbmarked->text(), "Marked images: 1");
  EXPECT_EQ(r.notes->Form16->frameColour(), 0xFFFFFFu);
  r.notes->Form16->PnBlack->clicked();
  r.notes->Form16->EdX->setText("399");  // smaller than the picture: nothing
  r.notes->Form16->BnGo->click();
  EXPECT_FALSE(r.exists("qva.bmp"));
  r.notes->Form16->EdX->setText("401");
  r.notes->Form16->BnGo->click();
  Bitmap f = decodeImageFile(r.dir.file("qva.bmp"));
  EXPECT_EQ(f.width(), 401);
  EXPECT_EQ(f.height(), 400);
  EXPECT_EQ(r.st.list.lines, std::vector<std::string>{"[X] qva.bmp"});
  EXPECT_EQ(r.selected, 0);
}

TEST(Annotate, MergeByTwoClicks) {
  Rig r;
  r.result.showPicture(plain(100, 300, 0));
  r.image.chooseTool(kToolMerge);
  EXPECT_TRUE(r.notes->FormMerge->isVisible());
  r.click(390, 10);
  EXPECT_EQ(r.notes->FormMerge->Edx1->text(), "390");
  Rig::send(r.result.Image0, QEvent::MouseButtonPress, 20, 10, Qt::RightButton, Qt::RightButton);
  Rig::send(r.result.Image0, QEvent::MouseButtonRelease, 20, 10, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(r.notes->FormMerge->Edx2->text(), "20");
  EXPECT_EQ(r.notes->FormMerge->Edy2->text(), "10");
  r.notes->FormMerge->BnGo->click();
  EXPECT_EQ(r.result.pictureBitmap().width(), 470);
  EXPECT_EQ(r.result.pictureBitmap().height(), 300);
  EXPECT_EQ(r.st.list.lines, std::vector<std::string>{"[_] merged.bmp"});
  EXPECT_FALSE(r.notes->FormMerge->isVisible());
  EXPECT_EQ(r.image.view().mouseTool, kToolMerge);
  r.notes->FormMerge->BnGo->click();  // again: overwritten, listed once
  EXPECT_EQ(r.st.list.count(), 1);
  r.notes->FormMerge->Edx1->setText("a");
  r.notes->FormMerge->BnGo->click();
  EXPECT_EQ(r.ui.errors.size(), 1u);
  r.notes->FormMerge->BnCancel->click();
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
}

TEST(Annotate, SplitListsTheHalvesAndSelectsTheFirstEntry) {
  Rig r;
  r.add("p.bmp", plain(11, 6, 9));
  r.notes->SplitallmarkedLRimages1Click();
  EXPECT_EQ(r.st.list.lines, (std::vector<std::string>{"[_] p_L.bmp", "[_] p_R.bmp", "[X] p.bmp"}));
  EXPECT_EQ(r.selected, 0);
  EXPECT_EQ(r.image.view().work.width(), 6);
  r.notes->Mount2markedimagessidebyside1Click();  // one marked image: nothing
  EXPECT_EQ(r.st.list.count(), 3);
}

TEST(AnnotateScreenshot, WriteWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  Rig r;
  DemoScene scene(1000, 700, 8);
  r.st.bm.current = scene.frame(4);
  r.image.resize(900, 640);
  r.image.showImage1();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.image));
  r.image.malgrossklein(100);
  r.image.chooseTool(kToolText);
  r.notes->Form11->fontChosen(QFont("DejaVu Sans", 28, QFont::Bold));
  r.notes->Form11->EdText->setText("Focus stack, 40 frames");
  r.click(40, 40);
  r.notes->Form11->RBVertical->setChecked(true);
  r.notes->Form11->EdText->setText("TAVELON");
  r.click(820, 560);
  r.image.chooseTool(kToolScaleBar);
  r.notes->Form12->PnWhite->clicked();
  r.notes->Form12->EdScaleX->setText("200");
  r.notes->Form12->EdScaleY->setText("12");
  r.click(60, 540);
  r.image.setWindowTitle("TAVELON - Selected  I m a g e");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.notes->Form12));
  QTest::qWait(200);
  r.image.resize(1040, 760);  // larger than the offscreen screen's half
  QTest::qWait(200);
  QImage shot = r.image.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage dialog = r.notes->Form12->grab().toImage();
  const int dx = 330, dy = shot.height() - dialog.height() - 30;  // between bar and text
  QPainter p(&shot);
  p.drawImage(dx, dy, dialog);
  p.setPen(Qt::darkGray);
  p.drawRect(dx - 1, dy - 1, dialog.width() + 1, dialog.height() + 1);
  p.end();
  EXPECT_TRUE(shot.save(QString(out) + "/image_window_text_scale_bar.png"));
}
