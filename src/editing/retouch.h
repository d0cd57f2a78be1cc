// The retouch brushes without a window: the per-pixel rules of paintbrush, blur, sharpen, clean
// background, clone within the image and clone to the result image (with its depth map), the
// colour and brush dialog's field rules, calculate_colours, and the end of a retouch editing
// (EdbrushExit). Every stroke event works inside its brush square only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "base/random.h"
#include "editing/imageview.h"
#include "raster/bitmap.h"

namespace tavelon {

// s = (3 r) div 4, the radius of the painted disc.
inline int brushInner(int r) {
  return (3 * r) / 4;
}

// The picture rectangle (x1, y1 inclusive, x2, y2 exclusive) a stroke event at (x, y) may
// change, held to a w x h picture (empty when nothing lies inside): the brush square, for the
// blur the square its samples reach.
Box strokeBox(int x, int y, int r, int w, int h);

// Paintbrush: pixels with s < 4 or d <= s move toward the paint colour with v = Round(q*q*32 + 3),
// q = d / r, and a further quarter step when within a channel sum of 23.
void paintbrushStroke(Bitmap& pic, int x, int y, int r, Colour paint);

// Blur: ((s div 4) + 4)^2 samples when r < y < H - r and r < x < W - r; each sample draws
// y', x', t, u (four numbers of rnd) and is skipped, after drawing, when its pixel or a tap lies
// outside the picture. Reads see the earlier samples of the same event.
void blurStroke(Bitmap& pic, int x, int y, int r, Random& rnd);

// The sharpened copy made when "Sharpen" is chosen: unsharp mask at step 2, strength 90.
void makeSharpenedCopy(const Bitmap& pic, Bitmap& sharp);
// Sharpen: pixels with s < 4 or d < r move toward the sharpened copy, u = Round(q*q*20 + 16).
void sharpenStroke(Bitmap& pic, const Bitmap& sharp, int x, int y, int r);

// The derived values of the clean-background dialog.
struct CleanColours {
  Colour selected = 0;  // S, the colour to remove
  uint8_t sB = 0, sG = 0, sR = 0, sY = 0;
  uint16_t tolBright = 60, tolColour = 45;  // TB, TC
  Colour background = 0;                    // K, the replacement colour
  uint8_t kB = 0, kG = 0, kR = 0;
};
// calculate_colours: the bytes and brightness of S, the two ranges from their field texts
// (ConversionError for a text that is not a number; stored 16-bit), the bytes of K.
CleanColours calculate_colours(Colour selected, Colour background, const std::string& tolBright,
                               const std::string& tolColour);
// Clean background: every pixel of the square with s < 4 or d <= s whose state at the stroke
// start (undo) matches S within the ranges moves toward K with weight g (255 for d <= 3, else
// 255 - Round(q*q*255), negative weights as they come; the byte is bits 8..15 of the 32-bit sum).
void cleanBackgroundStroke(Bitmap& pic, const Bitmap& undo, int x, int y, int r,
                           const CleanColours& c);

// Clone within the image: for d < s the picture pixel at brush position - (offX, offY) moves
// toward the undo bitmap's pixel at the brush position, w = Round(13 d / r + 4), and halfway
// more when within a channel sum of 23. (offX, offY) = G - F in pixels.
void cloneWithinStroke(Bitmap& pic, const Bitmap& undo, int x, int y, int r, int offX, int offY);

// The depth palette index of clone to result: m * 255 div marked, or -1 when nothing is marked
// (the depth map is then left alone).
int clonePaletteIndex(int m, int marked);
// Clone to result: for d < s the result pixel at brush position + (dx, dy) moves toward the
// image pixel at the brush position; with depth (non-null) the depth pixel at the brush position
// moves toward the palette colour pal (bytes blue, green, red).
void cloneToResultStroke(const Bitmap& image, Bitmap& result, Bitmap* depth, int x, int y, int r,
                         int dx, int dy, const std::array<uint8_t, 3>& pal);

// The colour and brush dialog's fields.
// PnRed / PnGreen / PnBlue: "0" becomes "255", any other text "0".
std::string switchedChannelText(const std::string& text);
// The paint colour R + 256 G + 65536 B, or nothing when a text sorts below "0" as a string.
// Throws ConversionError for a text not below "0" that is not a number.
std::optional<Colour> paintFromFields(const std::string& r, const std::string& g,
                                      const std::string& b);
// The brush field's arrows: up doubles while below 256, down halves while above 1.
int brushArrowUp(int v);
int brushArrowDown(int v);

// What EdbrushExit did, for the windows to show.
struct BrushExit {
  bool saved = false;             // a file was written
  bool cancelled = false;         // the overwrite question was answered Cancel
  bool hideColourDialog = false;  // step 3: nothing was saved
  std::string imageCaption;       // non-empty: the image window's new caption
  std::string resultCaption;      // non-empty: the result window's new caption
  std::string labelName;          // non-empty: both dialogs' Label13 show it
};
// EdbrushExit (exmod 0 discard, 1 save with a new name, 2 overwrite) on the core state:
// picture is the image window's picture, resultPicture the result window's (tool 2). Saves and
// lists as the editing demands and clears the changed flag. A failing save throws its
// FileError and keeps the changed flag, so nothing is lost.
BrushExit edbrushExit(AppState& st, ImageViewState& view, UserPort& ui, int exmod,
                      const Bitmap& picture, const Bitmap& resultPicture);
// The save-as extension from a name's own: ".jpg", ".png", ".gif" when the lower-cased name ends
// so, else ".bmp".
std::string extensionOfName(const std::string& name);

}  // namespace tavelon
