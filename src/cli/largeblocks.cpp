// Large blocks of tavelon-cli (frame-sized bitmaps) come straight from the system as their own
// mappings, marked for huge pages: a frame of 24 MP then costs a few dozen page faults instead
// of tens of thousands, and a freed frame goes back to the system at once instead of staying
// behind in the arena of the decoding thread that made it. Small blocks use malloc as usual.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kLarge = size_t(1) << 20;  // blocks from 1 MB on get a mapping of their own
constexpr size_t kHeader = 64;              // keeps the block 64-byte aligned
constexpr size_t kHuge = size_t(2) << 20;   // the size of a huge page
constexpr uint64_t kMapped = 0x6d61707065640a01ull, kHeap = 0x686561700a0a0a02ull;

struct Header {
  uint64_t kind;
  size_t length;  // of the whole mapping
};

void* allocate(size_t n) {
  if (n >= kLarge && n < SIZE_MAX - kHeader - 4096) {
    // From a huge-page boundary: the kernel backs only aligned 2 MB ranges with huge pages, so
    // an unaligned start would leave up to 4 MB in small pages. The block is rounded up to whole
    // huge pages when that adds at most 1/32 of it; otherwise its last part below 2 MB stays in
    // small pages.
    const size_t need = n + kHeader, whole = (need + kHuge - 1) & ~(kHuge - 1);
    const size_t length = (whole - need) * 32 <= need ? whole : (need + 4095) & ~size_t(4095);
    void* raw =
        mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + length < start + length + kHuge)
      munmap(reinterpret_cast<void*>(aligned + length), start + kHuge - aligned);
    void* m = reinterpret_cast<void*>(aligned);
    madvise(m, length, MADV_HUGEPAGE);
    auto* h = static_cast<Header*>(m);
    h->kind = kMapped;
    h->length = length;
    return static_cast<char*>(m) + kHeader;
  }
  void* m = std::malloc(n + kHeader);
  if (!m) return nullptr;
  static_cast<Header*>(m)->kind = kHeap;
  return static_cast<char*>(m) + kHeader;
}

void release(void* p) noexcept {
  if (!p) return;
  auto* h = reinterpret_cast<Header*>(static_cast<char*>(p) - kHeader);
  if (h->kind == kMapped)
    munmap(h, h->length);
  else
    std::free(h);
}

void* allocateOrThrow(size_t n) {
  for (;;) {
    if (void* p = allocate(n ? n : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t n) {
  return allocateOrThrow(n);
}
void* operator new[](size_t n) {
  return allocateOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return allocate(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return allocate(n ? n : 1);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
#endif
