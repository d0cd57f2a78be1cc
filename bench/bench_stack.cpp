// Helpers of the stacking benchmark (bench/compare_stackers.sh):
//   bench_stack decode FILE...          decodes the frames alone with all cores: the floor
//   bench_stack generate DIR W H N      writes a generated focus series as JPEG files
//   bench_stack stack FILE...           the frame pass and composition in memory, with timers
//   bench_stack profile FILE...         wall time of each step, one after another
//   bench_stack merges FILE...          merging the frames; LANES=plain|sse41 picks narrower lanes
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "raster/cpu.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "stacking/engine.h"
#include "stacking/stackrun.h"

using namespace tavelon;
using Clock = std::chrono::steady_clock;

// Seconds from t to now; the steady clock never runs backwards, so a change of the system time
// cannot spoil a timing.
static double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Workers draw file indices from one shared counter, so a thread that gets small frames takes more
// of them and no split is fixed in advance.
static int decodeAll(const std::vector<std::string>& files) {
  auto t0 = Clock::now();
  std::atomic<size_t> next{0};
  std::atomic<long long> pixels{0};
  // hardware_concurrency may return 0 when the count is unknown; one worker then still does the
  // job.
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < n; ++i)
    pool.emplace_back([&] {
      // The atomic post-increment hands an index to one thread alone. A thread ends on its first
      // index past the list: with 3 files and 8 threads the counter stops at 11.
      for (size_t k; (k = next++) < files.size();) {
        Bitmap b = decodeImageFile(files[k]);
        // Widened before the multiplication, so the product is not computed in int.
        pixels += static_cast<long long>(b.width()) * b.height();
      }
    });
  // The workers hold references to this function's locals, so they must be joined before it
  // returns; the joins also make the pixel sum final before it is printed.
  for (auto& t : pool) t.join();
  std::printf("decoded %zu frames, %.1f MP, in %.3f s\n", files.size(), pixels / 1e6, since(t0));
  return 0;
}

static int generate(const std::string& dir, int w, int h, int n) {
  std::filesystem::create_directories(dir);
  DemoScene scene(w, h, n, 1.0);
  for (int k = 0; k < n; ++k) {
    char name[64];
    // The name brings its own slash and counts from 1. Three digits keep alphabetical order equal
    // to frame order up to 999.
    std::snprintf(name, sizeof name, "/gen_%03d.jpg", k + 1);
    writeImageFile(scene.frame(k), dir + name, ".jpg");
    std::printf("%s%s\n", dir.c_str(), name);
  }
  return 0;
}

struct TimedPort : SilentPort {
  Clock::time_point last = Clock::now();
  // Prints the time since the previous call; the first one counts from the construction of the
  // port.
  void pump() override {
    std::fprintf(stderr, "frame %.3f s\n", since(last));
    // Restarted after the print, so that writing the line is not charged to the next interval.
    last = Clock::now();
  }
};

static int stackTimed(const std::vector<std::string>& files) {
  AppState st;
  std::filesystem::path first(files.front());
  st.list.folder = first.parent_path().string() + "/";
  // Bare file names go into the list, so all frames must lie in the folder of the first one.
  for (const auto& f : files) st.list.addMarked(std::filesystem::path(f).filename().string());
  // The list folder now moves to the temporary directory, where the result is reported below,
  // while frameFolder keeps pointing at the sources.
  st.list.folder = std::filesystem::temp_directory_path().string() + "/";
  StackRunOptions o;
  o.frameFolder = first.parent_path().string() + "/";
  st.saveAs = ".bmp";
  StackFields fields;
  TimedPort port;
  auto t0 = Clock::now();
  BnGoStackClick(st, port, fields, o);
  std::printf("stacked %zu frames in %.3f s (result in %s%s)\n", files.size(), since(t0),
              st.list.folder.c_str(), st.lastGeneratedName.c_str());
  return 0;
}

// Wall time of each step of a run with the default parameters, the steps one after another
// (no decoding ahead), so that the biggest costs show.
static int profile(const std::vector<std::string>& files) {
  std::vector<std::pair<std::string, double>> t;
  // Sums the times of one name, so a step repeated for 30 frames ends as one row. New names are
  // appended, which keeps the rows in order of first use.
  auto add = [&](const char* name, Clock::time_point t0) {
    for (auto& e : t)
      if (e.first == name) {
        e.second += since(t0);
        return;
      }
    t.emplace_back(name, since(t0));
  };
  AppState st;
  StackParams p;
  const int N = static_cast<int>(files.size());
  ScoreScratch scratch;
  Bitmap working, score;
  // The maps stay in the pass's planes, as a run leaves them for the composition.
  ScorePlanes& packed = scorePlanes(st);
  // The total runs from here and includes the bookkeeping between steps, so it can exceed the sum
  // of the rows.
  const auto start = Clock::now();
  // The last file comes first: with N = 3 the files are read as 2, 1, 0 while N - r, the index for
  // the background, counts 0, 1, 2.
  for (int r = N; r > 0; --r) {
    auto t0 = Clock::now();
    st.bm.current = decodeImageFile(files[r - 1]);
    add("decode", t0);
    const Bitmap& cur = st.bm.current;
    t0 = Clock::now();
    // The last file has nothing to merge with, so the filter images and the threshold start as
    // that frame. Later frames skip this and add almost nothing to the row.
    if (r == N) {
      for (auto& f : st.bm.filter) f = cur;
      st.bm.threshold = cur;
    }
    add("first frame maps", t0);
    t0 = Clock::now();
    // Background and scoring work on the halved frame, whereas the merge below takes its pixels
    // from the full one.
    halvebitmap(cur, working);
    add("halvebitmap", t0);
    t0 = Clock::now();
    accumulatebackground(working, st.bm.darkest, st.bm.brightest, st.bm.mean, N - r, 1);
    add("accumulatebackground", t0);
    t0 = Clock::now();
    scoreframe(working, score, preferenceFactor(frameLevel(r, N), p), p.filterSet, scratch);
    add("scoreframe", t0);
    t0 = Clock::now();
    if (r == N)
      firstmaps(packed, cur.width(), cur.height(), score, frameLevel(r, N), p.minScore, 2);
    else
      mergeframe(packed, st.bm, cur, score, frameLevel(r, N), p.minScore, 2);
    // The first frame takes another path, so its own label keeps it out of the mergeframe sum.
    add(r == N ? "merge first frame" : "mergeframe", t0);
  }
  auto t0 = Clock::now();
  // Needs the count of accumulated frames, so it must follow the whole loop.
  finishmean(st.bm.mean, N, 1);
  add("finishmean", t0);
  StackRunOptions o;
  t0 = Clock::now();
  mixfilters(st, p);
  add("mixfilters", t0);
  t0 = Clock::now();
  makebackground(st, o);
  add("makebackground", t0);
  t0 = Clock::now();
  blendlowscore(st, p);
  add("blendlowscore", t0);
  SilentPort port;
  t0 = Clock::now();
  finishmaps(st, port, p);
  add("finishmaps", t0);
  t0 = Clock::now();
  makeoverlay(st);
  add("makeoverlay", t0);
  t0 = Clock::now();
  // This row covers writing the file as well as encoding it.
  writeImageFile(st.bm.result, std::filesystem::temp_directory_path().string() + "/prof.jpg",
                 ".jpg");
  add("encode result", t0);
  const double total = since(start);
  for (auto& e : t) std::printf("%-22s %8.1f ms\n", e.first.c_str(), 1000 * e.second);
  std::printf("%-22s %8.1f ms\n", "total", 1000 * total);
  // Inside scoreframe.
  Bitmap S;
  // Fills the scratch planes and S, which the loops below use as input; working still holds the
  // frame of the last pass, files[0].
  scoreframe(working, S, 1.0, 4, scratch);
  auto s0 = Clock::now();
  for (int i = 0; i < 5; ++i) makegrey(working, scratch.grey);
  // Five repetitions in seconds become milliseconds for one by 1000 / 5 = 200: 0.05 s in all
  // prints as 10 ms.
  std::printf("  makegrey            %8.2f ms\n", 200 * since(s0));
  s0 = Clock::now();
  for (int i = 0; i < 5; ++i) detailmap(scratch.grey, scratch.blur, scratch.detail[0]);
  std::printf("  detailmap fine      %8.2f ms\n", 200 * since(s0));
  s0 = Clock::now();
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) scorechannel(scratch.detail[c], S, c, 1.0);
  std::printf("  scorechannel x3     %8.2f ms\n", 200 * since(s0));
  s0 = Clock::now();
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) smoothchannel(S, c, 4, &scratch.plane);
  std::printf("  smoothchannel x3    %8.2f ms\n", 200 * since(s0));
  s0 = Clock::now();
  for (int i = 0; i < 5; ++i) {
    expandchannel(S, 3, 1);
    expandchannel(S, 9, 2);
  }
  std::printf("  expandchannel x2    %8.2f ms\n", 200 * since(s0));
  s0 = Clock::now();
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) spreadchannel(S, c, 4, &scratch.plane);
  std::printf("  spreadchannel x3    %8.2f ms\n", 200 * since(s0));
  // The channel loops above worked on S itself, so it is scored afresh before the merge is timed.
  scoreframe(working, S, 1.0, 4, scratch);
  s0 = Clock::now();
  // This changes the maps again, which does no harm because the result has already been written.
  for (int i = 0; i < 5; ++i) mergeframe(packed, st.bm, st.bm.current, S, 100, 1, 2);
  std::printf("  mergeframe          %8.2f ms\n", 200 * since(s0));
  return 0;
}

// Merging the frames of a series one at a time against runs of 2, 3 and 6 frames in one sweep
// (mergeframes), from the maps after the first frame; checks that the bytes agree.
static int merges(const std::vector<std::string>& files) {
  const int N = static_cast<int>(files.size());
  if (const char* l = std::getenv("LANES")) {
    // Copied into a string so that == compares the text and not two pointers. Other values leave
    // the lanes as they are.
    const std::string lanes = l;
    if (lanes == "plain") setVectorPaths(false);
    if (lanes == "sse41") setAvx2Paths(false);
  }
  StackParams p;
  ScoreScratch scratch;
  // Everything is decoded and scored ahead, so that the timings hold merging alone. All frames
  // stay in memory: 30 of 6000 x 4000 take about 2.2 GB before the scores.
  std::vector<Bitmap> frames(N), scores(N);
  for (int r = N; r > 0; --r) {
    frames[r - 1] = decodeImageFile(files[r - 1]);
    Bitmap working;
    halvebitmap(frames[r - 1], working);
    scoreframe(working, scores[r - 1], preferenceFactor(frameLevel(r, N), p), p.filterSet, scratch);
  }
  SharedBitmaps start;
  ScorePlanes first;
  for (auto& f : start.filter) f = frames[N - 1];
  start.threshold = frames[N - 1];
  const int W = frames[0].width(), H = frames[0].height();
  firstmaps(first, W, H, scores[N - 1], frameLevel(N, N), p.minScore, 2);
  Bitmap want;
  // The run length 1 must stay first, as its result is the reference for the others.
  for (int batch : {1, 2, 3, 6}) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
      // Every repetition starts from the state after the first frame, and the copies are made
      // before the clock starts.
      SharedBitmaps bm = start;
      ScorePlanes m = first;
      const auto t0 = Clock::now();
      // The inner loop does the counting down. With N = 8 and batch 3 the runs are 7, 6, 5, then
      // 4, 3, 2, then 1, so the frame order is the same for every batch.
      for (int r = N - 1; r > 0;) {
        std::vector<FrameToMerge> run;
        for (; r > 0 && static_cast<int>(run.size()) < batch; --r)
          run.push_back({&frames[r - 1], &scores[r - 1], frameLevel(r, N)});
        mergeframes(m, bm, run, p.minScore, 2);
      }
      // Taken before the comparison, which therefore stays out of the timing.
      best = std::min(best, since(t0));
      if (batch == 1) want = bm.filter[1];
      if (!(bm.filter[1] == want)) std::printf("  batch %d: other bytes!\n", batch);
    }
    std::printf("merge %d frames in runs of %d: %7.2f ms\n", N - 1, batch, 1000 * best);
  }
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // decode and generate are dispatched before THREADS is read, so the variable has no effect on
  // them.
  if (args.size() >= 2 && args[0] == "decode") return decodeAll({args.begin() + 1, args.end()});
  if (args.size() == 5 && args[0] == "generate")
    return generate(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]));
  // Text that is not a number gives 0, the value with which bench_toolkit asks for all threads.
  if (const char* t = std::getenv("THREADS")) setThreadCount(std::atoi(t));
  // The three modes from here on need at least two files, so there is at least one frame to merge
  // into the first.
  if (args.size() >= 3 && args[0] == "profile") return profile({args.begin() + 1, args.end()});
  if (args.size() >= 3 && args[0] == "merges") return merges({args.begin() + 1, args.end()});
  if (args.size() >= 3 && args[0] == "stack") return stackTimed({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: bench_stack decode FILE... | generate DIR W H N | stack FILE... | profile FILE... | "
               "merges FILE...\n");
  return 2;
}
