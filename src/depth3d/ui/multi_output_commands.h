// The multi-image outputs joined to the main window: "Generate MPO file", "Generate animated
// GIF image" (Ctrl+G), "Start slide show" (F12) through the main window's Timer1, "Slide show
// features", the anaglyph option menu, and the MPO branch of "Add image(s)".
#pragma once
#include "app/ui/commands.h"
#include "depth3d/stereo.h"

namespace tavelon {

class TForm1;
class TForm10;
class TForm14;
class TForm18;

// The anaglyph mode the option menu's checked item gives.
AnaglyphMode anaglyphMode(const TForm1& main);

// "Go" of the GIF dialog: MakeGIF with the dialog's fields through runCommand (fewer than two
// marked: the message, nothing written), then the dialog closes and the image window shows the
// written GIF animated.
void gifGo(Shell& shell, TForm14& dialog);
// "Go" of the MPO dialog: writempo of the two names into the list folder, then the dialog closes.
void mpoGo(Shell& shell, TForm18& dialog);
// "Start slide show": toggles Timer1 at the slide-show dialog's interval.
void Slideshow1Click(Shell& shell, TForm10& slide);

// Creates the three dialogs (owned by the main window, hidden by formtotop), registers the
// menu commands and the anaglyph items, and lets "Add image(s)" split MPO files.
void registerMultiOutputCommands(CommandRegistry& r, Shell& shell);

}  // namespace tavelon
