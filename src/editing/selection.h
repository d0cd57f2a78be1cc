// Selection, copy and cropping without a window: the crop-ratio option, the rectangle drag held
// to the picture, Copyselection, the clip-name search, "Crop selection" and "Crop all marked
// images" over the list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "editing/imageview.h"
#include "raster/bitmap.h"

namespace tavelon {

// The crop-ratio sub-menu of the main window's options: entry caption, handler name, ratio
// code and the caption its parent takes.
struct CropRatioItem {
  const char* caption;
  const char* handler;
  uint8_t ratio;
  const char* parentCaption;
};
const std::vector<CropRatioItem>& cropRatioMenu();
// The parent caption for a ratio code (the "Manual" caption for an unknown code).
std::string cropRatioCaption(uint8_t ratio);
inline const char* kCropRatioMenuName = "CroppingratiowidthheightManual1";

// The width step of a fixed ratio for a signed height d: (d div 9)*16 for 16, (d div 3)*4 for 4,
// (d div 2)*3 for 3, d for 1 (and for any other non-zero code); div truncates toward zero.
int cropRatioWidth(uint8_t ratio, int d);

// The rectangle drag held to a w x h picture: y2 := y (held to 0..h); x2 := x (held to 0..w)
// for ratio 0, else x1 + cropRatioWidth(ratio, y2 - y1), held to 0..w. Returns the caption
// "X/Y: x1/y1 W/H: dx/dy" (signed extents, negative for a drag left or up).
std::string dragSelection(Selection& s, int x, int y, uint8_t ratio, int w, int h);

// Copyselection without the clipboard: with a selection, the corners are sorted, the result is
// a copy of the picture with the source rectangle copied to its top left, cut to
// |x2 - x1| x |y2 - y1| (source pixels outside the picture keep the copy's content; rows and
// columns beyond the picture are black), and x2 := x1, y2 := y1. Without one, the selection is
// erased (all corners 0) and the result is the whole picture.
Bitmap copySelection(const Bitmap& picture, Selection& s);

// The free crop name in the list folder: "clip-0" + i + ext for i = 1 ... 9, then "clip-" + i
// (clip-01 ... clip-09, clip-10, clip-11 ...), ext = the extension a save would append.
std::string nextClipName(const AppState& st);

// "Crop selection": copySelection into the work bitmap, saved under nextClipName; the saved file
// is loaded into the current image and listed unmarked at the top unless it is listed already.
// Returns the written file name (the last generated name). Throws what the save or load throw.
std::string cropSelection(AppState& st, ImageViewState& view, const Bitmap& picture);

// "Crop all marked images" with the rectangle rect: every marked entry's file, in list order, is
// cut to the rectangle and saved as "clip_" + its name; the entry is replaced by the marked
// "[X] " + the written name. Clears the scored flag; progress caption "Cropping", total the
// marked count; pumps after every image. The work bitmap holds the last crop; the current
// image the last source. Returns the written names in list order. A failing file stops the loop
// with its error (entries done so far keep their new names; the progress window is closed).
// The files are read from frameFolder (empty: the list folder); the clips go into the list folder.
std::vector<std::string> cropAllMarked(AppState& st, UserPort& ui, const Selection& rect,
                                       Bitmap& work, const std::string& frameFolder = {});
// The entry the command selects afterwards: the first marked one, or -1 when none is marked.
int firstMarkedEntry(const ImageList& list);

}  // namespace tavelon
