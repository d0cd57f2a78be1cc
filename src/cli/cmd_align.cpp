// tavelon-cli align: writes an aligned "xy" copy of every given image into the images' folder
// and prints the written paths in list order.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "base/error.h"
#include "app/imagefiles.h"
#include "cli/cli.h"
#include "corrections/autoalign.h"

namespace tavelon::cli {
namespace {

int runAlign(const std::vector<std::string>& args) {
  AppState st;
  st.resizeDuringAlignment = true;
  st.rotationCheck = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a == "--no-resize")
      st.resizeDuringAlignment = false;
    else if (a == "--rotation")
      st.rotationCheck = true;
    else if (!a.empty() && a[0] == '-')
      throw UsageError("unknown option '" + a + "'");
    else
      files.push_back(a);
  }
  if (files.size() < 2) throw UsageError("needs at least two image files");

  namespace fs = std::filesystem;
  // The list folder as given (so the printed paths look like the arguments); the folders are
  // compared as resolved paths.
  std::string folder;
  fs::path resolved;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path p(files[i]);
    if (!readableExtension(files[i]))
      throw UsageError("'" + files[i] + "' is not a readable image file");
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(fs::absolute(p).parent_path(), ec);
    if (i == 0) {
      folder = p.parent_path().string();
      if (!folder.empty()) folder += "/";
      resolved = dir;
    } else if (dir != resolved) {
      throw UsageError("all images must be in one folder ('" + files[i] + "' is not in '" +
                       (folder.empty() ? std::string(".") : folder) + "')");
    }
  }
  // Every file is checked before anything is written.
  for (const auto& f : files)
    if (!fs::is_regular_file(f)) throw FileError(f, "no such file");
  st.list.folder = folder;
  for (const auto& f : files) st.list.addMarked(fs::path(f).filename().string());

  CliPort port(&st.progressLabel);
  setStopFlagTarget(&st.stop);
  AutoAlignReport report;
  try {
    report = Autoadjustxypositions1Click(st, port);
  } catch (...) {
    setStopFlagTarget(nullptr);
    throw;
  }
  setStopFlagTarget(nullptr);

  for (int i = 0; i < st.list.count(); ++i) {
    const std::string name = st.list.nameAt(i);
    if (std::find(report.written.begin(), report.written.end(), name) != report.written.end())
      std::printf("%s\n", (folder + name).c_str());
  }
  std::fflush(stdout);
  if (report.stopped) std::fprintf(stderr, "tavelon-cli align: stopped\n");
  return report.ran && report.skipped.empty() && !report.stopped ? kExitOk : kExitFailed;
}

const Registrar reg({"align", "align [--no-resize] [--rotation] FILE...",
                     "align a series: writes an aligned xy copy of each image",
                     "Aligns every image to its already aligned neighbour, outward from the\n"
                     "middle image, in shift and size (and rotation), and writes the copies as\n"
                     "\"xy\" + name into the images' folder. The source files stay unchanged.\n"
                     "Prints the written files on stdout, progress on stderr; Ctrl+C stops.\n\n"
                     "  --no-resize   do not correct the size (shift only)\n"
                     "  --rotation    correct rotation as well\n\n"
                     "Images whose size differs from the middle image's are skipped and named;\n"
                     "the exit code is then 1.\n",
                     runAlign});

}  // namespace
}  // namespace tavelon::cli
