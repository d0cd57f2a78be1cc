// tavelon-cli divide: "Divide by 1st image", every further image divided by the first (a flat
// field) and saved as "div" + its name.
#include <algorithm>
#include <string>

#include "cli/seriesout.h"
#include "corrections/background.h"

namespace tavelon::cli {
namespace {

struct DivideArgs {
  DivideParams params;
  std::string threads = "0";
};

FieldTable<DivideArgs> divideTable() {
  FieldTable<DivideArgs> t;
  addThreadsField(t, &DivideArgs::threads);
  return t;
}

int runDivide(const DivideArgs& a, SeriesRun& run) {
  applyThreads(a.threads);
  AppState& st = run.st;
  const std::string ext = st.saveAs == "asis" ? ".bmp" : st.saveAs;
  std::vector<std::string> names;
  for (size_t i = 1; i < run.files.names.size(); ++i)
    names.push_back("div" + withoutLastFour(run.files.names[i].substr(0, 249)) + ext);
  if (replacesInput(run, savedNamesOf(names, ext))) return kExitFailed;
  const std::vector<std::string> before = run.files.names;
  CorrectionReport r;
  try {
    r = Divideby1stimage1Click(a.params, st, run.port, run.files.folder);
  } catch (...) {
    // Each output went to the top of the list: the list holds them last written first.
    std::vector<std::string> done = newEntries(st.list, before);
    std::reverse(done.begin(), done.end());
    printWritten(run, done);
    throw;
  }
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "divide";
  plan.usage = "divide [options] FILE...";
  plan.summary = "divide every image by the first (flat field): writes div copies";
  plan.intro =
      "The first image is the mask (a picture of the empty, evenly lit field); every further\n"
      "image is divided by it and written as \"div\" + its name; \"--save-as original\" writes\n"
      ".bmp files. With one image nothing is written.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 1;
  registerSeries<DivideArgs>(plan, divideTable(), runDivide);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
