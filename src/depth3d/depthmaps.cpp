// Flip, grey export and the image window's depth-map commands.
#include "depth3d/depthmaps.h"

#include <cmath>
#include <cstdlib>

#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "stacking/stackrun.h"

namespace tavelon {
namespace {

// Three separate byte writes, so p can stand on any pixel of a 24-bit row; palette entries are
// held in the same byte order as the pixels, blue first.
void setPixel(uint8_t* p, const std::array<uint8_t, 3>& c) {
  p[0] = c[0], p[1] = c[1], p[2] = c[2];
}

// Both maps of the picture's size: the level map blue 0, green 127, red 127 (or grey when
// score is 127), the colour depth map grey.
void startMaps(int w, int h, uint8_t score, Bitmap& levelMap, Bitmap& colourDepth) {
  // reset comes before the fill because it gives each map the picture's size, so whatever the maps
  // held before is gone.
  colourDepth.reset(w, h);
  fillbitmap(colourDepth, makeColour(127, 127, 127));
  levelMap.reset(w, h);
  // score lands in the blue byte and the level in the red byte, which is why the loops below write
  // offsets 0 and 2 of a level map pixel.
  fillbitmap(levelMap, makeColour(127, 127, score));
}

}  // namespace

void flipdepthmap(Bitmap& levelMap, Bitmap& colourDepth, const DepthPalette& palette) {
  // Checked before the first write, so a throw leaves both maps as they were. The loop steps both
  // rows by 3 bytes, which holds only for the 24-bit format.
  if (levelMap.width() != colourDepth.width() || levelMap.height() != colourDepth.height() ||
      levelMap.format() != PixelFormat::Bgr24 || colourDepth.format() != PixelFormat::Bgr24)
    throw SizeError("The depth map and the colour depth map differ in size");
  const int w = levelMap.width();
  parallelRows(0, levelMap.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* l = levelMap.row(y);
      uint8_t* c = colourDepth.row(y);
      for (int x = 0; x < w; ++x, l += 3, c += 3) {
        l[2] = static_cast<uint8_t>(255 - l[2]);
        // l[2] is already the flipped level here. Grey 127 pixels sum to 0 and stay grey, while
        // (10, 60, 200) gives 50 + 140 = 190 and is recoloured.
        if (std::abs(c[0] - c[1]) + std::abs(c[2] - c[1]) > 40) setPixel(c, palette[l[2]]);
      }
    }
  });
}

void greyToDepthMap(const Bitmap& src, const DepthPalette& palette, Bitmap& levelMap,
                    Bitmap& colourDepth) {
  const Bitmap picture = src.format() == PixelFormat::Bgr24 ? Bitmap() : toBgr24(src);
  const Bitmap& I = src.format() == PixelFormat::Bgr24 ? src : picture;
  const int w = I.width(), h = I.height();
  startMaps(w, h, 0, levelMap, colourDepth);
  parallelRows(0, h - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = I.row(y);
      uint8_t* l = levelMap.row(y);
      uint8_t* c = colourDepth.row(y);
      for (int x = 0; x + 1 < w; ++x) {
        const int b = p[3 * x + 3] - 127, g = p[3 * x + 4] - 127, r = p[3 * x + 5] - 127;
        const int bg = p[3 * x + 3] - p[3 * x + 4], rg = p[3 * x + 5] - p[3 * x + 4];
        // For pure greys only the first test can pass: 144 gives 3 * 17 * 17 = 867 and stays
        // unmarked, 145 gives 3 * 18 * 18 = 972 and marks.
        if (b * b + g * g + r * r > 900 || bg * bg + rg * rg > 400) {
          const uint8_t level = static_cast<uint8_t>(255 - p[3 * x + 1]);
          // The pairs overlap, so x must run left to right: the next passing step overwrites x + 1
          // with its own level, and after the last passing step x + 1 keeps the level of its left
          // neighbour.
          for (int k = x; k <= x + 1; ++k) {
            l[3 * k] = 127;
            l[3 * k + 2] = level;
            setPixel(c + 3 * k, palette[level]);
          }
        }
      }
    }
  });
}

void darknessToDepthMap(const Bitmap& src, const DepthPalette& palette, Bitmap& levelMap,
                        Bitmap& colourDepth) {
  const Bitmap picture = src.format() == PixelFormat::Bgr24 ? Bitmap() : toBgr24(src);
  const Bitmap& J = src.format() == PixelFormat::Bgr24 ? src : picture;
  const int w = J.width(), h = J.height();
  startMaps(w, h, 127, levelMap, colourDepth);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = J.row(y);
      uint8_t* l = levelMap.row(y);
      uint8_t* c = colourDepth.row(y);
      for (int x = 0; x + 2 < w; ++x) {
        // A sum of 61 gives 20.33, so t = 20 and the level is 235. Thirds never fall on a half, so
        // the rounding of halves plays no part.
        const int t = static_cast<int>(Round((p[3 * x] + p[3 * x + 1] + p[3 * x + 2]) / 3.0));
        const uint8_t level = static_cast<uint8_t>(255 - t);
        l[3 * x] = 127;
        l[3 * x + 2] = level;
        setPixel(c + 3 * x, palette[level]);
        // The next step overwrites this pixel, so it lasts only at x = w - 3, where it colours
        // column w - 2. The last column stays grey, as does a whole picture narrower than 3.
        setPixel(c + 3 * x + 3, palette[level]);
      }
    }
  });
}

bool Flipdepthmap1Click(AppState& st) {
  if (!st.depthMapPresent) return false;
  flipdepthmap(st.bm.levelMap, st.bm.colourDepth, st.depthPalette);
  return true;
}

std::string Setdepthmaptogreyscale1Click(AppState& st, UserPort& ui) {
  return stacking::exportDepthGrey(st, ui);
}

void Copyto2Dmap1Click(AppState& st, UserPort& ui, const Bitmap& picture) {
  // Converted first, so greyToDepthMap gets a 24-bit picture and reads it without a second
  // conversion.
  st.bm.current = toBgr24(picture);
  st.imageWidth = toword(picture.width());
  st.imageHeight = toword(picture.height());
  greyToDepthMap(st.bm.current, st.depthPalette, st.bm.levelMap, st.bm.colourDepth);
  ui.showResult(st.bm.current, "");
  ui.showResult(st.bm.colourDepth, "");
  // Set last, so an exception on the way does not announce a depth map.
  st.depthMapPresent = true;
}

void ransformtodepthmap1Click(AppState& st, UserPort& ui, const Bitmap& picture) {
  // Held locally, so the current image is left alone, unlike in Copyto2Dmap1Click.
  const Bitmap J = toBgr24(picture);
  st.imageWidth = toword(J.width());
  st.imageHeight = toword(J.height());
  darknessToDepthMap(J, st.depthPalette, st.bm.levelMap, st.bm.colourDepth);
  ui.showResult(J, "");
  ui.showResult(st.bm.colourDepth, "");
  st.depthMapPresent = true;
}

void Copytoresultwindow1Click(AppState& st, UserPort& ui, const Bitmap& picture) {
  st.bm.result = toBgr24(picture);
  st.bm.background = st.bm.result;
  ui.showResult(st.bm.result, "");
  st.stackResultPresent = true;
}

}  // namespace tavelon
