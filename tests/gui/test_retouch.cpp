// The image window's editing tools driven offscreen: the rectangle under fixed ratios and its
// Edit menu states, copy and paste through the clipboard, both crop commands, brush strokes
// with undo, the colour pick that feeds the colour dialog, and saving with new names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <filesystem>

#include "app/coloursource.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "app/ui/picture_view.h"
#include "app/ui/result_window.h"
#include "editing/selection.h"
#include "editing/ui/image_tools.h"
#include "editing/ui/image_window.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;

namespace {

// Pixel (x, y) = (x, y, x + y) modulo 256.
Bitmap pattern(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bytes a pixel, blue first. Since the colour follows from the position, a test can
      // work out the value it expects from the coordinates: pixel (20, 10) holds 20, 10, 30, which
      // a colour pick reports as red 30, green 10, blue 20.
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
    }
  return b;
}

// A photograph-like frame of the demonstration scene.
Bitmap bench_scene() {
  DemoScene scene(1000, 700, 8);
  return scene.frame(4);
}

// The two windows and the tools share the one AppState. It is declared before the windows that are
// built on it, so it is destroyed after them; keep that order. The tools pointer is not deleted
// here.
struct Rig {
  AppState st;
  ScriptedPort ui;
  TForm3 image{st};
  TForm4 result{st};
  ImageTools* tools;
  Rig() {
    image.setResultWindow(&result);
    result.setImageWindow(&image);
    tools = attachImageTools(st, ui, image, &result);
    // At zoom 100 one pixel of Image1 is one pixel of the picture, so mouse positions in the tests
    // can be read as picture coordinates. Zoom and picture must both be set before showImage1
    // displays them.
    st.zoom = 100;
    st.bm.current = pattern(600, 400);
    image.showImage1();
  }
  // sendEvent calls the handlers directly, so their effect can be checked on the next line without
  // running the event loop, and the window need not be shown.
  void send(QEvent::Type t, int x, int y, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, QPointF(x, y), QPointF(x, y), b, held, Qt::NoModifier);
    QApplication::sendEvent(image.Image1, &e);
  }
  void press(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    send(QEvent::MouseButtonPress, x, y, b, b);
  }
  // As in Qt's own events, a move names no button of its own and reports the left one as held; a
  // release names its button but no longer lists it as held.
  void drag(int x, int y) { send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
  void release(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    send(QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
  }
  void rectangle(int x1, int y1, int x2, int y2) {
    press(x1, y1);
    drag(x2, y2);
    release(x2, y2);
  }
};

}  // namespace

TEST(Retouch, FixedRatioRectangleAndEditStates) {
  Rig r;
  EXPECT_FALSE(r.image.Cropselection1->isEnabled());
  r.st.cropRatio = 16;
  // The height of the drag decides and its width of 490 is dropped: 100 - 10 = 90 high gives 90 *
  // 16 / 9 = 160 wide, so x2 is 10 + 160 = 170.
  r.rectangle(10, 10, 500, 100);
  const Selection& s = r.image.view().selection;
  EXPECT_EQ(s.x1, 10);
  EXPECT_EQ(s.x2, 170);
  EXPECT_EQ(s.y2, 100);
  EXPECT_EQ(r.image.windowTitle(), "X/Y: 10/10 W/H: 160/90");
  EXPECT_TRUE(r.image.Cropselection1->isEnabled());
  r.st.cropRatio = 3;
  // Ratio 3 stands for 4:3 here: a height of 7 gives 7 * 4 / 3 = 9 in whole pixels. The rectangle
  // grows to the right, to 20 + 9 = 29, although the pointer went left.
  r.rectangle(20, 20, 0, 27);
  EXPECT_EQ(r.image.view().selection.x2, 29);
  // Upward and left near the edge: held to the picture, not wrapped.
  r.st.cropRatio = 16;
  r.rectangle(50, 200, 0, 110);
  // The height of -90 asks for a width of -160, which would put x2 at 50 - 160 = -110. It stops at
  // 0, so the caption shows -50 while the height stays -90.
  EXPECT_EQ(r.image.view().selection.x2, 0);
  EXPECT_EQ(r.image.windowTitle(), "X/Y: 50/200 W/H: -50/-90");
}

TEST(Retouch, CopyIsTheRectangleOnlyAndPasteTakesTheZoom) {
  Rig r;
  r.rectangle(130, 60, 30, 10);  // dragged up and left
  r.image.Copyselection1->trigger();
  QImage img = QGuiApplication::clipboard()->image();
  ASSERT_EQ(img.width(), 100);
  ASSERT_EQ(img.height(), 50);
  // The same rectangle with its corners in ascending order: a selection dragged backwards has to
  // copy the same 100 x 50 pixels.
  Selection rect{30, 10, 130, 60};
  EXPECT_EQ(fromQImage(img), copySelection(pattern(600, 400), rect));
  // Copying uses up the selection, which disables the crop command again, and the filled clipboard
  // enables Paste.
  EXPECT_FALSE(r.image.view().selection.exists());
  EXPECT_FALSE(r.image.Cropselection1->isEnabled());
  EXPECT_TRUE(r.image.Paste1->isEnabled());
  // The picture itself never took the rectangle.
  EXPECT_EQ(r.image.pictureBitmap(), pattern(600, 400));

  // Changed only after the copy, to show that the zoom affects the display alone: the pasted
  // picture keeps its 100 x 50 pixels while Image1 shrinks to half.
  r.st.zoom = 50;
  r.image.Paste1->trigger();
  EXPECT_EQ(r.image.pictureBitmap().width(), 100);
  EXPECT_EQ(r.st.bm.current.height(), 50);
  EXPECT_EQ(r.image.Image1->width(), 50);  // Trunc(100 * 50 * 0.01)
  EXPECT_EQ(r.image.windowTitle(), "W/H: 100/50");
}

TEST(Retouch, CropSelectionAndCropAllMarked) {
  Rig r;
  TempDir dir;
  r.st.list.folder = dir.folder();
  r.st.saveAs = ".png";
  writeImageFile(pattern(200, 100), dir.file("a.png"), ".png");
  writeImageFile(pattern(200, 100), dir.file("b.png"), ".png");
  r.st.list.lines = {"[X] a.png", "[_] b.png"};
  r.st.list.recount();
  int selected = -1;
  r.image.selectEntry = [&](int i) { selected = i; };

  r.rectangle(10, 20, 50, 60);
  r.image.Cropselection1->trigger();
  // The crop becomes a new file, listed first and unmarked, so the command for the marked files
  // below leaves it alone. It is also the picture now shown, 50 - 10 = 40 wide.
  EXPECT_EQ(r.st.list.lines[0], "[_] clip-01.png");
  EXPECT_EQ(r.image.pictureBitmap().width(), 40);

  // Set directly instead of by mouse; the rectangle lies inside the 40 x 40 picture shown as well
  // as the 200 x 100 file that gets cropped.
  r.image.view().selection = Selection{0, 0, 20, 10};
  r.image.C1->trigger();
  EXPECT_EQ(r.st.list.lines,
            (std::vector<std::string>{"[_] clip-01.png", "[X] clip_a.png", "[_] b.png"}));
  // The cropped file takes over the entry and mark of a.png, now at index 1 because clip-01.png
  // was put in front, and that index is passed to selectEntry.
  EXPECT_EQ(selected, 1);
  Bitmap a = decodeImageFile(dir.file("clip_a.png"));
  EXPECT_EQ(a.width(), 20);
  EXPECT_EQ(a.height(), 10);
}

TEST(Retouch, PaintbrushStrokesAndUndoOfTheLastOnly) {
  Rig r;
  // White differs from the pattern at both places painted below, so each stroke must change the
  // picture.
  r.tools->Form9->setRgb(255, 255, 255);
  r.image.chooseTool(kToolPaintbrush);
  EXPECT_EQ(r.image.MouseRectangle1->title(), "[Mouse=] Paintbrush");
  EXPECT_TRUE(r.image.UndoCtrlZ1->isVisible() || !r.image.isVisible());
  EXPECT_TRUE(r.tools->Form9->isVisible());
  const Bitmap before = r.image.pictureBitmap();
  r.press(100, 100);
  r.drag(100, 100);
  r.release(100, 100);
  // A copy of the state between the strokes. Undo has to come back to exactly this, in the window
  // and in st.bm.current, and a second undo must not go on to the state before the first stroke.
  const Bitmap afterFirst = r.image.pictureBitmap();
  EXPECT_NE(afterFirst, before);
  EXPECT_EQ(r.image.view().changed, 1);
  r.press(300, 200);
  r.drag(300, 200);
  r.release(300, 200);
  EXPECT_NE(r.image.pictureBitmap(), afterFirst);
  r.image.UndoCtrlZ1->trigger();
  EXPECT_EQ(r.image.pictureBitmap(), afterFirst);
  EXPECT_EQ(r.st.bm.current, afterFirst);
  r.image.UndoCtrlZ1->trigger();  // the same state again
  EXPECT_EQ(r.image.pictureBitmap(), afterFirst);
  // "Back" discards and returns to the rectangle.
  r.tools->Form9->BnCancel->click();
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
  EXPECT_EQ(r.image.MouseRectangle1->title(), "[Mouse tool=] Rectangle");
  EXPECT_EQ(r.image.view().changed, 0);
  EXPECT_FALSE(r.tools->Form9->isVisible());
}

TEST(Retouch, RightClickPicksTheColourForEveryPanel) {
  Rig r;
  // A start value unlike the expected colour, so the check fails if the listener is not called.
  Colour heard = 1;
  int id = colourSource().addListener([&](Colour c) { heard = c; });
  r.press(20, 10, Qt::RightButton);
  r.release(20, 10, Qt::RightButton);
  // Pixel (20, 10) is blue 20, green 10, red 30.
  EXPECT_EQ(r.tools->Form9->EdR->text(), "30");
  EXPECT_EQ(r.tools->Form9->EdG->text(), "10");
  EXPECT_EQ(r.tools->Form9->EdB->text(), "20");
  EXPECT_EQ(r.tools->Form9->paintColour(), makeColour(30, 10, 20));
  EXPECT_EQ(heard, makeColour(30, 10, 20));
  EXPECT_EQ(r.st.targetColour, makeColour(30, 10, 20));
  // A square switches its field; the paint colour follows.
  r.tools->Form9->PnRed->clicked();
  EXPECT_EQ(r.tools->Form9->EdR->text(), "0");
  EXPECT_EQ(heard, makeColour(0, 10, 20));
  // The colour source is not part of the rig, and the listener writes to a local variable, so it
  // has to be removed before the test returns.
  colourSource().removeListener(id);

  // An operation that asks for a colour is resumed once when the editing ends.
  int resumed = 0;
  colourSource().requestColour(kOpWhiteBalance, [&] { ++resumed; });
  EXPECT_TRUE(r.tools->Form9->isVisible());
  r.tools->Form9->BnCancel->click();
  // Editing was already ended by the button above. Ending it a second time must not run the
  // callback again, so the count stays 1.
  r.image.chooseTool(kToolRectangle);
  EXPECT_EQ(resumed, 1);
}

TEST(Retouch, SaveWithNewNameTwice) {
  Rig r;
  TempDir dir;
  r.st.list.folder = dir.folder();
  r.st.saveAs = ".png";
  r.st.loadedName = "a.png";
  r.image.chooseTool(kToolBlur);
  EXPECT_EQ(r.tools->Form9->PnBlur->text(), "Blur");
  r.tools->Form9->BnSaveNew->click();  // nothing changed: nothing saved
  EXPECT_TRUE(r.st.list.lines.empty());
  for (int i = 0; i < 2; ++i) {
    // Saving goes back to the rectangle tool, so each round has to choose the blur again.
    r.image.chooseTool(kToolBlur);
    r.press(200, 200);
    r.drag(200, 200);
    r.drag(205, 202);
    r.release(205, 202);
    r.tools->Form9->BnSaveNew->click();
  }
  EXPECT_EQ(r.st.list.lines, (std::vector<std::string>{"[_] qvenh-02.png", "[_] qvenh-01.png"}));
  EXPECT_EQ(r.image.windowTitle(), "TAVELON Image: qvenh-02.png");
  EXPECT_EQ(r.tools->Form9->Label13->text(), "qvenh-02.png");
  // This exact comparison relies on PNG being lossless; with a lossy format in saveAs the decoded
  // pixels could differ.
  EXPECT_EQ(decodeImageFile(dir.file("qvenh-02.png")), r.image.pictureBitmap());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
}

TEST(Retouch, CloneToResultPaintsTheResultAndItsDepthMap) {
  Rig r;
  r.st.bm.result = Bitmap(600, 400);
  r.result.showPicture(r.st.bm.result);
  r.st.bm.colourDepth = Bitmap(600, 400);
  // The number of frames sets the share a cloned pixel contributes: with 4, a quarter of the
  // source value reaches the empty result.
  r.st.framesInLastStack = 4;
  r.st.list.lines = {"[X] a.png", "[X] b.png"};
  r.st.list.recount();
  r.image.selectedIndex = [] { return 0; };
  r.image.chooseTool(kToolCloneToResult);
  EXPECT_FALSE(r.tools->Form9->BnOverwrite->isVisible());
  r.press(100, 100, Qt::RightButton);  // source
  r.release(100, 100, Qt::RightButton);
  EXPECT_EQ(r.tools->Form9->LbSrcX->text(), "100");
  EXPECT_EQ(r.tools->Form9->Lbtargx->text(), "?");
  // The target minus the source gives the offset of the strokes: 110 - 100 = 10 and 90 - 100 =
  // -10. A stroke at (100, 100) therefore lands at (110, 90) in the result.
  r.result.cloneTarget(110, 90);
  EXPECT_EQ(r.tools->Form9->Lbdeltax->text(), "10");
  EXPECT_EQ(r.tools->Form9->LbDeltay->text(), "-10");
  r.press(300, 300, Qt::RightButton);  // source and target set: ignored
  r.release(300, 300, Qt::RightButton);
  EXPECT_EQ(r.tools->Form9->LbSrcX->text(), "100");
  r.press(100, 100);
  r.drag(100, 100);
  const uint8_t* t = r.result.pictureBitmap().row(90) + 3 * 110;
  EXPECT_EQ(t[0], (100 + 2) / 4);  // Round(100 / 4) = 25: blue of pixel (100, 100) is 100
  const uint8_t* z = r.st.bm.colourDepth.row(100) + 3 * 100;
  const auto& pal = r.st.depthPalette[127];  // 1 of 2 marked: 255 div 2
  // Adding 2 before the division by 4 rounds to the nearest whole number. The depth map is read at
  // the pressed point, without the offset.
  EXPECT_EQ(z[1], (pal[1] + 1 + 2) / 4);
  // No release has been sent, so the undo comes in the middle of the stroke; it has to restore the
  // result and the depth map together.
  r.image.UndoCtrlZ1->trigger();
  EXPECT_EQ(r.st.bm.result, Bitmap(600, 400));
  EXPECT_EQ(r.st.bm.colourDepth, Bitmap(600, 400));
}

TEST(Retouch, CleanBackgroundPanelsTakeTheRightClickedColour) {
  Rig r;
  // Set before the tool is chosen, because the dialog opens with the current paint colour as both
  // its selected and its background colour.
  r.tools->Form9->setRgb(1, 2, 3);
  r.image.chooseTool(kToolCleanBackground);
  EXPECT_EQ(r.image.windowTitle(), "TAVELON: Clean background");
  TForm19* d = r.tools->Form19;
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->colours().selected, makeColour(1, 2, 3));
  EXPECT_EQ(d->colours().background, makeColour(1, 2, 3));
  r.press(40, 30, Qt::RightButton);  // the clean background: (40, 30, 70) as R, G, B = 70/30/40
  r.release(40, 30, Qt::RightButton);
  // A right click changes the selected colour; the background takes it over when its panel is
  // clicked.
  EXPECT_EQ(d->colours().selected, makeColour(70, 30, 40));
  d->PaTColour->clicked();
  EXPECT_EQ(d->colours().background, makeColour(70, 30, 40));
  EXPECT_EQ(r.tools->Form9->EdR->text(), "70");
  EXPECT_EQ(r.tools->Form9->paintColour(), makeColour(70, 30, 40));
  r.press(300, 200, Qt::RightButton);  // the colour to remove
  r.release(300, 200, Qt::RightButton);
  // Red is x + y = 500, which the pattern stores modulo 256 as 244.
  EXPECT_EQ(d->colours().sR, static_cast<uint8_t>(500 & 0xFF));
  d->EdTolCol->setText("10");
  EXPECT_EQ(d->colours().tolColour, 10);
  d->BnCancel->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(r.image.view().mouseTool, kToolRectangle);
}

TEST(RetouchScreenshot, WriteWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  Rig r;
  r.st.bm.current = bench_scene();
  r.image.resize(900, 640);
  r.image.showImage1();
  r.image.setWindowTitle("TAVELON: Image retouching");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.image));
  r.image.malgrossklein(100);
  r.press(240, 180, Qt::RightButton);  // a picked colour in the dialog's fields
  r.release(240, 180, Qt::RightButton);
  r.image.chooseTool(kToolPaintbrush);
  r.tools->Form9->Edbrush->setText("24");
  for (int i = 0; i < 40; ++i) {
    r.press(120 + 6 * i, 300);
    r.drag(120 + 6 * i, 300 + (i % 5));
    r.release(120 + 6 * i, 300);
  }
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.tools->Form9));
  QTest::qWait(200);
  QImage shot = r.image.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage dialog = r.tools->Form9->grab().toImage();
  QPainter p(&shot);
  // The dialog is a window of its own and missing from the grab of the image window, so it is
  // drawn in at the top right, 12 pixels from the edge, with a one-pixel frame just outside it.
  p.drawImage(shot.width() - dialog.width() - 12, 40, dialog);
  p.setPen(Qt::darkGray);
  p.drawRect(shot.width() - dialog.width() - 13, 39, dialog.width() + 1, dialog.height() + 1);
  // Ends the painting on the image before it is saved.
  p.end();
  EXPECT_TRUE(shot.save(QString(out) + "/image_window_colour_dialog.png"));
}
