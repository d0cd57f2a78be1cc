// The Qt user port: each kind of confirmation box offers its buttons and returns the one
// pressed; Escape gives the safe answer; "\r" in a message becomes a line break; while any of
// its boxes is open the progress window's watchdog counts no tick.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"

using namespace tavelon;

namespace {

// Presses button (or Escape when it is NoButton) in the next message box that opens, and
// records which buttons it offered.
void pressInNextBox(QMessageBox::StandardButton button, QMessageBox::StandardButtons* offered,
                    QString* text) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    *offered = box->standardButtons();
    *text = box->text();
    if (button == QMessageBox::NoButton)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->button(button)->click();
  });
}

}  // namespace

TEST(QtUserPort, ConfirmationButtonsAndAnswers) {
  using SB = QMessageBox;
  struct Case {
    Buttons buttons;
    QMessageBox::StandardButtons offered;
    QMessageBox::StandardButton press;
    Answer answer;
  };
  const Case cases[] = {
      {Buttons::YesCancel, SB::Yes | SB::Cancel, SB::Yes, Answer::Yes},
      {Buttons::YesCancel, SB::Yes | SB::Cancel, SB::NoButton, Answer::Cancel},
      {Buttons::OkCancel, SB::Ok | SB::Cancel, SB::Ok, Answer::Ok},
      {Buttons::OkCancel, SB::Ok | SB::Cancel, SB::NoButton, Answer::Cancel},
      {Buttons::YesNoCancel, SB::Yes | SB::No | SB::Cancel, SB::No, Answer::No},
      {Buttons::YesNoCancel, SB::Yes | SB::No | SB::Cancel, SB::NoButton, Answer::Cancel},
      {Buttons::YesNo, SB::Yes | SB::No, SB::NoButton, Answer::No},
  };
  QtUserPort port;
  for (const auto& c : cases) {
    QMessageBox::StandardButtons offered;
    QString text;
    pressInNextBox(c.press, &offered, &text);
    EXPECT_EQ(port.confirm("first\rsecond", c.buttons), c.answer);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(text, "first\nsecond");
  }
}

TEST(QtUserPort, EveryBoxPausesTheWatchdogWhileOpen) {
  AppState st;
  TForm7 progress{st};
  std::vector<int> ended;
  progress.endProgram = [&ended](int code) { ended.push_back(code); };
  progress.systemSound = [] {};
  progress.watchdogBox = [](const QString&) {};
  progress.messageBoxOpen = {};  // only the counter the boxes raise themselves
  st.progressLabel = "Stacking";
  st.progressTotal = 1;  // the watchdog ends the run at the second tick
  progress.start();
  progress.Timer1Timer();
  QtUserPort port;
  port.setProgress(&progress);
  const std::function<void()> boxes[] = {
      [&port] { port.confirm("Overwrite existing file?", Buttons::YesNo); },
      [&port] { port.inform("Done"); },
      [&port] { port.showError("Cannot read the file"); },
  };
  int opened = 0;
  for (const auto& openBox : boxes) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      ++opened;
      for (int i = 0; i < 20; ++i) progress.Timer1Timer();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    openBox();
  }
  EXPECT_EQ(opened, 3);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(progress.LaCount->text(), "1/1");
  progress.Timer1Timer();  // every box has given the watchdog back
  EXPECT_EQ(ended.size(), 1u);
  progress.Ready();
}
