#include "raster/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tavelon {
namespace {

const auto kStart = std::chrono::steady_clock::now();
const bool kOn = std::getenv("TAVELON_TRACE") != nullptr;

}  // namespace

bool traceOn() {
  return kOn;
}

void traceMark(const char* what, int number) {
  if (!kOn) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
  if (number >= 0)
    std::fprintf(stderr, "%9.1f ms  %s %d\n", ms, what, number);
  else
    std::fprintf(stderr, "%9.1f ms  %s\n", ms, what);
}

}  // namespace tavelon
