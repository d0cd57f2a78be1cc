// libFuzzer target: the Gif decoder on any bytes must decode or throw tavelon::Error.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavelon::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavelon::fuzz::decodeOnce(data, size, [](const tavelon::codecs::Bytes& b) {
    tavelon::codecs::decodeGif(b, "fuzz.gif");
  });
}
