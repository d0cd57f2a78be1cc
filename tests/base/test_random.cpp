// The shared generator: its sequence, its range and the k <= 0 rule.
#include <gtest/gtest.h>

#include "base/random.h"

namespace tavelon {

TEST(Random, SequenceFromSeedOne) {
  Random r(1);
  // seed 1 -> 134775814 -> ...; Random(100) = (seed * 100) >> 32.
  uint32_t s = 1;
  for (int i = 0; i < 5; ++i) {
    // The 32-bit unsigned product and sum wrap on overflow, which gives the step modulo 2^32
    // without a mask.
    s = s * 134775813u + 1u;
    EXPECT_EQ(r(100), static_cast<int32_t>((uint64_t(s) * 100u) >> 32));
  }
  EXPECT_EQ(r.seed(), s);
}

TEST(Random, NonPositiveRangeGivesZeroAndStillAdvances) {
  Random a(7), b(7);
  EXPECT_EQ(a(0), 0);
  EXPECT_EQ(a(-5), 0);
  // Two ordinary draws on b must leave the same seed as the two zero-result draws on a, so a range
  // of 0 or less still uses up one step per call.
  b(10);
  b(10);
  EXPECT_EQ(a.seed(), b.seed());
}

TEST(Random, SeedIsTakenModulo2To32) {
  Random a((uint64_t(1) << 32) + 3), b(3);
  EXPECT_EQ(a(1000), b(1000));
}

TEST(Random, StaysBelowK) {
  Random r(12345);
  for (int i = 0; i < 10000; ++i) {
    const int v = r(199);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 199);
  }
}

}  // namespace tavelon
