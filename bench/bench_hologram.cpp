// Times hologram stacking over a focus series written as JPEG files: time per frame at one
// thread and at all threads, and the peak memory after a short and after a long series (the
// frames are read one at a time, so it should not grow with the frame count).
//   bench_hologram [W H [FRAMES]]   default 6000 x 4000, 30 frames
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/appstate.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "bench_support.h"
#include "depth3d/hologram.h"
#include "raster/parallel.h"

using namespace tavelon;

namespace {

// A frame of a series: smooth shading with fine stripes that are sharp in a band of rows that
// moves with the frame number.
Bitmap frame(int w, int h, int j, int n) {
  Bitmap f(w, h);
  const int band0 = static_cast<int>(static_cast<int64_t>(h) * j / n);
  const int band1 = static_cast<int>(static_cast<int64_t>(h) * (j + 1) / n);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = f.row(y);
      const bool sharp = y >= band0 && y < band1;
      for (int x = 0; x < w; ++x, p += 3) {
        const int base = 100 + static_cast<int>(50 * std::sin(x / 400.0 + y / 300.0));
        const int detail = sharp && ((x / 3 + y / 3) % 2) ? 60 : 0;
        p[0] = static_cast<uint8_t>(base);
        p[1] = static_cast<uint8_t>(base + detail);
        p[2] = static_cast<uint8_t>(base / 2 + detail);
      }
    }
  });
  return f;
}

double peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 6000, h = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int frames = argc > 3 ? std::max(2, std::atoi(argv[3])) : 30;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_hologram_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("hologram stacking of %d frames of %d x %d (%.1f MP)\n", frames, w, h,
              w * static_cast<double>(h) / 1e6);
  for (int j = 0; j < frames; ++j)
    writeImageFile(frame(w, h, j, frames),
                   (dir / ("f" + std::to_string(1000 + j) + ".jpg")).string(), ".jpg");
  std::printf("  series written; peak so far %.0f MB\n", peakMb());

  auto run = [&](int n, int threads, bool sharp) {
    setThreadCount(threads);
    AppState st;
    st.list.folder = dir.string() + "/";
    st.saveAs = ".bmp";
    for (int j = 0; j < n; ++j) st.list.addMarked("f" + std::to_string(1000 + j) + ".jpg");
    st.bm.result = bench::noise(w, h, PixelFormat::Bgr24, 1);
    st.bm.levelMap = bench::noise(w, h, PixelFormat::Bgr24, 2);
    st.bm.background = bench::noise(w, h, PixelFormat::Bgr24, 3);
    st.depthMapPresent = st.stackResultPresent = true;
    st.framesInLastStack = static_cast<uint16_t>(n);
    View3dParams p;
    p.stereo = false;
    p.x = "10", p.y = "25";
    HologramParams hp;
    hp.colourMode = !sharp;
    hp.radius = "4";
    hp.minContrast = "5";
    SilentPort ui;
    Random rng(1);
    const auto t0 = std::chrono::steady_clock::now();
    hologramRun(st, ui, p, hp, rng);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  %2d frames, %s, %2d thread(s): %.2f s, %.0f ms per frame; peak %.0f MB\n", n,
                sharp ? "sharp areas" : "target colour", threads, sec, sec * 1e3 / n, peakMb());
  };
  const int all = threadCount();
  run(std::min(frames, 5), all, true);
  run(frames, all, true);
  run(std::min(frames, 5), 1, true);
  run(std::min(frames, 5), all, false);
  setThreadCount(0);
  std::filesystem::remove_all(dir);
  return 0;
}
