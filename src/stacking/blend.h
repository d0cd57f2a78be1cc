// The multi-band blend: a second way to compose the stacked result from the frame pass. The
// level map says, per pixel, which frame was sharpest; each frame gets a weight map from it, and
// the frames are blended band by band (Laplacian pyramids of the frames weighted by Gaussian
// pyramids of the weights), so every frame's fine detail stays where it is sharp while the seams
// between frames disappear in the coarse bands. Frames are read one at a time.
#pragma once
#include <atomic>
#include <functional>
#include <vector>

#include "raster/bitmap.h"

namespace tavelon {

// Where the frames come from: fills out with frame k (1 = the topmost marked entry, N = the
// lowest) as the frame pass saw it (aligned where the pass aligned).
using FrameSource = std::function<void(int k, Bitmap& out)>;

struct BlendSettings {
  int frames = 0;         // N, the marked frames of the pass
  int unknownScore = 0;   // u = 3m as a byte: a level with score <= u (and level != 255) is unknown
  int maxLevels = 5;      // pyramid levels at most (fewer for small frames)
  int parallelReads = 1;  // frames the source may fill at once (from several threads; 1: in turn)
  // Visiting order of the frames: the frame pass's (lowest entry first). The result does not
  // depend on it but for the last bit of the float sums, which are taken in this fixed order.
};

// The weight of every frame at one pixel as the blend takes it: levels of the frames are
// Round(k * (255 / N)); a known level between two frame levels splits its weight between those
// two frames in proportion; levels outside go to the nearest frame. levelsOfFrames[k - 1] is
// frame k's level. Writes weights[k - 1] (they sum to 1).
void frameWeights(double level, const std::vector<int>& levelsOfFrames, std::vector<float>& weights);

// The levels every pixel blends by: the known levels of the level map (byte 2 where byte 0 > u
// or byte 2 = 255) as they are, the unknown ones filled in from the known ones around them
// (means of blocks of 4 x 4 pixels, filled coarse to fine, so a large unknown area takes the
// levels of its surroundings, then bilinear between the block centres). Without any known level
// the whole map takes the middle level 127.5. Returns W x H values.
std::vector<float> blendLevels(const Bitmap& levelMap, int unknownScore);

// The blended result, the size of the level map. Reads each frame once through source, in the
// frame pass's order (frame N first; with parallelReads > 1 the next frames are read at the same
// time on threads of their own); frames with no weight anywhere are not read. Stops early
// (returning an empty bitmap) when stop is set between frames. Throws what source throws.
Bitmap multibandBlend(const Bitmap& levelMap, const BlendSettings& settings,
                      const FrameSource& source, const std::atomic<bool>* stop = nullptr);
// The same, taking the map's storage as soon as its levels are taken (before the frames are
// read). spare: bitmaps the caller no longer needs; those of the map's size lend their storage
// (already in memory) to the frames read and to the result, the others are released.
Bitmap multibandBlend(Bitmap&& levelMap, const BlendSettings& settings, const FrameSource& source,
                      const std::atomic<bool>* stop = nullptr, std::vector<Bitmap> spare = {});

}  // namespace tavelon
