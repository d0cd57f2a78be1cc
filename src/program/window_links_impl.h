// The program's windows as one: the main window's links to the image, result and progress
// windows, and the set of windows the program entry creates in their order, with the stacking
// panel in GBSharp and the menu commands that need more than one window.
#pragma once
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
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
  // The bitmap becomes the image window's picture; a caption is written into the picture at
  // (5, 5) in Arial 14 on a transparent background (the overlay's label).
  void showImage(const Bitmap& bitmap, const QString& caption) override;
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

 private:
  AppState& st_;
  TForm3& image_;
  TForm4& result_;
  TForm7& progress_;
};

// The windows of the program, created in the program's order (main window, image window,
// result window, progress window) and connected: the links, the user port, the stacking panel
// in GBSharp, the File menu's saving and printing, "Set stacking parameters ", "Stack with
// current parameters", "Auto-align positions && resize". A start with files on the command line
// shows the first one in the image window.
class ProgramWindows : public QObject {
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
  // True while a run or an alignment is going on (their commands then do nothing).
  bool busy() const { return busy_; }

  // "Set stacking parameters " (F2) and "Stack with current parameters" (Ctrl+F1).
  void Setstackingparameters1Click();
  void Selectsharpareas1Click();
  // The panel's "Go": the result window sized to the image window, the core run with the
  // panel's fields, then the windows and menus as a finished run leaves them. An error ends the
  // run with the standard error box.
  void BnGoStackClick();
  // "Auto-align positions && resize" (F6).
  void Autoadjustxypositions1Click();

 protected:
  // A key of a "Stack operations" command first applies the menu's enabling rule, as opening
  // the menu does; closing the main window is refused while a run is going on (it stops the
  // run instead).
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void connectWindows();
  void connectCommands();
  void afterStackRun();

  AppState& st_;
  QtUserPort& port_;
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TForm3> image_;
  std::unique_ptr<TForm4> result_;
  std::unique_ptr<TForm7> progress_;
  std::unique_ptr<WindowLinksImpl> links_;
  StackingPanel* panel_ = nullptr;
  bool busy_ = false;
};

}  // namespace tavelon
