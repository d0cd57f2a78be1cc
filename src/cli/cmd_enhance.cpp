// tavelon-cli enhance: the enhancement window's "Apply" with "Apply to all marked images": the
// named operations, in the window's fixed order, on every image, saved as "enh" + its name.
#include <string>

#include "cli/seriesout.h"
#include "corrections/enhancerun_fields.h"
#include "raster/toolkit.h"

namespace tavelon::cli {
namespace {

struct EnhanceArgs {
  EnhanceParams params;
  std::string threads = "0";
};

FieldTable<EnhanceArgs> enhanceArgsTable() {
  FieldTable<EnhanceArgs> t = liftFields(enhanceTable(), &EnhanceArgs::params);
  addThreadsField(t, &EnhanceArgs::threads);
  return t;
}

int runEnhance(const EnhanceArgs& a, SeriesRun& run) {
  applyThreads(a.threads);
  AppState& st = run.st;
  EnhanceParams p = a.params;
  p.applyToAll = true;
  // The angle field reads the program's decimal mark; the command line takes either.
  p.angleText = decimalsep(p.angleText, st.decimalComma);
  std::vector<std::string> names;
  for (const std::string& n : run.files.names) names.push_back("enh" + n);
  if (replacesInput(run, savedNamesOf(names, st.saveAs))) return kExitFailed;
  const std::vector<std::string> before = run.files.names;
  EnhanceReport r;
  try {
    r = applyAllMarked(p, st, run.port, {}, run.files.folder);
  } catch (...) {
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, r.written);
  if (r.stopped) run.note("stopped; the images done so far were saved");
  return kExitOk;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "enhance";
  plan.usage = "enhance [operations] [options] FILE...";
  plan.summary = "tone, colour, rotation and size of every image: writes enh copies";
  plan.intro =
      "Applies the named operations to every given image and writes it as \"enh\" + its name.\n"
      "Each operation option checks its box in the enhancement window; the others stay\n"
      "unchecked. They run in the window's fixed order whatever their order here: median,\n"
      "sharpen, gamma, brightness, shadows, light and dark contrast, saturation, offsets,\n"
      "gains, rotation, flip, negative, resize.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 1;
  registerSeries<EnhanceArgs>(plan, enhanceArgsTable(), runEnhance);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
