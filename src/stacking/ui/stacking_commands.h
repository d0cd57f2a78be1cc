// The stacking's part of the program's windows: its panel in GBSharp, "Set stacking parameters "
// (F2), "Stack with current parameters" (Ctrl+F1) and the panel's "Go" run through runCommand.
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

class StackingPanel;

// Puts the panel into the main window's GBSharp, connects its buttons and registers the two
// commands. Returns the panel (owned by GBSharp).
StackingPanel* registerStackingCommands(CommandRegistry& r, Shell& shell);

// The panel's "Go": field texts are converted first (a text that is not a number is reported
// before any window changes), the result window takes the image window's size at its zoom, the
// core run (BnGoStackClick) with the panel's fields, then the windows and menus as a finished
// run leaves them. Does nothing while a command runs or with fewer than two marked images.
void goStack(Shell& shell, StackingPanel& panel);

}  // namespace tavelon
