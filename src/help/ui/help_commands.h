// The Help menu's part of the program: "Manual  EN / DE / FR / IT / ES" shows the help window,
// F1 opens the short-reference page of the window activated last, "Open TAVELON Homepage" (only
// while a site is set), "Freeware without any warranty", and the update notice once the main
// window is shown.
#pragma once
#include <string>

#include "app/ui/commands.h"
#include "help/help.h"

namespace tavelon {

class TForm2;

// Opens a page in the system's browser: a local path as a file URL, anything else as given.
void openInBrowser(const std::string& target);

// Creates the help window (owned by the main window, hidden by formtotop, calling formtotop on
// activation), registers the four Help commands and schedules the update notice for the first
// showing of the main window. Members of net left empty are the real ones (libcurl with a 3 s
// timeout, openInBrowser); tests pass recorders. F1 works from every window of the program.
// Returns the help window.
TForm2* registerHelpCommands(CommandRegistry& r, Shell& shell, help::Services net = {});

}  // namespace tavelon
