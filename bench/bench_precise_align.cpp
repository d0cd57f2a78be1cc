// The precise and the classic aligner side by side, on generated focus series with a known drift
// and on real series.
//
//   bench_precise_align synth [W H N] [--jpeg] [--stack] [--verbose] [--no-check] [--case NAME]
//       Generated series (the synthetic focus scene without drift, each frame then moved by a
//       known similarity with cubic sampling): drift-free; size drift 0.03, 0.1 and 0.4 % per
//       frame; shifts up to 20 px between neighbours; a turn of 0.2 degrees per frame. Both
//       aligners run as the alignment command does (outward from the middle frame). Printed per
//       case: the residual displacement of the aligned frames against the truth, the largest
//       over the central 90 % of every frame and the mean of the frames' largest; the alignment
//       time per frame; the frames the precise aligner resampled; whether its bytes are the same
//       on one thread. --jpeg passes the frames through JPEG (quality 90) first. --stack also
//       stacks the unaligned and both aligned series (default parameters) and gives the PSNR of
//       each result against the in-focus truth of the scene.
//   bench_precise_align data FOLDER...
//       Real series (frames sorted by name): the wall time of the alignment command with each
//       method; in memory the alignment time per frame, the neighbour difference before and
//       after, and the displacement left between aligned neighbours as the precise measurement
//       sees it (largest over the central 90 %), for both aligners; the precise pair values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "corrections/alignment.h"
#include "corrections/precisealign.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "stacking/stackrun.h"

using namespace tavelon;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A similarity about the frame centre c: x -> c + s R(angle) (x - c) + t.
AffineMap similarity(int w, int h, double s, double angleDeg, double tx, double ty) {
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, t = angleDeg * std::numbers::pi / 180;
  const double a = s * std::cos(t), b = s * std::sin(t);
  AffineMap m;
  m.m[0] = a;
  m.m[1] = -b;
  m.m[2] = cx + tx - a * cx + b * cy;
  m.m[3] = b;
  m.m[4] = a;
  m.m[5] = cy + ty - b * cx - a * cy;
  return m;
}

double keys(double t) {
  t = std::fabs(t);
  if (t <= 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// dst (w x h) pixel x := cubic sample of src at at(x) + (margin, margin).
Bitmap sampleCubic(const Bitmap& src, int w, int h, const AffineMap& at, int margin) {
  Bitmap out(w, h);
  const int W = src.width(), H = src.height();
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = out.row(y);
      for (int x = 0; x < w; ++x, d += 3) {
        double sx, sy;
        at.apply(x, y, sx, sy);
        sx += margin;
        sy += margin;
        const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        double wx[4], wy[4];
        for (int k = 0; k < 4; ++k) {
          wx[k] = keys(sx - (ix - 1 + k));
          wy[k] = keys(sy - (iy - 1 + k));
        }
        double acc[3] = {0, 0, 0};
        for (int j = 0; j < 4; ++j) {
          const uint8_t* r = src.row(std::clamp(iy - 1 + j, 0, H - 1));
          for (int i = 0; i < 4; ++i) {
            const uint8_t* p = r + std::clamp(ix - 1 + i, 0, W - 1) * 3;
            const double wt = wx[i] * wy[j];
            for (int c = 0; c < 3; ++c) acc[c] += wt * p[c];
          }
        }
        for (int c = 0; c < 3; ++c) d[c] = clampbyte(Round(acc[c]));
      }
    }
  });
  return out;
}

struct Case {
  std::string name;
  bool rotation;
  // The similarity of frame k: frame pixel x shows the drift-free scene at place(k)(x).
  std::function<AffineMap(int k, int w, int h)> place;
};

std::vector<Case> cases() {
  auto grow = [](double perFrame) {
    return [perFrame](int k, int w, int h) {
      return similarity(w, h, std::pow(1 + perFrame, k), 0, 0.6 * k, -0.4 * k);
    };
  };
  return {
      {"drift-free", false, [](int, int w, int h) { return similarity(w, h, 1, 0, 0, 0); }},
      {"size 0.03 %/frame", false, grow(0.0003)},
      {"size 0.1 %/frame", false, grow(0.001)},
      {"size 0.4 %/frame", false, grow(0.004)},
      {"shifts up to 20 px", false,
       [](int k, int w, int h) {
         // Steps of 20 px in changing directions (a bounded walk).
         double tx = 0, ty = 0;
         for (int i = 1; i <= k; ++i) {
           tx += 20 * std::cos(2.4 * i);
           ty += 20 * std::sin(2.4 * i);
         }
         return similarity(w, h, 1, 0, tx, ty);
       }},
      {"turn 0.2 deg/frame", true,
       [](int k, int w, int h) {
         return similarity(w, h, std::pow(1.0005, k), 0.2 * k, 1.1 * k, 0.7 * k);
       }},
  };
}

// Where the classic aligner's resampling takes destination pixel q from, for the values it
// found (working pixels, working factor 2): resize, then turn, then whole-pixel shift.
AffineMap classicSource(const AlignmentValues& v, uint8_t flags, int W, int H) {
  AffineMap shift;
  shift.m[2] = static_cast<double>(Round(v.sx * 2));
  shift.m[5] = static_cast<double>(Round(v.sy * 2));
  AffineMap turn;
  if (flags & kAlignRotate) {
    const double t = v.angle * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    const double cx = W / 2, cy = H / 2;  // whole-pixel centre, as the aligner passes it
    turn.m[0] = c, turn.m[1] = -s, turn.m[2] = cx - c * cx + s * cy;
    turn.m[3] = s, turn.m[4] = c, turn.m[5] = cy - s * cx - c * cy;
  }
  AffineMap size;
  const double a = 1 + v.scale;
  if ((flags & kAlignResize) && std::fabs(v.scale) > 0.0001 && !(a >= 0.9995 && a <= 1.0005)) {
    const double cx = W / 2.0, cy = H / 2.0;
    size.m[0] = size.m[4] = 1 / a;
    size.m[2] = cx - cx / a;
    size.m[5] = cy - cy / a;
  }
  return compose(size, compose(turn, shift));
}

// The largest distance between two source maps over the central 90 % of a w x h frame (at the
// corners of that box, where the difference of two affine maps is largest).
double residual(const AffineMap& a, const AffineMap& b, int w, int h) {
  double worst = 0;
  for (const double fx : {0.05, 0.95})
    for (const double fy : {0.05, 0.95}) {
      const double x = fx * (w - 1), y = fy * (h - 1);
      double ax, ay, bx, by;
      a.apply(x, y, ax, ay);
      b.apply(x, y, bx, by);
      worst = std::max(worst, std::hypot(ax - bx, ay - by));
    }
  return worst;
}

uint64_t hashFrames(const std::vector<Bitmap>& frames) {
  uint64_t h = 1469598103934665603ull;
  for (const Bitmap& b : frames)
    for (int y = 0; y < b.height(); ++y) {
      const uint8_t* r = b.row(y);
      for (int i = 0; i < b.stride(); ++i) h = (h ^ r[i]) * 1099511628211ull;
    }
  return h;
}

// Runs an aligner outward from the reference r as the command does; align(k, running) aligns
// frames[k] in place given the running reference and returns its source map.
struct ChainResult {
  std::vector<Bitmap> frames;
  std::vector<AffineMap> source;  // destination -> source in the frame, per frame
  double msPerFrame = 0;
  int resampled = 0;
};

ChainResult runClassic(const std::vector<Bitmap>& in, int r, bool rotation) {
  ChainResult out;
  out.frames = in;
  out.source.resize(in.size());
  AlignmentState state;
  const int W = in[0].width(), H = in[0].height();
  double ms = 0;
  for (const int dir : {-1, 1}) {
    resetalignment(state, true, rotation);
    Bitmap running = in[r];
    for (int k = r + dir; k >= 0 && k < static_cast<int>(in.size()); k += dir) {
      const auto t0 = Clock::now();
      const AlignmentValues v = alignframe(state, running, out.frames[k], true);
      ms += msSince(t0);
      out.source[k] = classicSource(v, state.flags, W, H);
      running = out.frames[k];
    }
  }
  out.msPerFrame = ms / static_cast<double>(in.size() - 1);
  return out;
}

ChainResult runPrecise(const std::vector<Bitmap>& in, int r, bool rotation,
                       std::vector<PreciseStep>* steps = nullptr) {
  ChainResult out;
  out.frames = in;
  out.source.resize(in.size());
  if (steps) steps->assign(in.size(), PreciseStep{});
  PreciseAligner a(true, rotation);
  double ms = 0;
  auto t0 = Clock::now();
  a.start(in[r]);
  ms += msSince(t0);
  for (const int dir : {-1, 1}) {
    a.restart();
    for (int k = r + dir; k >= 0 && k < static_cast<int>(in.size()); k += dir) {
      t0 = Clock::now();
      const PreciseStep s = a.align(out.frames[k]);
      ms += msSince(t0);
      out.source[k] = inverse(s.toRef);
      out.resampled += s.resampled ? 1 : 0;
      if (steps) (*steps)[k] = s;
    }
  }
  out.msPerFrame = ms / static_cast<double>(in.size() - 1);
  return out;
}

// The stacked result of the frames with the default parameters (frames written as BMP).
Bitmap stackFrames(const std::vector<Bitmap>& frames, const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  AppState st;
  st.list.folder = folder + "/";
  st.saveAs = ".bmp";
  for (size_t k = 0; k < frames.size(); ++k) {
    const std::string name = "f" + std::to_string(100 + k) + ".bmp";
    writeImageFile(frames[k], folder + "/" + name, ".bmp");
    st.list.addMarked(name);
  }
  StackFields fields;
  SilentPort port;
  StackRunOptions o;
  o.overlay = false;
  BnGoStackClick(st, port, fields, o);
  Bitmap result = st.bm.result;
  std::filesystem::remove_all(folder);
  return result;
}

// PSNR over the central 90 % (the border strips that alignment leaves are not compared).
double psnr(const Bitmap& a, const Bitmap& b) {
  const int x0 = a.width() / 20, x1 = a.width() - x0, y0 = a.height() / 20, y1 = a.height() - y0;
  double s = 0;
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x, ++n) {
      const double d = a.row(y)[x] - b.row(y)[x];
      s += d * d;
    }
  return s > 0 ? 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / s) : 99;
}

double mad(const Bitmap& a, const Bitmap& b) {
  const int x0 = a.width() / 5, x1 = a.width() - x0, y0 = a.height() / 5, y1 = a.height() - y0;
  double s = 0;
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x, ++n) s += std::abs(a.row(y)[x] - b.row(y)[x]);
  return n ? s / static_cast<double>(n) : 0;
}

struct Residuals {
  double worst = 0, meanWorst = 0;
};

Residuals residuals(const ChainResult& c, const std::vector<AffineMap>& truth, int r, int w,
                    int h) {
  Residuals out;
  int n = 0;
  for (size_t k = 0; k < truth.size(); ++k) {
    if (static_cast<int>(k) == r) continue;
    const double e = residual(c.source[k], truth[k], w, h);
    out.worst = std::max(out.worst, e);
    out.meanWorst += e;
    ++n;
  }
  if (n) out.meanWorst /= n;
  return out;
}

int synth(int w, int h, int n, bool jpeg, bool stack, bool verbose, bool check,
          const std::string& only) {
  const int r = (n - 1) / 2;  // the command's reference for one block: the earlier middle
  std::printf("%d x %d, %d frames, reference frame %d, %s, %d threads%s\n", w, h, n, r + 1,
              jpeg ? "through JPEG 90" : "lossless", threadCount(),
              stack ? ", stacks with default parameters" : "");
  std::printf("%-20s | %-27s | %-27s | %-8s | %s\n", "", "residual px: worst / mean",
              "ms per frame", "resampled", "same bytes 1 thread");
  std::printf("%-20s | %13s %13s | %13s %13s |\n", "case", "classic", "precise", "classic",
              "precise");
  const std::string tmp = std::filesystem::temp_directory_path().string() + "/bench_precise_" +
                          std::to_string(::getpid());
  for (const Case& c : cases()) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    // Each frame's map, and the margin the drift-free scene needs around the frames.
    std::vector<AffineMap> place(static_cast<size_t>(n));
    double margin = 8;
    for (int k = 0; k < n; ++k) {
      place[k] = c.place(k, w, h);
      for (const double x : {0.0, w - 1.0})
        for (const double y : {0.0, h - 1.0}) {
          double px, py;
          place[k].apply(x, y, px, py);
          margin = std::max({margin, std::fabs(px - x) + 8, std::fabs(py - y) + 8});
        }
    }
    const int M = static_cast<int>(std::ceil(margin));
    DemoScene scene(w + 2 * M, h + 2 * M, n, 0.0);
    std::vector<Bitmap> frames;
    std::vector<Bitmap> bases;
    for (int k = 0; k < n; ++k) {
      bases.push_back(scene.frame(k));
      frames.push_back(sampleCubic(bases.back(), w, h, place[k], M));
      if (jpeg) {
        const std::string f = tmp + "_" + std::to_string(k) + ".jpg";
        writeImageFile(frames.back(), f, ".jpg");
        frames.back() = decodeImageFile(f);
        std::filesystem::remove(f);
      }
    }
    // Truth: aligned pixel q of frame k comes from place[k]^-1 (place[r] (q)).
    std::vector<AffineMap> truth(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) truth[k] = compose(inverse(place[k]), place[r]);

    const ChainResult classic = runClassic(frames, r, c.rotation);
    std::vector<PreciseStep> steps;
    const ChainResult precise = runPrecise(frames, r, c.rotation, &steps);
    ChainResult single;
    bool same = true;
    if (check) {
      const int threads = threadCount();
      setThreadCount(1);
      setEstimatorThreads(1);
      single = runPrecise(frames, r, c.rotation);
      setThreadCount(threads);
      setEstimatorThreads(-1);
      same = hashFrames(single.frames) == hashFrames(precise.frames);
    }
    const Residuals rc = residuals(classic, truth, r, w, h),
                    rp = residuals(precise, truth, r, w, h);
    std::printf("%-20s | %6.2f/%6.2f %6.3f/%6.3f | %13.1f %13.1f | %3d of %-2d | %s (%.0f ms)\n",
                c.name.c_str(), rc.worst, rc.meanWorst, rp.worst, rp.meanWorst, classic.msPerFrame,
                precise.msPerFrame, precise.resampled, n - 1,
                !check ? "-"
                : same ? "yes"
                       : "NO",
                single.msPerFrame);
    if (verbose)
      for (int k = 0; k < n; ++k) {
        if (k == r) continue;
        const PairFit& f = steps[k].pair;
        // The pair's truth: frame k -> its neighbour towards the reference.
        const int nb = k < r ? k + 1 : k - 1;
        const AffineMap pairTruth = compose(inverse(place[nb]), place[k]);
        std::printf(
            "    frame %2d: residual classic %.3f precise %.3f; pair %3d of %3d points, "
            "noise %.3f, %s%s%s%s pair error %.3f px\n",
            k + 1, residual(classic.source[k], truth[k], w, h),
            residual(precise.source[k], truth[k], w, h), f.inliers, f.points, f.noise,
            f.measured ? "" : "not measured ", f.shift ? "shift " : "", f.scale ? "scale " : "",
            f.rotation ? "turn " : "", residual(f.map, pairTruth, w, h));
      }
    if (stack) {
      // The in-focus truth in reference coordinates: each pixel from the drift-free frame whose
      // focus is nearest the scene's depth there.
      Bitmap sharp(w + 2 * M, h + 2 * M);
      for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x) {
          const int k = static_cast<int>(Round(scene.depthAt(x, y) * (n - 1)));
          std::copy_n(bases[k].row(y) + x * 3, 3, sharp.row(y) + x * 3);
        }
      const Bitmap truthImage = sampleCubic(sharp, w, h, place[r], M);
      const double pu = psnr(stackFrames(frames, tmp), truthImage);
      const double pc = psnr(stackFrames(classic.frames, tmp), truthImage);
      const double pp = psnr(stackFrames(precise.frames, tmp), truthImage);
      std::printf(
          "%-20s   stack PSNR against the in-focus truth: unaligned %.2f dB, classic "
          "%.2f dB (%+.2f), precise %.2f dB (%+.2f)\n",
          "", pu, pc, pc - pu, pp, pp - pu);
    }
    std::fflush(stdout);
  }
  return 0;
}

// The displacement left between aligned neighbours k and k + 1 as the precise measurement sees
// it, largest over the central 90 % (0 where it finds nothing significant).
double leftBetween(const Bitmap& a, const Bitmap& b, bool rotation) {
  const PairFit f = estimatePair(a, b, true, rotation);
  AffineMap id;
  return residual(f.map, id, a.width(), a.height());
}

// Wall time of the whole alignment command (loading, aligning, saving the copies) with each
// method, on copies of the files in a fresh folder; seconds.
double commandSeconds(const std::vector<std::string>& files, AlignMethod method) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/bench_precise_cmd_" +
                          std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  AppState st;
  st.list.folder = dir + "/";
  for (const auto& f : files) {
    const std::string name = std::filesystem::path(f).filename().string();
    std::filesystem::copy_file(f, dir + "/" + name);
    st.list.addMarked(name);
  }
  SilentPort port;
  const auto t0 = Clock::now();
  runAutoAlign(st, port, method);
  const double s = msSince(t0) / 1000;
  std::filesystem::remove_all(dir);
  return s;
}

int data(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file() && readableExtension(e.path().string()))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.size() < 2) {
      std::printf("%s: fewer than two frames, skipped\n", folder.c_str());
      continue;
    }
    std::vector<Bitmap> frames;
    for (const auto& f : files) frames.push_back(decodeImageFile(f));
    const int n = static_cast<int>(frames.size()), r = (n - 1) / 2;
    const int w = frames[0].width(), h = frames[0].height();
    std::printf("%s: %d frames %dx%d, reference %s\n", folder.c_str(), n, w, h,
                std::filesystem::path(files[r]).filename().c_str());
    double tc = 1e30, tp = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      tc = std::min(tc, commandSeconds(files, AlignMethod::Classic));
      tp = std::min(tp, commandSeconds(files, AlignMethod::Precise));
    }
    std::printf(
        "  the command (load, align, save; best of 3): classic %.2f s, precise %.2f s, "
        "ratio %.2f\n",
        tc, tp, tp / tc);
    for (const bool rotation : {false, true}) {
      const ChainResult classic = runClassic(frames, r, rotation);
      std::vector<PreciseStep> steps;
      const ChainResult precise = runPrecise(frames, r, rotation, &steps);
      double before = 0, afterC = 0, afterP = 0, leftC = 0, leftP = 0;
      for (int k = 0; k + 1 < n; ++k) {
        before += mad(frames[k], frames[k + 1]) / (n - 1);
        afterC += mad(classic.frames[k], classic.frames[k + 1]) / (n - 1);
        afterP += mad(precise.frames[k], precise.frames[k + 1]) / (n - 1);
        leftC = std::max(leftC, leftBetween(classic.frames[k], classic.frames[k + 1], rotation));
        leftP = std::max(leftP, leftBetween(precise.frames[k], precise.frames[k + 1], rotation));
      }
      std::printf(
          "  rotation %-3s  ms per frame classic %.1f, precise %.1f;  neighbour "
          "difference %.2f -> classic %.2f, precise %.2f;  left between aligned "
          "neighbours: classic %.2f px, precise %.2f px\n",
          rotation ? "on" : "off", classic.msPerFrame, precise.msPerFrame, before, afterC, afterP,
          leftC, leftP);
      for (int k = 0; k < n; ++k) {
        if (k == r) continue;
        const PreciseStep& s = steps[k];
        double cx, cy;
        s.pair.map.apply((w - 1) / 2.0, (h - 1) / 2.0, cx, cy);
        std::printf(
            "    %-14s pair: %3d points, noise %.3f px, %s%s%s%s  scale %.5f angle %+.3f "
            "centre %+.2f %+.2f\n",
            std::filesystem::path(files[k]).filename().c_str(), s.pair.inliers, s.pair.noise,
            s.pair.measured ? "" : "not measured ", s.pair.shift ? "shift " : "",
            s.pair.scale ? "scale " : "", s.pair.rotation ? "turn " : "", s.pair.map.scale(),
            s.pair.map.angle(), cx - (w - 1) / 2.0, cy - (h - 1) / 2.0);
      }
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "synth") {
      std::vector<int> nums;
      bool jpeg = false, stack = false, verbose = false, check = true;
      std::string only;
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--jpeg")
          jpeg = true;
        else if (args[i] == "--stack")
          stack = true;
        else if (args[i] == "--verbose")
          verbose = true;
        else if (args[i] == "--no-check")
          check = false;
        else if (args[i] == "--case" && i + 1 < args.size())
          only = args[++i];
        else
          nums.push_back(std::atoi(args[i].c_str()));
      }
      const int w = nums.size() > 0 ? nums[0] : 2048, h = nums.size() > 1 ? nums[1] : 1536;
      const int n = nums.size() > 2 ? nums[2] : 10;
      return synth(w, h, std::max(2, n), jpeg, stack, verbose, check, only);
    }
    if (args.size() >= 2 && args[0] == "data") return data({args.begin() + 1, args.end()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_precise_align: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bench_precise_align synth [W H N] [--jpeg] [--stack] [--verbose] "
               "[--no-check] [--case NAME]\n"
               "       bench_precise_align data FOLDER...\n");
  return 2;
}
