// Test helpers shared by all suites: a temporary folder that removes itself, running the CLI,
// and small bitmaps built in code.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/cpu.h"

namespace tavelon::test {

// A fresh folder under the system's temporary folder; removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as a list folder: with a trailing '/'.
  std::string folder() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CliResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs tavelon-cli with the arguments (no shell involved) and collects its output.
CliResult runCli(const std::vector<std::string>& args);

// A bitmap whose bytes follow a simple deterministic pattern (seeded), for kernel checks.
Bitmap patternBitmap(int w, int h, PixelFormat f = PixelFormat::Bgr24, unsigned seed = 1);

// Turns the wider vector paths off (false) or leaves them on for its lifetime: the kernels'
// fast and plain forms are compared this way.
struct VectorPaths {
  explicit VectorPaths(bool on) { setVectorPaths(on); }
  ~VectorPaths() { setVectorPaths(true); }
  VectorPaths(const VectorPaths&) = delete;
  VectorPaths& operator=(const VectorPaths&) = delete;
};

// Writes / reads a whole file as bytes.
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

}  // namespace tavelon::test
