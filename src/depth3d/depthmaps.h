// Small operations around the level map and the colour depth map: flipping the depth sense,
// the grey export, and the image window's commands that turn its picture into a depth map or
// into the stacked result.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

using DepthPalette = std::array<std::array<uint8_t, 3>, 257>;

// level := 255 - level in the level map; a colour depth map pixel whose |blue - green| +
// |red - green| is above 40 becomes palette entry (new level). Maps of different sizes throw
// SizeError.
void flipdepthmap(Bitmap& levelMap, Bitmap& colourDepth, const DepthPalette& palette);

// A picture that is neither mid grey nor colourless marks depth. levelMap and colourDepth
// become the picture's size: level map blue 0, green 127, red 127; colour depth map grey 127.
// For rows 0..H-2 and x = 0..W-2 in order: when pixel x + 1 passes the test
// ((B'-127)^2 + (G'-127)^2 + (R'-127)^2 > 900 or (B'-G')^2 + (R'-G')^2 > 400), pixels x and
// x + 1 get score 127 and level 255 - G (G the green of pixel x), and palette entry 255 - G.
void greyToDepthMap(const Bitmap& picture, const DepthPalette& palette, Bitmap& levelMap,
                    Bitmap& colourDepth);

// Darkness as depth: both maps become the picture's size, grey 127 (score and level 127); for
// every row and x = 0..W-3: t = Round((b + g + r) / 3) of pixel x; the level map's pixel x
// gets score 127, level 255 - t; colour depth map pixels x and x + 1 palette entry 255 - t.
void darknessToDepthMap(const Bitmap& picture, const DepthPalette& palette, Bitmap& levelMap,
                        Bitmap& colourDepth);

// "Flip depth map": only when a depth map is present; returns whether it flipped.
bool Flipdepthmap1Click(AppState& st);

// "Export depth map as grey bitmap": writes list folder + "depthmap_grey.bmp" (each pixel's
// bytes 255 - level) when a depth map is present, then loads that file into the current image,
// puts it unmarked at the top of the list when new and shows it. A missing file throws
// FileError. Returns the path.
std::string Setdepthmaptogreyscale1Click(AppState& st, UserPort& ui);

// "Use as depth map (grey -> no detail)" on the image window's picture: current image := the
// picture, image size := its size, greyToDepthMap into the shared maps, the result window shows
// the picture and then the colour depth map; depth map present := set.
void Copyto2Dmap1Click(AppState& st, UserPort& ui, const Bitmap& picture);

// "Transform darkness -> depth map" on the image window's picture (a 24-bit copy of it):
// image size := its size, darknessToDepthMap into the shared maps, the result window shows the
// copy and then the colour depth map; depth map present := set.
void ransformtodepthmap1Click(AppState& st, UserPort& ui, const Bitmap& picture);

// "Copy to right window (= stacked image) ": result image and background image := the picture;
// the result window shows it; stack result present := set. (The window then runs its flip
// command once when its caption contains "map".)
void Copytoresultwindow1Click(AppState& st, UserPort& ui, const Bitmap& picture);

// "3D view" of the result window is enabled when both a depth map and a stacked image exist.
inline bool view3dEnabled(const AppState& st) {
  return st.depthMapPresent && st.stackResultPresent;
}

}  // namespace tavelon
