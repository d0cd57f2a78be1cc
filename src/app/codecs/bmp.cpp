// Windows bitmaps, our own code: reads 8-bit paletted, 24-bit and 32-bit files (bottom-up and
// top-down), writes 24-bit (and 32-bit BGRA for bitmaps with alpha).
#include <algorithm>
#include <cstring>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

// Decodes a bitmap from a byte buffer and appends one to another, both through little-endian
// helpers that do no bounds checks of their own. The decoder works strictly in order: header
// fields, size and format checks, palette, room for the pixel rows, and only then the output
// bitmap, so each read relies on a length test before it. Colour masks become shift and maximum
// pairs once per file and are applied per pixel. Pixels stay in blue, green, red order throughout,
// so 24-bit rows are plain copies in both directions.
uint32_t u16(const Bytes& d, size_t at) {
  return d[at] | (d[at + 1] << 8);
}
uint32_t u32(const Bytes& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

void put16(Bytes& o, uint32_t v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& o, uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

// Position and width of a channel mask (BI_BITFIELDS).
struct MaskField {
  // Bits below the mask's lowest set bit; max is the mask moved down by them, which is also the
  // channel's largest value. A max of 0 means the file has no such channel.
  int shift = 0;
  uint32_t max = 0;
};
// An empty mask returns early because the loop looks for a set bit and would never end. Mask
// 0x7C00 gives shift 10 and max 31.
MaskField field(uint32_t mask) {
  MaskField f;
  if (!mask) return f;
  while (!(mask & 1)) {
    mask >>= 1;
    ++f.shift;
  }
  f.max = mask;
  return f;
}
// Stretches a channel of any depth to 0..255, rounding to nearest by adding half the divisor. With
// max 31, a value of 16 gives (4080 + 15) / 31 = 132. An absent channel gives 0 and avoids
// dividing by zero.
uint8_t scaled(uint32_t pixel, const MaskField& f) {
  if (!f.max) return 0;
  uint32_t v = (pixel >> f.shift) & f.max;
  return static_cast<uint8_t>((v * 255 + f.max / 2) / f.max);
}

}  // namespace

Bitmap decodeBmp(const Bytes& d, const std::string& name) {
  auto bad = [&](const std::string& why) { return FileError(name, "BMP: " + why); };
  // 26 bytes are the file header and the smallest info header, enough for every field read up to
  // the end of the 12-byte branch. Longer headers are tested again below.
  if (d.size() < 14 + 12) throw bad("file truncated (no header)");
  if (d[0] != 'B' || d[1] != 'M') throw bad("not a Windows bitmap (no 'BM' signature)");
  const uint32_t dataOffset = u32(d, 10);
  const uint32_t hdr = u32(d, 14);
  long long width, height;
  uint32_t planes, bpp, compression = 0, colours = 0;
  uint32_t masks[3] = {0, 0, 0};
  if (hdr == 12) {
    width = u16(d, 18);
    height = static_cast<int16_t>(u16(d, 20));
    planes = u16(d, 22);
    bpp = u16(d, 24);
  } else if (hdr >= 40 && hdr <= 255) {
    if (d.size() < 14 + static_cast<size_t>(hdr)) throw bad("file truncated (header)");
    width = static_cast<int32_t>(u32(d, 18));
    height = static_cast<int32_t>(u32(d, 22));
    planes = u16(d, 26);
    bpp = u16(d, 28);
    compression = u32(d, 30);
    colours = u32(d, 46);
    if (compression == 3) {  // BI_BITFIELDS: the masks follow a 40-byte header
      if (d.size() < 14 + 40 + 12) throw bad("file truncated (colour masks)");
      // Red, green and blue masks lie at bytes 54, 58 and 62, the same place for a 40-byte header
      // and for longer ones.
      for (int i = 0; i < 3; ++i) masks[i] = u32(d, 14 + 40 + 4 * i);
    }
  } else {
    throw bad("unsupported header size " + std::to_string(hdr));
  }
  if (planes != 1) throw bad("invalid number of planes");
  const bool topDown = height < 0;
  // The height is held in 64 bits, so even the most negative 32-bit value can be negated.
  if (topDown) height = -height;
  checkBudget(name, width, height);
  if (bpp != 8 && bpp != 24 && bpp != 32)
    throw bad("unsupported format (" + std::to_string(bpp) + " bits per pixel)");
  if (!(compression == 0 || (compression == 3 && bpp == 32)))
    throw bad("unsupported compression " + std::to_string(compression));

  // The palette of an 8-bit file: 4 bytes per entry (3 in the small header), after the header.
  std::vector<uint8_t> palette(256 * 3, 0);
  if (bpp == 8) {
    const size_t entry = hdr == 12 ? 3 : 4;
    const size_t at = 14 + hdr;
    // Without a count the palette fills the room before the pixels, at most 256 entries.
    size_t count = colours;
    // The test against the header end keeps the unsigned subtraction from wrapping round.
    if (!count && dataOffset > at) count = std::min<size_t>(256, (dataOffset - at) / entry);
    // The limit keeps the copy below inside the 768 bytes of palette. Entries the file leaves out
    // stay black, so any pixel byte is a valid index.
    if (count > 256) throw bad("invalid palette size " + std::to_string(colours));
    if (at + count * entry > d.size() || at + count * entry > dataOffset)
      throw bad("file truncated (palette)");
    // Only blue, green and red are taken; the fourth byte of a long entry is skipped.
    for (size_t i = 0; i < count; ++i) std::memcpy(&palette[i * 3], &d[at + i * entry], 3);
  }

  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 4 words
  // or 16 bytes.
  const size_t rowBytes = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  if (dataOffset < 14 + hdr || dataOffset > d.size()) throw bad("invalid pixel data offset");
  // The offset was checked against the file size just before, so the subtraction cannot wrap.
  if (static_cast<unsigned long long>(d.size() - dataOffset) < rowBytes * height)
    throw bad("file truncated (pixel data)");

  const bool withMasks = compression == 3;
  MaskField fr = field(masks[0]), fg = field(masks[1]), fb = field(masks[2]);
  Bitmap out;
  out.resizeUninitialised(static_cast<int>(width), static_cast<int>(height));
  for (int y = 0; y < out.height(); ++y) {
    // Output row 0 is the top of the picture, which a bottom-up file stores last.
    const uint8_t* s = d.data() + dataOffset + rowBytes * (topDown ? y : out.height() - 1 - y);
    uint8_t* t = out.row(y);
    if (bpp == 24) {
      std::memcpy(t, s, static_cast<size_t>(out.width()) * 3);
    } else if (bpp == 32) {
      for (int x = 0; x < out.width(); ++x, s += 4, t += 3) {
        if (withMasks) {
          uint32_t p = s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24);
          t[0] = scaled(p, fb);
          t[1] = scaled(p, fg);
          t[2] = scaled(p, fr);
        } else {
          t[0] = s[0];
          t[1] = s[1];
          t[2] = s[2];
        }
      }
    } else {
      for (int x = 0; x < out.width(); ++x, t += 3) std::memcpy(t, &palette[s[x] * 3], 3);
    }
  }
  return out;
}

void encodeBmp(const Bitmap& bmp, Bytes& out) {
  const bool alpha = bmp.format() == PixelFormat::Bgra32;
  const int bpp = alpha ? 32 : 24;
  const size_t rowBytes = ((static_cast<size_t>(bmp.width()) * bpp + 31) / 32) * 4;
  const size_t imageBytes = rowBytes * bmp.height();
  // Counted from the 'B' of this image, not from the start of out, which may already hold other
  // bytes.
  const uint32_t offset = 14 + 40;
  out.reserve(out.size() + offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<uint32_t>(offset + imageBytes));
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, bmp.width());
  // A positive height marks the rows as bottom-up, matching the order they are written in below.
  put32(out, bmp.height());
  put16(out, 1);
  put16(out, bpp);
  put32(out, 0);  // BI_RGB
  put32(out, static_cast<uint32_t>(imageBytes));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  const size_t start = out.size();
  // The zero fill also supplies the padding at the row ends, which the copies below never touch.
  out.resize(start + imageBytes, 0);
  const int n = bmp.bytesPerPixel();
  for (int y = 0; y < bmp.height(); ++y) {
    uint8_t* t = out.data() + start + rowBytes * (bmp.height() - 1 - y);
    const uint8_t* s = bmp.row(y);
    if (n == 4 || n == 3) {
      std::memcpy(t, s, static_cast<size_t>(bmp.width()) * n);
    } else {
      // One byte per pixel is a grey level, repeated for blue, green and red.
      for (int x = 0; x < bmp.width(); ++x, t += 3) t[0] = t[1] = t[2] = s[x];
    }
  }
}

}  // namespace tavelon::codecs
