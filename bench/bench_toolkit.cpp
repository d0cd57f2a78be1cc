// Each raster routine on a 24 MP frame (6000 x 4000), on one thread and on all threads: the
// best of a few runs in milliseconds and the speed-up. Usage: bench_toolkit [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

using namespace tavelon;

namespace {

using bench::bestMs;
using bench::Job;
using bench::noise;

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number; the lower bound of 1 then still yields a timing.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int W = 6000, H = 4000;
  const Bitmap frame = noise(W, H, PixelFormat::Bgr24, 1);
  const Bitmap frame2 = noise(W, H, PixelFormat::Bgr24, 2);
  const Bitmap grey = noise(W, H, PixelFormat::Grey8, 3);
  Bitmap out, work, dark, bright, mean;

  // The jobs refer to the bitmaps above and share out and work. A routine that changes its image
  // in place has a preparation that restores it before every run, untimed; otherwise the second
  // run would start from the output of the first. A nullptr preparation is skipped by bestMs.
  std::vector<Job> jobs = {
      {"makegrey", nullptr, [&] { makegrey(frame, out); }},
      {"shrinkgrey 2", nullptr, [&] { shrinkgrey(grey, out, 2); }},
      {"shrinkgrey 3", nullptr, [&] { shrinkgrey(grey, out, 3); }},
      {"expandchannel 4", [&] { work = frame; }, [&] { expandchannel(work, 4, 1); }},
      {"fillbitmap", nullptr, [&] { fillbitmap(work, makeColour(10, 20, 30)); }},
      {"halvebitmap", nullptr, [&] { halvebitmap(frame, out); }},
      {"resamplebitmap 4500x3000", nullptr, [&] { resamplebitmap(frame, out, 4500, 3000); }},
      {"resamplebitmap 6000x4000", nullptr, [&] { resamplebitmap(frame, out, 6000, 4000); }},
      {"resizebitmap 1500x1000", nullptr, [&] { resizebitmap(frame, out, 1500, 1000); }},
      {"accumulatebackground 0", nullptr,
       [&] { accumulatebackground(frame, dark, bright, mean, 0, 1); }},
      {"accumulatebackground 1", [&] { accumulatebackground(frame, dark, bright, mean, 0, 1); },
       [&] { accumulatebackground(frame2, dark, bright, mean, 1, 1); }},
      {"startmean", [&] { work = frame; }, [&] { startmean(work, 1); }},
      {"finishmean", [&] { accumulatebackground(frame, dark, bright, mean, 0, 1); },
       [&] { finishmean(mean, 2, 1); }},
      {"curvechannels", [&] { work = frame; }, [&] { curvechannels(frame, work, 30, 1); }},
      {"unsharpmask s1", nullptr, [&] { unsharpmask(frame, out, 1, 150); }},
      {"unsharpmask s3", nullptr, [&] { unsharpmask(frame, out, 3, 150); }},
      {"unsharpmask s1 in place", [&] { work = frame; }, [&] { unsharpmask(work, work, 1, 150); }},
  };

  // fillbitmap has no preparation of its own, so this gives it a full-size image wherever it
  // stands in the table.
  work = frame;
  // A count of 0 selects all threads; threadCount then tells how many that is for the heading.
  setThreadCount(0);
  const int all = threadCount();
  std::printf("raster toolkit on %d x %d, best of %d runs, 1 thread vs %d threads\n", W, H, runs,
              all);
  std::printf("%-28s %10s %10s %8s\n", "routine", "1 thr ms", "all ms", "speed-up");
  for (const Job& j : jobs) {
    setThreadCount(1);
    const double one = bestMs(j, runs);
    // Set again for every job, because the one-thread timing before it lowered the count for the
    // whole process.
    setThreadCount(0);
    const double many = bestMs(j, runs);
    // The speed-up is the one-thread time over the other: 120 ms against 20 ms prints 6.00x, and a
    // value below 1 means the threads cost more than they gain.
    std::printf("%-28s %10.1f %10.1f %7.2fx\n", j.name.c_str(), one, many, one / many);
  }
  return 0;
}
