// The pixel routines of the raster toolkit. Each keeps its row and column ranges, the borders it
// leaves untouched and the order of its in-place writes; row-independent loops run through
// parallelRows, so the bytes never depend on the number of threads.
#include "raster/toolkit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"

namespace tavelon {
namespace {

// Round half to even for |v| < 2^51, the same value as Round(v): adding 2^52 + 2^51 leaves no
// fraction bits, so the addition itself rounds in the default mode. Unlike a library call it
// lets the compiler keep whole loops in vector registers.
constexpr double kRoundMagic = 6755399441055744.0;
inline double roundEven(double v) {
  return (v + kRoundMagic) - kRoundMagic;
}

// Rounds and clamps to 0..255 (clamping before or after rounding gives the same integer).
inline uint8_t roundClampByte(double v) {
  double r = roundEven(v);
  r = r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r);
  return static_cast<uint8_t>(static_cast<int>(r));
}

inline uint16_t getWord(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}
inline void putWord(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

bool sameShape(const Bitmap& a, const Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() && a.format() == b.format();
}

// Rows of the source and the target are independent: bytes of row y depend on rows near y of
// the source only, so every loop below hands whole row blocks to parallelRows.

template <int BPP>
void greyRows(const Bitmap& src, Bitmap& dst, int y0, int y1) {
  const int w = src.width();
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = dst.row(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + x * BPP;
      unsigned v = 54u * p[0] + 120u * p[1] + 81u * p[2] + 127u;
      d[x] = static_cast<uint8_t>(v / 255u);
    }
  }
}

// Round(sum / 4) with halves to the even neighbour.
inline unsigned roundQuarter(unsigned sum) {
  return (sum + 1u + ((sum >> 2) & 1u)) >> 2;
}

template <int F>
void shrinkRows(const Bitmap& src, Bitmap& dst, int bpp, int cols, int y0, int y1) {
  const int n = cols * bpp;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* r0 = src.row(F * y);
    const uint8_t* r1 = src.row(F * y + 1);
    const uint8_t* r2 = F == 3 ? src.row(F * y + 2) : r1;
    uint8_t* d = dst.row(y);
    for (int k = 0; k < n; ++k) {
      const int x = k / bpp, c = k - x * bpp;
      const int o = F * x * bpp + c;
      if (F == 2) {
        unsigned sum = 0u + r0[o] + r0[o + bpp] + r1[o] + r1[o + bpp];
        d[k] = static_cast<uint8_t>(roundQuarter(sum));
      } else {
        unsigned sum = 0u + r0[o] + r0[o + bpp] + r0[o + 2 * bpp] + r1[o] + r1[o + bpp] +
                       r1[o + 2 * bpp] + r2[o] + r2[o + bpp] + r2[o + 2 * bpp];
        // sum / 9 is never a half, so rounding to nearest is exact in integers.
        d[k] = static_cast<uint8_t>((sum + 4u) / 9u);
      }
    }
  }
}

}  // namespace

void makegrey(const Bitmap& src, Bitmap& dst) {
  Bitmap out;
  Bitmap* target = (&src == &dst) ? &out : &dst;
  const int w = src.width(), h = src.height();
  target->resizeUninitialised(w, h, PixelFormat::Grey8);
  parallelRows(0, h, [&](int y0, int y1) {
    switch (src.format()) {
      case PixelFormat::Bgr24:
        greyRows<3>(src, *target, y0, y1);
        break;
      case PixelFormat::Bgra32:
        greyRows<4>(src, *target, y0, y1);
        break;
      case PixelFormat::Grey8:  // blue = green = red: the formula gives the byte itself
        for (int y = y0; y < y1; ++y) std::memcpy(target->row(y), src.row(y), w);
        break;
    }
  });
  if (target == &out) dst.swap(out);
}

void shrinkgrey(const Bitmap& src, Bitmap& dst, int factor) {
  if (factor < 1)
    throw Error("shrinkgrey: the factor must be at least 1, not " + std::to_string(factor));
  const int w = src.width(), h = src.height(), bpp = src.bytesPerPixel();
  const int cols = std::max(0, (w + factor - 1) / factor - 1);
  const int rows = std::max(0, (h + factor - 1) / factor - 1);
  Bitmap out(cols, rows, src.format());
  if (factor == 2 || factor == 3) {
    parallelRows(0, rows, [&](int y0, int y1) {
      if (factor == 2)
        shrinkRows<2>(src, out, bpp, cols, y0, y1);
      else
        shrinkRows<3>(src, out, bpp, cols, y0, y1);
    });
  }
  dst.swap(out);
}

void expandchannel(Bitmap& bmp, int factor, int channel) {
  if (factor < 1)
    throw Error("expandchannel: the factor must be at least 1, not " + std::to_string(factor));
  const int bpp = bmp.bytesPerPixel();
  if (channel < 0 || channel >= bpp)
    throw Error("expandchannel: no channel " + std::to_string(channel) + " in this bitmap");
  const int w = bmp.width(), h = bmp.height();
  if (w < 3 || h < 2) return;
  // Per column: the source column and the weights of its two neighbours.
  std::vector<int> qx(w);
  std::vector<double> fx(w), gx(w);
  const double a = factor;
  for (int x = 1; x <= w - 2; ++x) {
    const double v = x / a;
    qx[x] = x / factor;
    fx[x] = v - std::trunc(v);
    gx[x] = 1.0 - fx[x];
  }
  // Sequential on purpose: rows go from H-2 up to 0 and pixels from left to right, and a write
  // may read values written before it (row 0 reads row 1; a row may read itself).
  for (int n = h - 2; n >= 0; --n) {
    const int r = n / factor;
    const double v = n / a;
    const double fy = v - std::trunc(v), gy = 1.0 - fy;
    const uint8_t* p0 = bmp.row(r) + channel;
    const uint8_t* p1 = bmp.row(r + 1) + channel;
    uint8_t* d = bmp.row(n) + channel;
    for (int x = 1; x <= w - 2; ++x) {
      const int o = qx[x] * bpp;
      const double value =
          (p0[o] * gx[x] + p0[o + bpp] * fx[x]) * gy + (p1[o] * gx[x] + p1[o + bpp] * fx[x]) * fy;
      d[x * bpp] = tobyte(Round(value));
    }
  }
}

void fillbitmap(Bitmap& bmp, Colour colour) {
  const uint8_t px[4] = {blueOf(colour), greenOf(colour), redOf(colour),
                         static_cast<uint8_t>(colour >> 24)};
  const int w = bmp.width();
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = bmp.row(y);
      switch (bmp.format()) {
        case PixelFormat::Grey8:
          std::memset(d, redOf(colour), w);
          break;
        case PixelFormat::Bgr24:
          for (int x = 0; x < w; ++x) {
            d[3 * x] = px[0];
            d[3 * x + 1] = px[1];
            d[3 * x + 2] = px[2];
          }
          break;
        case PixelFormat::Bgra32:
          for (int x = 0; x < w; ++x) std::memcpy(d + 4 * x, px, 4);
          break;
      }
    }
  });
}

void halvebitmap(const Bitmap& src, Bitmap& dst) {
  const int w = src.width(), h = src.height(), bpp = src.bytesPerPixel();
  const int nw = (w + 1) / 2, nh = (h + 1) / 2;
  Bitmap out(nw, nh, src.format());
  const int n = (nw - 1) * bpp;  // bytes computed per output row
  parallelRows(0, nh - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* r0 = src.row(2 * y);
      const uint8_t* r1 = src.row(2 * y + 1);
      uint8_t* d = out.row(y);
      for (int k = 0; k < n; ++k) {
        const int x = k / bpp, c = k - x * bpp;
        const int o = 2 * x * bpp + c;
        d[k] = static_cast<uint8_t>((0u + r0[o] + r0[o + bpp] + r1[o] + r1[o + bpp] + 2u) >> 2);
      }
    }
  });
  dst.swap(out);
}

void resamplebitmap(const Bitmap& src, Bitmap& dst, int w, int h) {
  const int sw = src.width(), sh = src.height(), bpp = src.bytesPerPixel();
  Bitmap out(w, h, src.format());
  if (out.empty() || sw < 2 || sh < 2) {
    dst.swap(out);
    return;
  }
  // Per output column: the byte offset of the left source pixel and the two weights. Columns
  // with sx < W-1 form a prefix; the rest stay black.
  std::vector<int> off(w);
  std::vector<double> fx(w), gx(w);
  int cols = 0;
  for (int x = 0; x < w; ++x) {
    const double sx = static_cast<double>(x) * (sw - 1) / w;
    if (!(sx >= 0.0 && sx < sw - 1)) break;
    const double i = std::trunc(sx);
    off[x] = static_cast<int>(i) * bpp;
    fx[x] = sx - i;
    gx[x] = 1.0 - fx[x];
    cols = x + 1;
  }
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const double sy = static_cast<double>(y) * (sh - 1) / h;
      if (!(sy >= 0.0 && sy < sh - 1)) continue;
      const double j = std::trunc(sy);
      const double fy = sy - j, gy = 1.0 - fy;
      const uint8_t* s0 = src.row(static_cast<int>(j));
      const uint8_t* s1 = src.row(static_cast<int>(j) + 1);
      uint8_t* d = out.row(y);
      for (int x = 0; x < cols; ++x) {
        const int o = off[x];
        const double f = fx[x], g = gx[x];
        for (int c = 0; c < bpp; ++c) {
          const double v = (s0[o + c] * g + s0[o + bpp + c] * f) * gy +
                           (s1[o + c] * g + s1[o + bpp + c] * f) * fy;
          d[x * bpp + c] = tobyte(static_cast<int64_t>(roundEven(v)));
        }
      }
    }
  });
  dst.swap(out);
}

void resizebitmap(const Bitmap& src, Bitmap& dst, int w, int h) {
  const double up = static_cast<double>(w) / src.width();
  const double down = static_cast<double>(src.width()) / w;
  if (up > 3.01) {
    Bitmap mid;
    resamplebitmap(src, mid, (w + 1) / 2, (h + 1) / 2);
    resamplebitmap(mid, dst, w, h);
  } else if (down > 3.01) {
    Bitmap mid;
    resamplebitmap(src, mid, 2 * w, 2 * h);
    resamplebitmap(mid, dst, w, h);
  } else {
    resamplebitmap(src, dst, w, h);
  }
}

int accumulationDivisor(int markedCount) {
  return markedCount <= 255 ? 1 : markedCount / 255 + 1;
}

void startmean(Bitmap& bmp, int divisor) {
  if (divisor < 1)
    throw Error("startmean: the divisor must be at least 1, not " + std::to_string(divisor));
  const int w = bmp.width(), h = bmp.height();
  Bitmap acc(2 * w, h, bmp.format());
  const int n = bmp.stride();
  const unsigned d = static_cast<unsigned>(divisor);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = bmp.row(y);
      uint8_t* m = acc.row(y);
      for (int k = 0; k < n; ++k) putWord(m + 2 * k, s[k] / d);
    }
  });
  bmp.swap(acc);
}

void accumulatebackground(const Bitmap& frame, Bitmap& darkest, Bitmap& brightest, Bitmap& mean,
                          int frameNumber, int divisor) {
  if (divisor < 1)
    throw Error("accumulatebackground: the divisor must be at least 1, not " +
                std::to_string(divisor));
  if (frameNumber == 0) {
    darkest = frame;
    brightest = frame;
    mean = frame;
    startmean(mean, divisor);
    return;
  }
  if (!sameShape(frame, darkest) || !sameShape(frame, brightest) ||
      mean.width() != 2 * frame.width() || mean.height() != frame.height() ||
      mean.format() != frame.format())
    throw SizeError("The frame (" + sizeText(frame) +
                    ") does not match the darkest, brightest and mean images of the series (" +
                    sizeText(darkest) + ")");
  const int n = frame.stride();
  const unsigned d = static_cast<unsigned>(divisor);
  parallelRows(0, frame.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* f = frame.row(y);
      uint8_t* lo = darkest.row(y);
      uint8_t* hi = brightest.row(y);
      uint8_t* m = mean.row(y);
      for (int k = 0; k < n; ++k) {
        lo[k] = std::min(lo[k], f[k]);
        hi[k] = std::max(hi[k], f[k]);
        putWord(m + 2 * k, getWord(m + 2 * k) + f[k] / d);  // 16-bit sum, modulo 65536
      }
    }
  });
}

void finishmean(Bitmap& mean, int n, int divisor) {
  if (n < 1)
    throw Error("finishmean: the number of frames must be at least 1, not " + std::to_string(n));
  const int w = mean.width() / 2, h = mean.height();
  Bitmap out(w, h, mean.format());
  const int bytes = out.stride();
  const unsigned half = static_cast<unsigned>(n / 2), un = static_cast<unsigned>(n);
  const unsigned d = static_cast<unsigned>(divisor);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* m = mean.row(y);
      uint8_t* o = out.row(y);
      for (int k = 0; k < bytes; ++k) {
        const uint8_t q = static_cast<uint8_t>((half + getWord(m + 2 * k)) / un);
        o[k] = static_cast<uint8_t>(d * q);
      }
    }
  });
  mean.swap(out);
}

void curvechannels(const Bitmap& src, Bitmap& dst, int strength, int half) {
  if (strength == 0) return;
  if (&src != &dst && (src.height() != dst.height() || src.stride() != dst.stride()))
    throw SizeError("curvechannels: the target (" + sizeText(dst) +
                    ") does not match the source (" + sizeText(src) + ")");
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    const int64_t t = i + idiv(static_cast<int64_t>(strength) * (i - 127) + 63, 127);
    table[i] = clampbyte(t);
  }
  if (half != 1 && half != 2) return;
  const int n = src.stride();
  parallelRows(0, src.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src.row(y);
      uint8_t* d = dst.row(y);
      if (half == 1) {
        for (int k = 0; k < n; ++k)
          if (d[k] > 127) d[k] = table[s[k]];
      } else {
        for (int k = 0; k < n; ++k)
          if (d[k] < 127) d[k] = table[s[k]];
      }
    }
  });
}

void unsharpmask(const Bitmap& src, Bitmap& dst, int spacing, int amount) {
  if (amount == 0) {
    if (&src != &dst) dst = src;
    return;
  }
  // The sums read an unchanged source: when the target is the source, keep the original aside.
  Bitmap original;
  const Bitmap* in = &src;
  if (&src == &dst) {
    original = src;
    in = &original;
  } else {
    dst = src;
  }
  const int s = std::clamp(spacing, 1, 10);
  const int w = in->width(), h = in->height(), bpp = in->bytesPerPixel();
  const int m = 3 * s;  // margin that keeps the source values
  if (w - m <= m || h - m <= m) return;
  const int stride = in->stride();
  const int o1 = s * bpp, o2 = 2 * o1, o3 = 3 * o1;
  const int k0 = m * bpp, k1 = (w - m) * bpp;
  const double p = amount / 100.0;

  parallelRows(m, h - m, [&](int y0, int y1) {
    // Vertical pair sums of one output row: v[i] = row(y - i s) + row(y + i s).
    std::vector<int32_t> buf(4 * static_cast<size_t>(stride));
    int32_t* v0 = buf.data();
    int32_t* v1 = v0 + stride;
    int32_t* v2 = v1 + stride;
    int32_t* v3 = v2 + stride;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* c = in->row(y);
      const uint8_t *a1 = in->row(y - s), *b1 = in->row(y + s);
      const uint8_t *a2 = in->row(y - 2 * s), *b2 = in->row(y + 2 * s);
      const uint8_t *a3 = in->row(y - 3 * s), *b3 = in->row(y + 3 * s);
      for (int k = 0; k < stride; ++k) {
        v0[k] = c[k];
        v1[k] = a1[k] + b1[k];
        v2[k] = a2[k] + b2[k];
        v3[k] = a3[k] + b3[k];
      }
      uint8_t* d = dst.row(y);
      for (int k = k0; k < k1; ++k) {
        // The weighted sum is an exact integer, so one division gives the real mean exactly.
        const int32_t sum =
            288 * v0[k] + 237 * (v0[k - o1] + v0[k + o1]) + 109 * (v0[k - o2] + v0[k + o2]) +
            29 * (v0[k - o3] + v0[k + o3]) + 237 * v1[k] + 195 * (v1[k - o1] + v1[k + o1]) +
            90 * (v1[k - o2] + v1[k + o2]) + 24 * (v1[k - o3] + v1[k + o3]) + 109 * v2[k] +
            90 * (v2[k - o1] + v2[k + o1]) + 42 * (v2[k - o2] + v2[k + o2]) +
            11 * (v2[k - o3] + v2[k + o3]) + 29 * v3[k] + 24 * (v3[k - o1] + v3[k + o1]) +
            11 * (v3[k - o2] + v3[k + o2]);
        const double b = sum / 3736.0;
        const double j = c[k];
        d[k] = roundClampByte(j - p * (b - j));
      }
    }
  });
}

std::string decimalsep(const std::string& text, bool decimalComma) {
  std::string out = text;
  if (decimalComma)
    std::replace(out.begin(), out.end(), '.', ',');
  else
    std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

}  // namespace tavelon
