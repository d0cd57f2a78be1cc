// Times each composition step of a focus stack at one thread and at all threads.
//   bench_compose [FILE...]   maps from these frames (default: a generated 6000 x 4000 series
//                             of 3 frames in memory); REPS=n (default 3) repetitions, best kept;
//                             STEPS=text runs only the steps whose name holds text
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"

using namespace tavelon;
using Clock = std::chrono::steady_clock;

// Runs the frame pass of a stack once in memory, then the composition chain once, copying the maps
// between its steps. Those copies feed a table of steps, where an untimed preparation restores the
// input that the timed part overwrites. The steps share one application state, so a step's
// preparation must put back whatever it depends on. Each chosen step is timed with one thread and
// with all threads, and the shortest time is printed.
static double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  // REPS=0 or text that is not a number becomes 1, so every step is timed at least once.
  const int reps = std::getenv("REPS") ? std::max(1, std::atoi(std::getenv("REPS"))) : 3;
  std::vector<Bitmap> frames;
  if (files.empty()) {
    DemoScene scene(6000, 4000, 3, 1.0);
    for (int k = 0; k < scene.frames(); ++k) frames.push_back(scene.frame(k));
  } else {
    for (const auto& f : files) frames.push_back(decodeImageFile(f));
  }
  // The frame pass as the run makes it (without alignment), lowest entry first.
  AppState st;
  StackParams p;
  const int N = static_cast<int>(frames.size());
  ScoreScratch scratch;
  Bitmap working, score;
  // Counts down, so the last frame is handled first and N - r gives the number already handled: 0,
  // 1, 2 for three frames.
  for (int r = N; r > 0; --r) {
    const Bitmap& cur = frames[r - 1];
    // The first frame handled seeds the maps: it stands in every filter picture and in the
    // threshold picture, and the score maps take their size from it. Without this the update below
    // would have nothing to compare with.
    if (r == N) {
      for (auto& f : st.bm.filter) f = cur;
      for (auto& b : st.bm.best) b.reset(cur.width(), cur.height());
      st.bm.threshold = cur;
      st.bm.lastScore.reset(cur.width(), cur.height());
    }
    halvebitmap(cur, working);
    accumulatebackground(working, st.bm.darkest, st.bm.brightest, st.bm.mean, N - r, 1);
    // Scored on the halved picture, while updatebest gets the full-size frame together with that
    // score.
    scoreframe(working, score, preferenceFactor(frameLevel(r, N), p), p.filterSet, scratch);
    updatebest(st.bm, cur, score, frameLevel(r, N), p.minScore, 2);
  }
  // Must follow the loop, since the mean is still being accumulated until the last frame is in.
  finishmean(st.bm.mean, N, 1);
  // The maps now hold what the steps need, so the source frames need not occupy memory during the
  // timing.
  frames.clear();
  const double mp = st.bm.filter[1].width() * static_cast<double>(st.bm.filter[1].height()) / 1e6;
  std::printf("%d frames of %.1f MP, best of %d\n", N, mp, reps);

  StackRunOptions o;
  SilentPort port;
  // The composition once, to have every map; each step below starts from these copies.
  mixfilters(st, p);
  makebackground(st, o);
  // Each pair of copies is the output of one step and the input of the next, so the order of these
  // calls has to stay that of the chain.
  const Bitmap mixedResult = st.bm.result, mixedLevels = st.bm.levelMap;
  blendlowscore(st, p);
  const Bitmap blendedResult = st.bm.result, blendedLevels = st.bm.levelMap;
  finishmaps(st, port, p);
  const Bitmap finalResult = st.bm.result, colourDepth = st.bm.colourDepth;
  StackParams fill = p;  // gap filling and the threshold mix
  fill.minScore = 3;
  fill.percent = 30;

  struct Step {
    const char* name;
    // before runs ahead of every repetition, not once per step, because run changes its own input;
    // its time is not counted.
    std::function<void()> before, run;
  };
  const std::string jpg = std::filesystem::temp_directory_path().string() + "/bench_compose.jpg";
  std::vector<Step> steps = {
      {"mixfilters (Smart)",
       [&] {
         // Releasing the outputs makes the timed call create them again; the warm variant leaves
         // them in place, so comparing the two rows shows that cost.
         st.bm.result.release();
         st.bm.levelMap.release();
       },
       [&] { mixfilters(st, p); }},
      {"mixfilters (Smart, warm)", [] {}, [&] { mixfilters(st, p); }},
      {"mixfilters (fixed 2)",
       [&] {
         st.bm.result.release();
         st.bm.levelMap.release();
       },
       [&] {
         // Works on a copy, as p is shared by reference with the other steps.
         StackParams q = p;
         q.smart = false;
         mixfilters(st, q);
       }},
      {"makebackground (mean)", [&] { st.bm.background.release(); },
       [&] { makebackground(st, o); }},
      {"blendlowscore",
       [&] {
         st.bm.result = mixedResult;
         st.bm.levelMap = mixedLevels;
       },
       [&] { blendlowscore(st, p); }},
      {"finishmaps",
       [&] {
         st.bm.result = blendedResult;
         st.bm.levelMap = blendedLevels;
         st.bm.colourDepth.release();
       },
       [&] { finishmaps(st, port, p); }},
      {"finishmaps (warm)",
       [&] {
         // colourDepth is deliberately left in place here, the one difference from the preparation
         // of the plain finishmaps row.
         st.bm.result = blendedResult;
         st.bm.levelMap = blendedLevels;
       },
       [&] { finishmaps(st, port, p); }},
      {"finishmaps (m 3, p 30)",
       [&] {
         st.bm.result = blendedResult;
         st.bm.levelMap = blendedLevels;
         st.bm.colourDepth.release();
       },
       [&] { finishmaps(st, port, fill); }},
      {"mixoverlay",
       [&] {
         // The overlay is mixed from the finished result and its colour depth map, so both are
         // restored before the overlay is dropped.
         st.bm.result = finalResult;
         st.bm.colourDepth = colourDepth;
         st.bm.overlay.release();
       },
       [&] { mixoverlay(st); }},
      {"enhanceoverlay", [&] { mixoverlay(st); }, [&] { enhanceoverlay(st); }},
      {"  of which setsat 120", [&] { mixoverlay(st); },
       [&] { stacking::setsat(st.bm.overlay, 120); }},
      {"  of which unsharpmask", [&] { mixoverlay(st); },
       [&] { unsharpmask(st.bm.overlay, st.bm.overlay, 2, 50); }},
      {"autoenhance", [&] { st.bm.result = finalResult; }, [&] { autoenhance(st); }},
      {"encode result (jpg)", [&] { st.bm.result = finalResult; },
       [&] { writeImageFile(st.bm.result, jpg, ".jpg"); }},
  };
  // hardware_concurrency may return 0 when the count is unknown; at least one thread is then used.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("%-24s %10s %10s\n", "step", "1 thread", std::to_string(all).append(" thr").c_str());
  const char* only = std::getenv("STEPS");
  for (const Step& s : steps) {
    // The match is case-sensitive and may select several rows: STEPS=warm runs both warm variants,
    // STEPS=finishmaps all three of that name.
    if (only && !std::string(s.name).starts_with(only) &&
        std::string(s.name).find(only) == std::string::npos)
      continue;
    double best[2];
    for (int t = 0; t < 2; ++t) {
      // Set before the preparation, so that too runs with this thread count.
      setThreadCount(t == 0 ? 1 : all);
      best[t] = 1e9;
      for (int i = 0; i < reps; ++i) {
        s.before();
        auto t0 = Clock::now();
        s.run();
        // The minimum is kept, as other load on the machine can only lengthen a run.
        best[t] = std::min(best[t], since(t0));
      }
    }
    std::printf("%-24s %7.1f ms %7.1f ms\n", s.name, 1000 * best[0], 1000 * best[1]);
  }
  // Does nothing if the encode step was filtered out and the file was never written.
  std::filesystem::remove(jpg);
  return 0;
}
