// Alignment speed and accuracy on a generated drifting series held in memory: each frame is
// aligned to the previous aligned one, as the auto-align command does.
//   bench_align [width height frames dx dy growth threads]
// Prints the time per frame (working images + search, and the full-size resampling), the
// remaining shift against the known drift, and the central mean absolute difference before and
// after, for every frame.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corrections/alignment.h"
#include "raster/parallel.h"

using namespace tavelon;

namespace {

double hashUnit(int64_t x, int64_t y, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ (uint64_t(seed) << 32);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xFFFFFF) / 16777216.0;
}

double noise(double x, double y, double cell, uint32_t seed) {
  const double gx = x / cell, gy = y / cell, fx0 = std::floor(gx), fy0 = std::floor(gy);
  const int64_t ix = static_cast<int64_t>(fx0), iy = static_cast<int64_t>(fy0);
  double fx = gx - fx0, fy = gy - fy0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  return (1 - fy) * ((1 - fx) * hashUnit(ix, iy, seed) + fx * hashUnit(ix + 1, iy, seed)) +
         fy * ((1 - fx) * hashUnit(ix, iy + 1, seed) + fx * hashUnit(ix + 1, iy + 1, seed));
}

// Frame k of the series: the scene grown by growth^k about the centre and moved by k (dx, dy).
Bitmap view(int w, int h, double dx, double dy, double m) {
  Bitmap b(w, h, PixelFormat::Bgr24);
  const double cx = w / 2.0, cy = h / 2.0, cell = w / 12.0;
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = b.row(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const double sx = cx + (x - cx) * m - dx, sy = cy + (y - cy) * m - dy;
        const double v =
            20 + 215 * (0.5 * noise(sx, sy, cell, 1) + 0.3 * noise(sx, sy, cell / 3, 2) +
                        0.2 * noise(sx, sy, cell / 8, 3));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v * 0.9 + 15);
        p[2] = static_cast<uint8_t>(v * 0.7 + 40);
      }
    }
  });
  return b;
}

double mad(const Bitmap& a, const Bitmap& b) {
  const int x0 = a.width() / 5, x1 = a.width() - x0, y0 = a.height() / 5, y1 = a.height() - y0;
  double s = 0;
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x, ++n) s += std::abs(a.row(y)[x] - b.row(y)[x]);
  return s / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int h = argc > 2 ? std::atoi(argv[2]) : 1536;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 8;
  const double dx = argc > 4 ? std::atof(argv[4]) : 6;
  const double dy = argc > 5 ? std::atof(argv[5]) : -3;
  const double growth = argc > 6 ? std::atof(argv[6]) : 0.995;
  if (argc > 7) setThreadCount(std::atoi(argv[7]));
  std::printf("%dx%d, %d frames, drift (%.1f, %.1f) px and size x%.4f per frame, %d threads\n", w,
              h, frames, dx, dy, growth, threadCount());

  AlignmentState st;
  resetalignment(st, true, false);
  Bitmap running = view(w, h, 0, 0, 1);
  const Bitmap reference = running;
  double totalMs = 0;
  for (int k = 1; k < frames; ++k) {
    Bitmap frame = view(w, h, dx * k, dy * k, std::pow(growth, k));
    const double before = mad(frame, running);
    const auto t0 = std::chrono::steady_clock::now();
    const AlignmentValues v = alignframe(st, running, frame, true);
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    totalMs += ms;
    // The frame's content, seen from the reference, sits at k (dx, dy); after alignment the
    // remaining offset against the reference shows in the difference to the reference view.
    std::printf(
        "frame %d: %.1f ms  found (%.2f, %.2f) px scale %.5f  MAD to neighbour %.2f -> "
        "%.2f, to the first frame %.2f\n",
        k, ms, v.sx * 2, v.sy * 2, v.scale, before, mad(frame, running), mad(frame, reference));
    running = frame;
  }
  std::printf("mean %.1f ms per frame\n", totalMs / (frames - 1));
  // The full-size resampling alone (size, then shift), as alignframe does it after the search.
  Bitmap frame = view(w, h, dx, dy, growth);
  const auto t0 = std::chrono::steady_clock::now();
  resizeframe(frame, 1.005, 1.005);
  shiftframe(frame, 6, -3);
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("resizeframe + shiftframe alone: %.1f ms\n",
              std::chrono::duration<double, std::milli>(t1 - t0).count());
  return 0;
}
