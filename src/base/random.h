// The one pseudo-random generator of the program, shared by the GUI and the CLI: a 32-bit
// linear congruential sequence. Operations take a generator by reference and draw in the
// order they describe, so a pinned seed gives the same bytes on any number of threads.
#pragma once
#include <cstdint>

namespace tavelon {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : seed_(static_cast<uint32_t>(seed)) {}
  // Advances the seed, then returns (seed * k) shr 32: 0 <= value < k, and 0 for k <= 0.
  int32_t operator()(int64_t k) {
    seed_ = seed_ * 134775813u + 1u;
    if (k <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(seed_) * static_cast<uint64_t>(k)) >> 32);
  }
  uint32_t seed() const { return seed_; }
  void setSeed(uint64_t s) { seed_ = static_cast<uint32_t>(s); }

 private:
  uint32_t seed_;
};

}  // namespace tavelon
