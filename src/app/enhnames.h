// Names of edited and enhanced pictures: which names the program generated, and the next free
// "enh" name in the list folder.
#pragma once
#include <string>

#include "app/appstate.h"

namespace tavelon {

// True when name starts with "qv", with the current output prefix, or with "enh", "slice" or
// "clip" (a generated picture that may be overwritten without asking).
bool tavelonname(const AppState& st, const std::string& name);

// The extension a save would append now: the save-as extension, or, while it is "asis", the one
// savejpg would fix from the loaded name.
std::string saveExtension(const AppState& st);

// The first output prefix + "enh-0" + n (n = 1 ...; "enh-" + n once n exceeds 9, so qvenh-01 ...
// qvenh-09, qvenh-10 ...) + save extension that does not exist in the list folder. Changes
// nothing.
std::string nextenhname(const AppState& st);

}  // namespace tavelon
