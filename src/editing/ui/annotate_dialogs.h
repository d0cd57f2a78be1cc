// The four small dialogs that put things onto images or change their frame: insert text
// (TForm11), scale bar (TForm12), paste clipboard (TForm15) and the larger frame (TForm16).
// They hold the controls; the image window's annotation controller does the work through
// their hand-over points.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "editing/ui/colour_dialog.h"
#include "raster/bitmap.h"

namespace tavelon {

// What the three placing dialogs share: on activation the others are hidden (formtotop) and the
// dialog is put topmost without the focus at top 4, centred; closing its window reports.
class PlacingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PlacingDialog(QWidget* parent = nullptr);
  // Top 4, centred horizontally on the screen.
  void placeOnTop();
  std::function<void(QWidget*)> activated;  // formtotop with this dialog
  std::function<void()> closed;             // the window's close box

 protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

class TForm11 : public PlacingDialog {
  Q_OBJECT
 public:
  explicit TForm11(QWidget* parent = nullptr);
  // The font the text is written in: the name and size of the font dialog's font, the other
  // attributes of the canvas font (which a confirmed font dialog replaces whole).
  QFont textFont() const;
  // A font confirmed in the font dialog.
  void fontChosen(const QFont& f);
  void BnFontClick();

  QLineEdit* EdText;
  QPushButton* BnFont;
  QFont FontDialog1;  // the font dialog's font
  QRadioButton* RBhorizontal;
  QRadioButton* RBVertical;
  QCheckBox* CBTextAll;
  QPushButton* BNTextUndo;
  QPushButton* BNSaveText;
  QPushButton* BnCloseText;
  QLabel* hint;

 private:
  QFont canvasFont_;
};

class TForm12 : public PlacingDialog {
  Q_OBJECT
 public:
  explicit TForm12(QWidget* parent = nullptr);
  Colour barColour() const { return PnTarget->colour(); }
  // "Another  colour": the colour dialog; a confirmed colour becomes the bar colour.
  void BnColourClick();

  QLineEdit* EdScaleX;
  QLineEdit* EdScaleY;
  ColourPanel* PnTarget;
  ColourPanel* PnBlack;
  ColourPanel* PnSilver;
  ColourPanel* PnWhite;
  QPushButton* BnColour;
  QCheckBox* CBBarAll;
  QPushButton* BnSave;
  QPushButton* BnUndo;
  QPushButton* BnScaleOK;
};

class TForm15 : public PlacingDialog {
  Q_OBJECT
 public:
  explicit TForm15(QWidget* parent = nullptr);
  QCheckBox* CBAll;
  QPushButton* BnApply;
  QPushButton* BnUndo;
  QPushButton* BnCancel;
};

class TForm16 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm16(QWidget* parent = nullptr);
  // Shows the image size, the default new size (100 more each way) and the marked count.
  void fill(int w, int h, int marked, Colour frame);
  Colour frameColour() const { return Pncolour->colour(); }
  void BnColourClick();

  QLabel* LbCurrX;
  QLabel* LbCurrY;
  QLineEdit* EdX;
  QLineEdit* EdY;
  ColourPanel* Pncolour;
  ColourPanel* PnBlack;
  ColourPanel* PnGrey;
  ColourPanel* PnWhite;
  QLabel* Lbmarked;
  QPushButton* BnGo;
  QPushButton* BnCancel;
  // A new frame colour from a square or the colour dialog (the 3D window's panels follow).
  std::function<void(Colour)> colourChosen;
  std::function<void()> shown;  // on show: fill from the state

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace tavelon
