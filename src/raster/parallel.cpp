// A small persistent thread pool behind parallelRows. Work is split into contiguous row
// blocks; nested calls from inside a worker run inline so that the pool cannot deadlock.
#include "raster/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelon {
namespace {

thread_local bool inWorker = false;

class Pool {
 public:
  explicit Pool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lk(m_);
      quit_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  int size() const { return static_cast<int>(threads_.size()); }

  // Runs task(i) for i in [0, n) on the pool and the calling thread.
  void run(int n, const std::function<void(int)>& task) {
    std::unique_lock<std::mutex> lk(runM_);  // one batch at a time
    {
      std::lock_guard<std::mutex> g(m_);
      task_ = &task;
      count_ = n;
      next_.store(0);
      pending_ = n;
      error_ = nullptr;
      ++generation_;
    }
    cv_.notify_all();
    bool was = inWorker;
    inWorker = true;  // a nested call from the caller's share runs inline too
    work();
    inWorker = was;
    std::unique_lock<std::mutex> g(m_);
    done_.wait(g, [this] { return pending_ == 0; });
    task_ = nullptr;
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void work() {
    for (;;) {
      int i = next_.fetch_add(1);
      if (i >= count_) return;
      try {
        (*task_)(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(m_);
        if (!error_) error_ = std::current_exception();
      }
      std::lock_guard<std::mutex> g(m_);
      if (--pending_ == 0) done_.notify_all();
    }
  }
  void loop() {
    inWorker = true;
    unsigned long seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return quit_ || (generation_ != seen && task_ != nullptr); });
        if (quit_) return;
        seen = generation_;
      }
      work();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex m_, runM_;
  std::condition_variable cv_, done_;
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int pending_ = 0;
  unsigned long generation_ = 0;
  bool quit_ = false;
  std::exception_ptr error_;
};

std::mutex poolMutex;
int wanted = 0;  // 0: hardware threads
Pool* pool = nullptr;

int hardware() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

void setThreadCount(int n) {
  std::lock_guard<std::mutex> lk(poolMutex);
  wanted = n < 0 ? 0 : n;
  delete pool;
  pool = nullptr;
}

int threadCount() {
  std::lock_guard<std::mutex> lk(poolMutex);
  return wanted == 0 ? hardware() : wanted;
}

void parallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows) {
  if (end <= begin) return;
  int threads = threadCount();
  int rows = end - begin;
  int parts = std::min(threads, std::max(1, rows / std::max(1, minRows)));
  if (parts <= 1 || inWorker) {
    body(begin, end);
    return;
  }
  Pool* p;
  {
    std::lock_guard<std::mutex> lk(poolMutex);
    if (!pool) pool = new Pool(threads - 1);
    p = pool;
  }
  // More blocks than threads evens out uneven rows; the split never changes a byte.
  int blocks = std::min(rows, parts * 4);
  p->run(blocks, [&](int i) {
    int y0 = begin + static_cast<int>(static_cast<long long>(rows) * i / blocks);
    int y1 = begin + static_cast<int>(static_cast<long long>(rows) * (i + 1) / blocks);
    if (y1 > y0) body(y0, y1);
  });
}

}  // namespace tavelon
