// tavelon-cli gif: "Generate animated GIF image" over the given series.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/gifanim_fields.h"

namespace tavelon::cli {
namespace {

// Writes the given series as one animated GIF: gifArgsTable turns the options into GifArgs, and
// runGif checks the output name, has generateAnimatedGif write the file and reports its path. The
// registration at the end joins the table, the plan and runGif under the command name.
struct GifArgs {
  // The command line goes forwards unless --backwards is given.
  GifParams params{"100", false};
  std::string name = "animated.gif";
};

FieldTable<GifArgs> gifArgsTable() {
  FieldTable<GifArgs> t;
  auto name =
      textField<GifArgs>("edName", "--name", "NAME", "file name of the animation", &GifArgs::name);
  // Refuses both kinds of slash, "." and "..", so the name can't point into another folder. The
  // text is stored as typed, and no extension is added here: "turn" stays "turn".
  name.parse = [](GifArgs& a, const std::string& v) {
    if (v.empty() || v.find('/') != std::string::npos || v.find('\\') != std::string::npos ||
        v == "." || v == "..")
      throw FieldError("'" + v + "' is not a plain file name");
    a.name = v;
  };
  t.push_back(name);
  for (auto& f : liftFields(gifTable(), &GifArgs::params)) t.push_back(f);
  return t;
}

int runGif(const GifArgs& a, SeriesRun& run) {
  AppState& st = run.st;
  // Comes before the animation is generated, so a clash with an input file ends the run while that
  // file is still untouched.
  if (replacesInput(run, {a.name})) return kExitFailed;
  const std::string path = generateAnimatedGif(st, run.port, a.name, a.params, run.files.folder);
  // An empty path is the generator's sign of failure, so nothing is reported as written.
  if (path.empty()) return kExitFailed;
  run.written(path);
  return kExitOk;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "gif";
  plan.usage = "gif [--name NAME] [options] FILE...";
  plan.summary = "an endless animated GIF of the series";
  plan.intro =
      "Writes the given images, in list order, as the frames of an endlessly looping GIF\n"
      "animation (each frame with its own colour map) into the images' folder or --out-dir.\n"
      "With --backwards the animation returns through the series: 1 ... n, n, n-1 ... 3.\n";
  plan.shared = kOutDir | kSort;
  registerSeries<GifArgs>(plan, gifArgsTable(), runGif);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
