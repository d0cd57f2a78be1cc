// Helpers of the timing programs: photograph-like test content and the best time of a job.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "raster/bitmap.h"

namespace tavelon::bench {

// Smooth-ish content with noise, closer to a photograph than pure noise.
inline Bitmap noise(int w, int h, PixelFormat f, unsigned seed) {
  Bitmap b(w, h, f);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* r = b.row(y);
    for (int k = 0; k < b.stride(); ++k)
      r[k] = static_cast<uint8_t>(((k / 7 + y / 5) & 0xFF) ^ (rng() & 0x0F));
  }
  return b;
}

struct Job {
  std::string name;
  std::function<void()> prepare;  // not timed
  std::function<void()> run;      // timed
};

// The shortest of runs timings of j.run (each after j.prepare), in milliseconds.
inline double bestMs(const Job& j, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    if (j.prepare) j.prepare();
    auto t0 = std::chrono::steady_clock::now();
    j.run();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace tavelon::bench
