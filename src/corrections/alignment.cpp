// Alignment of one frame to a reference: sample-grid score, step search, predictions, and the
// three in-place resampling routines.
#include "corrections/alignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

void resetalignment(AlignmentState& state, bool resize, bool rotation) {
  state.flags = static_cast<uint8_t>((resize ? kAlignResize : 0) | (rotation ? kAlignRotate : 0));
  state.predictedX = 0;
  state.predictedY = 0;
  state.predictedScale = 0;
  state.predictedAngle = 0;
}

void resetalignment(AlignmentState& state, const AppState& st) {
  resetalignment(state, st.resizeDuringAlignment, st.rotationCheck);
}

// Lower is better. The sample positions depend only on the image size and the pass, and clamping
// keeps samples that drift outside, so each candidate is summed over the same number of pixels and
// the sums compare directly. Empty or mismatched images return 0, the same value as a perfect
// match, so sizes have to be checked before the score is trusted.
uint64_t alignmentscore(const Bitmap& R, const Bitmap& F, int pass, bool rotation, double angle,
                        double scale, double sx, double sy) {
  const int W = R.width(), H = R.height();
  if (W == 0 || H == 0 || F.width() != W || F.height() != H) return 0;
  const int n = 500 * pass + 1200;
  // The grid follows the aspect ratio. For 1920x1080 in pass 1, n is 1700, which gives 55 columns
  // and 31 rows, and both steps round to 35 pixels.
  int64_t cols = Round(std::sqrt(static_cast<double>(n) * W / H));
  if (cols < 1) cols = 1;
  int64_t rows = Round(static_cast<double>(n) / static_cast<double>(cols));
  if (rows < 1) rows = 1;
  const int64_t xstep = Round(static_cast<double>(W) / static_cast<double>(cols));
  const int64_t ystep = Round(static_cast<double>(H) / static_cast<double>(rows));
  const double cx = W / 2.0, cy = H / 2.0;
  const double k = 1 - scale;
  double sinT = 0, cosT = 1;
  if (rotation) {
    const double theta = angle * std::numbers::pi / 180;
    sinT = std::sin(theta);
    cosT = std::cos(theta);
  }
  // Source positions outside the frame (large drift) are read at the nearest border pixel.
  auto clampX = [W](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, W - 1)); };
  auto clampY = [H](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, H - 1)); };

  uint64_t sum = 0;
  // Four grid lines are left out at each edge, so a grid with fewer than nine rows or columns has
  // no samples and scores 0.
  for (int64_t i = 4; i <= rows - 5; ++i) {
    const int64_t y = ystep * i;
    if (!(0.1 * H < y && y < 0.9 * H)) continue;
    const uint8_t* rrow = R.row(static_cast<int>(y));
    const uint8_t* frow = nullptr;
    // Without rotation the source row depends on y alone, so it is looked up once per grid row.
    if (!rotation) frow = F.row(clampY(Round((y + sy - cy) * k + cy)));
    // Odd rows move half a step sideways (17 pixels for a step of 35), so samples do not line up
    // in columns.
    const int64_t offset = (i % 2 == 1) ? xstep / 2 : 0;
    for (int64_t j = 4; j <= cols - 5; ++j) {
      const int64_t x = xstep * j + offset;
      if (!(0.1 * W < x && x < 0.9 * W)) continue;
      int value;
      if (!rotation) {
        value = frow[clampX(Round((x + sx - cx) * k + cx))];
      } else {
        // The shift is added first, then scale and rotation act about the centre. alignframe's
        // resampling steps are ordered to give this same mapping.
        const double u = (x + sx - cx) * k, t = (y + sy - cy) * k;
        const int xs = clampX(Round(cosT * u - sinT * t + cx));
        const int ys = clampY(Round(sinT * u + cosT * t + cy));
        value = F.row(ys)[xs];
      }
      const int d = rrow[x] - value;
      sum += static_cast<uint64_t>(d < 0 ? -d : d);
    }
  }
  return sum;
}

namespace {

// One parameter of the search: scores the centre and both neighbours; moves by `move` towards
// the lower neighbour (plus on a tie) when one of them beats the centre.
template <typename ScoreAt>
bool trial(double& value, double step, double move, ScoreAt scoreAt) {
  const uint64_t centre = scoreAt(value);
  const uint64_t minus = scoreAt(value - step);
  const uint64_t plus = scoreAt(value + step);
  // Strictly lower is required, so on a flat score the value stays put and the caller can shrink
  // its step. With scores 900 at the centre, 950 at minus and 800 at plus, the value moves up by
  // one move.
  if (minus < centre || plus < centre) {
    value += minus < plus ? -move : move;
    return true;
  }
  return false;
}

}  // namespace

// Searches one parameter at a time, each trial using the values the earlier ones have just
// changed. A successful trial keeps its step; a failed one shrinks it by 0.6, down to a floor for
// scale and shift.
void searchalignment(const Bitmap& R, const Bitmap& F, int pass, uint8_t flags,
                     AlignmentValues& v) {
  const int W = R.width(), H = R.height();
  const double D = std::sqrt((0.9 * W) * (0.9 * W) + (0.9 * H) * (0.9 * H));
  if (D <= 0) return;
  const bool rotation = (flags & kAlignRotate) != 0;
  // The step is measured in pixels over the diagonal D of the central 90 %: 4 / D in pass 1 and 2
  // / D in pass 2. For 1000x750, D is 1125 and the first step about 0.0036.
  double scaleStep = static_cast<double>(shr(8u, static_cast<unsigned>(pass))) / D;
  // Integer division: 6 pixels in pass 1, 3 in pass 2.
  double yStep = static_cast<double>(6 / pass);
  double xStep = yStep;
  double angleStep = 0.55;

  int counter = 0, iteration = 1;
  // At most six rounds. Any successful trial sets counter to 0, and the end of the round makes it
  // 1, so two more rounds without success then end the search; from the start it takes three.
  while (iteration < 7 && counter < 3) {
    if (flags & kAlignResize) {
      auto at = [&](double s) {
        return alignmentscore(R, F, pass, rotation, v.angle, s, v.sx, v.sy);
      };
      if (trial(v.scale, scaleStep, scaleStep, at))
        counter = 0;
      else if (scaleStep * D > 1)
        scaleStep *= 0.6;
    }
    {
      auto at = [&](double y) {
        return alignmentscore(R, F, pass, rotation, v.angle, v.scale, v.sx, y);
      };
      // Failed trials in pass 1 take the step from 6 through 3.6, 2.16 and 1.296 to 0.7776, where
      // it stays because it is no longer above 1.2.
      if (trial(v.sy, yStep, yStep, at))
        counter = 0;
      else if (yStep > 1.2)
        yStep *= 0.6;
    }
    {
      auto at = [&](double x) {
        return alignmentscore(R, F, pass, rotation, v.angle, v.scale, x, v.sy);
      };
      if (trial(v.sx, xStep, xStep, at))
        counter = 0;
      else if (xStep > 1.2)
        xStep *= 0.6;
    }
    if (rotation) {
      auto at = [&](double a) {
        return alignmentscore(R, F, pass, rotation, a, v.scale, v.sx, v.sy);
      };
      // Probes a full step to each side but moves only 0.67 of it, so a first success at 0.55
      // degrees turns by 0.3685. This step has no lower limit.
      if (trial(v.angle, angleStep, 0.67 * angleStep, at))
        counter = 0;
      else
        angleStep *= 0.6;
    }
    ++iteration;
    ++counter;
  }
}

AlignmentValues alignframe(AlignmentState& state, const Bitmap& reference, Bitmap& frame,
                           bool alwaysHalf) {
  if (reference.width() != frame.width() || reference.height() != frame.height())
    throw SizeError("The frame (" + std::to_string(frame.width()) + "x" +
                    std::to_string(frame.height()) + ") differs in size from the reference (" +
                    std::to_string(reference.width()) + "x" + std::to_string(reference.height()) +
                    ")");
  if (reference.format() != PixelFormat::Bgr24 || frame.format() != PixelFormat::Bgr24)
    throw Error("Alignment needs 24-bit frames");
  // The search starts at the predicted drift, because its few small steps could not reach a large
  // offset from zero.
  AlignmentValues v{static_cast<double>(state.predictedX), static_cast<double>(state.predictedY),
                    state.predictedScale, state.predictedAngle};
  if (frame.empty()) return v;

  const int W = frame.width(), H = frame.height();
  // The product is taken in 64 bits so that large dimensions cannot overflow int.
  const int f = (alwaysHalf || static_cast<int64_t>(W) * H >= 8294400) ? 2 : 1;
  Bitmap R, F;
  makegrey(reference, R);
  makegrey(frame, F);
  if (f == 2) {
    Bitmap half;
    halvebitmap(R, half);
    R.swap(half);
    halvebitmap(F, half);
    F.swap(half);
  }

  // Pass 2 continues from the values of pass 1 with smaller starting steps and more samples, so
  // the order matters.
  searchalignment(R, F, 1, state.flags, v);
  searchalignment(R, F, 2, state.flags, v);

  // Resize, rotate, shift: read backwards from a destination pixel, this adds the shift, turns,
  // then scales, as alignmentscore does. Another order would apply a different mapping from the
  // one that was searched.
  if ((state.flags & kAlignResize) && std::fabs(v.scale) > 0.0001)
    resizeframe(frame, 1 + v.scale, 1 + v.scale);
  if (state.flags & kAlignRotate) rotateframe(frame, W / 2, H / 2, v.angle);
  // The search ran on the working images, so with halving a shift of 3 becomes 6 frame pixels. The
  // angle and scale need no such factor.
  shiftframe(frame, static_cast<int>(Round(v.sx * f)), static_cast<int>(Round(v.sy * f)));

  // Carries half of the change since the last prediction forward: predicted 6 and found 10 gives
  // 12. The values stay in working-image pixels, so one series must keep the same halving
  // throughout.
  state.predictedX = static_cast<int32_t>(Round(v.sx + (v.sx - state.predictedX) * 0.5));
  state.predictedY = static_cast<int32_t>(Round(v.sy + (v.sy - state.predictedY) * 0.5));
  state.predictedScale = v.scale * 0.5;
  // The angle is carried on more cautiously, by 30 % of the change: predicted 0.5 and found 1.0
  // gives 1.15.
  state.predictedAngle = v.angle + (v.angle - state.predictedAngle) * 0.3;
  return v;
}

namespace {

// Writes the bilinear value of src at (xs, ys) into dst, channel by channel. The caller has
// checked 0 <= xs < W - 1 and 0 <= ys < H - 1.
inline void bilinear(const Bitmap& src, double xs, double ys, uint8_t* dst, int bpp) {
  // Truncation equals floor here because the positions are not negative, and the strict upper
  // bounds guarantee that column x0 + 1 and row y0 + 1 exist.
  const int x0 = static_cast<int>(xs), y0 = static_cast<int>(ys);
  const double fx = xs - x0, fy = ys - y0;
  const uint8_t* a = src.row(y0) + static_cast<size_t>(x0) * bpp;
  const uint8_t* b = src.row(y0 + 1) + static_cast<size_t>(x0) * bpp;
  for (int c = 0; c < bpp; ++c) {
    const double p00 = a[c], p10 = a[c + bpp], p01 = b[c], p11 = b[c + bpp];
    const double v = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
    dst[c] = clampbyte(Round(v));
  }
}

}  // namespace

// Works backwards: each destination pixel looks up its source, so enlarging divides by the factor
// and leaves no holes. With W 100 and ax 2, column 70 reads from 50 + 20 / 2 = 60. A zero factor
// returns early, before it could be a divisor.
void resizeframe(Bitmap& frame, double ax, double ay) {
  if (ax >= 0.9995 && ax <= 1.0005 && ay >= 0.9995 && ay <= 1.0005) return;
  if (frame.empty() || ax == 0 || ay == 0) return;
  const Bitmap copy = frame;
  const int W = frame.width(), H = frame.height(), bpp = frame.bytesPerPixel();
  const double cx = W / 2.0, cy = H / 2.0;
  // The source column depends on x only: computed once per column, by the same formula.
  std::vector<double> column(static_cast<size_t>(W));
  for (int x = 0; x < W; ++x) column[x] = cx + (x - cx) / ax;
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const double ys = cy + (y - cy) / ay;
      if (!(ys >= 0 && ys < H - 1)) continue;
      uint8_t* d = frame.row(y);
      for (int x = 0; x < W; ++x) {
        const double xs = column[x];
        if (xs >= 0 && xs < W - 1) bilinear(copy, xs, ys, d + static_cast<size_t>(x) * bpp, bpp);
      }
    }
  });
}

// The conversion comes first because the loop below assumes three bytes per pixel. Even a zero
// angle goes through the whole loop; unlike the other two routines there is no early return for
// it.
void rotateframe(Bitmap& frame, double cx, double cy, double angle) {
  if (frame.format() != PixelFormat::Bgr24) frame = toBgr24(frame);
  if (frame.empty()) return;
  const Bitmap copy = frame;
  const int W = frame.width(), H = frame.height();
  const double theta = angle * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = frame.row(y);
      for (int x = 0; x < W; ++x) {
        const double xs = cx + (x - cx) * c - (y - cy) * s;
        const double ys = cy + (x - cx) * s + (y - cy) * c;
        if (xs >= 0 && xs < W - 1 && ys >= 0 && ys < H - 1)
          bilinear(copy, xs, ys, d + static_cast<size_t>(x) * 3, 3);
      }
    }
  });
}

void shiftframe(Bitmap& frame, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const int W = frame.width(), H = frame.height(), bpp = frame.bytesPerPixel();
  // A shift by a full width or height leaves no overlap, so the frame stays unchanged.
  if (frame.empty() || std::abs(dx) >= W || std::abs(dy) >= H) return;
  // The copy is needed because a row may be read after another row's write has already replaced it
  // in frame.
  const Bitmap copy = frame;
  // Destination columns whose source column x + dx lies inside: [max(0, -dx), min(W, W - dx)).
  const int xa = std::max(0, -dx), xb = std::min(W, W - dx);
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int ys = y + dy;
      if (ys < 0 || ys >= H) continue;
      // For W 100 and dx -3, xa is 3 and xb is 100: 97 pixels go from source column 0 to column 3,
      // and columns 0 to 2 keep their content.
      std::memcpy(frame.row(y) + static_cast<size_t>(xa) * bpp,
                  copy.row(ys) + static_cast<size_t>(xa + dx) * bpp,
                  static_cast<size_t>(xb - xa) * bpp);
    }
  });
}

void alignToRunningReference(AlignmentState& state, Bitmap& running, Bitmap& frame, bool first,
                             const AppState& st) {
  if (first) {
    resetalignment(state, st);
  } else {
    alignframe(state, running, frame, false);
  }
  // Reached only when alignframe did not throw, so after a size error the running reference is
  // still the last good frame.
  running = frame;
}

}  // namespace tavelon
