// For window tests: answers every message box that opens while it lives (Escape) and records its
// text, so that an unexpected box fails a test instead of hanging it.
#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace tavelon::test {

struct BoxWatcher {
  QStringList texts;
  QTimer timer;
  BoxWatcher() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->reject();
      }
    });
    timer.start();
  }
};

}  // namespace tavelon::test
