// The projection engine of the 3D window: every source pixel with a known depth is turned as a
// point about three axes and painted from the far side to the near side, each drawn pixel
// widened by a small block of its neighbours. One or two views (right, left) per call.
#pragma once
#include <cstdint>

#include "raster/bitmap.h"

namespace tavelon {

// cos((a + b) degrees), the sum first brought into 0..360 by repeated +/-360 (both ends kept:
// 360 stays 360), with pi = 3.141592653589793.
double cosdeg(double a, double b);
// sin a as -cosdeg(a, 90): sin 0 is -cos 90 degrees = -6.1e-17, not 0.
double sindeg(double a);

// Widest and highest view the projection takes (byte offsets within a row are 16-bit).
constexpr int kMaxViewWidth = 21845;
constexpr int kMaxViewHeight = 65535;

// The numbers of one projection, as the run driver reads them from the window.
struct ProjectionSetup {
  double ax = 0, az = 0;   // degrees about the horizontal and the viewing axis
  double ay = 0;           // degrees about the vertical axis, right view
  double ay2 = 0;          // the same for the left view
  int zLength = 40;        // length of the Z axis in percent of the view height
  int seam = 1;            // widens drawn pixels (>= 0)
  double perspective = 0;  // perspective in percent / 100
  int distance = 0;        // horizontal shift in pixels: right view +d, left view -d
  bool stereo = false;     // paint the left view too
  bool drawAll = true;     // "Mean": every pixel drawn whatever its score
  uint8_t threshold = 3;   // pixels are drawn when their score is above it (unless drawAll)
};

// What the projection derives before it visits pixels.
struct ProjectionGeometry {
  int width = 0, height = 0;
  double cosx = 1, sinx = 0, cosy = 1, siny = 0, cosz = 1, sinz = 0, cosy2 = 1, siny2 = 0;
  int64_t zl = 0;  // (H * zLength + 50) div 100
  int seam = 0;
  int fill = 0;                                              // fill size f
  int cx = 0, cy = 0;                                        // centre: (W + 1) div 2, (H + 1) div 2
  int colStart = 0, colStep = 1, rowStart = 0, rowStep = 1;  // visiting order
  double perspective = 0;
  int distance = 0;
  bool stereo = false, drawAll = true;
  uint8_t threshold = 3;
};

// Throws Error for a negative seam, a view wider than 21 845 or higher than 65 535 pixels, and
// for perspective with a Z axis of 0 pixels.
ProjectionGeometry projectionGeometry(const ProjectionSetup& s, int width, int height);

// A point turned about the viewing axis (az), the horizontal axis (ax) and the vertical axis
// (ay; ay2 gives x2 for the left view): X'', Y'', Z'' and X2.
struct ProjectedPoint {
  double x = 0, y = 0, z = 0, x2 = 0;
};
ProjectedPoint projectpixel(const ProjectionGeometry& g, double X, double Y, double Z);

// Where a source pixel (x, y) of level L lands: row r and columns c (right view) and c2 (left
// view) before the view's row is taken as H - r. Values beyond 32 bits come out as -1, which
// every range test refuses.
struct PixelTarget {
  int32_t r = -1, c = -1, c2 = -1;
};
PixelTarget pixelTarget(const ProjectionGeometry& g, int x, int y, int level);

// The projection for the plain view (job 2): right (and *left when setup.stereo) must hold the
// background at the source's size; pixels not reached keep it. levelMap byte 2 is the level,
// byte 0 the score. Rows are computed in parallel and written in visiting order: the bytes do
// not depend on the thread count. Throws SizeError when the sizes differ, Error as
// projectionGeometry.
void rotate(const Bitmap& source, const Bitmap& levelMap, const ProjectionSetup& setup,
            Bitmap& right, Bitmap* left);

}  // namespace tavelon
