// The subsystems' registrations, in the order of their menus.
#include "program/registrations.h"

#include "app/ui/result_io.h"
#include "corrections/ui/alignment_commands.h"
#include "corrections/ui/correction_commands.h"
#include "editing/ui/sbs_commands.h"
#include "stacking/ui/stacking_commands.h"

namespace tavelon {

Registered registerSubsystems(CommandRegistry& r, Shell& shell) {
  Registered out;
  registerResultCommands(r, shell);                       // File: saving and printing the result
  out.stackingPanel = registerStackingCommands(r, shell);  // GBSharp, F2, Ctrl+F1
  registerAlignmentCommands(r, shell);                    // F6 and its options
  static Random rng(clockSeed());             // the GUI's one generator, seeded once at start
  registerCorrectionCommands(r, shell, rng);  // F4, F5, F7 to F11 and GBbackground
  registerSideBySideCommands(r, shell);       // mount and split side by side
  return out;
}

}  // namespace tavelon
