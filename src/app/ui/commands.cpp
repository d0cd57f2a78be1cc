// runCommand: the one wrapper of every GUI command.
#include "app/ui/commands.h"

#include <exception>

#include "app/ui/progress_window.h"

namespace tavelon {

bool CommandRunner::run(const std::function<void()>& body) {
  if (busy_) return false;
  busy_ = true;
  try {
    body();
  } catch (const std::exception& e) {
    busy_ = false;
    if (progress_.isVisible()) progress_.Ready();
    if (refresh_) refresh_();
    port_.showError(e.what());
    return false;
  }
  busy_ = false;
  if (refresh_) refresh_();
  return true;
}

}  // namespace tavelon
