// The "Set background etc." run in its three modes and "Divide by 1st image".
#include "corrections/background.h"

#include <algorithm>
#include <cmath>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "base/error.h"
#include "corrections/brightness.h"
#include "raster/arith.h"
#include "raster/parallel.h"

namespace tavelon {

namespace {

std::string sizeOf(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// A frame that is not Bgr24 is refused too, even at the right size, because the reference data
// holds one value for each blue, green and red byte.
void checkSameSize(const Bitmap& frame, int w, int h, const char* what) {
  if (frame.width() != w || frame.height() != h || frame.format() != PixelFormat::Bgr24)
    throw SizeError(std::string("The image (") + sizeOf(frame.width(), frame.height()) +
                    ") does not match the " + what + " (" + sizeOf(w, h) + ")");
}

// Shifts held at the sizes that already limit every byte: +256 (adds), -257 (subtracts).
int16_t heldShift(int64_t s) {
  // The clamp works on the 64-bit value before the narrowing; a cast alone could wrap a huge shift
  // to the opposite sign.
  return static_cast<int16_t>(std::clamp<int64_t>(s, -257, 256));
}

// Rows lie packed at width * 3 shifts, so code that steps through the plane by stride() needs a
// stride of exactly that, without padding.
DifferencePlane planeLike(const Bitmap& first) {
  if (first.format() != PixelFormat::Bgr24) throw Error("The first image must be a 24-bit image");
  DifferencePlane d;
  d.width = first.width();
  d.height = first.height();
  d.shift.resize(static_cast<size_t>(d.width) * 3 * d.height);
  return d;
}

const char* const kResultCaption = "TAVELON: R e s u l t  ";
const char* const kImageCaption = "TAVELON: I m a g e  ";

}  // namespace

int64_t factorFromText(const std::string& text, bool decimalComma) {
  const double v = strToFloat(text, decimalComma) * 256;
  const double held = 4294967296.0;  // 2^32: larger factors change no byte further
  // "0.5" gives 128 and "-1" gives -256. Clamping before Round keeps the result within int64_t,
  // and the later products with a byte (at most 2^32 * 255) fit as well.
  return Round(std::clamp(v, -held, held));
}

DifferencePlane addSubtractDifference(const Bitmap& first, int64_t factor) {
  DifferencePlane d = planeLike(first);
  int16_t table[256];
  for (int64_t b = 0; b < 256; ++b) {
    // Zero takes the subtracting branch, where the set bit makes the shift at least 1 in size,
    // even for b = 0. With F = 128, b = 103 gives 51 and then +50; with F = -256, b = 100 gives
    // 100 and then -101.
    if (factor > 0)
      table[b] = heldShift(((factor * b) / 256) & ~int64_t{1});
    else
      table[b] = heldShift(-(((-factor) * b / 256) | 1));
  }
  const int n = first.stride();
  parallelRows(0, d.height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = first.row(y);
      int16_t* o = d.shift.data() + static_cast<size_t>(y) * n;
      for (int k = 0; k < n; ++k) o[k] = table[s[k]];
    }
  });
  return d;
}

DifferencePlane backgroundDifference(const Bitmap& first, Colour target, int64_t factor) {
  DifferencePlane d = planeLike(first);
  // The sign of the factor is dropped: the side of the target on which a byte lies already decides
  // between adding and subtracting.
  const int64_t f = factor < 0 ? -factor : factor;
  const int t[3] = {blueOf(target), greenOf(target), redOf(target)};
  // Per channel and first-image byte: m with its parity, then the shift (m |F|) div 256.
  int16_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 256; ++b) {
      // A byte equal to the target counts as above it and gets m = 1. With target 128 and F =
      // -256, byte 200 gives m = 73 and ends at 127; byte 101 gives m = 26 and also ends at 127.
      // The parity is set before the scaling, so the shift itself can be odd or even: F = 128
      // turns m = 73 into -36.
      if (b >= t[c]) {
        const int64_t m = (b - t[c]) | 1;
        table[c][b] = heldShift(-(m * f / 256));
      } else {
        const int64_t m = (t[c] - b) & ~1;
        table[c][b] = heldShift(m * f / 256);
      }
    }
  const int w = d.width;
  parallelRows(0, d.height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = first.row(y);
      int16_t* o = d.shift.data() + static_cast<size_t>(y) * w * 3;
      for (int x = 0; x < w; ++x, s += 3, o += 3) {
        o[0] = table[0][s[0]];
        o[1] = table[1][s[1]];
        o[2] = table[2][s[2]];
      }
    }
  });
  return d;
}

void applyDifference(Bitmap& frame, const DifferencePlane& diff) {
  checkSameSize(frame, diff.width, diff.height, "first image of the series");
  const int n = frame.stride();
  parallelRows(0, frame.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* __restrict v = frame.row(y);
      const int16_t* __restrict s = diff.shift.data() + static_cast<size_t>(y) * n;
      // The sum is formed in int and lies between -257 and 511, so it cannot wrap before clampbyte
      // limits it.
      for (int k = 0; k < n; ++k) v[k] = clampbyte(v[k] + s[k]);
    }
  });
}

BackgroundOpening openBackgroundPanel(AppState& st, uint8_t mode) {
  BackgroundOpening o;
  st.list.recount();
  const int needs = mode == kOpWhiteBalance ? 1 : 2;
  if (st.list.marked < needs) return o;
  switch (mode) {
    case kOpSetBackground:
      o.caption = "Set background/flat field";
      break;
    case kOpAddSubtract:
      o.caption = "Add or subtract 1st image";
      break;
    case kOpWhiteBalance:
      o.caption = "Set white balance";
      break;
    default:
      // An unknown mode leaves here, before lastOperationKind is touched.
      return o;
  }
  o.opens = true;
  // This comparison has to stay ahead of the assignment below; after it the two kinds would be
  // equal and the target would never be guessed.
  o.guessTarget = mode != kOpAddSubtract && st.lastOperationKind != mode;
  st.lastOperationKind = mode;
  return o;
}

CorrectionReport BnGObgClick(const BackgroundParams& p, AppState& st, UserPort& ui,
                             const std::string& frameFolder) {
  CorrectionReport report;
  ImageList& list = st.list;
  list.recount();
  const int first = nextMarked(list, 0);
  if (list.marked < 1 || first < 0) return report;
  if (p.mode != kOpSetBackground && p.mode != kOpAddSubtract && p.mode != kOpWhiteBalance)
    throw Error("The panel has no run for operation kind " + std::to_string(p.mode));
  CorrectionProgress progress(st, ui, "Background correction", list.marked);
  // The factor text is parsed in mode 10 too, although only the other modes use the number. This
  // and whiteBalanceFor can throw, so both run before the save-as extension changes and before a
  // frame is loaded.
  const int64_t factor = factorFromText(p.factorText, st.decimalComma);
  WhiteBalance wb;
  if (p.mode == kOpWhiteBalance) wb = whiteBalanceFor(p.target);
  report.ran = true;
  saveAsBmpWhenOriginal(st);

  FrameStream frames(st, frameFolder);
  frames.load(list.nameAt(first));
  // The plane is built from st.bm.current straight after the load, because the loop loads the
  // following frames over it. In mode 10 it stays empty.
  DifferencePlane diff;
  if (p.mode == kOpAddSubtract)
    diff = addSubtractDifference(st.bm.current, factor);
  else if (p.mode == kOpSetBackground)
    diff = backgroundDifference(st.bm.current, p.target, factor);

  // In modes 5 and 9 the reference counts as handled and the loop starts at the second marked
  // entry; if there is none, i is negative and nothing is written. Mode 10 corrects the first
  // image as well, and since that is already loaded, the loop skips its load.
  int i = p.mode == kOpWhiteBalance ? first : nextMarked(list, first + 1);
  int handled = p.mode == kOpWhiteBalance ? 0 : 1;
  int outputs = 0;
  const int total = list.marked;
  if (i >= 0 && handled < total && i != first) frames.ahead(list.nameAt(i));
  for (; i >= 0 && handled < total; i = nextMarked(list, i + 1), ++handled) {
    // The reference into list.lines is used only to copy the name, since addGenerated below may
    // insert a line and invalidate it. The first four characters are the mark, as in "[X] ".
    const std::string& line = list.lines[i];
    const std::string entryName = line.size() > 4 ? line.substr(4, 250) : std::string();
    if (i != first || p.mode != kOpWhiteBalance) frames.load(list.nameAt(i));
    // The outputs are listed unmarked, so the next marked entry is known before.
    const int next = handled + 1 < total ? nextMarked(list, i + 1) : -1;
    if (next >= 0) frames.ahead(list.nameAt(next));
    st.bm.result = st.bm.current;
    if (p.mode == kOpWhiteBalance)
      applyWhiteBalance(st.bm.result, wb);
    else
      applyDifference(st.bm.result, diff);
    ++report.frames;
    frames.save(st.bm.result, st.outputPrefix + withoutLastFour(entryName) + st.saveAs);
    report.written.push_back(st.lastGeneratedName);
    // Outputs collect at the top in series order: 0, 1, 2 and so on. The counter also advances
    // when the name is already listed.
    const int pos = std::min(outputs++, list.count());
    if (list.addGenerated(st.lastGeneratedName, pos)) {
      // An insertion at or above i moves the current entry down by one. With marked entries at 0,
      // 1 and 2, the first output goes to 0 and entry 1 becomes 2; without the step, nextMarked
      // would find the same entry again.
      if (pos <= i) ++i;
      ui.listChanged();
    }
    progress.step();
  }
  frames.finish();
  ui.pump();
  if (!report.written.empty()) ui.showResult(st.bm.result, kResultCaption + report.written.back());
  progress.ready();
  listcaption(list);
  return report;
}

void divideByMask(Bitmap& frame, const Bitmap& mask) {
  checkSameSize(frame, mask.width(), mask.height(), "mask (the first image)");
  if (mask.format() != PixelFormat::Bgr24) throw Error("The mask must be a 24-bit image");
  // Every (mask byte, frame byte) pair has one result.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256 * 256);
    for (int d = 0; d < 256; ++d)
      for (int v = 0; v < 256; ++v) {
        // The factor falls from just over 1 for a black mask byte to almost 0 for a white one: d =
        // 128 and v = 200 give 200 * 127.5 / 255 = 100. Only d = 0 can pass 255 (v = 255 gives
        // 255.5), hence the cap.
        const int64_t r = Round(v * (255.5 - d) / 255);
        t[d * 256 + v] = static_cast<uint8_t>(r > 255 ? 255 : r);
      }
    return t;
  }();
  const int n = frame.stride();
  parallelRows(0, frame.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* __restrict v = frame.row(y);
      const uint8_t* __restrict d = mask.row(y);
      for (int k = 0; k < n; ++k) v[k] = table[d[k] * 256 + v[k]];
    }
  });
}

CorrectionReport Divideby1stimage1Click(const DivideParams&, AppState& st, UserPort& ui,
                                       const std::string& frameFolder) {
  CorrectionReport report;
  ImageList& list = st.list;
  list.recount();
  const int first = nextMarked(list, 0);
  if (list.marked < 1 || first < 0) return report;
  report.ran = true;
  const int total = list.marked;
  CorrectionProgress progress(st, ui, "Dividing", total);
  FrameStream frames(st, frameFolder);
  frames.load(list.nameAt(first));
  if (const int second = nextMarked(list, first + 1); second >= 0 && total > 1)
    frames.ahead(list.nameAt(second));
  // The mask needs its own bitmap, because each later load replaces st.bm.current.
  const Bitmap mask = st.bm.current;
  saveAsBmpWhenOriginal(st);
  // The mask counts as the first image seen, so a single marked entry skips the loop.
  int seen = 1;
  for (int i = nextMarked(list, first + 1); i >= 0 && seen < total;
       i = nextMarked(list, i + 1), ++seen) {
    const std::string name = list.nameAt(i);
    frames.load(name);
    // The outputs go to the top unmarked: the next marked entry is known before.
    const int next = seen + 1 < total ? nextMarked(list, i + 1) : -1;
    if (next >= 0) frames.ahead(list.nameAt(next));
    divideByMask(st.bm.current, mask);
    ++report.frames;
    frames.save(st.bm.current, "div" + withoutLastFour(name) + st.saveAs);
    report.written.push_back(st.lastGeneratedName);
    // Position 0 is always above entry i, so an insertion moves i without the position test that
    // BnGObgClick needs.
    if (list.addGenerated(st.lastGeneratedName, 0)) {
      ++i;
      ui.listChanged();
    }
    progress.step();
  }
  frames.finish();
  // The last output is read back from its file, so this has to follow frames.finish(), which ends
  // the writing behind.
  if (!report.written.empty()) {
    loadimage(st, report.written.back());
    ui.showImage(st.bm.current, kImageCaption + st.loadedName);
  }
  progress.ready();
  listcaption(list);
  return report;
}

}  // namespace tavelon
