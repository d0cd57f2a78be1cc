// Decode times: a 24 MP frame of the demo scene written as JPEG, PNG and TIFF into a temporary
// folder and read back once each, then every real frame under /work/shared/data (if present).
// Usage: bench_decode [DATA_FOLDER]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/codecs/codecs.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"

using namespace tavelon;
namespace fs = std::filesystem;

namespace {

// Measures how long decodeImageFile takes, first on one generated frame stored in three formats
// and then on the real pictures found under a data folder. The generated files are deleted before
// the real ones are looked for, so the early return for a missing folder leaves nothing behind.
// Both parts time a single decode per file and print it through the same report line.
double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void report(const std::string& what, const Bitmap& b, double ms, uintmax_t bytes) {
  // The rate counts pixels, not file bytes: 24 MP in 120 ms is 24 / 0.12 = 200 MP/s, which makes
  // formats of different file size comparable.
  const double mp = b.width() * static_cast<double>(b.height()) / 1e6;
  std::printf("  %-34s %5d x %-5d %8.1f MB %9.1f ms %7.1f MP/s\n", what.c_str(), b.width(),
              b.height(), bytes / 1e6, ms, mp / (ms / 1000));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "/work/shared/data";
  const fs::path tmp =
      fs::temp_directory_path() / ("tavelon-bench-decode-" + std::to_string(::getpid()));
  fs::create_directories(tmp);

  auto t0 = std::chrono::steady_clock::now();
  const Bitmap frame = DemoScene(6000, 4000, 1).frame(0);
  std::printf("24 MP test frame generated in %.0f ms\n", msSince(t0));
  const std::string jpg = (tmp / "frame.jpg").string(), png = (tmp / "frame.png").string(),
                    tif = (tmp / "frame.tif").string();
  t0 = std::chrono::steady_clock::now();
  writeImageFile(frame, jpg, ".jpg");
  std::printf("  write JPEG %.0f ms\n", msSince(t0));
  t0 = std::chrono::steady_clock::now();
  writeImageFile(frame, png, ".png");
  std::printf("  write PNG  %.0f ms\n", msSince(t0));
  {
    // The TIFF is encoded into memory and written by hand. The unnamed stream closes at the end of
    // its statement, so the file is complete before it is decoded.
    codecs::Bytes bytes;
    codecs::encodeTiff(frame, bytes);
    std::ofstream(tif, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::printf("decode, 1 run each:\n");
  for (const auto& [label, path] :
       {std::pair{"JPEG 24 MP", jpg}, {"PNG 24 MP", png}, {"TIFF 24 MP (strips)", tif}}) {
    t0 = std::chrono::steady_clock::now();
    const Bitmap b = decodeImageFile(path);
    report(label, b, msSince(t0), fs::file_size(path));
  }
  fs::remove_all(tmp);

  // A missing folder is a normal case and still ends with status 0.
  if (!fs::is_directory(data)) {
    std::printf("no real frames (%s not found)\n", data.c_str());
    return 0;
  }
  std::printf("real frames under %s:\n", data.c_str());
  std::vector<fs::path> files;
  // Subfolders are searched too, and files are chosen by name extension alone, so one with
  // unreadable content is found out only when decoded.
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (e.is_regular_file() && readableExtension(e.path().filename().string()))
      files.push_back(e.path());
  // Directory iteration has no defined order; sorting keeps the output of two runs comparable line
  // by line.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // Caught per file, so one that cannot be decoded prints its message and the rest are still
    // measured.
    try {
      t0 = std::chrono::steady_clock::now();
      const Bitmap b = decodeImageFile(f.string());
      report(f.parent_path().filename().string() + "/" + f.filename().string(), b, msSince(t0),
             fs::file_size(f));
    } catch (const std::exception& e) {
      std::printf("  %s: %s\n", f.string().c_str(), e.what());
    }
  }
  return 0;
}
