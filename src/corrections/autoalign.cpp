// The auto-align command: reference walk, the pass towards the first entry, the pass towards the
// last entry, xy copies in place of the marked entries; and the option captions.
#include "corrections/autoalign.h"

#include "app/imagefiles.h"
#include "corrections/alignment.h"
#include "raster/arith.h"

namespace tavelon {

const char* const kAlignTooFewEntries =
    "Auto-align needs at least two images in the list. Nothing was changed.";
const char* const kAlignTooFewMarked =
    "Auto-align needs at least two marked images. Nothing was changed.";
const char* const kAlignSizeSkipped =
    "These images were not aligned because their size differs from the reference image";

const char* const kRotationOptionStartCaption = "[Correct rotation  w/ alignment] = Off";

namespace {

const char* const kInProgress = "TAVELON: Alignment in progress...";
const char* const kDone = "Alignment done.";

// Closes the progress window also when a load or save error ends the command.
class ProgressScope {
 public:
  explicit ProgressScope(UserPort& ui) : ui_(ui) { ui_.progressStart(); }
  ~ProgressScope() {
    if (open_) ui_.progressReady();
  }
  void ready() {
    open_ = false;
    ui_.progressReady();
  }

 private:
  UserPort& ui_;
  bool open_ = true;
};

}  // namespace

int alignmentReference(const ImageList& list) {
  int marked = 0;
  for (int i = 0; i < list.count(); ++i)
    if (list.isMarked(i)) ++marked;
  int i = list.count() - 1, counted = 0;
  do {
    if (i < 0) return -1;
    if (list.isMarked(i)) ++counted;
    --i;
  } while (counted < marked / 2);
  return i < 0 ? -1 : i;
}

AutoAlignReport Autoadjustxypositions1Click(AppState& st, UserPort& ui) {
  AutoAlignReport report;
  ImageList& list = st.list;
  list.recount();
  if (list.count() < 2) {
    ui.inform(kAlignTooFewEntries);
    return report;
  }
  if (list.marked < 2) {
    ui.inform(kAlignTooFewMarked);
    return report;
  }
  const int total = list.marked;

  AlignmentState state;
  resetalignment(state, st);
  const int ref = alignmentReference(list);
  report.ran = true;
  report.reference = ref;

  // The reference is copied as it is; it is marked from now on, whether it was or not.
  loadimage(st, list.nameAt(ref));
  Bitmap running = st.bm.current;
  const int refW = running.width(), refH = running.height();
  savejpg(st, running, "xy" + list.nameAt(ref));
  list.lines[ref] = "[X] " + st.lastGeneratedName;
  list.recount();
  st.invalidateCache();
  report.written.push_back(st.lastGeneratedName);
  ui.listChanged();

  st.progressLabel = "Alignment";
  st.progressTotal = toword(total);
  st.stop = false;
  ProgressScope progress(ui);
  ui.showResult(running, kInProgress);
  int done = 1;
  ui.progressAdvance(done, total);

  bool shown = false;  // a frame of the current pass was shown in the result window
  auto alignEntry = [&](int i) {
    if (!list.isMarked(i)) return;
    if (st.stop) {
      report.stopped = true;
      return;
    }
    const std::string name = list.nameAt(i);
    loadimage(st, name);
    if (st.bm.current.width() != refW || st.bm.current.height() != refH) {
      report.skipped.push_back(name);
      ui.pump();
      return;
    }
    alignframe(state, running, st.bm.current, true);
    running = st.bm.current;
    ui.showResult(running, kInProgress);
    shown = true;
    ui.pump();
    savejpg(st, running, "xy" + name);
    list.lines[i] = "[X] " + st.lastGeneratedName;
    report.written.push_back(st.lastGeneratedName);
    ui.progressAdvance(++done, total);
    ui.listChanged();
  };

  for (int i = ref - 1; i >= 0; --i) alignEntry(i);

  // The second pass starts again from the saved copy of the reference.
  Bitmap lastShown;
  lastShown.swap(running);
  loadimage(st, list.nameAt(ref));
  running = st.bm.current;
  resetalignment(state, st);
  shown = false;

  for (int i = ref + 1; i < list.count(); ++i) alignEntry(i);
  if (shown) lastShown.swap(running);

  progress.ready();
  ui.showResult(lastShown, kDone);
  list.recount();
  ui.listChanged();

  if (!report.skipped.empty()) {
    std::string text = std::string(kAlignSizeSkipped) + " (" + std::to_string(refW) + "x" +
                       std::to_string(refH) + "):";
    for (const auto& n : report.skipped) text += "\r" + n;
    ui.inform(text);
  }
  return report;
}

std::string alignCommandCaption(const AppState& st) {
  return st.resizeDuringAlignment ? "Auto-align positions && resize"
                                  : "Auto-align positions (resize= Off)";
}

std::string resizeOptionCaption(const AppState& st) {
  return st.resizeDuringAlignment ? "[Resize during alignment]= On"
                                  : "[Resize during alignment]= Off";
}

std::string rotationOptionCaption(const AppState& st) {
  return st.rotationCheck ? "[Correct rotation w/ alignment]= On"
                          : "[Correct rotation w/ alignment]= Off";
}

}  // namespace tavelon
