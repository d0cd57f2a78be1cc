// Brush events per second on a 24 MP picture (6000 x 4000) with large brushes: each tool's
// stroke step along a diagonal path of mouse moves, as the image window runs it per event.
// Usage: bench_brush [events]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "editing/retouch.h"

using namespace tavelon;

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const int W = 6000, H = 4000;
  Bitmap pic = bench::noise(W, H, PixelFormat::Bgr24, 1);
  const Bitmap undo = pic;
  const Bitmap sharp = bench::noise(W, H, PixelFormat::Bgr24, 2);
  Bitmap result = bench::noise(W, H, PixelFormat::Bgr24, 3);
  Bitmap depth = bench::noise(W, H, PixelFormat::Bgr24, 4);
  const CleanColours cc = calculate_colours(makeColour(20, 20, 20), makeColour(200, 200, 200),
                                            "255", "765");  // every pixel matches
  Random rnd(1);
  const std::array<uint8_t, 3> pal{0, 128, 1};

  struct Tool {
    const char* name;
    std::function<void(int x, int y, int r)> event;
  };
  std::vector<Tool> tools = {
      {"paintbrush", [&](int x, int y, int r) { paintbrushStroke(pic, x, y, r, 0x00FFFFFF); }},
      {"blur", [&](int x, int y, int r) { blurStroke(pic, x, y, r, rnd); }},
      {"sharpen", [&](int x, int y, int r) { sharpenStroke(pic, sharp, x, y, r); }},
      {"clean background",
       [&](int x, int y, int r) { cleanBackgroundStroke(pic, undo, x, y, r, cc); }},
      {"clone within", [&](int x, int y, int r) { cloneWithinStroke(pic, undo, x, y, r, 40, 30); }},
      {"clone to result",
       [&](int x, int y, int r) { cloneToResultStroke(pic, result, &depth, x, y, r, 5, 5, pal); }},
  };
  std::printf("%d events per tool on %d x %d\n", events, W, H);
  std::printf("%-18s %8s %14s\n", "tool", "brush", "events/s");
  for (int r : {64, 200, 500}) {
    for (const Tool& t : tools) {
      // One warm-up event builds the distance table of this width.
      t.event(W / 2, H / 2, r);
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < events; ++i) {
        const int x = 600 + (i * 7) % (W - 1200), y = 600 + (i * 5) % (H - 1200);
        t.event(x, y, r);
      }
      auto t1 = std::chrono::steady_clock::now();
      const double s = std::chrono::duration<double>(t1 - t0).count();
      std::printf("%-18s %8d %14.0f\n", t.name, r, events / s);
    }
  }
  return 0;
}
