// The progress, result and image windows driven offscreen: zoom sequences, fit, the info line,
// the progress bar and the watchdog, refused closing, flipping, the overlay that never reaches
// the pixels, colour picks, tools, browsing, GIF display, saving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/scripted_port.h"
#include "app/ui/progress_window.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"
#include "editing/ui/image_window.h"
#include "raster/arith.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::ScriptedPort;
using tavelon::test::TempDir;

namespace {

// A bitmap whose every pixel is (blue, green, red) = (10, 20, 30).
Bitmap flat(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A pixel takes three bytes, in the order blue, green, red, so pixel x starts at byte x * 3.
      // The row pointer is fetched per line, so the loop relies on no particular distance between
      // rows.
      uint8_t* p = b.row(y) + x * 3;
      p[0] = 10, p[1] = 20, p[2] = 30;
    }
  return b;
}

// A progress window whose ending, sounds and boxes are recorded instead of performed.
struct ProgressRig {
  // The window works on this state for its whole life, so it is declared first: members are built
  // in this order and destroyed in reverse.
  AppState st;
  TForm7 w{st};
  std::vector<int> ended;
  int beeps = 0, sounds = 0;
  QStringList boxes;
  ProgressRig() {
    // The hooks capture this, so a rig must stay where it was built; a copied or moved one would
    // still record into the old object.
    w.endProgram = [this](int code) { ended.push_back(code); };
    w.beep = [this] { ++beeps; };
    w.systemSound = [this] { ++sounds; };
    w.watchdogBox = [this](const QString& t) { boxes << t; };
  }
  // Label and total reach the window through the shared state, so both are set before start().
  void run(const char* label, uint16_t total) {
    st.progressLabel = label;
    st.progressTotal = total;
    w.start();
  }
};

// Both picture windows on one shared state, linked in both directions as copying, cloning and the
// synopsis need it. The state comes first because the windows are constructed from it.
struct Windows {
  AppState st;
  TForm3 image{st};
  TForm4 result{st};
  Windows() {
    image.setResultWindow(&result);
    result.setImageWindow(&image);
  }
};

}  // namespace

TEST(ProgressWindow, BarShowsNinePercentAfterOneTickOfTen) {
  ProgressRig r;
  r.run("Stacking", 10);
  EXPECT_TRUE(r.w.isVisible());
  EXPECT_TRUE(r.w.Timer1->isActive());
  EXPECT_EQ(r.w.windowTitle(), "TAVELON Progress");
  // The tick is called by hand and the test runs no event loop in between, so the count does not
  // depend on real time.
  r.w.Timer1Timer();
  EXPECT_EQ(r.w.ProgressBar1->value(), 9);
  EXPECT_EQ(r.w.LaCount->text(), "1/10");
  EXPECT_EQ(r.w.Label1->text(), "Stacking");
  // Ready() hides the window, stops the timer and resets count and label, so nothing of this run
  // is left for the next one.
  r.w.Ready();
  EXPECT_FALSE(r.w.isVisible());
  EXPECT_FALSE(r.w.Timer1->isActive());
  EXPECT_EQ(r.w.LaCount->text(), "0");
  EXPECT_EQ(r.w.Label1->text(), "");
}

TEST(ProgressWindow, WatchdogEndsTheProgramAtTicks16And2) {
  // Each pair is the announced total and the tick at which the watchdog strikes: with a total of
  // 10 the first 15 ticks pass and the 16th ends the program, with a total of 1 the second tick
  // does. A fresh rig per pair keeps the records apart.
  for (auto [total, at] : {std::pair<uint16_t, int>{10, 16}, {1, 2}}) {
    ProgressRig r;
    r.run("Averaging", total);
    for (int i = 1; i < at; ++i) r.w.Timer1Timer();
    EXPECT_TRUE(r.ended.empty()) << "total " << total;
    EXPECT_FALSE(r.st.stop);
    r.w.Timer1Timer();
    // ASSERT rather than EXPECT here and for the boxes: the checks that follow index the list,
    // which must not be empty then.
    ASSERT_EQ(r.ended.size(), 1u) << "total " << total;
    EXPECT_TRUE(r.st.stop);
    EXPECT_EQ(r.sounds, 1);
    ASSERT_EQ(r.boxes.size(), 1);
    EXPECT_TRUE(r.boxes[0].startsWith("Oops - something went wrong - sorry!"));
    EXPECT_TRUE(r.boxes[0].endsWith("TAVELON will be stopped..."));
    EXPECT_FALSE(r.w.Timer1->isActive());
  }
}

TEST(ProgressWindow, NoTickCountsWhileAProgramMessageBoxIsOpen) {
  ProgressRig r;
  r.w.messageBoxOpen = {};  // only the explicit counter and a real modal box below
  // With a total of 1 the second counted tick would end the program, so a single tick that slips
  // through the pause shows up at once.
  r.run("Stacking", 1);
  r.w.Timer1Timer();
  {
    // The scope object marks a message box as open until the closing brace. All 20 ticks inside
    // must leave the count at 1/1.
    MessageBoxScope asking(&r.w.model());
    for (int i = 0; i < 20; ++i) r.w.Timer1Timer();
  }
  EXPECT_TRUE(r.ended.empty());
  EXPECT_EQ(r.w.LaCount->text(), "1/1");
  // A real modal message box of the program pauses it as well (the default test).
  ProgressRig r2;
  // This rig keeps the window's own messageBoxOpen, which has to notice the real box by itself.
  r2.run("Stacking", 1);
  QMessageBox box(QMessageBox::Question, "T", "Overwrite existing file?",
                  QMessageBox::Yes | QMessageBox::No);
  box.setModal(true);
  // show() instead of exec(): exec() would block in its own event loop and the ticks below would
  // not be reached.
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  for (int i = 0; i < 5; ++i) r2.w.Timer1Timer();
  EXPECT_TRUE(r2.ended.empty());
  box.hide();
  // The five ticks under the box were not counted, so the count starts here: the first tick
  // reaches 1 of 1, the second is the one the watchdog acts on.
  r2.w.Timer1Timer();
  r2.w.Timer1Timer();
  EXPECT_EQ(r2.ended.size(), 1u);
}

TEST(ProgressWindow, StopExitAndBeep) {
  ProgressRig r;
  r.run("Stacking", 5);
  // Stopping only raises the flag in the shared state; the program is not ended by it, as the
  // single entry in the ended list at the end of the test shows.
  QTest::mouseClick(r.w.PnStop, Qt::LeftButton);
  EXPECT_TRUE(r.st.stop);
  r.w.start();
  EXPECT_FALSE(r.st.stop) << "start clears the stop flag";
  r.w.CBBeepwhendone->click();
  EXPECT_TRUE(r.st.beepWhenDone);
  EXPECT_EQ(r.beeps, 1) << "checking plays the signal at once";
  r.w.Ready();
  EXPECT_EQ(r.beeps, 2) << "and again when the operation ends";
  // Ready() may be called again after the operation is over; the signal belongs to the change from
  // running to ended and must not sound twice.
  r.w.Ready();
  EXPECT_EQ(r.beeps, 2) << "not when nothing was running";
  r.w.CBBeepwhendone->click();
  EXPECT_FALSE(r.st.beepWhenDone);
  EXPECT_EQ(r.beeps, 2);
  QTest::mouseClick(r.w.PaQuit, Qt::LeftButton);
  // Quitting passes exit code 0, and it is the one ending recorded in the whole test.
  EXPECT_EQ(r.ended, std::vector<int>{0});
}

TEST(ResultWindow, ZoomSequences) {
  Windows w;
  w.st.bm.result = flat(200, 100);
  w.result.showPicture(w.st.bm.result);
  w.result.show();
  QStringList seen;
  // Thirteen steps down: tens from 100 to 30, then fives to 5, which is reached at the twelfth
  // step. The thirteenth shows that 5% is the floor.
  for (int i = 0; i < 13; ++i) {
    w.result.Showfullsize1->trigger();
    seen << w.result.N1001->text();
  }
  EXPECT_EQ(seen.join(" "), "90% 80% 70% 60% 50% 40% 30% 25% 20% 15% 10% 5% 5%");
  // 5% of the 200 pixel width.
  EXPECT_EQ(w.result.Image0->width(), 10);
  // 95 lies just below the point where the upward step grows: the first step adds 10 and gives
  // 105, the next adds 25 and gives 130, so the picture becomes 200 * 130 / 100 = 260 wide.
  w.result.setZoom(95);
  w.result.N1->trigger();
  EXPECT_EQ(w.result.N1001->text(), "105%");
  w.result.N1->trigger();
  EXPECT_EQ(w.result.N1001->text(), "130%");
  EXPECT_EQ(w.result.Image0->width(), 260);
  // The caption names what the next click does, so at 130% it offers the way back to 100%.
  EXPECT_EQ(w.result.Fittoscreen1->text(), "[Set to 100%]");
}

TEST(ResultWindow, FitTwiceReturnsTo100) {
  Windows w;
  w.st.bm.result = flat(2000, 1500);
  w.result.showPicture(w.st.bm.result);
  w.result.resize(828, 600);
  w.result.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.result));
  EXPECT_EQ(w.result.Fittoscreen1->text(), "[Fit to window]");
  w.result.Fittoscreen1->trigger();
  // Only the change away from 100 is checked, since the fitted value depends on the size the
  // window really gets.
  EXPECT_NE(w.result.zoom(), 100);
  EXPECT_EQ(w.result.Fittoscreen1->text(), "[Set to 100%]");
  // The same menu item works as a toggle: at a zoom other than 100 it sets 100 instead of fitting
  // again.
  w.result.Fittoscreen1->trigger();
  EXPECT_EQ(w.result.zoom(), 100);
  EXPECT_EQ(w.result.N1001->text(), "100%");
  EXPECT_EQ(w.result.Fittoscreen1->text(), "[Fit to window]");
}

TEST(ResultWindow, FlipsBetweenResultAndDepthMapExceptByDoubleClickAfterAveraging) {
  Windows w;
  w.st.bm.result = flat(40, 30);
  // The depth map needs other pixels than the flat result, otherwise the bitmap comparisons could
  // not tell which of the two is shown.
  w.st.bm.colourDepth = test::patternBitmap(40, 30);
  w.result.showPicture(w.st.bm.result);
  w.result.show();
  EXPECT_EQ(w.result.Showcomposition1->text(), "[&Flip view=] Result");
  w.result.Showcomposition1->trigger();
  EXPECT_EQ(w.result.Showcomposition1->text(), "[&Flip view=] Depth map");
  EXPECT_EQ(w.result.windowTitle(), "TAVELON: Depth map");
  EXPECT_TRUE(w.result.pictureBitmap() == w.st.bm.colourDepth);
  // A double click on the picture flips just like the menu item, here back from the depth map to
  // the result.
  QTest::mouseDClick(w.result.Image0, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(w.result.Showcomposition1->text(), "[&Flip view=] Result");
  EXPECT_EQ(w.result.windowTitle(), "TAVELON: Result");
  EXPECT_TRUE(w.result.pictureBitmap() == w.st.bm.result);
  // The kind of the last operation is looked up at the click, so setting it now is enough: the
  // double click that flipped a moment ago leaves the result in place.
  w.st.lastOperationKind = kOpAveraging;
  QTest::mouseDClick(w.result.Image0, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(w.result.Showcomposition1->text(), "[&Flip view=] Result");
}

TEST(ResultWindow, MenuCaptionsInOrderAnd3DEnabling) {
  Windows w;
  QStringList captions;
  for (QAction* a : w.result.menuBar()->actions()) captions << a->text();
  // The captions are compared with their exact blanks and ampersands. The zoom entry reads 0%
  // because no picture has been shown yet.
  EXPECT_EQ(captions.join("|"),
            "[Full/half screen]|[Fit to window]|[ - ]|0%|[ + ]|[&Flip view=] Result|"
            "[Synopsis =] OFF|Edit|3D view");
  EXPECT_EQ(w.result.N1001->toolTip(), "Toggle 100 % <-> fit to window");
  EXPECT_FALSE(w.result.N3Dview1->isEnabled());
  // Without a 3D window "3D view" stays disabled, also after a run.
  w.st.depthMapPresent = w.st.stackResultPresent = true;
  // Depth map and result are both present now, so the missing 3D window is the one reason left for
  // the entry to stay disabled, both on showing and through enable3DView().
  w.result.show();
  EXPECT_FALSE(w.result.N3Dview1->isEnabled());
  w.result.enable3DView();
  EXPECT_FALSE(w.result.N3Dview1->isEnabled());
  // Once the 3D window is there, it follows the depth map and the result.
  w.result.hide();
  int opened = 0;
  // Setting this hook is what tells the window that a 3D view exists.
  w.result.show3D = [&opened](int) { ++opened; };
  w.result.show();
  EXPECT_TRUE(w.result.N3Dview1->isEnabled());
  w.result.N3Dview1->trigger();
  EXPECT_EQ(opened, 1);
  // The entry is brought up to date when the window is shown, and show() on a visible window has
  // no effect, so the window is hidden before each change.
  w.result.hide();
  w.st.depthMapPresent = false;
  w.result.show();
  EXPECT_FALSE(w.result.N3Dview1->isEnabled());
}

TEST(ResultWindow, RightClickHandsOverTheColourOrTheCloneTarget) {
  Windows w;
  Bitmap b = flat(50, 50);
  // Byte 20 * 3 + 2 = 62 of row 10. One odd red value among equal pixels proves that exactly this
  // pixel was read.
  b.row(10)[20 * 3 + 2] = 200;  // red of pixel (20, 10)
  w.st.bm.result = b;
  w.result.setZoom(200);
  w.result.showPicture(b);
  w.result.show();
  // -1 cannot be a colour value, so a hook that is not called shows up as a failure.
  int r = -1, g = -1, bl = -1;
  // The hook receives red, green, blue, the reverse of the byte order in the bitmap.
  w.result.colourPicked = [&](int a, int c, int d) { r = a, g = c, bl = d; };
  // At 200% the screen position (40, 20) is picture pixel (20, 10); without dividing by the zoom
  // the click would report a plain pixel with red 30.
  QTest::mouseClick(w.result.Image0, Qt::RightButton, {}, QPoint(40, 20));
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(bl, 10);
  std::vector<std::pair<int, int>> targets;
  w.result.cloneTarget = [&](int x, int y) { targets.push_back({x, y}); };
  // The tool is chosen in the image window but acts on clicks in the result window, which asks its
  // linked partner for it.
  w.image.chooseTool(kToolCloneToResult);
  QTest::mouseClick(w.result.Image0, Qt::LeftButton, Qt::ControlModifier, QPoint(41, 21));
  ASSERT_EQ(targets.size(), 2u) << "press and release";
  EXPECT_EQ(targets[0], std::make_pair(20, 10));  // 20.5 -> 20, 10.5 -> 10
  EXPECT_TRUE(w.image.view().undo == b) << "undo copy of the result picture";
  // A left click without Ctrl hands over nothing.
  QTest::mouseClick(w.result.Image0, Qt::LeftButton, {}, QPoint(41, 21));
  EXPECT_EQ(targets.size(), 2u);
}

TEST(ResultWindow, CopyToImageWindow) {
  Windows w;
  Bitmap b = test::patternBitmap(30, 20);
  // Only the window gets the bitmap; the result in the shared state stays unset. The copy must
  // therefore come from the picture on show.
  w.result.showPicture(b);
  w.result.Copy1->trigger();
  EXPECT_TRUE(w.st.bm.current == b);
  EXPECT_TRUE(w.image.pictureBitmap() == b);
  EXPECT_TRUE(w.image.isVisible());
}

TEST(WindowsClosing, ResultAndImageWindowRefuseToClose) {
  Windows w;
  w.result.show();
  w.image.show();
  // close() returns false when the window rejects the close event; it must also stay visible.
  EXPECT_FALSE(w.result.close());
  EXPECT_FALSE(w.image.close());
  EXPECT_TRUE(w.result.isVisible());
  EXPECT_TRUE(w.image.isVisible());
}

TEST(ImageWindow, ZoomSteps) {
  Windows w;
  w.st.bm.current = flat(300, 200);
  w.image.showImage1();
  // One zoom step: the starting zoom, whether it goes down (out) or up, and the caption expected
  // afterwards.
  struct Case {
    double from;
    bool out;
    const char* label;
  };
  for (Case c : {Case{100, true, "90%"}, Case{30, true, "25%"}, Case{5, true, "5%"},
                 Case{100, false, "125%"}, Case{25, false, "30%"}}) {
    // Each case sets its own starting zoom, so the cases do not build on each other.
    w.image.malgrossklein(c.from);
    (c.out ? w.image.Showfullsize1 : w.image.N1)->trigger();
    EXPECT_EQ(w.image.N1001->text(), c.label) << c.from;
  }
  // The last case went from 25% to 30%, so the 300 pixel picture is 300 * 30 / 100 = 90 wide, and
  // the shared state carries the same zoom.
  EXPECT_EQ(w.image.pictureWidth(), 90);
  EXPECT_EQ(w.st.zoom, 30);
}

TEST(ImageWindow, FitEnlargesASmallImageAndReturnsTo100) {
  Windows w;
  w.st.bm.current = flat(100, 50);
  w.image.showImage1();
  w.image.resize(628, 600);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.image));
  // The real frame width is measured, because the platform may add a border to the 628 asked for.
  int fw = w.image.frameGeometry().width();
  w.image.Fitscreen1->trigger();
  // The picture is 100 wide, so the percentage equals the usable width: a frame of 628 gives
  // (62800 - 2800) / 100 = 600. At that zoom the height is 300, so the width decides.
  EXPECT_EQ(w.st.zoom, (fw * 100 - 2800) / 100) << "window width less 28";
  EXPECT_EQ(w.image.Fitscreen1->text(), "[Set to 100%]");
  w.image.Fitscreen1->trigger();
  EXPECT_EQ(w.st.zoom, 100);
  EXPECT_EQ(w.image.Fitscreen1->text(), "[Fit to window]");
}

TEST(ImageWindow, InfoLineShowsBlackOnRowAndColumnZero) {
  Windows w;
  w.st.bm.current = flat(40, 30);
  w.image.showImage1();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.image));
  // The pixel itself is 30/20/10, but for column 0, and below for row 0, the line reports black.
  // The last position, (7, 8), lies off both and gives the true colour.
  QTest::mouseMove(w.image.Image1, QPoint(0, 7));
  EXPECT_EQ(w.image.windowTitle(), "T A V E L O N  Image window X/Y: 0/7 R/G/B: 0/0/0");
  QTest::mouseMove(w.image.Image1, QPoint(7, 0));
  EXPECT_EQ(w.image.windowTitle(), "T A V E L O N  Image window X/Y: 7/0 R/G/B: 0/0/0");
  QTest::mouseMove(w.image.Image1, QPoint(7, 8));
  EXPECT_EQ(w.image.windowTitle(), "T A V E L O N  Image window X/Y: 7/8 R/G/B: 30/20/10");
}

TEST(ImageWindow, SelectionAndBrushCircleAreNeverInThePixels) {
  Windows w;
  Bitmap b = flat(120, 80);
  w.st.bm.current = b;
  w.image.showImage1();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.image));
  QTest::mousePress(w.image.Image1, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(w.image.windowTitle(), "Xo/Yo: 10/10");
  // The drag event is built by hand because QTest::mouseMove has no argument for a held button,
  // and without the left button it would count as plain hovering.
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), QPointF(60, 50), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.image.Image1, &move);
  // Width and height are the distance from the press: 60 - 10 = 50 and 50 - 10 = 40.
  EXPECT_EQ(w.image.windowTitle(), "X/Y: 10/10 W/H: 50/40");
  QTest::mouseRelease(w.image.Image1, Qt::LeftButton, {}, QPoint(60, 50));
  EXPECT_TRUE(w.image.view().selection.exists());
  EXPECT_EQ(w.image.view().lastClickX, 60u);
  EXPECT_TRUE(w.image.Cropselection1->isEnabled());
  // On the screen the edge of the rectangle differs from the picture; the pixels do not.
  QImage shown = w.image.Image1->grab().toImage();
  // (10, 30) lies on the left edge of the rectangle, halfway down; (30, 30) lies inside it, where
  // the picture must show through unchanged.
  EXPECT_NE(shown.pixelColor(10, 30), QColor(30, 20, 10));
  EXPECT_EQ(shown.pixelColor(30, 30), QColor(30, 20, 10));
  EXPECT_TRUE(w.image.pictureBitmap() == b);
  EXPECT_TRUE(w.st.bm.current == b);
  w.image.chooseTool(kToolPaintbrush);
  QTest::mouseMove(w.image.Image1, QPoint(50, 40));
  EXPECT_TRUE(w.image.view().circleDrawn);
  EXPECT_TRUE(w.image.pictureBitmap() == b);
  QTest::mouseMove(w.image.Image1, QPoint(3, 40));  // too near the border: no circle
  EXPECT_FALSE(w.image.view().circleDrawn);
}

TEST(ImageWindow, ToolMenuCaptionsUndoAndDispatchToLaterTools) {
  Windows w;
  w.st.bm.current = flat(60, 40);
  w.image.showImage1();
  EXPECT_EQ(w.image.MouseRectangle1->title(), "[Mouse =] Rectangle");
  EXPECT_FALSE(w.image.UndoCtrlZ1->isVisible());
  QStringList items;
  for (QAction* a : w.image.MouseRectangle1->actions()) items << a->text();
  EXPECT_EQ(items.join("|"),
            "Rectangle|Paintbrush|Blur|Sharpen|Clean background|Clone to result image|"
            "Clone within image|Insert text|Draw scale bar|Draw clipboard on image|"
            "Merge/stitch L && R image");
  // The entries are addressed by position, so these indices depend on the order checked above: 1
  // is the paintbrush, 9 the clipboard, 7 the text tool.
  w.image.MouseRectangle1->actions()[1]->trigger();
  EXPECT_EQ(w.image.MouseRectangle1->title(), "[Mouse=] Paintbrush");
  EXPECT_EQ(w.image.view().mouseTool, kToolPaintbrush);
  w.image.MouseRectangle1->actions()[9]->trigger();  // clipboard: caption stays
  EXPECT_EQ(w.image.MouseRectangle1->title(), "[Mouse=] Paintbrush");
  w.image.MouseRectangle1->actions()[7]->trigger();
  EXPECT_EQ(w.image.MouseRectangle1->title(), "[Mouse tool=] Insert text");
  // No click has been made with the new tool yet; the field holds the largest 32-bit value, which
  // cannot be mistaken for a column of this 60 pixel wide picture.
  EXPECT_EQ(w.image.view().lastClickX, 0xFFFFFFFFu);
  // A later tool plugs into the dispatch table.
  int wrote = 0;
  // The handler gets picture coordinates; at 100% they equal the click position. One click must
  // call it once, although it consists of press and release.
  w.image.setToolHandler(MouseAction::WriteText, [&](int x, int y, QMouseEvent*) {
    EXPECT_EQ(x, 12);
    ++wrote;
  });
  QTest::mouseClick(w.image.Image1, Qt::LeftButton, {}, QPoint(12, 9));
  EXPECT_EQ(wrote, 1);
  // Undo: the picture and the current image take the undo bitmap, also when repeated.
  w.image.view().undo = test::patternBitmap(60, 40);
  w.image.UndoCtrlZ1->trigger();
  // A second undo must not swap the flat picture back in: the undo bitmap is copied out and stays
  // as it is.
  w.image.UndoCtrlZ1->trigger();
  EXPECT_TRUE(w.image.pictureBitmap() == w.image.view().undo);
  EXPECT_TRUE(w.st.bm.current == w.image.view().undo);
  w.image.Rectangle1Click();
  EXPECT_EQ(w.image.MouseRectangle1->title(), "[Mouse tool=] Rectangle");
}

TEST(ImageWindow, ColourPickWithRightOrCtrlMiddleButton) {
  Windows w;
  w.st.bm.current = flat(20, 20);
  w.image.showImage1();
  std::vector<Colour> picked;
  w.image.colourPicked = [&](Colour c) { picked.push_back(c); };
  QTest::mouseClick(w.image.Image1, Qt::RightButton, {}, QPoint(5, 5));
  // The middle button without Ctrl picks nothing, so three clicks give two colours.
  QTest::mouseClick(w.image.Image1, Qt::MiddleButton, {}, QPoint(5, 5));
  QTest::mouseClick(w.image.Image1, Qt::MiddleButton, Qt::ControlModifier, QPoint(5, 5));
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0], makeColour(30, 20, 10));
}

TEST(ImageWindow, KeysBrowsingAndSynopsis) {
  Windows w;
  w.st.bm.current = flat(200, 100);
  w.image.showImage1();
  int slides = 0;
  w.image.slideShow = [&] { ++slides; };
  QTest::keyClick(&w.image, Qt::Key_Space);
  QTest::keyClick(&w.image, Qt::Key_Space);
  EXPECT_EQ(slides, 2);
  w.image.showMaximized();
  EXPECT_TRUE(w.image.isMaximized());
  QTest::keyClick(&w.image, Qt::Key_Escape);
  EXPECT_FALSE(w.image.isMaximized());

  w.st.list.lines = {"[X] a.bmp", "[_] b.bmp", "[X] c.bmp"};
  int sel = 0;
  std::vector<int> chosen;
  w.image.selectedIndex = [&] { return sel; };
  // The hook also stores the new selection, as the next step starts from what selectedIndex
  // returns.
  w.image.selectEntry = [&](int i) { chosen.push_back(sel = i); };
  w.image.Prev1->trigger();
  w.image.Prev1->trigger();
  w.image.Next1->trigger();
  w.image.Next1->trigger();
  // Browsing wraps at both ends: back from 0 to 2 and on to 1, then forward to 2 and round to 0.
  // Entry 1 is visited although it is marked [_] and not [X].
  EXPECT_EQ(chosen, (std::vector<int>{2, 1, 2, 0}));

  // Synopsis: the result window follows the image window's zoom and picture size.
  w.result.showPicture(w.st.bm.current);
  std::vector<bool> timer2;
  // Records the switching of the timer: on when the synopsis starts, off when it ends, once each.
  w.result.switchTimer2 = [&](bool on) { timer2.push_back(on); };
  w.result.Synchrwimagewindow1->trigger();
  EXPECT_EQ(w.result.Synchrwimagewindow1->text(), "[Synopsis=]ON");
  // The image window steps from 100% to 125% and the result goes with it, to 200 * 125 / 100 = 250
  // pixels.
  w.image.N1->trigger();
  EXPECT_EQ(w.result.N1001->text(), "125%");
  EXPECT_EQ(w.result.Image0->width(), 250);
  w.result.Synchrwimagewindow1->trigger();
  EXPECT_EQ(w.result.Synchrwimagewindow1->text(), "[Synopsis=] OFF");
  EXPECT_EQ(timer2, (std::vector<bool>{true, false}));
  // With the synopsis off, the image window zooms on alone and the result stays at 125%.
  w.image.N1->trigger();
  EXPECT_EQ(w.result.N1001->text(), "125%");
}

TEST(ImageWindow, ListEntryKeepsZoomAndGifIgnoresTheMouse) {
  TempDir dir;
  Windows w;
  w.st.list.folder = dir.folder();
  w.st.list.lines = {"[X] a.bmp", "[X] b.gif", "[X] broken.png"};
  writeImageFile(flat(80, 60), dir.file("a.bmp"), ".bmp");
  writeImageFile(test::patternBitmap(30, 20), dir.file("b.gif"), ".gif");
  test::writeBytes(dir.file("broken.png"), "not a png");
  ScriptedPort ui;
  // Set before the first entry is shown: the 80 pixel picture then appears 40 wide, so loading an
  // entry does not reset the zoom.
  w.st.zoom = 50;
  showListEntry(w.st, ui, w.image, 0);
  EXPECT_EQ(w.image.windowTitle(), "TAVELON: I m a g e  a.bmp");
  EXPECT_EQ(w.image.pictureWidth(), 40);
  EXPECT_FALSE(w.st.gifFlag);
  showListEntry(w.st, ui, w.image, 1);
  EXPECT_TRUE(w.image.showsAnimation());
  EXPECT_TRUE(w.st.gifFlag);
  std::string before = w.image.windowTitle().toStdString();
  QTest::mouseMove(w.image.gifLabel, QPoint(3, 3));
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // The event is delivered straight to Image1, so the info line has to stay quiet even if the
  // picture widget does get a mouse move during a GIF.
  QApplication::sendEvent(w.image.Image1, &move);
  EXPECT_EQ(w.image.windowTitle().toStdString(), before) << "no info line over a GIF";
  showListEntry(w.st, ui, w.image, 2);
  ASSERT_EQ(ui.errors.size(), 1u);
  // A file that cannot be decoded leads to one error naming it, and the zoom survives the failure.
  EXPECT_NE(ui.errors[0].find("broken.png"), std::string::npos) << ui.errors[0];
  EXPECT_EQ(w.st.zoom, 50);
  // Showing an ordinary picture afterwards must end the GIF display and clear its flag, or the
  // mouse would stay ignored.
  showListEntry(w.st, ui, w.image, 0);
  EXPECT_FALSE(w.image.showsAnimation());
  EXPECT_FALSE(w.st.gifFlag);
}

TEST(ResultIo, SaveAsAsksAboutTheFileReallyWritten) {
  TempDir dir, listDir;
  AppState st;
  st.list.folder = listDir.folder();
  // The chosen format decides the extension of the file and overrides the one typed.
  st.saveAs = ".jpg";
  ScriptedPort ui;
  Bitmap b = test::patternBitmap(16, 8);
  // The typed r.bmp becomes r.jpg; the list folder stays.
  ASSERT_TRUE(saveBitmapAs(st, ui, b, dir.file("r.bmp")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("r.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("r.bmp")));
  EXPECT_EQ(st.list.folder, listDir.folder());
  // The folder of the last save is remembered separately, so saving elsewhere does not move the
  // file list.
  EXPECT_EQ(st.lastSaveFolder, dir.folder());
  EXPECT_TRUE(ui.questions.empty());
  // r.jpg exists now: No keeps it byte for byte, Yes replaces it.
  std::string old = test::readBytes(dir.file("r.jpg"));
  // r.bmp does not exist at any time here, so a check of the typed name would not ask. The
  // question must concern r.jpg, the name after the extension was replaced.
  ui.answers = {Answer::No};
  EXPECT_FALSE(
      saveBitmapAs(st, ui, test::patternBitmap(16, 8, PixelFormat::Bgr24, 7), dir.file("r.bmp")));
  EXPECT_EQ(ui.questions, std::vector<std::string>{"Overwrite existing file?"});
  EXPECT_EQ(test::readBytes(dir.file("r.jpg")), old);
  ui.answers = {Answer::Yes};
  EXPECT_TRUE(
      saveBitmapAs(st, ui, test::patternBitmap(16, 8, PixelFormat::Bgr24, 7), dir.file("r.bmp")));
  EXPECT_NE(test::readBytes(dir.file("r.jpg")), old);
  // "asis" takes the typed extension and keeps it.
  st.saveAs = "asis";
  ASSERT_TRUE(saveBitmapAs(st, ui, b, dir.file("d.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("d.png")));
  // The extension taken from the typed name replaces "asis" as the format for later saves.
  EXPECT_EQ(st.saveAs, ".png");
  // An empty or blank name counts as not saved and returns false.
  EXPECT_FALSE(saveBitmapAs(st, ui, b, ""));
  EXPECT_FALSE(saveBitmapAs(st, ui, b, " "));
}

TEST(ResultIo, StretchAndPrintPlacement) {
  Windows w;
  w.st.bm.current = flat(200, 100);
  w.image.showImage1();
  w.image.setScroll(0, 0);
  // Shows the current image in the result window at 50%: 200 x 100 becomes 100 x 50, and the
  // window takes the height of the image window.
  stretch_res_image(w.result, w.image, 50);
  EXPECT_TRUE(w.result.isVisible());
  EXPECT_EQ(w.result.zoom(), 50);
  EXPECT_EQ(w.result.Image0->width(), 100);
  EXPECT_EQ(w.result.Image0->height(), 50);
  EXPECT_EQ(w.result.height(), w.image.height());
  EXPECT_TRUE(w.result.Edit1->isEnabled());
  EXPECT_FALSE(w.result.N3Dview1->isEnabled()) << "no 3D window";
  // Half of the free space on each side, with the fraction dropped: (4961 - 1000) / 2 = 1980.5
  // gives 1980, (7016 - 801) / 2 = 3107.5 gives 3107.
  PagePlace p = centreOnPage(4961, 7016, 1000, 801);
  EXPECT_EQ(p.left, 1980);
  EXPECT_EQ(p.top, 3107);
}

// Not a check: with TAVELON_SCREENSHOT_DIR set (run under a virtual display), writes pictures
// of the three windows showing a demo frame and its depth colours.
TEST(WindowScreenshots, WriteWhenAsked) {
  QByteArray out = qgetenv("TAVELON_SCREENSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "TAVELON_SCREENSHOT_DIR not set";
  std::string dirName = out.toStdString();
  Windows w;
  DemoScene scene(1200, 900, 8);
  w.st.bm.current = scene.frame(3);
  w.st.bm.result = scene.frame(5);
  Bitmap depth(scene.width(), scene.height());
  for (int y = 0; y < depth.height(); ++y)
    for (int x = 0; x < depth.width(); ++x) {
      // The depth is scaled by 255 and rounded to index the palette. The entry is copied byte by
      // byte, so it must already be in the bitmap's channel order.
      const auto& c = w.st.depthPalette[Round(scene.depthAt(x, y) * 255)];
      std::copy(c.begin(), c.end(), depth.row(y) + x * 3);
    }
  w.st.bm.colourDepth = depth;
  w.st.zoom = 60;
  w.image.showImage1();
  w.image.setWindowTitle("TAVELON: I m a g e  demo_04.jpg");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.image));
  w.image.malgrossklein(60);
  // A selection drawn with the rectangle tool.
  QTest::mousePress(w.image.Image1, Qt::LeftButton, {}, QPoint(120, 90));
  QMouseEvent move(QEvent::MouseMove, QPointF(420, 300), QPointF(420, 300), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.image.Image1, &move);
  QTest::mouseRelease(w.image.Image1, Qt::LeftButton, {}, QPoint(420, 300));
  w.st.depthMapPresent = w.st.stackResultPresent = true;
  w.result.show();
  w.result.showPicture(w.st.bm.result);
  w.result.setWindowTitle("TAVELON: R e s u l t  qvstk#demo.jpg");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.result));
  w.result.Fittoscreen1->trigger();
  // Flips from the result to the depth map, so the second picture shows the depth colours.
  w.result.Showcomposition1->trigger();
  ProgressRig r;
  r.run("Stacking", 8);
  for (int i = 0; i < 3; ++i) r.w.Timer1Timer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.w));
  // Runs the event loop for a moment so that pending repaints are done before the windows are
  // grabbed.
  QTest::qWait(200);
  EXPECT_TRUE(w.image.grab().save(QString::fromStdString(dirName + "/image_window.png")));
  EXPECT_TRUE(w.result.grab().save(QString::fromStdString(dirName + "/result_window.png")));
  EXPECT_TRUE(r.w.grab().save(QString::fromStdString(dirName + "/progress_window.png")));
  r.w.Ready();
}

TEST(ResultIo, StartWithFilesShowsTheFirstEntryShrunkToTheWindow) {
  TempDir dir;
  Windows w;
  w.image.resize(628, 600);
  w.st.list.folder = dir.folder();
  w.st.list.lines = {"[X] big.bmp"};
  w.st.list.marked = 1;
  writeImageFile(flat(1200, 100), dir.file("big.bmp"), ".bmp");
  ScriptedPort ui;
  // Without the flag the call returns an empty name even though the list has a marked entry.
  EXPECT_EQ(startWithFiles(w.st, ui, w.image, &w.result), "")
      << "nothing without the started-with-files flag";
  w.st.startedWithFiles = true;
  EXPECT_EQ(startWithFiles(w.st, ui, w.image, &w.result), "big.bmp");
  int fw = w.image.frameGeometry().width();
  // With a frame of 628 this is 600 * 100 / 1200 = 50%, rounded to a whole percentage.
  EXPECT_EQ(w.st.zoom, std::nearbyint((fw - 28) * 100.0 / 1200));
  EXPECT_EQ(w.result.zoom(), w.st.zoom);
  EXPECT_EQ(w.image.windowTitle(), "TAVELON: I m a g e  big.bmp");
  // The flag is used up by the call, so the start-up display happens once.
  EXPECT_FALSE(w.st.startedWithFiles);
}

TEST(ImageWindow, CloneToResultMirrorsTheBrushCircleOnTheResult) {
  Windows w;
  w.st.bm.current = flat(100, 80);
  w.image.showImage1();
  w.result.showPicture(flat(100, 80));
  w.image.chooseTool(kToolCloneToResult);
  // The mouse moves over the image window, but the circle must appear at the same place on the
  // result, where the clone will land.
  QTest::mouseMove(w.image.Image1, QPoint(50, 40));
  EXPECT_TRUE(w.result.brushCircleShown());
  // The mirrored circle (radius 8 around 50/40) is on the result's screen, not in its pixels.
  QImage shown = w.result.Image0->grab().toImage();
  EXPECT_NE(shown.pixelColor(41, 40), QColor(30, 20, 10));
  EXPECT_EQ(shown.pixelColor(50, 40), QColor(30, 20, 10));
  EXPECT_TRUE(w.result.pictureBitmap() == flat(100, 80));
  // Taking the circle away in the image window must also remove its mirror image, and the point on
  // its edge shows the plain picture colour again.
  w.image.kreisweg();
  EXPECT_FALSE(w.result.brushCircleShown());
  EXPECT_EQ(w.result.Image0->grab().toImage().pixelColor(41, 40), QColor(30, 20, 10));
  // Blur works on the image window itself, so its circle is drawn there and not mirrored.
  w.image.chooseTool(kToolBlur);
  QTest::mouseMove(w.image.Image1, QPoint(51, 40));
  EXPECT_TRUE(w.image.view().circleDrawn);
  EXPECT_FALSE(w.result.brushCircleShown());
}

TEST(ImageWindow, BothPictureWindowsShowTheScreenColourBehindAStandardMenuBar) {
  AppState st;
  // The colour has to be in the state before the windows are constructed from it.
  st.screenColour = makeColour(49, 49, 49);
  TForm3 image{st};
  TForm4 result{st};
  for (QMainWindow* win : {static_cast<QMainWindow*>(&image), static_cast<QMainWindow*>(&result)}) {
    EXPECT_EQ(win->palette().color(QPalette::Window), QColor(49, 49, 49));
    EXPECT_TRUE(win->autoFillBackground());
    auto* scroll = qobject_cast<QScrollArea*>(win->centralWidget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    EXPECT_FALSE(scroll->widgetResizable());
    EXPECT_EQ(scroll->widget()->palette().color(QPalette::Window), QColor(49, 49, 49));
    // Child widgets normally inherit their parent's palette, so the menu bar needs the
    // application's colours set on it or it would turn as dark as the window.
    EXPECT_EQ(win->menuBar()->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
  }
  EXPECT_EQ(image.Image1->parentWidget(), image.scroll->widget());
  EXPECT_EQ(result.Image0->parentWidget(), result.scroll->widget());
}

TEST(ImageWindow, BrowsingKeepsZoomAndViewCentre) {
  TempDir dir;
  Windows w;
  w.st.list.folder = dir.folder();
  w.st.list.lines = {"[X] a.bmp", "[X] b.bmp"};
  writeImageFile(flat(1000, 800), dir.file("a.bmp"), ".bmp");
  writeImageFile(test::patternBitmap(1000, 800), dir.file("b.bmp"), ".bmp");
  ScriptedPort ui;
  w.image.resize(628, 600);
  w.image.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.image));
  // At 125% the picture is 1250 x 1000, larger than the window in both directions; otherwise there
  // would be nothing to scroll.
  w.st.zoom = 125;
  showListEntry(w.st, ui, w.image, 0);
  w.image.setScroll(300, 200);
  showListEntry(w.st, ui, w.image, 1);
  EXPECT_EQ(w.st.zoom, 125);
  EXPECT_EQ(w.image.pictureWidth(), 1250);
  // Both files have the same size, so keeping the centre of the view means exactly the same scroll
  // positions.
  EXPECT_EQ(w.image.scrollH(), 300);
  EXPECT_EQ(w.image.scrollV(), 200);
  EXPECT_TRUE(w.image.pictureBitmap() == w.st.bm.current);
}

TEST(ResultIo, SynopsisTickBringsTheResultToTheImageWindowsView) {
  Windows w;
  w.st.bm.current = flat(1000, 800);
  w.image.resize(628, 600);
  // Both windows get the same size and a picture of the same size, so one scroll position means
  // the same view in either.
  w.result.resize(628, 600);
  w.image.showImage1();
  w.result.show();
  w.result.showPicture(flat(1000, 800));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.result));
  w.image.setScroll(120, 90);
  EXPECT_FALSE(synopsisTick(w.st, w.result, w.image)) << "synopsis off";
  w.result.Synchrwimagewindow1->trigger();
  // Scrolling again after switching on gives the tick a difference to carry over. It returns true
  // when it moved the result, so the next tick, with both in step, returns false.
  w.image.setScroll(150, 100);
  EXPECT_TRUE(synopsisTick(w.st, w.result, w.image));
  EXPECT_EQ(w.result.scrollH(), 150);
  EXPECT_EQ(w.result.scrollV(), 100);
  EXPECT_FALSE(synopsisTick(w.st, w.result, w.image)) << "in step now";
}
