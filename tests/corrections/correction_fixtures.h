// Fixtures of the series-correction tests: a port that records what a run shows, and a folder
// of small BMP frames (lossless, so every byte can be compared) entered into the image list.
#pragma once
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "raster/bitmap.h"
#include "support/fixtures.h"

namespace tavelon::test {

class ScriptPort : public UserPort {
 public:
  std::vector<std::string> informs, errors, resultCaptions, imageCaptions;
  std::vector<std::string> labels;  // progress label at each start
  int starts = 0, readies = 0, pumps = 0, listChanges = 0;
  std::function<void()> onPump;
  explicit ScriptPort(const AppState* st = nullptr) : st_(st) {}
  Answer confirm(const std::string&, Buttons) override { return Answer::No; }
  void inform(const std::string& t) override { informs.push_back(t); }
  void showError(const std::string& t) override { errors.push_back(t); }
  void progressStart() override {
    ++starts;
    if (st_) labels.push_back(st_->progressLabel);
  }
  void progressReady() override { ++readies; }
  void pump() override {
    ++pumps;
    if (onPump) onPump();
  }
  void showResult(const Bitmap&, const std::string& c) override { resultCaptions.push_back(c); }
  void showImage(const Bitmap&, const std::string& c) override { imageCaptions.push_back(c); }
  void listChanged() override { ++listChanges; }

 private:
  const AppState* st_;
};

// Every pixel (blue, green, red).
inline Bitmap solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.row(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return bmp;
}

// One byte value everywhere.
inline Bitmap grey(int w, int h, uint8_t v) {
  return solid(w, h, v, v, v);
}

struct SeriesFolder {
  TempDir dir;
  AppState st;
  SeriesFolder() {
    st.list.folder = dir.folder();
    st.saveAs = "asis";
  }
  // Writes the frame as a BMP file and appends its entry.
  void add(const std::string& name, const Bitmap& frame, bool marked = true) {
    writeImageFile(frame, dir.file(name), ".bmp");
    st.list.lines.push_back((marked ? "[X] " : "[_] ") + name);
    st.list.recount();
  }
  Bitmap read(const std::string& name) const { return decodeImageFile(dir.file(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out.insert(e.path().filename().string());
    return out;
  }
};

}  // namespace tavelon::test
