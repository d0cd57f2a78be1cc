// The command-line twins of the "Set background etc." panel: background, addsub and
// whitebalance share their table (--factor, --target, --seed) and their body.
#pragma once
#include <cstdint>

#include "cli/driver.h"

namespace tavelon::cli {

// Registers the panel's run in mode (kOpSetBackground, kOpAddSubtract or kOpWhiteBalance) under
// the plan's name; the shared options are the output folder, prefix, save-as and sort.
void registerBackgroundPanel(uint8_t mode, SeriesCommand plan);

}  // namespace tavelon::cli
