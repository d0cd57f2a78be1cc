#include "raster/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace tavelon {
namespace {

const auto kStart = std::chrono::steady_clock::now();
const bool kOn = std::getenv("TAVELON_TRACE") != nullptr;

}  // namespace

void traceMark(const char* what, int number) {
  if (!kOn) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
  // Resident memory in MB (the second number of /proc/self/statm, in pages).
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  const double mb = resident * 4096.0 / 1e6;
  // Page faults so far (each new page of memory is one, a large page too).
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const long faults = use.ru_minflt;
  if (number >= 0)
    std::fprintf(stderr, "%9.1f ms %7.0f MB %7ld pf  %s %d\n", ms, mb, faults, what, number);
  else
    std::fprintf(stderr, "%9.1f ms %7.0f MB %7ld pf  %s\n", ms, mb, faults, what);
}

}  // namespace tavelon
