// Times the 3D projection: one view of a 24 MP result at one thread and at all threads, a stereo
// pair, and a 36-view stepwise series through the window's run (views written as BMP).
//   bench_view3d [W H]   size of the result (default 6000 x 4000); REPS=n (default 3), best kept
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "bench_support.h"
#include "depth3d/view3d.h"
#include "raster/parallel.h"

using namespace tavelon;

namespace {

// A level map of smooth hills with a share of unscored pixels, like a stacked object.
Bitmap hills(int w, int h) {
  Bitmap m(w, h);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = m.row(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const double v = std::sin(x / 300.0) * std::cos(y / 200.0);
        p[2] = static_cast<uint8_t>(128 + 100 * v);
        p[0] = ((x / 50 + y / 70) % 7 == 0) ? 0 : 200;
      }
    }
  });
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 6000, h = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int reps = std::getenv("REPS") ? std::max(1, std::atoi(std::getenv("REPS"))) : 3;
  AppState st;
  st.bm.result = bench::noise(w, h, PixelFormat::Bgr24, 1);
  st.bm.levelMap = hills(w, h);
  st.bm.background = bench::noise(w, h, PixelFormat::Bgr24, 2);
  st.depthMapPresent = st.stackResultPresent = true;
  const double mp = w * static_cast<double>(h) / 1e6;
  std::printf("3D views of a %d x %d result (%.1f MP), best of %d\n", w, h, mp, reps);

  View3dParams p;
  p.stereo = false;
  p.x = "10", p.y = "25", p.z = "5";
  const int all = threadCount();
  for (int threads : {1, all}) {
    setThreadCount(threads);
    ProjectedViews v;
    const double ms = bench::bestMs({"view", {}, [&] { v = projectResult(st, p, 25, 25); }}, reps);
    std::printf("  one view, %2d thread(s): %8.1f ms  (%.1f MP/s)\n", threads, ms, mp / ms * 1e3);
  }
  // The painter's pass alone, on views that already hold the background.
  const View3dValues values = view3dValues(p);
  const ProjectionSetup setup = projectionSetup(p, values, 25, 25);
  for (int threads : {1, all}) {
    setThreadCount(threads);
    Bitmap view;
    const double ms =
        bench::bestMs({"rotate", [&] { view = st.bm.background; },
                       [&] { rotate(st.bm.result, st.bm.levelMap, setup, view, nullptr); }},
                      reps);
    std::printf("  projection pass alone, %2d thread(s): %6.1f ms\n", threads, ms);
  }
  p.stereo = true;
  for (int threads : {1, all}) {
    setThreadCount(threads);
    ProjectedViews v;
    const double ms =
        bench::bestMs({"stereo", {}, [&] { v = projectResult(st, p, 23.5, 26.5); }}, reps);
    std::printf("  stereo pair, %2d thread(s): %6.1f ms\n", threads, ms);
  }
  setThreadCount(0);

  // The stepwise series as "Go" runs it: 36 views turned by 10 degrees about Y, each saved.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_view3d_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  st.list.folder = dir.string() + "/";
  st.saveAs = ".bmp";
  SilentPort ui;
  Random rng(1);
  View3dParams s;
  s.stereo = false;
  s.stepwise = true;
  s.step = "10";
  s.repeats = "35";
  const auto t0 = std::chrono::steady_clock::now();
  const View3dReport rep = BnGo3DClick(st, ui, s, rng);
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  stepwise series: %d views in %.2f s, %.1f ms per view (projection + BMP write)\n",
              rep.passes, sec, sec * 1e3 / rep.passes);
  std::filesystem::remove_all(dir);
  return 0;
}
