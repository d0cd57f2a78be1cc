// The subsystems' registrations, in the order of their menus.
#include "program/registrations.h"

#include "app/ui/result_io.h"
#include "corrections/ui/alignment_commands.h"
#include "corrections/ui/colour_stack_panel.h"
#include "corrections/ui/correction_commands.h"
#include "corrections/ui/enhance_commands.h"
#include "depth3d/ui/multi_output_commands.h"
#include "depth3d/ui/view3d_commands.h"
#include "editing/ui/sbs_commands.h"
#include "help/ui/help_commands.h"
#include "stacking/ui/stack_folders_commands.h"
#include "stacking/ui/stacking_commands.h"

namespace tavelon {

Registered registerSubsystems(CommandRegistry& r, Shell& shell) {
  Registered out;
  registerResultCommands(r, shell);                        // File: saving and printing the result
  out.stackingPanel = registerStackingCommands(r, shell);  // GBSharp, F2, Ctrl+F1
  registerAlignmentCommands(r, shell);                     // F6 and its options
  static Random rng(clockSeed());             // the GUI's one generator, seeded once at start
  registerCorrectionCommands(r, shell, rng);  // F4, F5, F7 to F11 and GBbackground
  registerColourStackCommands(r, shell);      // F3 and GBColor
  registerView3dCommands(r, shell, rng);      // 3D window, relief, depth maps
  registerHelpCommands(r, shell);         // Help: manual, F1, home page, information, update notice
  registerEnhanceCommands(r, shell);      // the image window's "Enhance", "Info: Change image ..."
  registerMultiOutputCommands(r, shell);  // MPO, GIF, slide show, anaglyph mode, MPO adding
  registerStackFoldersCommands(r, shell, *out.stackingPanel);  // File: "Stack multiple subfolders"
  registerSideBySideCommands(r, shell);       // mount and split side by side
  return out;
}

}  // namespace tavelon
