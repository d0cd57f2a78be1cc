// Annotations and framing without a window: the scale bar, drawing a picture (the clipboard's)
// onto another, the larger frame around every marked image, the free "qvenh" name of a saved
// annotation, and the runs that write an annotation at one position into every marked image.
// The text itself is drawn by the window's painter; its placement and names are here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/seriessupport.h"
#include "editing/imageview.h"
#include "raster/bitmap.h"

namespace tavelon {

// Draws src with its top-left corner at (x, y) onto dst (24-bit), clipped to dst; src of
// another format is taken as 24-bit first. dst keeps its size.
void drawBitmapAt(Bitmap& dst, const Bitmap& src, int x, int y);

// The scale bar: every pixel (i, j) with x <= i < x + w and y <= j < y + h inside the picture
// takes the colour. Nothing for w or h of 0 or below.
void drawScaleBar(Bitmap& pic, int x, int y, int w, int h, Colour colour);

// The scale-bar dialog's fields as typed ("Width" EdScaleX, "Height" EdScaleY), the bar colour
// PnTarget and "Apply to all marked images".
struct ScaleBarParams {
  std::string width = "105", height = "10";
  Colour colour = 0;
  bool all = false;
};
// drawScaleBar with the fields read as numbers (ConversionError for a text that is not one).
void drawScaleBar(Bitmap& pic, int x, int y, const ScaleBarParams& p);

// The insert-text dialog's settings that are no font: the text (EdText), "Vertical" and
// "Write on all marked images". The text's top-left corner lies at the click; vertical text
// starts there and runs upward.
struct TextParams {
  std::string text = "TAVELON ";
  bool vertical = false;
  bool all = false;
};

// The free name of a saved annotation: "qvenh-0" + j + ext for j = 1 ... 9, then "qvenh-" + j
// (qvenh-01 ... qvenh-09, qvenh-10 ...), the first that does not exist in the list folder;
// ext = the extension a save would append.
std::string nextQvenhName(const AppState& st);

// The name an annotated marked image is saved under: prefix + name unless name starts with
// prefix already, then its last four characters replaced by ext ("a.jpg" gives "enha.jpg"
// with "enh", "enh#a.jpg" with "enh#").
std::string annotatedName(const std::string& name, const std::string& prefix,
                          const std::string& ext);

// Draws an annotation onto a picture at a position (the text, the bar or the clipboard).
using AnnotationDraw = std::function<void(Bitmap& picture, int x, int y)>;

// Every entry that starts with "[X]", in list order, is loaded, drawn on at (x, y), saved
// under annotatedName(name, prefix, save extension) and replaced by "[X] " + the written name.
// The stacking maps stop belonging to the list. picture (when given) ends as the last annotated
// image. Loading and saving errors stop the loop (entries done keep their new names).
CorrectionReport annotateAllMarked(AppState& st, UserPort& ui, const std::string& prefix, int x,
                                   int y, const AnnotationDraw& draw, Bitmap* picture);

// Saves the shown picture under nextQvenhName and lists "[_] " + the written name at the top
// unless it is listed in that form. Returns the written name.
std::string saveAnnotatedPicture(AppState& st, UserPort& ui, const Bitmap& picture);

// What a "Save" of the text, scale-bar or clipboard dialog did.
struct AnnotationSave {
  bool done = false;         // something was saved (nothing while no click was made)
  std::string imageCaption;  // non-empty: the image window's new caption
  CorrectionReport report;   // the files written
};

// "Save" of the text dialog (and of the scale-bar dialog): nothing while the last click x is
// "none". all: annotateAllMarked with "enh" at the last click position, picture ending as the
// last annotated image; otherwise the picture is saved with saveAnnotatedPicture and the
// caption becomes "TAVELON Image: " + the written name. The changed flag is cleared.
AnnotationSave BNSaveTextClick(AppState& st, UserPort& ui, ImageViewState& view, bool all,
                               Bitmap& picture, const AnnotationDraw& draw);

// "Save" of the clipboard dialog with the clipboard's bitmap clip (nothing when it is empty):
// all: annotateAllMarked with "enh#" at the last click position as it is (also "none", which
// lies at -1, -1); otherwise saveAnnotatedPicture, and the current image takes the picture.
// The changed flag is cleared.
AnnotationSave BnApplyClick(AppState& st, UserPort& ui, ImageViewState& view, bool all,
                            const Bitmap& clip, Bitmap& picture);

// The larger-frame dialog's fields as typed ("New width" EdX, "New height" EdY) and its frame
// colour (Pncolour).
struct FrameParams {
  std::string width, height;
  Colour colour = 0;
};
// The offset of a picture of size in a frame of newSize: (newSize - size + 1) div 2.
int frameOffset(int newSize, int size);
// The frame: a newW x newH picture of the colour with img drawn at (ox, oy), clipped.
Bitmap framePicture(const Bitmap& img, int newW, int newH, int ox, int oy, Colour colour);

// "Go" of the larger frame: nothing (report.ran false) when the new width or height is smaller
// than the shown picture's (pictureW x pictureH); a size above 65535 throws SizeError. Else,
// with the offsets taken once from the shown picture, every marked entry is loaded, framed,
// saved as "qv" + its name and replaced by "[X] " + the written name; the scored flag is
// cleared; progress opened and closed, not polled. picture (when given) ends as the last
// framed image. Fields that are not numbers throw ConversionError before anything is done.
CorrectionReport largerFrame(const FrameParams& p, AppState& st, UserPort& ui, int pictureW,
                             int pictureH, Bitmap* picture);

// The larger-frame dialog on show: EdX, EdY := W + 100, H + 100 and the marked-count label.
std::string frameDefaultWidth(int w);
std::string markedImagesLabel(int marked);

}  // namespace tavelon
