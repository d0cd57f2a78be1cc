// The colour & brush dialog TForm9: the paint colour from R, G, B fields and colour squares
// (the program's one colour picker, published through the shared colour source), the brush
// width with its doubling and halving arrows, the clone points of both clone tools, the
// blur/sharpen caption and the three buttons that end a retouch editing.
#pragma once
#include <QBoxLayout>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <functional>

#include "raster/bitmap.h"

namespace tavelon {

// A colour square used as a button ("Pn" panels): shows a colour and reports clicks.
class ColourPanel : public QLabel {
  Q_OBJECT
 public:
  explicit ColourPanel(const QString& text, QWidget* parent = nullptr);
  void setColour(Colour c);
  Colour colour() const { return colour_; }
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Colour colour_ = 0;
};

// The brush width field with its two arrows (up doubles below 256, down halves above 1).
class BrushWidthField : public QWidget {
  Q_OBJECT
 public:
  explicit BrushWidthField(QWidget* parent = nullptr);
  QLineEdit* Edbrush;
  QToolButton* up;
  QToolButton* down;
};

class TForm9 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm9(QWidget* parent = nullptr);

  // Which group is in front.
  enum class Front { SetColour, Blur, Internal, External };
  void bringToFront(Front f);
  // The paint colour (PnVar) and the R, G, B fields.
  Colour paintColour() const { return PnVar->colour(); }
  void setRgb(int r, int g, int b);
  // Shows the dialog at top 4, centred, on top without taking the focus.
  void showOnTop();

  QGroupBox* GBsetcolour;
  QLineEdit* EdR;
  QLineEdit* EdG;
  QLineEdit* EdB;
  ColourPanel* PnRed;
  ColourPanel* PnGreen;
  ColourPanel* PnBlue;
  ColourPanel* Pnwhite;
  ColourPanel* PnSilver;
  ColourPanel* PnBlack;
  ColourPanel* PnVar;
  QGroupBox* GBSetWidth;
  BrushWidthField* brush;
  QLineEdit* Edbrush;
  QGroupBox* GBInternal;
  QLabel* Lxsrc;
  QLabel* Lysrc;
  QLabel* Lxtarg;
  QLabel* Lytarg;
  QGroupBox* GBExternal;
  QLabel* LbSrcX;
  QLabel* LbSrcy;
  QLabel* Lbtargx;
  QLabel* LbTargy;
  QLabel* Lbdeltax;
  QLabel* LbDeltay;
  QLabel* PnBlur;
  QPushButton* BnOverwrite;
  QPushButton* BnSaveNew;
  QPushButton* BnCancel;
  QLabel* Label13;

  // Hand-over points: the buttons' exits (EdbrushExit 0, 1, 2), a new brush width, a text that
  // is not a number.
  std::function<void(int exmod)> exitRequested;
  std::function<void(int width)> brushWidthChanged;
  std::function<void(const std::string&)> conversionError;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void EdRGBChange();
  QStackedWidget* front_;
};

// The buttons that end a retouch editing ("Overwrite current image" in red bold, "Save with new
// name", "Back") and the label of the loaded name, added to layout in this order.
struct EditingButtons {
  QPushButton* BnOverwrite;
  QPushButton* BnSaveNew;
  QPushButton* BnCancel;
  QLabel* Label13;
};
EditingButtons addEditingButtons(QWidget* parent, QBoxLayout* layout);

// Connects a brush width field: every change reports the number (conversion errors reported),
// the arrows double and halve the field's number.
void connectBrushField(BrushWidthField* f, std::function<void(int)> changed,
                       std::function<void(const std::string&)> error);

}  // namespace tavelon
