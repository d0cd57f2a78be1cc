// The decoders and encoders behind loadimage and savejpg. Every decoder reads from a buffer
// holding the whole file, returns a 24-bit BGR bitmap and throws FileError (the given name and
// the reason) on truncated, corrupt or unsupported data. Encoders append to a byte buffer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "raster/bitmap.h"

namespace tavelon::codecs {

using Bytes = std::vector<uint8_t>;

// The largest width or height any decoder accepts (the 16-bit image size of the series).
constexpr int kMaxSide = 65535;

// Throws FileError(name, "image too large (W x H); at most 65535 pixels a side") or, for a
// non-positive size, "invalid image size".
void checkSize(const std::string& name, long long width, long long height);

// The pixel budget: no decoder allocates an image of more pixels, and a stacking run takes no
// frame of more. The default follows the machine's physical memory (a stacking run keeps about
// 32 bytes for every pixel of a frame); setPixelBudget(0) restores it. Safe on any thread.
long long pixelBudget();
void setPixelBudget(long long pixels);
long long defaultPixelBudget();

// Throws FileError(name, "the file announces W x H pixels (S GB), more than the limit of ...")
// when width x height is above the pixel budget (checkSize first).
void checkBudget(const std::string& name, long long width, long long height);
// Throws FileError(name, what + ": the file announces W x H pixels, more than its N bytes can
// hold") when width x height is above bytes x perByte: the most a file of that many bytes can
// decode to in its format (a bound no valid file exceeds).
void checkHeld(const std::string& name, long long width, long long height, size_t bytes,
               double perByte, const std::string& what);
// The reason given when memory runs out while decoding or encoding an image of this size.
std::string outOfMemoryReason(long long width, long long height);

Bitmap decodeBmp(const Bytes& data, const std::string& name);
Bitmap decodeJpeg(const Bytes& data, const std::string& name);
// The same into out, whose storage is reused when it is large enough (a frame after frame).
void decodeJpegInto(const Bytes& data, const std::string& name, Bitmap& out);
// A baseline file whose restart intervals end at rows of coding units is decoded in pieces side
// by side (each with a unit row of context where colours are subsampled), to the pixels of
// decoding it in one piece. Returns the number of pieces, or 0 when the file is not cut that way
// (decodeJpeg then decodes it in one piece and reports any damage).
int decodeJpegPieces(const Bytes& data, Bitmap& out);
// The size a JPEG file decodes to, from its header alone; false when the header is not read.
bool jpegSize(const Bytes& data, int& width, int& height);
Bitmap decodePng(const Bytes& data, const std::string& name);
Bitmap decodeGif(const Bytes& data, const std::string& name);
Bitmap decodeTiff(const Bytes& data, const std::string& name);
// The pages of a TIFF file (a microscope's focus series keeps its frames so): the directory
// numbers of the full-resolution pages, reduced-resolution ones such as thumbnails left out;
// at most kMaxTiffDirectories directories are looked at.
constexpr int kMaxTiffDirectories = 65536;
std::vector<int> tiffPages(const Bytes& data, const std::string& name);
// The same for a file, of which only the directories are read (the path must be a regular file).
std::vector<int> tiffFilePages(const std::string& path);
// The samples of one page (directory dir) as stored, after decodeTiff's checks: 8 or 16-bit
// grey or RGB in the layouts read directly (grey stored inverted is turned round); every other
// layout as libtiff converts it, 8-bit RGB.
struct TiffPage {
  int width = 0, height = 0;
  int channels = 0;               // 1 grey, 3 RGB
  int bits = 8;                   // 8 or 16
  std::vector<uint16_t> samples;  // rows top down, channels per pixel in R, G, B order
};
TiffPage decodeTiffPage(const Bytes& data, int dir, const std::string& name);
// A camera raw file: the library reads the file name itself; data hold its bytes, which must
// be TIFF-structured (II* or MM*).
Bitmap decodeRaw(const Bytes& data, const std::string& name);

// Windows bitmap: 24-bit rows padded to 4 bytes, bottom-up; a Bgra32 bitmap as 32-bit BGRA.
void encodeBmp(const Bitmap& bmp, Bytes& out);
// Baseline JPEG, 4:2:0, the slow exact integer DCT, at the given quality. An image taller
// than one strip of rows (about a sixteenth of the height, 64 to 256 rows, fewer for very wide
// images; stripRows > 0 asks for about that many, a value of at least the height for one
// piece) is encoded strip by strip in parallel, each strip one restart interval: the decoded
// pixels are those of the image in one piece.
void encodeJpeg(const Bitmap& bmp, Bytes& out, int quality = 90, int stripRows = 0);

struct PngOptions {
  bool sixteenBit = false;  // 16-bit samples (each byte v written as v * 257)
  bool palette = false;     // a palette image; the bitmap must hold at most 256 colours
  bool interlaced = false;  // Adam7
};
// PNG in the bitmap's own layout: Grey8 as grey, Bgr24 as RGB, Bgra32 as RGBA (unless options
// ask otherwise). savejpg writes plain 24-bit RGB.
void encodePng(const Bitmap& bmp, Bytes& out, const PngOptions& options = {});

// GIF with at most 256 colours: the exact colours when there are few enough, else the
// median-cut palette of quantise().
void encodeGif(const Bitmap& bmp, Bytes& out);

struct TiffOptions {
  bool sixteenBit = false;
  bool tiled = false;       // 16 x 16 tiles instead of strips
  bool deflate = false;     // Deflate compression instead of none
  int pages = 1;            // further pages hold the image inverted
  bool minIsWhite = false;  // grey stored inverted (0 = white)
  // Grey stored as palette indices; entry i is red i, green 255 - i, blue i / 2 (8-bit only).
  bool palette = false;
};
// TIFF in the bitmap's layout (Grey8 as grey, Bgr24 as RGB, Bgra32 as RGBA).
void encodeTiff(const Bitmap& bmp, Bytes& out, const TiffOptions& options = {});

// Colour reduction of a 24-bit bitmap to at most 256 colours: fills palette (r, g, b triples)
// and one index per pixel. Deterministic: the same bitmap always gives the same result.
void quantise(const Bitmap& bgr, std::vector<uint8_t>& paletteRgb, std::vector<uint8_t>& indices);

}  // namespace tavelon::codecs
