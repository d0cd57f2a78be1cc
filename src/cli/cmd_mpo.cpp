// tavelon-cli mpo: "Generate MPO file" from two JPEG files (left, right), without decoding
// them; tavelon-cli split-mpo: the MPO branch of "Add image(s)", the pictures of an MPO file
// written as _mpo1.jpg and _mpo2.jpg.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "depth3d/mpo.h"

namespace tavelon::cli {
namespace {

namespace fs = std::filesystem;

struct MpoArgs {
  std::string name;  // the dialog's name field; empty: as the dialog forms it
};

FieldTable<MpoArgs> mpoTable() {
  FieldTable<MpoArgs> t;
  auto name =
      textField<MpoArgs>("EdMPOname", "--name", "NAME",
                         "the whole name of the MPO file, \".mpo\" included", &MpoArgs::name);
  name.shownDefault = "LEFT without .jpg + _X_ + the end of RIGHT's name + .mpo";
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
  const std::string text = a.name.empty() ? dialog.mpoName : a.name;
  if (!mpoDialogGo(st, run.port, dialog, text, run.files.folder)) return kExitFailed;
  run.written(st.list.folder + text);
  return kExitOk;
}

const bool registeredMpo = [] {
  SeriesCommandSpec spec;
  spec.name = "mpo";
  spec.usage = "mpo [--name NAME] LEFT.jpg RIGHT.jpg";
  spec.summary = "a stereo MPO file of two JPEG pictures";
  spec.intro =
      "Writes both pictures, without decoding them again, as one MPO file (Exif and MP index\n"
      "segments) into the pictures' folder or --out-dir. A name that is not a plain file name,\n"
      "or that names one of the two pictures, is refused (exit 1).\n";
  spec.shared = kOutDir;
  registerSeries<MpoArgs>(spec, mpoTable(), runMpo);
  return true;
}();

// split-mpo takes a file the image list itself never holds, so it reads its one argument here.
int runSplit(const std::vector<std::string>& args) {
  SharedOptions shared;
  std::vector<OptionSlot> slots;
  const Field<SharedOptions>& out = sharedTable()[0];
  slots.push_back(
      {out.option, true, [&out, &shared](const std::string& v) { out.applyOption(shared, v); }});
  const std::vector<std::string> files = parseArguments(args, slots);
  if (files.size() != 1) throw UsageError("exactly one MPO file is needed");
  const fs::path path = fs::absolute(files[0]).lexically_normal();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw FileError(path.string(), "no such file");
  if (!fs::is_regular_file(status)) throw FileError(path.string(), "not a regular file");
  fs::path folder = path.parent_path();
  if (!shared.outDir.empty()) {
    if (fs::exists(shared.outDir, ec) && !fs::is_directory(shared.outDir, ec))
      throw UsageError("--out-dir: '" + shared.outDir + "' is not a folder");
    fs::create_directories(shared.outDir, ec);
    if (!fs::is_directory(shared.outDir, ec))
      throw FileError(shared.outDir, "the output folder cannot be created");
    folder = fs::absolute(shared.outDir).lexically_normal();
  }
  const std::string name = path.filename().string();
  const std::string stem =
      (folder / (name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string())).string();
  const MpoSplit split = splitmpo(path.string(), stem);
  for (const std::string& p : split.problems)
    std::fprintf(stderr, "tavelon-cli split-mpo: %s\n", p.c_str());
  for (const std::string& w : split.written) std::printf("%s\n", (folder / w).string().c_str());
  std::fflush(stdout);
  return split.written.empty() ? kExitFailed : kExitOk;
}

const bool registeredSplit = [] {
  std::vector<HelpRow> rows = helpRows(FieldTable<SharedOptions>{sharedTable()[0]});
  rows.push_back({"--", "ends the options (for file names that begin with -)"});
  commands().push_back(Command{
      "split-mpo", "split-mpo [--out-dir DIR] FILE.mpo",
      "the pictures of an MPO file as _mpo1.jpg and _mpo2.jpg",
      "Writes the first and the second picture of the MPO file as NAME_mpo1.jpg and\n"
      "NAME_mpo2.jpg beside it or into --out-dir (a plain JPEG gives NAME_mpo1.jpg alone).\n"
      "Every written file decodes; a file with no picture writes nothing (exit 1).\n"
      "\nOptions (defaults in brackets):\n" +
          formatHelpRows(rows) + "\nExit codes: 0 done, 1 the operation failed, 2 bad arguments.\n",
      runSplit});
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
