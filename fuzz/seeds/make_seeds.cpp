// Writes the seed corpora of the fuzz targets: small valid files of every layout the decoders
// read, made with the core's own encoders (and a tiny DNG made in code), one folder per format
// (bmp, jpeg, png, gif, tiff, raw) and "all" with every file, into the folder given as the only
// argument.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/codecs/codecs.h"
#include "support/tinydng.h"

using namespace tavelon;
using namespace tavelon::codecs;
namespace fs = std::filesystem;

namespace {

Bitmap pattern(int w, int h, PixelFormat f) {
  Bitmap b(w, h, f);
  const int n = b.bytesPerPixel();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * n; ++x) b.row(y)[x] = static_cast<uint8_t>(x * 37 + y * 11 + (x ^ y));
  return b;
}

fs::path root;

void put(const std::string& format, const std::string& name, const Bytes& bytes) {
  for (const std::string& dir : {format, std::string("all")}) {
    fs::create_directories(root / dir);
    std::ofstream(root / dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];
  const Bitmap rgb = pattern(19, 13, PixelFormat::Bgr24), grey = pattern(9, 7, PixelFormat::Grey8),
               rgba = pattern(11, 5, PixelFormat::Bgra32),
               tall = pattern(24, 70, PixelFormat::Bgr24);
  Bytes b;
  auto fresh = [&]() -> Bytes& {
    b.clear();
    return b;
  };
  encodeBmp(rgb, fresh());
  put("bmp", "rgb.bmp", b);
  encodeBmp(rgba, fresh());
  put("bmp", "rgba.bmp", b);
  encodeJpeg(rgb, fresh(), 90, 1000);
  put("jpeg", "one.jpg", b);
  encodeJpeg(tall, fresh(), 75, 16);  // restart intervals: decoded in pieces
  put("jpeg", "pieces.jpg", b);
  encodePng(rgb, fresh());
  put("png", "rgb.png", b);
  encodePng(grey, fresh(), {true, false, true});
  put("png", "grey16i.png", b);
  encodePng(grey, fresh(), {false, true, false});
  put("png", "palette.png", b);
  encodePng(rgba, fresh());
  put("png", "rgba.png", b);
  encodeGif(rgb, fresh());
  put("gif", "rgb.gif", b);
  struct Tiff {
    const char* name;
    const Bitmap* image;
    TiffOptions options;
  };
  const Tiff tiffs[] = {{"rgb.tif", &rgb, {}},
                        {"tiles16.tif", &rgb, {true, true, true, 1, false, false}},
                        {"pages.tif", &grey, {false, false, false, 2, true, false}},
                        {"palette.tif", &grey, {false, false, true, 1, false, true}},
                        {"rgba.tif", &rgba, {}}};
  for (const Tiff& t : tiffs) {
    encodeTiff(*t.image, fresh(), t.options);
    put("tiff", t.name, b);
    put("raw", std::string(t.name) + ".dng", b);  // TIFF-structured, as raw files are
  }
  const std::vector<uint8_t> dng = test::tinyDng(24, 16);
  put("raw", "bayer.dng", Bytes(dng.begin(), dng.end()));
  return 0;
}
