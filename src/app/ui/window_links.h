// What the main window needs from the other windows (image window, result window, progress
// window, 3D window and the tool dialogs), as one small interface. The main window holds a
// pointer to it that may be null; then these calls are skipped. The program entry gives it an
// implementation that forwards to the real windows.
#pragma once
#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace tavelon {

class Bitmap;

class WindowLinks {
 public:
  virtual ~WindowLinks() = default;

  // ---- image window ----
  // Shows the current image (AppState::bm.current) in the image window.
  virtual void showImage1() {}
  // Shows a GIF file (full path) animated in the image window.
  virtual void ShowGIF(const QString& path) {}
  // Shows a bitmap in the image window with a window caption (the user port's showImage).
  virtual void showImage(const Bitmap& bitmap, const QString& caption) {}
  // Shows a bitmap in the image window with a label written onto the shown picture only (the
  // user port's showLabelled).
  virtual void showLabelled(const Bitmap& bitmap, const QString& label) {}
  // The image window's client width and height, for the zoom fit after adding images.
  virtual QSize imageWindowClientSize() const { return QSize(1024, 768); }
  // Sets the image window's caption.
  virtual void setImageCaption(const QString& caption) {}
  // Redraws the image window at AppState::zoom (with synopsis on, the result window follows).
  virtual void redrawImageAtZoom() {}
  // Remembers the image window's view centre, so that the next image keeps it.
  virtual void keepViewCentre() {}
  // The caption of the image window's zoom command ("[Set to 100%]" / "[Fit to screen]").
  virtual void setZoomCommandCaption(const QString& caption) {}
  // Makes the image window's picture visible.
  virtual void showImagePicture() {}
  // Erases the brush circle when the image window shows one.
  virtual void eraseBrushCircle() {}
  // True when the image window's mouse tool is the clone-to-result tool.
  virtual bool cloneToResultTool() const { return false; }
  // Brings the colour and brush dialog to the front.
  virtual void bringColourDialogToFront() {}
  // The image window's horizontal (x) and vertical (y) scroll positions.
  virtual QPoint imageScroll() const { return QPoint(); }

  // ---- result window ----
  virtual void showResult(const Bitmap& bitmap, const QString& caption) {}
  virtual QPoint resultScroll() const { return QPoint(); }
  // Switches synopsis off (the result window stops following the image window).
  virtual void synopsisOff() {}

  // ---- all windows ----
  // The screen colour for the image window and the result window.
  virtual void setWindowColour(const QColor& colour) {}
  // Stops what the slide show shows (called when the slide show's timer stops).
  virtual void stopSlideShowDisplay() {}
  // formtotop: hides the tool windows (help, 3D, enhancement, resize, progress, colour and
  // brush, slide show, insert text, scale bar, animated GIF, paste clipboard) except sender.
  virtual void hideToolWindows(QWidget* sender) {}

  // ---- progress window ----
  virtual void progressStart() {}
  virtual void progressReady() {}

  // ---- 3D window ----
  // Unchecks the 3D window's step check box CBStep.
  virtual void uncheckStep3D() {}
};

}  // namespace tavelon
