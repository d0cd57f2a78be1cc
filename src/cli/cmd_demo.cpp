// tavelon-cli demo DIR: writes the synthetic demo focus series (demo_01.jpg ...) into DIR.
#include <cstdio>
#include <cstdlib>

#include "app/demoseries.h"
#include "cli/driver.h"

namespace tavelon::cli {

namespace {

// Turns the demo command's arguments into a frame size, a frame count and a drift, then hands them
// to writeDemoSeries and prints each path it returns on stdout. The option callbacks store values
// straight into runDemo's local variables, so the integer ranges can only be checked once
// parseArguments has returned. Every check comes before writeDemoSeries, so a bad argument throws
// UsageError before any frame is made. The Registrar at the end ties runDemo to its command name
// and help text.
int runDemo(const std::vector<std::string>& args) {
  int width = 1200, height = 900, frames = 8;
  double drift = 1.0;
  // The callback holds a reference to target, so the variable passed in must outlive the
  // parseArguments call.
  const auto number = [](const char* option, int& target) {
    return OptionSlot{option, true,
                      [option, &target](const std::string& v) { target = intOption(option, v); }};
  };
  const std::vector<std::string> rest = parseArguments(
      args, {number("--width", width), number("--height", height), number("--frames", frames),
             OptionSlot{"--drift", true, [&drift](const std::string& v) {
                          char* end = nullptr;
                          drift = std::strtod(v.c_str(), &end);
                          // *end catches trailing text ("1.5x" stops at the x), and the negated
                          // range test also refuses NaN, which fails both comparisons.
                          if (v.empty() || *end != 0 || !(drift >= 0 && drift <= 10))
                            throw UsageError("--drift: '" + v + "' is not a number from 0 to 10");
                        }}});
  if (rest.size() > 1) throw UsageError("expects one folder");
  const std::string folder = rest.empty() ? std::string() : rest[0];
  // A missing argument and an empty one both arrive here as an empty string.
  if (folder.empty()) throw UsageError("expects a folder");
  if (width < 16 || height < 16 || width > 20000 || height > 20000)
    throw UsageError("--width and --height must lie between 16 and 20000");
  if (frames < 1 || frames > 99) throw UsageError("--frames must lie between 1 and 99");
  for (const auto& path : writeDemoSeries(folder, width, height, frames, drift))
    std::printf("%s\n", path.c_str());
  return kExitOk;
}

const Registrar reg(Command{
    "demo", "demo [options] DIR", "writes a synthetic focus series into DIR",
    "Writes demo_01.jpg, demo_02.jpg, ... into DIR (created when missing): a textured scene at\n"
    "several depths, each frame sharp in its own depth band, with a slight drift between frames.\n"
    "Then writes sharp.png, the all-sharp truth of the series in the first frame's geometry\n"
    "(not a frame; a stack of the series can be measured against it). Existing demo files are\n"
    "replaced. Prints the written file names.\n\n"
    "  --width N    frame width (default 1200)\n"
    "  --height N   frame height (default 900)\n"
    "  --frames N   number of frames, 1 to 99 (default 8)\n"
    "  --drift F    drift between frames, 0 (in register) to 10 (default 1)\n",
    runDemo});

}  // namespace

}  // namespace tavelon::cli
