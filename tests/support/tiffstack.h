// Multi-page TIFF files written in tests with libtiff: the stacks microscopes save a focus
// series in, 8 or 16 bits, grey or RGB, optionally with a reduced-resolution page.
#pragma once
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelon::test {

struct StackPage {
  int width = 0, height = 0;
  int channels = 1;      // 1 grey, 3 RGB
  int bits = 16;         // 8 or 16
  bool reduced = false;  // a reduced-resolution page (a thumbnail)
  // The sample of channel c at (x, y).
  std::function<uint16_t(int x, int y, int c)> sample;
};

inline void writeTiffStack(const std::string& path, const std::vector<StackPage>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  for (const StackPage& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(p.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(p.bits));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 p.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.reduced ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE);
    const size_t n = static_cast<size_t>(p.width) * p.channels;
    std::vector<uint8_t> row8(n);
    std::vector<uint16_t> row16(n);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        for (int c = 0; c < p.channels; ++c) {
          const uint16_t v = p.sample(x, y, c);
          row8[static_cast<size_t>(x) * p.channels + c] = static_cast<uint8_t>(v);
          row16[static_cast<size_t>(x) * p.channels + c] = v;
        }
      void* row = p.bits == 8 ? static_cast<void*>(row8.data()) : static_cast<void*>(row16.data());
      if (TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) < 0)
        throw std::runtime_error("cannot write a row of " + path);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

}  // namespace tavelon::test
