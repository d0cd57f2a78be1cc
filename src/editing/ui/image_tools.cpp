// The editing tools of the image window: Edit menu, clipboard, tool entry, strokes, clone
// points, colour pick and the end of a retouch editing.
#include "editing/ui/image_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "app/coloursource.h"
#include "app/ui/picture_view.h"
#include "app/ui/result_window.h"
#include "base/error.h"
#include "editing/retouch.h"
#include "editing/selection.h"
#include "raster/arith.h"

namespace tavelon {
namespace {

// Connects the image window, the result window and the two tool dialogs, and carries out the
// clipboard, crop and retouch commands. A tool starts in toolEntered, which sets the brush width,
// prepares the working bitmaps and opens the right dialog. A mouse press then goes to a stroke
// start or a clone point method, which keeps an undo copy or the points, and paint applies each
// brush step with them. EdbrushExit ends the editing for the buttons as well as for a tool change,
// with exiting_ telling the two apart. The image view state holds selection, undo, work bitmap and
// brush width for these steps.
QImage clipboardImage() {
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  if (!md || !md->hasImage()) return QImage();
  return qvariant_cast<QImage>(md->imageData());
}

// Converts the bitmap to a QImage and replaces the whole clipboard content with it.
void toClipboard(const Bitmap& bmp) {
  QGuiApplication::clipboard()->clear();
  QGuiApplication::clipboard()->setImage(toQImage(bmp));
}

}  // namespace

// The image window becomes the Qt parent and so owns this object. result may be null; the code
// that uses the result window checks for that.
ImageTools::ImageTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result)
    : QObject(&image), st_(st), ui_(ui), image_(image), result_(result) {
  setObjectName("ImageTools");
  Form9 = new TForm9(&image);
  Form19 = new TForm19(&image);

  connect(image.Copyselection1, &QAction::triggered, this, &ImageTools::Copyselection1Click);
  connect(image.Paste1, &QAction::triggered, this, &ImageTools::Paste1Click);
  connect(image.Cropselection1, &QAction::triggered, this, &ImageTools::Cropselection1Click);
  connect(image.C1, &QAction::triggered, this, &ImageTools::C1Click);
  image.copyKey = [this] { copyKey(); };
  image.pasteKey = [this] { pasteKey(); };
  // A tool change ends the editing without saving and without switching back to the rectangle
  // (the new tool follows at once).
  image.endRetouch = [this] {
    // The old value is put back instead of false, because this can run inside the tool switch that
    // EdbrushExit makes, where the flag must stay set.
    bool was = exiting_;
    exiting_ = true;
    EdbrushExit(0);
    exiting_ = was;
  };
  image.toolChosen = [this](uint8_t t) { toolEntered(t); };
  // Splits the packed colour, red in the low byte, into the three channels that colourPick takes.
  image.colourPicked = [this](Colour c) {
    colourPick(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  };
  using A = MouseAction;
  // From here on each mouse action is tied to one method; the handlers pass on the picture
  // position and ignore the event itself.
  image.setToolHandler(A::StrokeStart, [this](int x, int y, QMouseEvent*) { strokeStart(x, y); });
  image.setToolHandler(A::StrokeStartClone,
                       [this](int x, int y, QMouseEvent*) { strokeStartClone(x, y); });
  image.setToolHandler(A::CloneSourceOrStroke,
                       [this](int x, int y, QMouseEvent*) { cloneSourceOrStroke(x, y); });
  image.setToolHandler(A::CloneWithinTarget,
                       [this](int x, int y, QMouseEvent*) { cloneWithinTarget(x, y); });
  image.setToolHandler(A::CloneToResultSource,
                       [this](int x, int y, QMouseEvent*) { cloneToResultSource(x, y); });
  image.setToolHandler(A::ColourToRemove,
                       [this](int x, int y, QMouseEvent*) { colourToRemove(x, y); });
  image.setToolHandler(A::Paint, [this](int x, int y, QMouseEvent*) { paint(x, y); });
  if (result_) {
    result_->cloneTarget = [this](int x, int y) { cloneToResultTarget(x, y); };
    result_->colourPicked = [this](int r, int g, int b) { colourPick(r, g, b); };
  }

  auto error = [this](const std::string& m) { showError(m); };
  Form9->exitRequested = [this](int exmod) {
    if (exmod == 1 && !image_.view().changed) return;  // "Save with new name" needs a change
    EdbrushExit(exmod);
  };
  Form9->brushWidthChanged = [this](int w) { setBrushWidth(w); };
  Form9->conversionError = error;
  Form19->exitRequested = [this](int exmod) { EdbrushExit(exmod); };
  // Clicking the other dialog's button sends this request through the same test for a change as in
  // Form9->exitRequested.
  Form19->saveNewRequested = [this] { Form9->BnSaveNew->click(); };
  Form19->brushWidthChanged = [this](int w) { setBrushWidth(w); };
  Form19->conversionError = error;
  // The background colour chosen in the clean dialog becomes the paint colour, so the fields and
  // the shared source follow it.
  Form19->backgroundChosen = [this](Colour c) {
    Form9->setRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  };

  // The colour dialog is the program's colour picker: an operation that asks opens it with
  // the colour group in front; the main window's target colour follows the paint colour.
  colourSource().opener = [this] {
    Form9->bringToFront(TForm9::Front::SetColour);
    Form9->Label13->setText(QString::fromStdString(st_.loadedName));
    Form9->showOnTop();
  };
  // The returned handle is kept because the destructor needs it to remove this listener.
  listener_ = colourSource().addListener([this](Colour c) { st_.targetColour = c; });
}

ImageTools::~ImageTools() {
  // Both callbacks capture this and sit in the shared colour source, so they must be gone before
  // the object is.
  colourSource().removeListener(listener_);
  colourSource().opener = nullptr;
}

// ---- Edit menu ----

void ImageTools::refreshEditStates() {
  image_.Image1->update();
  image_.FormShow();
}

// With a selection, modus true stores the cut part in v.work and false puts it on the clipboard.
// Without one, the whole picture goes to the clipboard whatever modus says.
void ImageTools::Copyselection(bool modus) {
  ImageViewState& v = image_.view();
  const Bitmap& pic = image_.pictureBitmap();
  if (v.selection.exists()) {
    Bitmap part = copySelection(pic, v.selection);
    if (modus)
      v.work = std::move(part);
    else
      toClipboard(part);
  } else {
    v.selection = Selection{};  // eraseselection
    toClipboard(pic);
  }
  refreshEditStates();
}

void ImageTools::Copyselection1Click() {
  Copyselection(false);
}

// Unlike the menu command, the key drops an existing selection and copies the whole picture.
void ImageTools::copyKey() {
  image_.view().selection = Selection{};
  toClipboard(image_.pictureBitmap());
  refreshEditStates();
}

void ImageTools::Paste1Click() {
  QImage img = clipboardImage();
  // An empty clipboard, or one without an image, leaves picture and state untouched.
  if (img.isNull()) return;
  Bitmap bmp = fromQImage(img);
  // The zoom is a percentage and the display size is cut to whole pixels: an 800 x 600 image at 50
  // is shown as 400 x 300, and the title divides by 0.5 again to give 800/600.
  const double z = st_.zoom;
  const int w = static_cast<int>(Trunc(bmp.width() * z * 0.01));
  const int h = static_cast<int>(Trunc(bmp.height() * z * 0.01));
  // The shared state and the window each get the picture, and the stored width and height must
  // change with it.
  st_.bm.current = bmp;
  st_.imageWidth = toword(bmp.width());
  st_.imageHeight = toword(bmp.height());
  image_.setPicture(bmp);
  image_.Image1->setDisplaySize(w, h);
  image_.scroll->widget()->resize(w, h);
  if (enableSaveResult) enableSaveResult();
  image_.setWindowTitle(
      QString("W/H: %1/%2").arg(Round(w / (z * 0.01))).arg(Round(h / (z * 0.01))));
  refreshEditStates();
}

// Differs from the menu paste in calling malgrossklein(100) instead of keeping the zoom. That call
// comes before the new picture is put in place.
void ImageTools::pasteKey() {
  QImage img = clipboardImage();
  if (img.isNull()) return;
  Bitmap bmp = fromQImage(img);
  image_.keepmidpoint();
  image_.malgrossklein(100);
  st_.bm.current = bmp;
  st_.imageWidth = toword(bmp.width());
  st_.imageHeight = toword(bmp.height());
  image_.setPicture(bmp);
  refreshEditStates();
}

void ImageTools::Cropselection1Click() {
  ImageViewState& v = image_.view();
  if (!v.selection.exists()) return;
  try {
    cropSelection(st_, v, image_.pictureBitmap());
    // cropSelection leaves its result in st_.bm.current, from where the window takes it. If it
    // throws, this line is skipped and the window keeps its picture.
    image_.setPicture(st_.bm.current);
  } catch (const std::exception& e) {
    showError(e.what());
  }
  ui_.listChanged();
  refreshEditStates();
}

void ImageTools::C1Click() {
  try {
    cropAllMarked(st_, ui_, image_.view().selection, image_.view().work);
  } catch (const std::exception& e) {
    showError(e.what());
  }
  // The list and the edit states are refreshed after a failure too, since the exception has been
  // handled by then.
  ui_.listChanged();
  int i = firstMarkedEntry(st_.list);
  if (i >= 0 && image_.selectEntry) image_.selectEntry(i);
  refreshEditStates();
}

// ---- Tools ----

void ImageTools::setBrushWidth(int w) {
  image_.view().brushWidth = toword(w);
  image_.kreisweg();
}

// Prepares the brush tools; other tool numbers return at once. The clean tool leaves early with
// its own dialog, the others end in Form9->showOnTop().
void ImageTools::toolEntered(uint8_t tool) {
  ImageViewState& v = image_.view();
  const bool brushTool = tool == kToolPaintbrush || tool == kToolBlur || tool == kToolSharpen ||
                         tool == kToolCleanBackground || tool == kToolCloneWithin ||
                         tool == kToolCloneToResult;
  if (!brushTool) return;
  try {
    // Read from the field because its starting text was never reported. If it is no number, the
    // error is shown and the earlier width stays.
    setBrushWidth(strToInt(Form9->Edbrush->text().toStdString()));
  } catch (const ConversionError& e) {
    showError(e.what());
  }
  const QString loaded = QString::fromStdString(st_.loadedName);
  Form9->Label13->setText(loaded);
  Form9->GBSetWidth->show();
  Form9->BnOverwrite->setVisible(tool != kToolCloneToResult);
  Form9->BnSaveNew->show();
  switch (tool) {
    case kToolPaintbrush:
      image_.setWindowTitle("TAVELON: Image retouching");
      Form9->bringToFront(TForm9::Front::SetColour);
      v.work = image_.pictureBitmap();
      break;
    case kToolBlur:
    case kToolSharpen:
      image_.setWindowTitle("TAVELON: Image retouching");
      Form9->PnBlur->setText(tool == kToolBlur ? "Blur" : "Sharpen");
      Form9->bringToFront(TForm9::Front::Blur);
      v.work = image_.pictureBitmap();
      // The sharpened copy is made once here and read by each sharpen stroke in paint, so it shows
      // the picture as it was when the tool was entered.
      if (tool == kToolSharpen) makeSharpenedCopy(image_.pictureBitmap(), sharp_);
      break;
    case kToolCleanBackground: {
      image_.setWindowTitle("TAVELON: Clean background");
      image_.kreisweg();
      // The selected and the background colour both start as the current paint colour;
      // colourToRemove later changes the selected one alone.
      const Colour c = Form9->paintColour();
      Form19->setSelected(c);
      Form19->setBackground(c);
      Form19->Label13->setText(loaded);
      try {
        // Overrides the width taken from Form9 above, as the clean dialog has its own field.
        setBrushWidth(strToInt(Form19->Edbrush->text().toStdString()));
      } catch (const ConversionError& e) {
        showError(e.what());
      }
      Form19->showAt(cleanDialogLeft ? cleanDialogLeft() : 12);
      return;
    }
    case kToolCloneWithin: {
      const Bitmap& p = image_.pictureBitmap();
      // Both points start in the middle, at 320, 240 for a 640 x 480 picture. Equal points mean
      // that the second point is still open, so the next click handled by cloneSourceOrStroke sets
      // it.
      fx_ = gx_ = p.width() >> 1;
      fy_ = gy_ = p.height() >> 1;
      Form9->Lxsrc->setNum(fx_);
      Form9->Lysrc->setNum(fy_);
      Form9->Lxtarg->setNum(gx_);
      Form9->Lytarg->setNum(gy_);
      Form9->bringToFront(TForm9::Front::Internal);
      break;
    }
    case kToolCloneToResult:
      image_.setWindowTitle("TAVELON: Clone to result image");
      // The label texts are also state: cloneToResultSource tests them for "0", so this reset is
      // what allows a new source point.
      for (QLabel* l : {Form9->LbSrcX, Form9->LbSrcy, Form9->Lbtargx, Form9->LbTargy,
                        Form9->Lbdeltax, Form9->LbDeltay})
        l->setText("0");
      cloneSrcX_ = cloneSrcY_ = 0;
      v.cloneDx = v.cloneDy = 0;
      Form9->bringToFront(TForm9::Front::External);
      break;
  }
  Form9->showOnTop();
}

// Keeps the whole picture as it was before the stroke; the clean tool also reads this copy while
// painting.
void ImageTools::strokeStart(int, int) {
  image_.kreisweg();
  image_.view().undo = image_.pictureBitmap();
}

// This tool paints on the result image, so the undo copies are taken from there and from the depth
// bitmap, not from the picture under the mouse.
void ImageTools::strokeStartClone(int, int) {
  image_.kreisweg();
  if (result_) image_.view().undo = result_->pictureBitmap();
  image_.view().undoDepth = st_.bm.colourDepth;
}

// With equal points the click sets the second point; otherwise it starts a stroke and takes a
// fresh undo copy.
void ImageTools::cloneSourceOrStroke(int x, int y) {
  ImageViewState& v = image_.view();
  image_.kreisweg();
  if (gx_ == fx_ && gy_ == fy_) {
    gx_ = x;
    gy_ = y;
    Form9->Lxtarg->setNum(x);
    Form9->Lytarg->setNum(y);
    v.cloneFirstX = v.cloneFirstY = -1;
    // The strokes read the undo bitmap: it must be this picture's.
    const Bitmap& p = image_.pictureBitmap();
    if (v.undo.width() != p.width() || v.undo.height() != p.height()) v.undo = p;
  } else {
    v.undo = image_.pictureBitmap();
  }
}

void ImageTools::cloneWithinTarget(int x, int y) {
  ImageViewState& v = image_.view();
  image_.kreisweg();
  v.undo = image_.pictureBitmap();
  // Making the points equal again opens the second one, shown as "?". The next click in
  // cloneSourceOrStroke fills it in.
  fx_ = gx_ = x;
  fy_ = gy_ = y;
  v.cloneFirstX = x;
  v.cloneFirstY = y;
  Form9->Lxsrc->setNum(x);
  Form9->Lysrc->setNum(y);
  Form9->Lxtarg->setText("?");
  Form9->Lytarg->setText("?");
}

// Accepts a source point while at least one of the four labels reads "0". After a click at 120, 80
// they read 120, 80, ?, ?, so further source clicks are ignored until toolEntered resets them.
void ImageTools::cloneToResultSource(int x, int y) {
  auto notZero = [](QLabel* l) { return l->text() != "0"; };
  if (notZero(Form9->LbSrcX) && notZero(Form9->LbSrcy) && notZero(Form9->Lbtargx) &&
      notZero(Form9->LbTargy))
    return;
  image_.kreisweg();
  cloneSrcX_ = x;
  cloneSrcY_ = y;
  Form9->LbSrcX->setNum(x);
  Form9->LbSrcy->setNum(y);
  Form9->Lbtargx->setText("?");
  Form9->LbTargy->setText("?");
}

void ImageTools::cloneToResultTarget(int x, int y) {
  ImageViewState& v = image_.view();
  Form9->Lbtargx->setNum(x);
  Form9->LbTargy->setNum(y);
  // The distance from source to target is added to each later stroke position: source 100 and
  // target 140 give 40, so a stroke at 105 lands at 145 in the result.
  v.cloneDx = x - cloneSrcX_;
  v.cloneDy = y - cloneSrcY_;
  Form9->Lbdeltax->setNum(v.cloneDx);
  Form9->LbDeltay->setNum(v.cloneDy);
}

void ImageTools::colourToRemove(int x, int y) {
  // pixelRgb may give no value for the position; the selected colour then stays as it is.
  if (auto c = pixelRgb(image_.pictureBitmap(), x, y))
    Form19->setSelected(makeColour(c->r, c->g, c->b));
}

void ImageTools::colourPick(int r, int g, int b) {
  Form9->setRgb(r, g, b);
}

// Counts the marked entries from the start of the list up to and including the selected one. With
// entries 0, 2 and 3 marked and 2 selected the result is 2; with no selection it is 0.
int ImageTools::shownMarkedOrdinal() const {
  const int sel = image_.selectedIndex ? image_.selectedIndex() : -1;
  int m = 0;
  for (int i = 0; i <= sel && i < st_.list.count(); ++i)
    if (st_.list.isMarked(i)) ++m;
  return m;
}

// Applies one brush step of the current tool, then marks the picture as changed and refreshes only
// the touched box. An unknown tool, or cloning without a result window, returns before the change
// is marked.
void ImageTools::paint(int x, int y) {
  ImageViewState& v = image_.view();
  Bitmap& pic = image_.picture();
  const int r = v.brushWidth;
  Box box = strokeBox(x, y, r, pic.width(), pic.height());
  switch (v.mouseTool) {
    case kToolPaintbrush:
      paintbrushStroke(pic, x, y, r, Form9->paintColour());
      break;
    case kToolBlur:
      blurStroke(pic, x, y, r, rnd_);
      break;
    case kToolSharpen:
      sharpenStroke(pic, sharp_, x, y, r);
      break;
    case kToolCleanBackground:
      cleanBackgroundStroke(pic, v.undo, x, y, r, Form19->colours());
      break;
    case kToolCloneWithin:
      cloneWithinStroke(pic, v.undo, x, y, r, gx_ - fx_, gy_ - fy_);
      // The pointer is over the source and the refreshed area lies at the first point's side: with
      // fx_ 100 and gx_ 160, a pointer at 170 refreshes around 110.
      box = strokeBox(x - (gx_ - fx_), y - (gy_ - fy_), r, pic.width(), pic.height());
      break;
    case kToolCloneToResult: {
      if (!result_) return;
      Bitmap& res = result_->picture();
      const int k = clonePaletteIndex(shownMarkedOrdinal(), st_.list.marked);
      // The depth bitmap takes part only when the last stack had frames and a palette index was
      // found; without an index, palette entry 256 supplies the colour.
      Bitmap* depth = st_.framesInLastStack != 0 && k >= 0 ? &st_.bm.colourDepth : nullptr;
      const auto& e = st_.depthPalette[k >= 0 ? k : 256];
      cloneToResultStroke(pic, res, depth, x, y, r, v.cloneDx, v.cloneDy, {e[0], e[1], e[2]});
      Box rb = strokeBox(x + v.cloneDx, y + v.cloneDy, r, res.width(), res.height());
      result_->Image0->updateRect(res, rb.x1, rb.y1, rb.x2, rb.y2);
      // The result window has been refreshed with its own box, so the emptied one skips the
      // refresh of the source picture below.
      box = Box{};
      break;
    }
    default:
      return;
  }
  v.changed = 1;
  if (enableSaveResult) enableSaveResult();
  if (box.x2 > box.x1) image_.pictureChanged(box.x1, box.y1, box.x2, box.y2);
}

// Hides the clean dialog, lets edbrushExit do the work for exmod, and then applies the labels,
// captions and hiding it returns. Empty texts leave the present ones standing. If it throws, the
// error is shown and none of these later steps run.
void ImageTools::EdbrushExit(int exmod) {
  // Read at the start, since the flag is changed further down: true means that a tool change asked
  // for the exit.
  const bool toolChange = exiting_;
  ImageViewState& v = image_.view();
  image_.kreisweg();
  if (exitHook) exitHook();
  Form19->hide();
  static const Bitmap none;
  BrushExit e;
  try {
    e = edbrushExit(st_, v, ui_, exmod, image_.pictureBitmap(),
                    result_ ? result_->pictureBitmap() : none);
  } catch (const std::exception& err) {
    showError(err.what());
    return;
  }
  if (!e.labelName.empty()) {
    Form9->Label13->setText(QString::fromStdString(e.labelName));
    Form19->Label13->setText(QString::fromStdString(e.labelName));
  }
  if (!e.imageCaption.empty()) image_.setWindowTitle(QString::fromStdString(e.imageCaption));
  if (!e.resultCaption.empty() && result_)
    result_->setWindowTitle(QString::fromStdString(e.resultCaption));
  if (e.hideColourDialog) Form9->hide();
  // The buttons lead back to the rectangle tool, unless the menu title says it is already active.
  // The flag is set during the switch so that an exit coming back through endRetouch does not
  // switch again.
  if (!toolChange && !image_.MouseRectangle1->title().contains("Rectangle")) {
    exiting_ = true;
    image_.Rectangle1Click();
    exiting_ = false;
  }
  colourSource().resumeRequest();
}

// The caller gets a pointer it must not delete, as the image window owns the object.
ImageTools* attachImageTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result) {
  return new ImageTools(st, ui, image, result);
}

}  // namespace tavelon
