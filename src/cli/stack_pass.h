// The stacking run that view3d and depthmap start with: the stacking panel's fields and the
// run's menu settings as options (the background kind as --stack-background, since
// --background is the 3D window's), run and printed as `stack` runs them.
#pragma once
#include <string>

#include "base/fieldtable.h"
#include "cli/driver.h"
#include "stacking/params.h"

namespace tavelon::cli {

struct StackPassArgs {
  StackFields fields;
  StackMenuSettings menu;
};

// The options of the stacking run (the stack command's table, its background renamed).
FieldTable<StackPassArgs> stackPassTable();

// The save-as extension that "Original" takes from the first entry (as adding the files would).
std::string originalExtension(const std::string& saveAs, const std::string& firstName);

// Runs the stacking run on the marked files, printing what it writes. Returns whether it left a
// stacked image and a depth map and was not stopped (otherwise it has said why on stderr; after
// Ctrl+C the driver exits with 130).
bool runStackingPass(const StackPassArgs& a, SeriesRun& run);

}  // namespace tavelon::cli
