// The "Set background etc." panel that goes into the main window's GBbackground: the factor,
// the target colour and "Go", with the controls each mode shows (background / flat field,
// adding or subtracting the first image, white balance). The run itself is the core's
// BnGObgClick; this widget only shows the fields and hands them over.
#pragma once
#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "app/appstate.h"
#include "corrections/background.h"

class QLineEdit;
class QPushButton;

namespace tavelon {

// A colour panel used as a button: a click, a right-button press or a press with Ctrl held
// asks for a colour.
class TargetColourPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TargetColourPanel(QWidget* parent = nullptr);
  Colour colour() const { return colour_; }
  void setColour(Colour c);

 signals:
  void colourWanted();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Colour colour_ = 0;
  bool pressed_ = false;
};

class BackgroundPanel : public QWidget {
  Q_OBJECT
 public:
  explicit BackgroundPanel(QWidget* parent = nullptr);

  // Shows the controls of a mode (kOpSetBackground, kOpAddSubtract, kOpWhiteBalance); the
  // hint labels beside the colour are left as they were in white-balance mode.
  void setMode(uint8_t mode);
  uint8_t mode() const { return mode_; }
  // The fields as the user left them, for a run in the given mode.
  BackgroundParams params(uint8_t mode) const;
  Colour target() const { return PnBgColor->colour(); }
  void setTarget(Colour c) { PnBgColor->setColour(c); }

  QLabel* Label7;  // "(1st image subtracted, -> target colour)"
  QLabel* Label5;  // "Factor +/- "
  QLineEdit* EdFactor;
  QLabel* Label4;   // "(<0 means subtract)"
  QLabel* Label10;  // "Target colour "
  TargetColourPanel* PnBgColor;
  QLabel* Label11;  // "(Click on bar or"
  QLabel* Label15;  // " RIGHT-click image)"
  QPushButton* BnBackadd;
  QPushButton* BnGoSetBG;

 signals:
  void goRequested();
  void backRequested();
  // PnBgColorClick / PnBgColorMouseDown: the colour dialog is wanted.
  void colourWanted();

 protected:
  // Enter on "Go" starts it (BnGoSetBGKeyDown).
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  uint8_t mode_ = kOpSetBackground;
};

}  // namespace tavelon
