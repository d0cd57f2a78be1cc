// The pixel routines of the raster toolkit. Each keeps its row and column ranges, the borders it
// leaves untouched and the order of its in-place writes; row-independent loops run through
// parallelRows, so the bytes never depend on the number of threads.
#include "raster/toolkit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/error.h"
#include "raster/arith.h"
#include "raster/cpu.h"
#include "raster/simd.h"
#include "raster/expandrows.h"
#include "raster/pairsums.h"
#include "raster/parallel.h"
#include "raster/rowkernels.h"

namespace tavelon {
namespace {

// Round half to even for |v| < 2^51, the same value as Round(v): adding 2^52 + 2^51 leaves no
// fraction bits, so the addition itself rounds in the default mode. Unlike a library call it
// lets the compiler keep whole loops in vector registers (no fast-math: both steps stay).
constexpr double kRoundMagic = 6755399441055744.0;
inline double roundEven(double v) {
  return (v + kRoundMagic) - kRoundMagic;
}

// Rounds and clamps to 0..255 (clamping before or after rounding gives the same integer).
inline uint8_t roundClampByte(double v) {
  const double r = std::min(std::max(roundEven(v), 0.0), 255.0);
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

// Rows per thread for a row loop over width pixels: at least 16, and enough rows for about
// 64 K pixels, so that small images run on fewer threads rather than spend more on handing out
// blocks than on the rows.
int rowsPerPart(int width) {
  return std::max(16, 65536 / std::max(width, 1));
}

// Rows of the source and the target are independent: bytes of row y depend on rows near y of
// the source only, so every loop below hands whole row blocks to parallelRows.

#if defined(__x86_64__)
// The grey bytes of 24-bit pixels in blocks of 16; returns the first pixel left. The channels are
// gathered with byte shuffles; v = 54 b + 120 g + 81 r + 127 <= 65152 fits 16 unsigned bits and
// v div 255 = v * 0x8081 div 2^23 over that range.
TAVELON_SSE41 int greyRowSsse3(const uint8_t* s, uint8_t* d, int w) {
  alignas(16) static const auto masks = [] {
    struct M {
      uint8_t m[3][3][16];  // [channel][input register][byte]
    } t{};
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
          const int j = 3 * i + c;
          t.m[c][k][i] = j / 16 == k ? static_cast<uint8_t>(j % 16) : 0x80;
        }
    return t;
  }();
  const __m128i z = _mm_setzero_si128(), wb = _mm_set1_epi16(54), wg = _mm_set1_epi16(120);
  const __m128i wr = _mm_set1_epi16(81), bias = _mm_set1_epi16(127);
  const __m128i inv = _mm_set1_epi16(static_cast<short>(0x8081));
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i in[3], ch[3];
    for (int k = 0; k < 3; ++k)
      in[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 16 * k));
    for (int c = 0; c < 3; ++c) {
      __m128i v = z;
      for (int k = 0; k < 3; ++k)
        v = _mm_or_si128(
            v, _mm_shuffle_epi8(in[k],
                                _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[c][k]))));
      ch[c] = v;
    }
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i b = h ? _mm_unpackhi_epi8(ch[0], z) : _mm_unpacklo_epi8(ch[0], z);
      const __m128i g = h ? _mm_unpackhi_epi8(ch[1], z) : _mm_unpacklo_epi8(ch[1], z);
      const __m128i r = h ? _mm_unpackhi_epi8(ch[2], z) : _mm_unpacklo_epi8(ch[2], z);
      const __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, wb), _mm_mullo_epi16(g, wg)),
                                      _mm_add_epi16(_mm_mullo_epi16(r, wr), bias));
      q[h] = _mm_srli_epi16(_mm_mulhi_epu16(v, inv), 7);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(q[0], q[1]));
  }
  return x;
}
#endif

// The grey bytes of pixels x .. w-1 of one row.
template <int BPP>
void greyPixels(const uint8_t* s, uint8_t* d, int x, int w) {
  for (; x < w; ++x) {
    const uint8_t* p = s + x * BPP;
    unsigned v = 54u * p[0] + 120u * p[1] + 81u * p[2] + 127u;
    d[x] = static_cast<uint8_t>(v / 255u);
  }
}

template <int BPP>
void greyRows(const Bitmap& src, Bitmap& dst, int y0, int y1) {
  const int w = src.width();
#if defined(__x86_64__)
  const bool wide = BPP == 3 && haveSse41();
#endif
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = dst.row(y);
    int x0 = 0;
#if defined(__x86_64__)
    if (wide) x0 = greyRowSsse3(s, d, w);
#endif
    greyPixels<BPP>(s, d, x0, w);
  }
}

// Round(sum / 4) with halves to the even neighbour.
inline unsigned roundQuarter(unsigned sum) {
  return (sum + 1u + ((sum >> 2) & 1u)) >> 2;
}

// Calls fn with the bytes per pixel as a compile-time constant.
template <class Fn>
void withBpp(const Bitmap& b, Fn fn) {
  switch (b.format()) {
    case PixelFormat::Grey8:
      fn(std::integral_constant<int, 1>{});
      break;
    case PixelFormat::Bgr24:
      fn(std::integral_constant<int, 3>{});
      break;
    case PixelFormat::Bgra32:
      fn(std::integral_constant<int, 4>{});
      break;
  }
}

#if defined(__x86_64__)
// 3 x 3 block means of 8-bit rows, eight blocks at a time; returns the first block left. The
// column sums of the three rows are taken in 16-bit lanes and every third lane gathered by byte
// shuffles; (sum + 4) div 9 = (sum + 4) * 7282 div 65536 for every sum of nine bytes.
TAVELON_SSE41 int shrinkRow3Grey(const uint8_t* r0, const uint8_t* r1,
                                                           const uint8_t* r2, uint8_t* d, int cols,
                                                           int rowBytes) {
  alignas(16) static const auto masks = [] {
    struct M {
      uint8_t m[3][3][16];  // [column of the block][source register][byte]
    } t{};
    for (int o = 0; o < 3; ++o)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
          const int lane = 3 * (i / 2) + o;
          t.m[o][k][i] = lane / 8 == k ? static_cast<uint8_t>(2 * (lane % 8) + i % 2) : 0x80;
        }
    return t;
  }();
  const __m128i* m = reinterpret_cast<const __m128i*>(&masks);
  const __m128i z = _mm_setzero_si128(), four = _mm_set1_epi16(4);
  const __m128i ninth = _mm_set1_epi16(7282);
  int x = 0;
  for (; x + 8 <= cols && 3 * x + 24 <= rowBytes; x += 8) {
    __m128i v[3] = {z, z, z};
    for (const uint8_t* r : {r0, r1, r2}) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3 * x));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 3 * x + 16));
      v[0] = _mm_add_epi16(v[0], _mm_unpacklo_epi8(a, z));
      v[1] = _mm_add_epi16(v[1], _mm_unpackhi_epi8(a, z));
      v[2] = _mm_add_epi16(v[2], _mm_unpacklo_epi8(b, z));
    }
    __m128i sum = four;
    for (int o = 0; o < 3; ++o)
      for (int k = 0; k < 3; ++k)
        sum = _mm_add_epi16(sum, _mm_shuffle_epi8(v[k], _mm_load_si128(m + 3 * o + k)));
    const __m128i q = _mm_mulhi_epu16(sum, ninth);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(q, q));
  }
  return x;
}
#endif

template <int F, int BPP>
void shrinkRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
               const uint8_t* __restrict r2, uint8_t* __restrict d, int cols, int rowBytes) {
  int x = 0;
#if defined(__x86_64__)
  if constexpr (F == 3 && BPP == 1)
    if (haveSse41()) x = shrinkRow3Grey(r0, r1, r2, d, cols, rowBytes);
#endif
  for (; x < cols; ++x) {
    for (int c = 0; c < BPP; ++c) {
      const int o = F * x * BPP + c;
      if constexpr (F == 2) {
        const unsigned sum = 0u + r0[o] + r0[o + BPP] + r1[o] + r1[o + BPP];
        d[x * BPP + c] = static_cast<uint8_t>(roundQuarter(sum));
      } else {
        const unsigned sum = 0u + r0[o] + r0[o + BPP] + r0[o + 2 * BPP] + r1[o] + r1[o + BPP] +
                             r1[o + 2 * BPP] + r2[o] + r2[o + BPP] + r2[o + 2 * BPP];
        // sum / 9 is never a half, so rounding to nearest is exact in integers.
        d[x * BPP + c] = static_cast<uint8_t>((sum + 4u) / 9u);
      }
    }
  }
}

template <int F, int BPP>
void shrinkRows(const Bitmap& src, Bitmap& dst, int cols, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t* r1 = src.row(F * y + 1);
    shrinkRow<F, BPP>(src.row(F * y), r1, F == 3 ? src.row(F * y + 2) : r1, dst.row(y), cols,
                      src.stride());
  }
}

// Copies whole rows in parallel (dst gets the size and format of src).
void copyBitmap(const Bitmap& src, Bitmap& dst) {
  if (&src == &dst) return;
  dst.resizeUninitialised(src.width(), src.height(), src.format());
  const size_t n = static_cast<size_t>(src.stride());
  parallelRows(0, src.height(), [&](int y0, int y1) {
    if (n) std::memcpy(dst.row(y0), src.row(y0), n * static_cast<size_t>(y1 - y0));
  });
}

}  // namespace

void makegrey(const Bitmap& src, Bitmap& dst) {
  Bitmap out;
  Bitmap* target = (&src == &dst) ? &out : &dst;
  const int w = src.width(), h = src.height();
  target->resizeUninitialised(w, h, PixelFormat::Grey8);
  parallelRows(
      0, h,
      [&](int y0, int y1) {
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
      },
      rowsPerPart(w));
  if (target == &out) dst.swap(out);
}

void shrinkgrey(const Bitmap& src, Bitmap& dst, int factor) {
  if (factor < 1)
    throw Error("shrinkgrey: the factor must be at least 1, not " + std::to_string(factor));
  const int w = src.width(), h = src.height();
  const int cols = std::max(0, (w + factor - 1) / factor - 1);
  const int rows = std::max(0, (h + factor - 1) / factor - 1);
  Bitmap local;
  Bitmap& out = &src == &dst ? local : dst;
  if (factor == 2 || factor == 3)
    out.resizeUninitialised(cols, rows, src.format());  // every byte is computed
  else
    out.reset(cols, rows, src.format());
  if (factor == 2 || factor == 3) {
    parallelRows(
        0, rows,
        [&](int y0, int y1) {
          withBpp(src, [&](auto bpp) {
            if (factor == 2)
              shrinkRows<2, bpp()>(src, out, cols, y0, y1);
            else
              shrinkRows<3, bpp()>(src, out, cols, y0, y1);
          });
        },
        rowsPerPart(cols * factor));
  }
  if (&out == &local) dst.swap(local);
}

void greyRow(const uint8_t* src, PixelFormat f, uint8_t* dst, int w) {
  switch (f) {
    case PixelFormat::Bgr24: {
      int x = 0;
#if defined(__x86_64__)
      if (haveSse41()) x = greyRowSsse3(src, dst, w);
#endif
      greyPixels<3>(src, dst, x, w);
      break;
    }
    case PixelFormat::Bgra32:
      greyPixels<4>(src, dst, 0, w);
      break;
    case PixelFormat::Grey8:
      if (w > 0) std::memcpy(dst, src, w);
      break;
  }
}

void shrinkGreyRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* dst, int cols,
                   int factor) {
  // The source rows hold at least factor * cols + 1 bytes (one block fewer than fit).
  const int rowBytes = factor * cols + 1;
  if (factor == 2)
    shrinkRow<2, 1>(r0, r1, r1, dst, cols, rowBytes);
  else
    shrinkRow<3, 1>(r0, r1, r2, dst, cols, rowBytes);
}

void expandchannel(Bitmap& bmp, int factor, int channel) {
  if (factor < 1)
    throw Error("expandchannel: the factor must be at least 1, not " + std::to_string(factor));
  const int bpp = bmp.bytesPerPixel();
  if (channel < 0 || channel >= bpp)
    throw Error("expandchannel: no channel " + std::to_string(channel) + " in this bitmap");
  const int w = bmp.width(), h = bmp.height();
  if (w < 3 || h < 2) return;
  // With factor 1 every fraction is 0, and P * 1 + P' * 0 is P exactly: nothing changes.
  if (factor == 1) return;
  // Per column: the source column and the weights of its two neighbours.
  ExpandGrid grid;
  grid.setup(w, factor);
  const std::vector<int>& qx = grid.qx;
  const std::vector<double>&fx = grid.fx, &gx = grid.gx;

  // Rows are written from H-2 up to 0 and pixels from left to right, each write reading the
  // values present at that moment. Row n reads rows n div a and n div a + 1. From row 3 on
  // (factor >= 2) both lie above n, so they are still unwritten when row n comes: those rows
  // depend on original values only and run in parallel from a copy of the part they read.
  // Rows 2, 1 and 0 read themselves or row 1 after it was written: they follow in order.
  const int lastRow = std::min(h - 1, (h - 2) / factor + 1);
  const int lastCol = std::min(w - 1, (w - 2) / factor + 1);
  const int sw = lastCol + 1;
  // (and the 32 bytes beyond the last row that the wide horizontal step reads)
  std::vector<uint8_t> snap(static_cast<size_t>(lastRow + 1) * sw + 32);
  parallelRows(0, lastRow + 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = bmp.row(y) + channel;
      uint8_t* o = snap.data() + static_cast<size_t>(y) * sw;
      for (int x = 0; x < sw; ++x) o[x] = s[x * bpp];
    }
  });
  parallelRows(3, h - 1, [&](int y0, int y1) {
    // The horizontal step of a source row is shared by the a target rows that read it.
    std::vector<double> store(2 * static_cast<size_t>(w));
    std::vector<uint8_t> line(bpp == 1 ? 0 : w);
    double* buf[2] = {store.data(), store.data() + w};
    int id[2] = {-1, -1};
    auto across = [&](int r, int keep) -> const double* {
      for (int i = 0; i < 2; ++i)
        if (id[i] == r) return buf[i];
      const int i = id[0] == keep ? 1 : 0;
      grid.across(snap.data() + static_cast<size_t>(r) * sw, buf[i]);
      id[i] = r;
      return buf[i];
    };
    for (int n = y0; n < y1; ++n) {
      const int r = n / factor;
      double fy, gy;
      grid.rowWeights(n, fy, gy);
      const double* top = across(r, -1);
      const double* bottom = across(r + 1, r);
      uint8_t* d = bmp.row(n) + channel;
      if (bpp == 1) {
        expandBlend(top, bottom, gy, fy, d, 1, w - 1);
      } else {
        expandBlend(top, bottom, gy, fy, line.data(), 1, w - 1);
        // Locals: byte stores may alias anything, so captured values would be reloaded.
        const uint8_t* __restrict l = line.data();
        const int end = w - 1, step = bpp;
        for (int x = 1; x < end; ++x) d[x * step] = l[x];
      }
    }
  });
  for (int n = std::min(2, h - 2); n >= 0; --n) {
    const int r = n / factor;
    double fy, gy;
    grid.rowWeights(n, fy, gy);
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

void clearbitmaps(const std::vector<Bitmap*>& maps) {
  int h = 0;
  for (const Bitmap* m : maps) h = std::max(h, m->height());
  parallelRows(0, h, [&](int y0, int y1) {
    for (Bitmap* m : maps)
      for (int y = y0; y < std::min(y1, m->height()); ++y) std::memset(m->row(y), 0, m->stride());
  });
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

namespace {

#if defined(__SSE2__)
// (a + b + c + d + 2) >> 2 bytewise for the 16 bytes of each: the four corners of 2 x 2 blocks.
inline __m128i blockMeans(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  auto sum = [&](auto unpack) {
    const __m128i s = _mm_add_epi16(_mm_add_epi16(unpack(a, z), unpack(b, z)),
                                    _mm_add_epi16(unpack(c, z), unpack(d, z)));
    return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
  };
  return _mm_packus_epi16(sum([](__m128i v, __m128i w) { return _mm_unpacklo_epi8(v, w); }),
                          sum([](__m128i v, __m128i w) { return _mm_unpackhi_epi8(v, w); }));
}

// 32-bit pixels, four at a time: the even and odd pixels of 32 bytes gathered by dword shuffles.
// Returns the first pixel left; reads stay inside the 2 * cols pixels of each row.
int halveRow4(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int cols) {
  auto even = [](const uint8_t* p) {
    const __m128 lo = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    const __m128 hi = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16));
    return std::pair{_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                     _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)))};
  };
  int x = 0;
  for (; x + 4 <= cols; x += 4) {
    const auto [e0, o0] = even(r0 + 8 * x);
    const auto [e1, o1] = even(r1 + 8 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), blockMeans(e0, o0, e1, o1));
  }
  return x;
}
#endif

#if defined(__x86_64__)
// 8-bit pixels, sixteen at a time: the pairs of each row summed by a multiply-add with ones.
TAVELON_SSE41 int halveRow1(const uint8_t* r0, const uint8_t* r1,
                                                      uint8_t* d, int cols) {
  const __m128i ones = _mm_set1_epi8(1), two = _mm_set1_epi16(2);
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int x = 0;
  for (; x + 16 <= cols; x += 16) {
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i a = _mm_maddubs_epi16(load(r0 + 2 * x + 16 * h), ones);
      const __m128i b = _mm_maddubs_epi16(load(r1 + 2 * x + 16 * h), ones);
      q[h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), two), 2);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(q[0], q[1]));
  }
  return x;
}

// 24-bit pixels, five at a time: byte shuffles put the even and the odd pixels of 30 bytes side
// by side. Each step stores 16 bytes, the last of them the next step's (or the tail's) to write;
// reads stay inside the first 32 bytes of the step.
TAVELON_SSE41 int halveRow3(const uint8_t* r0, const uint8_t* r1,
                                                      uint8_t* d, int cols, int rowBytes) {
  alignas(16) static const auto masks = [] {
    struct M {
      uint8_t m[2][2][16];  // [even, odd][first, second 16 input bytes][output byte]
    } t{};
    for (int odd = 0; odd < 2; ++odd)
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 16; ++j) {
          const int i = j < 15 ? 6 * (j / 3) + j % 3 + 3 * odd : 0;
          t.m[odd][k][j] = i / 16 == k ? static_cast<uint8_t>(i % 16) : 0x80;
        }
    return t;
  }();
  const __m128i* m = reinterpret_cast<const __m128i*>(&masks);
  const __m128i me0 = _mm_load_si128(m), me1 = _mm_load_si128(m + 1);
  const __m128i mo0 = _mm_load_si128(m + 2), mo1 = _mm_load_si128(m + 3);
  int x = 0;
  // Five pixels written and a sixth byte beyond them: x + 6 <= cols keeps that byte in the row.
  for (; x + 6 <= cols && 6 * x + 32 <= rowBytes; x += 5) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 6 * x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 6 * x + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 6 * x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 6 * x + 16));
    const __m128i e0 = _mm_or_si128(_mm_shuffle_epi8(a0, me0), _mm_shuffle_epi8(a1, me1));
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a0, mo0), _mm_shuffle_epi8(a1, mo1));
    const __m128i e1 = _mm_or_si128(_mm_shuffle_epi8(b0, me0), _mm_shuffle_epi8(b1, me1));
    const __m128i o1 = _mm_or_si128(_mm_shuffle_epi8(b0, mo0), _mm_shuffle_epi8(b1, mo1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), blockMeans(e0, o0, e1, o1));
  }
  return x;
}
#endif

}  // namespace

namespace {

// Row y of the halved src (nw pixels, the last one black) into d; y below the last row.
void halveRow(const Bitmap& src, int y, uint8_t* __restrict d, int nw, bool wide) {
  (void)wide;
  withBpp(src, [&](auto bppConst) {
    constexpr int B = bppConst();
    const uint8_t* __restrict r0 = src.row(2 * y);
    const uint8_t* __restrict r1 = src.row(2 * y + 1);
    int x = 0;
#if defined(__SSE2__)
    if constexpr (B == 4) x = halveRow4(r0, r1, d, nw - 1);
#endif
#if defined(__x86_64__)
    if constexpr (B == 1)
      if (wide) x = halveRow1(r0, r1, d, nw - 1);
    if constexpr (B == 3)
      if (wide) x = halveRow3(r0, r1, d, nw - 1, src.stride());
#endif
    for (; x < nw - 1; ++x)
      for (int c = 0; c < B; ++c) {
        const int o = 2 * x * B + c;
        d[x * B + c] = static_cast<uint8_t>((0u + r0[o] + r0[o + B] + r1[o] + r1[o + B] + 2u) >> 2);
      }
    if (nw > 0) std::memset(d + (nw - 1) * B, 0, B);
  });
}

bool wideHalving() {
#if defined(__x86_64__)
  return haveSse41();
#else
  return false;
#endif
}

}  // namespace

void halvebitmap(const Bitmap& src, Bitmap& dst) {
  const int w = src.width(), h = src.height();
  const int nw = (w + 1) / 2, nh = (h + 1) / 2;
  // The last row and column are set black below and the rest computed, so a target that is not
  // the source is filled in place.
  Bitmap local;
  Bitmap& out = &src == &dst ? local : dst;
  out.resizeUninitialised(nw, nh, src.format());
  if (nh > 0) std::memset(out.row(nh - 1), 0, out.stride());
  const bool wide = wideHalving();
  parallelRows(
      0, nh - 1,
      [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) halveRow(src, y, out.row(y), nw, wide);
      },
      rowsPerPart(2 * nw));
  if (&out == &local) dst.swap(local);
}

namespace {

// out[k] = Round(top[k] * gy + bottom[k] * fy) for k < n: the vertical step of the bilinear
// formula over two rows that already hold the horizontal step.
void blendRows(const double* top, const double* bottom, double gy, double fy,
               uint8_t* __restrict out, int n) {
  int k = 0;
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gy), f = _mm_set1_pd(fy), magic = _mm_set1_pd(kRoundMagic);
  auto two = [&](int i) {
    const __m128d v =
        _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(top + i), g), _mm_mul_pd(_mm_loadu_pd(bottom + i), f));
    return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(v, magic), magic));
  };
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_unpacklo_epi64(two(k), two(k + 2));
    const __m128i b = _mm_unpacklo_epi64(two(k + 4), two(k + 6));
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
#endif
  for (; k < n; ++k) out[k] = tobyte(static_cast<int64_t>(roundEven(top[k] * gy + bottom[k] * fy)));
}

}  // namespace

void resamplebitmap(const Bitmap& src, Bitmap& dst, int w, int h) {
  const int sw = src.width(), sh = src.height(), bpp = src.bytesPerPixel();
  if (w <= 0 || h <= 0 || sw < 2 || sh < 2) {
    Bitmap out(w, h, src.format());
    dst.swap(out);
    return;
  }
  // Every byte of the target is written below, the black ones too, so a target that is not the
  // source is filled in place and keeps its allocation.
  Bitmap local;
  Bitmap& out = &src == &dst ? local : dst;
  out.resizeUninitialised(w, h, src.format());
  const int stride = out.stride();
  // Per output byte of the computed columns (those with sx < W-1, a prefix of the row): the
  // source byte left of the point and the two horizontal weights. The rest stays black.
  int cols = 0;
  while (cols < w && static_cast<double>(cols) * (sw - 1) / w < sw - 1) ++cols;
  const int n = cols * bpp;
  std::vector<int> off(n);
  std::vector<double> fx(n), gx(n);
  for (int x = 0; x < cols; ++x) {
    const double sx = static_cast<double>(x) * (sw - 1) / w;
    const double i = std::trunc(sx);
    for (int c = 0; c < bpp; ++c) {
      off[x * bpp + c] = static_cast<int>(i) * bpp + c;
      fx[x * bpp + c] = sx - i;
      gx[x * bpp + c] = 1.0 - (sx - i);
    }
  }
  parallelRows(0, h, [&](int y0, int y1) {
    // The horizontal step of a source row, (P(i) (1 - fx) + P(i + 1) fx), is shared by every
    // output row that reads that source row.
    std::vector<double> store(2 * static_cast<size_t>(n));
    double* buf[2] = {store.data(), store.data() + n};
    int id[2] = {-1, -1};
    auto across = [&](int r, int keep) -> const double* {
      for (int i = 0; i < 2; ++i)
        if (id[i] == r) return buf[i];
      const int i = id[0] == keep ? 1 : 0;
      const uint8_t* __restrict s = src.row(r);
      double* __restrict o = buf[i];
      for (int k = 0; k < n; ++k) o[k] = s[off[k]] * gx[k] + s[off[k] + bpp] * fx[k];
      id[i] = r;
      return o;
    };
    for (int y = y0; y < y1; ++y) {
      const double sy = static_cast<double>(y) * (sh - 1) / h;
      std::memset(out.row(y) + n, 0, stride - n);
      if (!(sy >= 0.0 && sy < sh - 1)) {
        std::memset(out.row(y), 0, n);
        continue;
      }
      const double j = std::trunc(sy);
      const double fy = sy - j, gy = 1.0 - fy;
      const int r = static_cast<int>(j);
      const double* top = across(r, -1);
      const double* bottom = across(r + 1, r);
      blendRows(top, bottom, gy, fy, out.row(y), n);
    }
  });
  if (&out == &local) dst.swap(local);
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

namespace {

// Writes the mean accumulator of one frame into acc: value k = byte k div d.
void meanStart(const Bitmap& src, Bitmap& acc, unsigned d) {
  const int w = src.width(), h = src.height(), n = src.stride();
  acc.resizeUninitialised(2 * w, h, src.format());
  uint8_t quot[256];
  for (unsigned i = 0; i < 256; ++i) quot[i] = static_cast<uint8_t>(i / d);
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* __restrict s = src.row(y);
      uint8_t* __restrict m = acc.row(y);
      int k = 0;
#if defined(__SSE2__)
      if (d == 1) {
        const __m128i z = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 2 * k), _mm_unpacklo_epi8(v, z));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 2 * k + 16), _mm_unpackhi_epi8(v, z));
        }
      }
#endif
      for (; k < n; ++k) putWord(m + 2 * k, quot[s[k]]);
    }
  });
}

}  // namespace

void startmean(Bitmap& bmp, int divisor) {
  if (divisor < 1)
    throw Error("startmean: the divisor must be at least 1, not " + std::to_string(divisor));
  Bitmap acc;
  meanStart(bmp, acc, static_cast<unsigned>(divisor));
  bmp.swap(acc);
}

namespace {

// One row of the accumulation: darkest and brightest bytes, and the 16-bit sums of the mean
// (modulo 65536), of n bytes of the frame row f.
void accumulateRow(const uint8_t* f, uint8_t* lo, uint8_t* hi, uint8_t* m, int n, unsigned d,
                   const uint8_t* quot) {
  int k = 0;
#if defined(__SSE2__)
  if (d == 1 && f != lo && f != hi) {
    const __m128i z = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
      auto at = [](const uint8_t* p) { return reinterpret_cast<const __m128i*>(p); };
      auto to = [](uint8_t* p) { return reinterpret_cast<__m128i*>(p); };
      const __m128i v = _mm_loadu_si128(at(f + k));
      _mm_storeu_si128(to(lo + k), _mm_min_epu8(_mm_loadu_si128(at(lo + k)), v));
      _mm_storeu_si128(to(hi + k), _mm_max_epu8(_mm_loadu_si128(at(hi + k)), v));
      // 16-bit sums wrap modulo 65536, as the stored value does.
      const __m128i s0 = _mm_add_epi16(_mm_loadu_si128(at(m + 2 * k)), _mm_unpacklo_epi8(v, z));
      const __m128i s1 =
          _mm_add_epi16(_mm_loadu_si128(at(m + 2 * k + 16)), _mm_unpackhi_epi8(v, z));
      _mm_storeu_si128(to(m + 2 * k), s0);
      _mm_storeu_si128(to(m + 2 * k + 16), s1);
    }
  }
#endif
  for (; k < n; ++k) {
    const uint8_t v = f[k];
    lo[k] = std::min(lo[k], v);
    hi[k] = std::max(hi[k], v);
    putWord(m + 2 * k, getWord(m + 2 * k) + quot[v]);  // 16-bit sum, modulo 65536
  }
}

}  // namespace

void accumulatebackground(const Bitmap& frame, Bitmap& darkest, Bitmap& brightest, Bitmap& mean,
                          int frameNumber, int divisor) {
  if (divisor < 1)
    throw Error("accumulatebackground: the divisor must be at least 1, not " +
                std::to_string(divisor));
  const unsigned d = static_cast<unsigned>(divisor);
  if (frameNumber < 0) return;  // only frame 0 starts and frames above 0 add
  if (frameNumber == 0) {
    Bitmap acc;
    meanStart(frame, &mean == &frame ? acc : mean, d);
    if (&mean == &frame) mean.swap(acc);
    copyBitmap(frame, darkest);
    copyBitmap(frame, brightest);
    return;
  }
  if (!sameShape(frame, darkest) || !sameShape(frame, brightest) ||
      mean.width() != 2 * frame.width() || mean.height() != frame.height() ||
      mean.format() != frame.format())
    throw SizeError("The frame (" + sizeText(frame) +
                    ") does not match the darkest, brightest and mean images of the series (" +
                    sizeText(darkest) + ")");
  const int n = frame.stride();
  uint8_t quot[256];
  for (unsigned i = 0; i < 256; ++i) quot[i] = static_cast<uint8_t>(i / d);
  parallelRows(
      0, frame.height(),
      [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
          accumulateRow(frame.row(y), darkest.row(y), brightest.row(y), mean.row(y), n, d, quot);
      },
      rowsPerPart(n));
}

void accumulatehalved(const Bitmap& frame, Bitmap& darkest, Bitmap& brightest, Bitmap& mean,
                      int frameNumber, int divisor) {
  if (divisor < 1)
    throw Error("accumulatebackground: the divisor must be at least 1, not " +
                std::to_string(divisor));
  if (frameNumber < 0) return;  // only frame 0 starts and frames above 0 add
  if (frameNumber == 0) {
    Bitmap half;
    halvebitmap(frame, half);
    accumulatebackground(half, darkest, brightest, mean, frameNumber, divisor);
    return;
  }
  const unsigned d = static_cast<unsigned>(divisor);
  const int nw = (frame.width() + 1) / 2, nh = (frame.height() + 1) / 2;
  if (darkest.width() != nw || darkest.height() != nh || darkest.format() != frame.format() ||
      !sameShape(darkest, brightest) || mean.width() != 2 * nw || mean.height() != nh ||
      mean.format() != frame.format())
    throw SizeError("The frame (" + std::to_string(nw) + " x " + std::to_string(nh) +
                    ") does not match the darkest, brightest and mean images of the series (" +
                    sizeText(darkest) + ")");
  const int n = darkest.stride();
  uint8_t quot[256];
  for (unsigned i = 0; i < 256; ++i) quot[i] = static_cast<uint8_t>(i / d);
  const bool wide = wideHalving();
  parallelRows(
      0, nh,
      [&](int y0, int y1) {
        // Each halved row is made in a row buffer and added at once.
        std::vector<uint8_t> row(static_cast<size_t>(n) + 64);
        for (int y = y0; y < y1; ++y) {
          if (y < nh - 1)
            halveRow(frame, y, row.data(), nw, wide);
          else
            std::memset(row.data(), 0, n);
          accumulateRow(row.data(), darkest.row(y), brightest.row(y), mean.row(y), n, d, quot);
        }
      },
      rowsPerPart(n));
}

void finishmean(Bitmap& mean, int n, int divisor) {
  if (n < 1)
    throw Error("finishmean: the number of frames must be at least 1, not " + std::to_string(n));
  // Every 16-bit value maps to one output byte: d * ((n div 2 + value) div n), the quotient and
  // the product each taken as a byte.
  std::vector<uint8_t> table(65536);
  const unsigned half = static_cast<unsigned>(n / 2), un = static_cast<unsigned>(n);
  const unsigned d = static_cast<unsigned>(divisor);
  for (unsigned v = 0; v < 65536; ++v)
    table[v] = static_cast<uint8_t>(d * static_cast<uint8_t>((half + v) / un));
  const int w = mean.width() / 2, h = mean.height();
  Bitmap out;
  out.resizeUninitialised(w, h, mean.format());
  const int bytes = out.stride();
  parallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* __restrict m = mean.row(y);
      uint8_t* __restrict o = out.row(y);
      for (int k = 0; k < bytes; ++k) o[k] = table[getWord(m + 2 * k)];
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
        for (int k = 0; k < n; ++k) d[k] = d[k] > 127 ? table[s[k]] : d[k];
      } else {
        for (int k = 0; k < n; ++k) d[k] = d[k] < 127 ? table[s[k]] : d[k];
      }
    }
  });
}

namespace {

// The 3736-kernel sum at byte k from the pair sums, as an exact integer; o = byte distance of
// one tap. Weights grouped by value: (0,0) 288, (0,1) 237, (1,1) 195, (0,2) 109, (1,2) 90,
// (2,2) 42, (0,3) 29, (1,3) 24, (2,3) 11.
inline int32_t kernelSum(const int16_t* v0, const int16_t* v1, const int16_t* v2, const int16_t* v3,
                         int k, int o) {
  auto pr = [&](const int16_t* v, int d) { return int32_t(v[k - d]) + v[k + d]; };
  const int o2 = 2 * o, o3 = 3 * o;
  return 288 * v0[k] + 237 * (pr(v0, o) + v1[k]) + 195 * pr(v1, o) + 109 * (pr(v0, o2) + v2[k]) +
         90 * (pr(v1, o2) + pr(v2, o)) + 42 * pr(v2, o2) + 29 * (pr(v0, o3) + v3[k]) +
         24 * (pr(v1, o3) + pr(v3, o)) + 11 * (pr(v2, o3) + pr(v3, o2));
}

// One row of the unsharp mask for the bytes k0..k1-1: B = sum / 3736, J = the centre byte,
// target = clamp(Round(J - p (B - J))). The sum is an exact integer, so the one division gives
// the real-valued mean; the rest runs in double in the written order (the vector lanes do the
// same IEEE operations as the scalar tail).
void sharpenRow(const int16_t* v0, const int16_t* v1, const int16_t* v2, const int16_t* v3,
                uint8_t* __restrict d, int k0, int k1, int o, double p) {
  int k = k0;
#if defined(__SSE2__)
  const int o2 = 2 * o, o3 = 3 * o;
  const __m128i z = _mm_setzero_si128();
  const __m128i w1 = _mm_set1_epi32(288 | (237 << 16)), w2 = _mm_set1_epi32(195 | (109 << 16));
  const __m128i w3 = _mm_set1_epi32(90 | (42 << 16)), w4 = _mm_set1_epi32(29 | (24 << 16));
  const __m128i w5 = _mm_set1_epi32(11);
  const __m128d pd = _mm_set1_pd(p), div = _mm_set1_pd(3736.0), magic = _mm_set1_pd(kRoundMagic);
  const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
  auto L = [&](const int16_t* v, int off) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + off));
  };
  auto P = [&](const int16_t* v, int off) { return _mm_add_epi16(L(v, -off), L(v, off)); };
  // Two lanes of sums (in the low 64 bits of s) and centres to bytes' worth of int32.
  auto finish = [&](__m128i s, __m128i j) {
    const __m128d sd = _mm_cvtepi32_pd(s), jd = _mm_cvtepi32_pd(j);
    __m128d r = _mm_sub_pd(jd, _mm_mul_pd(pd, _mm_sub_pd(_mm_div_pd(sd, div), jd)));
    r = _mm_sub_pd(_mm_add_pd(r, magic), magic);
    r = _mm_min_pd(_mm_max_pd(r, lo), hi);
    return _mm_cvttpd_epi32(r);
  };
  auto four = [&](__m128i s, __m128i j) {
    return _mm_unpacklo_epi64(finish(s, j), finish(_mm_srli_si128(s, 8), _mm_srli_si128(j, 8)));
  };
  for (; k + 8 <= k1; k += 8) {
    const __m128i c = L(v0, 0);
    const __m128i t1 = c, t2 = _mm_add_epi16(P(v0, o), L(v1, 0)), t3 = P(v1, o);
    const __m128i t4 = _mm_add_epi16(P(v0, o2), L(v2, 0));
    const __m128i t5 = _mm_add_epi16(P(v1, o2), P(v2, o)), t6 = P(v2, o2);
    const __m128i t7 = _mm_add_epi16(P(v0, o3), L(v3, 0));
    const __m128i t8 = _mm_add_epi16(P(v1, o3), P(v3, o));
    const __m128i t9 = _mm_add_epi16(P(v2, o3), P(v3, o2));
    auto half = [&](auto unpack) {
      __m128i s = _mm_madd_epi16(unpack(t1, t2), w1);
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(t3, t4), w2));
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(t5, t6), w3));
      s = _mm_add_epi32(s, _mm_madd_epi16(unpack(t7, t8), w4));
      return _mm_add_epi32(s, _mm_madd_epi16(unpack(t9, z), w5));
    };
    const __m128i slo = half([](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); });
    const __m128i shi = half([](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); });
    const __m128i rlo = four(slo, _mm_unpacklo_epi16(c, z));
    const __m128i rhi = four(shi, _mm_unpackhi_epi16(c, z));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rlo, rhi), z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + k), bytes);
  }
#endif
  for (; k < k1; ++k) {
    const double b = kernelSum(v0, v1, v2, v3, k, o) / 3736.0;
    const double j = v0[k];
    d[k] = roundClampByte(j - p * (b - j));
  }
}

}  // namespace

void unsharpmask(const Bitmap& src, Bitmap& dst, int spacing, int amount) {
  if (amount == 0) {
    copyBitmap(src, dst);
    return;
  }
  // The sums read an unchanged source: when the target is the source, keep the original aside.
  Bitmap original;
  const Bitmap* in = &src;
  if (&src == &dst) {
    copyBitmap(src, original);
    in = &original;
  } else {
    dst.resizeUninitialised(src.width(), src.height(), src.format());
  }
  const int s = std::clamp(spacing, 1, 10);
  const int w = in->width(), h = in->height(), bpp = in->bytesPerPixel();
  const int m = 3 * s;  // margin that keeps the source values
  const int stride = in->stride();
  const bool inner = w - m > m && h - m > m;
  const int o1 = s * bpp;
  const int k0 = m * bpp, k1 = (w - m) * bpp;
  const double p = amount / 100.0;

  // The target starts as the source: margin rows and the margins of inner rows are copied
  // (unless the target is the source itself), inner pixels are sharpened.
  parallelRows(0, h, [&](int y0, int y1) {
    std::vector<int16_t> buf(inner ? 4 * static_cast<size_t>(stride) : 0);
    int16_t* v0 = buf.data();
    int16_t* v1 = v0 + (inner ? stride : 0);
    int16_t* v2 = v1 + (inner ? stride : 0);
    int16_t* v3 = v2 + (inner ? stride : 0);
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = dst.row(y);
      const uint8_t* c = in->row(y);
      if (!inner || y < m || y >= h - m) {
        if (in != &original && stride) std::memcpy(d, c, stride);
        continue;
      }
      if (in != &original) {
        std::memcpy(d, c, k0);
        std::memcpy(d + k1, c + k1, stride - k1);
      }
      const uint8_t* r[7] = {c,
                             in->row(y - s),
                             in->row(y + s),
                             in->row(y - 2 * s),
                             in->row(y + 2 * s),
                             in->row(y - 3 * s),
                             in->row(y + 3 * s)};
      pairSums(r, v0, v1, v2, v3, stride);
      sharpenRow(v0, v1, v2, v3, d, k0, k1, o1, p);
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
