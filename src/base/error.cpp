// Integer conversion of field texts with the program's conversion error.
#include "base/error.h"

#include <cctype>
#include <climits>

namespace tavelon {

// Turns a field text into an int digit by digit, ending every malformed or out-of-range text in
// the same ConversionError.
int strToInt(const std::string& text) {
  auto fail = [&]() -> int { throw ConversionError("'" + text + "' is not a valid integer value"); };
  size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  if (i == n) return fail();
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
  if (i == n) return fail();
  long long v = 0;
  for (; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return fail();
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps long digit strings from overflowing v, yet lets 2147483648 through,
    // which is valid after a minus sign; the check below refuses it without one.
    if (v > static_cast<long long>(INT_MAX) + 1) return fail();
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return fail();
  return static_cast<int>(v);
}

}  // namespace tavelon
