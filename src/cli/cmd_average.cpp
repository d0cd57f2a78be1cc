// tavelon-cli average: "Average marked images", the mean of the given series saved as
// prefix + "mean" (+ the first file's name).
#include <string>

#include "cli/seriesout.h"
#include "corrections/averaging.h"

namespace tavelon::cli {
namespace {

// Turns the parsed options into one averaging run over the listed images. The table fills an
// AverageArgs, and runAverage works out the name of the mean, refuses to start if that would
// replace an input, then averages and prints what was written. Params has no option here and keeps
// its defaults.
struct AverageArgs {
  AverageParams params;
  std::string threads = "0";
};

FieldTable<AverageArgs> averageTable() {
  FieldTable<AverageArgs> t;
  addThreadsField(t, &AverageArgs::threads);
  return t;
}

int runAverage(const AverageArgs& a, SeriesRun& run) {
  applyThreads(a.threads);
  AppState& st = run.st;
  const std::string original =
      st.addOriginalName ? originalNameOf(st.list.nameAt(0)) : std::string();
  // A mean has no source format to keep, so "asis" becomes .bmp: with prefix "a_" and no original
  // name the checked file is "a_mean.bmp".
  const std::string ext = st.saveAs == "asis" ? ".bmp" : st.saveAs;
  if (replacesInput(run, savedNamesOf({st.outputPrefix + "mean" + original + ext}, ext)))
    return kExitFailed;
  const CorrectionReport r = Averagemarked1Click(a.params, st, run.port, run.files.folder);
  printWritten(run, r.written);
  // A stop only adds this note; the exit code follows r.ran alone.
  if (r.stopped) run.note("stopped; the mean of the frames added so far was saved");
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "average";
  plan.usage = "average [options] FILE...";
  plan.summary = "the mean of a series (noise filter): writes prefix + mean";
  plan.intro =
      "Averages the given images (all of one size) and writes the mean as prefix + \"mean\"\n"
      "(+ \"_\" + the first file's name with --add-original-name) into the images' folder or\n"
      "--out-dir; \"--save-as original\" writes a .bmp. Files whose names begin with the prefix\n"
      "are left out unless --include-generated is given. Ctrl+C saves the mean so far.\n";
  plan.shared = kOutDir | kPrefix | kSaveAs | kOriginalName | kSort | kIncludeGenerated;
  plan.stacksSeries = true;
  registerSeries<AverageArgs>(plan, averageTable(), runAverage);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
