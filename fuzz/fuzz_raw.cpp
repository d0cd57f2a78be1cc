// libFuzzer target: the camera raw decoder, which opens the file itself: each input is written
// to one temporary file of this process (a .dng name) and decoded from there.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz_common.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavelon::fuzz::setUp();
  const char* dir = std::getenv("TMPDIR");
  path = std::string(dir && *dir ? dir : "/tmp") + "/tavelon-fuzz-raw-" + std::to_string(getpid()) +
         ".dng";
  std::atexit([] { ::unlink(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return tavelon::fuzz::decodeOnce(
      data, size, [](const tavelon::codecs::Bytes& b) { tavelon::codecs::decodeRaw(b, path); });
}
