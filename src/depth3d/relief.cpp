// Relief shading and the byte blend it uses.
#include "depth3d/relief.h"

#include <cmath>

#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {
namespace {

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

}  // namespace

ReliefValues reliefValues(const ReliefParams& p) {
  ReliefValues v;
  v.intensity = strToInt(p.intensity);
  v.density = strToInt(p.density);
  v.overlay = strToInt(p.overlay);
  return v;
}

void blendbitmaps(Bitmap& t, const Bitmap& s, double v) {
  // An overlay of 10 gives v = 0.9, and 1 - 0.9 in doubles falls just below 0.1, so it blends
  // nothing; 11 is the first that does.
  if (std::fabs(1 - v) < 0.1) return;
  if (s.width() != t.width() || s.height() != t.height() || s.format() != t.format())
    throw SizeError("blendbitmaps: the source (" + sizeText(s) + ") does not match the target (" +
                    sizeText(t) + ")");
  // The weight of t in 256ths. With v = 0.6, w is 154; bytes 200 in t and 100 in s give (30800 +
  // 10200) >> 8 = 160.
  const int64_t w = Round(256 * v);
  const int n = t.stride() - 2;  // bytes 0 .. 3W - 3
  parallelRows(1, t.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = t.row(y);
      const uint8_t* a = s.row(y);
      for (int k = 0; k < n; ++k) d[k] = tobyte((w * d[k] - a[k] * (w - 256)) >> 8);
    }
  });
}

void relief(Bitmap& picture, const Bitmap& colourDepth, int a, int b, int o, Random& rng) {
  const int W = picture.width(), H = picture.height();
  if (colourDepth.width() != W || colourDepth.height() != H ||
      colourDepth.format() != PixelFormat::Bgr24 || picture.format() != PixelFormat::Bgr24)
    throw SizeError("Relief: the depth map (" + sizeText(colourDepth) +
                    ") does not match the picture (" + sizeText(picture) + ")");
  // Base: the depth map's green in all three bytes.
  Bitmap base = colourDepth;
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = base.row(y);
      for (int x = 0; x < W; ++x, p += 3) p[0] = p[2] = p[1];
    }
  });
  if (tobyte(o) != 0) {
    Bitmap grey(W, H);
    parallelRows(0, H, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = picture.row(y);
        uint8_t* g = grey.row(y);
        for (int x = 0; x < W; ++x, p += 3, g += 3)
          g[0] = g[1] = g[2] = static_cast<uint8_t>((11 * p[0] + 59 * p[1] + 30 * p[2] + 50) / 100);
      }
    });
    // The relief base keeps 100 - o percent and the picture's grey supplies the rest.
    blendbitmaps(base, grey, static_cast<double>(100 - int64_t(o)) / 100);
  }
  // The slope samples lie up to three pixels away on both diagonal sides, so a margin of three
  // keeps them inside the map.
  if (H >= 7 && W >= 7) {
    const int64_t limit = 100 - int64_t(b);
    // Runs on one thread: the draws come from one generator in row order, and splitting the rows
    // would change which pixels are shaded.
    for (int y = 3; y <= H - 4; ++y) {
      const uint8_t* m1 = colourDepth.row(y - 1);
      const uint8_t* m3 = colourDepth.row(y - 3);
      const uint8_t* p1 = colourDepth.row(y + 1);
      const uint8_t* p3 = colourDepth.row(y + 3);
      uint8_t* d = base.row(y);
      for (int x = 3; x <= W - 4; ++x) {
        // The draw is made for skipped pixels too. With b = 70 the limit is 30: a draw of 29 skips
        // the pixel, 30 shades it.
        if (rng(100) < limit) continue;
        // Read from colourDepth, not base, so pixels already shaded don't affect later slopes.
        const int sum =
            m1[3 * (x - 1) + 1] + m3[3 * (x - 3) + 1] - p1[3 * (x + 1) + 1] - p3[3 * (x + 3) + 1];
        // A positive sum means greater depth values at the upper left and darkens the pixel: sum
        // 50 with a = 80 takes 40 off.
        const int64_t v = Round(static_cast<double>(int64_t(sum) * a) / 100);
        uint8_t* q = d + 3 * x;
        q[0] = q[1] = q[2] = clampbyte(q[0] - v);
      }
    }
  }
  // Only now is the picture replaced, since the grey above needed its original colours.
  picture.swap(base);
  curvechannels(picture, picture, 50, 2);
}

}  // namespace tavelon
