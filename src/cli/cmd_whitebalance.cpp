// tavelon-cli whitebalance: "Set white balance", then Go: the target colour made grey in
// every image.
#include "app/appstate.h"
#include "cli/backgroundpanel.h"

namespace tavelon::cli {
namespace {

const bool registered = [] {
  SeriesCommand wb;
  wb.name = "whitebalance";
  wb.usage = "whitebalance --target R,G,B|guess [options] FILE...";
  wb.summary = "white balance: the target colour becomes grey in every image";
  wb.intro =
      "Corrects every image (the first included) so that the target colour becomes a grey of\n"
      "its own lightness, and writes it as prefix + its name; \"--save-as original\" writes .bmp\n"
      "files. A target of lightness 0 (black) is refused before anything is written.\n";
  wb.minimumFiles = 1;
  registerBackgroundPanel(kOpWhiteBalance, wb);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
