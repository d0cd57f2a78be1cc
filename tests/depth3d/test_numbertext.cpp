// Real field texts: what is read as a number and how numbers are written back.
#include <gtest/gtest.h>

#include "base/error.h"
#include "depth3d/numbertext.h"

using namespace tavelon;

TEST(NumberText, GeneralFormatWithFifteenDigits) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {10, "10"},
      {-1.5, "-1.5"},
      {0.10000000000000009, "0.1"},  // the mean of two angles
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},  // 15 digits before the point: fixed
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.0000015, "1.5E-6"},
      {-0.000001, "-1E-6"},
      {370, "370"},
      {999999999999999.9, "1E15"},  // rounds up to 16 digits before the point
  };
  for (const Case& c : cases) EXPECT_EQ(floatText(c.v), c.text) << c.text;
}

TEST(NumberText, ReadsRealsWithAPointAndRefusesTheRest) {
  EXPECT_EQ(strToReal("0"), 0);
  EXPECT_EQ(strToReal(" -20 "), -20);
  EXPECT_EQ(strToReal("7.5"), 7.5);
  EXPECT_EQ(strToReal(".5"), 0.5);
  EXPECT_EQ(strToReal("3."), 3);
  EXPECT_EQ(strToReal("+1e2"), 100);
  EXPECT_EQ(strToReal("060"), 60);
  for (const char* bad : {"", " ", "abc", "1,5", "1.5.2", "-", ".", "1e", "1e+", "2x", "1e999"})
    EXPECT_THROW(strToReal(bad), ConversionError) << bad;
  try {
    strToReal("abc");
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}
