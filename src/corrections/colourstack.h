// Colour-based stacking: at every pixel the frame whose neighbourhood comes closest to a target
// colour wins; the result, its score map and a coloured depth map of the winning frames.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

// The panel "Colour stacking parameters" and the target colour as the colour dialog shows it.
// The three texts are the dialog's fields EdR, EdG, EdB as typed: their values (0..255) are
// the target colour and the texts themselves go into the file names.
struct ColourStackParams {
  std::string red = "0", green = "0", blue = "0";
  bool strip = false;  // CBFilter "Strip non-target part"
};

// Channel indices of a 24-bit pixel.
enum Channel : uint8_t { kBlue = 0, kGreen = 1, kRed = 2 };

// The strongest, middle and weakest channel of the target and the two differences (as bytes)
// that recolour a pixel to the target's hue.
struct ChannelOrder {
  uint8_t hi = kBlue, mid = kGreen, lo = kRed;
  uint8_t dmid = 0, dlo = 0;
};
// The order with its tie rules: with blue < green, hi is green when red < green (then mid is
// red when blue < red, else blue), else red over green over blue; with blue >= green, hi is red
// over blue over green when blue < red, else blue (mid red when green < red, else green).
// target holds blue, green, red.
ChannelOrder channelOrder(const std::array<uint8_t, 3>& target);

// The level of the i-th of n frames: Round(i * 255 / n), the product taken first.
int colourLevel(int i, int n);

// The bitmaps one colour stacking works on; all of the first frame's size.
struct ColourStackMaps {
  Bitmap* result;  // starts as the first frame
  Bitmap* score;   // byte 0 best D, byte 1 best F, byte 2 level
  Bitmap* depth;   // depth palette colour of the winning level
};
// Sets up the three maps from the first frame: result := frame, score and depth := every pixel
// blue 255, green 255, red 0.
void startColourMaps(const Bitmap& first, const ColourStackMaps& m);
// Merges one frame into the maps: every interior pixel (rows 1..H-2, columns 1..W-2) whose
// distance D + F to the target is strictly below the best so far takes the frame's pixel, the
// distances, the level and palette entry level. Rows in parallel. A frame of another size
// throws SizeError.
void mergeColourFrame(const Bitmap& frame, const std::array<uint8_t, 3>& target,
                      const ChannelOrder& order, int level,
                      const std::array<std::array<uint8_t, 3>, 257>& palette,
                      const ColourStackMaps& m);
// "Strip non-target part": every pixel keeps its hi channel h; mid := h - dmid when dmid < h,
// else 0; lo := h - dlo when dlo < h, else 0.
void stripNonTarget(Bitmap& result, const ChannelOrder& order);

// The file names before savejpg: prefix + "col_r" + R + "_g" + G + "_b" + B + original-name
// part + save-as extension, and the same with "map_r" for the depth map.
std::string colourResultName(const AppState& st, const ColourStackParams& p);
std::string colourDepthName(const AppState& st, const ColourStackParams& p);

// What one run did.
struct ColourStackReport {
  bool ran = false;                   // false: no marked image
  int frames = 0;                     // frames merged
  bool stopped = false;               // the stop flag ended the run early
  std::string resultFile, depthFile;  // the written names (depthFile empty when not saved)
};

// "Go" of the panel: with no marked image nothing happens. Otherwise sets the original-name
// part, starts the progress protocol ("Colour stacking", one count per marked image), runs
// StackColours and remembers the number of frames behind the depth map. work, when given, is
// the image window's work bitmap and takes a copy of the result. The texts are read first: one
// that is not an integer throws ConversionError, a value outside 0..255 Error, before anything
// is loaded. Load, size and save errors propagate after the progress window has closed.
// The frames are read from frameFolder (empty: the list folder); the outputs go into the list
// folder.
ColourStackReport BnColorStartClick(AppState& st, UserPort& ui, const ColourStackParams& p,
                                    Bitmap* work = nullptr, const std::string& frameFolder = {});

// The stacking pass itself: the maps in st.bm.result, st.bm.levelMap (score map) and
// st.bm.colourDepth; saving, list entries, the background image and the present flags.
// Polls st.stop after each frame.
ColourStackReport StackColours(AppState& st, UserPort& ui, const ColourStackParams& p,
                               const std::string& frameFolder = {});

// The target colour (blue, green, red) of the texts; throws as BnColorStartClick.
std::array<uint8_t, 3> colourTarget(const ColourStackParams& p);

}  // namespace tavelon
