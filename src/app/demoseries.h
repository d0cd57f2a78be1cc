// A synthetic focus series for demonstrations, tests and benchmarks: a textured scene at
// several depths (a tilted plane carrying raised discs), photographed at evenly spaced focus
// depths. Each frame is sharp in its own depth band and blurred elsewhere, the blur growing with
// the distance in depth, and drifts slightly from frame to frame (a shift of about a pixel and a
// scale change of about 0.15 % per frame, times the drift factor) as a real series does.
// Everything is deterministic: the same arguments give the same bytes on every machine and with
// any number of threads.
//
//   auto frames = makeDemoSeries(160, 120, 8);          // small series in memory
//   writeDemoSeries("/tmp/demo");                       // demo_01.jpg .. demo_08.jpg, 1200 x 900
//   DemoScene scene(6000, 4000, 30);                    // large series, one frame at a time
//   for (int k = 0; k < scene.frames(); ++k) use(scene.frame(k));
#pragma once
#include <string>
#include <vector>

#include "raster/bitmap.h"

namespace tavelon {

// Frame 0 is focused on the nearest depth, the last frame on the farthest.
class DemoScene {
 public:
  // width, height >= 1, frames >= 1; drift 0 gives frames that are exactly in register.
  DemoScene(int width, int height, int frames, double drift = 1.0);
  int width() const { return w_; }
  int height() const { return h_; }
  int frames() const { return frames_; }
  // Frame k (0-based) as a 24-bit bitmap.
  Bitmap frame(int k) const;
  // The all-sharp scene without sensor noise, in the geometry of frame 0 (the truth a stack of
  // the series is measured against).
  const Bitmap& sharp() const { return levels_[0]; }
  // The scene's depth at a pixel of the sharp scene, 0 (near) to 1 (far).
  double depthAt(int x, int y) const { return depth_[static_cast<size_t>(y) * w_ + x]; }

 private:
  int w_, h_, frames_;
  double drift_;
  std::vector<float> depth_;
  std::vector<double> sigmas_;  // blur of each level, pixels
  std::vector<Bitmap> levels_;  // the scene at growing blur; levels_[0] is sharp
};

// All frames of a series in memory.
std::vector<Bitmap> makeDemoSeries(int width, int height, int frames, double drift = 1.0);

// Writes the frames as JPEG files demo_01.jpg, demo_02.jpg, ... into folder (created when
// missing), then the all-sharp truth of the series as sharp.png (not a frame: the scene without
// blur and noise in the first frame's geometry, for measuring a stack), and returns their paths
// in that order. Existing files of those names are replaced.
std::vector<std::string> writeDemoSeries(const std::string& folder, int width = 1200,
                                         int height = 900, int frames = 8, double drift = 1.0);

}  // namespace tavelon
