// The image window: zoom and scroll, browsing, keys, info line, mouse dispatch, overlay, undo,
// animated GIF display.
#include "editing/ui/image_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "app/imagefiles.h"
#include "app/resultview.h"
#include "base/error.h"
#include "app/ui/picture_window.h"
#include "app/ui/result_window.h"
#include "editing/selection.h"
#include "raster/arith.h"

namespace tavelon {

// Shows one picture at a zoom and turns mouse, key and menu input into changes of the view state,
// changes of the shared application state, or calls to functions set from outside. Zoom steps end
// in applyZoom, which sizes the picture, scrolls, keeps the positions and lets the result window
// follow. pictureMouse converts mouse positions to image pixels and dispatches them to the
// rectangle, the colour pick or a registered handler. Selection and brush circle are held in view_
// as image coordinates and painted by drawOverlay, so picture_ stays free of them. The hand-over
// functions may be unset and are tested before each call.
TForm3::TForm3(AppState& st, QWidget* parent) : QMainWindow(parent), st_(st) {
  setWindowTitle(kImageWindowCaption);
  QPalette pal = setScreenColour(this, st.screenColour);
  QMenuBar* mb = menuBar();
  Fullscreen1 = mb->addAction("[Full/half screen]", this, &TForm3::Fullscreen1Click);
  Fitscreen1 = mb->addAction("[Fit to window]", this, &TForm3::Fitscreen1Click);
  Showfullsize1 = mb->addAction("[ - ]", this, &TForm3::Showfullsize1Click);
  N1001 = mb->addAction("100%");
  N1001->setToolTip("Toggle 100 % <-> fit to window");
  N1 = mb->addAction("[+]", this, &TForm3::N1Click);
  Prev1 = mb->addAction("<- prev.", this, &TForm3::Prev1Click);
  Next1 = mb->addAction("next->", this, &TForm3::Next1Click);
  Edit1 = mb->addMenu("Edit");
  Copyselection1 = Edit1->addAction("Copy to clipboard");
  Copyselection1->setShortcut(QKeySequence("Ctrl+C"));
  Paste1 = Edit1->addAction("Paste");
  Paste1->setShortcut(QKeySequence("Ctrl+V"));
  Cropselection1 = Edit1->addAction("Crop selection");
  C1 = Edit1->addAction("Crop all marked images");
  for (const char* c : {"Copy to right window (= stacked image) ",
                        "Use as depth map (grey -> no detail)", "Transform darkness -> depth map",
                        "Export depth map as grey bitmap", "Draw image(s)  into a larger frame",
                        "Mount 2 marked images Side-By-Side", "Split all marked SBS images"})
    Edit1->addAction(c);
  // The clipboard can change while the window stays open, so the Paste state is read afresh
  // whenever the menu opens; FormShow alone would leave it stale.
  connect(Edit1, &QMenu::aboutToShow, this, [this] {
    Paste1->setEnabled(QGuiApplication::clipboard()->mimeData() &&
                       QGuiApplication::clipboard()->mimeData()->hasImage());
  });
  Enhanceimage1 = mb->addAction("Enhance", this, &TForm3::Enhanceimage1Click);
  MouseRectangle1 = mb->addMenu(kToolMenuStart);
  for (const ToolMenuItem& item : toolMenu()) {
    uint8_t tool = item.tool;
    MouseRectangle1->addAction(item.caption, this, [this, tool] { chooseTool(tool); });
  }
  connect(MouseRectangle1, &QMenu::aboutToShow, this, [this] {
    kreisweg();
    // This must follow kreisweg, which sets the radius to 0 when a circle was drawn and would
    // overwrite the -1.
    view_.circleRadius = -1;
  });
  UndoCtrlZ1 = mb->addAction("Undo", this, &TForm3::UndoCtrlZ1Click);
  UndoCtrlZ1->setShortcut(QKeySequence("Ctrl+Z"));
  UndoCtrlZ1->setVisible(false);

  // The picture and the animation label lie in one holder, which takes the shown one's size.
  scroll = addPictureScroll(this, pal);
  holder_ = scroll->widget();
  Image1 = new PictureView(holder_);
  Image1->setObjectName("Image1");
  Image1->setPalette(pal);
  Image1->overlay = [this](QPainter& p) { drawOverlay(p); };
  gifLabel = new QLabel(holder_);
  gifLabel->hide();
  // The order matters: the slide show stops first, then under synopsis the zoom is applied again
  // so that the result window has the same view, and only then does the tool get the press. A
  // button other than left or right counts as a middle press.
  connect(Image1, &PictureView::pressed, this, [this](QMouseEvent* e) {
    if (stopSlideShow) stopSlideShow();
    if (st_.synchronise) malgrossklein(st_.zoom);
    MouseEvent k = e->button() == Qt::LeftButton    ? MouseEvent::LeftPress
                   : e->button() == Qt::RightButton ? MouseEvent::RightPress
                                                    : MouseEvent::MiddlePress;
    pictureMouse(e, k);
  });
  connect(Image1, &PictureView::moved, this,
          [this](QMouseEvent* e) { pictureMouse(e, MouseEvent::Move); });
  connect(Image1, &PictureView::released, this,
          [this](QMouseEvent* e) { pictureMouse(e, MouseEvent::Release); });

  // mainWindowHeight cannot be set yet during construction, so mainHeight() gives its fallback of
  // 200 here.
  placeWindow(this, imageCreateRect, mainHeight());
}

// The label lets go of the movie before it is deleted. Clearing movie_ also matters to applyZoom,
// which resizes the holder only while no movie exists.
void TForm3::stopAnimation() {
  if (!movie_) return;
  movie_->stop();
  gifLabel->setMovie(nullptr);
  gifLabel->hide();
  delete movie_;
  movie_ = nullptr;
  Image1->show();
  holder_->resize(Image1->size());
}

void TForm3::setPicture(const Bitmap& bmp) {
  stopAnimation();
  picture_ = bmp;
  Image1->setBitmap(picture_);
  Image1->show();
  // The view keeps the kept scroll position (the list click keeps it before loading).
  ScrollPos kept{view_.keptH, view_.keptV};
  applyZoom(st_.zoom, &kept);
}

void TForm3::showImage1() {
  show();
  setPicture(st_.bm.current);
  Image1->raise();
  Image1->update();
}

// Any earlier movie is dropped first. The gifFlag set here makes pictureMouse ignore the mouse
// while the animation is the shown file.
void TForm3::ShowGIF(const std::string& path) {
  stopAnimation();
  movie_ = new QMovie(QString::fromStdString(path), QByteArray(), this);
  gifLabel->setMovie(movie_);
  movie_->start();
  // The movie has to be started before this, because the size is read from its current frame.
  QSize sz = movie_->currentImage().size();
  movie_->setScaledSize(QSize(scaledSize(sz.width(), st_.zoom), scaledSize(sz.height(), st_.zoom)));
  gifLabel->resize(movie_->scaledSize());
  Image1->hide();
  gifLabel->show();
  holder_->resize(gifLabel->size());
  st_.gifFlag = true;
  show();
}

int TForm3::scrollH() const {
  return scroll->horizontalScrollBar()->value();
}
int TForm3::scrollV() const {
  return scroll->verticalScrollBar()->value();
}
void TForm3::setScroll(int h, int v) {
  scroll->horizontalScrollBar()->setValue(h);
  scroll->verticalScrollBar()->setValue(v);
}
int TForm3::pictureWidth() const {
  return Image1->width();
}
int TForm3::pictureHeight() const {
  return Image1->height();
}

void TForm3::keepmidpoint() {
  view_.keptH = toword(scrollH());
  view_.keptV = toword(scrollV());
}

// The steps depend on each other: the holder is resized before scrolling because a scroll bar
// limits a value to its present range, and keepmidpoint comes after it to store the positions
// really reached. The result window is told last, so it gets the final sizes and positions.
// Without scrollTo the bars are not set here.
void TForm3::applyZoom(double z, const ScrollPos* scrollTo) {
  st_.zoom = z;
  N1001->setText(QString::fromStdString(zoomLabel(z)));
  Fitscreen1->setText(QString::fromStdString(fitCaption(z)));
  Image1->setDisplaySize(scaledSize(picture_.width(), z), scaledSize(picture_.height(), z));
  if (!movie_) holder_->resize(Image1->size());
  if (scrollTo) setScroll(scrollTo->h, scrollTo->v);
  keepmidpoint();
  if (st_.synchronise && resultWindow_)
    resultWindow_->followImageWindow(z, Image1->width(), Image1->height(), scrollH(), scrollV());
}

void TForm3::malgrossklein(double z) {
  applyZoom(z, nullptr);
}

// The live bar positions are stored first, so malposScroll does not start from older ones. The
// argument is a difference, not a new zoom: at zoom 100 a delta of -10 applies 90.
void TForm3::malpos(double delta) {
  keepmidpoint();
  ScrollPos s = malposScroll(view_.keptH, view_.keptV, delta, picture_.width(), picture_.height());
  applyZoom(st_.zoom + delta, &s);
}

void TForm3::Showfullsize1Click() {
  double d = zoomOutStep(st_.zoom);
  if (d != 0) malpos(d);
}
void TForm3::N1Click() {
  malpos(zoomInStep(st_.zoom));
}

// Toggles between 100 % and the fitting zoom. At any zoom other than 100, say 50, fitBackScroll
// gets the old 50 and then z becomes 100, so these two lines cannot be swapped. At exactly 100 the
// fitting zoom is computed from the window's outer frame; an empty picture keeps 100, which avoids
// fitting to a size of zero.
void TForm3::Fitscreen1Click() {
  keepmidpoint();
  double z = st_.zoom;
  ScrollPos s{scrollH(), scrollV()};
  if (z != 100) {
    s = fitBackScroll(view_.keptH, view_.keptV, z);
    z = 100;
  } else if (picture_.width() > 0 && picture_.height() > 0) {
    QRect f = frameGeometry();
    z = fitWindowZoom(f.width(), f.height(), picture_.width(), picture_.height());
  }
  applyZoom(z, &s);
}

void TForm3::Fullscreen1Click() {
  toggleFullHalfScreen(this, imageHalfRect, mainHeight());
}

// The step function gets -1 as the current index when no selectedIndex is set. A negative result
// means there is no entry to go to, and the selection stays. The window is activated again after
// the entry has been selected.
void TForm3::browse(int (*step)(int current, int count)) {
  if (!selectEntry) return;
  int i = step(selectedIndex ? selectedIndex() : -1, st_.list.count());
  if (i < 0) return;
  selectEntry(i);
  activateWindow();
}

void TForm3::Prev1Click() {
  browse(prevIndex);
}

void TForm3::Next1Click() {
  browse(nextIndex);
}

void TForm3::UndoCtrlZ1Click() {
  kreisweg();
  if (view_.undo.empty()) return;
  // Cloning to the result paints into the other picture, so its undo restores the shared result
  // and not picture_. The depth map is put back only when one was kept; otherwise the present one
  // stays.
  if (view_.mouseTool == kToolCloneToResult) {
    st_.bm.result = view_.undo;
    if (!view_.undoDepth.empty()) st_.bm.colourDepth = view_.undoDepth;
    if (resultWindow_) resultWindow_->showPicture(st_.bm.result);
  } else {
    undoInto(view_, picture_, st_.bm.current);
    Image1->setBitmap(picture_);
  }
}

void TForm3::Enhanceimage1Click() {
  kreisweg();
  if (endRetouch) endRetouch();
  view_.selection = Selection{};
  Image1->update();
  // The work copy is taken after endRetouch, so it holds the picture as the ended editing left it,
  // and before enhance_ runs.
  view_.work = picture_;
  if (enhance_) enhance_();
}

void TForm3::Rectangle1Click() {
  chooseTool(kToolRectangle);
}

// endRetouch runs while view_.mouseTool still names the former tool, and toolChosen runs last,
// when selection, undo item and tool number are already up to date. Moving either call changes
// what the callbacks see in view().
void TForm3::chooseTool(uint8_t tool) {
  kreisweg();
  for (const ToolMenuItem& item : toolMenu())
    if (item.tool == tool && item.parentCaption[0] != '\0')
      MouseRectangle1->setTitle(item.parentCaption);
  bool endsRetouch = tool == kToolRectangle || toolShowsBrush(tool) || tool == kToolText;
  if (endsRetouch && endRetouch) endRetouch();
  // The brush, text and scale-bar tools erase a drawn selection; clipboard and merge do not.
  if (tool != kToolRectangle && tool != kToolClipboard && tool != kToolMerge) {
    view_.selection = Selection{};
    Image1->update();
  }
  if (tool == kToolText || tool == kToolScaleBar) view_.lastClickX = 0xFFFFFFFFu;
  view_.mouseTool = tool;
  UndoCtrlZ1->setVisible(tool != kToolRectangle && tool != kToolMerge);
  if (tool == kToolRectangle) Image1->unsetCursor();
  if (toolChosen) toolChosen(tool);
}

// Besides the menu states this sets the clone offset to zero, so showing the window, or starting
// or dragging a rectangle, also ends an offset set by cloning.
void TForm3::FormShow() {
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  Paste1->setEnabled(md && md->hasImage());
  Copyselection1->setEnabled(Image1->width() > 0);
  Cropselection1->setEnabled(view_.selection.exists());
  view_.cloneDx = view_.cloneDy = 0;
}

// The old circle goes first, so near the border, where the new one does not fit, none is left
// standing. Only the state is set here; the repaint requested at the end lets drawOverlay paint
// it.
void TForm3::drawbrushcircle(int x, int y, int r) {
  kreisweg();
  if (!brushCircleFits(x, y, r, picture_.width(), picture_.height())) return;
  view_.circleRadius = r;
  view_.circleX = toword(x);
  view_.circleY = toword(y);
  view_.circleDrawn = true;
  // The clone-to-result tool, and the paintbrush under synopsis, show it on the result too.
  bool mirror = view_.mouseTool == kToolCloneToResult ||
                (view_.mouseTool == kToolPaintbrush && st_.synchronise);
  if (mirror && resultWindow_) {
    // The mirrored circle is shifted by the clone offset: with the pointer at x = 100 and cloneDx
    // = 30, its box is computed round 130.
    Box b = brushCircleBox(x + view_.cloneDx, y + view_.cloneDy, r);
    resultWindow_->showBrushCircle(b.x1, b.y1, b.x2, b.y2);
  }
  Image1->update();
}

void TForm3::kreisweg() {
  if (view_.circleDrawn) {
    view_.circleDrawn = false;
    view_.lineDrawn = false;
    view_.circleRadius = 0;
    Image1->update();
  }
  // This runs even when no circle is marked here, so the result window is told to hide its own in
  // either case.
  if (resultWindow_) resultWindow_->hideBrushCircle();
}

void TForm3::drawOverlay(QPainter& p) {
  // The selection rectangle and the brush circle, only on the screen.
  double z = st_.zoom / 100;
  QPainterPath figures;
  const Selection& s = view_.selection;
  if (view_.mouseTool == kToolRectangle && s.drawn())
    figures.addRect(
        QRectF(s.x1 * z, s.y1 * z, (int(s.x2) - int(s.x1)) * z, (int(s.y2) - int(s.y1)) * z));
  if (view_.circleDrawn) {
    Box b = brushCircleBox(view_.circleX, view_.circleY, view_.circleRadius);
    figures.addEllipse(QRectF(b.x1 * z, b.y1 * z, (b.x2 - b.x1) * z, (b.y2 - b.y1) * z));
  }
  if (!figures.isEmpty()) fillInvertedOutline(p, figures, Qt::MiterJoin);
}

void TForm3::pictureMouse(QMouseEvent* e, MouseEvent kind) {
  if (st_.gifFlag) return;
  QPoint pos = e->position().toPoint();
  int x = imagePixel(pos.x(), st_.zoom), y = imagePixel(pos.y(), st_.zoom);
  bool ctrl = e->modifiers() & Qt::ControlModifier;
  // Qt reports no single button for a move, so the held buttons are asked. For a release they no
  // longer include the button just let go, so left is false when the left one is released.
  bool left = e->buttons() & Qt::LeftButton;
  uint8_t tool = view_.mouseTool;
  if (kind == MouseEvent::Move) {
    if (toolShowsBrush(tool)) drawbrushcircle(x, y, view_.brushWidth);
    setWindowTitle(QString::fromStdString(infoLine(picture_, x, y)));
  }
  // The position is stored before dispatching, so a release handler already finds it in view().
  // Any button counts.
  if (kind == MouseEvent::Release) {
    view_.lastClickX = static_cast<uint32_t>(x);
    view_.lastClickY = static_cast<uint32_t>(y);
  }
  MouseAction a = dispatchMouse(tool, kind, left, ctrl);
  switch (a) {
    // The first corner is limited to the picture here, while a drag passes raw coordinates
    // together with the picture size. Both call FormShow so that "Crop selection" follows the
    // selection.
    case MouseAction::StartRectangle:
      view_.selection = Selection{};
      setWindowTitle(QString::fromStdString(startRectangle(
          view_.selection, clampToImage(x, picture_.width()), clampToImage(y, picture_.height()))));
      FormShow();
      Image1->update();
      return;
    case MouseAction::DragRectangle:
      setWindowTitle(QString::fromStdString(dragSelection(
          view_.selection, x, y, st_.cropRatio, picture_.width(), picture_.height())));
      FormShow();
      Image1->update();
      return;
    case MouseAction::ColourPick:
      // A position for which pixelRgb gives no colour is dropped without calling colourPicked.
      if (auto c = pixelRgb(picture_, x, y); c && colourPicked)
        colourPicked(makeColour(c->r, c->g, c->b));
      return;
    case MouseAction::None:
      return;
    default:
      // An action with no handler, or with an empty one, is ignored.
      if (auto it = handlers_.find(a); it != handlers_.end() && it->second) it->second(x, y, e);
  }
}

void TForm3::closeEvent(QCloseEvent* e) {
  e->ignore();
}

void TForm3::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  FormShow();
}

void TForm3::keyPressEvent(QKeyEvent* e) {
  // Escape is used up here even when the window is not maximised and nothing happens.
  if (e->key() == Qt::Key_Escape) {
    if (isMaximized()) Fullscreen1Click();
    return;
  }
  if (e->key() == Qt::Key_Space) {
    if (slideShow) slideShow();
    return;
  }
  if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C && copyKey) return copyKey();
  if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_V && pasteKey)
    return pasteKey();
  QMainWindow::keyPressEvent(e);
}

void TForm3::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    if (view_.firstActivation) {
      // The flag is cleared before the toggling, so an activation change raised by it cannot start
      // the toggling again.
      view_.firstActivation = false;
      // Full screen and back, keeping the window's place (see the result window).
      const QRect kept = geometry();
      Fullscreen1Click();
      Fullscreen1Click();
      setGeometry(kept);
    }
    st_.helpPage = std::string("form3_") + st_.helpLetter + ".htm";
    // Activation replaces the kept scroll positions by half the picture size, 400 and 300 for 800
    // x 600. A setPicture that follows before keepmidpoint runs scrolls there.
    view_.keptH = toword(Round(picture_.width() / 2.0));
    view_.keptV = toword(Round(picture_.height() / 2.0));
  }
}

void TForm3::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // A new window size can move the scroll bars, so under synopsis the zoom is applied again to
  // pass the positions on.
  if (st_.synchronise) malgrossklein(st_.zoom);
}

std::string startWithFiles(AppState& st, UserPort& ui, TForm3& image, TForm4* result) {
  if (!st.startedWithFiles || st.list.marked == 0 || st.list.count() == 0) return {};
  // Cleared before loading, so a first file that fails to load is reported once and not tried
  // again by a later call.
  st.startedWithFiles = false;
  std::string name = st.list.nameAt(0);
  try {
    loadimage(st, name);
  } catch (const Error& e) {
    ui.showError(e.what());
    return {};
  }
  QSize f = image.outerSize();
  double zoom = initialZoom(f.width(), f.height(), st.imageWidth, st.imageHeight);
  if (result) result->setZoom(zoom);
  // The shared zoom must be set before showImage1, because setPicture applies st_.zoom.
  st.zoom = zoom;
  image.showImage1();
  image.setCaption(kImageCaptionPrefix + name);
  image.malgrossklein(zoom);
  return name;
}

}  // namespace tavelon
