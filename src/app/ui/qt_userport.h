// The Qt side of the user port: confirmation and information boxes with the requested buttons,
// the standard error box (all of them the progress window's boxes, which pause its watchdog),
// and progress and showing through the window links.
#pragma once
#include <QWidget>
#include <functional>

#include "app/ui/window_links.h"
#include "app/userport.h"

namespace tavelon {

class TForm7;

class QtUserPort : public UserPort {
 public:
  explicit QtUserPort(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void setLinks(WindowLinks* links) { links_ = links; }
  // The progress window whose watchdog pauses while a box of this port is open (may be null).
  void setProgress(TForm7* progress) { progress_ = progress; }
  // Called when an operation reports a changed list (the main window redraws its list box).
  void setListChanged(std::function<void()> f) { listChanged_ = std::move(f); }

  Answer confirm(const std::string& text, Buttons buttons) override;
  void inform(const std::string& text) override;
  void showError(const std::string& text) override;
  void progressStart() override;
  void progressReady() override;
  void pump() override;
  void showResult(const Bitmap& bitmap, const std::string& caption) override;
  void showImage(const Bitmap& bitmap, const std::string& caption) override;
  void showLabelled(const Bitmap& bitmap, const std::string& label) override;
  void listChanged() override;

 private:
  QWidget* parent_;
  WindowLinks* links_ = nullptr;
  TForm7* progress_ = nullptr;
  std::function<void()> listChanged_;
};

// The message text with its "\r", "\r\n" and "\n\r" line breaks as the box shows them.
QString boxText(const std::string& text);

}  // namespace tavelon
