// The image window TForm3: the selected image at a zoom with scroll bars, browsing the list,
// the info line in the caption, the mouse dispatch to the tools (the rectangle and the colour
// pick here; later tools register their handlers), the brush circle and the selection drawn as
// an overlay that never reaches the pixels, undo, animated GIF display. It refuses to close.
#pragma once
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMovie>
#include <QScrollArea>
#include <functional>
#include <map>

#include "app/appstate.h"
#include "app/userport.h"
#include "app/ui/image_window_link.h"
#include "app/ui/picture_view.h"
#include "editing/imageview.h"

namespace tavelon {

class TForm4;

class TForm3 : public QMainWindow, public ImageWindowLink {
  Q_OBJECT
 public:
  explicit TForm3(AppState& st, QWidget* parent = nullptr);

  void setResultWindow(TForm4* w) { resultWindow_ = w; }
  ImageViewState& view() { return view_; }

  // The picture's bitmap (what is saved and copied; never holds the circle or the rectangle).
  const Bitmap& pictureBitmap() const override { return picture_; }
  // The picture for the brushes, which paint into it in place and repaint their square.
  Bitmap& picture() { return picture_; }
  void pictureChanged(int x1, int y1, int x2, int y2) { Image1->updateRect(picture_, x1, y1, x2, y2); }
  // The picture shows bmp (the shown file stops being an animation).
  void setPicture(const Bitmap& bmp) override;
  void raiseWindow() override {
    show();
    raise();
  }
  // Shows the window with the current image as its picture.
  void showImage1() override;
  // Shows a GIF file animated; sets the GIF flag.
  void ShowGIF(const std::string& path) override;
  void setCaption(const std::string& caption) override {
    setWindowTitle(QString::fromStdString(caption));
  }
  void setUndo(const Bitmap& bmp) override { view_.undo = bmp; }
  bool cloneToResultTool() const override { return view_.mouseTool == kToolCloneToResult; }
  bool mergeTool() const override { return view_.mouseTool == kToolMerge; }
  QSize outerSize() const override { return frameGeometry().size(); }
  int clientHeight() const override { return height(); }
  bool showsAnimation() const { return movie_ != nullptr; }
  void setEnhanceCommand(std::function<void()> command) override {
    enhance_ = std::move(command);
  }
  void setSlideShowCommand(std::function<void()> command) override {
    slideShow = std::move(command);
  }
  // "Enhance": ends a retouch editing without saving, erases the circle and the selection, the
  // work bitmap takes the picture, then the enhancement window's command runs.
  void Enhanceimage1Click();

  // Applies a zoom: zoom label, fit caption, picture size, keepmidpoint, synopsis.
  void malgrossklein(double z) override;
  // Zoom step with the scroll positions that keep the view centred.
  void malpos(double delta);
  // Keeps the scroll positions.
  void keepmidpoint() override;
  // Erases the brush circle and the clone marks.
  void kreisweg() override;

  void Fullscreen1Click();
  void Fitscreen1Click();
  void Showfullsize1Click();  // "[ - ]"
  void N1Click();             // "[+]"
  void Prev1Click();
  void Next1Click();
  void UndoCtrlZ1Click();
  void Rectangle1Click();
  // Chooses a mouse tool as its sub-menu item does.
  void chooseTool(uint8_t tool);
  void FormShow();

  int scrollH() const override;
  int scrollV() const override;
  void setScroll(int h, int v);
  int pictureWidth() const;
  int pictureHeight() const;

  // Hand-over points: the list (selected index and selecting an entry, which loads and shows
  // it), the slide show, stopping the slide show, copying and pasting by keys, ending a
  // retouch editing, a chosen tool, a picked colour, the main window's height.
  std::function<int()> selectedIndex;
  std::function<void(int)> selectEntry;
  std::function<void()> slideShow;
  std::function<void()> stopSlideShow;
  std::function<void()> copyKey, pasteKey;
  std::function<void()> endRetouch;
  std::function<void(uint8_t)> toolChosen;
  std::function<void(Colour)> colourPicked;
  std::function<int()> mainWindowHeight;
  // Handlers of the later tools, by dispatch action; they get image coordinates.
  using ToolHandler = std::function<void(int x, int y, QMouseEvent* e)>;
  void setToolHandler(MouseAction a, ToolHandler h) { handlers_[a] = std::move(h); }

  QAction* Fullscreen1;
  QAction* Fitscreen1;
  QAction* Showfullsize1;
  QAction* N1001;
  QAction* N1;
  QAction* Prev1;
  QAction* Next1;
  QMenu* Edit1;
  QAction* Copyselection1;
  QAction* Paste1;
  QAction* Cropselection1;
  QAction* C1;
  QAction* Enhanceimage1;
  QMenu* MouseRectangle1;
  QAction* UndoCtrlZ1;
  PictureView* Image1;
  QLabel* gifLabel;
  QScrollArea* scroll;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void pictureMouse(QMouseEvent* e, MouseEvent kind);
  void drawOverlay(QPainter& p);
  void drawbrushcircle(int x, int y, int r);
  void applyZoom(double z, const ScrollPos* scrollTo);
  void stopAnimation();
  int mainHeight() const { return mainWindowHeight ? mainWindowHeight() : 200; }
  // Selects the list entry step gives for the selected one (none when it gives -1).
  void browse(int (*step)(int current, int count));

  AppState& st_;
  TForm4* resultWindow_ = nullptr;
  ImageViewState view_;
  Bitmap picture_;
  QMovie* movie_ = nullptr;
  QWidget* holder_ = nullptr;
  std::map<MouseAction, ToolHandler> handlers_;
  std::function<void()> enhance_;
};

// The image window's part of a start with image files on the command line: when the program was
// started with files and one is marked, the first entry is loaded and shown at the zoom that
// fits it into the window (shrinking only), the result window takes the same zoom and the flag
// is cleared. Returns the loaded name (the main window's caption takes it), or empty.
std::string startWithFiles(AppState& st, UserPort& ui, TForm3& image, TForm4* result);

}  // namespace tavelon
