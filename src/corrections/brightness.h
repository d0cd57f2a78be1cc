// Auto brightness and white balance: the brightness index from random samples, the
// correction of every marked image to the brightness of the series' mean, the guess of the
// background colour, and the white-balance transform.
#pragma once
#include <cstdint>

#include "app/appstate.h"
#include "app/userport.h"
#include "base/random.h"
#include "corrections/seriessupport.h"
#include "raster/bitmap.h"

namespace tavelon {

// Round(S / 300000) of 1000 samples in the central 80 % of each dimension (row drawn before
// its column: Random(H*8 div 10) + H div 10, Random(W*8 div 10) + W div 10), where S sums
// 11 blue + 59 green + 30 red. W and H are the bitmap's own size. An empty bitmap draws the
// same numbers and gives 0.
uint8_t brightnessIndex(const Bitmap& bmp, Random& rng);

// Adds d to every byte of every pixel, limited to 0..255; d = 0 leaves the bitmap as it is.
void shiftBrightness(Bitmap& bmp, int d);

// "Auto-adjust brightness" has no fields; the generator is passed in.
struct BrightnessParams {};

// "Auto-adjust brightness": the mean of the marked images (`average`, with its own progress
// window), then every marked image shifted by (index of the mean) - (its own index) and saved
// as "by" + its name (at most 249 characters, without the last four) + the save-as extension
// ("asis" becomes ".bmp"); the entry becomes "[X] " + the written name. Draws the mean's 1000
// samples first, then each frame's in list order. The stop flag cuts only the averaging short;
// every marked image is corrected. Nothing with no marked image.
// The frames are read from frameFolder (empty: the list folder).
CorrectionReport Autoadjustbrightness1Click(const BrightnessParams& p, AppState& st, UserPort& ui,
                                            Random& rng, const std::string& frameFolder = {});

// The background-colour guess: 199 samples (row = Random(H), then column = Random(W), of the
// bitmap's own size), sorted by blue + 4 green + 2 red with bubble passes that swap only a
// strictly greater key, so equal keys keep their order; the 100th is the guess (red in the
// low byte). An empty bitmap draws the same numbers and gives black.
Colour searchbgcolour(const Bitmap& bmp, Random& rng);

// The white-balance coefficients of a target colour: L = (28 Tb + 150 Tg + 77 Tr) div 256 and
// k = (255 (L - t)) div L per channel, truncating toward zero.
struct WhiteBalance {
  int lightness = 0;
  int kB = 0, kG = 0, kR = 0;
};
// Throws Error (kWhiteBalanceTooDark) when the target's lightness is 0.
WhiteBalance whiteBalanceFor(Colour target);
extern const char* const kWhiteBalanceTooDark;

// In place: each channel v + (k * l) div 255 (truncating toward zero), limited to 0..255, with
// l = (28 b + 150 g + 77 r) div 256 of the pixel before it changes. 24-bit bitmaps only
// (others throw Error).
void applyWhiteBalance(Bitmap& bmp, const WhiteBalance& wb);

}  // namespace tavelon
