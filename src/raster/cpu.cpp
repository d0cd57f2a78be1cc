/*
 * Decides whether vector code may run by combining run-time switches with a processor probe. Both
 * switches start on; AVX2 needs both, SSE4.1 only the general one. They are relaxed atomics, so
 * threads may read them during a change.
 */
#include "raster/cpu.h"

#include <atomic>

namespace tavelon {
namespace {

std::atomic<bool> enabled{true};
std::atomic<bool> avx2Enabled{true};

#if defined(__x86_64__) || defined(__i386__)
bool cpuSse41() {
  // Probed once, then remembered.
  static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  return has;
}
bool cpuAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
bool cpuSse41() {
  return false;
}
bool cpuAvx2() {
  return false;
}
#endif

}  // namespace

bool haveSse41() {
  return enabled.load(std::memory_order_relaxed) && cpuSse41();
}
bool haveAvx2() {
  return enabled.load(std::memory_order_relaxed) && avx2Enabled.load(std::memory_order_relaxed) &&
         cpuAvx2();
}
void setVectorPaths(bool on) {
  enabled.store(on, std::memory_order_relaxed);
}
void setAvx2Paths(bool on) {
  avx2Enabled.store(on, std::memory_order_relaxed);
}

}  // namespace tavelon
