// The program's windows as one: the main window's links to the image, result and progress
// windows, and the set of windows the program entry creates in their order, joined by what
// each subsystem registers.
#pragma once
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/ui/commands.h"
#include "app/ui/window_links.h"

namespace tavelon {

class QtUserPort;
class StackingPanel;
class TForm1;
class TForm3;
class TForm4;
class TForm7;

// What the main window asks of the other windows, done by the real windows.
class WindowLinksImpl : public WindowLinks {
 public:
  WindowLinksImpl(AppState& st, TForm3& image, TForm4& result, TForm7& progress)
      : st_(st), image_(image), result_(result), progress_(progress) {}

  void showImage1() override;
  void ShowGIF(const QString& path) override;
  // The bitmap becomes the image window's picture, unchanged; a caption becomes the window's.
  void showImage(const Bitmap& bitmap, const QString& caption) override;
  // The bitmap with the label written at (5, 5) in Arial 14 on a transparent background (the
  // overlay's label) becomes the picture.
  void showLabelled(const Bitmap& bitmap, const QString& label) override;
  QSize imageWindowClientSize() const override;
  void setImageCaption(const QString& caption) override;
  void redrawImageAtZoom() override;
  void keepViewCentre() override;
  void setZoomCommandCaption(const QString& caption) override;
  void showImagePicture() override;
  void eraseBrushCircle() override;
  bool cloneToResultTool() const override;
  QPoint imageScroll() const override;

  // The bitmap becomes the result window's picture at the result zoom; an empty caption leaves
  // the window's caption as it is.
  void showResult(const Bitmap& bitmap, const QString& caption) override;
  QPoint resultScroll() const override;
  void synopsisOff() override;

  void setWindowColour(const QColor& colour) override;
  void hideToolWindows(QWidget* sender) override;

  void progressStart() override;
  void progressReady() override;

  // A tool window that formtotop hides (registered by a subsystem).
  void addToolWindow(QWidget* w) { tools_.push_back(w); }

 private:
  AppState& st_;
  TForm3& image_;
  TForm4& result_;
  TForm7& progress_;
  std::vector<QWidget*> tools_;
};

// The composition root: the windows of the program, created in the program's order (main
// window, image window, result window, progress window) and connected: the links, the user
// port, and what each subsystem registers (menu commands, the stacking panel in GBSharp). Every
// command runs through runCommand. A start with files on the command line shows the first one
// in the image window. Closing the main window (once FormCloseQuery allowed it) ends the event
// loop.
class ProgramWindows : public QObject, public Shell {
  Q_OBJECT
 public:
  ProgramWindows(AppState& st, QtUserPort& port, const std::vector<std::string>& args);
  ~ProgramWindows() override;

  // Shows the main, image and result windows.
  void show();

  TForm1& main() { return *main_; }
  TForm3& image() { return *image_; }
  TForm4& result() { return *result_; }
  TForm7& progress() { return *progress_; }
  StackingPanel& panel() { return *panel_; }
  WindowLinksImpl& links() { return *links_; }
  const CommandRegistry& commands() const { return commands_; }
  // Runs the handler registered for a menu item, as choosing the enabled item does.
  void command(const std::string& id);

  // Shell
  AppState& state() override { return st_; }
  UserPort& port() override;
  TForm1& mainWindow() override { return *main_; }
  TForm4& resultWindow() override { return *result_; }
  ImageWindowLink& imageWindow() override;
  bool runCommand(const std::function<void()>& body) override { return runner_->run(body); }
  // True while a command is going on (the commands then do nothing).
  bool busy() const override { return runner_->busy(); }
  void addToolWindow(QWidget* w) override { links_->addToolWindow(w); }

 protected:
  // A key of a "Stack operations" command first applies the menu's enabling rule, as opening
  // the menu does; closing the main window is refused while a command is going on (it stops
  // the run instead).
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void connectWindows();

  AppState& st_;
  QtUserPort& port_;
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TForm3> image_;
  std::unique_ptr<TForm4> result_;
  std::unique_ptr<TForm7> progress_;
  std::unique_ptr<WindowLinksImpl> links_;
  std::unique_ptr<CommandRunner> runner_;
  CommandRegistry commands_;
  StackingPanel* panel_ = nullptr;
};

}  // namespace tavelon
