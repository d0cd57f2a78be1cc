// The enhancement window's histogram: 86 bins per channel sampled on a 49 x 49 grid, scaled to
// 128, smoothed, and drawn as four curves (blue, green, red, lightness) into a 170 x 128 image.
#pragma once
#include <array>

#include "raster/bitmap.h"

namespace tavelon {

// The histogram image's size and the texts of its labels.
constexpr int kHistogramWidth = 170, kHistogramHeight = 128;
inline constexpr const char* kHistogramTitle = "Histogram";
inline constexpr const char* kHistogramLow = "0 ";
inline constexpr const char* kHistogramHigh = " 255 ";
inline constexpr const char* kHistogramAxis = "RGB values";

// The curve values: value[c][bin] for channels 0 blue, 1 green, 2 red and 3 lightness.
struct HistogramCurves {
  std::array<std::array<int, 86>, 4> value{};
};

// Counts bin = value div 3 at x = j (w div 50), y = i (h div 50), i, j = 1..49, of the 24-bit
// bitmap; scales by 128 over the largest count (Round); smooths bins 1..84 in place as
// (previous + own + next) div 3 and takes their lightness (11 b + 59 g + 30 r) div 100.
HistogramCurves histogramcurves(const Bitmap& bmp);

// hist := 170 x 128, light grey (240, 240, 240), with the curves of bmp drawn as lines from
// (2 (bin - 1), 127 - previous value) to (2 bin, 127 - value) for bins 1..84, per bin blue,
// green, red, lightness; points outside the image are left out.
void drawhistogram(const Bitmap& bmp, Bitmap& hist);

// A line with both end points: pixels t = 0..n, n = max(|dx|, |dy|), at
// (x0 + Round(t dx / n), y0 + Round(t dy / n)); points outside the bitmap are left out.
void drawline(Bitmap& bmp, int x0, int y0, int x1, int y1, Colour colour);

}  // namespace tavelon
