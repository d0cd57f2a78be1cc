// Stereo outputs of a pair of 3D views: the red-cyan anaglyph in four colour mixes, the
// separate pair, the rocking GIF, the combined 2 x 2 panel, side by side ([RL], [LR]), three
// panels ([RLR], [LRL]), and the pair on top of each other or interlaced row by row; the
// names of the generated files and the driver that saves, lists and hands back what to show.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "depth3d/gifanim.h"
#include "raster/bitmap.h"

namespace tavelon {

// ---- anaglyph mixes ----

enum class AnaglyphMode : uint8_t { FullColour, HalfColour, Dubois, StereoPhotoMaker };

// Three output rows (red, green, blue) of six weights in per mille for the left view's red,
// green, blue and the right view's red, green, blue.
using AnaglyphMatrix = std::array<std::array<int, 6>, 3>;
const AnaglyphMatrix& anaglyphMatrix(AnaglyphMode mode);

// The menu: item names and captions, and the parent's caption after a click.
struct AnaglyphItem {
  const char* name;     // "fullcolour", "Halfcolour", "Dubois", "OptimisedSPM1"
  const char* caption;  // "Full colour", "Half colour ", ...
  const char* shown;    // the value in the parent's caption: "Full colour", ...
};
const AnaglyphItem& anaglyphItem(AnaglyphMode mode);
// "[Anaglyph mode]= " + the shown value.
std::string anaglyphMenuCaption(AnaglyphMode mode);
// The mode from the checked items, in this order: Full colour, Half colour, Dubois, else
// Stereo Photo Maker (the start state).
AnaglyphMode anaglyphFromMenu(bool fullChecked, bool halfChecked, bool duboisChecked);

// out := a copy of right, then for rows 0 .. rows - 1 and every pixel of right's width:
// each output channel := (k0 Lr + k1 Lg + k2 Lb + k3 Rr + k4 Rg + k5 Rb) div 1000, 0 below 0,
// 255 above 254. Rows and columns beyond either view are left as copied.
void mixchannels(const Bitmap& left, const Bitmap& right, Bitmap& out, const AnaglyphMatrix& k,
                 int rows);
Bitmap anaglyphImage(const Bitmap& left, const Bitmap& right, AnaglyphMode mode);

// ---- layouts ----

enum class StereoLayout : uint8_t { RedCyan, Separate, Rocking, Panel4, RL, LR, RLR, LRL };

// The layout panel's radio buttons.
struct LayoutControl {
  const char* name;     // "RBCyanred", "RB2sep", ...
  const char* caption;  // "Red-cyan  ", "[R]+[ L]", ... (empty for the panel button)
  const char* hint;
};
const LayoutControl& layoutControl(StereoLayout layout);

// The options of the panel. "[--]" and "Interlaced" count only with [RL] or [LR], and
// "Interlaced" checks "[--]".
struct StereoOptions {
  StereoLayout layout = StereoLayout::RedCyan;
  bool onTop = false;       // CBOnTop "[--]"
  bool interlaced = false;  // CBInterlaced "Interlaced"
  AnaglyphMode anaglyph = AnaglyphMode::StereoPhotoMaker;
};
// The options as the panel's visibility rules leave them.
StereoOptions normalised(StereoOptions o);
// Whether "[--]" and "Interlaced" are visible for the layout.
bool onTopVisible(StereoLayout layout);

// The name code of a combined output: "recy_", "RLLR_", "RL_", "LR_", "RoL_", "LoR_", "RiL_",
// "LiR_", "RLR_", "LRL_"; empty for the separate pair and the rocking GIF (they keep the views'
// own names).
std::string layoutCode(const StereoOptions& options);

// The 2 x 2 panel drawn over picture (which takes width W; its height stays, or becomes H when
// it has none; new columns are black): right and left views (W x H) resized to
// Round(W/2) x Round(H/2), right at (0, 0), left at (W div 2, 0), left at (0, H div 2), right at
// (W div 2, H div 2). What the quarters leave uncovered keeps the picture.
void combinedPanel(Bitmap& picture, const Bitmap& right, const Bitmap& left);
// first at column 0, second at column first's width, on black of twice the width.
Bitmap sideBySide(const Bitmap& first, const Bitmap& second);
// a, b, c at columns 0, W and 2W (W = a's width) on black of three times the width.
Bitmap threePanels(const Bitmap& a, const Bitmap& b, const Bitmap& c);
// Rows 1, 3, 5, ... below second's height - 1 are copied from first into second.
void interlace(const Bitmap& first, Bitmap& second);
// A black picture of second's size; for rows r = 0, 2, 4, ... below its height - 1: row r of
// first goes to row r div 2, row r of second to row r div 2 + height div 2.
Bitmap overunder(const Bitmap& first, const Bitmap& second);

// ---- the stereo step of a 3D pass ----

// What a pass hands over: the two views and the names the 3D window prepared.
struct StereoPass {
  Bitmap right, left;     // right view (angle y1) and left view (angle y2)
  std::string rightName;  // output prefix + viewname(y1), with the save-as extension
  std::string leftName;   // output prefix + viewname(y2)
  std::string edyView;    // viewname(Edy): the parameter part of the anaglyph's name
  std::string meanView;   // viewname((y1 + y2) / 2): the parameter part of combined outputs
  int resultWidth = 0;    // width of the result image
};

// How the result window sizes what it shows.
enum class StereoZoom {
  Keep,           // unchanged
  FitWhenLarger,  // zoom to fit when the window is narrower than the result width or lower
                  // than the image height, else 100
  Fit,            // Round((window width - 28) * 100 / bitmap width)
  Hundred,        // 100
  ImageWindow     // the image window's zoom
};

// What the windows show after the step; the GUI applies it.
struct StereoOutcome {
  std::vector<std::string> written;  // generated files, in the order written
  bool showResult = false;           // the result window's picture := resultPicture
  Bitmap resultPicture;
  std::string resultCaption;  // "TAVELON: " + name (empty: unchanged)
  StereoZoom zoom = StereoZoom::Keep;
  bool resultToFront = false;
  bool showImage = false;  // the image window's picture := imagePicture
  Bitmap imagePicture;
  std::string imageCaption;
  std::string gifPath;  // the rocking GIF, shown animated in the image window
};

// The outputs of the chosen layout: saves through savejpg, adds the files to the list (unmarked
// at the top unless listed), sets the image width (the result width; twice or three times it
// for side by side and three panels, which it keeps) and, for the anaglyph, the last operation
// kind 0. resultPicture is the picture the result window shows now (the combined panel is drawn
// over it). The rocking GIF writes the two views, makes the animation of them with gif's
// interval (left view first), removes the two view files and their entries, and gives the
// other marked entries their marks back.
StereoOutcome stereoOutput(AppState& st, UserPort& ui, StereoPass& pass,
                           const StereoOptions& options, const GifParams& gif,
                           const Bitmap& resultPicture);

}  // namespace tavelon
