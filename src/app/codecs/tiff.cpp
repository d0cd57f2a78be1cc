// TIFF through libtiff, from and to memory: the first page through the RGBA interface (strips
// and tiles, 8 and 16 bits, any photometric libtiff can convert). Library messages are caught
// per file; the first error becomes the reason of the FileError and nothing is printed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <tiffio.h>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

struct Memory {
  Bytes* out = nullptr;       // writing
  const Bytes* in = nullptr;  // reading
  toff_t pos = 0;
  std::string error;
};

size_t sizeOf(const Memory* m) {
  return m->in ? m->in->size() : m->out->size();
}

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  size_t size = sizeOf(m);
  if (n <= 0 || m->pos >= size) return 0;
  size_t take = std::min(static_cast<size_t>(n), static_cast<size_t>(size - m->pos));
  std::memcpy(buf, (m->in ? m->in->data() : m->out->data()) + m->pos, take);
  m->pos += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (!m->out || n < 0) return -1;
  size_t end = static_cast<size_t>(m->pos) + static_cast<size_t>(n);
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->pos, buf, static_cast<size_t>(n));
  m->pos = end;
  return n;
}

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  long long base = whence == SEEK_SET ? 0
                                      : (whence == SEEK_CUR ? static_cast<long long>(m->pos)
                                                            : static_cast<long long>(sizeOf(m)));
  long long to = base + static_cast<long long>(off);  // negative offsets arrive wrapped
  if (to < 0) return static_cast<toff_t>(-1);
  m->pos = static_cast<toff_t>(to);
  return m->pos;
}

int closeProc(thandle_t) {
  return 0;
}
toff_t sizeProc(thandle_t h) {
  return sizeOf(static_cast<Memory*>(h));
}
// Reading maps the buffer itself (libtiff reads some uncompressed tile layouts correctly only
// through a mapping).
int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<Memory*>(h);
  if (!m->in) return 0;
  *base = const_cast<uint8_t*>(m->in->data());
  *size = m->in->size();
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<Memory*>(user);
  if (m && m->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    m->error = text;
  }
  return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The process-wide handlers print to stderr; messages that reach them are dropped.
void silenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

TIFF* openMemory(Memory& m, const char* mode) {
  silenceGlobalHandlers();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &m);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &m);
  // No single allocation beyond what an image within the pixel budget needs (16-bit RGBA).
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      opts, static_cast<tmsize_t>(std::min<long long>(pixelBudget() * 8, 1LL << 40)));
  TIFF* tif = TIFFClientOpenExt("memory", mode, &m, readProc, writeProc, seekProc, closeProc,
                                sizeProc, mapProc, unmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};

// The common layouts (8 or 16-bit unsigned grey or RGB, interleaved, top-left origin), which
// are read strip by strip or tile by tile. libtiff's RGBA path mishandles 16-bit grey in partial
// tiles, and this path also needs no four-byte raster.
struct DirectLayout {
  bool grey = false, white = false;  // white: grey stored inverted
  int bytes = 1;                     // per sample
  int samples = 1;                   // per pixel as stored
};
bool directLayout(TIFF* tif, DirectLayout& l) {
  uint16_t bits = 0, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
           format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  l.white = photometric == PHOTOMETRIC_MINISWHITE;
  l.grey = (photometric == PHOTOMETRIC_MINISBLACK || l.white) && samples >= 1;
  const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
  l.bytes = bits / 8;
  l.samples = samples;
  return (l.grey || rgb) && (bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG &&
         format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT;
}

// Walks the blocks of a page in a direct layout: put(y, x0, cols, samples) for every row piece
// of a block, samples pointing at its first pixel as stored.
template <class Put>
void walkDirect(TIFF* tif, uint32_t w, uint32_t h, const DirectLayout& l, const std::string& name,
                Memory& m, Put put) {
  const bool tiled = TIFFIsTiled(tif);
  uint32_t bw = w, bh = 0;  // block width and height
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &bw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &bh);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
    bh = std::min(bh, h);
  }
  if (bw == 0 || bh == 0) throw FileError(name, "TIFF: invalid strip or tile size");
  const size_t pixelBytes = static_cast<size_t>(l.samples) * l.bytes;
  const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const size_t need = static_cast<size_t>(bw) * bh * pixelBytes;
  if (blockBytes <= 0 || static_cast<size_t>(blockBytes) < need)
    throw FileError(
        name, "TIFF: " + (m.error.empty() ? std::string("invalid strip or tile size") : m.error));
  std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
  for (uint32_t by = 0; by < h; by += bh)
    for (uint32_t bx = 0; bx < w; bx += bw) {
      const tmsize_t got =
          tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, 0), block.data(),
                                      blockBytes)
                : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, by, 0), block.data(), blockBytes);
      if (got < 0 || !m.error.empty())
        throw FileError(
            name,
            "TIFF: " + (m.error.empty() ? std::string("cannot read the image data") : m.error));
      const uint32_t rows = std::min(bh, h - by), cols = std::min(bw, w - bx);
      if (!tiled && static_cast<size_t>(got) < static_cast<size_t>(rows) * w * pixelBytes)
        throw FileError(name, "TIFF: image data truncated");
      for (uint32_t r = 0; r < rows; ++r)
        put(by + r, bx, cols, block.data() + static_cast<size_t>(r) * bw * pixelBytes);
    }
}

// One stored sample (libtiff delivers them in the machine's order).
inline uint16_t storedSample(const uint8_t* p, int bytes) {
  if (bytes == 1) return p[0];
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A page in a direct layout into the 24-bit bitmap (16-bit samples scaled to 8 bits); false
// when the layout is not a direct one.
bool readDirect(TIFF* tif, uint32_t w, uint32_t h, Bitmap& out, const std::string& name,
                Memory& m) {
  DirectLayout l;
  if (!directLayout(tif, l)) return false;
  out.resizeUninitialised(static_cast<int>(w), static_cast<int>(h));
  const int bytes = l.bytes, step = l.samples * l.bytes;
  auto sample = [bytes](const uint8_t* p) -> uint8_t {
    const uint16_t v = storedSample(p, bytes);
    return bytes == 1 ? static_cast<uint8_t>(v)
                      : static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
  };
  walkDirect(tif, w, h, l, name, m, [&](uint32_t y, uint32_t x0, uint32_t cols, const uint8_t* s) {
    uint8_t* t = out.row(static_cast<int>(y)) + static_cast<size_t>(x0) * 3;
    for (uint32_t x = 0; x < cols; ++x, s += step, t += 3) {
      if (l.grey) {
        const uint8_t v = sample(s);
        t[0] = t[1] = t[2] = l.white ? static_cast<uint8_t>(255 - v) : v;
      } else {
        t[2] = sample(s);
        t[1] = sample(s + bytes);
        t[0] = sample(s + 2 * bytes);
      }
    }
  });
  return true;
}

// Every other layout through libtiff's RGBA interface, a band of rows at a time (a strip, a row
// of tiles, or part of a very large strip) into the 24-bit bitmap: the pixels of reading the
// whole image at once, without a four-byte raster of its size.
void readRgbaBands(TIFF* tif, uint32_t w, uint32_t h, Bitmap& out, const std::string& name,
                   Memory& m) {
  auto reason = [&](const std::string& fallback) {
    return FileError(name, "TIFF: " + (m.error.empty() ? fallback : m.error));
  };
  char message[1024] = "";
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 1, message)) {
    m.error.clear();
    throw FileError(name, std::string("TIFF: unsupported layout (") + message + ")");
  }
  struct End {
    TIFFRGBAImage* img;
    ~End() { TIFFRGBAImageEnd(img); }
  } end{&img};
  img.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t band = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    // A strip of more than 64 MB in four-byte pixels is read in bands that start at multiples
    // of 16 rows (whole rows of subsampled colour); each band decodes its strip up to its rows.
    const uint64_t rowBytes = static_cast<uint64_t>(w) * 4, limit = 64u << 20;
    if (static_cast<uint64_t>(std::min(band, h)) * rowBytes > limit)
      band = static_cast<uint32_t>(std::max<uint64_t>(16, limit / rowBytes / 16 * 16));
  }
  if (band == 0) throw FileError(name, "TIFF: invalid strip or tile size");
  band = std::min(band, h);
  // Files stored bottom to top fill the bitmap from its last band upwards.
  bool upward = false;
  switch (img.orientation) {
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
      upward = true;
      break;
    default:
      break;
  }
  std::vector<uint32_t> raster(static_cast<size_t>(w) * band);
  out.resizeUninitialised(static_cast<int>(w), static_cast<int>(h));
  for (uint32_t y0 = 0; y0 < h; y0 += band) {
    const uint32_t rows = std::min(band, h - y0);
    img.row_offset = static_cast<int>(y0);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), w, rows)) throw reason("cannot read the image data");
    if (!m.error.empty()) throw reason("");
    const uint32_t top = upward ? h - y0 - rows : y0;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* s = raster.data() + static_cast<size_t>(r) * w;
      uint8_t* t = out.row(static_cast<int>(top + r));
      for (uint32_t x = 0; x < w; ++x, t += 3) {
        t[0] = static_cast<uint8_t>(TIFFGetB(s[x]));
        t[1] = static_cast<uint8_t>(TIFFGetG(s[x]));
        t[2] = static_cast<uint8_t>(TIFFGetR(s[x]));
      }
    }
  }
}

// The most decoded bytes one byte of image data can give under a compression: deflate 1032,
// LZW 4096 for a 12-bit code, PackBits 128 for 2 bytes, JPEG 64 samples for the 2 bits of a
// block; CCITT codes a row in at least a bit. 0 where no bound is known (the budget alone then).
double expansionOf(uint16_t compression, uint32_t width) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_LZW:
      return 4096.0 * 8 / 12;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 256;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return std::max(1.0, static_cast<double>(width));  // a row of width / 8 bytes per bit
    default:
      return 0;
  }
}

// Refuses a first page whose samples cannot come out of a file of this size.
void checkTiffHeld(TIFF* tif, uint32_t w, uint32_t h, size_t fileBytes, const std::string& name) {
  uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const double expansion = expansionOf(compression, w);
  if (expansion <= 0) return;
  const double bytesPerPixel =
      std::max(1.0, static_cast<double>(samples)) * std::max(1.0, static_cast<double>(bits)) / 8;
  checkHeld(name, w, h, fileBytes, expansion / bytesPerPixel, "TIFF");
}

}  // namespace

namespace {

// The current page into the 24-bit bitmap, after the size checks.
void decodeCurrentPage(TIFF* tif, size_t fileBytes, Bitmap& out, const std::string& name,
                       Memory& m) {
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  checkBudget(name, w, h);
  checkTiffHeld(tif, w, h, fileBytes, name);
  if (readDirect(tif, w, h, out, name, m)) return;
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) {
    m.error.clear();
    throw FileError(name, std::string("TIFF: unsupported layout (") + message + ")");
  }
  readRgbaBands(tif, w, h, out, name, m);
}

TIFF* openForReading(Memory& m, const Bytes& data, const std::string& name) {
  m.in = &data;
  TIFF* tif = openMemory(m, "r");
  if (!tif) throw FileError(name, "TIFF: " + (m.error.empty() ? "not a TIFF file" : m.error));
  return tif;
}

}  // namespace

Bitmap decodeTiff(const Bytes& data, const std::string& name) {
  Memory m;
  TiffCloser closer{openForReading(m, data, name)};
  Bitmap out;
  decodeCurrentPage(closer.tif, data.size(), out, name, m);
  return out;
}

namespace {

std::vector<int> fullPages(TIFF* tif) {
  std::vector<int> pages;
  // libtiff refuses a chain of directories that loops; the count is bounded all the same.
  for (int dir = 0; dir < kMaxTiffDirectories; ++dir) {
    uint32_t subfile = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &subfile);
    if (!(subfile & FILETYPE_REDUCEDIMAGE)) pages.push_back(dir);
    if (!TIFFReadDirectory(tif)) break;
  }
  return pages;
}

}  // namespace

std::vector<int> tiffPages(const Bytes& data, const std::string& name) {
  Memory m;
  TiffCloser closer{openForReading(m, data, name)};
  return fullPages(closer.tif);
}

std::vector<int> tiffFilePages(const std::string& path) {
  silenceGlobalHandlers();
  Memory m;  // only its message
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &m);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &m);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", opts);  // mapped: only the directories are read
  TIFFOpenOptionsFree(opts);
  if (!tif) throw FileError(path, "TIFF: " + (m.error.empty() ? "not a TIFF file" : m.error));
  TiffCloser closer{tif};
  return fullPages(tif);
}

TiffPage decodeTiffPage(const Bytes& data, int dir, const std::string& name) {
  Memory m;
  TiffCloser closer{openForReading(m, data, name)};
  TIFF* tif = closer.tif;
  if (dir < 0 || !TIFFSetDirectory(tif, static_cast<tdir_t>(dir)))
    throw FileError(name, "TIFF: there is no page " + std::to_string(dir + 1));
  m.error.clear();  // what reading other directories reported is not this page's concern
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  checkBudget(name, w, h);
  checkTiffHeld(tif, w, h, data.size(), name);
  TiffPage page;
  page.width = static_cast<int>(w);
  page.height = static_cast<int>(h);
  DirectLayout l;
  if (directLayout(tif, l)) {
    page.channels = l.grey ? 1 : 3;
    page.bits = l.bytes * 8;
    page.samples.resize(static_cast<size_t>(w) * h * page.channels);
    const uint16_t top = l.bytes == 1 ? 255 : 65535;
    const int step = l.samples * l.bytes, bytes = l.bytes, channels = page.channels;
    walkDirect(tif, w, h, l, name, m,
               [&](uint32_t y, uint32_t x0, uint32_t cols, const uint8_t* s) {
                 uint16_t* t = page.samples.data() + (static_cast<size_t>(y) * w + x0) * channels;
                 for (uint32_t x = 0; x < cols; ++x, s += step)
                   for (int c = 0; c < channels; ++c) {
                     const uint16_t v = storedSample(s + c * bytes, bytes);
                     *t++ = l.white ? static_cast<uint16_t>(top - v) : v;
                   }
               });
    return page;
  }
  // Every other layout as libtiff converts it: 8-bit RGB.
  Bitmap bgr;
  decodeCurrentPage(tif, data.size(), bgr, name, m);
  page.channels = 3;
  page.bits = 8;
  page.samples.resize(static_cast<size_t>(w) * h * 3);
  uint16_t* t = page.samples.data();
  for (int y = 0; y < bgr.height(); ++y) {
    const uint8_t* s = bgr.row(y);
    for (int x = 0; x < bgr.width(); ++x, s += 3) {
      *t++ = s[2];
      *t++ = s[1];
      *t++ = s[0];
    }
  }
  return page;
}

void encodeTiff(const Bitmap& bmp, Bytes& out, const TiffOptions& options) {
  Memory m;
  m.out = &out;
  m.pos = out.size();
  TIFF* tif = openMemory(m, "w");
  if (!tif) throw Error("TIFF encoder: " + m.error);
  TiffCloser closer{tif};
  const int n = bmp.bytesPerPixel();
  const int bytes = options.sixteenBit ? 2 : 1;
  for (int page = 0; page < std::max(1, options.pages); ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bmp.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bmp.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(n));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bytes * 8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const bool inverted = n == 1 && options.minIsWhite;
    const bool palette = n == 1 && options.palette && !options.sixteenBit;
    uint16_t photometric = n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (inverted) photometric = PHOTOMETRIC_MINISWHITE;
    if (palette) photometric = PHOTOMETRIC_PALETTE;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    std::vector<uint16_t> red(256), green(256), blue(256);
    if (palette) {
      for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint16_t>(i * 257);
        green[i] = static_cast<uint16_t>((255 - i) * 257);
        blue[i] = static_cast<uint16_t>((i / 2) * 257);
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 options.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (n == 4) {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (options.pages > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page),
                   static_cast<uint16_t>(options.pages));
    }
    // One row of samples in file order (RGB, 16-bit as v * 257); later pages inverted.
    auto sampleRow = [&](int y, uint8_t* dst, int x0, int count) {
      const uint8_t* s = bmp.row(y);
      for (int x = 0; x < count; ++x) {
        const int sx = x0 + x;
        for (int c = 0; c < n; ++c) {
          uint8_t v = sx < bmp.width() ? s[sx * n + (n >= 3 && c < 3 ? 2 - c : c)] : 0;
          if ((page > 0) != inverted) v = static_cast<uint8_t>(255 - v);
          uint8_t* d = dst + (static_cast<size_t>(x) * n + c) * bytes;
          d[0] = v;
          if (bytes == 2) d[1] = v;
        }
      }
    };
    if (options.tiled) {
      const int tile = 16;
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(tile));
      TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(tile));
      std::vector<uint8_t> buf(static_cast<size_t>(tile) * tile * n * bytes, 0);
      for (int ty = 0; ty < bmp.height(); ty += tile)
        for (int tx = 0; tx < bmp.width(); tx += tile) {
          std::fill(buf.begin(), buf.end(), 0);
          for (int y = 0; y < tile && ty + y < bmp.height(); ++y)
            sampleRow(ty + y, buf.data() + static_cast<size_t>(y) * tile * n * bytes, tx, tile);
          if (TIFFWriteTile(tif, buf.data(), tx, ty, 0, 0) < 0)
            throw Error("TIFF encoder: " + m.error);
        }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
      std::vector<uint8_t> buf(static_cast<size_t>(bmp.width()) * n * bytes);
      for (int y = 0; y < bmp.height(); ++y) {
        sampleRow(y, buf.data(), 0, bmp.width());
        if (TIFFWriteScanline(tif, buf.data(), static_cast<uint32_t>(y), 0) < 0)
          throw Error("TIFF encoder: " + m.error);
      }
    }
    if (!TIFFWriteDirectory(tif)) throw Error("TIFF encoder: " + m.error);
  }
}

}  // namespace tavelon::codecs
