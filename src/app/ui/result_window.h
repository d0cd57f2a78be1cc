// The result window TForm4: shows the result image or, flipped, the colour depth map at a zoom;
// fit, full/half screen, synopsis with the image window, copying, the clicks that feed the
// colour picker and the clone tool, and the 3D view. It refuses to close.
#pragma once
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <functional>

#include "app/appstate.h"
#include "app/ui/image_window_link.h"
#include "app/ui/picture_view.h"

namespace tavelon {

class TForm4 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm4(AppState& st, QWidget* parent = nullptr);

  // The image window it copies to and follows (may stay null).
  void setImageWindow(ImageWindowLink* w) { imageWindow_ = w; }

  // Shows a bitmap as the picture (the result or the depth map), with the window caption.
  void showPicture(const Bitmap& bmp);
  const Bitmap& pictureBitmap() const { return picture_; }
  // The picture for tools that paint into it in place (clone to result); they repaint the
  // changed part through Image0->updateRect.
  Bitmap& picture() { return picture_; }
  // Applies the zoom to the picture (zoom display, fit caption, picture size).
  void grosskleinr();
  double zoom() const { return zoom_; }
  void setZoom(double z) { zoom_ = z; }

  // Menu commands.
  void Fullscreen1Click();
  void Fittoscreen1Click();
  void Showfullsize1Click();  // "[ - ]"
  void N1Click();             // "[ + ]"
  void Showcomposition1Click();
  void Synchrwimagewindow1Click();
  void Copy1Click();
  void Copytoclipboard1Click();
  void N3Dview1Click();
  // Enables "3D view" once a run left a result, if the 3D window exists (show3D is set); it
  // stays disabled otherwise.
  void enable3DView() { N3Dview1->setEnabled(bool(show3D)); }

  // Synopsis: takes the image window's zoom, picture size and scroll positions.
  void followImageWindow(double zoom, int pictureW, int pictureH, int scrollH, int scrollV);
  // Stretches the picture to w x h (stretch_res_image and synopsis).
  void setPictureSize(int w, int h);
  // The image window's brush circle mirrored on this picture (image pixels), or none.
  void showBrushCircle(int x1, int y1, int x2, int y2);
  void hideBrushCircle();
  bool brushCircleShown() const { return circleShown_; }
  int scrollH() const;
  int scrollV() const;
  void setScroll(int h, int v);

  // Hand-over points for the windows of later steps.
  std::function<int()> mainWindowHeight;                  // for the placement (default 200)
  std::function<void(bool on)> switchTimer2;              // the main window's synopsis timer
  std::function<void(int x, int y)> cloneTarget;          // clone-to-result target at a click
  std::function<void(int r, int g, int b)> colourPicked;  // colour picker fields
  std::function<void(int x, int y)> mergePoint;           // merge dialog's second point
  std::function<void(int resultWidth)> show3D;            // opens the 3D window (width 760)

  QAction* Fullscreen1;
  QAction* Fittoscreen1;
  QAction* Showfullsize1;
  QAction* N1001;
  QAction* N1;
  QAction* Showcomposition1;
  QAction* Synchrwimagewindow1;
  QMenu* Edit1;
  QAction* Copy1;
  QAction* Copytoclipboard1;
  QAction* N3Dview1;
  PictureView* Image0;
  PictureView* Image1;  // the picture brought to the front for the 3D view
  QScrollArea* scroll;
  // The picture's half width and height, stored on activation for the image window.
  int halfWidth = 0, halfHeight = 0;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void FormActivate();
  void pictureMouse(QMouseEvent* e, bool down);
  int mainHeight() const { return mainWindowHeight ? mainWindowHeight() : 200; }
  void zoomStep(double step);

  AppState& st_;
  ImageWindowLink* imageWindow_ = nullptr;
  Bitmap picture_;
  QWidget* holder_ = nullptr;
  double zoom_;
  bool firstActivation_ = true;
  bool circleShown_ = false;
  QRect circle_;
};

}  // namespace tavelon
