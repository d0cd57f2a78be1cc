// Splitting a multi-page TIFF stack into 8-bit page files, with one scale for all 16-bit pages.
#include "app/tiffpages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/codecs/codecs.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"

namespace tavelon {

namespace {

// Splits a TIFF stack in two passes over the same bytes. The first decodes the pages to find the
// smallest and largest 16-bit sample of the whole stack; the second decodes them again, converts
// each with that one range through eightBit, and writes it under its tiffPageName. The range must
// be complete before the first page is written, or equal samples could get different greys in
// different frames. A failure in the second pass removes the files written so far.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool tiffName(const std::string& name) {
  const std::string l = lower(name);
  auto ends = [&](const char* e) {
    const std::string t(e);
    return l.size() > t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0;
  };
  return ends(".tif") || ends(".tiff");
}

bool regularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One page as an 8-bit bitmap: grey as Grey8, colour as Bgr24.
Bitmap eightBit(const codecs::TiffPage& p, bool scaled, uint16_t low, uint16_t high) {
  Bitmap out(p.width, p.height, p.channels == 1 ? PixelFormat::Grey8 : PixelFormat::Bgr24);
  const double range = static_cast<double>(high) - low;
  // With low 1000 and high 5000, a sample of 2000 gives 1000 * 255 / 4000 = 63.75 and so 64. A
  // range of zero would divide by zero, so a flat stack uses the full 16-bit scale, where 51400
  // gives 200.
  auto byte = [&](uint16_t v) -> uint8_t {
    if (p.bits == 8) return static_cast<uint8_t>(v);
    if (!scaled || range <= 0) return static_cast<uint8_t>(Round(v * 255.0 / 65535.0));
    return clampbyte(Round((static_cast<double>(v) - low) * 255.0 / range));
  };
  const uint16_t* s = p.samples.data();
  for (int y = 0; y < p.height; ++y) {
    uint8_t* t = out.row(y);
    if (p.channels == 1) {
      for (int x = 0; x < p.width; ++x) t[x] = byte(*s++);
    } else {
      // The samples come as red, green, blue and the bitmap stores blue first, so the outer two
      // change places.
      for (int x = 0; x < p.width; ++x, s += 3, t += 3) {
        t[0] = byte(s[2]);
        t[1] = byte(s[1]);
        t[2] = byte(s[0]);
      }
    }
  }
  return out;
}

}  // namespace

std::string tiffPageName(const std::string& stackName, int index) {
  const size_t dot = stackName.rfind('.');
  const std::string stem = dot == std::string::npos ? stackName : stackName.substr(0, dot);
  char number[16];
  std::snprintf(number, sizeof number, "_p%03d", index + 1);
  return stem + number + ".tif";
}

bool isTiffStack(const std::string& path) {
  // The name and file type are tested first, so other files are not opened as TIFF at all.
  if (!tiffName(path) || !regularFile(path)) return false;
  try {
    return codecs::tiffFilePages(path).size() >= 2;
  } catch (const Error&) {
    return false;
  }
}

TiffStackSplit splitTiffStack(const std::string& stackPath, const std::string& outFolder) {
  const codecs::Bytes data = readFileContents(stackPath);
  const std::vector<int> pages = codecs::tiffPages(data, stackPath);
  if (pages.size() > static_cast<size_t>(kMaxStackPages))
    throw FileError(stackPath, "the stack has " + std::to_string(pages.size()) +
                                   " pages; at most " + std::to_string(kMaxStackPages) +
                                   " are split");
  const std::string stackName = std::filesystem::path(stackPath).filename().string();

  // The stack's own range of 16-bit samples, over every page.
  TiffStackSplit split;
  // The start values are the wrong way round on purpose: the first sample seen replaces both.
  uint16_t low = 65535, high = 0;
  for (int dir : pages) {
    const codecs::TiffPage p = codecs::decodeTiffPage(data, dir, stackPath);
    // Pages with 8-bit samples are copied unscaled and must not widen the range.
    if (p.bits != 16) continue;
    split.scaled = true;
    const auto [lo, hi] = std::minmax_element(p.samples.begin(), p.samples.end());
    // For a page without samples both iterators are the end and must not be dereferenced.
    if (lo != p.samples.end()) {
      low = std::min(low, *lo);
      high = std::max(high, *hi);
    }
  }
  if (split.scaled) {
    split.low = low;
    split.high = high;
  }

  std::vector<std::string> ours;  // the files written here, removed again on a failure
  try {
    for (size_t i = 0; i < pages.size(); ++i) {
      // Decoding again means that only one page's samples are held at a time, however long the
      // stack is.
      const codecs::TiffPage p = codecs::decodeTiffPage(data, pages[i], stackPath);
      codecs::Bytes bytes;
      codecs::encodeTiff(eightBit(p, split.scaled, split.low, split.high), bytes);
      const std::string name = tiffPageName(stackName, static_cast<int>(i));
      const std::string path = outFolder + name;
      std::error_code ec;
      // The status of the link itself is asked for, so a symbolic link whose target is gone still
      // counts as present and is not written through.
      if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        bool same = false;
        try {
          // Comparing whole contents lets the same stack be split again without an error. A file
          // that cannot be read counts as different, so it is refused and not replaced.
          same = readFileContents(path) == bytes;
        } catch (const Error&) {
        }
        if (!same)
          throw FileError(path, "a file of this name is there already; the page of " + stackName +
                                    " is not written over it");
      } else {
        writeFileContents(path, bytes);
        // Only files created by this call are recorded; an identical page found in place is not,
        // so the clean-up below leaves it alone.
        ours.push_back(path);
        ++split.written;
      }
      split.names.push_back(name);
    }
  } catch (...) {
    for (const std::string& path : ours) ::unlink(path.c_str());
    throw;
  }
  return split;
}

}  // namespace tavelon
