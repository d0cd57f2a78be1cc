// The pixel work of the enhancement window, one routine per operation: tone tables (gamma,
// brightness, shadows, per-channel offset and gain), the median noise filter, quarter and free
// rotation, flipping and the negative. Pure functions on bitmaps, exact to the byte; the tone
// tables have 256 entries built once per call. 24-bit pixels are blue, green, red.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "raster/bitmap.h"

namespace tavelon {

// Channel numbers of offsetcolor and satsetcolor.
constexpr int kBlue = 0, kGreen = 1, kRed = 2;

// A real number of a field text read with the decimal separator of the system (',' when
// decimalComma, else '.'): blanks around it, an optional sign, digits with at most one
// separator, an optional exponent. Anything else throws ConversionError.
double strToReal(const std::string& text, bool decimalComma);

// T[0] = 0, T[255] = 255, T[i] = Round(255 (i/255)^(1/g)) for i = 1..254.
std::array<uint8_t, 256> gammatable(double g);
// Every byte b := T[b] when 0.1 < g < 10; other values change nothing.
void setgamma(Bitmap& bmp, double g);
// The gamma field: its decimal mark adapted to the system (the text the field shows afterwards)
// and converted; then setgamma. Throws ConversionError (nothing changed) for a non-number.
std::string setgamma(Bitmap& bmp, const std::string& text, bool decimalComma);

// Mode 1 (brightness): T[i] = i + amount held to 0..255. Mode 2 (shadows): T[i] = i from 159 on;
// below, v = i + amount (158 - i) / 158, T[i] = 255 above 254, 0 below 1, else Round(v).
std::array<uint8_t, 256> brightnesstable(int amount, int mode);
// target := T[source] for every byte (the target takes the source's size); nothing when the
// amount is 0 or the mode is neither 1 nor 2. Source and target may be the same bitmap.
void setbrightness(const Bitmap& src, Bitmap& dst, int amount, int mode);

// One channel of every pixel := T[value] with T[i] = i + a held to 0..255; nothing for a = 0.
void offsetcolor(Bitmap& bmp, int channel, int a);
// One channel of every pixel := T[value] with T[i] = (p i) div 100 held to 0..255; nothing for
// p = 100.
void satsetcolor(Bitmap& bmp, int channel, int p);

// The median noise filter with spacing r on the 3 x 3 grid: for rows r .. H - r - 2 and columns
// r .. W - r - 1, where the mean of the eight neighbours' greys differs from the centre's grey
// by more than cut, the pixel moves toward the grid's median colour by strength p percent:
// (p median + (100 - p) current + 50) div 100 as a byte. Greys come from the source; the
// colours are read from the target as the scan leaves them (points above and to the left are
// already filtered). r = 0 changes nothing; a negative r throws tavelon::Error. Source and
// target may be the same bitmap (24-bit).
void medianfilter(const Bitmap& src, Bitmap& dst, uint8_t cut, int r, int p);

// Quarter and half turns in place: source (x, y) goes to (H-1-y, x), (y, W-1-x) and
// (W-1-x, H-1-y); the quarter turns exchange width and height.
void rotate90right(Bitmap& bmp);
void rotate90left(Bitmap& bmp);
void rotate180(Bitmap& bmp);
// "Rotate by" a degrees (positive turns clockwise): a is raised by 360 while negative; then a
// quarter or half turn where a lies near 90, 180 or 270 (45.01 .. 134.99, 179.99 .. 180.01,
// 235.01 .. 314.99), and rotateframe by minus what is left when that exceeds 0.01 in size, about
// (W div 2, H div 2) of the turned picture. Returns whether width and height were exchanged.
bool rotateimage(Bitmap& bmp, double a);
// What rotateimage does for an angle: turn 0 none, 1 a quarter right, 2 a half, 3 a quarter
// left; then rotateframe by -rest when |rest| > 0.01.
struct RotationPlan {
  int turn = 0;
  double rest = 0;
  bool swaps() const { return turn == 1 || turn == 3; }
};
RotationPlan rotationplan(double a);

// Reverses the rows when reverseRows (the "vertically ---" button), else mirrors each row.
void flipimage(Bitmap& bmp, bool reverseRows);
// Every byte b := 255 - b.
void negativeimage(Bitmap& bmp);

}  // namespace tavelon
