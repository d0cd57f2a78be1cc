// Draws the program's icon, three focus layers stacked above each other in the colours of the
// depth map, at one size, and writes it as PNG: make_icon SIZE OUT.png
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/imagefiles.h"
#include "raster/bitmap.h"

using namespace tavelon;

namespace {

struct Rgb {
  double r, g, b;
};

// Colour of the point (u, v) in [0,1]^2 of the icon.
Rgb shade(double u, double v) {
  // Dark rounded square.
  const double r = 0.18, cx = std::fmin(std::fmax(u, r), 1 - r), cy = std::fmin(std::fmax(v, r), 1 - r);
  const double out = std::hypot(u - cx, v - cy) - r;
  Rgb c = {16 + 20 * v, 32 + 24 * v, 64 + 40 * v};
  if (out > 0) c = {255, 255, 255};
  // Three layers, far (blue) to near (red), each a slanted slab.
  const Rgb layer[3] = {{40, 110, 255}, {60, 220, 120}, {255, 110, 40}};
  for (int k = 0; k < 3; ++k) {
    const double y0 = 0.30 + 0.17 * k;             // top edge of the slab at u = 0.5
    const double slope = 0.28;                     // the slab leans back to the right
    const double top = y0 - slope * (u - 0.5);
    const double inside = u > 0.16 && u < 0.84 && v > top && v < top + 0.10;
    if (inside && out <= 0) {
      const double lift = 0.75 + 0.25 * (1 - (v - top) / 0.10);
      c = {layer[k].r * lift, layer[k].g * lift, layer[k].b * lift};
    }
  }
  // A sharp white focus ring over the near layer.
  const double ring = std::fabs(std::hypot(u - 0.64, v - 0.36) - 0.13);
  if (ring < 0.025 && out <= 0) c = {245, 245, 245};
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUT.png\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  if (n < 8 || n > 1024) return 2;
  Bitmap bmp(n, n);
  const int ss = 4;  // supersampling for smooth edges
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      Rgb sum = {0, 0, 0};
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i) {
          const Rgb c = shade((x + (i + 0.5) / ss) / n, (y + (j + 0.5) / ss) / n);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      uint8_t* p = bmp.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(std::lround(std::fmin(255, sum.b / (ss * ss))));
      p[1] = static_cast<uint8_t>(std::lround(std::fmin(255, sum.g / (ss * ss))));
      p[2] = static_cast<uint8_t>(std::lround(std::fmin(255, sum.r / (ss * ss))));
    }
  try {
    writeImageFile(bmp, argv[2], ".png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
