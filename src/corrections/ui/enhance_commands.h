// The enhancement joined to the program: the image window's "Enhance" opens the enhancement
// window (with its resize dialog as tool windows), "Test", "Apply" (one image or the marked
// series with progress and stop) and "Back", and the main window's "Info: Change image
// parameters".
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

class TFormparam;

// The text of "Info: Change image parameters".
inline constexpr const char* kEnhanceInfoText =
    "Images can be enhanced, cropped etc.\rfrom the image window ([Enhance image] or\r[Edit])";

// "Enhance" of the image window: the main window's parameter panels hide, the progress window
// is told Ready, the result window shows the test caption, the window comes up and tests once.
void Enhanceimage1Click(Shell& shell, TFormparam& form);
// "Test": the slide show stops; every checked operation on a fresh copy of the image window's
// picture; the result window shows it (at its own size after a resize, else at the image
// window's zoom) and the histogram follows. A field that is not a number is reported with
// nothing changed. Returns whether the test ran.
bool BnTestClick(Shell& shell, TFormparam& form);
// "Apply": the window hides; the tested picture is saved (one image) or every marked image is
// tested and saved; list entry 0 is selected, the result window comes to the front with
// "TAVELON Result:" + the name used and "Save result as " and "Print result window " enable.
void BnApplyClick(Shell& shell, TFormparam& form);
// "Back": the slide show stops, the window hides and the image window comes to the front.
void BnCancelClick(Shell& shell, TFormparam& form);

// Creates the windows (owned by the main window), hands "Enhance" to the image window and
// registers "InfoChangeimageparameters1".
void registerEnhanceCommands(CommandRegistry& r, Shell& shell);

}  // namespace tavelon
