// The subsystems whose windows the program holds, each registering its menu commands, panels
// and dialogs from its own ui folder. A new operation adds its one line here.
#pragma once
#include "app/ui/commands.h"

namespace tavelon {

class StackingPanel;

// What the registrations hand back that the program keeps a hold of.
struct Registered {
  StackingPanel* stackingPanel = nullptr;
};

Registered registerSubsystems(CommandRegistry& r, Shell& shell);

}  // namespace tavelon
