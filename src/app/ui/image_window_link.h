// The image window as the shell's own windows see it: the result window follows it, copies to
// it and asks which mouse tool is chosen; the list's showing functions load into it. The image
// window of the editing subsystem implements it, and the program hands it over, so the shell
// never includes that window.
#pragma once
#include <QSize>
#include <functional>
#include <string>

namespace tavelon {

class Bitmap;

// Caption of the image window while it shows a list entry: the prefix and the file name.
inline const char* kImageCaptionPrefix = "TAVELON: I m a g e  ";

class ImageWindowLink {
 public:
  virtual ~ImageWindowLink() = default;

  // The picture's bitmap (what is saved and copied).
  virtual const Bitmap& pictureBitmap() const = 0;
  // The picture shows bmp; shown and brought to the front with raiseWindow.
  virtual void setPicture(const Bitmap& bmp) = 0;
  virtual void raiseWindow() = 0;
  // Shows the window with the current image as its picture.
  virtual void showImage1() = 0;
  // Shows a GIF file (full path) animated.
  virtual void ShowGIF(const std::string& path) = 0;
  virtual void setCaption(const std::string& caption) = 0;
  // Applies a zoom (with synopsis on, the result window follows).
  virtual void malgrossklein(double z) = 0;
  // Keeps the scroll positions as the view centre for the next picture.
  virtual void keepmidpoint() = 0;
  // Erases the brush circle and the clone marks.
  virtual void kreisweg() = 0;
  // The undo copy a clone-to-result stroke restores.
  virtual void setUndo(const Bitmap& bmp) = 0;
  // The chosen mouse tool is the clone-to-result tool / the merge tool.
  virtual bool cloneToResultTool() const = 0;
  virtual bool mergeTool() const = 0;
  virtual int scrollH() const = 0;
  virtual int scrollV() const = 0;
  // The window's outer size (with frame) and its client height.
  virtual QSize outerSize() const = 0;
  virtual int clientHeight() const = 0;
  // What the window's "Enhance" runs after it has put its own tools aside (the enhancement
  // window, handed over by the program).
  virtual void setEnhanceCommand(std::function<void()> command) {}
  // What Space in the window runs: the main window's "Start slide show".
  virtual void setSlideShowCommand(std::function<void()> command) {}
};

}  // namespace tavelon
