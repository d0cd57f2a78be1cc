// The scoring of one frame on a 24 MP frame (6000 x 4000, scored at half size as the frame pass
// does with filter set 4): each routine of the chain, the whole of scoreframe, halving and then
// scoring, and scorehalved (the same bytes read straight from the frame), on one thread and on
// all threads, best of a few runs in milliseconds and the speed-up.
// Usage: bench_scoring [runs] [filter set] [width height]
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
#include "stacking/engine.h"

using namespace tavelon;

namespace {

using bench::bestMs;
using bench::Job;
using bench::noise;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int set = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 5) : 4;
  const int W = argc > 3 ? std::max(64, std::atoi(argv[3])) : 6000;
  const int H = argc > 4 ? std::max(64, std::atoi(argv[4])) : 4000;
  const Bitmap frame = noise(W, H, PixelFormat::Bgr24, 1);
  Bitmap half;
  halvebitmap(frame, half);
  const Bitmap half2 = noise(half.width(), half.height(), PixelFormat::Bgr24, 2);

  // The inputs of each step of the chain, as scoreframe makes them.
  const int f = (set == 1 || set == 3) ? 2 : 3;
  Bitmap grey, blur, level[3], detail[3], S, scored, smoothed, expanded, out, dark, bright, mean;
  makegrey(half, grey);
  level[0] = grey;
  if (set == 5) shrinkgrey(grey, level[0], 2);
  detailmap(level[0], blur, detail[0]);
  const Bitmap blur0 = blur;
  shrinkgrey(blur, level[1], f);
  detailmap(level[1], blur, detail[1]);
  const Bitmap blur1 = blur;
  shrinkgrey(blur, level[2], f);
  detailmap(level[2], blur, detail[2]);
  S.reset(half.width(), half.height());
  for (int c = 0; c < 3; ++c) scorechannel(detail[c], S, c, 1.0);
  scored = S;
  for (int c = 0; c < 3; ++c) smoothchannel(S, c, set);
  smoothed = S;
  expandchannel(S, f, 1);
  expandchannel(S, f * f, 2);
  if (set == 5)
    for (int c = 0; c < 3; ++c) expandchannel(S, 2, c);
  expanded = S;
  ScoreScratch scratch;
  Bitmap work;

  std::vector<Job> jobs = {
      {"halvebitmap (24 MP)", nullptr, [&] { halvebitmap(frame, out); }},
      {"accumulatebackground", [&] { accumulatebackground(half, dark, bright, mean, 0, 1); },
       [&] { accumulatebackground(half2, dark, bright, mean, 1, 1); }},
      {"makegrey", nullptr, [&] { makegrey(half, work); }},
      {"detailmap 0", nullptr, [&] { detailmap(level[0], blur, work); }},
      {"shrinkgrey 1", nullptr, [&] { shrinkgrey(blur0, work, f); }},
      {"detailmap 1", nullptr, [&] { detailmap(level[1], blur, work); }},
      {"shrinkgrey 2", nullptr, [&] { shrinkgrey(blur1, work, f); }},
      {"detailmap 2", nullptr, [&] { detailmap(level[2], blur, work); }},
      {"scorechannel x3", [&] { work = S; },
       [&] {
         for (int c = 0; c < 3; ++c) scorechannel(detail[c], work, c, 1.0);
       }},
      {"smoothchannel x3", [&] { work = scored; },
       [&] {
         for (int c = 0; c < 3; ++c) smoothchannel(work, c, set, &scratch.plane);
       }},
      {"expandchannel x2", [&] { work = smoothed; },
       [&] {
         expandchannel(work, f, 1);
         expandchannel(work, f * f, 2);
       }},
      {"spreadchannel x3", [&] { work = expanded; },
       [&] {
         for (int c = 0; c < 3; ++c) spreadchannel(work, c, set, &scratch.plane);
       }},
      {"scoreframe", nullptr, [&] { scoreframe(half, out, 1.0, set, scratch); }},
      {"halve + scoreframe", nullptr,
       [&] {
         halvebitmap(frame, work);
         scoreframe(work, out, 1.0, set, scratch);
       }},
      {"scorehalved", nullptr, [&] { scorehalved(frame, out, 1.0, set, scratch); }},
  };

  setThreadCount(0);
  const int all = threadCount();
  std::printf(
      "scoring of a %d x %d frame (working size %d x %d), filter set %d, best of %d runs, 1 vs %d "
      "threads\n",
      W, H, half.width(), half.height(), set, runs, all);
  std::printf("%-24s %10s %10s %8s\n", "routine", "1 thr ms", "all ms", "speed-up");
  for (const Job& j : jobs) {
    setThreadCount(1);
    const double one = bestMs(j, runs);
    setThreadCount(0);
    const double many = bestMs(j, runs);
    std::printf("%-24s %10.1f %10.1f %7.2fx\n", j.name.c_str(), one, many, one / many);
  }
  return 0;
}
