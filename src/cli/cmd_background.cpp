// tavelon-cli background: "Set background/flat-field ", then Go: the background or flat field of
// the first image taken out of every further one.
#include "app/appstate.h"
#include "cli/backgroundpanel.h"

namespace tavelon::cli {
namespace {

const bool registered = [] {
  SeriesCommand bg;
  bg.name = "background";
  bg.usage = "background --target R,G,B|guess [options] FILE...";
  bg.summary = "level the background by the first image (flat field)";
  bg.intro =
      "The first image shows the background alone; its difference from the target colour is\n"
      "taken out of every further image (times --factor), which is written as prefix + its\n"
      "name; \"--save-as original\" writes .bmp files.\n";
  registerBackgroundPanel(kOpSetBackground, bg);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
