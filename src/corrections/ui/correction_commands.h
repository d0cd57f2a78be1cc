// The series corrections' part of the program's windows: "Average marked images" (F4),
// "Insert intermediate images" (F5), "Auto-adjust brightness" (F7), the three openers of the
// "Set background etc." panel ("Set white balance" F8, "Add or subtract 1st image" F9, "Set
// background/flat-field " F10) with its "Go", and "Divide by 1st image" (F11).
#pragma once
#include <cstdint>

#include "app/ui/commands.h"
#include "base/random.h"

namespace tavelon {

class BackgroundPanel;

// The seed of the program's generator: the clock at start.
uint64_t clockSeed();

// Puts the panel into the main window's GBbackground, connects its buttons and its colour
// panel, and registers the seven commands. rng is the program's one generator (brightness
// samples and the background-colour guess); it must outlive the registry. Returns the panel
// (owned by GBbackground).
BackgroundPanel* registerCorrectionCommands(CommandRegistry& r, Shell& shell, Random& rng);

// An opener of the panel for mode kOpSetBackground, kOpAddSubtract or kOpWhiteBalance: with
// too few marked images (or while a command runs) nothing; otherwise the caption and the
// mode's controls, the target colour guessed from the image window's picture or copied from
// the colour picker, and the panel in front at left 406 with the focus on "Go".
void openBackground(Shell& shell, BackgroundPanel& panel, Random& rng, uint8_t mode);

// The panel's "Go" in the last operation kind's mode: the factor text (and in white-balance
// mode the target) is checked before any window changes, then the core run, then the result
// window in front with its result picture, "Edit" enabled and the flip command disabled.
void goBackground(Shell& shell, BackgroundPanel& panel);

}  // namespace tavelon
