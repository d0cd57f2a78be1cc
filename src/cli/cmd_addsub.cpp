// tavelon-cli addsub: "Add or subtract 1st image", then Go.
#include "app/appstate.h"
#include "cli/backgroundpanel.h"

namespace tavelon::cli {
namespace {

// Registers addsub through the initialiser of a constant, so no call to it is needed. The plan
// holds just the name and help; registerBackgroundPanel adds the shared options, the table and the
// run for kOpAddSubtract.
const bool registered = [] {
  SeriesCommand as;
  as.name = "addsub";
  as.usage = "addsub [--factor F] [options] FILE...";
  as.summary = "add or subtract the first image from every further one";
  as.intro =
      "Every further image gets the first image added (--factor above 0) or subtracted (0 or\n"
      "below), scaled by the factor, and is written as prefix + its name; \"--save-as original\"\n"
      "writes .bmp files.\n";
  registerBackgroundPanel(kOpAddSubtract, as);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
