// tavelon-cli sbs-mount: "Mount 2 marked images Side-By-Side", the first two given pictures
// joined into one "SBS_" picture.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/sidebyside.h"

namespace tavelon::cli {
namespace {

// Joins the first two pictures into one: the output name is worked out and checked against the
// inputs first, then the mount runs and its report supplies the files to print and the exit code.
// Further files in the list play no part in the name.
int runSbsMount(const MountParams& p, SeriesRun& run) {
  AppState& st = run.st;
  const std::vector<std::string>& names = run.files.names;
  // Indexing names[0] and names[1] relies on the plan's minimumFiles of 2.
  if (replacesInput(run, savedNamesOf({mountName(names[0], names[1])}, st.saveAs)))
    return kExitFailed;
  const CorrectionReport r = Mountimagessidebyside1Click(p, st, run.port, run.files.folder);
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "sbs-mount";
  plan.usage = "sbs-mount [options] FILE...";
  plan.summary = "two pictures side by side in one: writes SBS_ + the names";
  plan.intro =
      "Mounts the first two given pictures side by side (the first on the left; both cut to the\n"
      "smaller width and height) and writes \"SBS_\" + the first name without its dots and the\n"
      "three characters after each + \"_\" + the second name into the pictures' folder or\n"
      "--out-dir. Prints the written file on stdout.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 2;
  // The empty table means that the command has no options of its own, only the shared ones chosen
  // above.
  registerSeries<MountParams>(plan, {}, runSbsMount);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
