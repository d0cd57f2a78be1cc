// libFuzzer target: the page reader of multi-page TIFF stacks on any bytes must list and read
// the pages or throw tavelon::Error.
#include <algorithm>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavelon::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavelon::fuzz::decodeOnce(data, size, [](const tavelon::codecs::Bytes& b) {
    const std::vector<int> pages = tavelon::codecs::tiffPages(b, "fuzz.tif");
    // A few pages, and one past the last.
    for (size_t i = 0; i < std::min<size_t>(pages.size(), 4); ++i)
      tavelon::codecs::decodeTiffPage(b, pages[i], "fuzz.tif");
    tavelon::codecs::decodeTiffPage(b, pages.empty() ? 0 : pages.back() + 1, "fuzz.tif");
  });
}
