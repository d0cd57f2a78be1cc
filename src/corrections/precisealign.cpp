// The precise aligner: grey working copies with their image pyramids, local displacements of a
// grid of patches tracked forward and back, the robust similarity fit with its significance
// test per component, the chain of maps to the reference, one bilinear resampling per frame,
// and the command over the image list.
#include "corrections/precisealign.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

const char* const kPreciseNamePart = "_ap";

std::string alignMethodCaption(AlignMethod m) {
  return m == AlignMethod::Precise ? "[Alignment method]= Precise" : "[Alignment method]= Classic";
}

const char* alignMethodName(AlignMethod m) {
  return m == AlignMethod::Precise ? "precise" : "classic";
}

bool parseAlignMethod(const std::string& text, AlignMethod& m) {
  if (text == "classic") {
    m = AlignMethod::Classic;
    return true;
  }
  if (text == "precise") {
    m = AlignMethod::Precise;
    return true;
  }
  return false;
}

std::string preciseCopyName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExt) return "xy" + name + kPreciseNamePart;
  return "xy" + name.substr(0, dot) + kPreciseNamePart + name.substr(dot);
}

AutoAlignReport runAutoAlign(AppState& st, UserPort& ui, AlignMethod m) {
  return m == AlignMethod::Precise ? preciseAutoAlign(st, ui) : Autoadjustxypositions1Click(st, ui);
}

void setEstimatorThreads(int n) { cv::setNumThreads(n); }

// ---- geometry ----

double AffineMap::scale() const { return std::sqrt(std::fabs(m[0] * m[4] - m[1] * m[3])); }

double AffineMap::angle() const { return std::atan2(m[3], m[0]) * 180 / std::numbers::pi; }

AffineMap compose(const AffineMap& a, const AffineMap& b) {
  AffineMap r;
  r.m[0] = a.m[0] * b.m[0] + a.m[1] * b.m[3];
  r.m[1] = a.m[0] * b.m[1] + a.m[1] * b.m[4];
  r.m[2] = a.m[0] * b.m[2] + a.m[1] * b.m[5] + a.m[2];
  r.m[3] = a.m[3] * b.m[0] + a.m[4] * b.m[3];
  r.m[4] = a.m[3] * b.m[1] + a.m[4] * b.m[4];
  r.m[5] = a.m[3] * b.m[2] + a.m[4] * b.m[5] + a.m[5];
  return r;
}

AffineMap inverse(const AffineMap& a) {
  if (a.isIdentity()) return a;
  const double det = a.m[0] * a.m[4] - a.m[1] * a.m[3];
  if (!(std::fabs(det) > 1e-12)) throw Error("The alignment map cannot be inverted");
  AffineMap r;
  r.m[0] = a.m[4] / det;
  r.m[1] = -a.m[1] / det;
  r.m[3] = -a.m[3] / det;
  r.m[4] = a.m[0] / det;
  r.m[2] = -(r.m[0] * a.m[2] + r.m[1] * a.m[5]);
  r.m[5] = -(r.m[3] * a.m[2] + r.m[4] * a.m[5]);
  return r;
}

namespace {

// The bilinear value of the 24-bit src at (xs, ys) into dst; 0 <= xs < W - 1, 0 <= ys < H - 1.
inline void bilinear3(const Bitmap& src, double xs, double ys, uint8_t* dst) {
  const int x0 = static_cast<int>(xs), y0 = static_cast<int>(ys);
  const double fx = xs - x0, fy = ys - y0;
  const uint8_t* a = src.row(y0) + static_cast<size_t>(x0) * 3;
  const uint8_t* b = src.row(y0 + 1) + static_cast<size_t>(x0) * 3;
  for (int c = 0; c < 3; ++c) {
    const double p00 = a[c], p10 = a[c + 3], p01 = b[c], p11 = b[c + 3];
    const double v = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
    dst[c] = clampbyte(Round(v));
  }
}

}  // namespace

void warpframe(Bitmap& frame, const AffineMap& sourceOf) {
  if (sourceOf.isIdentity() || frame.empty()) return;
  if (frame.format() != PixelFormat::Bgr24) throw Error("Alignment needs 24-bit frames");
  const Bitmap copy = frame;
  const int W = frame.width(), H = frame.height();
  const double* m = sourceOf.m;
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const double rx = m[1] * y + m[2], ry = m[4] * y + m[5];
      uint8_t* d = frame.row(y);
      for (int x = 0; x < W; ++x) {
        const double xs = m[0] * x + rx, ys = m[3] * x + ry;
        if (xs >= 0 && xs < W - 1 && ys >= 0 && ys < H - 1)
          bilinear3(copy, xs, ys, d + static_cast<size_t>(x) * 3);
      }
    }
  });
}

// ---- the measurement ----

namespace {

constexpr int kWindow = 31;                   // patch side, working pixels
constexpr int kLevels = 3;                    // pyramid levels above the working image
constexpr int64_t kWorkingPixels = 4200000;   // the working copy is halved above this
constexpr int kMaxColumns = 24;               // grid of at most 24 x 18 patches
constexpr double kBackTrack = 0.15;           // forward-backward disagreement allowed, px
constexpr double kMinEigen = 2e-4;            // texture below this is not tracked
constexpr int kMinPoints = 12;                // fewer consistent points: no measurement
constexpr double kNoiseFloor = 0.01;          // tracking precision, working pixels
// A component is kept when leaving it out raises the residual sum of squares by more than
// this many times the noise variance (per parameter count 1, 2): about five standard errors.
constexpr double kSignificance1 = 25, kSignificance2 = 30;

// A grey working copy of a frame (halved f / 2 times) with its pyramid and derivatives.
struct Working {
  int f = 1, w = 0, h = 0;
  Bitmap grey;
  std::vector<cv::Mat> pyramid;
  int levels = 0;
};

std::shared_ptr<Working> makeWorking(const Bitmap& frame) {
  auto wk = std::make_shared<Working>();
  makegrey(frame, wk->grey);
  while (static_cast<int64_t>(wk->grey.width()) * wk->grey.height() > kWorkingPixels) {
    Bitmap half;
    halvebitmap(wk->grey, half);
    wk->grey.swap(half);
    wk->f *= 2;
  }
  wk->w = wk->grey.width();
  wk->h = wk->grey.height();
  if (wk->w >= 4 * kWindow && wk->h >= 4 * kWindow) {
    const cv::Mat m(wk->h, wk->w, CV_8UC1, wk->grey.row(0));
    wk->levels = cv::buildOpticalFlowPyramid(m, wk->pyramid, cv::Size(kWindow, kWindow), kLevels,
                                             true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT,
                                             false);
  }
  return wk;
}

// One displacement: u = frame position - centre, e = neighbour position - frame position.
struct Obs {
  double ux, uy, ex, ey;
};

enum : int { kShift = 1, kScale = 2, kTurn = 4 };

// Linear similarity e = t + alpha u + beta perp(u), perp(u) = (-uy, ux), over the parameters
// in mask; p = (tx, ty, alpha, beta), parameters not in mask 0. Returns false when singular.
bool fitLinear(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask, double p[4]) {
  int act[4], k = 0;
  if (mask & kShift) act[k++] = 0, act[k++] = 1;
  if (mask & kScale) act[k++] = 2;
  if (mask & kTurn) act[k++] = 3;
  for (int i = 0; i < 4; ++i) p[i] = 0;
  if (k == 0) return true;
  double N[4][4] = {}, g[4] = {};
  for (const int i : idx) {
    const Obs& o = obs[i];
    const double rx[4] = {1, 0, o.ux, -o.uy}, ry[4] = {0, 1, o.uy, o.ux};
    for (int a = 0; a < k; ++a) {
      for (int b = 0; b < k; ++b) N[a][b] += rx[act[a]] * rx[act[b]] + ry[act[a]] * ry[act[b]];
      g[a] += rx[act[a]] * o.ex + ry[act[a]] * o.ey;
    }
  }
  // Gaussian elimination with partial pivoting.
  for (int c = 0; c < k; ++c) {
    int piv = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(N[r][c]) > std::fabs(N[piv][c])) piv = r;
    if (!(std::fabs(N[piv][c]) > 1e-12)) return false;
    if (piv != c) {
      for (int j = 0; j < k; ++j) std::swap(N[c][j], N[piv][j]);
      std::swap(g[c], g[piv]);
    }
    for (int r = c + 1; r < k; ++r) {
      const double q = N[r][c] / N[c][c];
      for (int j = c; j < k; ++j) N[r][j] -= q * N[c][j];
      g[r] -= q * g[c];
    }
  }
  double s[4];
  for (int c = k - 1; c >= 0; --c) {
    double v = g[c];
    for (int j = c + 1; j < k; ++j) v -= N[c][j] * s[j];
    s[c] = v / N[c][c];
  }
  for (int a = 0; a < k; ++a) p[act[a]] = s[a];
  return true;
}

inline void residual(const Obs& o, const double p[4], double& rx, double& ry) {
  rx = o.ex - (p[0] + p[2] * o.ux - p[3] * o.uy);
  ry = o.ey - (p[1] + p[2] * o.uy + p[3] * o.ux);
}

double rss(const std::vector<Obs>& obs, const std::vector<int>& idx, const double p[4]) {
  double s = 0;
  for (const int i : idx) {
    double rx, ry;
    residual(obs[i], p, rx, ry);
    s += rx * rx + ry * ry;
  }
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t n = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
  return v[n];
}

// The map of the kept components in working coordinates about the centre (cx, cy): an exact
// similarity (a turn without a size change keeps its scale exactly 1).
AffineMap finalMap(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask, double cx,
                   double cy) {
  double a = 1, b = 0, tx = 0, ty = 0;
  if (mask != 0) {
    if ((mask & kTurn) && !(mask & kScale)) {
      // The best pure turn: the angle of the cross and dot sums of u and d = u + e (centred
      // when the shift is kept), then the shift of the means.
      double mux = 0, muy = 0, mdx = 0, mdy = 0;
      if (mask & kShift) {
        for (const int i : idx) {
          mux += obs[i].ux;
          muy += obs[i].uy;
          mdx += obs[i].ux + obs[i].ex;
          mdy += obs[i].uy + obs[i].ey;
        }
        const double n = static_cast<double>(idx.size());
        mux /= n, muy /= n, mdx /= n, mdy /= n;
      }
      double dot = 0, cross = 0;
      for (const int i : idx) {
        const double ux = obs[i].ux - mux, uy = obs[i].uy - muy;
        const double dx = obs[i].ux + obs[i].ex - mdx, dy = obs[i].uy + obs[i].ey - mdy;
        dot += ux * dx + uy * dy;
        cross += ux * dy - uy * dx;
      }
      const double t = std::atan2(cross, dot);
      a = std::cos(t);
      b = std::sin(t);
      if (mask & kShift) {
        tx = mdx - (a * mux - b * muy);
        ty = mdy - (b * mux + a * muy);
      }
    } else {
      double p[4];
      if (fitLinear(obs, idx, mask, p)) {
        tx = p[0];
        ty = p[1];
        a = 1 + p[2];
        b = p[3];
      }
    }
  }
  // x' = c + [a -b; b a](x - c) + t.
  AffineMap m;
  m.m[0] = a;
  m.m[1] = -b;
  m.m[2] = cx + tx - a * cx + b * cy;
  m.m[3] = b;
  m.m[4] = a;
  m.m[5] = cy + ty - b * cx - a * cy;
  return m;
}

// Working coordinates -> full-size coordinates: X = f x + (f - 1) / 2.
AffineMap toFull(const AffineMap& w, int f) {
  if (f == 1 || w.isIdentity()) return w;
  AffineMap s, si;
  const double o = (f - 1) / 2.0;
  s.m[0] = s.m[4] = f;
  s.m[2] = s.m[5] = o;
  si.m[0] = si.m[4] = 1.0 / f;
  si.m[2] = si.m[5] = -o / f;
  return compose(s, compose(w, si));
}

// Measures the frame fr against the neighbour nb (working copies of one size); guess maps
// neighbour positions to where the patches are expected in the frame (working coordinates).
// workingMap receives the result in working coordinates.
PairFit measure(const Working& nb, const Working& fr, bool resize, bool rotation,
                const AffineMap& guess, AffineMap& workingMap) {
  PairFit fit;
  workingMap = AffineMap{};
  if (nb.levels == 0 || fr.levels == 0 || nb.w != fr.w || nb.h != fr.h) return fit;
  const int w = nb.w, h = nb.h, levels = std::min(nb.levels, fr.levels);
  const double half = kWindow / 2.0;

  // The grid: patches apart by at least a window, within a 5 % margin plus half a window.
  const double mx = 0.05 * w + half, my = 0.05 * h + half;
  const double spanX = w - 1 - 2 * mx, spanY = h - 1 - 2 * my;
  int cols = std::min(kMaxColumns, static_cast<int>(spanX / kWindow));
  int rows = std::min(kMaxColumns * 3 / 4, static_cast<int>(spanY / kWindow));
  if (cols < 3 || rows < 3) return fit;
  std::vector<cv::Point2f> from, to, back;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      from.emplace_back(static_cast<float>(mx + spanX * (c + 0.5) / cols),
                        static_cast<float>(my + spanY * (r + 0.5) / rows));
  for (const auto& p : from) {
    double x, y;
    guess.apply(p.x, p.y, x, y);
    to.emplace_back(static_cast<float>(x), static_cast<float>(y));
  }
  back = from;
  std::vector<uchar> status, statusBack;
  std::vector<float> err, errBack;
  const cv::TermCriteria crit(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001);
  const int flags = cv::OPTFLOW_USE_INITIAL_FLOW | cv::OPTFLOW_LK_GET_MIN_EIGENVALS;
  cv::calcOpticalFlowPyrLK(nb.pyramid, fr.pyramid, from, to, status, err,
                           cv::Size(kWindow, kWindow), levels, crit, flags, kMinEigen);
  cv::calcOpticalFlowPyrLK(fr.pyramid, nb.pyramid, to, back, statusBack, errBack,
                           cv::Size(kWindow, kWindow), levels, crit, flags, kMinEigen);

  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  std::vector<Obs> obs;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!status[i] || !statusBack[i]) continue;
    const double qx = to[i].x, qy = to[i].y;
    if (!(qx >= half && qx <= w - 1 - half && qy >= half && qy <= h - 1 - half)) continue;
    const double bx = back[i].x - from[i].x, by = back[i].y - from[i].y;
    if (!(bx * bx + by * by <= kBackTrack * kBackTrack)) continue;
    obs.push_back({qx - cx, qy - cy, from[i].x - qx, from[i].y - qy});
  }
  fit.points = static_cast<int>(obs.size());
  if (fit.points < kMinPoints) return fit;

  const int full = kShift | (resize ? kScale : 0) | (rotation ? kTurn : 0);
  const int kFull = 2 + (resize ? 1 : 0) + (rotation ? 1 : 0);
  std::vector<int> all(obs.size()), idx;
  for (size_t i = 0; i < obs.size(); ++i) all[i] = static_cast<int>(i);

  // Robust fit: start from the median displacement, keep the points within three times the
  // median residual (at least 0.05 px), refit the full model, five times.
  double p[4] = {0, 0, 0, 0};
  {
    std::vector<double> ex, ey;
    for (const Obs& o : obs) ex.push_back(o.ex), ey.push_back(o.ey);
    p[0] = median(ex);
    p[1] = median(ey);
  }
  for (int it = 0; it < 5; ++it) {
    std::vector<double> r(obs.size());
    for (size_t i = 0; i < obs.size(); ++i) {
      double rx, ry;
      residual(obs[i], p, rx, ry);
      r[i] = std::sqrt(rx * rx + ry * ry);
    }
    const double limit = std::max(3 * median(r), 0.05);
    idx.clear();
    for (size_t i = 0; i < obs.size(); ++i)
      if (r[i] <= limit) idx.push_back(static_cast<int>(i));
    if (static_cast<int>(idx.size()) < kMinPoints || !fitLinear(obs, idx, full, p)) return fit;
  }
  const int n = static_cast<int>(idx.size());
  fit.inliers = n;
  const double rssFull = rss(obs, idx, p);
  const double dof = std::max(1, 2 * n - kFull);
  const double var = std::max(rssFull / dof, kNoiseFloor * kNoiseFloor);
  fit.measured = true;
  fit.noise = std::sqrt(var) * fr.f;

  // Each component stays when the fit without it explains the displacements clearly worse.
  int kept = 0;
  for (const int comp : {kShift, kScale, kTurn}) {
    if (!(full & comp)) continue;
    double q[4];
    if (!fitLinear(obs, idx, full & ~comp, q)) continue;
    const double rise = rss(obs, idx, q) - rssFull;
    if (rise > (comp == kShift ? kSignificance2 : kSignificance1) * var) kept |= comp;
  }
  // And the kept model as a whole against the identity.
  if (kept) {
    double q[4];
    const int k = (kept & kShift ? 2 : 0) + (kept & kScale ? 1 : 0) + (kept & kTurn ? 1 : 0);
    const double zero[4] = {0, 0, 0, 0};
    if (!fitLinear(obs, idx, kept, q) ||
        !(rss(obs, idx, zero) - rss(obs, idx, q) > (k == 1 ? kSignificance1 : kSignificance2) * var))
      kept = 0;
  }
  fit.shift = kept & kShift;
  fit.scale = kept & kScale;
  fit.rotation = kept & kTurn;
  if (kept) {
    workingMap = finalMap(obs, idx, kept, cx, cy);
    fit.map = toFull(workingMap, fr.f);
  }
  return fit;
}

void checkFrame(const Bitmap& frame) {
  if (frame.format() != PixelFormat::Bgr24) throw Error("Alignment needs 24-bit frames");
}

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + "x" + std::to_string(b.height());
}

}  // namespace

PairFit estimatePair(const Bitmap& neighbour, const Bitmap& frame, bool resize, bool rotation) {
  checkFrame(neighbour);
  checkFrame(frame);
  if (neighbour.width() != frame.width() || neighbour.height() != frame.height())
    throw SizeError("The frame (" + sizeText(frame) + ") differs in size from its neighbour (" +
                    sizeText(neighbour) + ")");
  const auto nb = makeWorking(neighbour), fr = makeWorking(frame);
  AffineMap wm;
  return measure(*nb, *fr, resize, rotation, AffineMap{}, wm);
}

// ---- a series ----

struct PreciseAligner::Impl {
  bool resize = true, rotation = false;
  int width = 0, height = 0;
  std::shared_ptr<Working> reference, neighbour;
  AffineMap neighbourToRef;  // full size
  AffineMap lastPair;        // working coordinates, frame -> neighbour, for the next guess
};

PreciseAligner::PreciseAligner(bool resize, bool rotation) : impl_(std::make_unique<Impl>()) {
  configure(resize, rotation);
}

PreciseAligner::~PreciseAligner() = default;

void PreciseAligner::configure(bool resize, bool rotation) {
  impl_->resize = resize;
  impl_->rotation = rotation;
}

void PreciseAligner::start(const Bitmap& reference) {
  checkFrame(reference);
  impl_->width = reference.width();
  impl_->height = reference.height();
  impl_->reference = makeWorking(reference);
  restart();
}

void PreciseAligner::restart() {
  impl_->neighbour = impl_->reference;
  impl_->neighbourToRef = AffineMap{};
  impl_->lastPair = AffineMap{};
}

bool PreciseAligner::started() const { return impl_->reference != nullptr; }

PreciseStep PreciseAligner::align(Bitmap& frame) {
  if (!impl_->reference) throw Error("The precise alignment has no reference frame");
  checkFrame(frame);
  if (frame.width() != impl_->width || frame.height() != impl_->height)
    throw SizeError("The frame (" + sizeText(frame) + ") differs in size from the reference (" +
                    std::to_string(impl_->width) + "x" + std::to_string(impl_->height) + ")");
  PreciseStep step;
  auto wk = makeWorking(frame);
  AffineMap working;
  // The patches are looked for where the last pair's drift would put them.
  step.pair = measure(*impl_->neighbour, *wk, impl_->resize, impl_->rotation,
                      inverse(impl_->lastPair), working);
  step.toRef = compose(impl_->neighbourToRef, step.pair.map);
  if (!step.toRef.isIdentity()) {
    warpframe(frame, inverse(step.toRef));
    step.resampled = true;
  }
  impl_->neighbour = std::move(wk);
  impl_->neighbourToRef = step.toRef;
  impl_->lastPair = working;
  return step;
}

void preciseAlignToRunningReference(PreciseAligner& aligner, Bitmap& frame, bool first,
                                    const AppState& st) {
  if (first) {
    aligner.configure(st.resizeDuringAlignment, st.rotationCheck);
    aligner.start(frame);
  } else {
    aligner.align(frame);
  }
}

// ---- the command ----

namespace {

const char* const kInProgress = "TAVELON: Alignment in progress...";
const char* const kDone = "Alignment done.";

class ProgressScope {
 public:
  explicit ProgressScope(UserPort& ui) : ui_(ui) { ui_.progressStart(); }
  ~ProgressScope() {
    if (open_) ui_.progressReady();
  }
  void ready() {
    open_ = false;
    ui_.progressReady();
  }

 private:
  UserPort& ui_;
  bool open_ = true;
};

}  // namespace

AutoAlignReport preciseAutoAlign(AppState& st, UserPort& ui) {
  AutoAlignReport report;
  ImageList& list = st.list;
  list.recount();
  if (list.count() < 2) {
    ui.inform(kAlignTooFewEntries);
    return report;
  }
  if (list.marked < 2) {
    ui.inform(kAlignTooFewMarked);
    return report;
  }
  const int total = list.marked;
  const int ref = alignmentReference(list);
  report.ran = true;
  report.reference = ref;

  // The reference is copied as it is; it is marked from now on, whether it was or not.
  loadimage(st, list.nameAt(ref));
  Bitmap running = st.bm.current;
  const int refW = running.width(), refH = running.height();
  PreciseAligner aligner(st.resizeDuringAlignment, st.rotationCheck);
  aligner.start(running);
  savejpg(st, running, preciseCopyName(list.nameAt(ref)));
  list.lines[ref] = "[X] " + st.lastGeneratedName;
  list.recount();
  st.invalidateCache();
  report.written.push_back(st.lastGeneratedName);
  ui.listChanged();

  st.progressLabel = "Alignment";
  st.progressTotal = toword(total);
  st.stop = false;
  ProgressScope progress(ui);
  ui.showResult(running, kInProgress);
  int done = 1;
  ui.progressAdvance(done, total);

  Bitmap lastShown;
  auto alignEntry = [&](int i) {
    if (!list.isMarked(i)) return;
    if (st.stop) {
      report.stopped = true;
      return;
    }
    const std::string name = list.nameAt(i);
    loadimage(st, name);
    if (st.bm.current.width() != refW || st.bm.current.height() != refH) {
      report.skipped.push_back(name);
      ui.pump();
      return;
    }
    aligner.align(st.bm.current);
    ui.showResult(st.bm.current, kInProgress);
    lastShown = st.bm.current;
    ui.pump();
    savejpg(st, st.bm.current, preciseCopyName(name));
    list.lines[i] = "[X] " + st.lastGeneratedName;
    report.written.push_back(st.lastGeneratedName);
    ui.progressAdvance(++done, total);
    ui.listChanged();
  };

  for (int i = ref - 1; i >= 0; --i) alignEntry(i);
  // The other side starts again from the reference as loaded.
  aligner.restart();
  for (int i = ref + 1; i < list.count(); ++i) alignEntry(i);
  if (lastShown.empty()) lastShown.swap(running);

  progress.ready();
  ui.showResult(lastShown, kDone);
  list.recount();
  ui.listChanged();

  if (!report.skipped.empty()) {
    std::string text = std::string(kAlignSizeSkipped) + " (" + std::to_string(refW) + "x" +
                       std::to_string(refH) + "):";
    for (const auto& n : report.skipped) text += "\r" + n;
    ui.inform(text);
  }
  return report;
}

}  // namespace tavelon
