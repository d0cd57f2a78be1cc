// The image window's state and arithmetic without a window: the view state the mouse tools
// share, the zoom steps and fit with their scroll positions, the mapping of mouse positions to
// image pixels, the info line, the mouse dispatch table, the tool menu captions, the brush
// circle rule, the selection rectangle of the rectangle tool and browsing the list.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/resultview.h"
#include "raster/bitmap.h"

namespace tavelon {

// Mouse tool codes.
enum MouseTool : uint8_t {
  kToolRectangle = 0,
  kToolPaintbrush = 1,
  kToolCloneToResult = 2,
  kToolCloneWithin = 3,
  kToolText = 4,
  kToolScaleBar = 5,
  kToolBlur = 6,
  kToolSharpen = 7,
  kToolClipboard = 8,
  kToolCleanBackground = 9,
  kToolMerge = 10
};

// The selection rectangle in image pixels: (x1, y1) where the drag started, (x2, y2) where it is.
struct Selection {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Something is drawn (either corner pair differs).
  bool drawn() const { return x1 != x2 || y1 != y2; }
  // A selection usable for copying and cropping (both extents non-zero).
  bool exists() const { return x1 != x2 && y1 != y2; }
};

// The state the image window and its mouse tools share (one instance).
struct ImageViewState {
  uint16_t keptH = 0, keptV = 0;  // kept scroll position (keepmidpoint)
  uint8_t mouseTool = kToolRectangle;
  uint16_t brushWidth = 8;
  // Brush circle: centre, drawn radius (-1 none yet, 0 erased), drawn flags.
  uint16_t circleX = 0, circleY = 0;
  int32_t circleRadius = -1;
  bool circleDrawn = false, lineDrawn = false;
  int32_t cloneDx = 0, cloneDy = 0;            // clone-to-result offset
  int32_t cloneFirstX = -1, cloneFirstY = -1;  // clone-within first point
  Bitmap undo;                                 // the state before the last stroke or annotation
  Bitmap undoDepth;  // the colour depth map before a clone-to-result stroke
  Bitmap work;       // crops, the enhancement source, the retouch copy
  uint8_t changed = 0;
  uint32_t lastClickX = 0xFFFFFFFFu, lastClickY = 0xFFFFFFFFu;  // x all bits set: none
  Selection selection;
  bool firstActivation = true;
};

// The image pixel of a mouse position on the picture at a zoom: Round(pos * 100 / zoom).
int imagePixel(int pos, double zoom);

// malpos: the scroll positions after a zoom step of delta from the kept position:
// Round(kept + delta * size * 0.005) in each direction (size = image width or height).
struct ScrollPos {
  int h = 0, v = 0;
};
ScrollPos malposScroll(uint16_t keptH, uint16_t keptV, double delta, int w, int h);
// The scroll positions when the fit command returns to 100 % from zoom: Round(kept * 100 / zoom).
ScrollPos fitBackScroll(uint16_t keptH, uint16_t keptV, double zoom);

// The zoom after loading: 100, shrunk to the window width less 28 and the height less 70 when
// the image is larger (this fit never enlarges). Never below 1.
double initialZoom(int windowWidth, int windowHeight, int w, int h);

// The image window leaving the maximised state: left half below the main window.
WindowRect imageHalfRect(int screenWidth, int screenHeight, int mainHeight);
// The image window at creation.
WindowRect imageCreateRect(int screenWidth, int screenHeight, int mainHeight);

// R, G, B under the mouse: the pixel's bytes when 0 < x < width and 0 < y < height, else all 0
// (so also on row 0 and column 0).
struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb infoPixel(const Bitmap& bmp, int x, int y);
// The caption "T A V E L O N  Image window X/Y: x/y R/G/B: r/g/b".
std::string infoLine(const Bitmap& bmp, int x, int y);

// Mouse events of the picture as the dispatch table sees them.
enum class MouseEvent { LeftPress, RightPress, MiddlePress, Move, Release };
// What the active tool does with an event (None: nothing). The window also always updates the
// info line on a move and the last click position on a release.
enum class MouseAction {
  None,
  StartRectangle,
  DragRectangle,
  StrokeStart,
  StrokeStartClone,
  CloneSourceOrStroke,
  ColourPick,
  CloneToResultSource,
  CloneWithinTarget,
  ColourToRemove,
  Paint,
  WriteText,
  ScaleBar,
  DrawClipboard,
  LeftMergePoint
};
// The dispatch table. leftHeld / ctrl: the state of the left button and Ctrl during the event.
MouseAction dispatchMouse(uint8_t tool, MouseEvent ev, bool leftHeld, bool ctrl);
// Tools that show the brush circle under the mouse (1, 2, 3, 6, 7, 9).
bool toolShowsBrush(uint8_t tool);

// The mouse-tool sub-menu in menu order: item caption, tool code, and the caption the parent
// item takes (empty: the parent caption is left unchanged).
struct ToolMenuItem {
  const char* caption;
  uint8_t tool;
  const char* parentCaption;
};
const std::vector<ToolMenuItem>& toolMenu();
inline const char* kToolMenuStart = "[Mouse =] Rectangle";

// Brush circle: whether a circle of radius r at (x, y) is drawn on a w x h picture (not when
// x - r < 2, x + r > w - 2, y - r < 2 or y + r > h - 2), and its bounding box
// (x - r - 1, y - r - 1) .. (x + r + 1, y + r + 1).
bool brushCircleFits(int x, int y, int r, int w, int h);
struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
Box brushCircleBox(int x, int y, int r);

// Rectangle tool. Image coordinates are held to 0..w and 0..h first, so that a drag beyond the
// picture cannot wrap the 16-bit corners.
int clampToImage(int v, int size);
// Left press: both corners at (x, y); returns the caption "Xo/Yo: x1/y1".
std::string startRectangle(Selection& s, int x, int y);
// Drag: y2 := y; x2 := x when cropRatio is 0, else x1 + the height step of the ratio
// (16:9, 4:3, 3:2, 1:1 rounded down to whole steps); returns "X/Y: x1/y1 W/H: dx/dy".
std::string dragRectangle(Selection& s, int x, int y, uint8_t cropRatio);

// Browsing: the entry before sel (the last one when sel <= 0) and after it (0 after the last).
int prevIndex(int sel, int count);
int nextIndex(int sel, int count);

// Undo: the picture and the current image take the undo bitmap (which stays as it is).
void undoInto(const ImageViewState& st, Bitmap& picture, Bitmap& current);

inline const char* kImageWindowCaption = "TAVELON - Selected  I m a g e";

}  // namespace tavelon
