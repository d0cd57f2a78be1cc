// The synthetic focus series: a sharp textured scene with a depth map, a stack of blurred
// copies of it, and frames mixed from that stack by each pixel's distance from the frame's
// focus depth, sampled through a small per-frame shift and scale.
#include "app/demoseries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "app/imagefiles.h"
#include "raster/parallel.h"

namespace tavelon {

namespace {

uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double unit(uint32_t h) {
  return (h >> 8) * (1.0 / 16777216.0);
}

// Smooth value noise in [0, 1) with the given period in pixels.
double noise(double x, double y, double period, uint32_t seed) {
  const double gx = x / period, gy = y / period;
  const double fx0 = std::floor(gx), fy0 = std::floor(gy);
  const int ix = static_cast<int>(fx0), iy = static_cast<int>(fy0);
  double fx = gx - fx0, fy = gy - fy0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto v = [&](int a, int b) {
    return unit(mix(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed));
  };
  const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
  const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}

struct Disc {
  double cx, cy, r, depth;
  double red, green, blue;  // base colour 0..1
  uint32_t seed;
};

// Replicated border access of a line.
inline int clampi(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// One blur pass over the rows [y0, y1) of src into dst: horizontal (vertical = false) or
// vertical, with integer weights summing to 1 << 14 centred on the pixel.
void convolve(const Bitmap& src, Bitmap& dst, const std::vector<int>& weights, bool vertical) {
  const int r = static_cast<int>(weights.size() / 2);
  const int w = src.width(), h = src.height(), stride = src.stride();
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* out = dst.row(y);
      if (vertical) {
        std::vector<int> acc(static_cast<size_t>(stride), 1 << 13);
        for (int k = -r; k <= r; ++k) {
          const uint8_t* s = src.row(clampi(y + k, 0, h - 1));
          const int wt = weights[k + r];
          for (int i = 0; i < stride; ++i) acc[i] += wt * s[i];
        }
        for (int i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(acc[i] >> 14);
      } else {
        const uint8_t* s = src.row(y);
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            int acc = 1 << 13;
            for (int k = -r; k <= r; ++k)
              acc += weights[k + r] * s[clampi(x + k, 0, w - 1) * 3 + c];
            out[x * 3 + c] = static_cast<uint8_t>(acc >> 14);
          }
      }
    }
  });
}

// dst := src averaged over a box of 2r+1 pixels along rows (vertical = false) or columns, with
// the border pixels repeated; running sums, so the cost does not grow with r.
void boxPass(const Bitmap& src, Bitmap& dst, int r, bool vertical) {
  const int w = src.width(), h = src.height(), stride = src.stride(), n = 2 * r + 1;
  if (!vertical) {
    parallelRows(0, h, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* t = dst.row(y);
        for (int c = 0; c < 3; ++c) {
          int acc = 0;
          for (int k = -r; k <= r; ++k) acc += s[clampi(k, 0, w - 1) * 3 + c];
          for (int x = 0; x < w; ++x) {
            t[x * 3 + c] = static_cast<uint8_t>((acc + n / 2) / n);
            acc += s[clampi(x + r + 1, 0, w - 1) * 3 + c] - s[clampi(x - r, 0, w - 1) * 3 + c];
          }
        }
      }
    });
    return;
  }
  // Columns in chunks of 192 bytes, each chunk slid down the whole height.
  const int chunk = 192, chunks = (stride + chunk - 1) / chunk;
  parallelRows(
      0, chunks,
      [&](int c0, int c1) {
        std::vector<int> acc(chunk);
        for (int c = c0; c < c1; ++c) {
          const int i0 = c * chunk, i1 = std::min(stride, i0 + chunk);
          std::fill(acc.begin(), acc.end(), 0);
          for (int k = -r; k <= r; ++k) {
            const uint8_t* s = src.row(clampi(k, 0, h - 1));
            for (int i = i0; i < i1; ++i) acc[i - i0] += s[i];
          }
          for (int y = 0; y < h; ++y) {
            uint8_t* t = dst.row(y);
            const uint8_t* add = src.row(clampi(y + r + 1, 0, h - 1));
            const uint8_t* sub = src.row(clampi(y - r, 0, h - 1));
            for (int i = i0; i < i1; ++i) {
              t[i] = static_cast<uint8_t>((acc[i - i0] + n / 2) / n);
              acc[i - i0] += add[i] - sub[i];
            }
          }
        }
      },
      1);
}

std::vector<int> gaussWeights(double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> g(static_cast<size_t>(2 * r + 1));
  double sum = 0;
  for (int k = -r; k <= r; ++k) sum += g[k + r] = std::exp(-0.5 * k * k / (sigma * sigma));
  std::vector<int> wts(g.size());
  int total = 0;
  for (size_t i = 0; i < g.size(); ++i) total += wts[i] = static_cast<int>(g[i] / sum * (1 << 14));
  wts[r] += (1 << 14) - total;
  return wts;
}

// dst := src blurred by a Gaussian of about sigma (exact kernel when small, three boxes else).
void blur(const Bitmap& src, Bitmap& dst, double sigma) {
  Bitmap tmp(src.width(), src.height());
  if (sigma < 2.5) {
    const std::vector<int> wts = gaussWeights(sigma);
    convolve(src, tmp, wts, false);
    convolve(tmp, dst, wts, true);
    return;
  }
  const int r =
      std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  Bitmap a = src;
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(a, tmp, r, false);
    boxPass(tmp, pass == 2 ? dst : a, r, true);
  }
}

}  // namespace

DemoScene::DemoScene(int width, int height, int frames, double drift)
    : w_(std::max(1, width)), h_(std::max(1, height)), frames_(std::max(1, frames)), drift_(drift) {
  const double m = std::min(w_, h_);
  const double s = m / 900.0;  // texture scale relative to the 1200 x 900 demo
  const Disc discs[] = {
      {0.24 * w_, 0.30 * h_, 0.17 * m, 0.02, 0.85, 0.25, 0.20, 11},
      {0.74 * w_, 0.26 * h_, 0.13 * m, 0.40, 0.25, 0.65, 0.30, 12},
      {0.62 * w_, 0.72 * h_, 0.16 * m, 0.70, 0.30, 0.40, 0.85, 13},
      {0.20 * w_, 0.76 * h_, 0.10 * m, 0.98, 0.90, 0.80, 0.25, 14},
  };
  Bitmap sharp(w_, h_);
  depth_.assign(static_cast<size_t>(w_) * h_, 0.f);
  const double fine = std::max(1.0, 1.6 * s), grain = std::max(2.0, 6 * s),
               patch = std::max(4.0, 40 * s);
  parallelRows(0, h_, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = sharp.row(y);
      for (int x = 0; x < w_; ++x) {
        // The tilted plane: depth from 0.1 (top left) to 0.9 (bottom right); a woven texture of
        // warm patches, grain and thin threads.
        double d = 0.1 + 0.8 * (0.62 * x / w_ + 0.38 * y / h_);
        double n = 0.35 * noise(x, y, patch, 1) + 0.25 * noise(x, y, grain, 2) +
                   0.40 * noise(x, y, fine, 3);
        const double thread =
            std::fabs(std::sin((x + 0.6 * y) / std::max(1.5, 5 * s))) < 0.22 ? 0.75 : 1.0;
        double red = (0.55 + 0.45 * n) * thread, green = (0.42 + 0.40 * n) * thread,
               blue = (0.25 + 0.30 * n) * thread;
        for (const Disc& c : discs) {
          const double dx = x - c.cx, dy = y - c.cy, rho = std::sqrt(dx * dx + dy * dy) / c.r;
          if (rho >= 1) continue;
          // A slightly domed disc with a dotted, speckled surface and a darker rim.
          d = c.depth - 0.03 * (1 - rho * rho);
          const double dots =
              std::fmod(std::fabs(dx) + 1e4, std::max(3.0, 14 * s)) < std::max(1.0, 3 * s) &&
                      std::fmod(std::fabs(dy) + 1e4, std::max(3.0, 14 * s)) < std::max(1.0, 3 * s)
                  ? 0.55
                  : 1.0;
          const double t = 0.5 * noise(x, y, std::max(3.0, 18 * s), c.seed) +
                           0.5 * noise(x, y, fine, c.seed + 7);
          const double shade = (1 - 0.45 * rho * rho * rho * rho) * dots * (0.6 + 0.6 * t);
          red = c.red * shade;
          green = c.green * shade;
          blue = c.blue * shade;
        }
        depth_[static_cast<size_t>(y) * w_ + x] = static_cast<float>(std::clamp(d, 0.0, 1.0));
        row[x * 3 + 0] = static_cast<uint8_t>(std::clamp(blue * 255, 0.0, 255.0));
        row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(green * 255, 0.0, 255.0));
        row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(red * 255, 0.0, 255.0));
      }
    }
  });
  // The blur stack, each level made from the one before.
  const double b = std::max(s, 0.25);
  sigmas_ = {0, 0.8 * b, 1.6 * b, 2.6 * b, 4 * b, 6 * b, 9 * b, 13.5 * b};
  levels_.resize(sigmas_.size());
  levels_[0].swap(sharp);
  for (size_t j = 1; j < sigmas_.size(); ++j) {
    levels_[j].reset(w_, h_);
    const double step = std::sqrt(sigmas_[j] * sigmas_[j] - sigmas_[j - 1] * sigmas_[j - 1]);
    blur(levels_[j - 1], levels_[j], step);
  }
}

Bitmap DemoScene::frame(int k) const {
  Bitmap out(w_, h_);
  const double focus = frames_ == 1 ? 0.5 : static_cast<double>(k) / (frames_ - 1);
  const double band = frames_ == 1 ? 0.1 : 0.3 / (frames_ - 1);
  const double maxSigma = sigmas_.back();
  // This frame's drift: a shift of about a pixel per frame with a little wobble, and a scale
  // change of 0.15 % per frame, about the centre.
  const double tx = drift_ * (1.1 * k + 0.4 * std::sin(1.7 * k)),
               ty = drift_ * (-0.7 * k + 0.3 * std::sin(2.3 * k));
  const double scale = 1 + drift_ * 0.0015 * k;
  const double cx = 0.5 * (w_ - 1), cy = 0.5 * (h_ - 1);
  const int levels = static_cast<int>(levels_.size());
  parallelRows(0, h_, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* t = out.row(y);
      for (int x = 0; x < w_; ++x, t += 3) {
        double u = cx + (x - cx - tx) / scale, v = cy + (y - cy - ty) / scale;
        u = std::clamp(u, 0.0, w_ - 1.0);
        v = std::clamp(v, 0.0, h_ - 1.0);
        const double d = depth_[static_cast<size_t>(std::lround(v)) * w_ + std::lround(u)];
        const double defocus = std::max(0.0, std::fabs(d - focus) - band) / (1 - band);
        const double sigma = maxSigma * std::min(1.0, defocus);
        int j = 0;
        while (j + 2 < levels && sigmas_[j + 1] <= sigma) ++j;
        const double wj =
            std::clamp((sigma - sigmas_[j]) / (sigmas_[j + 1] - sigmas_[j]), 0.0, 1.0);
        const int x0 = std::min(static_cast<int>(u), w_ - 1),
                  y0i = std::min(static_cast<int>(v), h_ - 1);
        const int x1 = std::min(x0 + 1, w_ - 1), y1i = std::min(y0i + 1, h_ - 1);
        const double fx = u - x0, fy = v - y0i;
        const uint32_t grain = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1000u + k);
        for (int c = 0; c < 3; ++c) {
          auto sample = [&](const Bitmap& b) {
            const double top =
                b.row(y0i)[x0 * 3 + c] + (b.row(y0i)[x1 * 3 + c] - b.row(y0i)[x0 * 3 + c]) * fx;
            const double bot =
                b.row(y1i)[x0 * 3 + c] + (b.row(y1i)[x1 * 3 + c] - b.row(y1i)[x0 * 3 + c]) * fx;
            return top + (bot - top) * fy;
          };
          const double a = sample(levels_[j]), bb = sample(levels_[j + 1]);
          const double sensorNoise = static_cast<int>((grain >> (8 * c)) & 7) - 3.5;
          t[c] = static_cast<uint8_t>(
              std::clamp(std::lround(a + (bb - a) * wj + 0.6 * sensorNoise), 0L, 255L));
        }
      }
    }
  });
  return out;
}

std::vector<Bitmap> makeDemoSeries(int width, int height, int frames, double drift) {
  DemoScene scene(width, height, frames, drift);
  std::vector<Bitmap> out;
  out.reserve(static_cast<size_t>(scene.frames()));
  for (int k = 0; k < scene.frames(); ++k) out.push_back(scene.frame(k));
  return out;
}

std::vector<std::string> writeDemoSeries(const std::string& folder, int width, int height,
                                         int frames, double drift) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder))
    throw FileError(folder,
                    "cannot create the folder" + (ec ? " (" + ec.message() + ")" : std::string()));
  DemoScene scene(width, height, frames, drift);
  std::string dir = folder;
  if (dir.back() != '/') dir += '/';
  std::vector<std::string> paths;
  for (int k = 0; k < scene.frames(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "demo_%02d.jpg", k + 1);
    paths.push_back(dir + name);
    writeImageFile(scene.frame(k), paths.back(), ".jpg");
  }
  // The truth a stack is measured against: sharp everywhere, in the first frame's geometry.
  paths.push_back(dir + "sharp.png");
  writeImageFile(scene.sharp(), paths.back(), ".png");
  return paths;
}

}  // namespace tavelon
