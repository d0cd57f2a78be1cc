// PNG through libpng: every colour type and bit depth is read as 24-bit BGR (palette and grey
// expanded, 16-bit scaled, alpha dropped); written as 24-bit RGB, or in other layouts for tests.
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

// The most memory one ancillary chunk (or its decompressed text) may take.
constexpr png_alloc_size_t kChunkLimit = 64u << 20;

struct Reader {
  const Bytes* data;
  size_t pos;
  std::string message;
};

void onPngError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  if (r) r->message = msg ? msg : "error";
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->pos + n > r->data->size()) png_error(png, "file truncated");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

void writeBytes(png_structp png, png_bytep in, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + n);
}
void flushBytes(png_structp) {}

}  // namespace

Bitmap decodePng(const Bytes& data, const std::string& name) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8))
    throw FileError(name, "PNG: not a PNG file (bad signature)");
  // The size in the header comes first, so that the refusal of a too large image says so.
  if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
    auto be32 = [&](size_t at) {
      return static_cast<long long>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 |
             data[at + 3];
    };
    const long long w = be32(16), h = be32(20);
    checkBudget(name, w, h);
    // The rows as stored (a filter byte each) come out of deflate, which expands a byte to at
    // most 1032.
    if (data.size() >= 26) {
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
      const int depth = data[24], type = data[25];
      const int channels = type <= 6 ? kChannels[type] : 0;
      if (channels > 0 && depth > 0 && depth <= 16) {
        const double rowBytes = 1 + std::ceil(static_cast<double>(w) * channels * depth / 8);
        checkHeld(name, w, h, data.size(), 1032.0 * static_cast<double>(w) / rowBytes, "PNG");
      }
    }
  }
  Reader reader{&data, 0, {}};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngError, onPngWarning);
  if (!png) throw FileError(name, "PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  Bitmap out;
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    throw FileError(name, "PNG: " + (reader.message.empty() ? "out of memory" : reader.message));
  }
  png_set_read_fn(png, &reader, readBytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // No chunk may take more memory than this (a text or profile of gigabytes)...
  png_set_chunk_malloc_max(png, kChunkLimit);
  // ...and, since the library only warns about a chunk above it and then reads it all the same,
  // the chunks that say nothing about the pixels are skipped unread: text, profiles, metadata
  // and chunks the library does not know.
  static const png_byte kUnread[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnread, 6);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);

  png_set_expand(png);  // palette -> RGB, grey below 8 bits -> 8 bits, tRNS -> alpha
  if (depth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3)
    png_error(png, "unexpected row layout");
  out.resizeUninitialised(static_cast<int>(w), static_cast<int>(h));
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.row(static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

void encodePng(const Bitmap& bmp, Bytes& out, const PngOptions& options) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (!png) throw Error("PNG encoder: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> line;
  std::vector<png_color> palette;
  std::vector<uint32_t> colours;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    throw Error("PNG encoder failed");
  }
  png_set_write_fn(png, &out, writeBytes, flushBytes);
  // zlib level 3: files about 10 % larger than the default level 6, written four times faster
  // (a 24 MP photograph takes seconds instead of twenty).
  png_set_compression_level(png, 3);
  const int n = bmp.bytesPerPixel();
  int colourType =
      n == 1 ? PNG_COLOR_TYPE_GRAY : (n == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  int depth = options.sixteenBit ? 16 : 8;
  // A palette image: colours in order of first appearance (at most 256).
  if (options.palette) {
    colourType = PNG_COLOR_TYPE_PALETTE;
    depth = 8;
    for (int y = 0; y < bmp.height(); ++y)
      for (int x = 0; x < bmp.width(); ++x) {
        const uint8_t* p = bmp.row(y) + x * n;
        uint32_t c = n == 1 ? p[0] * 0x10101u : (p[2] | (p[1] << 8) | (p[0] << 16));
        bool known = false;
        for (uint32_t k : colours) known = known || k == c;
        if (!known) {
          if (colours.size() == 256) png_error(png, "more than 256 colours");
          colours.push_back(c);
        }
      }
    for (uint32_t c : colours)
      palette.push_back(png_color{static_cast<png_byte>(c & 0xFF),
                                  static_cast<png_byte>((c >> 8) & 0xFF),
                                  static_cast<png_byte>(c >> 16)});
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(bmp.width()),
               static_cast<png_uint_32>(bmp.height()), depth, colourType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (options.palette) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  const int passes = options.interlaced ? png_set_interlace_handling(png) : 1;
  const int channels = options.palette ? 1 : n;
  line.resize(static_cast<size_t>(bmp.width()) * channels * (depth / 8));
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < bmp.height(); ++y) {
      const uint8_t* s = bmp.row(y);
      for (int x = 0; x < bmp.width(); ++x) {
        const uint8_t* p = s + x * n;
        uint8_t v[4] = {p[0], 0, 0, 0};
        if (n >= 3) {
          v[0] = p[2];
          v[1] = p[1];
          v[2] = p[0];
          if (n == 4) v[3] = p[3];
        }
        if (options.palette) {
          uint32_t c = n == 1 ? p[0] * 0x10101u : (p[2] | (p[1] << 8) | (p[0] << 16));
          size_t i = 0;
          while (colours[i] != c) ++i;
          line[x] = static_cast<uint8_t>(i);
        } else if (depth == 16) {
          for (int c = 0; c < channels; ++c)
            line[(x * channels + c) * 2] = line[(x * channels + c) * 2 + 1] = v[c];
        } else {
          for (int c = 0; c < channels; ++c) line[x * channels + c] = v[c];
        }
      }
      png_write_row(png, line.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace tavelon::codecs
