// tavelon-cli background, addsub and whitebalance: the "Set background etc." panel's three
// runs with Go (background / flat field, adding or subtracting the first image, white balance),
// each output saved as prefix + the image's name.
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

void registerPanel(uint8_t mode, SeriesCommandSpec spec) {
  spec.shared = kOutDir | kPrefix | kSaveAs | kSort;
  registerSeries<BackgroundArgs>(
      spec, tableFor(mode),
      [mode](const BackgroundArgs& a, SeriesRun& run) { return runPanel(mode, a, run); });
}

const bool registered = [] {
  SeriesCommandSpec bg;
  bg.name = "background";
  bg.usage = "background --target R,G,B|guess [--factor F] [options] FILE...";
  bg.summary = "level the background by the first image (flat field)";
  bg.intro =
      "The first image shows the background alone; its difference from the target colour is\n"
      "taken out of every further image (times --factor), which is written as prefix + its\n"
      "name; \"--save-as original\" writes .bmp files.\n";
  registerPanel(kOpSetBackground, bg);

  SeriesCommandSpec as;
  as.name = "addsub";
  as.usage = "addsub [--factor F] [options] FILE...";
  as.summary = "add or subtract the first image from every further one";
  as.intro =
      "Every further image gets the first image added (--factor above 0) or subtracted (0 or\n"
      "below), scaled by the factor, and is written as prefix + its name; \"--save-as original\"\n"
      "writes .bmp files.\n";
  registerPanel(kOpAddSubtract, as);

  SeriesCommandSpec wb;
  wb.name = "whitebalance";
  wb.usage = "whitebalance --target R,G,B|guess [options] FILE...";
  wb.summary = "white balance: the target colour becomes grey in every image";
  wb.intro =
      "Corrects every image (the first included) so that the target colour becomes a grey of\n"
      "its own lightness, and writes it as prefix + its name; \"--save-as original\" writes .bmp\n"
      "files. A target of lightness 0 (black) is refused before anything is written.\n";
  wb.minimumFiles = 1;
  registerPanel(kOpWhiteBalance, wb);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
