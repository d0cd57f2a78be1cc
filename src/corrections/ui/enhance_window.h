// The enhancement window TFormparam (its check boxes, value fields, visibility rules, Enter keys
// and the histogram image) and the resize dialog TForm6 kept beside it. The windows only hold
// the fields; what "Test", "Apply" and "Back" do is joined to them by enhance_commands.
#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "corrections/enhancerun.h"
#include "corrections/resize.h"
#include "raster/bitmap.h"

namespace tavelon {

// "Resize image": the original size, the three ways to give the new size, the value field and
// the resulting size, recomputed on show, on every change of Edsize and every radio click.
class TForm6 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);

  // The size of the image loaded last (W, H), which the labels and the percentage refer to.
  void setImageSize(int w, int h);
  ResizeMode mode() const;
  // Recomputes the labels; a text of Edsize that is not an integer leaves them as they are.
  void recompute();
  // The resize percentage of the last recompute.
  double percent() const { return percent_; }

  QLabel* LBxy;
  QRadioButton* RBpercent;
  QRadioButton* RBwidth;
  QRadioButton* RBheight;
  QLineEdit* Edsize;
  QLabel* LBnewsize;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int w_ = 0, h_ = 0;
  double percent_ = 100;
};

class TFormparam : public QWidget {
  Q_OBJECT
 public:
  // resize is the dialog this window shows while "Resize  " is checked.
  TFormparam(TForm6& resize, QWidget* parent = nullptr);

  // The check boxes and field texts as they stand (the resize dialog's part included).
  EnhanceParams params() const;
  // Shows a histogram image (170 x 128) in the histogram control.
  void showHistogram(const Bitmap& hist);
  TForm6& resizeDialog() { return resize_; }

  // CBsharpClick: the median and sharpen controls follow their boxes.
  void CBsharpClick();
  // CBMirrorClick: the flip directions follow "Flip".
  void CBMirrorClick();
  // CBResizeClick: the resize dialog is shown while "Resize  " is checked.
  void CBResizeClick();
  // EdradChange: the radius is held to 1..10.
  void EdradChange();

  QCheckBox *CBmedian, *CBsharp, *CBGamma, *CBbright, *CBShadow, *CBBrtCont, *CBdrkCont, *CBSat;
  QCheckBox *CBRoff, *CBGOff, *CbBoff, *CBRsat, *CBGsat, *CBBsat;
  QCheckBox *CBrotate, *CBMirror, *CBnegativ, *CBResize, *CBAll;
  QLineEdit *EdCut, *EdMedRad, *EdMed, *Edsharp, *Edrad, *Edgamma, *Edbright, *EdShadows;
  QLineEdit *Edcont, *EdDRKCont, *Edsat, *EdRoff, *EdGoff, *EdBOff, *EdRsat, *EdGsat, *EdBsat;
  QLineEdit* Edangle;
  QRadioButton *RBverti, *RBhori;
  QPushButton *BnTest, *BnApply, *BnCancel;
  QLabel* Image1;  // the histogram image
  // The labels that come and go with the median and sharpen boxes.
  std::vector<QWidget*> medianLabels, sharpLabels;

  // The tested picture (what "Apply" saves), the undo copy a flip leaves and the histogram.
  Bitmap work, undo, histogram;

  // Called when the window becomes active (the main window's parameter panels hide).
  std::function<void()> activated;

 signals:
  void testRequested();
  void applyRequested();
  void backRequested();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  TForm6& resize_;
};

}  // namespace tavelon
