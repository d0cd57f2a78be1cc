// The result window: picture at a zoom, fit, full/half screen, flip, synopsis, copying, clicks.
#include "app/ui/result_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "app/resultview.h"
#include "app/ui/picture_window.h"
#include "raster/arith.h"

namespace tavelon {

// Shows one bitmap, the result or the colour depth map, at a zoom, and lets the user flip, scale,
// copy and click it. The zoom commands change zoom_ and then call grosskleinr, which updates
// captions and display size; scroll positions are restored only after that. The caption of
// Showcomposition1 doubles as the record of which picture is shown. The image window and the
// hand-over functions may be unset, so they are tested before use.
TForm4::TForm4(AppState& st, QWidget* parent) : QMainWindow(parent), st_(st), zoom_(st.zoom) {
  setWindowTitle("TAVELON  -  R e s u l t");
  QPalette pal = setScreenColour(this, st.screenColour);
  QMenuBar* mb = menuBar();
  Fullscreen1 = mb->addAction("[Full/half screen]", this, &TForm4::Fullscreen1Click);
  Fittoscreen1 = mb->addAction("[Fit to window]", this, &TForm4::Fittoscreen1Click);
  Showfullsize1 = mb->addAction("[ - ]", this, &TForm4::Showfullsize1Click);
  N1001 = mb->addAction("0%");
  N1001->setToolTip("Toggle 100 % <-> fit to window");
  N1 = mb->addAction("[ + ]", this, &TForm4::N1Click);
  Showcomposition1 = mb->addAction(kFlipResult, this, &TForm4::Showcomposition1Click);
  Showcomposition1->setToolTip("Show pixel origin");
  Synchrwimagewindow1 = mb->addAction(kSynopsisOff, this, &TForm4::Synchrwimagewindow1Click);
  Edit1 = mb->addMenu("Edit");
  Copy1 = Edit1->addAction("Copy to image window", this, &TForm4::Copy1Click);
  Copytoclipboard1 = Edit1->addAction("Copy to clipboard", this, &TForm4::Copytoclipboard1Click);
  N3Dview1 = mb->addAction("3D view", this, &TForm4::N3Dview1Click);
  N3Dview1->setEnabled(false);
  const std::pair<QAction*, const char*> names[] = {{Fullscreen1, "Fullscreen1"},
                                                    {Fittoscreen1, "Fittoscreen1"},
                                                    {Showfullsize1, "Showfullsize1"},
                                                    {N1001, "N1001"},
                                                    {N1, "N1"},
                                                    {Showcomposition1, "Showcomposition1"},
                                                    {Synchrwimagewindow1, "Synchrwimagewindow1"},
                                                    {Copy1, "Copy1"},
                                                    {Copytoclipboard1, "Copytoclipboard1"},
                                                    {N3Dview1, "N3Dview1"}};
  for (auto& [a, n] : names) a->setObjectName(n);

  scroll = addPictureScroll(this, pal);
  holder_ = scroll->widget();
  // Both views live in holder_ and get the same display size from setPictureSize, so Image1 can
  // stand in for Image0 when raised.
  Image0 = new PictureView(holder_);
  Image0->setObjectName("Image0");
  Image0->setPalette(pal);
  Image0->setVisible(false);  // made visible by the first run
  Image1 = new PictureView(holder_);
  Image1->setObjectName("Image1");
  Image1->hide();
  // The circle is stored in image pixels and scaled at each paint, so it follows the zoom: at 50 %
  // a circle 40 wide at x 100 is drawn 20 wide at x 50.
  Image0->overlay = [this](QPainter& p) {
    if (!circleShown_) return;
    double z = zoom_ / 100;
    QPainterPath ring;
    ring.addEllipse(
        QRectF(circle_.x() * z, circle_.y() * z, circle_.width() * z, circle_.height() * z));
    fillInvertedOutline(p, ring, Qt::BevelJoin);
  };
  connect(Image0, &PictureView::pressed, this, [this](QMouseEvent* e) { pictureMouse(e, true); });
  connect(Image0, &PictureView::released, this, [this](QMouseEvent* e) { pictureMouse(e, false); });
  connect(Image0, &PictureView::doubleClicked, this, [this](QMouseEvent*) {
    if (dblClickFlips(st_.lastOperationKind)) Showcomposition1Click();
  });
  connect(Image1, &PictureView::doubleClicked, this, [this](QMouseEvent*) {
    if (dblClick3DFlips(st_.lastOperationKind)) Showcomposition1Click();
  });

  // mainWindowHeight cannot be set before the constructor ends, so this placement uses
  // mainHeight's default of 200.
  placeWindow(this, resultCreateRect, mainHeight());
}

void TForm4::showPicture(const Bitmap& bmp) {
  // picture_ is set first because grosskleinr takes the display size from it.
  picture_ = bmp;
  Image0->setBitmap(picture_);
  Image0->setVisible(true);
  grosskleinr();
}

void TForm4::grosskleinr() {
  N1001->setText(QString::fromStdString(zoomLabel(zoom_)));
  Fittoscreen1->setText(QString::fromStdString(fitCaption(zoom_)));
  setPictureSize(scaledSize(picture_.width(), zoom_), scaledSize(picture_.height(), zoom_));
}

void TForm4::Fullscreen1Click() {
  toggleFullHalfScreen(this, resultHalfRect, mainHeight());
}

void TForm4::Fittoscreen1Click() {
  // A zoom other than 100 goes back to 100; only from 100 does the command fit. The fit uses the
  // result's size even while the depth map is shown, and without a result the zoom stays at 100.
  if (zoom_ != 100) {
    zoom_ = 100;
    Fittoscreen1->setText("[Fit to window]");
  } else if (!st_.bm.result.empty()) {
    Fittoscreen1->setText("[Set to 100%]");
    QRect f = frameGeometry();
    zoom_ = fitWindowZoom(f.width(), f.height(), st_.bm.result.width(), st_.bm.result.height());
  }
  grosskleinr();
}

void TForm4::zoomStep(double step) {
  // The scroll shift is applied once the picture has its new size, so that the old scroll
  // range does not cut it off.
  int h = scrollH() + resultScrollShift(step, Image0->width());
  int v = scrollV() + resultScrollShift(step, Image0->height());
  // The shifts above are based on the size displayed before the step, so zoom_ must not change
  // earlier.
  zoom_ += step;
  grosskleinr();
  setScroll(h, v);
}

void TForm4::Showfullsize1Click() {
  zoomStep(zoomOutStep(zoom_));
}
void TForm4::N1Click() {
  zoomStep(zoomInStep(zoom_));
}

void TForm4::Showcomposition1Click() {
  // Saved before the bitmap and size change, so that the flipped picture shows the same spot
  // afterwards.
  int h = scrollH(), v = scrollV();
  // The caption is kFlipResult while the result is shown and kFlipDepth while the depth map is. A
  // text that flipTarget does not map leaves the window untouched.
  switch (flipTarget(Showcomposition1->text().toStdString())) {
    case FlipTarget::ToResult:
      setWindowTitle("TAVELON: Result");
      Showcomposition1->setText(kFlipResult);
      picture_ = st_.bm.result;
      break;
    case FlipTarget::ToDepthMap:
      // Retouches cloned into the shown result are kept.
      if (imageWindow_ && imageWindow_->cloneToResultTool())
        st_.bm.result = picture_;
      setWindowTitle("TAVELON: Depth map");
      Showcomposition1->setText(kFlipDepth);
      picture_ = st_.bm.colourDepth;
      break;
    case FlipTarget::None:
      return;
  }
  Image0->setBitmap(picture_);
  grosskleinr();
  setScroll(h, v);
}

void TForm4::Synchrwimagewindow1Click() {
  if (!st_.synchronise) {
    // The flag is set before the image window redraws, since the result window follows that redraw
    // only with synopsis on.
    st_.synchronise = true;
    if (switchTimer2) switchTimer2(true);
    Synchrwimagewindow1->setText(kSynopsisOn);
    if (imageWindow_) imageWindow_->malgrossklein(st_.zoom);
  } else {
    st_.synchronise = false;
    Synchrwimagewindow1->setText(kSynopsisOffAgain);
    if (switchTimer2) switchTimer2(false);
  }
  // Pending events run here, so other handlers may be entered before this call returns.
  QCoreApplication::processEvents();
}

void TForm4::Copy1Click() {
  // The current image is replaced even when no image window is linked; only the display needs one.
  st_.bm.current = picture_;
  if (!imageWindow_) return;
  imageWindow_->setPicture(picture_);
  imageWindow_->raiseWindow();
}

void TForm4::Copytoclipboard1Click() {
  // An empty picture leaves the clipboard's contents as they are.
  if (picture_.empty()) return;
  QGuiApplication::clipboard()->setImage(toQImage(picture_));
}

void TForm4::N3Dview1Click() {
  Image1->setBitmap(st_.bm.colourDepth);
  Image1->show();
  Image1->raise();
  // Flips only while the result is shown; an unconditional call would turn a depth map already on
  // view back to the result.
  if (flipTarget(Showcomposition1->text().toStdString()) == FlipTarget::ToDepthMap)
    Showcomposition1Click();
  if (show3D) show3D(st_.bm.result.width());
}

// The size comes from the image window instead of picture_, so both windows scroll over the same
// area even if their bitmaps differ in size. It is applied before the scroll positions.
void TForm4::followImageWindow(double zoom, int pictureW, int pictureH, int h, int v) {
  zoom_ = zoom;
  N1001->setText(QString::fromStdString(zoomLabel(zoom)));
  setPictureSize(pictureW, pictureH);
  setScroll(h, v);
}

void TForm4::setPictureSize(int w, int h) {
  Image0->setDisplaySize(w, h);
  Image1->setDisplaySize(w, h);
  // The scroll area takes its range from holder_, so it has to grow and shrink with the picture.
  holder_->resize(Image0->size());
}

void TForm4::showBrushCircle(int x1, int y1, int x2, int y2) {
  circleShown_ = true;
  // A QRect built from two points includes both corners: x1 = 10 and x2 = 20 give a width of 11.
  circle_ = QRect(QPoint(x1, y1), QPoint(x2, y2));
  Image0->update();
}

void TForm4::hideBrushCircle() {
  // Repeated calls without a visible circle cause no repaint.
  if (!circleShown_) return;
  circleShown_ = false;
  Image0->update();
}

int TForm4::scrollH() const {
  return scroll->horizontalScrollBar()->value();
}
int TForm4::scrollV() const {
  return scroll->verticalScrollBar()->value();
}
// Values outside the current range are clamped by the scroll bars, so callers set the picture size
// first.
void TForm4::setScroll(int h, int v) {
  scroll->horizontalScrollBar()->setValue(h);
  scroll->verticalScrollBar()->setValue(v);
}

void TForm4::pictureMouse(QMouseEvent* e, bool down) {
  // The right button acts alone, other buttons only with Ctrl; a plain left click is ignored here.
  bool pick = e->button() == Qt::RightButton || (e->modifiers() & Qt::ControlModifier);
  if (!pick) return;
  QPoint pos = e->position().toPoint();
  int x = resultImageCoord(pos.x(), zoom_), y = resultImageCoord(pos.y(), zoom_);
  const bool clone = imageWindow_ && imageWindow_->cloneToResultTool();
  const bool merge = imageWindow_ && imageWindow_->mergeTool();
  if (down) {
    if (clone) {
      imageWindow_->kreisweg();
      // The undo copy is handed over before cloneTarget runs, so it holds the picture from before
      // the retouch.
      imageWindow_->setUndo(picture_);
      if (cloneTarget) cloneTarget(x, y);
    } else if (auto c = pixelRgb(picture_, x, y)) {
      if (colourPicked) colourPicked(c->r, c->g, c->b);
    }
    if (st_.synchronise && imageWindow_) imageWindow_->malgrossklein(st_.zoom);
  } else {
    // The target is reported again on release, so after a drag the release point is the last one
    // given. The merge point is reported on release only.
    if (clone && cloneTarget) cloneTarget(x, y);
    if (merge && mergePoint) mergePoint(x, y);
  }
}

void TForm4::FormActivate() {
  if (firstActivation_) {
    firstActivation_ = false;
    // Full screen and back, keeping the place the window has (the half-screen place is
    // computed from the main window's height, which may differ from the one at creation).
    const QRect kept = geometry();
    Fullscreen1Click();
    Fullscreen1Click();
    setGeometry(kept);
  }
  st_.helpPage = std::string("form4_") + st_.helpLetter + ".htm";
  // Taken from the displayed size, not the bitmap's, and refreshed only on activation; a later
  // zoom does not change them until then.
  halfWidth = static_cast<int>(Round(Image0->width() / 2.0));
  halfHeight = static_cast<int>(Round(Image0->height() / 2.0));
}

void TForm4::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Decided anew at each show, because the state can change while the window is hidden.
  if (st_.depthMapPresent && st_.stackResultPresent)
    enable3DView();
  else
    N3Dview1->setEnabled(false);
}

void TForm4::closeEvent(QCloseEvent* e) {
  // An ignored close event keeps the window open; hide() still works, as it sends no close event.
  e->ignore();
}

void TForm4::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_C && (e->modifiers() & Qt::ControlModifier)) {
    Copytoclipboard1Click();
    return;
  }
  // Escape leaves full screen only; in a window that is not maximized it goes to the base class.
  if (e->key() == Qt::Key_Escape && isMaximized()) {
    Fullscreen1Click();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TForm4::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Qt sends this event on losing activation too, so isActiveWindow lets only the gain through.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

}  // namespace tavelon
