// Colour reduction to at most 256 colours for GIF output: the exact colours when there are few
// enough, otherwise a median cut over a 5-bit-per-channel histogram, each pixel mapped to the
// nearest palette colour of its histogram cell. Integer arithmetic only, so it is deterministic.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "app/codecs/codecs.h"

namespace tavelon::codecs {

namespace {

constexpr int kCells = 32 * 32 * 32;

inline int cellOf(const uint8_t* bgr) {
  return ((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3);
}

struct Box {
  std::array<int, 3> lo, hi;  // inclusive cell coordinates per axis (r, g, b)
  uint64_t count = 0;
};

struct Histogram {
  std::vector<uint32_t> count = std::vector<uint32_t>(kCells, 0);
  std::vector<std::array<uint64_t, 3>> sum =
      std::vector<std::array<uint64_t, 3>>(kCells, {0, 0, 0});
  uint32_t at(int r, int g, int b) const { return count[(r << 10) | (g << 5) | b]; }
};

// Shrinks a box to the cells that hold pixels and counts them.
void shrink(Box& box, const Histogram& h) {
  std::array<int, 3> lo = {31, 31, 31}, hi = {0, 0, 0};
  box.count = 0;
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        uint32_t c = h.at(r, g, b);
        if (!c) continue;
        box.count += c;
        lo = {std::min(lo[0], r), std::min(lo[1], g), std::min(lo[2], b)};
        hi = {std::max(hi[0], r), std::max(hi[1], g), std::max(hi[2], b)};
      }
  if (box.count) {
    box.lo = lo;
    box.hi = hi;
  }
}

bool splittable(const Box& b) {
  return b.lo[0] < b.hi[0] || b.lo[1] < b.hi[1] || b.lo[2] < b.hi[2];
}

// Splits at the median of the longest side; returns the upper part.
Box split(Box& box, const Histogram& h) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis]) axis = a;
  std::array<uint64_t, 32> slab{};
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b)
        slab[axis == 0 ? r : (axis == 1 ? g : b)] += h.at(r, g, b);
  uint64_t acc = 0;
  int cut = box.lo[axis];
  for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
    acc += slab[v];
    cut = v;
    if (acc * 2 >= box.count) break;
  }
  Box upper = box;
  box.hi[axis] = cut;
  upper.lo[axis] = cut + 1;
  shrink(box, h);
  shrink(upper, h);
  return upper;
}

}  // namespace

void quantise(const Bitmap& bmp, std::vector<uint8_t>& palette, std::vector<uint8_t>& indices) {
  const size_t n = static_cast<size_t>(bmp.width()) * bmp.height();
  indices.assign(n, 0);
  palette.clear();
  auto key = [](const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; };

  // Few colours: keep them exactly, in ascending order of their value.
  std::unordered_map<uint32_t, int> exact;
  bool few = true;
  for (int y = 0; y < bmp.height() && few; ++y) {
    const uint8_t* p = bmp.row(y);
    for (int x = 0; x < bmp.width(); ++x, p += 3)
      if (exact.emplace(key(p), 0).second && exact.size() > 256) {
        few = false;
        break;
      }
  }
  if (few) {
    std::vector<uint32_t> sorted;
    for (auto& [c, i] : exact) sorted.push_back(c);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      exact[sorted[i]] = static_cast<int>(i);
      palette.push_back(static_cast<uint8_t>(sorted[i] >> 16));
      palette.push_back(static_cast<uint8_t>(sorted[i] >> 8));
      palette.push_back(static_cast<uint8_t>(sorted[i]));
    }
    if (palette.empty()) palette = {0, 0, 0};
    size_t k = 0;
    for (int y = 0; y < bmp.height(); ++y) {
      const uint8_t* p = bmp.row(y);
      for (int x = 0; x < bmp.width(); ++x, p += 3)
        indices[k++] = static_cast<uint8_t>(exact[key(p)]);
    }
    return;
  }

  Histogram h;
  for (int y = 0; y < bmp.height(); ++y) {
    const uint8_t* p = bmp.row(y);
    for (int x = 0; x < bmp.width(); ++x, p += 3) {
      int c = cellOf(p);
      ++h.count[c];
      h.sum[c][0] += p[2];
      h.sum[c][1] += p[1];
      h.sum[c][2] += p[0];
    }
  }
  std::vector<Box> boxes(1, Box{{0, 0, 0}, {31, 31, 31}, 0});
  shrink(boxes[0], h);
  while (boxes.size() < 256) {
    // The most populated box that can still be split (the first of equals).
    int pick = -1;
    for (size_t i = 0; i < boxes.size(); ++i)
      if (splittable(boxes[i]) && (pick < 0 || boxes[i].count > boxes[pick].count))
        pick = static_cast<int>(i);
    if (pick < 0) break;
    Box upper = split(boxes[pick], h);
    boxes.push_back(upper);
  }
  // Palette: the mean colour of the pixels of each box.
  for (const Box& b : boxes) {
    std::array<uint64_t, 3> s{0, 0, 0};
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl)
          for (int a = 0; a < 3; ++a) s[a] += h.sum[(r << 10) | (g << 5) | bl][a];
    for (int a = 0; a < 3; ++a)
      palette.push_back(static_cast<uint8_t>(b.count ? (s[a] + b.count / 2) / b.count : 0));
  }
  // Each used cell -> the palette entry nearest to the cell's mean colour.
  std::vector<uint8_t> lut(kCells, 0);
  const int entries = static_cast<int>(palette.size() / 3);
  for (int c = 0; c < kCells; ++c) {
    if (!h.count[c]) continue;
    int mean[3];
    for (int a = 0; a < 3; ++a)
      mean[a] = static_cast<int>((h.sum[c][a] + h.count[c] / 2) / h.count[c]);
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < entries; ++i) {
      long d = 0;
      for (int a = 0; a < 3; ++a) {
        long e = mean[a] - palette[i * 3 + a];
        d += e * e;
      }
      if (bestDist < 0 || d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    lut[c] = static_cast<uint8_t>(best);
  }
  size_t k = 0;
  for (int y = 0; y < bmp.height(); ++y) {
    const uint8_t* p = bmp.row(y);
    for (int x = 0; x < bmp.width(); ++x, p += 3) indices[k++] = lut[cellOf(p)];
  }
}

}  // namespace tavelon::codecs
