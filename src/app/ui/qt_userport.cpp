// The Qt user port: its boxes are the progress window's, the rest goes to the window links.
#include "app/ui/qt_userport.h"

#include <QCoreApplication>

#include "app/ui/progress_window.h"

namespace tavelon {

// Carries an operation's questions, messages and results to the Qt windows. Boxes go to the
// progress window's functions, pictures and progress to links_, and list changes to a callback;
// without links or callback those calls do nothing.
QString boxText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // Pairs are replaced before single returns: "a\n\rb" gives one break, where replacing '\r' first
  // would give two.
  s.replace("\n\r", "\n");
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

Answer QtUserPort::confirm(const std::string& text, Buttons buttons) {
  return questionBox(progress_, parent_, text, buttons);
}

void QtUserPort::inform(const std::string& text) {
  informationBox(progress_, parent_, text);
}

void QtUserPort::showError(const std::string& text) {
  errorBox(progress_, parent_, text);
}

void QtUserPort::progressStart() {
  if (links_) links_->progressStart();
}

void QtUserPort::progressReady() {
  if (links_) links_->progressReady();
}

void QtUserPort::pump() {
  // Delivers waiting clicks during an operation, so other slots can run inside this call.
  QCoreApplication::processEvents();
}

void QtUserPort::showResult(const Bitmap& bitmap, const std::string& caption) {
  if (links_) links_->showResult(bitmap, QString::fromStdString(caption));
}

void QtUserPort::showImage(const Bitmap& bitmap, const std::string& caption) {
  if (links_) links_->showImage(bitmap, QString::fromStdString(caption));
}

void QtUserPort::showLabelled(const Bitmap& bitmap, const std::string& label) {
  if (links_) links_->showLabelled(bitmap, QString::fromStdString(label));
}

void QtUserPort::listChanged() {
  if (listChanged_) listChanged_();
}

}  // namespace tavelon
