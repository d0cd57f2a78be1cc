// Helpers shared by the codecs: the size limit, the pixel budget and what a file can hold.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

// Guards the decoders against sizes that are invalid, above the pixel budget, or more than the
// file's bytes could code. The budget is one process-wide atomic value, and 0 in it stands for a
// default worked out from physical memory on first use. checkBudget runs the side check first and
// then compares the pixel count; checkHeld is separate and looks only at the byte count. The text
// helpers give the messages one form.
std::atomic<long long> budget{0};  // 0: the default

// "2.7 GB" for the bytes of a 24-bit image of that many pixels.
std::string gigabytes(long long pixels) {
  char text[32];
  // Three bytes a pixel, in units of 10^9 bytes.
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(pixels) * 3 / 1e9);
  return text;
}

std::string sizeText(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

void checkSize(const std::string& name, long long width, long long height) {
  if (width <= 0 || height <= 0)
    throw FileError(name, "invalid image size (" + std::to_string(width) + " x " +
                              std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide)
    throw FileError(name, "image too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + "); at most 65535 pixels a side");
}

long long defaultPixelBudget() {
  static const long long value = [] {
    const long long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // When the system does not tell its memory, 4 GiB is assumed, which gives 134217728 pixels.
    const long long memory = pages > 0 && pageSize > 0 ? pages * pageSize : 4LL << 30;
    // At least 4096 x 4096, at most the largest size a side allows.
    return std::clamp(memory / 32, 4096LL * 4096, static_cast<long long>(kMaxSide) * kMaxSide);
  }();
  return value;
}

long long pixelBudget() {
  // Relaxed order is enough: the number stands alone and no other data is published through it.
  const long long b = budget.load(std::memory_order_relaxed);
  return b > 0 ? b : defaultPixelBudget();
}

void setPixelBudget(long long pixels) {
  // Negative values are stored as 0 too, so they restore the default.
  budget.store(pixels > 0 ? pixels : 0, std::memory_order_relaxed);
}

void checkBudget(const std::string& name, long long width, long long height) {
  // With both sides at most 65535, the products below fit easily in 64 bits.
  checkSize(name, width, height);
  const long long limit = pixelBudget();
  if (width * height <= limit) return;
  char mp[32];
  std::snprintf(mp, sizeof mp, "%.1f", static_cast<double>(limit) / 1e6);
  throw FileError(name, "the file announces " + sizeText(width, height) + " (" +
                            gigabytes(width * height) + "), more than the limit of " + mp +
                            " million pixels (" + gigabytes(limit) + ")");
}

void checkHeld(const std::string& name, long long width, long long height, size_t bytes,
               double perByte, const std::string& what) {
  // Compared as doubles, since perByte may be a fraction and the sides need not have passed
  // checkSize. A perByte of 0 refuses every image of positive size, which the JPEG decoder uses
  // once its own block count has failed.
  if (static_cast<double>(width) * static_cast<double>(height) <=
      static_cast<double>(bytes) * perByte)
    return;
  throw FileError(name, what + ": the file announces " + sizeText(width, height) +
                            ", more than its " + std::to_string(bytes) + " bytes can hold");
}

// Only builds the text; throwing is left to the caller, who knows the file name.
std::string outOfMemoryReason(long long width, long long height) {
  return "not enough memory for an image of " + sizeText(width, height) + " (" +
         gigabytes(width * height) + ")";
}

}  // namespace tavelon::codecs
