// The clean-background dialog TForm19: the colour to remove (right-click on the image), the
// background colour that replaces it, the brightness and colour ranges, its own brush width and
// the three buttons that end the editing. Holds the derived values of calculate_colours.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "editing/retouch.h"
#include "editing/ui/colour_dialog.h"

namespace tavelon {

class TForm19 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm19(QWidget* parent = nullptr);

  // The selected colour S (right-click) and the background colour K.
  void setSelected(Colour c);
  void setBackground(Colour c);
  // calculate_colours from the panels and the two range fields (a text that is not a number is
  // reported and the last values stay).
  void recompute();
  const CleanColours& colours() const { return colours_; }
  // Shown at left, top 38, on top without taking the focus.
  void showAt(int left);

  ColourPanel* Selectedcolour;
  ColourPanel* PaTColour;
  QLineEdit* EdTolBright;
  QLineEdit* EdTolCol;
  BrushWidthField* brush;
  QLineEdit* Edbrush;
  QPushButton* BnOverwrite;
  QPushButton* BnSaveNew;
  QPushButton* BnCancel;
  QLabel* Label13;

  // A click on either panel: K := S, handed to the colour dialog's paint colour.
  std::function<void(Colour)> backgroundChosen;
  std::function<void(int exmod)> exitRequested;
  std::function<void()> saveNewRequested;  // the colour dialog's "Save with new name"
  std::function<void(int width)> brushWidthChanged;
  std::function<void(const std::string&)> conversionError;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  CleanColours colours_;
};

}  // namespace tavelon
