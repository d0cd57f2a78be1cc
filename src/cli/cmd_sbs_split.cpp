// tavelon-cli sbs-split: "Split all marked Side-By-Side images", a left ("_L") and a right
// ("_R") file of every given picture.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/sidebyside.h"

namespace tavelon::cli {
namespace {

int runSbsSplit(const SplitParams& p, SeriesRun& run) {
  AppState& st = run.st;
  // The run goes from the last picture to the first, right half before left.
  std::vector<std::string> names;
  for (auto n = run.files.names.rbegin(); n != run.files.names.rend(); ++n) {
    names.push_back(splitName(*n, 'R'));
    names.push_back(splitName(*n, 'L'));
  }
  if (replacesInput(run, savedNamesOf(names, st.saveAs))) return kExitFailed;
  const std::vector<std::string> before = run.files.names;
  CorrectionReport r;
  try {
    r = SplitallmarkedLRimages1Click(p, st, run.port, nullptr, nullptr, run.files.folder);
  } catch (...) {
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "sbs-split";
  plan.usage = "sbs-split [options] FILE...";
  plan.summary = "split side-by-side pictures: writes _R and _L halves";
  plan.intro =
      "Splits every given side-by-side picture into its right half (\"_R\" inserted before the\n"
      "extension) and its left half (\"_L\"), from the last picture to the first, and writes\n"
      "them into the pictures' folder or --out-dir. Prints the written files on stdout.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 1;
  registerSeries<SplitParams>(plan, {}, runSbsSplit);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
