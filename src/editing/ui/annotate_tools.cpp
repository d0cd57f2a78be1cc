// The annotation controller: tool entries, placing clicks, saving, undo, the larger frame,
// merging and the side-by-side commands.
#include "editing/ui/annotate_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/ui/picture_view.h"
#include "app/ui/result_window.h"
#include "base/error.h"
#include "depth3d/sidebyside.h"
#include "editing/annotate.h"
#include "editing/merge.h"
#include "editing/selection.h"
#include "editing/ui/text_drawing.h"

namespace tavelon {

// Connects the image window, the result window, the editing tools and five dialogs, and holds the
// logic behind them. Choosing a tool opens its dialog through toolEntered; clicks then draw into
// the shown picture or fill in merge positions. The dialog buttons pass the settings to the
// saving, framing and merging functions, report exceptions through ui_, and refresh the list and
// picture. Existing callbacks of the image window and tools are wrapped, so the controller must be
// created after those are set.
AnnotateTools::AnnotateTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result,
                             ImageTools& tools)
    : QObject(&image), st_(st), ui_(ui), image_(image), result_(result), tools_(tools) {
  setObjectName("AnnotateTools");
  Form11 = new TForm11(&image);
  Form12 = new TForm12(&image);
  Form15 = new TForm15(&image);
  Form16 = new TForm16(&image);
  FormMerge = new TFormMerge(&image);

  // The image window's choice of a tool and its colour pick reach the editing tools first.
  auto chosen = image.toolChosen;
  // The earlier callback may be empty, hence the check. Code that assigns toolChosen later without
  // calling the previous value would stop the tool dialogs from opening.
  image.toolChosen = [this, chosen](uint8_t t) {
    if (chosen) chosen(t);
    toolEntered(t);
  };
  auto picked = image.colourPicked;
  // A colour picked in the image becomes the frame colour. It does not go through colourChosen, so
  // setColours3D is not called; if background3D is set, the next showing of Form16 takes that
  // colour instead.
  image.colourPicked = [this, picked](Colour c) {
    if (picked) picked(c);
    frameColour_ = c;
    Form16->Pncolour->setColour(c);
  };
  auto exit = tools.exitHook;
  // Whenever the editing tools call exitHook, the scale-bar dialog goes too; hiding one already
  // hidden does nothing.
  tools.exitHook = [this, exit] {
    if (exit) exit();
    Form12->hide();
  };
  using A = MouseAction;
  image.setToolHandler(A::WriteText, [this](int x, int y, QMouseEvent*) { writeText(x, y); });
  image.setToolHandler(A::ScaleBar, [this](int x, int y, QMouseEvent*) { drawScaleBarAt(x, y); });
  image.setToolHandler(A::DrawClipboard,
                       [this](int x, int y, QMouseEvent*) { drawClipboardAt(x, y); });
  image.setToolHandler(A::LeftMergePoint,
                       [this](int x, int y, QMouseEvent*) { leftMergePoint(x, y); });
  // The first merge position comes from the image window and the second from the result window, so
  // without a result window no second position can be clicked.
  if (result_) result_->mergePoint = [this](int x, int y) { rightMergePoint(x, y); };

  for (PlacingDialog* d : {static_cast<PlacingDialog*>(Form11), static_cast<PlacingDialog*>(Form12),
                           static_cast<PlacingDialog*>(Form15)})
    d->activated = [this](QWidget* w) { formtotop(static_cast<PlacingDialog*>(w)); };
  connect(Form11->BNSaveText, &QPushButton::clicked, this, &AnnotateTools::BNSaveTextClick);
  connect(Form11->BNTextUndo, &QPushButton::clicked, this, &AnnotateTools::BNTextUndoClick);
  connect(Form11->BnCloseText, &QPushButton::clicked, this, &AnnotateTools::BnCloseTextClick);
  // Closing the text dialog by its window box exits with 0, whereas its Back button exits with 1
  // through BnCloseTextClick.
  Form11->closed = [this] { tools_.EdbrushExit(0); };
  connect(Form12->BnSave, &QPushButton::clicked, this, &AnnotateTools::BnSaveScaleClick);
  // Text and scale bar share one undo, because both keep their earlier picture in the view's undo.
  connect(Form12->BnUndo, &QPushButton::clicked, this, &AnnotateTools::BNTextUndoClick);
  connect(Form12->BnScaleOK, &QPushButton::clicked, this, &AnnotateTools::BnScaleOKClick);
  // The close box takes the same path as Back; the extra hide() there has no effect on a closed
  // dialog.
  Form12->closed = [this] { BnScaleOKClick(); };
  connect(Form15->BnApply, &QPushButton::clicked, this, &AnnotateTools::BnApplyClick);
  connect(Form15->BnUndo, &QPushButton::clicked, this, &AnnotateTools::BnUndoClipboardClick);
  connect(Form15->BnCancel, &QPushButton::clicked, this, &AnnotateTools::BnCancelClipboardClick);
  // Evaluated at each showing, so the size and marked count are current and background3D may be
  // assigned after construction.
  Form16->shown = [this] {
    Form16->fill(st_.imageWidth, st_.imageHeight, st_.list.marked,
                 background3D ? background3D() : frameColour_);
  };
  Form16->colourChosen = [this](Colour c) {
    frameColour_ = c;
    if (setColours3D) setColours3D(c);
  };
  connect(Form16->BnGo, &QPushButton::clicked, this, &AnnotateTools::BnGoFrameClick);
  connect(FormMerge->BnGo, &QPushButton::clicked, this, &AnnotateTools::BnGoMergeClick);
  connect(FormMerge->BnCancel, &QPushButton::clicked, this, &AnnotateTools::BnCancelMergeClick);
}

// ---------------------------------------------------------------- tools and dialogs

void AnnotateTools::formtotop(PlacingDialog* dialog) {
  // Showing and raising may activate the dialog once more: that activation finds it in place.
  if (inFormtotop_) return;
  // Must be cleared again at the end, or every later call would return at once and no tool dialog
  // would come up.
  inFormtotop_ = true;
  // Hides the competing tool dialogs but never the one requested. Form16 and FormMerge are not in
  // the list and may stay open.
  for (QWidget* w : {static_cast<QWidget*>(Form11), static_cast<QWidget*>(Form12),
                     static_cast<QWidget*>(Form15), static_cast<QWidget*>(tools_.Form9)})
    if (w != dialog && w->isVisible()) w->hide();
  if (hideToolWindows) hideToolWindows(dialog);
  // A dialog already visible is not moved, so a position the user dragged it to survives renewed
  // activation. Placing comes before show() so that it appears in its final spot.
  if (!dialog->isVisible()) {
    dialog->placeOnTop();
    dialog->show();
    dialog->raise();
  }
  inFormtotop_ = false;
}

void AnnotateTools::toolEntered(uint8_t tool) {
  ImageViewState& v = image_.view();
  switch (tool) {
    case kToolText:
      // Taken on entering the tool, before any click has drawn, so undo has the picture without
      // the new text.
      v.undo = image_.pictureBitmap();
      image_.Image1->unsetCursor();
      formtotop(Form11);
      // The dialog is shown without being activated; this decides which field receives typing once
      // it is active.
      Form11->EdText->setFocus();
      break;
    case kToolScaleBar:
      tools_.Form9->hide();
      formtotop(Form12);
      Form12->EdScaleX->setFocus();
      v.undo = image_.pictureBitmap();
      break;
    // No undo picture is taken for this tool; BnUndoClipboardClick goes back to st_.bm.current
    // instead.
    case kToolClipboard:
      formtotop(Form15);
      break;
    case kToolMerge:
      FormMerge->showInFront();
      v.cloneDx = v.cloneDy = 0;
      break;
    default:
      break;
  }
}

void AnnotateTools::showPictureChanged(const QRect& r) {
  const Bitmap& p = image_.pictureBitmap();
  // Clips to the picture, since text, bars and stamps may run over its edge. For a 100 by 80
  // picture and a 20 by 20 area at (90, 70), 10 by 10 pixels remain.
  QRect c = r.intersected(QRect(0, 0, p.width(), p.height()));
  // QRect's right() and bottom() are the last pixels inside, so 1 is added to pass an exclusive
  // end: the example gives (90, 70, 100, 80). An area wholly outside is not reported.
  if (!c.isEmpty()) image_.pictureChanged(c.left(), c.top(), c.right() + 1, c.bottom() + 1);
}

QRect AnnotateTools::textOn(Bitmap& pic, int x, int y) const {
  // Used by both the click and the save, so both follow the same controls. Text, font and
  // direction are read at the time of the call.
  return drawTextOn(pic, x, y, Form11->EdText->text(), Form11->textFont(), Qt::black,
                    Form11->RBVertical->isChecked());
}

Bitmap AnnotateTools::clipboardBitmap() const {
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  // Every failure, be it no data, no image or an unreadable image, ends in an empty Bitmap, which
  // callers test with empty().
  if (!md || !md->hasImage()) return Bitmap();
  QImage img = qvariant_cast<QImage>(md->imageData());
  return img.isNull() ? Bitmap() : fromQImage(img);
}

// ---------------------------------------------------------------- clicks

void AnnotateTools::writeText(int x, int y) {
  // Draws straight into the shown picture, then has only the touched area refreshed.
  showPictureChanged(textOn(image_.picture(), x, y));
  image_.view().changed = 1;
}

void AnnotateTools::drawScaleBarAt(int x, int y) {
  ScaleBarParams p{Form12->EdScaleX->text().toStdString(), Form12->EdScaleY->text().toStdString(),
                   Form12->barColour(), false};
  // Size texts that are not numbers raise Error; the message is shown and the view is not marked
  // as changed.
  try {
    drawScaleBar(image_.picture(), x, y, p);
    // With the initial 105 by 10 and a click at (20, 30), the area covers x 20 to 124 and y 30 to
    // 39.
    showPictureChanged(QRect(x, y, strToInt(p.width), strToInt(p.height)));
  } catch (const Error& e) {
    ui_.showError(e.what());
    return;
  }
  image_.view().changed = 1;
}

void AnnotateTools::drawClipboardAt(int x, int y) {
  // The clipboard is read anew at each click, so a later copy is stamped without reopening the
  // dialog. Without an image the click does nothing.
  Bitmap clip = clipboardBitmap();
  if (clip.empty()) return;
  drawBitmapAt(image_.picture(), clip, x, y);
  showPictureChanged(QRect(x, y, clip.width(), clip.height()));
  if (tools_.enableSaveResult) tools_.enableSaveResult();
}

void AnnotateTools::leftMergePoint(int x, int y) {
  // Clicking only fills in the fields; the merge reads them from the dialog when Go is pressed,
  // and another click replaces them.
  FormMerge->Edx1->setText(QString::number(x));
  FormMerge->Edy1->setText(QString::number(y));
}

void AnnotateTools::rightMergePoint(int x, int y) {
  FormMerge->Edx2->setText(QString::number(x));
  FormMerge->Edy2->setText(QString::number(y));
}

// ---------------------------------------------------------------- text and scale bar

void AnnotateTools::BNSaveTextClick() {
  ImageViewState& v = image_.view();
  // One save serves both dialogs. The current tool decides which one's controls count, not which
  // dialog is visible.
  const bool bar = v.mouseTool == kToolScaleBar;
  const bool all = bar ? Form12->CBBarAll->isChecked() : Form11->CBTextAll->isChecked();
  AnnotationDraw draw;
  AnnotationSave s;
  try {
    if (bar) {
      ScaleBarParams p{Form12->EdScaleX->text().toStdString(),
                       Form12->EdScaleY->text().toStdString(), Form12->barColour(), true};
      strToInt(p.width);  // a text that is not a number stops before any file is touched
      strToInt(p.height);
      // The bar settings are captured by value, so all images get the same bar. The text variant
      // captures this and reads Form11 at each call, so the dialog must outlive the save.
      draw = [p](Bitmap& b, int x, int y) { drawScaleBar(b, x, y, p); };
    } else {
      draw = [this](Bitmap& b, int x, int y) { textOn(b, x, y); };
    }
    Bitmap pic = image_.pictureBitmap();
    s = tavelon::BNSaveTextClick(st_, ui_, v, all, pic, draw);
    // The shown picture is replaced only after a completed save to all marked images; an exception
    // before this leaves it alone.
    if (s.done && all) image_.setPicture(pic);
  } catch (const std::exception& e) {
    ui_.listChanged();
    ui_.showError(e.what());
    return;
  }
  // A save that was not carried out leaves the dialog and the tool as they are.
  if (!s.done) return;
  // An empty caption means that the window title stays.
  if (!s.imageCaption.empty()) image_.setWindowTitle(QString::fromStdString(s.imageCaption));
  ui_.listChanged();
  BnCloseTextClick();
}

void AnnotateTools::BNTextUndoClick() {
  image_.UndoCtrlZ1Click();
}

void AnnotateTools::BnCloseTextClick() {
  Form11->hide();
  tools_.EdbrushExit(1);
}

void AnnotateTools::BnSaveScaleClick() {
  // The save is skipped while lastClickX holds 0xFFFFFFFF; the dialog closes and the tool is left
  // either way.
  if (image_.view().lastClickX != 0xFFFFFFFFu) BNSaveTextClick();
  BnScaleOKClick();
}

void AnnotateTools::BnScaleOKClick() {
  Form12->hide();
  tools_.EdbrushExit(0);
}

// ---------------------------------------------------------------- clipboard

void AnnotateTools::BnApplyClick() {
  // Read once before saving, so all marked images receive the same picture even if the clipboard
  // changes meanwhile.
  Bitmap clip = clipboardBitmap();
  if (clip.empty()) return;
  AnnotationSave s;
  try {
    Bitmap pic = image_.pictureBitmap();
    s = tavelon::BnApplyClick(st_, ui_, image_.view(), Form15->CBAll->isChecked(), clip, pic);
    if (Form15->CBAll->isChecked()) image_.setPicture(pic);
  } catch (const std::exception& e) {
    ui_.listChanged();
    ui_.showError(e.what());
    // Leaves Form15 open after an error, so the user can try again or go back.
    return;
  }
  if (!s.imageCaption.empty()) image_.setWindowTitle(QString::fromStdString(s.imageCaption));
  ui_.listChanged();
  Form15->hide();
  image_.Rectangle1Click();
}

void AnnotateTools::BnUndoClipboardClick() {
  // Restores from the current bitmap in the shared state, not from the view's undo, which this
  // tool does not fill.
  image_.setPicture(st_.bm.current);
}

void AnnotateTools::BnCancelClipboardClick() {
  Form15->hide();
  image_.Rectangle1Click();
}

// ---------------------------------------------------------------- larger frame

void AnnotateTools::Drawintolargerframe1Click() {
  // Showing triggers the shown callback, which fills in size, marked count and colour.
  Form16->show();
  Form16->raise();
}

void AnnotateTools::BnGoFrameClick() {
  FrameParams p{Form16->EdX->text().toStdString(), Form16->EdY->text().toStdString(),
                Form16->frameColour()};
  const Bitmap& pic = image_.pictureBitmap();
  CorrectionReport r;
  try {
    r = largerFrame(p, st_, ui_, pic.width(), pic.height(), nullptr);
  } catch (const std::exception& e) {
    ui_.listChanged();
    ui_.showError(e.what());
    return;
  }
  // A run that did not take place needs no refresh of the list or the selection.
  if (!r.ran) return;
  ui_.listChanged();
  const int i = firstMarkedEntry(st_.list);
  // The index is negative when no entry is marked; nothing is selected then.
  if (i >= 0 && image_.selectEntry) image_.selectEntry(i);
}

// ---------------------------------------------------------------- merge

void AnnotateTools::BnGoMergeClick() {
  if (!result_) return;
  Bitmap merged;
  try {
    // The image window supplies the first picture and the result window the second, matching the
    // order of the clicked positions.
    mergeImages(FormMerge->params(), st_, ui_, image_.pictureBitmap(), result_->pictureBitmap(),
                merged);
  } catch (const std::exception& e) {
    ui_.showError(e.what());
    // FormMerge stays open after an error, so the entered positions are kept.
    return;
  }
  ui_.listChanged();
  // The result window is input and output at once: the merged picture takes the place of the
  // second one.
  result_->showPicture(merged);
  result_->setZoom(100);
  result_->grosskleinr();
  FormMerge->hide();
}

void AnnotateTools::BnCancelMergeClick() {
  // Set directly, without going through toolChosen, so toolEntered does not run for this change.
  image_.view().mouseTool = kToolRectangle;
  FormMerge->close();
}

// ---------------------------------------------------------------- side by side

void AnnotateTools::Mount2markedimagessidebyside1Click() {
  try {
    Mountimagessidebyside1Click(MountParams{}, st_, ui_);
  } catch (const std::exception& e) {
    ui_.showError(e.what());
  }
  // Reached after success and failure alike, so the list is refreshed in both cases.
  ui_.listChanged();
}

void AnnotateTools::SplitallmarkedLRimages1Click() {
  ImageViewState& v = image_.view();
  Bitmap pic;
  try {
    tavelon::SplitallmarkedLRimages1Click(SplitParams{}, st_, ui_, &pic, &v.work);
  } catch (const std::exception& e) {
    ui_.listChanged();
    // The split may have filled pic before it threw; in that case the picture is still shown.
    if (!pic.empty()) image_.setPicture(pic);
    ui_.showError(e.what());
    return;
  }
  ui_.listChanged();
  // The copy of the right half leaves the selection collapsed at its start.
  const uint16_t hw = static_cast<uint16_t>((pic.width() + 1) / 2);
  // The half width is rounded up: 641 gives 321 and 640 gives 320. Start and end are equal, so the
  // selection has no extent.
  v.selection = Selection{hw, 0, hw, 0};
  if (!pic.empty()) image_.setPicture(pic);
  if (st_.list.count() > 0 && image_.selectEntry) image_.selectEntry(0);
}

AnnotateTools* attachAnnotateTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result,
                                   ImageTools& tools) {
  // The constructor makes the image window the QObject parent, so the caller must not delete the
  // returned controller.
  return new AnnotateTools(st, ui, image, result, tools);
}

}  // namespace tavelon
