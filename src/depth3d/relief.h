// Relief shading: the colours of a picture replaced by a grey relief of its depth map, lit
// from the top left, with part of the picture's own grey structure blended in.
#pragma once
#include <string>

#include "base/random.h"
#include "raster/bitmap.h"

namespace tavelon {

// The fields of "TAVELON  Relief parameters" as typed; read as integers when a run starts.
struct ReliefParams {
  std::string intensity = "80";  // Edintensity "Shadow intensity (%)"
  std::string density = "70";    // Eddotdensity "Dot density (%)"
  std::string overlay = "40";    // EdStructureOverlay "Structure overlay (%)"
};
// The three values; throws ConversionError for a text that is not an integer.
struct ReliefValues {
  int intensity = 80, density = 70, overlay = 40;
};
ReliefValues reliefValues(const ReliefParams& p);

// target := v * target + (1 - v) * source per byte in 1/256 steps: nothing when |1 - v| < 0.1;
// else w = Round(256 v) and, for rows 1..H-1 and bytes 0..3W-3 of each row,
// T := (w T - S (w - 256)) shr 8 (arithmetic). Row 0 and the last two bytes of every row stay.
// A source of another size throws SizeError.
void blendbitmaps(Bitmap& target, const Bitmap& source, double v);

// picture := its relief: the base is the green byte of the colour depth map in all three bytes,
// blended with the picture's grey ((11 b + 59 g + 30 r + 50) div 100) by (100 - overlay) / 100
// when overlay as a byte is not 0; pictures of at least 7 x 7 are shaded at rows 3..H-4 and
// columns 3..W-4 (rows outer), drawing one rng(100) per pixel, taken when it is at least
// 100 - density: all three bytes := clamp(base blue - Round((G(-1,-1) + G(-3,-3) - G(1,1) -
// G(3,3)) * intensity / 100)) with G the depth map's green. Then the contrast curve of
// strength 50 on the lower half. A depth map of another size throws SizeError.
void relief(Bitmap& picture, const Bitmap& colourDepth, int intensity, int density, int overlay,
            Random& rng);

}  // namespace tavelon
