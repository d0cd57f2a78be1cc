// PSNR of an image against a reference over the inner area (a margin of 5 % on each side, where
// stacks hold no detail either way): psnr IMAGE REFERENCE
#include <cmath>
#include <cstdio>
#include <exception>

#include "app/imagefiles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: psnr IMAGE REFERENCE\n");
    return 2;
  }
  try {
    const tavelon::Bitmap a = tavelon::decodeImageFile(argv[1]), b = tavelon::decodeImageFile(argv[2]);
    if (a.width() != b.width() || a.height() != b.height()) {
      std::fprintf(stderr, "the images differ in size\n");
      return 1;
    }
    const int W = a.width(), H = a.height(), mx = W / 20, my = H / 20;
    double se = 0;
    long n = 0;
    for (int y = my; y < H - my; ++y)
      for (int x = 3 * mx; x < 3 * (W - mx); ++x, ++n) {
        const double d = double(a.row(y)[x]) - b.row(y)[x];
        se += d * d;
      }
    std::printf("%.2f\n", 10 * std::log10(255.0 * 255.0 / (se / n)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
