// tavelon-cli brightness: "Auto-adjust brightness", every image shifted to the brightness of
// the series' mean and saved as "by" + its name.
#include <string>

#include "cli/seriesout.h"
#include "corrections/brightness.h"

namespace tavelon::cli {
namespace {

// Runs the brightness adjustment over a series with a seeded generator. The table fills the seed
// and thread texts, which stay text until runBrightness reads them. That function checks the names
// to be written against the inputs before any work, then lets the correction draw from one
// generator and prints the files it wrote, even when it fails midway.
struct BrightnessArgs {
  BrightnessParams params;
  std::string seed = "1";
  std::string threads = "0";
};

FieldTable<BrightnessArgs> brightnessTable() {
  FieldTable<BrightnessArgs> t;
  addSeedField(t, &BrightnessArgs::seed);
  addThreadsField(t, &BrightnessArgs::threads);
  return t;
}

int runBrightness(const BrightnessArgs& a, SeriesRun& run) {
  applyThreads(a.threads);
  AppState& st = run.st;
  const std::string ext = st.saveAs == "asis" ? ".bmp" : st.saveAs;
  std::vector<std::string> names;
  // The name is cut to 249 bytes first and loses its last four afterwards, so "a.jpg" saved as
  // "asis" is expected as "bya.bmp".
  for (const std::string& n : run.files.names)
    names.push_back("by" + withoutLastFour(n.substr(0, 249)) + ext);
  if (replacesInput(run, savedNamesOf(names, ext))) return kExitFailed;
  // Built afresh for each run and passed by reference, so the same seed starts the same sequence
  // of draws.
  Random rng(seedText(a.seed));
  const std::vector<std::string> before = run.files.names;
  CorrectionReport r;
  try {
    r = Autoadjustbrightness1Click(a.params, st, run.port, rng, run.files.folder);
  } catch (...) {
    // After an exception r holds no report, so the files already written are found as list entries
    // that the copy in before lacks; the rethrow keeps the error for the caller.
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "brightness";
  plan.usage = "brightness [options] FILE...";
  plan.summary = "even out the brightness of a series: writes by copies";
  plan.intro =
      "Averages the given images, then shifts every image by the difference between the\n"
      "brightness of the mean and its own (each from 1000 random samples) and writes it as\n"
      "\"by\" + its name; \"--save-as original\" writes .bmp files. The samples of the mean come\n"
      "first, then each image's in list order, from the generator seeded with --seed.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 1;
  registerSeries<BrightnessArgs>(plan, brightnessTable(), runBrightness);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
