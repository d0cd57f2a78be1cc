// tavelon-cli align: writes an aligned "xy" copy of every given image (into the images' folder
// or --out-dir) and prints the written paths in list order.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/driver.h"
#include "corrections/autoalign.h"

namespace tavelon::cli {
namespace {

int runAlign(const AlignParams& p, SeriesRun& run) {
  AppState& st = run.st;
  // The paths are printed as the files were given.
  st.list.folder = run.files.shownOutFolder;
  std::string frames;
  if (!run.shared.outDir.empty())
    frames = run.files.shownFolder.empty() ? "./" : run.files.shownFolder;
  const AutoAlignReport report = alignMarked(p, st, run.port, frames);
  for (int i = 0; i < st.list.count(); ++i) {
    const std::string name = st.list.nameAt(i);
    if (std::find(report.written.begin(), report.written.end(), name) != report.written.end())
      run.written(st.list.folder + name);
  }
  if (report.stopped) run.note("stopped");
  return report.ran && report.skipped.empty() && !report.stopped ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "align";
  plan.usage = "align [options] FILE...";
  plan.summary = "align a series: writes an aligned xy copy of each image";
  plan.intro =
      "Aligns every image to its already aligned neighbour, outward from the middle image, in\n"
      "shift and size (and rotation), and writes the copies as \"xy\" + name into the images'\n"
      "folder or --out-dir. The source files stay unchanged: a copy that would replace one of\n"
      "the given files, or any existing file, is refused and nothing is written.\n"
      "Prints the written files on stdout, progress on stderr; Ctrl+C stops.\n"
      "Images whose size differs from the middle image's are skipped and named; the exit code\n"
      "is then 1.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  registerSeries<AlignParams>(plan, alignTable(), runAlign);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
