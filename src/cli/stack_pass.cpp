// The stacking run in front of view3d and depthmap.
#include "cli/stack_pass.h"

#include <cctype>

#include "stacking/stackrun.h"

namespace tavelon::cli {

// Both tables are lifted onto StackPassArgs, so each field reads and writes its own part, fields
// or menu. The renamed option still sets the background in menu; only its name and help text
// differ from the original field.
FieldTable<StackPassArgs> stackPassTable() {
  FieldTable<StackPassArgs> t = liftFields(stackFieldTable(), &StackPassArgs::fields);
  for (auto f : liftFields(stackMenuTable(), &StackPassArgs::menu)) {
    if (f.option == "--background") {
      f.option = "--stack-background";
      f.help = "the stacking run's background: " + f.help;
    }
    t.push_back(f);
  }
  return t;
}

// The search looks anywhere in the lower-cased name, so text before or after the extension does no
// harm: "[X] A.JPG" gives ".jpg". A name with none of the known extensions leaves "asis" in place.
std::string originalExtension(const std::string& saveAs, const std::string& firstName) {
  if (saveAs != "asis") return saveAs;
  std::string l = firstName;
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l.find(".jpg") != std::string::npos || l.find(".mpo") != std::string::npos ||
      l.find(".jpeg") != std::string::npos)
    return ".jpg";
  for (const char* e : {".bmp", ".gif", ".png"})
    if (l.find(e) != std::string::npos) return e;
  return saveAs;
}

bool runStackingPass(const StackPassArgs& a, SeriesRun& run) {
  AppState& st = run.st;
  applyMenuSettings(a.menu, st);
  // Entry 0 decides the extension, whether it is marked or not, and it must be fixed before the
  // run saves its first file.
  st.saveAs = originalExtension(st.saveAs, st.list.nameAt(0));
  StackRunOptions o;
  o.frameFolder = run.files.folder;
  o.overlay = false;  // there is no image window to show it in
  o.loadTopFrame = false;
  o.written = [&run](const std::string& path) { run.written(path); };
  StackFields fields = a.fields;
  BnGoStackClick(st, run.port, fields, o);
  // Tested before the stop flag, so a run stopped with no result gets its own message; the later
  // branch can then say that frames were saved.
  if (!st.stackResultPresent || !st.depthMapPresent) {
    run.note(interrupted() ? "stopped before a frame was stacked; no result written"
                           : "no result written");
    return false;
  }
  if (st.stop.load() || interrupted()) {
    // Ctrl+C: what the stacking run saved stays; nothing further is made.
    run.note("stopped; the frames stacked so far were saved");
    return false;
  }
  return true;
}

}  // namespace tavelon::cli
