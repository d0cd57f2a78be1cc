// tavelon-cli sbs-mount: "Mount 2 marked images Side-By-Side", the first two given pictures
// joined into one "SBS_" picture.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/sidebyside.h"

namespace tavelon::cli {
namespace {

int runSbsMount(const MountParams& p, SeriesRun& run) {
  AppState& st = run.st;
  const std::vector<std::string>& names = run.files.names;
  if (replacesInput(run, savedNamesOf({mountName(names[0], names[1])}, st.saveAs)))
    return kExitFailed;
  const CorrectionReport r = Mountimagessidebyside1Click(p, st, run.port, run.files.folder);
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommandSpec spec;
  spec.name = "sbs-mount";
  spec.usage = "sbs-mount [options] FILE...";
  spec.summary = "two pictures side by side in one: writes SBS_ + the names";
  spec.intro =
      "Mounts the first two given pictures side by side (the first on the left; both cut to the\n"
      "smaller width and height) and writes \"SBS_\" + the first name without its dots and the\n"
      "three characters after each + \"_\" + the second name into the pictures' folder or\n"
      "--out-dir. Prints the written file on stdout.\n";
  spec.shared = kOutDir | kSaveAs | kSort;
  spec.minimumFiles = 2;
  registerSeries<MountParams>(spec, {}, runSbsMount);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
