// Row-level forms of the toolkit's grey conversion and block reduction, for callers that fuse
// them with their own row loops (the frame pass's scoring). The bytes are those of makegrey and
// shrinkgrey row for row.
#pragma once
#include <cstdint>

#include "raster/bitmap.h"

namespace tavelon {

// dst[x] := makegrey's byte of pixel x of the source row in format f, for x < w.
void greyRow(const uint8_t* src, PixelFormat f, uint8_t* dst, int w);
// dst[x] := shrinkgrey's byte x of an 8-bit row from source rows r0, r1 (and r2 for factor 3),
// for x < cols; factor 2 or 3.
void shrinkGreyRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* dst,
                   int cols, int factor);

}  // namespace tavelon
