// The alignment's part of the program's windows: "Auto-align positions && resize" (F6) in
// "Stack operations" and its three options in the Options menu, whose captions follow the state.
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

class TForm1;

// The three options ("Resizeduringalignment1", "CheckrotationwalignmentOff1",
// "Alignmentmethod1"): choosing an item sets the state and rewrites the option's caption and the
// command's. A change of the method clears the scored flag.
void registerAlignmentOptions(CommandRegistry& r, AppState& st, TForm1& main);

// The options and the command: the core alignment through runCommand, with the result window
// at the image window's zoom in front so that it shows the frames as they are aligned.
void registerAlignmentCommands(CommandRegistry& r, Shell& shell);

}  // namespace tavelon
