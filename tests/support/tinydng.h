// A tiny camera raw file made in code: an uncompressed 16-bit DNG of w x h with an RGGB colour
// filter pattern, for tests and fuzz seeds (the raw decoder reads only TIFF-structured files).
#pragma once
#include <cstdint>
#include <vector>

namespace tavelon::test {

inline std::vector<uint8_t> tinyDng(int w, int h, unsigned seed = 1) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(v & 0xFF);
    o.push_back((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::vector<uint8_t>& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
  };
  struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;  // SHORT, LONG, BYTE or SRATIONAL pairs as given
  };
  const uint32_t dataBytes = static_cast<uint32_t>(w) * h * 2;
  // The IFD, then the values that do not fit in an entry, then the pixels.
  std::vector<Entry> entries = {
      {254, 4, {0}},  // a full-resolution image
      {256, 4, {static_cast<uint32_t>(w)}},
      {257, 4, {static_cast<uint32_t>(h)}},
      {258, 3, {16}},
      {259, 3, {1}},      // uncompressed
      {262, 3, {32803}},  // colour filter array
      {271, 2, {}},       // make (ASCII, filled below)
      {272, 2, {}},       // model
      {273, 4, {0}},      // strip offset (filled below)
      {277, 3, {1}},
      {278, 4, {static_cast<uint32_t>(h)}},
      {279, 4, {dataBytes}},
      {33421, 3, {2, 2}},        // CFA repeat pattern
      {33422, 1, {0, 1, 1, 2}},  // R G / G B
      {50706, 1, {1, 4, 0, 0}},  // DNG version
      {50708, 2, {}},            // unique camera model
      {50717, 4, {65535}},       // white level
      {50721,
       10,
       {10000, 10000, 0, 10000, 0, 10000, 0, 10000, 10000, 10000, 0, 10000, 0, 10000, 0, 10000,
        10000, 10000}},  // colour matrix 1 (identity)
      {50778, 3, {21}},  // calibration illuminant: D65
  };
  const char* text = "Test";
  const size_t ifdSize = 2 + 12 * entries.size() + 4;
  std::vector<uint8_t> extra;
  const uint32_t extraAt = static_cast<uint32_t>(8 + ifdSize);
  std::vector<uint8_t> ifd;
  put16(ifd, static_cast<uint32_t>(entries.size()));
  std::vector<size_t> stripEntry;
  for (auto& e : entries) {
    std::vector<uint8_t> bytes;
    if (e.type == 2) {
      for (const char* p = text; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
      bytes.push_back(0);
    } else {
      for (uint32_t v : e.values) {
        if (e.type == 1)
          bytes.push_back(static_cast<uint8_t>(v));
        else if (e.type == 3)
          put16(bytes, v);
        else
          put32(bytes, v);
      }
    }
    const uint32_t count =
        e.type == 2 ? static_cast<uint32_t>(bytes.size())
                    : static_cast<uint32_t>(e.type == 10 ? e.values.size() / 2 : e.values.size());
    put16(ifd, e.tag);
    put16(ifd, e.type);
    put32(ifd, count);
    if (e.tag == 273) stripEntry.push_back(ifd.size());
    if (bytes.size() <= 4) {
      bytes.resize(4, 0);
      ifd.insert(ifd.end(), bytes.begin(), bytes.end());
    } else {
      put32(ifd, extraAt + static_cast<uint32_t>(extra.size()));
      extra.insert(extra.end(), bytes.begin(), bytes.end());
      if (extra.size() % 2) extra.push_back(0);
    }
  }
  put32(ifd, 0);
  const uint32_t pixelsAt = extraAt + static_cast<uint32_t>(extra.size());
  for (int k = 0; k < 4; ++k) ifd[stripEntry[0] + k] = static_cast<uint8_t>(pixelsAt >> (8 * k));
  f.insert(f.end(), ifd.begin(), ifd.end());
  f.insert(f.end(), extra.begin(), extra.end());
  uint32_t s = seed;
  for (int i = 0; i < w * h; ++i) {
    s = s * 1103515245u + 12345u;
    put16(f, 4096 + ((s >> 16) & 0x3FFF));
  }
  return f;
}

}  // namespace tavelon::test
