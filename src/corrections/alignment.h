// Alignment of one frame to a reference: the search for shift, size and rotation on grey
// working images, the in-place resampling routines, and the predictions that carry the drift
// of a series from frame to frame.
#pragma once
#include <cstdint>

#include "raster/bitmap.h"

namespace tavelon {

struct AppState;

// Bits of AlignmentState::flags.
constexpr uint8_t kAlignResize = 1;  // size correction on ("[Resize during alignment]= On")
constexpr uint8_t kAlignRotate =
    2;  // rotation correction on ("[Correct rotation w/ alignment]= On")

// The state kept between frames of one series. Plain data: whoever runs a series owns one
// (the menu command, the stacking run, the hologram run) and resets it before the first frame.
struct AlignmentState {
  uint8_t flags = kAlignResize;
  int32_t predictedX = 0, predictedY = 0;  // working-image pixels
  double predictedScale = 0;               // s: the frame must be enlarged by 1 + s
  double predictedAngle = 0;               // degrees
};

// The values one search works on and returns: shift in working-image pixels, scale, angle.
struct AlignmentValues {
  double sx = 0, sy = 0, scale = 0, angle = 0;
};

// Flags from the two options, all four predictions 0.
void resetalignment(AlignmentState& state, bool resize, bool rotation);
// The same with the options of the Options menu (resizeDuringAlignment, rotationCheck).
void resetalignment(AlignmentState& state, const AppState& st);

// Sum of |R(x, y) - F(xs, ys)| over the staggered sample grid of pass 1 (1700 samples) or
// pass 2 (2200) in the central 80 % of the grey working reference R. Source positions that a
// large drift moves outside F are clamped to its border. R and F are 8-bit grey, same size.
uint64_t alignmentscore(const Bitmap& R, const Bitmap& F, int pass, bool rotation, double angle,
                        double scale, double sx, double sy);

// One search pass (1 or 2) over scale (when kAlignResize), shift y, shift x and angle (when
// kAlignRotate), starting from v and leaving the best values it reached in v.
void searchalignment(const Bitmap& R, const Bitmap& F, int pass, uint8_t flags, AlignmentValues& v);

// Aligns the 24-bit frame to the reference of the same size, in place. The working images are
// halved when alwaysHalf is set or the reference has 8294400 pixels or more. Starts from the
// predictions in state, leaves new ones for the next frame, and returns the values found (in
// working-image pixels). Throws SizeError when the sizes differ; nothing is changed then.
AlignmentValues alignframe(AlignmentState& state, const Bitmap& reference, Bitmap& frame,
                           bool alwaysHalf);

// In-place resampling. Each reads a private copy of the frame; a destination pixel whose source
// falls outside the frame keeps its own pixel. Rows are computed in parallel, the bytes do not
// depend on the thread count.
//
// Enlarges by (ax, ay) about the centre (W/2, H/2); nothing happens when both factors lie in
// 0.9995 .. 1.0005.
void resizeframe(Bitmap& frame, double ax, double ay);
// Turns the content by angle degrees about (cx, cy). A frame that is not 24-bit is made 24-bit
// first (grey copied into three channels, alpha dropped). Plain routine, also used for free
// rotation of single images.
void rotateframe(Bitmap& frame, double cx, double cy, double angle);
// Destination (x, y) := frame (x + dx, y + dy) where that lies inside; the rest stays as it was.
void shiftframe(Bitmap& frame, int dx, int dy);

// For a pass over the frames of a series (the stacking frame pass, the hologram run): aligns a
// loaded frame to the running reference and makes the aligned frame the new running reference.
// On the first frame of the series (first = true) it resets the state from the options in st
// and only copies the frame into the running reference. Frames are aligned without forced
// halving. Call it once per frame, right after loading:
//
//   AlignmentState align;  Bitmap running;            // one of each per run
//   for (each frame, lowest marked entry first) {
//     loadimage(st, name);
//     if (alignOn) alignToRunningReference(align, running, st.bm.current, first, st);
//     ... score st.bm.current ...
//   }
//
// Throws SizeError (frame unchanged) when the frame's size differs from the running reference.
void alignToRunningReference(AlignmentState& state, Bitmap& running, Bitmap& frame, bool first,
                             const AppState& st);

}  // namespace tavelon
