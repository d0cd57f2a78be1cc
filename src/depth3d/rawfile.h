// Whole-file byte access for the outputs made of raw JPEG streams and animations: reading a
// file into memory and writing a new one under a temporary name that is renamed into place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavelon {

using ByteBuffer = std::vector<uint8_t>;

// The whole regular file. Throws FileError naming the path and the reason.
ByteBuffer readFileBytes(const std::string& path);

// A file written piece by piece into a temporary file beside the target; commit() renames it
// into place. Destroyed without commit() (an error on the way), it removes the temporary file
// and leaves the target as it was. Write errors throw FileError naming the target.
class StagedFile {
 public:
  explicit StagedFile(const std::string& path);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void write(const uint8_t* data, size_t n);
  void write(const ByteBuffer& bytes) { write(bytes.data(), bytes.size()); }
  // Bytes written so far.
  size_t size() const { return written_; }
  void commit();

 private:
  std::string path_, temp_;
  int fd_ = -1;
  size_t written_ = 0;
};

// Writes bytes to path through a StagedFile.
void writeFileBytes(const std::string& path, const ByteBuffer& bytes);

}  // namespace tavelon
