// Message boxes of the Qt program.
#include "app/ui/qt_userport.h"

#include <QApplication>
#include <QMessageBox>

namespace tavelon {

QString boxText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

Answer QtUserPort::confirm(const std::string& text, Buttons buttons) {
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
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), boxText(text), b,
                  parent_);
  box.setEscapeButton(escape);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      return escape == QMessageBox::No ? Answer::No : Answer::Cancel;
  }
}

void QtUserPort::inform(const std::string& text) {
  QMessageBox::information(parent_, QApplication::applicationName(), boxText(text));
}

void QtUserPort::showError(const std::string& text) {
  QMessageBox::critical(parent_, QApplication::applicationName(), boxText(text));
}

void QtUserPort::progressStart() {
  if (links_) links_->progressStart();
}

void QtUserPort::progressReady() {
  if (links_) links_->progressReady();
}

void QtUserPort::pump() {
  QCoreApplication::processEvents();
}

void QtUserPort::showResult(const Bitmap& bitmap, const std::string& caption) {
  if (links_) links_->showResult(bitmap, QString::fromStdString(caption));
}

void QtUserPort::showImage(const Bitmap& bitmap, const std::string& caption) {
  if (links_) links_->showImage(bitmap, QString::fromStdString(caption));
}

void QtUserPort::listChanged() {
  if (listChanged_) listChanged_();
}

}  // namespace tavelon
