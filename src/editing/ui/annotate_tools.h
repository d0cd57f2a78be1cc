// The image window's annotation, framing, merging and side-by-side commands as one controller:
// the tools insert text, scale bar, clipboard stamp and merge positions with their dialogs,
// the clicks that place them, saving into the shown image or all marked images, undo, the
// larger frame, and the mount and split commands.
#pragma once
#include <QFont>
#include <QObject>
#include <functional>

#include "app/appstate.h"
#include "app/userport.h"
#include "editing/ui/annotate_dialogs.h"
#include "editing/ui/image_tools.h"
#include "editing/ui/image_window.h"
#include "editing/ui/merge_dialog.h"

namespace tavelon {

class TForm4;

class AnnotateTools : public QObject {
  Q_OBJECT
 public:
  // Connects itself to the image window (after its editing tools, whose hand-over points it
  // extends), the result window (may be null) and the editing tools; a child of the image window.
  AnnotateTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result, ImageTools& tools);

  TForm11* Form11;
  TForm12* Form12;
  TForm15* Form15;
  TForm16* Form16;
  TFormMerge* FormMerge;

  // Menu commands: the tool entries follow the image window's choice of tool 4, 5, 8 or 10.
  void toolEntered(uint8_t tool);
  void Drawintolargerframe1Click();           // "Draw image(s)  into a larger frame"
  void Mount2markedimagessidebyside1Click();  // both "Mount 2 marked images Side-By-Side"
  void SplitallmarkedLRimages1Click();        // "Split all marked SBS images" (both menus)

  // The clicks (image coordinates).
  void writeText(int x, int y);
  void drawScaleBarAt(int x, int y);
  void drawClipboardAt(int x, int y);
  void leftMergePoint(int x, int y);
  void rightMergePoint(int x, int y);

  // Dialog buttons.
  void BNSaveTextClick();
  void BNTextUndoClick();
  void BnCloseTextClick();
  void BnSaveScaleClick();
  void BnScaleOKClick();
  void BnApplyClick();
  void BnUndoClipboardClick();
  void BnCancelClipboardClick();
  void BnGoFrameClick();
  void BnGoMergeClick();
  void BnCancelMergeClick();

  // formtotop: hides the other tool dialogs (and, through hideToolWindows, the main window's
  // others), then puts the dialog topmost at top 4, centred.
  void formtotop(PlacingDialog* dialog);

  // Hand-over points: the main window's formtotop for the dialogs this controller does not own;
  // the 3D window's background colour and its background and target panels.
  std::function<void(QWidget*)> hideToolWindows;
  std::function<Colour()> background3D;
  std::function<void(Colour)> setColours3D;

 private:
  // The text written at (x, y) of a picture as the dialog says; returns the changed part.
  QRect textOn(Bitmap& pic, int x, int y) const;
  Bitmap clipboardBitmap() const;
  void showPictureChanged(const QRect& r);

  AppState& st_;
  UserPort& ui_;
  TForm3& image_;
  TForm4* result_;
  ImageTools& tools_;
  Colour frameColour_ = 0;
  bool inFormtotop_ = false;
};

// Creates the annotation controller of the image window (owned by it).
AnnotateTools* attachAnnotateTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result,
                                   ImageTools& tools);

}  // namespace tavelon
