// The parallel-rows helper covers every row exactly once, whatever the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/parallel.h"

using namespace tavelon;

TEST(ParallelRows, CoversEachRowOnceForAnyThreadCount) {
  for (int threads : {1, 2, 3, 8, 0}) {
    setThreadCount(threads);
    for (int rows : {0, 1, 5, 17, 1000}) {
      std::vector<std::atomic<int>> hits(rows);
      parallelRows(
          0, rows,
          [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) hits[y]++;
            // A nested call runs inline and still covers its own range.
            std::atomic<int> inner{0};
            parallelRows(
                0, 10, [&](int a, int b) { inner += b - a; }, 1);
            EXPECT_EQ(inner.load(), 10);
          },
          1);
      for (int y = 0; y < rows; ++y)
        EXPECT_EQ(hits[y].load(), 1) << "row " << y << " threads " << threads;
    }
  }
  setThreadCount(0);
}

TEST(ParallelRows, PassesExceptionsToTheCaller) {
  setThreadCount(4);
  EXPECT_THROW(parallelRows(
                   0, 100,
                   [](int y0, int) {
                     if (y0 > 0) throw std::runtime_error("x");
                   },
                   1),
               std::runtime_error);
  setThreadCount(0);
}

// Many short calls in a row: a helper still leaving one call must never take a block of the
// next (which ran blocks twice or left the caller waiting for ever).
TEST(ParallelRows, BackToBackCallsRunEachBlockOnce) {
  setThreadCount(8);
  auto done = std::async(std::launch::async, [] {
    long wrong = 0;
    for (int it = 0; it < 20000; ++it) {
      const int rows = 4 + (it * 7) % 60;
      std::vector<std::atomic<int>> hits(rows);
      parallelRows(
          0, rows,
          [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) hits[y]++;
          },
          1);
      for (int y = 0; y < rows; ++y) wrong += hits[y].load() != 1;
    }
    return wrong;
  });
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "parallelRows did not return";
    std::abort();  // a helper thread is stuck; nothing else can run
  }
  EXPECT_EQ(done.get(), 0);
  setThreadCount(0);
}

// Calls from several threads at once run side by side on the pool: each still covers its own
// rows exactly once, and none waits for ever.
TEST(ParallelRows, ConcurrentCallersEachCoverTheirRowsOnce) {
  setThreadCount(6);
  // Callers 0 and 2 mark their batches urgent: helpers leave the others' batches for them.
  auto caller = [](int seed) {
    std::unique_ptr<UrgentRows> urgent;
    if (seed % 2 == 0) urgent = std::make_unique<UrgentRows>();
    long wrong = 0;
    for (int it = 0; it < 3000; ++it) {
      const int rows = 3 + (it * 13 + seed) % 90;
      std::vector<std::atomic<int>> hits(rows);
      parallelRows(
          0, rows,
          [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) hits[y]++;
          },
          1);
      for (int y = 0; y < rows; ++y) wrong += hits[y].load() != 1;
    }
    return wrong;
  };
  auto all = std::async(std::launch::async, [&] {
    std::vector<std::future<long>> callers;
    for (int c = 0; c < 4; ++c) callers.push_back(std::async(std::launch::async, caller, c));
    long wrong = 0;
    for (auto& f : callers) wrong += f.get();
    return wrong;
  });
  if (all.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "concurrent parallelRows calls did not return";
    std::abort();
  }
  EXPECT_EQ(all.get(), 0);
  setThreadCount(0);
}

// A pool whose third thread cannot be created (a thread limit, a memory cap) joins the two it
// started and runs every call inline: the work is done once, on the caller, and nothing waits.
TEST(ParallelRows, APoolThatCannotStartItsThirdThreadRunsTheWorkInline) {
  std::vector<int> started;
  setThreadStartHook([&](int i) {
    started.push_back(i);
    if (i == 2)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  setThreadCount(8);
  auto done = std::async(std::launch::async, [] {
    const auto caller = std::this_thread::get_id();
    long wrong = 0;
    for (int it = 0; it < 3; ++it) {
      std::vector<std::atomic<int>> hits(1000);
      parallelRows(
          0, 1000,
          [&](int y0, int y1) {
            wrong += std::this_thread::get_id() != caller;
            for (int y = y0; y < y1; ++y) hits[y]++;
          },
          1);
      for (auto& h : hits) wrong += h.load() != 1;
    }
    return wrong;
  });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "parallelRows did not return after a failed thread start";
    std::abort();
  }
  EXPECT_EQ(done.get(), 0);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));  // tried once, not on every call
  setThreadStartHook({});
  setThreadCount(0);
  // With threads again, the pool works as before.
  std::vector<std::atomic<int>> hits(500);
  parallelRows(
      0, 500,
      [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) hits[y]++;
      },
      1);
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}
