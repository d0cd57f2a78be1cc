// The histogram of the enhancement window: sampling, scaling and smoothing of the bins, and the
// four curves drawn as lines.
#include "corrections/histogram.h"

#include <algorithm>
#include <cstdlib>

#include "raster/arith.h"

namespace tavelon {

// Samples a bitmap into colour bins, turns the counts into four curves and draws them as joined
// line pieces. drawhistogram takes the values from histogramcurves and calls drawline for each
// piece. An empty bitmap, or one with fewer than 3 bytes a pixel, leaves the values at 0 and gives
// flat lines on row 127.
HistogramCurves histogramcurves(const Bitmap& bmp) {
  HistogramCurves h;
  auto& v = h.value;
  const int w = bmp.width(), ht = bmp.height(), bpp = bmp.bytesPerPixel();
  if (!bmp.empty() && bpp >= 3) {
    // The last sample, 49 * (w / 50), stays below w. A side under 50 gives step 0, so its first
    // row or column is sampled 49 times.
    const int sx = w / 50, sy = ht / 50;
    for (int i = 1; i <= 49; ++i) {
      const uint8_t* row = bmp.row(i * sy);
      for (int j = 1; j <= 49; ++j) {
        const uint8_t* p = row + static_cast<size_t>(j * sx) * bpp;
        for (int c = 0; c < 3; ++c) ++v[c][p[c] / 3];
      }
    }
  }
  // Starting at 1 avoids a division by zero when nothing was counted.
  int m = 1;
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 86; ++b) m = std::max(m, v[c][b]);
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 86; ++b) v[c][b] = static_cast<int>(Round(v[c][b] * 128.0 / m));
  // The previous bin is already smoothed: 0, 90, 0, 0 becomes 0, 30, 10, 3. Bins 0 and 85 keep
  // their scaled values, and their lightness stays 0.
  for (int b = 1; b <= 84; ++b) {
    for (int c = 0; c < 3; ++c) v[c][b] = (v[c][b - 1] + v[c][b] + v[c][b + 1]) / 3;
    v[3][b] = (11 * v[0][b] + 59 * v[1][b] + 30 * v[2][b]) / 100;
  }
  return h;
}

void drawline(Bitmap& bmp, int x0, int y0, int x1, int y1, Colour colour) {
  const int bpp = bmp.bytesPerPixel();
  const uint8_t bgr[3] = {blueOf(colour), greenOf(colour), redOf(colour)};
  auto plot = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= bmp.width() || y >= bmp.height()) return;
    uint8_t* p = bmp.row(y) + static_cast<size_t>(x) * bpp;
    if (bpp == 1) {
      p[0] = bgr[2];
      return;
    }
    for (int k = 0; k < 3; ++k) p[k] = bgr[k];
  };
  const int dx = x1 - x0, dy = y1 - y0, n = std::max(std::abs(dx), std::abs(dy));
  // A single point would divide by zero below.
  if (n == 0) {
    plot(x0, y0);
    return;
  }
  for (int t = 0; t <= n; ++t)
    plot(x0 + static_cast<int>(Round(static_cast<double>(t) * dx / n)),
         y0 + static_cast<int>(Round(static_cast<double>(t) * dy / n)));
}

void drawhistogram(const Bitmap& bmp, Bitmap& hist) {
  const HistogramCurves h = histogramcurves(bmp);
  hist.resizeUninitialised(kHistogramWidth, kHistogramHeight, PixelFormat::Bgr24);
  std::fill(hist.data(), hist.data() + hist.byteCount(), uint8_t{240});
  const Colour colours[4] = {makeColour(96, 96, 255), makeColour(96, 255, 96),
                             makeColour(255, 96, 96), makeColour(0, 0, 0)};
  // Bin 0 can hold the full 128, which gives row -1; plot leaves such points out.
  for (int b = 1; b <= 84; ++b)
    for (int c = 0; c < 4; ++c)
      drawline(hist, 2 * (b - 1), 127 - h.value[c][b - 1], 2 * b, 127 - h.value[c][b], colours[c]);
}

}  // namespace tavelon
