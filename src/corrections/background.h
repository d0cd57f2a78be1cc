// Corrections with the first marked image as reference: background / flat field (mode 5),
// adding or subtracting the first image (mode 9), the white-balance run (mode 10) of the
// "Set background etc." panel, and "Divide by 1st image".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/seriessupport.h"
#include "raster/bitmap.h"

namespace tavelon {

// The panel's fields as the user left them. mode is the last operation kind the opener set:
// kOpSetBackground (5), kOpAddSubtract (9) or kOpWhiteBalance (10).
struct BackgroundParams {
  uint8_t mode = kOpSetBackground;
  std::string factorText = "-1";              // EdFactor, as typed ("0,5" and "0.5" both work)
  Colour target = makeColour(128, 128, 128);  // PnBgColor
};

// F = Round(value * 256) of the factor text, in 1/256 steps. Throws ConversionError for a text
// that is not a number. F beyond +-2^32 is held there (its effect on a byte is the same).
int64_t factorFromText(const std::string& text, bool decimalComma);

// The difference image of a run as one signed shift per channel byte: a frame byte v becomes
// v + shift, limited to 0..255. Shifts beyond the byte range are held at +256 / -257, which
// limit every byte the same way.
struct DifferencePlane {
  int width = 0, height = 0;
  std::vector<int16_t> shift;  // width * 3 per row
};

// Mode 9: m = (F b) div 256 with its lowest bit cleared (added) for F > 0, (|F| b) div 256 with
// its lowest bit set (subtracted) for F <= 0.
DifferencePlane addSubtractDifference(const Bitmap& first, int64_t factor);
// Mode 5: m = (b - t) with its lowest bit set (subtracted) where b >= t, else (t - b) with its
// lowest bit cleared (added); the frame then gets (m |F|) div 256 added or subtracted.
DifferencePlane backgroundDifference(const Bitmap& first, Colour target, int64_t factor);
// Every byte v of the frame := v + shift, limited to 0..255. A frame of another size than the
// first image throws SizeError and stays as it was.
void applyDifference(Bitmap& frame, const DifferencePlane& diff);

// What a panel opener decided: whether the panel opens, its caption, and whether the target
// colour is guessed anew (searchbgcolour on the image window's picture) or copied from the
// colour dialog's current colour.
struct BackgroundOpening {
  bool opens = false;
  std::string caption;
  bool guessTarget = false;
};
// The openers of the panel ("Set background/flat-field ", "Add or subtract 1st image", "Set
// white balance") for mode 5, 9 or 10: modes 5 and 9 need 2 marked images, mode 10 one; with
// fewer nothing changes. Otherwise the last operation kind becomes the mode; the target is
// guessed in modes 5 and 10 unless the mode already was the same (then it is copied).
BackgroundOpening openBackgroundPanel(AppState& st, uint8_t mode);

// "Go" of the panel (BnGObgClick). Reads the factor first (a bad text throws ConversionError
// before anything is read or written) and, in mode 10, refuses a target of lightness 0 (Error,
// nothing read or written). Then save-as "asis" becomes ".bmp"; the first marked image is the
// reference; every following marked image (mode 10: every marked image) is corrected into
// st.bm.result and saved as output prefix + its name (at most 250 characters, without the
// last four) + the save-as extension; the k-th output goes to list position k unless the list
// holds that name. Does not poll the stop flag. Nothing with no marked image.
// The frames are read from frameFolder (empty: the list folder), also in the divide run.
CorrectionReport BnGObgClick(const BackgroundParams& p, AppState& st, UserPort& ui,
                             const std::string& frameFolder = {});

// Every byte v := Round(v (255.5 - d) / 255) limited to 255, d the mask byte at the same place.
// A mask of another size throws SizeError and the frame stays as it was.
void divideByMask(Bitmap& frame, const Bitmap& mask);

// "Divide by 1st image" has no fields.
struct DivideParams {};

// "Divide by 1st image": the first marked image is the mask; every further marked image is
// divided, saved as "div" + its name (at most 249 characters, without the last four) + the
// save-as extension ("asis" becomes ".bmp") and inserted unmarked at position 0 unless there.
// The last written file is loaded again and shown in the image window. Nothing with no marked
// image; with one, nothing is written.
CorrectionReport Divideby1stimage1Click(const DivideParams& p, AppState& st, UserPort& ui,
                                       const std::string& frameFolder = {});

}  // namespace tavelon
