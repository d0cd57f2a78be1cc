// The precise aligner beside the classic search: each frame's shift, size and turn against its
// neighbour, measured with sub-pixel accuracy on the unresampled frames, chained to the reference
// and applied in one bilinear resampling; plus the command over the image list that writes
// "xy ... _ap" copies, and the method switch between the classic and the precise aligner.
#pragma once
#include <memory>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/autoalign.h"
#include "raster/bitmap.h"

namespace tavelon {

// ---- the method switch ----

// AlignMethod (Classic, Precise) is kept in AppState (app/appstate.h).

// "[Alignment method]= Classic" / "[Alignment method]= Precise".
std::string alignMethodCaption(AlignMethod m);
// "classic" / "precise", as the command line spells them.
const char* alignMethodName(AlignMethod m);
// Reads "classic" or "precise" (exact, lower case); false for anything else, m unchanged.
bool parseAlignMethod(const std::string& text, AlignMethod& m);

// The name part that the precise aligner's outputs carry, so they never replace classic ones.
extern const char* const kPreciseNamePart;  // "_ap"
// The aligned copy of name: "xy" + name without its extension + "_ap" + its extension
// ("pcb_1.jpg" -> "xypcb_1_ap.jpg"; savejpg then puts the save-as extension).
std::string preciseCopyName(const std::string& name);

// The alignment command with the chosen method: Classic is Autoadjustxypositions1Click as it
// is, Precise is preciseAutoAlign. Both keep their captions, messages and report.
// The frames are read from frameFolder (empty: the list folder), as for the classic command.
AutoAlignReport runAutoAlign(AppState& st, UserPort& ui, AlignMethod m,
                             const std::string& frameFolder = {});

// ---- geometry ----

// x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5]; pixel centres at whole coordinates.
struct AffineMap {
  double m[6] = {1, 0, 0, 0, 1, 0};
  void apply(double x, double y, double& xo, double& yo) const {
    xo = m[0] * x + m[1] * y + m[2];
    yo = m[3] * x + m[4] * y + m[5];
  }
  bool isIdentity() const {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 1 && m[5] == 0;
  }
  // Scale factor and angle (degrees) of the linear part, for reports.
  double scale() const;
  double angle() const;
};
// (a then b): the map x -> a(b(x)).
AffineMap compose(const AffineMap& a, const AffineMap& b);
// Throws Error for a singular map.
AffineMap inverse(const AffineMap& a);

// Destination pixel (x, y) of the 24-bit frame takes the bilinear value at sourceOf(x, y),
// (1 - fy)((1 - fx) p00 + fx p10) + fy((1 - fx) p01 + fx p11) rounded half to even, where
// 0 <= source x < W - 1 and 0 <= source y < H - 1; elsewhere it keeps its own pixel. In place,
// rows in parallel; the identity changes nothing.
void warpframe(Bitmap& frame, const AffineMap& sourceOf);

// ---- one pair ----

// What the measurement of one frame against its neighbour found.
struct PairFit {
  bool measured = false;  // enough textured, consistent points for a fit
  int points = 0;         // points tracked consistently
  int inliers = 0;        // points the fit kept
  double noise = 0;       // residual of the full fit per axis, full-size pixels
  // The components whose effect stands clearly above the noise; only these are in map.
  bool shift = false, scale = false, rotation = false;
  // Frame coordinates -> neighbour coordinates, full-size pixels.
  AffineMap map;
};

// Measures frame against neighbour (24-bit, same size; SizeError otherwise): local
// displacements on a grid of patches, tracked with sub-pixel accuracy, a robust fit of shift,
// scale (when resize) and turn (when rotation), and the test of each component against the
// noise of the displacements. A featureless pair is not measured and gives the identity.
PairFit estimatePair(const Bitmap& neighbour, const Bitmap& frame, bool resize, bool rotation);

// ---- a series ----

// What aligning one frame did.
struct PreciseStep {
  PairFit pair;     // against the neighbour
  AffineMap toRef;  // frame coordinates -> reference coordinates
  bool resampled = false;
};

// Aligns the frames of one pass outward from a reference: each frame is measured against the
// frame given before it (both as loaded, never resampled), the measurement is chained with that
// neighbour's map to the reference, and the frame is resampled once with the chained map.
//
//   PreciseAligner a(resize, rotation);
//   a.start(reference);                          // unchanged
//   for (each frame, nearest first) a.align(frame);   // in place
//   a.restart();                                 // back to the reference for the other side
//
// Keeps small grey working copies of the reference and of the last frame, never a full frame.
class PreciseAligner {
 public:
  PreciseAligner(bool resize = true, bool rotation = false);
  ~PreciseAligner();
  PreciseAligner(const PreciseAligner&) = delete;
  PreciseAligner& operator=(const PreciseAligner&) = delete;

  // Sets the options for the next start.
  void configure(bool resize, bool rotation);
  // The reference of the series (24-bit). Forgets any earlier series.
  void start(const Bitmap& reference);
  // The next pass starts again at the reference given to start.
  void restart();
  bool started() const;
  // Aligns frame (24-bit, the reference's size) to the series, in place. Throws SizeError
  // (frame unchanged, the series goes on from its previous frame) when the size differs.
  PreciseStep align(Bitmap& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For a pass over the frames of a series (the stacking frame pass, the hologram run), the
// counterpart of alignToRunningReference: on the first frame it configures the aligner from the
// options in st and starts the series at that frame (unchanged); on every later frame it aligns
// the frame in place.
void preciseAlignToRunningReference(PreciseAligner& aligner, Bitmap& frame, bool first,
                                    const AppState& st);

// The alignment command with the precise aligner. Everything as Autoadjustxypositions1Click
// (reference walk, both passes, captions, progress, stop flag, skipped sizes, the information
// boxes, the question before existing files are replaced, the frame folder), except that the
// copies are named preciseCopyName(name) and that each frame is measured against its neighbour
// as loaded, the reference included.
AutoAlignReport preciseAutoAlign(AppState& st, UserPort& ui, const std::string& frameFolder = {});

// Threads of the estimation library (0 or 1: none besides the caller; negative: its default).
// The results do not depend on it; for tests and benchmarks.
void setEstimatorThreads(int n);

}  // namespace tavelon
