// "Test" and "Apply" of the enhancement window: the fields read once per run, the operations in
// their fixed order, saving the tested picture under its own or a new enh name, and the run
// over the marked images.
#include "corrections/enhancerun.h"

#include <algorithm>

#include "app/enhnames.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "corrections/enhance.h"
#include "corrections/histogram.h"
#include "corrections/seriessupport.h"
#include "raster/arith.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {

// Reads the checked fields once into plain numbers, runs the chosen operations on a private copy
// of the picture and saves the result, for one tested picture or for the marked list entries.
// enhanceValues leaves an optional empty where an operation is unchecked, and enhancetest works
// from those values alone. applyOne saves a picture that was tested before, while enhanceEntry and
// applyAllMarked load, test and save through a FrameStream and call its finish after the last
// save. AppState carries what they share: the list, the current image, the stop flag and the name
// last written, which goes back into the list.
constexpr int kChannelOf[3] = {kRed, kGreen, kBlue};  // the window's red, green, blue order
// Limit for a resize target. JPEG stores width and height in 16 bits, so this is also the longest
// side such a file can record.
constexpr int kMaxSide = 65535;

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Closes the progress window also when a load or save error ends the run.
class ProgressScope {
 public:
  explicit ProgressScope(UserPort& ui) : ui_(ui) { ui_.progressStart(); }
  ~ProgressScope() {
    if (open_) ui_.progressReady();
  }
  void ready() {
    // Cleared before the call, so the destructor does not close the window a second time.
    open_ = false;
    ui_.progressReady();
  }

 private:
  UserPort& ui_;
  bool open_ = true;
};

}  // namespace

EnhanceValues enhanceValues(const EnhanceParams& p, bool decimalComma) {
  EnhanceValues v;
  if (p.median) {
    v.median = EnhanceValues::Median{tobyte(strToInt(p.medianCut)), strToInt(p.medianRadius),
                                     strToInt(p.medianStrength)};
    // Only the local v has been filled at this point, so a refused radius ends the run before a
    // picture is loaded or saved.
    if (v.median->radius < 0)
      throw Error("Median filter: the filter radius " + p.medianRadius + " is negative");
  }
  // A sharpen radius out of range is not refused like the median radius but held to the nearest
  // limit: 0 becomes 1 and 25 becomes 10.
  if (p.sharpen)
    v.sharpen = EnhanceValues::Sharpen{strToInt(p.sharpenAmount),
                                       std::clamp(strToInt(p.sharpenRadius), 1, 10)};
  if (p.gamma) {
    // The text is brought to the decimal mark that strToReal is then told to expect, and kept
    // because enhancetest hands it back for the field.
    v.gammaText = decimalsep(p.gammaText, decimalComma);
    v.gamma = strToReal(v.gammaText, decimalComma);
  }
  if (p.brightness) v.brightness = strToInt(p.brightnessText);
  if (p.shadows) v.shadows = strToInt(p.shadowsText);
  if (p.lightContrast) v.lightContrast = strToInt(p.lightContrastText);
  if (p.darkContrast) v.darkContrast = strToInt(p.darkContrastText);
  if (p.saturation) v.saturation = strToInt(p.saturationText);
  for (int k = 0; k < 3; ++k) {
    if (p.offset[k]) v.offset[k] = strToInt(p.offsetText[k]);
    if (p.gain[k]) v.gain[k] = strToInt(p.gainText[k]);
  }
  if (p.rotate) v.angle = strToReal(p.angleText, decimalComma);
  // Three states: empty means no flip, true reverses the rows, false mirrors each row.
  if (p.flip) v.flipRows = p.flipRows;
  v.negative = p.negative;
  if (p.resize) v.resize = EnhanceValues::Resize{p.resizeMode, strToInt(p.resizeText)};
  return v;
}

std::optional<std::string> correctSharpenRadius(const std::string& text) {
  int r = 0;
  try {
    r = strToInt(text);
  } catch (const ConversionError&) {
    // A text that is no number is left standing here; enhanceValues lets the same ConversionError
    // out if sharpening is checked when a run starts.
    return std::nullopt;
  }
  if (r <= 0) return std::string("1");
  if (r > 10) return std::string("10");
  return std::nullopt;
}

// All operations work on the local w, which is swapped into work at the end. An error from an
// operation therefore leaves work as it was, and source and work may be the same bitmap.
TestOutcome enhancetest(const EnhanceValues& v, const Bitmap& source, Bitmap& work, Bitmap* undo,
                        Bitmap* histogram) {
  TestOutcome out;
  if (v.gamma) out.gammaText = v.gammaText;
  const int W = source.width(), H = source.height();

  // The size a resize ends at is known before any pixel changes: refuse it there.
  ResizeSize target;
  if (v.resize) {
    const double pct = resizedialog(W, H, v.resize->mode, v.resize->value).percent;
    // The percentage comes from the source's size, but the resize runs after the rotation. When
    // the sides change places, 400 x 300 at 50 percent must therefore aim at 150 x 200, not 200 x
    // 150.
    const bool swap = v.angle && rotationplan(*v.angle).swaps();
    target = resizedsize(swap ? H : W, swap ? W : H, pct);
    if (target.width < 1 || target.height < 1 || target.width > kMaxSide ||
        target.height > kMaxSide)
      throw Error("Resize: the new size " + std::to_string(target.width) + " * " +
                  std::to_string(target.height) + " is not possible (1 to 65535 pixels a side)");
  }

  Bitmap w = source.format() == PixelFormat::Bgr24 ? source : toBgr24(source);
  // Each operation takes the result of the one before, so changing the order changes the picture.
  if (v.median) medianfilter(w, w, v.median->cut, v.median->radius, v.median->strength);
  if (v.sharpen) unsharpmask(w, w, v.sharpen->radius, v.sharpen->amount);
  if (v.gamma) setgamma(w, *v.gamma);
  // The last argument picks the variant: 1 for brightness and 2 for shadows, and in curvechannels
  // 1 for light and 2 for dark contrast.
  if (v.brightness) setbrightness(w, w, *v.brightness, 1);
  if (v.shadows) setbrightness(w, w, *v.shadows, 2);
  if (v.lightContrast) curvechannels(w, w, *v.lightContrast, 1);
  if (v.darkContrast) curvechannels(w, w, *v.darkContrast, 2);
  if (v.saturation) setsat(w, *v.saturation);
  // k counts in the window's order and kChannelOf turns it into the channel constant. The offsets
  // are finished before the first gain is applied.
  for (int k = 0; k < 3; ++k)
    if (v.offset[k]) offsetcolor(w, kChannelOf[k], *v.offset[k]);
  for (int k = 0; k < 3; ++k)
    if (v.gain[k]) satsetcolor(w, kChannelOf[k], *v.gain[k]);
  if (v.angle) rotateimage(w, *v.angle);
  if (v.flipRows) {
    // Taken after the rotation and before the flip; without a flip the caller's undo bitmap keeps
    // its old content.
    if (undo) *undo = w;
    flipimage(w, *v.flipRows);
  }
  if (v.negative) negativeimage(w);
  if (v.resize) {
    Bitmap resized;
    resizebitmap(w, resized, target.width, target.height);
    w.swap(resized);
    out.resized = true;
  }
  work.swap(w);
  out.width = work.width();
  out.height = work.height();
  if (histogram) drawhistogram(work, *histogram);
  return out;
}

TestOutcome enhancetest(const EnhanceParams& p, bool decimalComma, const Bitmap& source,
                        Bitmap& work, Bitmap* undo, Bitmap* histogram) {
  return enhancetest(enhanceValues(p, decimalComma), source, work, undo, histogram);
}

EnhanceReport applyOne(AppState& st, UserPort& ui, const Bitmap& work) {
  EnhanceReport report;
  const std::string& loaded = st.loadedName;
  std::string name;
  // The parts are matched with their case and may stand anywhere in the name.
  const bool generated = contains(loaded, "qv") || contains(loaded, "enh") ||
                         contains(loaded, "slice") || contains(loaded, "clip");
  if (generated && contains(loaded, saveExtension(st))) {
    switch (ui.confirm("Overwrite " + loaded + "?", Buttons::YesNoCancel)) {
      case Answer::Cancel:
        report.cancelled = true;
        return report;
      case Answer::Yes:
        name = loaded;
        break;
      // No leaves name empty, which leads to a new enh name below.
      default:
        break;
    }
  }
  if (name.empty()) name = nextenhname(st);
  // Saving comes first, so a save error leaves the list and the result image unchanged.
  savejpg(st, work, name);
  report.written.push_back(st.lastGeneratedName);
  st.list.addGenerated(st.lastGeneratedName, 0);
  st.bm.result = work;
  report.caption = kEnhanceResultCaption + st.lastGeneratedName;
  ui.listChanged();
  ui.showResult(st.bm.result, report.caption);
  return report;
}

namespace {

// enhanceEntry on a stream: the next entry's file (when not empty) is decoded while this one is
// tested, and a copy of work is written behind.
std::string enhanceStreamed(const EnhanceValues& v, AppState& st, UserPort& ui, int index,
                            Bitmap& work, const EnhanceBitmaps& into, FrameStream& frames,
                            const std::string& next) {
  // An entry is a four-character mark followed by the file name: "[X] a.jpg" gives "a.jpg". substr
  // throws std::out_of_range for an entry shorter than 4 characters.
  const std::string name = st.list.lines[index].substr(4, 250);
  frames.load(name);
  if (!next.empty()) frames.ahead(next);
  ui.showImage(st.bm.current, "TAVELON: I m a g e  " + name);
  enhancetest(v, st.bm.current, work, into.undo, into.histogram);
  ui.showResult(work, kEnhanceTestCaption);
  frames.save(work, "enh" + name);
  // The line is replaced without inserting or removing one, because applyAllMarked holds indices
  // into the list.
  st.list.lines[index] = "[X] " + st.lastGeneratedName;
  ui.listChanged();
  return st.lastGeneratedName;
}

}  // namespace

std::string enhanceEntry(const EnhanceValues& v, AppState& st, UserPort& ui, int index,
                         Bitmap& work, const EnhanceBitmaps& into,
                         const std::string& frameFolder) {
  FrameStream frames(st, frameFolder);
  std::string written = enhanceStreamed(v, st, ui, index, work, into, frames, {});
  frames.finish();
  return written;
}

EnhanceReport applyAllMarked(const EnhanceParams& p, AppState& st, UserPort& ui,
                             const EnhanceBitmaps& into, const std::string& frameFolder) {
  const EnhanceValues values = enhanceValues(p, st.decimalComma);
  EnhanceReport report;
  ImageList& list = st.list;
  list.recount();
  st.progressTotal = list.marked;
  st.progressLabel = kEnhanceProgressLabel;
  ProgressScope progress(ui);
  st.scored = false;
  const double zoom = st.zoom;
  Bitmap local;
  Bitmap& work = into.work ? *into.work : local;
  const int total = list.marked;
  // The entries to work on, from the top (each is replaced in its place).
  std::vector<int> todo;
  // The size test asks for at least one character after the mark, which also keeps the substr(4)
  // calls in range.
  for (int i = 0; i < list.count(); ++i)
    if (list.lines[i].compare(0, 3, "[X]") == 0 && list.lines[i].size() > 4) todo.push_back(i);
  // Declared after progress, so when an error leaves the function the stream is destroyed before
  // the progress window closes.
  FrameStream frames(st, frameFolder);
  for (size_t k = 0; k < todo.size(); ++k) {
    // A stop takes effect between entries; one that has begun is still tested and saved.
    if (st.stop) {
      report.stopped = true;
      break;
    }
    // Each entry starts with the zoom the run began with, so a change made during the previous one
    // does not carry over.
    st.zoom = zoom;
    const std::string next = k + 1 < todo.size() ? list.lines[todo[k + 1]].substr(4, 250) : "";
    report.written.push_back(enhanceStreamed(values, st, ui, todo[k], work, into, frames, next));
    ui.progressAdvance(static_cast<int>(report.written.size()), total);
    ui.pump();
  }
  // A stop asked for after the last marked entry still counts when entries follow it.
  const size_t end = todo.empty() ? 0 : static_cast<size_t>(todo.back()) + 1;
  if (!report.stopped && st.stop && end < static_cast<size_t>(list.count())) report.stopped = true;
  // Called while progress is still open, so an error thrown here closes the window through the
  // destructor.
  frames.finish();
  progress.ready();
  report.uncheckApplyToAll = true;
  return report;
}

}  // namespace tavelon
