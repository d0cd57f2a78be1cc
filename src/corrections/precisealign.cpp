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
#include "raster/simd.h"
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

AutoAlignReport runAutoAlign(AppState& st, UserPort& ui, AlignMethod m,
                             const std::string& frameFolder) {
  return m == AlignMethod::Precise ? preciseAutoAlign(st, ui, frameFolder)
                                   : Autoadjustxypositions1Click(st, ui, frameFolder);
}

void setEstimatorThreads(int n) {
  cv::setNumThreads(n);
}

// ---- geometry ----

double AffineMap::scale() const {
  return std::sqrt(std::fabs(m[0] * m[4] - m[1] * m[3]));
}

double AffineMap::angle() const {
  return std::atan2(m[3], m[0]) * 180 / std::numbers::pi;
}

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
  const double fx = xs - x0, fy = ys - y0, gx = 1 - fx, gy = 1 - fy;
  const uint8_t* a = src.row(y0) + static_cast<size_t>(x0) * 3;
  const uint8_t* b = src.row(y0 + 1) + static_cast<size_t>(x0) * 3;
  for (int c = 0; c < 3; ++c) {
    const double p00 = a[c], p10 = a[c + 3], p01 = b[c], p11 = b[c + 3];
    const double v = gy * (gx * p00 + fx * p10) + fy * (gx * p01 + fx * p11);
    // 0 <= v <= 255: the rounded value is a byte.
    dst[c] = static_cast<uint8_t>(static_cast<int>(simd::roundHalfEven(v)));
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

constexpr int kWindow = 31;                  // patch side, working pixels
constexpr int kLevels = 3;                   // pyramid levels above the working image
constexpr int64_t kWorkingPixels = 6500000;  // the working copy is halved above this
constexpr int kCoarseColumns = 16;           // the rough grid: 16 x 12 patches
constexpr int kDenseColumns = 60;            // the fine grid: up to 60 x 45, a window apart
constexpr double kConverged = 0.01;          // tracking stops below this step, px
constexpr double kBackTrack = 0.5;           // forward-backward disagreement allowed, px
constexpr double kMinEigen = 2e-4;           // texture below this is not tracked
constexpr int kMinPoints = 12;               // fewer consistent points: no measurement
constexpr double kGreyNoise = 2.0;           // grey noise variance of a pixel
constexpr double kMinSpread = 0.02;          // least displacement spread, px
// The fitted model as a whole is applied only when it lowers the residual sum of squares
// against the identity by more than this many times the noise variance (per parameter count
// 1, 2): about five standard errors, so drift-free and featureless pairs stay untouched.
constexpr double kSignificance1 = 25, kSignificance2 = 30;
// Within a model that passes, a component is kept when leaving it out raises the sum by more
// than this (about four standard errors): a weakly measured but real size change then stays
// in rather than being absorbed by the shift.
constexpr double kComponent1 = 16, kComponent2 = 20;
// Part of the variance of a displacement that grows with the disagreement b of its forward and
// backward tracks: kAsymmetry * b^2. A patch that the two directions see differently (a change
// of blur across an edge, a rim in front of another depth) measures with a bias of about b.
constexpr double kAsymmetry = 0.5;
// The size change and turn of one focus step carry over to the next: the last pair's values
// are a prior for the current pair's, with a standard deviation that moves the frame corners
// by this much (working pixels). It decides only where the pair itself measures them poorly;
// a pair whose own values differ clearly (kPriorConflict) from the last pair's ignores it.
constexpr double kStepPrior = 0.05;
constexpr double kPriorConflict = 9;
// The spread of a pair's own size change and turn is checked by leaving out, in turn, each of
// kBlocks x kBlocks blocks of its points (neighbours in the frame): where neighbouring patches
// err alike, as where one view is sharp and the other blurred, the fit's own error estimate is
// too small, and the prior counts for more.
constexpr int kBlocks = 4;
// A pair whose rough grid finds no component and whose components it fixes to within this
// movement of the frame corners (standard error, working pixels) is not measured further.
constexpr double kSettled = 0.02;
// A grey working copy of a frame (halved f / 2 times) with its pyramid and derivatives.
struct Working {
  int f = 1, w = 0, h = 0;
  int step = 1;  // coordinates are step times coarser than the halved copy's (x0 = step x)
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
    wk->levels =
        cv::buildOpticalFlowPyramid(m, wk->pyramid, cv::Size(kWindow, kWindow), kLevels, true,
                                    cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, false);
  }
  return wk;
}

// The first pyramid level above wk's working image as a working copy of its own (the same
// pixels, no copy): a pair that keeps few points on the working image is measured again on it.
// Its coordinates are half the working copy's (x0 = 2 x, as the pyramid is built).
std::shared_ptr<Working> coarserView(const Working& wk) {
  if (wk.levels < 2) return nullptr;
  auto v = std::make_shared<Working>();
  v->f = wk.f;
  v->step = 2 * wk.step;
  v->pyramid.assign(wk.pyramid.begin() + 2, wk.pyramid.end());
  v->w = v->pyramid[0].cols;
  v->h = v->pyramid[0].rows;
  v->levels = wk.levels - 1;
  if (v->w < 4 * kWindow || v->h < 4 * kWindow) return nullptr;
  return v;
}

// One displacement: u = frame position - centre, e = neighbour position - frame position, and
// the patch's information about it: the summed structure tensor [w11 w12; w12 w22] of the
// grey gradient (grey levels per pixel) over the patch, so that r' W r is the sum of squared
// grey differences that a residual shift r causes. The weighted fit then treats patches on
// edges and blurred patches as what they measure.
struct Obs {
  double ux, uy, ex, ey;
  double g11, g12, g22;  // structure tensor of the patch
  double w11, w12, w22;  // weight: inverse covariance of the displacement
  double b2;             // squared disagreement of the forward and backward track
};

// Each displacement's covariance is kGreyNoise G^-1 (the texture) plus s I, s = spread +
// kAsymmetry b2 (what differs between the two views beyond noise, such as a change of blur);
// its weight the inverse, (kGreyNoise I + s G)^-1 G, which stays finite on edges and in flat
// patches.
void setWeights(std::vector<Obs>& obs, double spread) {
  for (Obs& o : obs) {
    const double sq = spread + kAsymmetry * o.b2;
    const double a = kGreyNoise + sq * o.g11, b = sq * o.g12, d = kGreyNoise + sq * o.g22;
    const double det = a * d - b * b;
    // [d -b; -b a] / det times G.
    o.w11 = (d * o.g11 - b * o.g12) / det;
    o.w12 = (d * o.g12 - b * o.g22) / det;
    o.w22 = (a * o.g22 - b * o.g12) / det;
  }
}

enum : int { kShift = 1, kScale = 2, kTurn = 4 };

// Parameters (tx, ty, alpha, beta) of the linear similarity e = t + alpha u + beta perp(u),
// perp(u) = (-uy, ux); and theta, the angle of an exact turn.
struct Params {
  double tx = 0, ty = 0, alpha = 0, beta = 0, theta = 0;
  bool exactTurn = false;  // the turn is R(theta) - I instead of beta perp(u)
};

inline void predict(const Obs& o, const Params& p, double& px, double& py) {
  if (p.exactTurn) {
    const double c = std::cos(p.theta) - 1, s = std::sin(p.theta);
    px = p.tx + c * o.ux - s * o.uy;
    py = p.ty + s * o.ux + c * o.uy;
  } else {
    px = p.tx + p.alpha * o.ux - p.beta * o.uy;
    py = p.ty + p.alpha * o.uy + p.beta * o.ux;
  }
}

inline double weighted(const Obs& o, double rx, double ry) {
  return o.w11 * rx * rx + 2 * o.w12 * rx * ry + o.w22 * ry * ry;
}

double rss(const std::vector<Obs>& obs, const std::vector<int>& idx, const Params& p) {
  double s = 0;
  for (const int i : idx) {
    double px, py;
    predict(obs[i], p, px, py);
    s += weighted(obs[i], obs[i].ex - px, obs[i].ey - py);
  }
  return s;
}

// Solves the k x k system N s = g in place (partial pivoting); false when singular.
bool solve(double N[4][4], double g[4], int k, double s[4]) {
  for (int c = 0; c < k; ++c) {
    int piv = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(N[r][c]) > std::fabs(N[piv][c])) piv = r;
    if (!(std::fabs(N[piv][c]) > 1e-300)) return false;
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
  for (int c = k - 1; c >= 0; --c) {
    double v = g[c];
    for (int j = c + 1; j < k; ++j) v -= N[c][j] * s[j];
    s[c] = v / N[c][c];
  }
  return true;
}

// What the last pair says about the current one's size change and turn.
struct Prior {
  int mask = 0;                // kScale, kTurn: the components it holds a value for
  double alpha = 0, beta = 0;  // the last pair's size change and turn (linear form)
  double weight = 0;           // 1 / variance, in the units of the fit's normal equations
};

// The weighted least-squares fit of the components in mask. The linear form (alpha, beta) is
// exact for a similarity; a turn without a size change is fitted as an exact turn by a few
// Gauss-Newton steps on theta. With a prior, its values enter as one more observation of each
// component it holds. Returns false when the points do not determine the parameters.
bool fit(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask, Params& p,
         const Prior* prior = nullptr) {
  p = Params{};
  if (mask == 0) return true;
  const bool exactTurn = (mask & kTurn) && !(mask & kScale);
  p.exactTurn = exactTurn;
  const int rounds = exactTurn ? 4 : 1;
  for (int round = 0; round < rounds; ++round) {
    const double c0 = std::cos(p.theta), s0 = std::sin(p.theta);
    double N[4][4] = {}, g[4] = {};
    int k = 0;
    for (const int i : idx) {
      const Obs& o = obs[i];
      // Jacobian rows of the x and y displacement, and the target (what is left to explain).
      double jx[4], jy[4], tx = o.ex, ty = o.ey;
      k = 0;
      if (mask & kShift) {
        jx[k] = 1, jy[k++] = 0;
        jx[k] = 0, jy[k++] = 1;
      }
      if (exactTurn) {
        tx -= (c0 - 1) * o.ux - s0 * o.uy;
        ty -= s0 * o.ux + (c0 - 1) * o.uy;
        jx[k] = -s0 * o.ux - c0 * o.uy, jy[k++] = c0 * o.ux - s0 * o.uy;
      } else {
        if (mask & kScale) jx[k] = o.ux, jy[k++] = o.uy;
        if (mask & kTurn) jx[k] = -o.uy, jy[k++] = o.ux;
      }
      for (int a = 0; a < k; ++a) {
        const double wa = o.w11 * jx[a] + o.w12 * jy[a], va = o.w12 * jx[a] + o.w22 * jy[a];
        for (int b = 0; b < k; ++b) N[a][b] += wa * jx[b] + va * jy[b];
        g[a] += wa * tx + va * ty;
      }
    }
    if (prior && prior->weight > 0) {
      int j = (mask & kShift) ? 2 : 0;
      if (exactTurn) {
        if (prior->mask & kTurn) {
          N[j][j] += prior->weight;
          g[j] += prior->weight * (std::atan2(prior->beta, 1 + prior->alpha) - p.theta);
        }
      } else {
        if (mask & kScale) {
          if (prior->mask & kScale) {
            N[j][j] += prior->weight;
            g[j] += prior->weight * prior->alpha;
          }
          ++j;
        }
        if ((mask & kTurn) && (prior->mask & kTurn)) {
          N[j][j] += prior->weight;
          g[j] += prior->weight * prior->beta;
        }
      }
    }
    double s[4] = {0, 0, 0, 0};
    if (!solve(N, g, k, s)) return false;
    int j = 0;
    if (mask & kShift) {
      p.tx = s[j++];
      p.ty = s[j++];
    }
    if (exactTurn) {
      p.theta += s[j++];
    } else {
      if (mask & kScale) p.alpha = s[j++];
      if (mask & kTurn) p.beta = s[j++];
    }
  }
  return true;
}

// The spread (px squared, at least kMinSpread squared) at which the weighted residual sum of
// the points idx under p equals dof; by bisection on a log scale.
double matchSpread(std::vector<Obs>& obs, const std::vector<int>& idx, const Params& p, int dof) {
  auto sumAt = [&](double spread) {
    setWeights(obs, spread);
    return rss(obs, idx, p);
  };
  double lo = kMinSpread * kMinSpread, hi = 100;
  if (sumAt(lo) <= dof) return lo;
  if (sumAt(hi) >= dof) return hi;
  for (int i = 0; i < 40; ++i) {
    const double mid = std::sqrt(lo * hi);
    (sumAt(mid) > dof ? lo : hi) = mid;
  }
  return hi;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t n = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
  return v[n];
}

// x' = c + (I + A) (x - c) + t for the fitted parameters, in working coordinates.
AffineMap mapOf(const Params& p, double cx, double cy) {
  double a, b;
  if (p.exactTurn) {
    a = std::cos(p.theta);
    b = std::sin(p.theta);
  } else {
    a = 1 + p.alpha;
    b = p.beta;
  }
  AffineMap m;
  m.m[0] = a;
  m.m[1] = -b;
  m.m[2] = cx + p.tx - a * cx + b * cy;
  m.m[3] = b;
  m.m[4] = a;
  m.m[5] = cy + p.ty - b * cx - a * cy;
  return m;
}

// x -> k x, conjugating w: the same map in coordinates k times finer.
AffineMap scaled(const AffineMap& w, double k) {
  if (k == 1 || w.isIdentity()) return w;
  AffineMap s, si;
  s.m[0] = s.m[4] = k;
  si.m[0] = si.m[4] = 1 / k;
  return compose(s, compose(w, si));
}

// Working coordinates of a copy step times coarser than one halved f / 2 times -> full-size
// coordinates: X = f (step x) + (f - 1) / 2.
AffineMap toFull(const AffineMap& w, int f, int step) {
  const AffineMap w0 = scaled(w, step);
  if (f == 1 || w0.isIdentity()) return w0;
  AffineMap s, si;
  const double o = (f - 1) / 2.0;
  s.m[0] = s.m[4] = f;
  s.m[2] = s.m[5] = o;
  si.m[0] = si.m[4] = 1.0 / f;
  si.m[2] = si.m[5] = -o / f;
  return compose(s, compose(w0, si));
}

// The structure tensor of the patch around (x, y) from the level-0 derivatives of a pyramid
// (Scharr, 32 times the gradient), in grey levels per pixel.
void tensorAt(const Working& wk, double x, double y, double& g11, double& g12, double& g22) {
  const cv::Mat& d = wk.pyramid[1];
  const int r = kWindow / 2;
  const int xc = std::clamp(static_cast<int>(std::lround(x)), r, wk.w - 1 - r);
  const int yc = std::clamp(static_cast<int>(std::lround(y)), r, wk.h - 1 - r);
  int64_t a = 0, b = 0, c = 0;
  for (int yy = yc - r; yy <= yc + r; ++yy) {
    const cv::Vec2s* row = d.ptr<cv::Vec2s>(yy);
    for (int xx = xc - r; xx <= xc + r; ++xx) {
      const int dx = row[xx][0], dy = row[xx][1];
      a += dx * dx;
      b += dx * dy;
      c += dy * dy;
    }
  }
  g11 = static_cast<double>(a) / 1024;
  g12 = static_cast<double>(b) / 1024;
  g22 = static_cast<double>(c) / 1024;
}

// Tracks a grid of cols x rows patches of the neighbour nb into the frame fr (working copies
// of one size), starting where guess (neighbour -> frame) puts them, through the given number
// of pyramid levels above the working image, and back again. Keeps the patches that both ways
// track, that land inside the frame and that come back to within kBackTrack of their start.
std::vector<Obs> track(const Working& nb, const Working& fr, int maxCols, const AffineMap& guess,
                       int levels) {
  std::vector<Obs> obs;
  const int w = nb.w, h = nb.h;
  const double half = kWindow / 2.0;
  // The grid: patches apart by at least a window, within a 5 % margin plus half a window.
  const double mx = 0.05 * w + half, my = 0.05 * h + half;
  const double spanX = w - 1 - 2 * mx, spanY = h - 1 - 2 * my;
  const int cols = std::min(maxCols, static_cast<int>(spanX / kWindow));
  const int rows = std::min(maxCols * 3 / 4, static_cast<int>(spanY / kWindow));
  if (cols < 3 || rows < 3) return obs;
  std::vector<cv::Point2f> from, to;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      from.emplace_back(static_cast<float>(mx + spanX * (c + 0.5) / cols),
                        static_cast<float>(my + spanY * (r + 0.5) / rows));
  for (const auto& p : from) {
    double x, y;
    guess.apply(p.x, p.y, x, y);
    to.emplace_back(static_cast<float>(x), static_cast<float>(y));
  }
  std::vector<cv::Point2f> back = from;
  std::vector<uchar> status, statusBack;
  std::vector<float> err, errBack;
  const cv::TermCriteria crit(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, kConverged);
  const int flags = cv::OPTFLOW_USE_INITIAL_FLOW | cv::OPTFLOW_LK_GET_MIN_EIGENVALS;
  const cv::Size win(kWindow, kWindow);
  cv::calcOpticalFlowPyrLK(nb.pyramid, fr.pyramid, from, to, status, err, win, levels, crit, flags,
                           kMinEigen);
  cv::calcOpticalFlowPyrLK(fr.pyramid, nb.pyramid, to, back, statusBack, errBack, win, levels, crit,
                           flags, kMinEigen);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!status[i] || !statusBack[i]) continue;
    const double qx = to[i].x, qy = to[i].y;
    if (!(qx >= half && qx <= w - 1 - half && qy >= half && qy <= h - 1 - half)) continue;
    const double bx = back[i].x - from[i].x, by = back[i].y - from[i].y;
    const double b2 = bx * bx + by * by;
    if (!(b2 <= kBackTrack * kBackTrack)) continue;
    // The displacement is the mean of the two directions' (the forward track's start and the
    // backward track's end, against the frame position): the bias of tracking a patch of one
    // view in the other, which changes sign with the direction, largely cancels.
    const double ex = (static_cast<double>(from[i].x) + back[i].x) / 2 - qx;
    const double ey = (static_cast<double>(from[i].y) + back[i].y) / 2 - qy;
    obs.push_back({qx - cx, qy - cy, ex, ey, 0, 0, 0, 0, 0, 0, b2});
  }
  // The information of a patch is what the blurrier of its two views holds.
  parallelRows(
      0, static_cast<int>(obs.size()),
      [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
          Obs& o = obs[i];
          double a11, a12, a22, b11, b12, b22;
          tensorAt(nb, o.ux + o.ex + cx, o.uy + o.ey + cy, a11, a12, a22);
          tensorAt(fr, o.ux + cx, o.uy + cy, b11, b12, b22);
          if (a11 + a22 <= b11 + b22)
            o.g11 = a11, o.g12 = a12, o.g22 = a22;
          else
            o.g11 = b11, o.g12 = b12, o.g22 = b22;
        }
      },
      32);
  return obs;
}

// The robust fit of the components in mask (k parameters): from the median displacement, keep
// the points whose weighted residual is within ten times the median one, refit, and match the
// spread of the displacements beyond what the texture explains; five times. Leaves the kept
// points in idx, the parameters in p and the spread; false when too few points stay.
bool robustFit(std::vector<Obs>& obs, int mask, int k, std::vector<int>& idx, Params& p,
               double& spread) {
  p = Params{};
  if (static_cast<int>(obs.size()) < kMinPoints) return false;
  {
    std::vector<double> ex, ey;
    for (const Obs& o : obs) ex.push_back(o.ex), ey.push_back(o.ey);
    p.tx = median(ex);
    p.ty = median(ey);
  }
  spread = kMinSpread * kMinSpread;
  setWeights(obs, spread);
  std::vector<double> m(obs.size());
  for (int it = 0; it < 5; ++it) {
    for (size_t i = 0; i < obs.size(); ++i) {
      double px, py;
      predict(obs[i], p, px, py);
      m[i] = weighted(obs[i], obs[i].ex - px, obs[i].ey - py);
    }
    const double limit = std::max(10 * median(m), 1e-9);
    idx.clear();
    for (size_t i = 0; i < obs.size(); ++i)
      if (m[i] <= limit) idx.push_back(static_cast<int>(i));
    if (static_cast<int>(idx.size()) < kMinPoints || !fit(obs, idx, mask, p)) return false;
    spread = matchSpread(obs, idx, p, std::max(1, 2 * static_cast<int>(idx.size()) - k));
    setWeights(obs, spread);
    if (!fit(obs, idx, mask, p)) return false;
  }
  return true;
}

// The component comp (kScale or kTurn) of p as the fit holds it.
double componentOf(const Params& p, int comp) {
  if (comp == kScale) return p.alpha;
  return p.exactTurn ? p.theta : p.beta;
}

// How much the points idx spread the components of mask in pr.mask beyond what the fit own (of
// mask, without prior) states: the largest ratio of the block-jackknife variance of a component
// to its stated variance, at least 1. The blocks are kBlocks strips across x, each cut into
// kBlocks along y, with equal counts.
double spreadFactor(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask,
                    const Params& own, int priorMask, double var) {
  std::vector<int> byX = idx;
  std::sort(byX.begin(), byX.end(), [&](int a, int b) {
    return obs[a].ux != obs[b].ux ? obs[a].ux < obs[b].ux : a < b;
  });
  const size_t n = byX.size();
  std::vector<int> block(obs.size(), 0);
  for (int bx = 0; bx < kBlocks; ++bx) {
    std::vector<int> strip(byX.begin() + static_cast<std::ptrdiff_t>(n * bx / kBlocks),
                           byX.begin() + static_cast<std::ptrdiff_t>(n * (bx + 1) / kBlocks));
    std::sort(strip.begin(), strip.end(), [&](int a, int b) {
      return obs[a].uy != obs[b].uy ? obs[a].uy < obs[b].uy : a < b;
    });
    const size_t m = strip.size();
    for (size_t j = 0; j < m; ++j)
      block[strip[j]] = bx * kBlocks + static_cast<int>(j * kBlocks / m);
  }
  constexpr int kCount = kBlocks * kBlocks;
  double factor = 1;
  const double rssOwn = rss(obs, idx, own);
  for (const int comp : {kScale, kTurn}) {
    if (!(priorMask & comp) || !(mask & comp)) continue;
    // Stated variance: the rise of the residual sum when the component is held off its value
    // by delta, the others refitted, is var * delta^2 / stated variance.
    constexpr double kDelta = 1e-4;
    Prior hold;
    hold.mask = comp;
    hold.weight = 1e14;
    const double v = componentOf(own, comp) + kDelta;
    if (comp == kScale)
      hold.alpha = v;
    else
      hold.beta = own.exactTurn ? std::tan(v) : v;
    Params held;
    if (!fit(obs, idx, mask, held, &hold)) continue;
    const double rise = rss(obs, idx, held) - rssOwn;
    if (!(rise > 0)) continue;
    const double stated = var * kDelta * kDelta / rise;
    std::vector<double> values;
    for (int b = 0; b < kCount; ++b) {
      std::vector<int> rest;
      for (const int i : idx)
        if (block[i] != b) rest.push_back(i);
      Params q;
      if (static_cast<int>(rest.size()) >= kMinPoints && fit(obs, rest, mask, q))
        values.push_back(componentOf(q, comp));
    }
    if (values.size() < kCount) continue;
    double mean = 0;
    for (const double x : values) mean += x;
    mean /= kCount;
    double jack = 0;
    for (const double x : values) jack += (x - mean) * (x - mean);
    jack *= (kCount - 1.0) / kCount;
    factor = std::max(factor, jack / stated);
  }
  return factor;
}

// The components of mask that the points idx show clearly (full fit rssFull, noise variance
// var): each stays when the fit without it explains the displacements clearly worse, and the
// kept model as a whole must beat the identity. q receives the fit of the kept components.
int significant(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask, double rssFull,
                double var, Params& q) {
  int kept = 0;
  for (const int comp : {kShift, kScale, kTurn}) {
    if (!(mask & comp)) continue;
    Params r;
    if (!fit(obs, idx, mask & ~comp, r)) continue;
    const double rise = rss(obs, idx, r) - rssFull;
    if (rise > (comp == kShift ? kComponent2 : kComponent1) * var) kept |= comp;
  }
  q = Params{};
  if (kept) {
    const int k = (kept & kShift ? 2 : 0) + (kept & kScale ? 1 : 0) + (kept & kTurn ? 1 : 0);
    if (!fit(obs, idx, kept, q) || !(rss(obs, idx, Params{}) - rss(obs, idx, q) >
                                     (k == 1 ? kSignificance1 : kSignificance2) * var))
      kept = 0;
  }
  return kept;
}

// The largest standard error, as a movement of the frame corner (cx, cy) from the centre, of
// the components of mask fitted (linear form) to the points idx with noise variance var;
// infinite when the points do not determine them.
double cornerError(const std::vector<Obs>& obs, const std::vector<int>& idx, int mask, double var,
                   double cx, double cy) {
  double N[4][4] = {};
  int k = 0;
  for (const int i : idx) {
    const Obs& o = obs[i];
    double jx[4], jy[4];
    k = 0;
    if (mask & kShift) {
      jx[k] = 1, jy[k++] = 0;
      jx[k] = 0, jy[k++] = 1;
    }
    if (mask & kScale) jx[k] = o.ux, jy[k++] = o.uy;
    if (mask & kTurn) jx[k] = -o.uy, jy[k++] = o.ux;
    for (int a = 0; a < k; ++a) {
      const double wa = o.w11 * jx[a] + o.w12 * jy[a], va = o.w12 * jx[a] + o.w22 * jy[a];
      for (int b = 0; b < k; ++b) N[a][b] += wa * jx[b] + va * jy[b];
    }
  }
  const double radius = std::hypot(cx, cy);
  double worst = 0;
  for (int a = 0; a < k; ++a) {
    double M[4][4], e[4] = {0, 0, 0, 0}, s[4] = {0, 0, 0, 0};
    for (int r = 0; r < k; ++r)
      for (int c = 0; c < k; ++c) M[r][c] = N[r][c];
    e[a] = 1;
    if (!solve(M, e, k, s) || !(s[a] > 0)) return HUGE_VAL;
    const bool shift = (mask & kShift) && a < 2;
    worst = std::max(worst, std::sqrt(var * s[a]) * (shift ? 1 : radius));
  }
  return worst;
}

// Measures the frame fr against the neighbour nb (working copies of one size); guess maps
// neighbour positions to where the patches are expected in the frame (working coordinates).
// A coarse grid through the whole pyramid finds the drift roughly; a dense grid then measures
// it on the working image alone. last, when given, is the previous pair's result in a series
// (working coordinates), the prior for the size change and turn. workingMap receives the
// result in working coordinates.
PairFit measure(const Working& nb, const Working& fr, bool resize, bool rotation,
                const AffineMap& guess, AffineMap& workingMap, const AffineMap* last) {
  PairFit result;
  workingMap = AffineMap{};
  if (nb.levels == 0 || fr.levels == 0 || nb.w != fr.w || nb.h != fr.h) return result;
  const int levels = std::min(nb.levels, fr.levels);
  const double cx = (nb.w - 1) / 2.0, cy = (nb.h - 1) / 2.0;
  const int full = kShift | (resize ? kScale : 0) | (rotation ? kTurn : 0);
  const int kFull = 2 + (resize ? 1 : 0) + (rotation ? 1 : 0);
  std::vector<int> idx;
  Params p;
  double spread = 0;

  std::vector<Obs> coarse = track(nb, fr, kCoarseColumns, guess, levels);
  const bool rough = robustFit(coarse, full, kFull, idx, p, spread);
  // Where the rough grid already finds nothing at all and fixes every component well, the pair
  // is the identity without the dense grid, most of the tracking of a drift-free pair.
  if (rough && guess.isIdentity()) {
    const int n = static_cast<int>(idx.size());
    const double rssRough = rss(coarse, idx, p);
    const double var = std::max(rssRough / std::max(1, 2 * n - kFull), 1.0);
    Params q;
    if (significant(coarse, idx, full, rssRough, var, q) == 0 &&
        cornerError(coarse, idx, full, var, cx, cy) <= kSettled) {
      result.points = static_cast<int>(coarse.size());
      result.inliers = n;
      result.measured = true;
      result.noise = std::sqrt(spread) * fr.f * fr.step;
      return result;
    }
  }
  std::vector<Obs> obs =
      track(nb, fr, kDenseColumns, rough ? inverse(mapOf(p, cx, cy)) : guess, rough ? 0 : levels);
  result.points = static_cast<int>(obs.size());
  if (!robustFit(obs, full, kFull, idx, p, spread)) return result;
  const int n = static_cast<int>(idx.size());
  result.inliers = n;
  const double rssFull = rss(obs, idx, p);
  const double dof = std::max(1, 2 * n - kFull);
  // The weights are those of the displacements' own noise: the residual sum is about dof.
  const double var = std::max(rssFull / dof, 1.0);
  result.measured = true;
  result.noise = std::sqrt(spread) * fr.f * fr.step;

  Params q;
  int kept = significant(obs, idx, full, rssFull, var, q);
  // A pair that moves the frame takes the last pair's size change and turn as its prior,
  // unless its own points clearly say otherwise.
  if (kept && last) {
    Prior pr;
    pr.alpha = (last->m[0] + last->m[4]) / 2 - 1;
    pr.beta = (last->m[3] - last->m[1]) / 2;
    pr.mask = (resize && pr.alpha != 0 ? kScale : 0) | (rotation && pr.beta != 0 ? kTurn : 0);
    // The same corner movement on every copy of the pyramid.
    const double tau = kStepPrior / (fr.step * std::hypot(cx, cy));
    const int withPrior = kept | pr.mask;
    Params q2, own;
    const bool ownFits = pr.mask && fit(obs, idx, withPrior, own);
    // Where the points spread the pair's own values more than the fit states, both the prior's
    // weight and the conflict allowed grow by that factor (the same as weighing the points less).
    const double inflate = ownFits ? spreadFactor(obs, idx, withPrior, own, pr.mask, var) : 1;
    pr.weight = inflate * var / (tau * tau);
    if (ownFits && fit(obs, idx, withPrior, q2, &pr) &&
        rss(obs, idx, q2) - rss(obs, idx, own) <= kPriorConflict * inflate * var) {
      q = q2;
      kept = withPrior;
    }
  }
  result.shift = kept & kShift;
  result.scale = kept & kScale;
  result.rotation = kept & kTurn;
  if (kept) {
    workingMap = mapOf(q, cx, cy);
    result.map = toFull(workingMap, fr.f, fr.step);
  }
  return result;
}

// A pair that keeps fewer points than this on the working copy is measured on the next
// coarser copy as well: there each patch covers four times the scene, and between frames sharp
// in different depths more of them find texture in both.
constexpr int kWeakPoints = 150;
// The coarser copy's measurement is kept when it keeps at least this many times the points:
// each of its points is measured half as finely, so it must see clearly more of the scene.
constexpr int kCoarseGain = 2;

// Measures the pair on the working copies and, where that keeps few points and finds a size
// change or turn, on the next coarser ones as well; the coarser measurement replaces the finer
// one when it keeps at least kCoarseGain times the points and found the same components.
// guess, last and workingMap are in the working copies' coordinates.
PairFit measureChosen(const Working& nb, const Working& fr, bool resize, bool rotation,
                      const AffineMap& guess, AffineMap& workingMap, const AffineMap* last) {
  PairFit fine = measure(nb, fr, resize, rotation, guess, workingMap, last);
  if (!fine.measured || !(fine.scale || fine.rotation) || fine.inliers >= kWeakPoints) return fine;
  const auto nb1 = coarserView(nb), fr1 = coarserView(fr);
  if (!nb1 || !fr1) return fine;
  const AffineMap last1 = last ? scaled(*last, 0.5) : AffineMap{};
  AffineMap map1;
  PairFit coarse =
      measure(*nb1, *fr1, resize, rotation, scaled(guess, 0.5), map1, last ? &last1 : nullptr);
  if (coarse.shift != fine.shift || coarse.scale != fine.scale ||
      coarse.rotation != fine.rotation || coarse.inliers < kCoarseGain * fine.inliers)
    return fine;
  workingMap = scaled(map1, 2);
  return coarse;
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
  return measureChosen(*nb, *fr, resize, rotation, AffineMap{}, wm, nullptr);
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

bool PreciseAligner::started() const {
  return impl_->reference != nullptr;
}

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
  step.pair = measureChosen(*impl_->neighbour, *wk, impl_->resize, impl_->rotation,
                            inverse(impl_->lastPair), working, &impl_->lastPair);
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

AutoAlignReport preciseAutoAlign(AppState& st, UserPort& ui, const std::string& frameFolder) {
  // Each frame measured against its neighbour as loaded and resampled once; the second side
  // starts again from the reference as loaded.
  PreciseAligner aligner(st.resizeDuringAlignment, st.rotationCheck);
  OutwardAligner precise;
  precise.copyName = preciseCopyName;
  precise.start = [&](const Bitmap& reference) { aligner.start(reference); };
  precise.align = [&](Bitmap& frame) -> const Bitmap& {
    aligner.align(frame);
    return frame;
  };
  precise.restart = [&](int) { aligner.restart(); };
  return alignOutward(st, ui, frameFolder, precise);
}

}  // namespace tavelon
