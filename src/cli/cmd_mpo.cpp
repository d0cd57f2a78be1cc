// tavelon-cli mpo: "Generate MPO file" from two JPEG files (left, right), without decoding
// them.
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/mpo.h"

namespace tavelon::cli {
namespace {

// Makes one stereo MPO file of two JPEG pictures by driving the dialog's two steps without a
// window. mpoDialogShow looks at the image list and says whether the pair can be used and which
// name it proposes; mpoDialogGo then writes the file under that name or the one from --name. The
// order of the files matters: the first is left, the second right.
struct MpoArgs {
  std::string name;    // the dialog's name field as typed
  bool named = false;  // --name given; else the name as the dialog forms it
};

FieldTable<MpoArgs> mpoTable() {
  FieldTable<MpoArgs> t;
  auto name =
      textField<MpoArgs>("EdMPOname", "--name", "NAME",
                         "the whole name of the MPO file, \".mpo\" included", &MpoArgs::name);
  // The real default depends on both file names, so the help shows how it is formed instead of a
  // value.
  name.shownDefault = "LEFT without .jpg + _X_ + the end of RIGHT's name + .mpo";
  // The flag records that the option was given, so even an empty --name goes on to mpoDialogGo and
  // isn't replaced by the proposed name.
  name.parse = [](MpoArgs& a, const std::string& v) {
    a.name = v;
    a.named = true;
  };
  t.push_back(name);
  return t;
}

int runMpo(const MpoArgs& a, SeriesRun& run) {
  if (run.files.names.size() != 2) throw UsageError("exactly two JPEG files are needed");
  AppState& st = run.st;
  const MpoDialog dialog = mpoDialogShow(st.list);
  if (!dialog.ready) {
    run.note(dialog.label1 + " (both files must end in .jpg)");
    return kExitFailed;
  }
  const std::string text = a.named ? a.name : dialog.mpoName;
  // A refused name or a failed write comes back as false, and the path is only reported after
  // success.
  if (!mpoDialogGo(st, run.port, dialog, text, run.files.folder)) return kExitFailed;
  run.written(st.list.folder + text);
  return kExitOk;
}

const bool registeredMpo = [] {
  SeriesCommand plan;
  plan.name = "mpo";
  plan.usage = "mpo [--name NAME] LEFT.jpg RIGHT.jpg";
  plan.summary = "a stereo MPO file of two JPEG pictures";
  plan.intro =
      "Writes both pictures, without decoding them again, as one MPO file (Exif and MP index\n"
      "segments) into the pictures' folder or --out-dir. A name that is not a plain file name,\n"
      "or that names one of the two pictures, is refused (exit 1).\n";
  plan.shared = kOutDir | kSort;
  registerSeries<MpoArgs>(plan, mpoTable(), runMpo);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
