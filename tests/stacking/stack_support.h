// Helpers of the stacking tests: a small series written into a temporary folder and put into
// the image list, all marked, and a port that records what a run showed and can stop it.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "support/fixtures.h"

namespace tavelon::test {

// Writes the frames as name_01.bmp ... into dir and lists them, all marked, in that order.
inline std::vector<std::string> listSeries(AppState& st, const TempDir& dir,
                                           const std::vector<Bitmap>& frames,
                                           const std::string& stem = "img_",
                                           const std::string& ext = ".bmp") {
  std::vector<std::string> names;
  st.list.folder = dir.folder();
  for (size_t i = 0; i < frames.size(); ++i) {
    std::string n = stem + (i + 1 < 10 ? "000" : "00") + std::to_string(i + 1) + ext;
    writeImageFile(frames[i], dir.file(n), ext);
    st.list.addMarked(n);
    names.push_back(n);
  }
  return names;
}

// Records progress and shown bitmaps; onPump runs once per frame (to set the stop flag).
class RecordingPort : public SilentPort {
 public:
  int pumps = 0, starts = 0, readies = 0;
  std::vector<std::string> resultCaptions, imageCaptions;
  std::function<void(int)> onPump;
  void progressStart() override { ++starts; }
  void progressReady() override { ++readies; }
  void pump() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void showResult(const Bitmap&, const std::string& c) override { resultCaptions.push_back(c); }
  void showImage(const Bitmap&, const std::string& c) override { imageCaptions.push_back(c); }
};

// FNV-1a of a byte string, for pinning outputs.
inline uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}
inline uint64_t fnv1a(const Bitmap& b) {
  return fnv1a(std::string(reinterpret_cast<const char*>(b.data()), b.byteCount()));
}

}  // namespace tavelon::test
