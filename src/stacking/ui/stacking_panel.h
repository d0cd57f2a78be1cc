// The stacking parameter panel that goes into the main window's GBSharp: every field of a
// focus-stacking run with its captions, hints, track bars and change handlers. The text rules,
// the cache decisions and the conversion into run parameters are the core's (stacking/params.h);
// this widget only shows the fields and applies those rules to the AppState.
#pragma once
#include <QWidget>
#include <functional>

#include "app/appstate.h"
#include "stacking/params.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tavelon {

class StackingPanel : public QWidget {
  Q_OBJECT
 public:
  explicit StackingPanel(AppState& st, QWidget* parent = nullptr);

  // The fields as the user sees them (texts exactly as typed).
  StackFields fields() const;
  // Shows the given fields, e.g. after a run changed them ("Test 4 filter settings"). The track
  // bars and visibility follow the texts; the cache flags and the test box are left alone.
  void setFields(const StackFields& f);
  // The run parameters from the current texts; throws ConversionError for a text that is not
  // an integer.
  StackParams params() const { return paramsFromFields(fields()); }
  // Runs an operation on a copy of the fields and shows the fields it leaves, also when it
  // throws: the panel's half of "Go" (run = the core's BnGoStackClick).
  void runWithFields(const std::function<void(StackFields&)>& run);

  // p as the last change of EdWeightedaverage left it (decides whether a change of the
  // minimum score clears the scored flag).
  int percent() const { return percent_; }

  // Whether the slide show runs; while it does, the double-clicks do not start a run.
  void setSlideShowRunning(std::function<bool()> running) {
    slideShowRunning_ = std::move(running);
  }

  // "Set stacking parameters ": call once the panel is shown. "Go" is enabled only with at
  // least two marked images, and then takes the focus.
  void prepareForParameters();

  QLabel* Label1;  // "Minimum score/noise suppression"
  QLineEdit* EdMinCont;
  QSlider* TrackBar1;
  QLabel* Label2;  // "Narrow or widen patches (-/+10)"
  QLineEdit* EdSmooth;
  QSlider* TBsmooth;
  QLabel* Label3;  // "Filter set #"
  QLineEdit* EdFilterset;
  QLabel* Label4;  // "(1-5 = XS-XL)"
  QCheckBox* RBFilter;
  QLabel* LbFilter;
  QLineEdit* EdWA;
  QCheckBox* Cbhigh;
  QCheckBox* Cblow;
  QLineEdit* Edpref;
  QSlider* TrackBarPref;
  QCheckBox* CBalign;
  QRadioButton* RB1x;
  QRadioButton* RB2x;
  QCheckBox* CBAutoenhance;
  QCheckBox* CBBlend;  // "Multi-band blend"
  QCheckBox* CbAutosave;
  QLabel* Label5;  // "Pixels > min. score"
  QLineEdit* EdWeightedaverage;
  QLabel* Label6;  // "%"
  QCheckBox* CBtest4;
  QPushButton* BnBack1;
  QPushButton* BnGoStack;

 signals:
  // "Go": the run is to start with fields() (button, Enter on it, Escape, double-clicks).
  void goRequested();
  // "Back": the three parameter panels are to be hidden.
  void backRequested();
  // A text that a change handler could not convert; the message is the conversion error's.
  void conversionError(const QString& message);

 public slots:
  void EdMinContChange();
  void TrackBar1Change();
  void EdSmoothChange();
  void TBsmoothChange();
  void EdFiltersetChange();
  void EdWAChange();
  void EdprefChange();
  void TrackBarPrefChange();
  void EdWeightedaverageChange();
  void RBFilterMouseUp();
  void CbhighClick();
  void CblowClick();
  void CBalignClick();
  void RB1xClick();
  void RB2xClick();
  void CbAutosaveClick();
  void EdMinContDblClick();
  void EdFSDblClick();
  void EdSmoothDblClick();
  void BnBack1Click();
  void BnGoStackClick();

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void BnGoStackKeyDown(QKeyEvent* k);
  void buildLayout();
  void connectHandlers();
  // The cache part of a change: nothing while setFields shows texts from a run.
  void invalidate(StackChange change);
  void uncheckTest4(StackChange change);
  // The change a field's control reports, as the field table gives it; fieldChanged applies it
  // (the test box, then the cache flags).
  StackChange changeOf(const QWidget* control) const;
  void fieldChanged(const QWidget* control);
  void preferenceBoxChanged(QCheckBox* box, QCheckBox* other);
  // Replaces a field's text from a handler, keeping the cursor at the end.
  static void rewrite(QLineEdit* ed, const std::string& text);
  void reportConversion(const std::exception& e);

  AppState& st_;
  int percent_ = 0;
  bool showingFields_ = false;
  bool trackFromEdit_ = false;  // a track bar is moved by its edit's handler
  std::function<bool()> slideShowRunning_;
};

}  // namespace tavelon
