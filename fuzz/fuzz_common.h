// What every fuzz target shares: a pixel budget small enough that a file announcing a huge
// image is refused long before the fuzzer's memory limit, and the rule that a decoder may only
// fail with a tavelon::Error (anything else, a crash or a sanitizer report is a finding).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/codecs/codecs.h"
#include "base/error.h"
#include "raster/parallel.h"

namespace tavelon::fuzz {

// 64 megapixels: what a decoder allocates for an accepted image stays below the fuzzer's
// default limit of 2 GB, so the limit catches a decoder that allocates before checking.
inline void setUp() {
  codecs::setPixelBudget(64LL << 20);
  setThreadCount(1);
}

template <class Decode>
int decodeOnce(const uint8_t* data, size_t size, Decode decode) {
  const codecs::Bytes bytes(data, data + size);
  try {
    decode(bytes);
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace tavelon::fuzz
