// The in-memory bitmap of every image operation: rows from 0 at the top, addressed directly,
// 24-bit pixels as blue, green, red; 8-bit grey; 32-bit blue, green, red, alpha.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavelon {

// The allocator of bitmap storage: growing by resize leaves new bytes as they come (no fill),
// so a buffer that is written whole next is touched first by the threads that write it.
// Filling with a value (assign, resize with a value) works as usual.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

enum class PixelFormat : uint8_t { Grey8 = 1, Bgr24 = 3, Bgra32 = 4 };

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, PixelFormat format = PixelFormat::Bgr24) {
    reset(width, height, format);
  }
  Bitmap(const Bitmap&) = default;
  Bitmap& operator=(const Bitmap&) = default;
  // A bitmap moved from is empty (0 x 0), never a size without pixels.
  Bitmap(Bitmap&& o) noexcept : w_(o.w_), h_(o.h_), fmt_(o.fmt_), data_(std::move(o.data_)) {
    o.w_ = o.h_ = 0;
    o.data_.clear();
  }
  Bitmap& operator=(Bitmap&& o) noexcept {
    if (this != &o) {
      w_ = o.w_;
      h_ = o.h_;
      fmt_ = o.fmt_;
      data_ = std::move(o.data_);
      o.w_ = o.h_ = 0;
      o.data_.clear();
    }
    return *this;
  }

  int width() const { return w_; }
  int height() const { return h_; }
  PixelFormat format() const { return fmt_; }
  int bytesPerPixel() const { return static_cast<int>(fmt_); }
  // Bytes of one row; rows are packed without padding.
  int stride() const { return w_ * bytesPerPixel(); }
  bool empty() const { return w_ == 0 || h_ == 0; }

  uint8_t* row(int y) { return data_.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return data_.data() + static_cast<size_t>(y) * stride(); }
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }
  size_t byteCount() const { return data_.size(); }

  // New size and format; every byte becomes 0. Keeps the allocation when it is large enough.
  void reset(int width, int height, PixelFormat format = PixelFormat::Bgr24) {
    w_ = width < 0 ? 0 : width;
    h_ = height < 0 ? 0 : height;
    fmt_ = format;
    data_.assign(static_cast<size_t>(w_) * h_ * bytesPerPixel(), 0);
  }
  // Like reset, but the content is left undefined (for buffers that are written whole next):
  // bytes added by growing are not filled.
  void resizeUninitialised(int width, int height, PixelFormat format = PixelFormat::Bgr24) {
    w_ = width < 0 ? 0 : width;
    h_ = height < 0 ? 0 : height;
    fmt_ = format;
    data_.resize(static_cast<size_t>(w_) * h_ * bytesPerPixel());
  }
  void clear() { std::memset(data_.data(), 0, data_.size()); }
  void release() {
    w_ = h_ = 0;
    data_.clear();
    data_.shrink_to_fit();
  }
  void swap(Bitmap& o) noexcept {
    std::swap(w_, o.w_);
    std::swap(h_, o.h_);
    std::swap(fmt_, o.fmt_);
    data_.swap(o.data_);
  }
  bool operator==(const Bitmap& o) const {
    return w_ == o.w_ && h_ == o.h_ && fmt_ == o.fmt_ && data_ == o.data_;
  }

 private:
  int w_ = 0, h_ = 0;
  PixelFormat fmt_ = PixelFormat::Bgr24;
  std::vector<uint8_t, DefaultInitAllocator<uint8_t>> data_;
};

// A 24-bit copy of any bitmap: grey bytes go to all three channels, alpha is dropped.
Bitmap toBgr24(const Bitmap& bmp);

// A colour as one value: red in the low byte, then green, then blue.
using Colour = uint32_t;
inline Colour makeColour(uint8_t r, uint8_t g, uint8_t b) {
  return r | (g << 8) | (uint32_t(b) << 16);
}
inline uint8_t redOf(Colour c) {
  return c & 0xFF;
}
inline uint8_t greenOf(Colour c) {
  return (c >> 8) & 0xFF;
}
inline uint8_t blueOf(Colour c) {
  return (c >> 16) & 0xFF;
}

}  // namespace tavelon
