// The pixel arithmetic every routine shares: rounding half to even, truncation, integer
// division toward zero, logical shifts and byte storage modulo 256.
#pragma once
#include <cmath>
#include <cstdint>

namespace tavelon {

// Round to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Relies on the default rounding mode, which the program never changes.
inline int64_t Round(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Cut toward zero.
inline int64_t Trunc(double v) { return static_cast<int64_t>(v); }

// Integer division truncating toward zero (what C++ '/' does on integers).
inline int64_t idiv(int64_t a, int64_t b) { return a / b; }

// Logical right shift of an unsigned value.
inline uint32_t shr(uint32_t v, unsigned n) { return v >> n; }

// A value stored into a byte is taken modulo 256.
inline uint8_t tobyte(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFFu); }

// A value stored into a 16-bit unsigned variable is taken modulo 65536.
inline uint16_t toword(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }

// Round(num / den) of integers with num >= 0 and den > 0, halves to even.
inline int roundDiv(int num, int den) {
  int q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}

// Clamp to 0..255 and store as a byte.
inline uint8_t clampbyte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace tavelon
