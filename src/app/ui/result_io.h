// What the main window calls on the result and image windows: showing the current image or an
// animated GIF, sizing the result window before a run, showing a list entry, and the File
// menu's "Save result as ", "Save depth map as" and "Print result window ".
#pragma once
#include <QWidget>
#include <string>

#include "app/appstate.h"
#include "app/ui/commands.h"
#include "app/ui/image_window_link.h"
#include "app/userport.h"

namespace tavelon {

class TForm4;
class Bitmap;

// The result window takes the image window's picture size times zoom / 100, its height and its
// scroll positions; shown in front with "Edit" enabled, and "3D view" when the 3D window exists.
void stretch_res_image(TForm4& result, ImageWindowLink& image, double zoom);

// One tick of the main window's synopsis timer: with synopsis on and the two windows' scroll
// positions apart, the image window is redrawn at its zoom, which the result window follows.
// Returns whether it redrew.
bool synopsisTick(AppState& st, TForm4& result, ImageWindowLink& image);

// Step 4 of a list click: keep the view centre, load entry index, show it (animated for ".gif"),
// caption "TAVELON: I m a g e  " + name, redraw at the zoom. A file that cannot be read is
// reported through the port and the picture stays.
void showListEntry(AppState& st, UserPort& ui, ImageWindowLink& image, int index);

// Writes bmp under the chosen path as "Save result as " does: nothing for an empty path or one
// not above " ", nothing unless the user allows overwriting an existing file; otherwise the
// file is written by savejpg into the chosen folder (the save-as extension decides the format),
// the last save folder becomes that folder and the list folder stays. Returns whether written.
bool saveBitmapAs(AppState& st, UserPort& ui, const Bitmap& bmp, const std::string& path);

// The File menu commands with their dialogs. An empty bitmap is reported, not written.
void SaveResult1Click(AppState& st, UserPort& ui, TForm4& result, QWidget* parent);
void Save3Dmap1Click(AppState& st, UserPort& ui, QWidget* parent);
// Prints the result window's picture on one page, one pixel per printer pixel, centred.
void Print1Click(TForm4& result, QWidget* parent);

// Registers the three File menu commands (disabled until a run has a result).
void registerResultCommands(CommandRegistry& r, Shell& shell);

// Where the bitmap goes on a page: left = (page width - w) div 2, top likewise.
struct PagePlace {
  int left = 0, top = 0;
};
PagePlace centreOnPage(int pageW, int pageH, int w, int h);

}  // namespace tavelon
