// Microscope stacks: a multi-page TIFF file holding a focus series is split into one 8-bit TIFF
// file per page, the frames of the series. 16-bit pages take one scale for the whole stack, from
// its own minimum and maximum, so that brightness stays comparable between frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tavelon {

// At most this many pages are split (the page number in the names has three digits).
constexpr int kMaxStackPages = 999;

// The file name of page index (0 first) of the stack named stackName: the name without its
// extension + "_p" + the page number from 001 in three digits + ".tif".
std::string tiffPageName(const std::string& stackName, int index);

// True when path is a regular file with a TIFF name (".tif", ".tiff") holding two or more
// full-resolution pages. Only the file's directories are read; a file that is no readable TIFF
// is no stack (loading it reports why).
bool isTiffStack(const std::string& path);

struct TiffStackSplit {
  std::vector<std::string> names;  // the page files (names without folder), in page order
  int written = 0;                 // files written; the others were there already, the same
  bool scaled = false;             // 16-bit pages were scaled with [low, high] to 0...255
  uint16_t low = 0, high = 0;
};
// Writes every page of the stack at stackPath as outFolder (ending in '/') + tiffPageName: grey
// pages as 8-bit grey, colour pages as 8-bit RGB, 8-bit samples as they are and 16-bit ones as
// Round((v - low) * 255 / (high - low)) with low and high the smallest and largest 16-bit sample
// of the whole stack (when high = low, v * 255 / 65535 rounded). A page file that exists already
// with the same bytes is kept; one with other bytes is never replaced: FileError naming it, and the
// files this split wrote are removed again. A stack of more than kMaxStackPages pages, a page that
// does not decode and write errors throw FileError.
TiffStackSplit splitTiffStack(const std::string& stackPath, const std::string& outFolder);

}  // namespace tavelon
