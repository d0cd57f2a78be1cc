// The depth and 3D part of the program's windows: the 3D display window and the relief
// parameters opened by the result window's "3D view", "Go" with the stereo outputs, the
// depth-map commands of the Options menu and of the image window's "Edit" menu, and "Info:
// Depth maps and 3D views ". The stereo outputs take the anaglyph mode of the Options menu and
// the animated-GIF dialog's settings.
#pragma once
#include "app/ui/commands.h"
#include "base/random.h"

namespace tavelon {

class TForm3d;
class TFormRelief;

struct View3dWindows {
  TForm3d* form3d = nullptr;
  TFormRelief* relief = nullptr;
};

// Creates the two windows (children of the main window, tool windows that formtotop hides),
// lets the result window's "3D view" open the 3D window, and registers the commands. rng is the
// program's one generator (the relief's dots); it must outlive the windows.
View3dWindows registerView3dCommands(CommandRegistry& r, Shell& shell, Random& rng);

// "Go" of the 3D window: nothing while a command runs; otherwise the core's run (the projection,
// or in hologram mode the hologram stacking with the hologram group's fields and the stacking
// panel's) with the window's fields, the relief fields and the main window's minimum score,
// each stereo pass written in the layout panel's form and shown; the window then shows the
// fields as the run left them.
void goView3d(Shell& shell, TForm3d& w, TFormRelief& relief, Random& rng);

}  // namespace tavelon
