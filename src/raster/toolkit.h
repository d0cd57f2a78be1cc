// The raster toolkit: grey conversion, block reduction and enlargement, bilinear resampling,
// filling, the darkest/brightest/mean accumulation, the contrast curve, unsharp masking and
// saturation, plus the decimal separator, the completion signal and the reachability of a web
// address.
// Every routine is exact to the byte, with its borders and rounding.
#pragma once
#include <string>
#include <vector>

#include "raster/bitmap.h"

namespace tavelon {

// target := 8-bit grey of the 24-bit source: (54 b + 120 g + 81 r + 127) div 255.
void makegrey(const Bitmap& src, Bitmap& dst);
// target := rounded f x f block means (f = 2 or 3), one block fewer than fit in each direction;
// any other factor gives zeros of that size. A factor below 1 throws tavelon::Error.
void shrinkgrey(const Bitmap& src, Bitmap& dst, int factor);
// Enlarges channel c from the top-left W/a x H/a part to the whole bitmap, in place; row H-1
// and columns 0 and W-1 are not written.
void expandchannel(Bitmap& bmp, int factor, int channel);
// Every pixel := the colour (red in the low byte); grey bitmaps take the red byte, 32-bit ones
// the top byte of the value as alpha (0 for ordinary colours).
void fillbitmap(Bitmap& bmp, Colour colour);
// Every byte of the bitmaps := 0, rows in parallel (each row by the thread that takes its
// pages first); bitmaps of different heights may be mixed.
void clearbitmaps(const std::vector<Bitmap*>& maps);
// target := the half-size image; its last row and column stay black.
void halvebitmap(const Bitmap& src, Bitmap& dst);
// target := bilinear resampling to w x h with sx = x (W-1)/w, sy = y (H-1)/h; black outside.
void resamplebitmap(const Bitmap& src, Bitmap& dst, int w, int h);
// As resamplebitmap, through an intermediate size when the factor exceeds 3.01.
void resizebitmap(const Bitmap& src, Bitmap& dst, int w, int h);
// Updates darkest, brightest and the 16-bit mean accumulator with one frame (frame 0 starts them).
// Accumulators that do not fit the frame throw tavelon::SizeError.
void accumulatebackground(const Bitmap& frame, Bitmap& darkest, Bitmap& brightest, Bitmap& mean,
                          int frameNumber, int divisor);
// accumulatebackground of halvebitmap(frame) without storing the halved frame: the same bytes.
void accumulatehalved(const Bitmap& frame, Bitmap& darkest, Bitmap& brightest, Bitmap& mean,
                      int frameNumber, int divisor);
// Turns a bitmap holding the first frame into a mean accumulator (double width, 16-bit values).
void startmean(Bitmap& bmp, int divisor);
// Turns the mean accumulator of n frames back into a 24-bit mean image of the frame size
// (n below 1 throws tavelon::Error).
void finishmean(Bitmap& mean, int n, int divisor);
// Applies the contrast curve of strength a to the bytes above (half 1) or below (half 2) 127.
// The test is on the target byte, the new value T[source byte]. A target whose size differs from
// the source throws tavelon::SizeError.
void curvechannels(const Bitmap& src, Bitmap& dst, int strength, int half);
// target := the source sharpened with the 7x7 3736 kernel at the spacing, amount in percent.
// Reads an unchanged source also when src and dst are the same bitmap.
void unsharpmask(const Bitmap& src, Bitmap& dst, int spacing, int amount);

// Saturation s %, in place on a 24-bit bitmap: for every pixel with grey
// l = (11 blue + 59 green + 30 red + 50) div 100, each byte v := l + ((v - l) s) div 100 held to
// 0..255; nothing for s = 100, grey for s = 0.
void setsat(Bitmap& bmp, int s);

// The accumulation divisor d: 1 for at most 255 frames, else (frames div 255) + 1.
int accumulationDivisor(int markedCount);

// "." becomes "," when decimalComma, else "," becomes ".".
std::string decimalsep(const std::string& text, bool decimalComma);
}  // namespace tavelon
