// Timing of the series corrections (averaging, auto brightness, the background run) on
// generated frames written as JPEG, against the decode + encode floor of the same frames, with
// the peak memory of each run (resident set, reset before each run).
// Usage: bench_corrections [FRAMES [WIDTH HEIGHT]]   (default 30 frames of 6000 x 4000)
//        bench_corrections --floor FILE...   the decode + encode floor of these files alone:
//        "decode MS encode MS" (each file decoded, then encoded as JPEG, one after the other),
//        for bench/corrections_cli.sh
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "base/random.h"
#include "corrections/averaging.h"
#include "corrections/background.h"
#include "corrections/brightness.h"
#include "raster/parallel.h"

using namespace tavelon;
namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A memory figure of /proc/self/status in MB ("VmHWM:" the peak since the last reset, "VmRSS:"
// the current resident set); 0 where the system does not tell.
double statusMb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return 0;
}
double peakMb() {
  return statusMb("VmHWM:");
}
double currentMb() {
  return statusMb("VmRSS:");
}
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string frameName(int k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f_%03d.jpg", k);
  return buf;
}

// A fresh state whose list holds the first n frames, marked; outputs as JPEG.
void fillList(AppState& st, const std::string& folder, int n) {
  st.list.lines.clear();
  st.list.folder = folder;
  for (int k = 0; k < n; ++k) st.list.lines.push_back("[X] " + frameName(k));
  st.list.recount();
  st.saveAs = ".jpg";
  st.bm = SharedBitmaps{};
}

struct Row {
  const char* what;
  int frames;
  double ms, floorMs, peak, base;
};

void print(const Row& r) {
  std::printf(
      "  %-34s %3d frames %9.0f ms %7.0f ms/frame   x%.2f of floor   peak %6.0f MB"
      " (+%.0f MB)\n",
      r.what, r.frames, r.ms, r.ms / r.frames, r.ms / r.floorMs, r.peak, r.peak - r.base);
}

}  // namespace

// Decodes each file and encodes it as JPEG into a scratch file, one after the other.
int floorOf(int count, char** files) {
  const fs::path scratch =
      fs::temp_directory_path() / ("tavelon-bench-floor-" + std::to_string(::getpid()) + ".jpg");
  double decodeMs = 0, encodeMs = 0;
  Bitmap b;
  for (int k = 0; k < count; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    b = decodeImageFile(files[k]);
    decodeMs += msSince(t0);
    t0 = std::chrono::steady_clock::now();
    writeImageFile(b, scratch.string(), ".jpg");
    encodeMs += msSince(t0);
  }
  fs::remove(scratch);
  std::printf("decode %.0f encode %.0f\n", decodeMs, encodeMs);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) return floorOf(argc - 2, argv + 2);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  const int w = argc > 3 ? std::atoi(argv[2]) : 6000, h = argc > 3 ? std::atoi(argv[3]) : 4000;
  const fs::path tmp =
      fs::temp_directory_path() / ("tavelon-bench-corr-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const std::string folder = tmp.string() + "/";
  std::printf("%d frames of %d x %d (%.1f MP), %d threads\n", frames, w, h, w * (h / 1e6),
              threadCount());

  auto t0 = std::chrono::steady_clock::now();
  {
    DemoScene scene(w, h, frames);
    for (int k = 0; k < frames; ++k) writeImageFile(scene.frame(k), folder + frameName(k), ".jpg");
  }
  std::printf("frames generated and written in %.0f ms\n", msSince(t0));

  // The floor: every frame decoded and encoded once, one after the other.
  double decodeMs = 0, encodeMs = 0;
  {
    Bitmap b;
    for (int k = 0; k < frames; ++k) {
      t0 = std::chrono::steady_clock::now();
      b = decodeImageFile(folder + frameName(k));
      decodeMs += msSince(t0);
      t0 = std::chrono::steady_clock::now();
      writeImageFile(b, folder + "floor.jpg", ".jpg");
      encodeMs += msSince(t0);
    }
  }
  const double floorMs = decodeMs + encodeMs;
  std::printf("floor: decode %.0f ms (%.0f ms/frame), encode %.0f ms (%.0f ms/frame)\n", decodeMs,
              decodeMs / frames, encodeMs, encodeMs / frames);

  SilentPort ui;
  const double base = currentMb();
  std::printf("resident before the runs: %.0f MB; one frame is %.0f MB\n", base,
              w * (h * 3.0) / (1 << 20));

  auto run = [&](const char* what, int n, double floor, const std::function<void(AppState&)>& f) {
    AppState st;
    fillList(st, folder, n);
    resetPeak();
    const double before = currentMb();
    auto t = std::chrono::steady_clock::now();
    f(st);
    print({what, n, msSince(t), floor, peakMb(), before});
  };

  // Averaging decodes every frame and writes one: its floor. Run on a third and on all frames,
  // the peak shows whether memory grows with the frame count.
  for (int n : {std::max(1, frames / 3), frames}) {
    const double share = static_cast<double>(n) / frames;
    run("Average marked images", n, decodeMs * share + encodeMs / frames, [](AppState& st) {
      SilentPort port;
      Averagemarked1Click({}, st, port);
    });
  }
  run("Auto-adjust brightness", frames, floorMs, [](AppState& st) {
    SilentPort port;
    Random rng(1);
    Autoadjustbrightness1Click({}, st, port, rng);
  });
  run("Add or subtract 1st image", frames, floorMs, [](AppState& st) {
    SilentPort port;
    BackgroundParams p;
    p.mode = kOpAddSubtract;
    BnGObgClick(p, st, port);
  });
  run("Set white balance", frames, floorMs, [](AppState& st) {
    SilentPort port;
    BackgroundParams p;
    p.mode = kOpWhiteBalance;
    p.target = makeColour(180, 170, 150);
    BnGObgClick(p, st, port);
  });
  std::printf(
      "(floor of average: the frames decoded and one encoded; of the others: every frame\n"
      " decoded and encoded once; brightness reads every frame twice by its definition)\n");
  fs::remove_all(tmp);
  return 0;
}
