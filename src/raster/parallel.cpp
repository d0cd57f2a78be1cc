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
thread_local bool urgentThread = false;
thread_local bool inPool = false;  // a thread of the pool (not a caller sharing its batch)

// One call of parallelRows: its blocks, the next block to hand out, and how many blocks and
// helpers are still busy. Each batch has its own counter, so a helper that is late from an
// earlier batch can never take a block of a later one.
struct Batch {
  const std::function<void(int)>* task = nullptr;
  int count = 0;
  std::atomic<int> next{0};
  int pending = 0;  // blocks not finished (guarded by the pool mutex)
  int active = 0;   // helpers inside this batch (guarded by the pool mutex)
  bool urgent = false;
  std::exception_ptr error;
};

class Pool {
 public:
  // A thread that cannot be created (a thread limit, a memory cap) leaves no thread behind:
  // the ones started end and are joined, and the pool has none.
  Pool(int n, const std::function<void(int)>& hook) {
    try {
      threads_.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        if (hook) hook(i);
        threads_.emplace_back([this] { loop(); });
      }
    } catch (...) {
      stop();
      threads_.clear();
    }
  }
  ~Pool() { stop(); }
  int size() const { return static_cast<int>(threads_.size()); }

  // Runs task(i) for i in [0, n) on the pool and the calling thread. Returns when every block
  // is done and every helper has left the batch. Batches of several callers (threads outside
  // the pool) run side by side: an idle helper joins the oldest batch with blocks left.
  void run(int n, const std::function<void(int)>& task) {
    Batch b;
    b.task = &task;
    b.count = n;
    b.pending = n;
    b.urgent = urgentThread;
    {
      std::lock_guard<std::mutex> g(m_);
      batches_.push_back(&b);
      if (b.urgent) ++urgent_;
    }
    cv_.notify_all();
    bool was = inWorker;
    inWorker = true;  // a nested call from the caller's share runs inline too
    work(b);
    inWorker = was;
    {
      std::unique_lock<std::mutex> g(m_);
      done_.wait(g, [&] { return b.pending == 0 && b.active == 0; });
      batches_.erase(std::find(batches_.begin(), batches_.end(), &b));
      if (b.urgent) --urgent_;
    }
    if (b.error) std::rethrow_exception(b.error);
  }

 private:
  void stop() {
    {
      std::lock_guard<std::mutex> lk(m_);
      quit_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  void work(Batch& b) {
    for (;;) {
      int i = b.next.fetch_add(1);
      if (i >= b.count) return;
      try {
        (*b.task)(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(m_);
        if (!b.error) b.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> g(m_);
        if (--b.pending == 0) done_.notify_all();
      }
      // A helper in an ordinary batch goes over to an urgent one with blocks left.
      if (!b.urgent && urgent_.load(std::memory_order_relaxed) > 0 && inPool && urgentOpen())
        return;
    }
  }
  bool urgentOpen() {
    std::lock_guard<std::mutex> g(m_);
    for (Batch* u : batches_)
      if (u->urgent && u->next.load() < u->count) return true;
    return false;
  }
  // The oldest batch with a block not yet handed out (the list is guarded by m_; blocks are
  // handed out without it, so the answer holds only for the moment it is taken).
  Batch* open() const {
    for (Batch* b : batches_)
      if (b->urgent && b->next.load() < b->count) return b;
    for (Batch* b : batches_)
      if (b->next.load() < b->count) return b;
    return nullptr;
  }
  void loop() {
    inWorker = true;
    inPool = true;
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return quit_ || (b = open()) != nullptr; });
        if (quit_) return;
        ++b->active;  // the batch stays listed until its helpers have left
      }
      work(*b);
      std::lock_guard<std::mutex> g(m_);
      if (--b->active == 0 && b->pending == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_, done_;
  std::vector<Batch*> batches_;  // the running batches, oldest first
  std::atomic<int> urgent_{0};   // urgent batches listed
  bool quit_ = false;
};

std::mutex poolMutex;
int wanted = 0;  // 0: hardware threads
Pool* pool = nullptr;
std::function<void(int)> startHook;  // guarded by poolMutex

int hardware() {
  return std::max(1u, std::thread::hardware_concurrency());
}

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
    if (!pool) pool = new Pool(threads - 1, startHook);
    p = pool;
  }
  if (p->size() == 0) {  // no thread could be started
    body(begin, end);
    return;
  }
  // More blocks than threads evens out uneven rows; the split never changes a byte.
  int blocks = std::min(rows, parts * 4);
  p->run(blocks, [&](int i) {
    int y0 = begin + static_cast<int>(static_cast<long long>(rows) * i / blocks);
    int y1 = begin + static_cast<int>(static_cast<long long>(rows) * (i + 1) / blocks);
    if (y1 > y0) body(y0, y1);
  });
}

void setThreadStartHook(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lk(poolMutex);
  startHook = std::move(hook);
}

UrgentRows::UrgentRows() : was_(urgentThread) {
  urgentThread = true;
}
UrgentRows::~UrgentRows() {
  urgentThread = was_;
}

}  // namespace tavelon
