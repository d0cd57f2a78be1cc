// tavelon-cli demo DIR: writes the synthetic demo focus series (demo_01.jpg ...) into DIR.
#include <cstdio>

#include "app/demoseries.h"
#include "cli/cli.h"

namespace tavelon::cli {

namespace {

int runDemo(const std::vector<std::string>& args) {
  int width = 1200, height = 900, frames = 8;
  std::string folder;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--width")
      width = intOption(a, value());
    else if (a == "--height")
      height = intOption(a, value());
    else if (a == "--frames")
      frames = intOption(a, value());
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError("unknown option '" + a + "'");
    else if (folder.empty())
      folder = a;
    else
      throw UsageError("expects one folder");
  }
  if (folder.empty()) throw UsageError("expects a folder");
  if (width < 16 || height < 16 || width > 20000 || height > 20000)
    throw UsageError("--width and --height must lie between 16 and 20000");
  if (frames < 1 || frames > 99) throw UsageError("--frames must lie between 1 and 99");
  for (const auto& path : writeDemoSeries(folder, width, height, frames))
    std::printf("%s\n", path.c_str());
  return kExitOk;
}

const Registrar reg(Command{
    "demo", "demo [options] DIR", "writes a synthetic focus series into DIR",
    "Writes demo_01.jpg, demo_02.jpg, ... into DIR (created when missing): a textured scene at\n"
    "several depths, each frame sharp in its own depth band, with a slight drift between frames.\n"
    "Existing demo files are replaced. Prints the written file names.\n\n"
    "  --width N    frame width (default 1200)\n"
    "  --height N   frame height (default 900)\n"
    "  --frames N   number of frames, 1 to 99 (default 8)\n",
    runDemo});

}  // namespace

}  // namespace tavelon::cli
