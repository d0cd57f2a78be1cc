// The group "Hologram parameters" of the 3D window (GBSkeleton): the two modes, the radius,
// contrast and tolerance fields, the target colour panel and the two output switches, with
// their visibility rules; the fields read into and written back from HologramParams.
#pragma once
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <string>

#include "depth3d/hologram.h"
#include "raster/bitmap.h"

namespace tavelon {

// A colour square that acts as a button (PnTarget).
class HoloColourPanel : public QFrame {
  Q_OBJECT
 public:
  explicit HoloColourPanel(QWidget* parent = nullptr);
  void setColour(Colour c);
  Colour colour() const { return colour_; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Colour colour_ = 0;
};

class HologramGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit HologramGroup(QWidget* parent = nullptr);

  // The group's fields into h (the stacking panel's fields and the frame folder of h stay).
  void readInto(HologramParams& h) const;
  HologramParams params() const {
    HologramParams h;
    readInto(h);
    return h;
  }
  // Shows the group's fields of h.
  void setParams(const HologramParams& h);

  // Choosing "Hologram stacking": Edff2 := the main window's EdWA, EdMincont := its EdMinCont
  // when that is above 5.
  void modeChosen(const std::string& fixedMixText, const std::string& minScoreText);
  // The target colour (the colour dialog's paint colour on FormShow and after a click).
  void setTarget(Colour c) { PnTarget->setColour(c); }

  // Colour mode shows Edtolerance, its label and PnTarget; sharp-area mode EdMincont, Edff2 and
  // their labels.
  void showoptions();

  QRadioButton* RBSharp;
  QRadioButton* RBcolor;
  QLabel* LbRadius;
  QLineEdit* Edff2;
  QLabel* LbMincont;
  QLineEdit* EdMincont;
  QLabel* LbTolerance;
  QLineEdit* Edtolerance;
  HoloColourPanel* PnTarget;
  QCheckBox* CBHoloMap;
  QCheckBox* CBExportLayers;

 signals:
  // PnTarget was clicked: the window shows the colour dialog and hands back its colour.
  void targetClicked();
  // A mode button was clicked (after showoptions).
  void modeChanged();
};

}  // namespace tavelon
