// The enhancement window's pixel routines: tone tables, per-channel offset and gain, the
// median noise filter, quarter and free rotation, flip and negative.
#include "corrections/enhance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "corrections/alignment.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every byte b of every row := t[b].
// (The table and the bounds are copied into locals: a byte store may alias anything the
// compiler cannot see is local, and would make it reload them for every byte.)
void applyTable(Bitmap& bmp, const std::array<uint8_t, 256>& table) {
  const int n = bmp.stride();
  parallelRows(0, bmp.height(), [&bmp, &table, n](int y0, int y1) {
    const std::array<uint8_t, 256> t = table;
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = bmp.row(y);
      for (int k = 0; k < n; ++k) d[k] = t[d[k]];
    }
  });
}

// Byte c of every pixel := t[byte]. Bitmaps without that channel stay as they are.
void applyChannelTable(Bitmap& bmp, int channel, const std::array<uint8_t, 256>& table) {
  const int bpp = bmp.bytesPerPixel(), W = bmp.width();
  if (channel < 0 || channel >= bpp || bpp < 3) return;
  parallelRows(0, bmp.height(), [&bmp, &table, channel, bpp, W](int y0, int y1) {
    const std::array<uint8_t, 256> t = table;
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = bmp.row(y) + channel;
      for (int x = 0; x < W; ++x, d += bpp) *d = t[*d];
    }
  });
}

// The pixels of bmp moved by a mapping: destination (xd, yd) takes the source pixel at
// at(xd, yd). The result is w x h. The destination is written in tiles of 16 rows by 64
// pixels, so that a quarter turn reads the source in short runs of nearby rows.
template <class At>
void remap(Bitmap& bmp, int w, int h, At at) {
  Bitmap out;
  out.resizeUninitialised(w, h, bmp.format());
  const int bpp = bmp.bytesPerPixel();
  const Bitmap& src = bmp;
  constexpr int kTileRows = 16, kTileCols = 64;
  const int tiles = (h + kTileRows - 1) / kTileRows;
  parallelRows(
      0, tiles,
      [&](int t0, int t1) {
        for (int t = t0; t < t1; ++t) {
          const int yEnd = std::min(h, (t + 1) * kTileRows);
          for (int x0 = 0; x0 < w; x0 += kTileCols) {
            const int xEnd = std::min(w, x0 + kTileCols);
            for (int yd = t * kTileRows; yd < yEnd; ++yd) {
              uint8_t* d = out.row(yd) + static_cast<size_t>(x0) * bpp;
              for (int xd = x0; xd < xEnd; ++xd, d += bpp) {
                int xs, ys;
                at(xd, yd, xs, ys);
                const uint8_t* s = src.row(ys) + static_cast<size_t>(xs) * bpp;
                if (bpp == 3)
                  d[0] = s[0], d[1] = s[1], d[2] = s[2];
                else
                  std::memcpy(d, s, bpp);
              }
            }
          }
        }
      },
      1);
  bmp.swap(out);
}

}  // namespace

double strToReal(const std::string& text, bool decimalComma) {
  const char sep = decimalComma ? ',' : '.';
  auto fail = [&]() -> double {
    throw ConversionError("'" + text + "' is not a valid floating point value");
  };
  size_t i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  while (n > i && isBlank(text[n - 1])) --n;
  std::string plain;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  for (; i < n && isDigit(text[i]); ++i, ++digits) plain += text[i];
  if (i < n && text[i] == sep) {
    plain += '.';
    for (++i; i < n && isDigit(text[i]); ++i, ++digits) plain += text[i];
  }
  if (digits == 0) return fail();
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int expDigits = 0;
    for (; i < n && isDigit(text[i]); ++i, ++expDigits) plain += text[i];
    if (expDigits == 0) return fail();
  }
  if (i != n) return fail();
  double v = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(v))
    return fail();
  return v;
}

std::array<uint8_t, 256> gammatable(double g) {
  std::array<uint8_t, 256> t{};
  t[0] = 0;
  t[255] = 255;
  for (int i = 1; i <= 254; ++i) t[i] = tobyte(Round(255 * std::pow(i / 255.0, 1 / g)));
  return t;
}

void setgamma(Bitmap& bmp, double g) {
  if (!(g > 0.1 && g < 10)) return;
  applyTable(bmp, gammatable(g));
}

std::string setgamma(Bitmap& bmp, const std::string& text, bool decimalComma) {
  const std::string adapted = decimalsep(text, decimalComma);
  setgamma(bmp, strToReal(adapted, decimalComma));
  return adapted;
}

std::array<uint8_t, 256> brightnesstable(int amount, int mode) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    if (mode == 1) {
      t[i] = clampbyte(static_cast<int64_t>(i) + amount);
    } else if (i >= 159) {
      t[i] = static_cast<uint8_t>(i);
    } else {
      const double v = i + static_cast<double>(amount) * (158 - i) / 158;
      t[i] = v > 254 ? 255 : (v < 1 ? 0 : tobyte(Round(v)));
    }
  }
  return t;
}

void setbrightness(const Bitmap& src, Bitmap& dst, int amount, int mode) {
  if (amount == 0 || (mode != 1 && mode != 2)) return;
  const std::array<uint8_t, 256> t = brightnesstable(amount, mode);
  if (&src == &dst) {
    applyTable(dst, t);
    return;
  }
  dst.resizeUninitialised(src.width(), src.height(), src.format());
  const int n = src.stride();
  parallelRows(0, src.height(), [&src, &dst, &t, n](int y0, int y1) {
    const std::array<uint8_t, 256> table = t;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src.row(y);
      uint8_t* d = dst.row(y);
      for (int k = 0; k < n; ++k) d[k] = table[s[k]];
    }
  });
}

void offsetcolor(Bitmap& bmp, int channel, int a) {
  if (a == 0) return;
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = clampbyte(static_cast<int64_t>(i) + a);
  applyChannelTable(bmp, channel, t);
}

void satsetcolor(Bitmap& bmp, int channel, int p) {
  if (p == 100) return;
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = clampbyte(idiv(static_cast<int64_t>(p) * i, 100));
  applyChannelTable(bmp, channel, t);
}

void medianfilter(const Bitmap& src, Bitmap& dst, uint8_t cut, int r, int p) {
  if (r < 0) throw Error("Median filter: the filter radius " + std::to_string(r) + " is negative");
  Bitmap G;
  makegrey(src, G);  // before the target changes: the source may be the target
  if (&src != &dst) dst = src;
  const int W = dst.width(), H = dst.height(), bpp = dst.bytesPerPixel();
  const int yFirst = r, yLast = H - r - 2, xFirst = r, xLast = W - r - 1;
  if (r == 0 || yFirst > yLast || xFirst > xLast) return;

  // Which grid point ends at position 5 of the sort depends on the greys alone, so it is found
  // for all rows at once; kNone where the pixel stays.
  constexpr uint8_t kNone = 0xFF;
  const int cols = xLast - xFirst + 1;
  std::vector<uint8_t> choice(static_cast<size_t>(yLast - yFirst + 1) * cols);
  parallelRows(yFirst, yLast + 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t *gu = G.row(y - r), *gm = G.row(y), *gd = G.row(y + r);
      uint8_t* c = choice.data() + static_cast<size_t>(y - yFirst) * cols;
      for (int x = xFirst; x <= xLast; ++x) {
        // The nine points row by row from the top, left to right; position 5 is the centre.
        int g[9] = {gu[x - r], gu[x],     gu[x + r], gm[x - r], gm[x],
                    gm[x + r], gd[x - r], gd[x],     gd[x + r]};
        const int sum = g[0] + g[1] + g[2] + g[3] + g[5] + g[6] + g[7] + g[8];
        const int m = (sum + 4) / 8;
        if (std::abs(m - g[4]) <= cut) {
          c[x - xFirst] = kNone;
          continue;
        }
        uint8_t idx[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < 5; ++i)
          for (int j = i + 1; j < 9; ++j)
            if (g[j] < g[i]) {
              std::swap(g[i], g[j]);
              std::swap(idx[i], idx[j]);
            }
        c[x - xFirst] = idx[4];
      }
    }
  });

  // The colours are those of the target as the scan leaves them, so this part runs in order.
  for (int y = yFirst; y <= yLast; ++y) {
    const uint8_t* c = choice.data() + static_cast<size_t>(y - yFirst) * cols;
    uint8_t* row = dst.row(y);
    for (int x = xFirst; x <= xLast; ++x) {
      const uint8_t k = c[x - xFirst];
      if (k == kNone) continue;
      const int mx = x + (k % 3 - 1) * r, my = y + (k / 3 - 1) * r;
      const uint8_t* med = dst.row(my) + static_cast<size_t>(mx) * bpp;
      uint8_t* q = row + static_cast<size_t>(x) * bpp;
      for (int b = 0; b < bpp; ++b) {
        const int64_t v = static_cast<int64_t>(p) * med[b] + static_cast<int64_t>(100 - p) * q[b];
        q[b] = tobyte(idiv(v + 50, 100));
      }
    }
  }
}

void rotate90right(Bitmap& bmp) {
  const int W = bmp.width(), H = bmp.height();
  // Source (x, y) goes to (H-1-y, x): destination (xd, yd) comes from (yd, H-1-xd).
  remap(bmp, H, W, [&](int xd, int yd, int& xs, int& ys) {
    xs = yd;
    ys = H - 1 - xd;
  });
}

void rotate90left(Bitmap& bmp) {
  const int W = bmp.width(), H = bmp.height();
  // Source (x, y) goes to (y, W-1-x): destination (xd, yd) comes from (W-1-yd, xd).
  remap(bmp, H, W, [&](int xd, int yd, int& xs, int& ys) {
    xs = W - 1 - yd;
    ys = xd;
  });
}

void rotate180(Bitmap& bmp) {
  // The pixel order of the whole picture reversed: row y, pixel x and row H-1-y, pixel W-1-x
  // change places (the middle row with itself, mirrored).
  const int W = bmp.width(), H = bmp.height(), bpp = bmp.bytesPerPixel();
  parallelRows(0, (H + 1) / 2, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t *a = bmp.row(y), *b = bmp.row(H - 1 - y);
      const int n = a == b ? W / 2 : W;
      for (int x = 0; x < n; ++x)
        std::swap_ranges(a + static_cast<size_t>(x) * bpp, a + static_cast<size_t>(x + 1) * bpp,
                         b + static_cast<size_t>(W - 1 - x) * bpp);
    }
  });
}

RotationPlan rotationplan(double a) {
  // Adding 360 at a time is what decides the bytes; only an angle of more than a million turns
  // is brought near 0 first, so that the loop ends.
  if (a < -360.0 * 1e6) a = std::fmod(a, 360.0);
  while (a < 0) a = a + 360;
  RotationPlan plan;
  if (a > 45.01 && a < 134.99) {
    plan.turn = 1;
    a = a - 90;
  } else if (a > 179.99 && a < 180.01) {
    plan.turn = 2;
    a = a - 180;
  } else if (a > 235.01 && a < 314.99) {
    plan.turn = 3;
    a = a - 270;
  }
  plan.rest = a;
  return plan;
}

bool rotateimage(Bitmap& bmp, double a) {
  const RotationPlan plan = rotationplan(a);
  if (plan.turn == 1) rotate90right(bmp);
  if (plan.turn == 2) rotate180(bmp);
  if (plan.turn == 3) rotate90left(bmp);
  if (std::fabs(plan.rest) > 0.01) rotateframe(bmp, bmp.width() / 2, bmp.height() / 2, -plan.rest);
  return plan.swaps();
}

void flipimage(Bitmap& bmp, bool reverseRows) {
  const int W = bmp.width(), H = bmp.height();
  if (reverseRows) {
    // Row y and row H - 1 - y change places.
    const size_t n = bmp.stride();
    parallelRows(0, H / 2, [&](int y0, int y1) {
      std::vector<uint8_t> keep(n);
      for (int y = y0; y < y1; ++y) {
        uint8_t *a = bmp.row(y), *b = bmp.row(H - 1 - y);
        std::memcpy(keep.data(), a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, keep.data(), n);
      }
    });
  } else {
    // Pixel x and pixel W - 1 - x of each row change places.
    const int bpp = bmp.bytesPerPixel();
    parallelRows(0, H, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* a = bmp.row(y);
        for (int x = 0; x < W / 2; ++x)
          std::swap_ranges(a + static_cast<size_t>(x) * bpp, a + static_cast<size_t>(x + 1) * bpp,
                           a + static_cast<size_t>(W - 1 - x) * bpp);
      }
    });
  }
}

void negativeimage(Bitmap& bmp) {
  const int n = bmp.stride();
  parallelRows(0, bmp.height(), [&bmp, n](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // 255 - b is b with every bit flipped: eight bytes at a time.
      uint8_t* d = bmp.row(y);
      int k = 0;
      for (; k + 8 <= n; k += 8) {
        uint64_t v;
        std::memcpy(&v, d + k, 8);
        v = ~v;
        std::memcpy(d + k, &v, 8);
      }
      for (; k < n; ++k) d[k] = static_cast<uint8_t>(255 - d[k]);
    }
  });
}

}  // namespace tavelon
