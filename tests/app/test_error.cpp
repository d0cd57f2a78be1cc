// Field texts read as integers, and the conversion error for everything else.
#include <gtest/gtest.h>

#include "base/error.h"

using namespace tavelon;

TEST(StrToInt, ReadsIntegersAndRefusesTheRest) {
  // 2147483648 does not fit a 32-bit int, so the minimum is built by subtraction.
  struct Case { const char* text; int value; } ok[] = {
      {"0", 0}, {"12", 12}, {" 7 ", 7}, {"-3", -3}, {"+4", 4}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (auto& c : ok) EXPECT_EQ(strToInt(c.text), c.value) << c.text;
  // A valid start such as "12a" is not enough, and one above the maximum must throw, not wrap.
  for (const char* bad : {"", " ", "abc", "1.5", "1e3", "-", "12a", "2147483648"}) {
    try {
      strToInt(bad);
      // Records the failure without leaving the loop.
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}
