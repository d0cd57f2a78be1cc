// The dialogs of the outputs made of several images: the animated GIF generator TForm14, the
// slide-show features TForm10 and the MPO generator TForm18. They hold their fields; what
// "Go" does and how the slide show runs is joined to them by multi_output_commands.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>

#include "app/appstate.h"
#include "depth3d/gifanim.h"
#include "depth3d/mpo.h"

namespace tavelon {

// Places a dialog at top 4, horizontally centred on the screen.
void placeTopCentre(QWidget* w);

// "TAVELON  Animated GIF generator".
class TForm14 : public QWidget {
  Q_OBJECT
 public:
  TForm14(const AppState& st, QWidget* parent = nullptr);
  GifParams params() const;
  // showimagecount: the marked count into LBImgagecount.
  void showimagecount();

  QLabel *Label1, *LBImgagecount, *Label7;
  QLineEdit* EdGifname;
  QLineEdit* edInterval;
  QRadioButton *RBSlideback, *RB1st;
  QPushButton *BnAniGo, *BnAniCancel;
  // FormActivate: formtotop with this dialog.
  std::function<void()> activated;

 signals:
  void goRequested();
  // edIntervalChange: the field's integer value (not sent while the text is not a number).
  void intervalChanged(int ms);

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  const AppState& st_;
};

// "Slide show".
class TForm10 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm10(QWidget* parent = nullptr);
  // EdIntervalChange: a text below "1" or above "9999" (as strings) becomes "100".
  void EdIntervalChange();

  QLineEdit* EdInterval;
  QRadioButton *RBslidecycle, *RBSlideBack;
  QPushButton* BnCloseSlide;
  std::function<void()> activated;

 signals:
  // The interval field's integer value after the check (not sent for other texts).
  void intervalChanged(int ms);
  // RBSlideBack chosen (to and fro) or not (forwards with a jump back).
  void backwardsChanged(bool backwards);

 protected:
  void changeEvent(QEvent* e) override;
};

// "TAVELON MPO generator".
class TForm18 : public QWidget {
  Q_OBJECT
 public:
  TForm18(const AppState& st, QWidget* parent = nullptr);
  // FormShow: the first two marked JPEG files of the list and the MPO name.
  void FormShow();
  const MpoDialog& dialog() const { return dialog_; }

  QLabel *LbName1, *LbName2;
  QLineEdit* EdMPOname;
  QPushButton *BnAniCancel, *BnAniGo;

 signals:
  void goRequested();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  const AppState& st_;
  MpoDialog dialog_;
};

}  // namespace tavelon
