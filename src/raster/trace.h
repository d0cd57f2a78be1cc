// A timeline for finding where a run spends its time: with TAVELON_TRACE set in the
// environment, every mark prints the milliseconds since the program started, the resident
// memory and its text on standard error. Costs one test of a flag otherwise.
#pragma once

namespace tavelon {

void traceMark(const char* what, int number = -1);

}  // namespace tavelon
