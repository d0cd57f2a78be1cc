// The 3D display window TForm3d and the relief parameters TFormRelief: every field of the
// projection, the stereo layout panel and the background choice, the visibility rules of
// showoptions, and the fields read into and written back from the core's parameter structs.
// The run itself ("Go") is joined to the program in view3d_commands.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "app/appstate.h"
#include "depth3d/relief.h"
#include "depth3d/stereo.h"
#include "depth3d/ui/hologram_group.h"
#include "depth3d/view3d.h"

namespace tavelon {

// A colour square used as a button (the "Pn" panels of the window).
class ColourBar : public QLabel {
  Q_OBJECT
 public:
  explicit ColourBar(QWidget* parent = nullptr);
  void setColour(Colour c);
  Colour colour() const { return colour_; }
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Colour colour_ = 0;
};

// "TAVELON  Relief parameters": the three relief fields, placed at top 5, left 240 when shown.
class TFormRelief : public QDialog {
  Q_OBJECT
 public:
  explicit TFormRelief(QWidget* parent = nullptr);
  ReliefParams fields() const;
  void setFields(const ReliefParams& p);

  QLineEdit* Edintensity;
  QLineEdit* Eddotdensity;
  QLineEdit* EdStructureOverlay;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TForm3d : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3d(AppState& st, QWidget* parent = nullptr);

  // The fields as the window shows them (texts as typed); the relief fields and the main
  // window's minimum score are the caller's to fill in.
  View3dParams params() const;
  // Shows the fields a run left (corrected angles, "Colour" after relief, ...).
  void setParams(const View3dParams& p);
  // The layout panel's choice.
  StereoOptions stereoOptions() const;
  bool hologramMode() const { return RBSkeleton->isChecked(); }

  // Shows and hides the controls by the chosen mode, background and layout.
  void showoptions();

  // Hand-over points: "Go" (button, Enter), a click on the colour bar, "Relief" toggled, the
  // paint colour of the colour dialog for FormShow.
  std::function<void()> go;
  std::function<void()> pickBackground;
  std::function<void()> pickTarget;      // the hologram's target colour panel
  std::function<void()> hologramChosen;  // "Hologram stacking" was chosen
  std::function<void(bool on)> reliefToggled;
  std::function<Colour()> paintColour;

  // 3-D rotation parameters
  QLabel* LbZf;
  QLineEdit* Edzf;
  QLabel* LbSeam;
  QLineEdit* Edseam;
  QLabel* LbPerspect;
  QLineEdit* Edperspect;
  QGroupBox* GBRotation;
  QLineEdit* Edx;
  QLineEdit* Edy;
  QLineEdit* Edz;
  QCheckBox* CBStep;
  QLabel* LbAxis;
  QRadioButton* RBx;
  QRadioButton* RBy;
  QRadioButton* RBz;
  QLabel* LbStep;
  QLineEdit* Edstep;
  QLabel* LbRepeats;
  QLineEdit* Edrepeats;
  // mode
  QRadioButton* RBrotation;
  QRadioButton* RBSkeleton;
  HologramGroup* GBSkeleton;  // "Hologram parameters"
  // background
  QCheckBox* CbAverage;
  QWidget* PnMidBottom;
  QRadioButton* BGMid;
  QRadioButton* BGBottom;
  QCheckBox* CBCol;
  ColourBar* PNbg;
  ColourBar* PnWhite;
  ColourBar* PNSilver;
  ColourBar* PNBlack;
  // stereo
  QCheckBox* CB2images;
  QLabel* LbAspect;
  QLineEdit* EdAspect;
  QLabel* LbAspectUnit;
  QLabel* LbRLshift;
  QLineEdit* EdRLshift;
  QGroupBox* panel3d;
  QRadioButton* RBCyanred;
  QRadioButton* RB2sep;
  QRadioButton* RBrocking;
  QRadioButton* RBpanel4;
  QRadioButton* RBRL;
  QRadioButton* RBLR;
  QRadioButton* RBRLR;
  QRadioButton* RBLRL;
  QCheckBox* CBOnTop;
  QCheckBox* CBInterlaced;
  // relief and buttons
  QCheckBox* cbshadow;
  QPushButton* BnGo3D;
  QPushButton* Bn3Dback;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void build();
  void connectHandlers();
  QRadioButton* layoutButton(StereoLayout l);

  AppState& st_;
  bool placed_ = false;
};

}  // namespace tavelon
