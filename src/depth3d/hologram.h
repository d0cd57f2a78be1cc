// Hologram stacking, the second mode of the 3D window: the marked frames themselves are read
// for the chosen view, from the farthest to the nearest, and every pixel that is sharpest in
// a frame (or matches a target colour) is drawn, turned and with perspective, as a thin layer
// at that frame's depth. Also the hologram depth view, the layer files with alpha and "Go".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "base/random.h"
#include "depth3d/projection.h"
#include "depth3d/stereo.h"
#include "depth3d/view3d.h"
#include "raster/bitmap.h"

namespace tavelon {

// The fields of "Hologram parameters" (GBSkeleton) as typed, with their start values, and the
// main window's stacking fields the run reads.
struct HologramParams {
  bool colourMode = false;                // RBcolor "Based on target colour" (else RBSharp)
  std::string radius = "1";               // Edff2 "Filter radius"
  std::string minContrast = "15";         // EdMincont "Minimum contrast"
  Colour target = makeColour(0, 128, 0);  // PnTarget "Click to select colour": green
  std::string tolerance = "20";           // Edtolerance "Tolerance"
  bool saveMap = false;                   // CBHoloMap "Save depth map"
  bool exportLayers = false;              // CBExportLayers "Export layers"
  // The main window's stacking panel as it is at "Go".
  std::string patch = "0";        // EdSmooth: patch radius R
  std::string preference = "30";  // Edpref
  bool preferLow = false;         // Cblow "Lo"
  bool preferHigh = false;        // Cbhigh "Hi"
  bool autoEnhance = false;       // CBAutoenhance
  // Folder the frames are read from, ending in '/'; empty: the list folder (the command line
  // writes elsewhere and reads the frames where they are). Outputs go into the list folder.
  std::string frameFolder;
};

// The numbers of the fields, read when a run starts.
struct HologramValues {
  bool colourMode = false;
  int radius = 1;        // Edff2 clamped to 1..10 (0 and negative values count as 1)
  int threshold = 45;    // sharp areas: 3 x EdMincont as a full integer; colour: 255 - tolerance
                         // as a byte
  int patch = 0;         // EdSmooth
  double slope = -0.02;  // the preference slope f of the level factor
  Colour target = makeColour(0, 128, 0);
};
// Throws ConversionError for a text that is not an integer.
HologramValues hologramValues(const HologramParams& h);

// Choosing "Hologram stacking" copies the main window's fixed filter mix (EdWA) into Edff2 and
// its minimum score into EdMincont when that is above 5 (a text that is no integer is left
// out).
void copyStackFields(HologramParams& h, const std::string& fixedMixText,
                     const std::string& minScoreText);

// ---- masks ----

// The level factor q := 1 - f (b - 127) / 255 of a frame at list position i of n marked
// entries, b = Round(i * 255 / n).
double hologramLevelFactor(double slope, int listPosition, int marked);

// The mask of a frame (8-bit, frame size): sharp areas at the level factor q, or closeness to
// the target colour, then the patches of EdSmooth. In sharp-area mode the background-colour
// guess makes its 398 draws first, though its colour is not used.
void framemask(const Bitmap& frame, const HologramValues& v, double q, Random& rng, Bitmap& mask);
// The steps alone: the sharp-area response (radius 1..9), the colour closeness, the patches.
void sharpmask(const Bitmap& frame, int radius, double q, Bitmap& mask);
void colourmask(const Bitmap& frame, Colour target, Bitmap& mask);
void maskpatches(Bitmap& mask, int threshold, int patch);

// ---- drawing ----

struct HologramScratch;

// Where points go: the views (the left one only for stereo), hologram map 1 (the right view's
// depth view, nullptr without "Save depth map") with its colour, the frames in the last stack.
struct HologramCanvas {
  ProjectionGeometry g;
  Bitmap* right = nullptr;
  Bitmap* left = nullptr;
  Bitmap* map = nullptr;
  uint8_t mapColour[3] = {127, 127, 127};  // blue, green, red
  int frames = 1;                          // F
  // Work space of the layers, kept from one layer to the next (made on first use).
  std::shared_ptr<HologramScratch> scratch;
};

// One point of source pixel (x, y) at depth index d in colour bgr: Z := Round(d / F zl - zl / 2),
// turned as the projection turns its points; drawn into the right view (and the map) at row
// H - r0, column c when 10 <= r0 < H - 9 and 3 < c < W - 9, into the left view at column c2
// when 2 < c2 < W - 6.
void drawpoint(HologramCanvas& cv, int x, int y, double depth, const uint8_t* bgr);

// The three frames of the sliding window: colours (24-bit) and masks (8-bit).
struct LayerFrames {
  const Bitmap* prevColour = nullptr;
  const Bitmap* colour = nullptr;
  const Bitmap* nextColour = nullptr;
  const Bitmap* prevMask = nullptr;
  const Bitmap* mask = nullptr;
  const Bitmap* nextMask = nullptr;
};
// The layer of frame k: for rows and columns e = 2r (as a byte) to size - e - 1, pixels whose
// mask is at least t and the previous frame's, and above the next frame's, are drawn in the
// colour (4 current + previous + next + 3) div 6 at the ten depth indices k + 0.5 ... k - 0.4;
// layer (when given, frame size, black) takes the current colour there. Source rows are
// computed in parallel and written in row order: the bytes do not depend on the thread count.
void drawlayer(HologramCanvas& cv, const LayerFrames& f, int k, int threshold, int radius,
               Bitmap* layer);

// The background as a plane in the middle of the stack: every pixel of rows 1..H-1 and
// columns 2..W-2 drawn at depth index n div 2 (n marked frames).
void backgroundplane(HologramCanvas& cv, const Bitmap& background, int marked);

// Whether the frames are taken farthest first (the object seen from the front):
// cos(ax) cos(ay1) > 0.
bool farthestFirst(const ProjectionGeometry& g);

// ---- layers and names ----

// The 32-bit layer of frame k of n: black pixels next to a drawn pixel take its colour (left,
// right, three above, three below; read from a copy, later pixels in row order win), then
// alpha := Round(k * 255 / n) everywhere.
Bitmap layerimage(const Bitmap& layer, int k, int marked);
// "Rad" + Edff2 + "_Min" + EdMincont + "_Layer_" + k with "00" in front below 10 and "0" below
// 100 + ".bmp".
std::string layerFileName(const HologramParams& h, int k);
// "qvHoloMap_rad" + Edff2 + "_min" + EdMincont + "_y" + Edy ["_p" + EdSmooth] ["_Lo" + Edpref]
// ["_Hi" + Edpref]: always "qv", whatever the output prefix; without the extension.
std::string holoMapName(const View3dParams& p, const HologramParams& h);
// The parameter part of a hologram view's name: "holo_zax" + Edzf + "_vie" + EdAspect + "_rad"
// + Edff2 + "_min" + EdMincont ["_p" + EdSmooth] ["_Lo" + Edpref] ["_Hi" + Edpref] ["_enh"]
// ["_" + threedigits(pass)] + "_x" + Edx + "_y" + angleY + "_z" + Edz + saveAs.
std::string hologramViewname(const View3dParams& p, const HologramParams& h, double angleY,
                             int passCounter, const std::string& saveAs);

// ---- the run ----

// The stereo outputs of a pass, given the pass's views and names; returns the files written.
using HologramStereo = StereoOutput;

// The information text with fewer than two marked entries.
extern const char* const kMissingMarkedImages;
// The result window's caption while the hologram is built.
extern const char* const kHologramCaption;

// What one run did.
struct HologramReport {
  bool ran = false;
  std::vector<std::string> written;  // every file written (views, maps, layers), in order
  int passes = 0;
  int layers = 0;  // layers exported (their files are not listed)
  bool stopped = false;
  int framesDone = 0;  // frames read, for the progress
};

// One pass: the views at angles y1 (right) and y2 (left) for the fields as they are now. Loads
// the marked frames one after the other into the current image (which holds the last one
// afterwards), writes the layer files (each also as a PNG with alpha when saving as PNG) and the
// hologram map (listed) as asked, and notes them in rep. total is the progress total. Throws Error
// with fewer than two marked entries, SizeError for a frame whose size is not the result's.
ProjectedViews hologramViews(AppState& st, UserPort& ui, const View3dParams& p,
                             const HologramParams& h, double angleY1, double angleY2, Random& rng,
                             HologramReport& rep, int total);

// "Go" in hologram mode: "Missing marked images" with fewer than 2 marked entries, the
// information box of the plain projection without a stacked image and depth map. Reads every
// field first (ConversionError before anything changes), then the passes as the plain run
// does them (relief, angles, checknumbers, the hologram, names, saving and listing or the
// stereo outputs, the next angle of a stepwise series). p keeps the fields as shown after.
HologramReport hologramRun(AppState& st, UserPort& ui, View3dParams& p, const HologramParams& h,
                           Random& rng, const HologramStereo& stereo = {});

}  // namespace tavelon
