// tavelon-cli crop: "Crop all marked images" with a selection rectangle given in image pixels;
// writes a "clip_" copy of every given image.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "editing/selection.h"

namespace tavelon::cli {
namespace {

// Cuts the listed images to one rectangle and prints the copies. The --rect option has its own
// parse, which fills both the typed text and the numeric selection; runCrop uses the text only to
// see that the option was given and the selection for the work. Names are checked against the
// inputs before the first file is written, and files finished before an exception are still
// printed.
struct CropArgs {
  std::string rect;  // X1,Y1,X2,Y2 as typed
  Selection selection;
  std::string threads = "0";
};

FieldTable<CropArgs> cropTable() {
  FieldTable<CropArgs> t;
  auto rect = textField<CropArgs>("", "--rect", "X1,Y1,X2,Y2",
                                  "the selection rectangle in image pixels, corners 0...65535 in\n"
                                  "any order (needed)",
                                  &CropArgs::rect);
  rect.shownDefault = "none";
  rect.parse = [](CropArgs& a, const std::string& v) {
    const std::vector<int> c = intList(v, 4, "four corners X1,Y1,X2,Y2");
    // The range must hold before the casts below: as uint16_t, 65536 would wrap to 0 and select
    // another rectangle.
    for (int k : c)
      if (k < 0 || k > 65535) throw FieldError("'" + v + "': each corner is 0 to 65535");
    // Equality is the whole test because corners may come in any order: "90,80,10,20" passes,
    // "5,10,5,90" has no width and is refused.
    if (c[0] == c[2] || c[1] == c[3])
      throw FieldError("'" + v + "' is an empty rectangle (x1 = x2 or y1 = y2)");
    // Stored only after the checks, so a non-empty rect implies a filled selection.
    a.rect = v;
    a.selection.x1 = static_cast<uint16_t>(c[0]);
    a.selection.y1 = static_cast<uint16_t>(c[1]);
    a.selection.x2 = static_cast<uint16_t>(c[2]);
    a.selection.y2 = static_cast<uint16_t>(c[3]);
  };
  t.push_back(rect);
  addThreadsField(t, &CropArgs::threads);
  return t;
}

int runCrop(const CropArgs& a, SeriesRun& run) {
  if (a.rect.empty()) throw UsageError("--rect X1,Y1,X2,Y2 is needed");
  applyThreads(a.threads);
  AppState& st = run.st;
  std::vector<std::string> names;
  // The whole name is kept, extension included, and st.saveAs goes to savedNamesOf unchanged, with
  // no .bmp in place of "asis".
  for (const std::string& n : run.files.names) names.push_back("clip_" + n);
  if (replacesInput(run, savedNamesOf(names, st.saveAs))) return kExitFailed;
  // Kept for the handler below, which tells new list entries from the given files by it.
  const std::vector<std::string> before = run.files.names;
  Bitmap work;
  std::vector<std::string> written;
  try {
    written = cropAllMarked(st, run.port, a.selection, work, run.files.folder);
  } catch (...) {
    printWritten(run, newEntries(st.list, before));
    throw;
  }
  printWritten(run, written);
  // cropAllMarked returns just the names, with no flag for success, so a normal return counts as
  // done and failure shows as an exception.
  return kExitOk;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "crop";
  plan.usage = "crop --rect X1,Y1,X2,Y2 [options] FILE...";
  plan.summary = "crop every image to one rectangle: writes clip_ copies";
  plan.intro =
      "Cuts every given image to the rectangle (image pixels; parts beyond the picture are black)\n"
      "and writes it as \"clip_\" + its name into the images' folder or --out-dir, in list order.\n"
      "An empty rectangle (x1 = x2 or y1 = y2) is refused. Prints the written files on stdout.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 1;
  registerSeries<CropArgs>(plan, cropTable(), runCrop);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
