// The subsystems' registrations, in the order of their menus.
#include "program/registrations.h"

#include "app/ui/result_io.h"
#include "corrections/ui/alignment_commands.h"
#include "stacking/ui/stack_folders_commands.h"
#include "stacking/ui/stacking_commands.h"

namespace tavelon {

Registered registerSubsystems(CommandRegistry& r, Shell& shell) {
  Registered out;
  registerResultCommands(r, shell);                       // File: saving and printing the result
  out.stackingPanel = registerStackingCommands(r, shell);  // GBSharp, F2, Ctrl+F1
  registerAlignmentCommands(r, shell);                    // F6 and its options
  registerStackFoldersCommands(r, shell, *out.stackingPanel);  // File: "Stack multiple subfolders"
  return out;
}

}  // namespace tavelon
