// The progress window TForm7: names the running operation, counts seconds against images,
// stops the operation, ends the program, plays the completion signal, and ends a run that keeps
// going far longer than its size suggests (the watchdog). The logic is ProgressModel's.
#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "app/appstate.h"
#include "app/progress.h"
#include "app/userport.h"

namespace tavelon {

class TForm7 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm7(AppState& st, QWidget* parent = nullptr);

  // The operation has set the progress label and total: show, count from 0, clear stop.
  void start();
  // The operation ended: completion signal when due, hide, normal cursor.
  void Ready();

  // One tick of Timer1 (the QTimer calls it every second; tests call it directly).
  void Timer1Timer();
  void PnStopClick();
  void PaQuitClick();
  void CBBeepwhendoneClick();

  ProgressModel& model() { return model_; }

  // Hooks, replaceable by tests and by the program: ending the program at once (default: the
  // process ends with the code, nothing is saved), the completion signal (default beeptune),
  // the system's default sound, the watchdog's information box, the main window's list
  // caption, and whether one of the program's message boxes is open (default: a modal message
  // box is active). While such a box is open no tick is counted.
  std::function<void(int)> endProgram;
  std::function<void()> beep;
  std::function<void()> systemSound;
  std::function<void(const QString&)> watchdogBox;
  std::function<void()> updateListCaption;
  std::function<bool()> messageBoxOpen;

  QLabel* Label1;
  QLabel* LaCount;
  QProgressBar* ProgressBar1;
  QPushButton* PnStop;
  QCheckBox* CBBeepwhendone;
  QPushButton* PaQuit;
  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void showModel();
  AppState& st_;
  ProgressModel model_;
  bool waitCursor_ = false;
};

// Message boxes that pause the watchdog while they are open (the Qt user port's boxes are
// these): a question with the given buttons, an information box and the error box.
Answer questionBox(TForm7* progress, QWidget* parent, const std::string& text, Buttons buttons);
void informationBox(TForm7* progress, QWidget* parent, const std::string& text);
void errorBox(TForm7* progress, QWidget* parent, const std::string& text);

}  // namespace tavelon
