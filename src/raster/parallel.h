// One helper for row-independent loops: splits a row range over a fixed pool of threads.
// Each row is computed by exactly one thread, so the bytes never depend on the thread count.
#pragma once
#include <functional>

namespace tavelon {

// Number of threads used by parallelRows (1 = everything on the calling thread).
// 0 picks the number of hardware threads. Default: hardware threads.
void setThreadCount(int n);
int threadCount();

// Calls body(y0, y1) for disjoint sub-ranges covering [begin, end). Returns when all are done.
// Calls from several threads at once share the pool and run side by side.
// Rows must be independent of each other: body may not read what another row writes.
// Small ranges (fewer than minRows rows per thread) run on fewer threads.
void parallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows = 16);

// For tests: called on the creating thread just before the pool starts its thread number i
// (0, 1, ...); a hook that throws acts as a thread that cannot be created. An empty hook ends it.
// When a thread cannot be created, the pool ends and joins the threads it started, and every
// call runs inline on its caller until the thread count is set again.
void setThreadStartHook(std::function<void(int)> hook);

// While one lives, the batches this thread starts come first: idle helpers join them before
// older batches of other threads, and helpers busy elsewhere come over after their current
// block (for work that others wait for, such as the frame pass's own steps). Changes only
// who computes a row, never a byte.
class UrgentRows {
 public:
  UrgentRows();
  ~UrgentRows();
  UrgentRows(const UrgentRows&) = delete;
  UrgentRows& operator=(const UrgentRows&) = delete;

 private:
  bool was_;
};

}  // namespace tavelon
