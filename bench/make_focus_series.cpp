// Writes a large synthetic focus series quickly, for the stacking benchmark:
//   make_focus_series FOLDER [width height frames]      (default 6000 4000 30)
// The scene is the demo series at a quarter of the size, enlarged bilinearly; each frame adds
// a fine full-size texture where the frame is in focus (the demo scene's depth near the frame's
// focus depth), so every frame has its own sharp band at the full resolution. The frames are
// made and encoded on all cores, several at a time. Prints the written paths in order.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/demoseries.h"
#include "app/imagefiles.h"

using namespace tavelon;

namespace {

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Frame k at full size from the small frame: bilinear enlargement plus the in-focus texture.
Bitmap enlarge(const DemoScene& scene, const Bitmap& small, int W, int H, int k, int frames) {
  Bitmap out(W, H);
  const int w = small.width(), h = small.height();
  const double focus = frames == 1 ? 0.5 : static_cast<double>(k) / (frames - 1);
  const double band = frames == 1 ? 0.2 : 1.5 / frames;
  for (int y = 0; y < H; ++y) {
    const double v = std::min((y + 0.5) * h / H - 0.5, h - 1.0);
    const int y0 = std::max(0, static_cast<int>(v)), y1 = std::min(y0 + 1, h - 1);
    const double fy = std::max(0.0, v - y0);
    uint8_t* t = out.row(y);
    for (int x = 0; x < W; ++x, t += 3) {
      const double u = std::min((x + 0.5) * w / W - 0.5, w - 1.0);
      const int x0 = std::max(0, static_cast<int>(u)), x1 = std::min(x0 + 1, w - 1);
      const double fx = std::max(0.0, u - x0);
      const double d = scene.depthAt(x0, y0);
      const double z = (d - focus) / band;
      const double sharp = std::exp(-z * z);
      // Texture in 2 x 2 cells, up to +-40 where the frame is sharp.
      const int grain = static_cast<int>(hash(x >> 1, y >> 1, 17) & 255) - 128;
      const double detail = sharp * grain * (40.0 / 128);
      for (int c = 0; c < 3; ++c) {
        const double a = small.row(y0)[3 * x0 + c] +
                         (small.row(y0)[3 * x1 + c] - small.row(y0)[3 * x0 + c]) * fx;
        const double b = small.row(y1)[3 * x0 + c] +
                         (small.row(y1)[3 * x1 + c] - small.row(y1)[3 * x0 + c]) * fx;
        const double val = a + (b - a) * fy + detail;
        t[c] = static_cast<uint8_t>(std::clamp(std::lround(val), 0L, 255L));
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_focus_series FOLDER [width height frames]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int W = argc > 2 ? std::atoi(argv[2]) : 6000;
  const int H = argc > 3 ? std::atoi(argv[3]) : 4000;
  const int N = argc > 4 ? std::atoi(argv[4]) : 30;
  if (W < 16 || H < 16 || N < 1) {
    std::fprintf(stderr, "make_focus_series: width and height from 16, at least one frame\n");
    return 2;
  }
  std::filesystem::create_directories(dir);
  const DemoScene scene(std::max(4, W / 4), std::max(4, H / 4), N, 0.0);
  std::vector<Bitmap> small(N);
  for (int k = 0; k < N; ++k) small[k] = scene.frame(k);
  std::vector<std::string> paths(N);
  std::atomic<int> next{0};
  const unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), N));
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      for (int k; (k = next++) < N;) {
        char name[32];
        std::snprintf(name, sizeof name, "/gen_%03d.jpg", k + 1);
        paths[k] = dir + name;
        writeImageFile(enlarge(scene, small[k], W, H, k, N), paths[k], ".jpg");
        small[k].release();
      }
    });
  for (auto& t : pool) t.join();
  for (const auto& p : paths) std::printf("%s\n", p.c_str());
  return 0;
}
