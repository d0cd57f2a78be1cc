// The side-by-side commands of the main window's "Stack operations" menu: mounting two marked
// images and splitting every marked side-by-side picture, run by the image window's annotation
// controller, whose text, scale-bar and clipboard dialogs the main window's tool windows hide.
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

// "Mountimagessidebyside1" (enabled with two or more marked images) and
// "SplitallmarkedSBSimages1" (one or more), through runCommand.
void registerSideBySideCommands(CommandRegistry& r, Shell& shell);

}  // namespace tavelon
