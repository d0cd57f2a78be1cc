// The "Set background etc." panel's runs with Go on the command line (background / flat field,
// adding or subtracting the first image, white balance): one table and one body for the three
// commands, each output saved as prefix + the image's name.
#include "cli/backgroundpanel.h"

#include <string>

#include "app/imagefiles.h"
#include "base/error.h"
#include "base/random.h"
#include "cli/seriesout.h"
#include "corrections/background_fields.h"
#include "corrections/brightness.h"

namespace tavelon::cli {
namespace {

struct BackgroundArgs {
  BackgroundParams params;
  std::string target;  // R,G,B or guess, as typed
  std::string seed = "1";
  std::string threads = "0";
};

FieldTable<BackgroundArgs> tableFor(uint8_t mode) {
  FieldTable<BackgroundArgs> t;
  if (mode != kOpWhiteBalance)
    for (auto& f : liftFields(backgroundTable(), &BackgroundArgs::params)) t.push_back(f);
  if (mode != kOpAddSubtract) {
    auto target = textField<BackgroundArgs>(
        "", "--target", "R,G,B|guess",
        mode == kOpWhiteBalance
            ? "the colour that becomes grey, each 0...255, or guess: the background colour\n"
              "guessed from 199 random samples of the first file (needed)"
            : "the background colour, each 0...255, or guess: the colour guessed from 199\n"
              "random samples of the first file (needed)",
        &BackgroundArgs::target, [](const std::string& v) {
          if (v != "guess") colourText(v);
          return v;
        });
    target.shownDefault = "none";
    t.push_back(target);
    addSeedField(t, &BackgroundArgs::seed);
  }
  addThreadsField(t, &BackgroundArgs::threads);
  return t;
}

int runPanel(uint8_t mode, const BackgroundArgs& a, SeriesRun& run) {
  BackgroundParams p = a.params;
  p.mode = mode;
  if (mode != kOpAddSubtract) {
    if (a.target.empty()) throw UsageError("--target R,G,B|guess is needed");
    if (a.target == "guess") {
      // The guess on the first file as the image window shows it, before any frame changes.
      Random rng(seedText(a.seed));
      p.target = searchbgcolour(decodeImageFile(run.files.folder + run.files.names[0]), rng);
    } else {
      p.target = colourText(a.target);
    }
  }
  applyThreads(a.threads);
  AppState& st = run.st;
  const std::string ext = st.saveAs == "asis" ? ".bmp" : st.saveAs;
  std::vector<std::string> names;
  for (size_t i = mode == kOpWhiteBalance ? 0 : 1; i < run.files.names.size(); ++i)
    names.push_back(st.outputPrefix + withoutLastFour(run.files.names[i].substr(0, 250)) + ext);
  if (replacesInput(run, savedNamesOf(names, ext))) return kExitFailed;
  const std::vector<std::string> before = run.files.names;
  CorrectionReport r;
  try {
    r = BnGObgClick(p, st, run.port, run.files.folder);
  } catch (...) {
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, r.written);
  return r.ran ? kExitOk : kExitFailed;
}

}  // namespace

void registerBackgroundPanel(uint8_t mode, SeriesCommand plan) {
  plan.shared = kOutDir | kPrefix | kSaveAs | kSort;
  registerSeries<BackgroundArgs>(
      plan, tableFor(mode),
      [mode](const BackgroundArgs& a, SeriesRun& run) { return runPanel(mode, a, run); });
}

}  // namespace tavelon::cli
