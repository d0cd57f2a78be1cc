// Reading and writing real field texts.
#include "depth3d/numbertext.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"

namespace tavelon {

// Converts between field text and doubles. strToReal checks the whole text against a plain decimal
// grammar before strtod converts it, and throws ConversionError on a mismatch. floatText goes the
// other way, rounding to 15 significant digits and choosing fixed or exponent form; its "NAN" and
// "INF" are refused by strToReal.
double strToReal(const std::string& text) {
  auto fail = [&]() -> double {
    throw ConversionError("'" + text + "' is not a valid floating point value");
  };
  size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  const size_t begin = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." or a lone
  // sign fails.
  if (digits == 0) return fail();
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    int e = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++e;
    if (e == 0) return fail();
  }
  // Leftover characters fail here, including inner spaces and the hex forms strtod itself would
  // accept.
  if (i != n) return fail();
  const std::string s = text.substr(begin, n - begin);
  const double v = std::strtod(s.c_str(), nullptr);
  // An overflow such as "1e999" fits the grammar but converts to infinity.
  if (!std::isfinite(v)) return fail();
  return v;
}

std::string floatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Negative zero also compares equal, so it loses its sign.
  if (v == 0) return "0";
  // 15 significant digits: d.dddddddddddddde[+-]x
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s = buf;
  std::string sign;
  if (s[0] == '-') sign = "-", s.erase(0, 1);
  const size_t epos = s.find('e');
  // Taken after rounding, so a carry into a new decade is already in the exponent.
  const int exp = std::atoi(s.c_str() + epos + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (exp <= 14 && exp >= -5) {
    std::string out;
    if (exp >= 0) {
      // 1234.5 has digits "12345" and exponent 3, giving "1234" and "5"; 1200 has only "12" and is
      // padded with zeros.
      std::string ip = digits.substr(0, std::min<size_t>(digits.size(), exp + 1));
      while (static_cast<int>(ip.size()) < exp + 1) ip += '0';
      const std::string fp =
          digits.size() > static_cast<size_t>(exp + 1) ? digits.substr(exp + 1) : "";
      out = fp.empty() ? ip : ip + "." + fp;
    } else {
      // 0.00012 has exponent -4, so three zeros precede "12".
      out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    }
    return sign + out;
  }
  std::string mant = digits.size() > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
  return sign + mant + "E" + std::to_string(exp);
}

}  // namespace tavelon
