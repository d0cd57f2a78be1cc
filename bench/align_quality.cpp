// How well a series was aligned: for the given source frames and their xy copies (same folder,
// "xy" + name), the mean absolute difference of neighbouring frames over the central 60 %,
// before and after. Optionally writes a PNG of first and last frame blended 50:50, before and
// after, side by side (ghosting shows as double edges).
//   align_quality [--blend OUT.png] FILE...
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/imagefiles.h"

using namespace tavelon;

namespace {

double mad(const Bitmap& a, const Bitmap& b) {
  const int x0 = a.width() / 5, x1 = a.width() - x0, y0 = a.height() / 5, y1 = a.height() - y0;
  double s = 0;
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x, ++n) s += std::abs(a.row(y)[x] - b.row(y)[x]);
  return n ? s / static_cast<double>(n) : 0;
}

std::string xyOf(const std::string& path) {
  const std::filesystem::path p(path);
  return (p.parent_path() / ("xy" + p.filename().string())).string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string blend;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--blend" && i + 1 < argc)
      blend = argv[++i];
    else
      files.push_back(a);
  }
  if (files.size() < 2) {
    std::fprintf(stderr, "usage: align_quality [--blend OUT.png] FILE...\n");
    return 2;
  }
  try {
    double sumBefore = 0, sumAfter = 0;
    Bitmap prev = decodeImageFile(files[0]), prevXy = decodeImageFile(xyOf(files[0]));
    const Bitmap first = prev, firstXy = prevXy;
    Bitmap cur, curXy;
    for (size_t i = 1; i < files.size(); ++i) {
      cur = decodeImageFile(files[i]);
      curXy = decodeImageFile(xyOf(files[i]));
      const double b = mad(prev, cur), a = mad(prevXy, curXy);
      sumBefore += b;
      sumAfter += a;
      std::printf("%s -> %s: %.2f before, %.2f after\n", files[i - 1].c_str(), files[i].c_str(), b,
                  a);
      prev.swap(cur);
      prevXy.swap(curXy);
    }
    const double n = static_cast<double>(files.size() - 1);
    std::printf(
        "mean neighbour difference %.2f before, %.2f after; first to last %.2f before, "
        "%.2f after\n",
        sumBefore / n, sumAfter / n, mad(first, prev), mad(firstXy, prevXy));
    if (!blend.empty()) {
      const int w = first.width(), h = first.height();
      Bitmap out(2 * w, h, PixelFormat::Bgr24);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
          out.row(y)[x] = static_cast<uint8_t>((first.row(y)[x] + prev.row(y)[x] + 1) / 2);
          out.row(y)[w * 3 + x] =
              static_cast<uint8_t>((firstXy.row(y)[x] + prevXy.row(y)[x] + 1) / 2);
        }
      writeImageFile(out, blend, ".png");
      std::printf("wrote %s (left: before, right: after)\n", blend.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "align_quality: %s\n", e.what());
    return 1;
  }
  return 0;
}
