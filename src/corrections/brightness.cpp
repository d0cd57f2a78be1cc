// Brightness index and correction, the background-colour guess and the white-balance transform.
#include "corrections/brightness.h"

#include <array>
#include <vector>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "base/error.h"
#include "corrections/averaging.h"
#include "raster/arith.h"
#include "raster/parallel.h"

namespace tavelon {

const char* const kWhiteBalanceTooDark =
    "The target colour is too dark for a white balance (its lightness is 0). "
    "Choose a lighter target colour. No image was changed.";

namespace {

// Blue, green and red of pixel (x, y); a grey byte stands for all three.
std::array<uint8_t, 3> pixelAt(const Bitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.row(y) + static_cast<size_t>(x) * bmp.bytesPerPixel();
  if (bmp.bytesPerPixel() < 3) return {p[0], p[0], p[0]};
  return {p[0], p[1], p[2]};
}

}  // namespace

uint8_t brightnessIndex(const Bitmap& bmp, Random& rng) {
  const int w = bmp.width(), h = bmp.height();
  int64_t s = 0;
  for (int i = 0; i < 1000; ++i) {
    // Samples come from the middle 80 % of each axis, so borders do not count: a height of 100
    // gives rng(80) + 10. The draws are made for an empty bitmap too, whose index is then 0.
    const int row = rng(h * 8 / 10) + h / 10;
    const int col = rng(w * 8 / 10) + w / 10;
    if (bmp.empty()) continue;
    const auto p = pixelAt(bmp, col, row);
    s += 11 * p[0] + 59 * p[1] + 30 * p[2];
  }
  // The weights add up to 100 and there are 1000 samples, so dividing by 300000 yields a third of
  // the weighted mean. A uniform grey of 150 gives 50, and the index runs from 0 to 85.
  return tobyte(Round(static_cast<double>(s) / 300000.0));
}

void shiftBrightness(Bitmap& bmp, int d) {
  if (d == 0) return;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = clampbyte(v + d);
  const int n = bmp.stride();
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* r = bmp.row(y);
      for (int k = 0; k < n; ++k) r[k] = table[r[k]];
    }
  });
}

CorrectionReport Autoadjustbrightness1Click(const BrightnessParams&, AppState& st, UserPort& ui,
                                            Random& rng, const std::string& frameFolder) {
  ImageList& list = st.list;
  list.recount();
  const int total = list.marked;
  if (total < 1) return {};
  // The averaging shows its own progress and closes it; the correction runs without it.
  CorrectionReport report = average(st, ui, frameFolder);
  // The report came from the averaging pass; its count and stop state are reset so that it
  // describes the correction. The loop below does not poll the stop flag, so a stopped averaging
  // still leads to a correction of all marked entries, measured against the partial mean.
  report.frames = 0;
  report.stopped = false;
  saveAsBmpWhenOriginal(st);
  const int target = brightnessIndex(st.bm.mean, rng);
  // The entries to correct, in list order (each is replaced in its place).
  std::vector<int> todo;
  for (int i = 0; i < list.count() && static_cast<int>(todo.size()) < total; ++i)
    if (list.lines[i].compare(0, 3, "[X]") == 0) todo.push_back(i);
  FrameStream frames(st, frameFolder);
  for (size_t k = 0; k < todo.size(); ++k) {
    const int i = todo[k];
    const std::string name = list.nameAt(i);
    frames.load(name);
    if (k + 1 < todo.size()) frames.ahead(list.nameAt(todo[k + 1]));
    const int d = target - brightnessIndex(st.bm.current, rng);
    shiftBrightness(st.bm.current, d);
    frames.save(st.bm.current, "by" + withoutLastFour(name) + st.saveAs);
    list.lines[i] = "[X] " + st.lastGeneratedName;
    report.written.push_back(st.lastGeneratedName);
    ++report.frames;
    st.invalidateCache();
    ui.listChanged();
    ui.pump();
  }
  frames.finish();
  listcaption(list);
  return report;
}

Colour searchbgcolour(const Bitmap& bmp, Random& rng) {
  const int w = bmp.width(), h = bmp.height();
  // Entries 1..199 of the sampled colours (entry 0 unused).
  std::array<std::array<uint8_t, 3>, 200> e{};
  for (int i = 1; i <= 199; ++i) {
    const int row = rng(h);
    const int col = rng(w);
    if (!bmp.empty()) e[i] = pixelAt(bmp, col, row);
  }
  // Green weighs most, then red, then blue. Whole triples are swapped, so the result is a colour
  // that was really sampled, not a mix of channels.
  auto key = [&](int i) { return e[i][0] + 4 * e[i][1] + 2 * e[i][2]; };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 1; i < 199; ++i)
      if (key(i) > key(i + 1)) {
        std::swap(e[i], e[i + 1]);
        swapped = true;
      }
  }
  // Entry 100 is the median of the 199 samples, with 99 on either side, so a small object hardly
  // influences the guess. An empty bitmap gives black.
  return makeColour(e[100][2], e[100][1], e[100][0]);
}

WhiteBalance whiteBalanceFor(Colour target) {
  const int tb = blueOf(target), tg = greenOf(target), tr = redOf(target);
  WhiteBalance wb;
  // The weights add up to 255, so white gives 254. A dark colour need not be black to reach 0:
  // blue 9 alone gives 252 / 256 = 0 and is refused before the divisions below.
  wb.lightness = (28 * tb + 150 * tg + 77 * tr) / 256;
  if (wb.lightness == 0) throw Error(kWhiteBalanceTooDark);
  const int l = wb.lightness;
  // Blue 100, green 128 and red 160 give l = 134 and the coefficients 64, 11 and -49. Applied to
  // that same colour, the shifts are +33, +5 and -25, which leaves the nearly neutral 133, 133,
  // 135.
  wb.kB = 255 * (l - tb) / l;
  wb.kG = 255 * (l - tg) / l;
  wb.kR = 255 * (l - tr) / l;
  return wb;
}

void applyWhiteBalance(Bitmap& bmp, const WhiteBalance& wb) {
  if (bmp.format() != PixelFormat::Bgr24)
    throw Error("The white balance works on 24-bit images only");
  // The shift of each channel for each lightness l (0..254).
  int dB[256], dG[256], dR[256];
  // The shift grows with the lightness, so black stays black.
  for (int l = 0; l < 256; ++l) {
    dB[l] = wb.kB * l / 255;
    dG[l] = wb.kG * l / 255;
    dR[l] = wb.kR * l / 255;
  }
  const int w = bmp.width();
  parallelRows(0, bmp.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.row(y);
      for (int x = 0; x < w; ++x, p += 3) {
        // The lightness has to be taken before the first channel is written, as all three shifts
        // depend on the unchanged pixel.
        const int l = (28 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
        p[0] = clampbyte(p[0] + dB[l]);
        p[1] = clampbyte(p[1] + dG[l]);
        p[2] = clampbyte(p[2] + dR[l]);
      }
    }
  });
}

}  // namespace tavelon
