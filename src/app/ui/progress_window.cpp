// The progress window: start, Ready, the one-second tick with bar, count and watchdog.
#include "app/ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "app/ui/qt_userport.h"
#include "platform/sound.h"
#include "raster/toolkit.h"

namespace tavelon {

// Shows a running operation's progress and offers to stop it or end the program. start() resets
// the model and runs Timer1; each tick goes to model_, whose results showModel copies into the
// widgets, until Ready() stops the timer and hides the window. The box functions at the end hold a
// MessageBoxScope on the same model while they are open, so waiting for an answer does not count
// as a stuck run.
TForm7::TForm7(AppState& st, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(st), model_(st) {
  setWindowTitle("TAVELON Progress");
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* lay = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  LaCount = new QLabel("0", this);
  LaCount->setObjectName("LaCount");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  PnStop = new QPushButton("Stop image processing", this);
  PnStop->setObjectName("PnStop");
  CBBeepwhendone = new QCheckBox("Beep when done", this);
  CBBeepwhendone->setObjectName("CBBeepwhendone");
  PaQuit = new QPushButton("Exit TAVELON", this);
  PaQuit->setObjectName("PaQuit");
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, LaCount, ProgressBar1, PnStop,
                                                    CBBeepwhendone, PaQuit})
    lay->addWidget(w);
  setFixedWidth(320);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TForm7::Timer1Timer);
  connect(PnStop, &QPushButton::clicked, this, &TForm7::PnStopClick);
  connect(PaQuit, &QPushButton::clicked, this, &TForm7::PaQuitClick);
  connect(CBBeepwhendone, &QCheckBox::clicked, this, &TForm7::CBBeepwhendoneClick);

  endProgram = [](int code) {
    // _Exit runs no destructors or exit handlers and need not flush streams, so the open C streams
    // are flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  };
  beep = [] { beeptune(); };
  systemSound = [] { QApplication::beep(); };
  watchdogBox = [this](const QString& text) {
    QMessageBox::information(this, QApplication::applicationName(), text);
  };
  messageBoxOpen = [] {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
  };
}

void TForm7::showModel() {
  Label1->setText(QString::fromStdString(model_.label()));
  LaCount->setText(QString::fromStdString(model_.countText()));
  int bar = model_.barPosition();
  // QProgressBar ignores values outside its range, so an unclamped 130 would leave the bar at its
  // old position.
  ProgressBar1->setValue(bar < 0 ? 0 : (bar > 100 ? 100 : bar));
}

void TForm7::start() {
  Label1->setText(QString::fromStdString(st_.progressLabel));
  QCoreApplication::processEvents();
  show();
  raise();
  model_.start();
  Timer1->start();
  // Override cursors form a stack. The flag lets repeated starts push only one, matching the
  // single restore in Ready().
  if (!waitCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
  }
  showModel();
}

void TForm7::Ready() {
  // The model is asked before anything is reset, as its answer decides whether the signal sounds.
  bool beepNow = model_.ready();  // only when the timer was on
  Timer1->stop();
  if (beepNow && beep) beep();
  showModel();
  // showModel has just set the bar from the model; it is put back to empty for the next run.
  ProgressBar1->setValue(0);
  hide();
  if (waitCursor_) {
    QApplication::restoreOverrideCursor();
    waitCursor_ = false;
  }
  if (updateListCaption) updateListCaption();
  QCoreApplication::processEvents();
}

void TForm7::Timer1Timer() {
  // The user answering one of the program's boxes is not a stuck operation.
  MessageBoxScope pause(messageBoxOpen && messageBoxOpen() ? &model_ : nullptr);
  ProgressModel::TickResult r = model_.tick();
  if (r == ProgressModel::TickResult::Skipped) return;
  showModel();
  raise();
  repaint();
  if (r == ProgressModel::TickResult::Watchdog) {
    // The box below runs its own event loop, in which a live timer would go on ticking and could
    // open further boxes. The program ends only after the user has closed this one.
    Timer1->stop();
    if (systemSound) systemSound();
    if (watchdogBox) watchdogBox(boxText(kWatchdogMessage));
    if (endProgram) endProgram(1);
  }
}

void TForm7::PnStopClick() {
  // Only a flag is set here: the operation ends when its own code looks at it, and the click
  // arrives only if events are processed meanwhile.
  st_.stop = true;
}

void TForm7::PaQuitClick() {
  QCoreApplication::processEvents();
  if (endProgram) endProgram(0);
}

void TForm7::CBBeepwhendoneClick() {
  st_.beepWhenDone = CBBeepwhendone->isChecked();
  // Ticking the box plays the signal once as a sample.
  if (st_.beepWhenDone && beep) beep();
}

void TForm7::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // show() inside start() comes through here before start() resets the model itself. Showing the
  // window by another way also gets a running timer this way.
  model_.shown();
  Timer1->start();
  showModel();
  if (updateListCaption) updateListCaption();
  // Top 4, centred horizontally.
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect g = s->availableGeometry();
    move(g.x() + (g.width() - frameGeometry().width()) / 2, g.y() + 4);
  }
}

void TForm7::closeEvent(QCloseEvent* e) {
  // Closing by the title bar takes the same path as a finished operation, so the timer stops and
  // the wait cursor is removed.
  Ready();
  e->accept();
}

Answer questionBox(TForm7* progress, QWidget* parent, const std::string& text, Buttons buttons) {
  MessageBoxScope pause(progress ? &progress->model() : nullptr);
  // Escape gives the safe answer: Cancel where it is offered, else No, else Ok.
  QMessageBox::StandardButtons b;
  QMessageBox::StandardButton escape = QMessageBox::Cancel;
  switch (buttons) {
    case Buttons::Ok:
      b = QMessageBox::Ok;
      escape = QMessageBox::Ok;
      break;
    case Buttons::OkCancel:
      b = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case Buttons::YesNo:
      b = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
    case Buttons::YesCancel:
      b = QMessageBox::Yes | QMessageBox::Cancel;
      break;
    case Buttons::YesNoCancel:
      b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), boxText(text), b, parent);
  box.setEscapeButton(escape);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      // Cancel arrives here. For the Yes/No pair, which offers no Cancel, any other result counts
      // as No.
      return escape == QMessageBox::No ? Answer::No : Answer::Cancel;
  }
}

void informationBox(TForm7* progress, QWidget* parent, const std::string& text) {
  // The scope lives until the function returns, which is after the modal box has closed.
  MessageBoxScope pause(progress ? &progress->model() : nullptr);
  QMessageBox::information(parent, QApplication::applicationName(), boxText(text));
}

void errorBox(TForm7* progress, QWidget* parent, const std::string& text) {
  MessageBoxScope pause(progress ? &progress->model() : nullptr);
  QMessageBox::critical(parent, QApplication::applicationName(), boxText(text));
}

}  // namespace tavelon
