// The image window's editing tools as one controller: the Edit menu (copy, paste through the
// system clipboard, crop selection, crop all marked images) with its enabled states, the keys
// Ctrl+C and Ctrl+V, the entry of every retouch tool with its dialog, the stroke events of the
// brushes (each repaints only its square), the clone points, the colour pick that feeds the
// colour dialog and the shared colour source, and the end of a retouch editing.
#pragma once
#include <QObject>
#include <functional>

#include "app/appstate.h"
#include "app/userport.h"
#include "base/random.h"
#include "editing/ui/clean_dialog.h"
#include "editing/ui/colour_dialog.h"
#include "editing/ui/image_window.h"

class QMouseEvent;

namespace tavelon {

class TForm4;

class ImageTools : public QObject {
  Q_OBJECT
 public:
  // Connects itself to the image window (and the result window, when given); a child of the
  // image window.
  ImageTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result);
  ~ImageTools() override;

  TForm9* Form9;
  TForm19* Form19;

  // Edit menu.
  void Copyselection(bool modus);
  void Copyselection1Click();
  void Paste1Click();
  void Cropselection1Click();
  void C1Click();
  // Keys typed into the window: the whole picture to the clipboard; a paste at 100 %.
  void copyKey();
  void pasteKey();

  // Entering a tool (after the image window chose it) and ending the editing.
  void toolEntered(uint8_t tool);
  void EdbrushExit(int exmod);
  // The colour under the right button (tools 0 and 1, and the result window).
  void colourPick(int r, int g, int b);

  // The generator of the blur's samples (seeded 1 at start; tests pin it).
  Random& random() { return rnd_; }
  // Hand-over points to the main window: enable "Save result", the left of the clean dialog.
  std::function<void()> enableSaveResult;
  std::function<int()> cleanDialogLeft;
  // Called first by every end of an editing (the annotation tools hide the scale-bar dialog).
  std::function<void()> exitHook;

 private:
  void strokeStart(int x, int y);
  void strokeStartClone(int x, int y);
  void cloneSourceOrStroke(int x, int y);
  void cloneWithinTarget(int x, int y);
  void cloneToResultSource(int x, int y);
  void cloneToResultTarget(int x, int y);
  void colourToRemove(int x, int y);
  void paint(int x, int y);
  void setBrushWidth(int w);
  void refreshEditStates();
  void showError(const std::string& m) { ui_.showError(m); }
  int shownMarkedOrdinal() const;

  AppState& st_;
  UserPort& ui_;
  TForm3& image_;
  TForm4* result_;
  Random rnd_{1};
  Bitmap sharp_;  // the sharpened copy of the sharpen tool
  // Clone within: first point F (target), second point G (source).
  int fx_ = -1, fy_ = -1, gx_ = -1, gy_ = -1;
  int cloneSrcX_ = 0, cloneSrcY_ = 0;  // clone to result: source point
  bool exiting_ = false;
  int listener_ = 0;
};

// Creates the tools controller of the image window (owned by it).
ImageTools* attachImageTools(AppState& st, UserPort& ui, TForm3& image, TForm4* result);

}  // namespace tavelon
