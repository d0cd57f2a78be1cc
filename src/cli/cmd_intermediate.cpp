// tavelon-cli intermediate: "Insert intermediate images", the sharpened mean of each two
// neighbouring images saved under the earlier name with an "i".
#include <string>

#include "cli/seriesout.h"
#include "corrections/averaging.h"

namespace tavelon::cli {
namespace {

// Runs the insertion of mean images over the series and prints the files it wrote. The thread
// count is applied first, then the correction works on the shared AppState, whose image list takes
// up the new files. On success the report names the outputs; after an exception they are worked
// out from the list instead.
struct IntermediateArgs {
  IntermediateParams params;
  std::string threads = "0";
};

FieldTable<IntermediateArgs> intermediateTable() {
  FieldTable<IntermediateArgs> t;
  addThreadsField(t, &IntermediateArgs::threads);
  return t;
}

int runIntermediate(const IntermediateArgs& a, SeriesRun& run) {
  applyThreads(a.threads);
  AppState& st = run.st;
  // Keeps the names from before the run, since the list alone doesn't tell given files from new
  // ones.
  const std::vector<std::string> before = run.files.names;
  CorrectionReport r;
  try {
    r = Insertintermediateimages1Click(a.params, st, run.port, run.files.folder);
  } catch (...) {
    // The report is never assigned when the call throws, so the files already written are found by
    // comparing the list with before. Rethrowing leaves the error itself to the caller.
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "intermediate";
  plan.usage = "intermediate [options] FILE...";
  plan.summary = "insert the mean of each two neighbouring images";
  plan.intro =
      "Between each two neighbouring images, writes the mean of both (each sharpened with an\n"
      "unsharp mask of 1 pixel, 50 %) under the earlier name with \"i\" before its extension\n"
      "(once more while a file of that name exists in the output folder), in list order.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  registerSeries<IntermediateArgs>(plan, intermediateTable(), runIntermediate);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
