// Textured frames for the alignment tests: a smooth value-noise scene evaluated at any real
// position, so that shifted, scaled and turned views are exact, not resampled.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "raster/bitmap.h"

namespace tavelon::test {

inline double hashUnit(int64_t x, int64_t y, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ (uint64_t(seed) << 32);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xFFFFFF) / 16777216.0;
}

inline double valueNoise(double x, double y, double cell, uint32_t seed) {
  const double gx = x / cell, gy = y / cell;
  const double fx0 = std::floor(gx), fy0 = std::floor(gy);
  const int64_t ix = static_cast<int64_t>(fx0), iy = static_cast<int64_t>(fy0);
  double fx = gx - fx0, fy = gy - fy0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double a = hashUnit(ix, iy, seed), b = hashUnit(ix + 1, iy, seed);
  const double c = hashUnit(ix, iy + 1, seed), d = hashUnit(ix + 1, iy + 1, seed);
  return (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d);
}

// The scene's brightness at a real position, about 20 .. 235.
inline double scene(double x, double y) {
  const double v =
      0.5 * valueNoise(x, y, 40, 1) + 0.3 * valueNoise(x, y, 15, 2) + 0.2 * valueNoise(x, y, 6, 3);
  return 20 + 215 * v;
}

// A w x h view of the scene: pixel (x, y) shows scene point
// centre + rotate(angle) * ((x, y) - centre) * m - (dx, dy), centre = (w/2, h/2).
// m > 1 shows more of the scene (the content looks smaller); (dx, dy) moves the content right
// and down. With m = 1, angle = 0, dx = dy = 0 it is the reference view.
inline Bitmap sceneView(int w, int h, double dx = 0, double dy = 0, double m = 1,
                        double angleDeg = 0) {
  Bitmap b(w, h, PixelFormat::Bgr24);
  const double cx = w / 2.0, cy = h / 2.0;
  const double t = angleDeg * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const double u = (x - cx) * m, v = (y - cy) * m;
      const double v0 = scene(cx + c * u - s * v - dx, cy + s * u + c * v - dy);
      auto put = [](double q) {
        return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q + 0.5));
      };
      p[0] = put(v0);
      p[1] = put(v0 * 0.9 + 15);
      p[2] = put(v0 * 0.7 + 40);
    }
  }
  return b;
}

// Mean absolute difference per channel over the central part (margin fraction on each side).
inline double centralMad(const Bitmap& a, const Bitmap& b, double margin = 0.2) {
  const int x0 = static_cast<int>(a.width() * margin), x1 = a.width() - x0;
  const int y0 = static_cast<int>(a.height() * margin), y1 = a.height() - y0;
  double sum = 0;
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += std::abs(a.row(y)[x * 3 + c] - b.row(y)[x * 3 + c]);
  return n ? sum / static_cast<double>(n) : 0;
}

}  // namespace tavelon::test
