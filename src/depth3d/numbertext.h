// Real numbers in the 3D window's fields: reading a field text as a real (with "." as the
// decimal point) and the number text the fields and names are written with.
#pragma once
#include <string>

namespace tavelon {

// Reads a field text as a real: surrounding blanks, an optional sign, digits with at most one
// ".", at least one digit, an optional exponent (e or E, optional sign, digits). Anything
// else throws ConversionError ("'abc' is not a valid floating point value").
double strToReal(const std::string& text);

// The number text of a real: general format with 15 significant digits and trailing zeros
// dropped; fixed notation while at most 15 digits stand before the point and the value is at
// least 0.00001 in magnitude, else d.dddE[-]x (1E20, 1.5E-7). 0.10000000000000009 gives "0.1".
std::string floatText(double v);

}  // namespace tavelon
