// The batch stacking's part of the program's windows: "Stack multiple subfolders" in the File
// menu opens TFormStackFolders; its "Go" runs the batch through runCommand.
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

class StackingPanel;
class TFormStackFolders;

// Creates the dialog (owned by the main window) and registers "Selectsubfolderstobestacked1".
// The batch takes its fields from the stacking panel. Returns the dialog.
TFormStackFolders* registerStackFoldersCommands(CommandRegistry& r, Shell& shell,
                                                StackingPanel& panel);

// The dialog's "Go": nothing while a command runs or with no marked subfolder. Otherwise the
// batch with the panel's fields (each subfolder's list as "Add image(s)" leaves it, the result
// window at the image window's zoom before each run); then the failed subfolders are reported
// with their reasons, the dialog closes, the list is cleared and "Add image(s)" opens at the
// batch target folder.
void goStackFolders(Shell& shell, TFormStackFolders& dialog, StackingPanel& panel);

}  // namespace tavelon
