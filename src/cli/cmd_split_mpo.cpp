// tavelon-cli split-mpo: the MPO branch of "Add image(s)", the pictures of an MPO file (or a
// plain JPEG) written as _mpo1.jpg and _mpo2.jpg.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "cli/driver.h"
#include "depth3d/mpo.h"

namespace tavelon::cli {
namespace {

namespace fs = std::filesystem;

// split-mpo takes a file the image list itself never holds, so it reads its one argument here.
int runSplit(const std::vector<std::string>& args) {
  SharedOptions shared;
  std::vector<OptionSlot> slots;
  // --out-dir, and --sort as every command takes it (with one file it orders nothing).
  for (size_t k : {size_t{0}, size_t{5}}) {
    const Field<SharedOptions>& f = sharedTable()[k];
    slots.push_back(
        {f.option, true, [&f, &shared](const std::string& v) { f.applyOption(shared, v); }});
  }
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
  std::vector<HelpRow> rows =
      helpRows(FieldTable<SharedOptions>{sharedTable()[0], sharedTable()[5]});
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
