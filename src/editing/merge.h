// Merge and stitch: two overlapping pictures joined on a common canvas so that one clicked
// point of each lies on the other; the right picture is drawn over the left one. A pure
// translation: no blending, rotation or scaling.
#pragma once
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

// The merge dialog's fields as typed: the point in the left picture (Edx1, Edy1) and in the
// right one (Edx2, Edy2).
struct MergeParams {
  std::string x1 = "0", y1 = "0", x2 = "0", y2 = "0";
};

// The smaller of a and b compared as 16-bit unsigned numbers; the chosen argument itself is
// returned (so a negative number, large as 16 bits, loses to a positive one).
int min16(int a, int b);

// Canvas size and the two pictures' places on it.
struct MergeLayout {
  int width = 0, height = 0;
  int leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};
// Width = W1 + W2 - min16(x1, x2) - min16(W1 - x1, W2 - x2), height likewise; the left picture
// at x2 - x1 when x1 < x2 (the right one at 0), else the right one at x1 - x2; y the same way.
MergeLayout mergeLayout(int x1, int y1, int x2, int y2, int w1, int h1, int w2, int h2);

// The canvas filled with grey 127, the left picture drawn at its place, then the right one,
// both clipped to the canvas. 24-bit.
Bitmap mergeCanvas(const Bitmap& left, const Bitmap& right, const MergeLayout& layout);

// "Merge": reads the four fields (ConversionError for a text that is not a number), refuses an
// empty canvas or one larger than 65535 pixels a side with an Error naming its size, saves the
// joined picture as "merged" + the save-as extension into the list folder (replacing an earlier
// one) and lists it unmarked at the top unless it is listed, marked or not. merged receives
// the picture. Returns the written file name.
std::string mergeImages(const MergeParams& p, AppState& st, UserPort& ui, const Bitmap& left,
                        const Bitmap& right, Bitmap& merged);

// The four fields from "X1,Y1,X2,Y2" as typed (each part kept as its text); a text without
// exactly four parts, or a part that is not a number, throws ConversionError naming it.
MergeParams mergePointsFromText(const std::string& text);

// The headless form: a and b are file names in frameFolder (ending in '/'; empty: the list
// folder; a the left picture, b the right one), the points as "X1,Y1,X2,Y2" fields. The merged
// picture goes into the list folder. Returns the written file names.
std::vector<std::string> mergeFiles(AppState& st, UserPort& ui, const std::string& a,
                                    const std::string& b, const MergeParams& p,
                                    const std::string& frameFolder = {});

}  // namespace tavelon
