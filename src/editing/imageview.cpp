// Image window arithmetic: coordinates, zoom and scroll, info line, mouse dispatch, tool menu,
// brush circle, selection rectangle and browsing.
#include "editing/imageview.h"

#include "raster/arith.h"

namespace tavelon {

// Computes what the image window needs from plain numbers: zoom and scroll values, window
// rectangles, pixel read-outs, tool actions, and list positions that wrap at both ends. Zoom is a
// percentage and must not be zero where it divides: mouse position 50 at zoom 200 is image pixel
// 25. Most functions keep no state; the rectangle tool writes into the caller's Selection, and
// undo copies into the caller's bitmaps. A mouse event is first turned into an action by
// dispatchMouse, and startRectangle has to set the first corner before dragRectangle measures from
// it.
int imagePixel(int pos, double zoom) {
  return static_cast<int>(Round(pos * 100 / zoom));
}

// A step of delta percent widens the displayed image by w * delta / 100 pixels, and half of that
// goes to the scroll position, which keeps the midpoint in place. With keptH = 100, delta = 10 and
// w = 1000, the result is 100 + 50 = 150.
ScrollPos malposScroll(uint16_t keptH, uint16_t keptV, double delta, int w, int h) {
  return {static_cast<int>(Round(keptH + delta * w * 0.005)),
          static_cast<int>(Round(keptV + delta * h * 0.005))};
}

ScrollPos fitBackScroll(uint16_t keptH, uint16_t keptV, double zoom) {
  return {static_cast<int>(Round(keptH * 100 / zoom)), static_cast<int>(Round(keptV * 100 / zoom))};
}

double initialZoom(int windowWidth, int windowHeight, int w, int h) {
  if (w <= 0 || h <= 0) return 100;
  double zoom = 100;
  if (w > windowWidth - 28)
    zoom = static_cast<double>(Round((static_cast<double>(windowWidth) - 28) * 100 / w));
  // The height is tested at the zoom the width step left. For a 2000 x 2000 image in a 1028 x 770
  // window, the width gives 50, the height would then be 1000 against 700 available, and the zoom
  // drops to 35.
  if (Round(zoom * h / 100) > windowHeight - 70)
    zoom = static_cast<double>(Round((static_cast<double>(windowHeight) - 70) * 100 / h));
  // The floor also catches windows smaller than the margins, where the fit would be zero or
  // negative, and keeps later divisions by the zoom valid.
  return zoom < 1 ? 1 : zoom;
}

WindowRect imageHalfRect(int screenWidth, int screenHeight, int mainHeight) {
  return {2, mainHeight + 1, screenWidth / 2 - 1, screenHeight - mainHeight - 30};
}

// Differs from imageHalfRect only in the third value, which is one larger: 960 instead of 959 on a
// screen 1920 wide.
WindowRect imageCreateRect(int screenWidth, int screenHeight, int mainHeight) {
  return {2, mainHeight + 1, screenWidth / 2, screenHeight - mainHeight - 30};
}

Rgb infoPixel(const Bitmap& bmp, int x, int y) {
  if (!(0 < x && x < bmp.width() && 0 < y && y < bmp.height())) return {};
  const uint8_t* p = bmp.row(y) + static_cast<size_t>(x) * bmp.bytesPerPixel();
  if (bmp.format() == PixelFormat::Grey8) return {p[0], p[0], p[0]};
  // Colour pixels are stored as blue, green, red, so the bytes are read in reverse.
  return {p[2], p[1], p[0]};
}

std::string infoLine(const Bitmap& bmp, int x, int y) {
  // A position outside the picture is still printed as given, with 0/0/0 as its colour.
  Rgb c = infoPixel(bmp, x, y);
  return "T A V E L O N  Image window X/Y: " + std::to_string(x) + "/" + std::to_string(y) +
         " R/G/B: " + std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b);
}

bool toolShowsBrush(uint8_t t) {
  // dispatchMouse uses this same list to decide which tools paint on a move, so a code added here
  // gains both the circle and painting.
  return t == 1 || t == 2 || t == 3 || t == 6 || t == 7 || t == 9;
}

MouseAction dispatchMouse(uint8_t tool, MouseEvent ev, bool leftHeld, bool ctrl) {
  switch (ev) {
    case MouseEvent::LeftPress:
      if (tool == kToolRectangle) return MouseAction::StartRectangle;
      // Tool 10 starts a stroke here but is not in toolShowsBrush, so its moves do not paint; its
      // release gives LeftMergePoint.
      if (tool == 1 || tool == 6 || tool == 7 || tool == 9 || tool == 10)
        return MouseAction::StrokeStart;
      if (tool == kToolCloneToResult) return MouseAction::StrokeStartClone;
      if (tool == kToolCloneWithin) return MouseAction::CloneSourceOrStroke;
      return MouseAction::None;
    case MouseEvent::MiddlePress:
      if (ctrl && (tool == 0 || tool == 1)) return MouseAction::ColourPick;
      return MouseAction::None;
    case MouseEvent::RightPress:
      if (tool == 0 || tool == 1) return MouseAction::ColourPick;
      if (tool == kToolCloneToResult) return MouseAction::CloneToResultSource;
      if (tool == kToolCloneWithin) return MouseAction::CloneWithinTarget;
      if (tool == kToolCleanBackground) return MouseAction::ColourToRemove;
      return MouseAction::None;
    case MouseEvent::Move:
      // Holding Ctrl is enough to drag or paint without the left button.
      if (!(leftHeld || ctrl)) return MouseAction::None;
      if (tool == kToolRectangle) return MouseAction::DragRectangle;
      if (toolShowsBrush(tool)) return MouseAction::Paint;
      return MouseAction::None;
    case MouseEvent::Release:
      if (tool == kToolText) return MouseAction::WriteText;
      if (tool == kToolScaleBar) return MouseAction::ScaleBar;
      if (tool == kToolClipboard) return MouseAction::DrawClipboard;
      if (tool == kToolMerge) return MouseAction::LeftMergePoint;
      return MouseAction::None;
  }
  return MouseAction::None;
}

const std::vector<ToolMenuItem>& toolMenu() {
  // The list is built on the first call and lives until the program ends, so callers may keep the
  // reference.
  static const std::vector<ToolMenuItem> items = {
      {"Rectangle", kToolRectangle, "[Mouse tool=] Rectangle"},
      {"Paintbrush", kToolPaintbrush, "[Mouse=] Paintbrush"},
      {"Blur", kToolBlur, "[Mouse tool=] Blur"},
      {"Sharpen", kToolSharpen, "[Mouse tool=] Sharpen"},
      {"Clean background", kToolCleanBackground, "[Mouse tool=] Clean background"},
      {"Clone to result image", kToolCloneToResult, "[Mouse tool=] Clone to result"},
      {"Clone within image", kToolCloneWithin, "[Mouse tool=] Clone within image"},
      {"Insert text", kToolText, "[Mouse tool=] Insert text"},
      {"Draw scale bar", kToolScaleBar, "[Mouse tool=] Draw scale bar"},
      {"Draw clipboard on image", kToolClipboard, ""},
      {"Merge/stitch L && R image", kToolMerge, ""},
  };
  return items;
}

bool brushCircleFits(int x, int y, int r, int w, int h) {
  // On a picture 100 wide with r = 10, x may run from 12 to 88. The margin of 2 leaves room for
  // brushCircleBox, which reaches one pixel beyond the circle and so still lies within 1 to 99.
  return !(x - r < 2 || x + r > w - 2 || y - r < 2 || y + r > h - 2);
}

Box brushCircleBox(int x, int y, int r) {
  return {x - r - 1, y - r - 1, x + r + 1, y + r + 1};
}

int clampToImage(int v, int size) {
  // The upper limit is size itself, not size - 1, so that x2 - x1 can span the full width of the
  // picture.
  return v < 0 ? 0 : (v > size ? size : v);
}

std::string startRectangle(Selection& s, int x, int y) {
  // Equal corners make drawn() and exists() false until a drag moves the second one.
  s.x1 = s.x2 = toword(x);
  s.y1 = s.y2 = toword(y);
  return "Xo/Yo: " + std::to_string(s.x1) + "/" + std::to_string(s.y1);
}

std::string dragRectangle(Selection& s, int x, int y, uint8_t cropRatio) {
  // y2 is stored first because the ratio branch derives the width from it.
  s.y2 = toword(y);
  if (cropRatio == 0) {
    s.x2 = toword(x);
  } else {
    // The difference is taken as int so that an upward drag gives a negative height. With ratio
    // 16, a drag from y = 100 to 150 gives d = 50, 50 / 9 = 5 steps and k = 80; dragging up by 50
    // gives -80, which puts x2 to the left. The mouse x is ignored here, and other non-zero ratios
    // give a square.
    int d = static_cast<int>(s.y2) - static_cast<int>(s.y1);
    int k = d;
    if (cropRatio == 16)
      k = (d / 9) * 16;
    else if (cropRatio == 4)
      k = (d / 3) * 4;
    else if (cropRatio == 3)
      k = (d / 2) * 3;
    int x2 = static_cast<int>(s.x1) + k;
    // Held to the 16-bit range before the cast: x1 = 50 with k = -80 gives 0 instead of wrapping
    // to a large value.
    s.x2 = static_cast<uint16_t>(x2 < 0 ? 0 : (x2 > 65535 ? 65535 : x2));
  }
  return "X/Y: " + std::to_string(s.x1) + "/" + std::to_string(s.y1) +
         " W/H: " + std::to_string(static_cast<int>(s.x2) - static_cast<int>(s.x1)) + "/" +
         std::to_string(static_cast<int>(s.y2) - static_cast<int>(s.y1));
}

int prevIndex(int sel, int count) {
  if (count <= 0) return -1;
  // With no selection (-1), this goes to the last entry, while nextIndex goes to the first.
  return sel <= 0 ? count - 1 : sel - 1;
}

int nextIndex(int sel, int count) {
  if (count <= 0) return -1;
  // The >= also brings an index left over from a longer list back to 0.
  return sel + 1 >= count ? 0 : sel + 1;
}

void undoInto(const ImageViewState& st, Bitmap& picture, Bitmap& current) {
  // With nothing kept for undo, both bitmaps stay as they are instead of becoming empty.
  if (st.undo.empty()) return;
  picture = st.undo;
  current = st.undo;
}

}  // namespace tavelon
