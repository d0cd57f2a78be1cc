// tavelon-cli stack: one focus-stacking run over the given files, with the stacking panel's
// fields and the run's menu settings as options (their one table), and the panel's text rules.
#include <cstdio>
#include <string>

#include "base/error.h"
#include "cli/driver.h"
#include "cli/stack_pass.h"
#include "raster/parallel.h"
#include "raster/trace.h"
#include "stacking/params.h"
#include "stacking/stackrun.h"

namespace tavelon::cli {
namespace {

// The panel's fields, the menu settings and what only the command line has.
struct StackArgs {
  StackFields fields;
  StackMenuSettings menu;
  // Asks for an extra file after the run; it doesn't change the stacking itself.
  bool depthGrey = false;
  std::string threads = "0";
};

// Joins the panel rows, the menu rows and the two rows of the command line into one table, each
// lifted group writing into its own member of StackArgs.
FieldTable<StackArgs> stackArgsTable() {
  FieldTable<StackArgs> t = liftFields(stackFieldTable(), &StackArgs::fields);
  for (auto& f : liftFields(stackMenuTable(), &StackArgs::menu)) t.push_back(f);
  t.push_back(boxField<StackArgs>("", "--depth-grey", "also write depthmap_grey.bmp",
                                  &StackArgs::depthGrey));
  auto threads = textField<StackArgs>("", "--threads", "N", "threads for the pixel loops, 0 = all",
                                      &StackArgs::threads);
  // Checks the number while the options are read, so that "-1" is refused before any frame is
  // loaded. The text is kept, and runStack converts it again.
  threads.parse = [](StackArgs& a, const std::string& v) {
    if (strToInt(v) < 0) throw FieldError("the thread count is 0 (all) or more");
    a.threads = v;
  };
  t.push_back(threads);
  return t;
}

int runStack(const StackArgs& a, SeriesRun& run) {
  AppState& st = run.st;
  applyMenuSettings(a.menu, st);
  // The word "original" is no extension, so it is replaced by one taken from the topmost entry
  // before the run saves anything.
  if (run.shared.saveAs == "original") st.saveAs = originalExtension(st.saveAs, st.list.nameAt(0));
  setThreadCount(strToInt(a.threads));

  StackRunOptions o;
  o.frameFolder = run.files.folder;
  o.overlay = false;  // there is no image window to show it in
  o.loadTopFrame = false;
  // Reports each file as soon as it is written, so the paths printed so far stand even if a later
  // step fails. It holds run by reference and must not be kept beyond this function.
  o.written = [&run](const std::string& path) {
    traceMark("written");
    run.written(path);
  };
  // The run gets its own copy, which leaves the parsed arguments as they were given.
  StackFields fields = a.fields;
  traceMark("run starts");
  BnGoStackClick(st, run.port, fields, o);
  traceMark("run ends");
  // Success is judged by whether a result exists, not by whether the run was stopped. The
  // interrupt only picks the wording of the note; both cases exit with kExitFailed.
  if (!st.stackResultPresent) {
    run.note(interrupted() ? "stopped before a frame was stacked; no result written"
                           : "no result written");
    return kExitFailed;
  }
  // A stop after at least one stacked frame still leaves a saved result, so it adds a note, goes
  // on to the grey export if asked for, and exits with kExitOk.
  if (st.stop.load()) run.note("stopped; the frames stacked so far were saved");
  // Has to wait until the result check has passed, because the export reads the depth map that the
  // run left in st. It goes through the same callback, so its path is printed like the others.
  if (a.depthGrey) o.written(stacking::exportDepthGrey(st, run.port));
  return kExitOk;
}

// The constant exists for its initialiser: the lambda runs during static initialisation and enters
// the command before main starts.
const bool registered = [] {
  SeriesCommand plan;
  plan.name = "stack";
  plan.usage = "stack [options] FILE...";
  plan.summary = "focus-stack a series into one sharp image and its depth map";
  plan.intro =
      "The files are the image list in its order: the first is the topmost entry, the last is\n"
      "processed first and gets level 255; all are marked. They must lie in one folder, which\n"
      "becomes the list folder: the result (and the depth map) are written there, or into\n"
      "--out-dir. Files whose names begin with the output prefix, and xy copies of given files,\n"
      "are left out (with a warning) unless --include-generated is given.\n"
      "A multi-page TIFF (a microscope's focus series) gives its pages as the frames: they are\n"
      "written as NAME_p001.tif, NAME_p002.tif ... into --out-dir, or beside it (a file of other\n"
      "content under such a name is never replaced), 16-bit pages as 8-bit ones with one scale\n"
      "from the stack's own minimum and maximum.\n"
      "Each written file is printed on stdout; the progress bar goes to stderr; Ctrl+C stops the\n"
      "pass after the current frame, and the frames so far are composed and saved.\n";
  plan.stacksSeries = true;
  // Set only for this command among those here that stack: it lets a multi-page TIFF stand for a
  // whole series of frames.
  plan.splitsStacks = true;
  registerSeries<StackArgs>(plan, stackArgsTable(), runStack);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
