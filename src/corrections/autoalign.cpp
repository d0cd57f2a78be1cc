// The auto-align command: reference walk, the pass towards the first entry, the pass towards the
// last entry, xy copies in place of the marked entries; and the option captions.
#include "corrections/autoalign.h"

#include "app/imagefiles.h"
#include "corrections/alignment.h"
#include "corrections/precisealign.h"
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

}  // namespace

// Five marked entries out of five count two and stop at index 2; four out of four stop at index 1.
// The result need not be marked: with only 0 and 4 marked out of five, the walk counts entry 4 and
// returns 3.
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

// The aligner supplies names and pixels, while this function owns the order of loading, saving and
// progress. Its callbacks run as start, align for the earlier entries, restart, then align for the
// later ones.
AutoAlignReport alignOutward(AppState& st, UserPort& ui, const std::string& frameFolder,
                             const OutwardAligner& aligner) {
  AutoAlignReport report;
  Series series(st, ui, alignmentSeriesPlan(frameFolder));
  // Each exit goes through here, so the series' part of the report is copied over while reference
  // keeps the value set below.
  auto finish = [&]() -> AutoAlignReport& {
    static_cast<SeriesReport&>(report) = series.report;
    return report;
  };
  if (!series.start()) return finish();
  ImageList& list = st.list;
  const int total = list.marked;
  // With two or more marked entries, at least one marked entry is still ahead when half of them
  // are counted, so the index cannot be -1.
  const int ref = alignmentReference(list);
  report.reference = ref;

  // The copies in the order they are written: the reference, the entries before it (nearest
  // first), the entries after it. Existing files are replaced only when the user says so.
  std::vector<std::string> copies = {aligner.copyName(list.nameAt(ref))};
  for (int i = ref - 1; i >= 0; --i)
    if (list.isMarked(i)) copies.push_back(aligner.copyName(list.nameAt(i)));
  for (int i = ref + 1; i < list.count(); ++i)
    if (list.isMarked(i)) copies.push_back(aligner.copyName(list.nameAt(i)));
  // All names are checked before the first save, so a refusal leaves no partial set of copies. The
  // list must keep the order of saving, since under "asis" the first saved name fixes the
  // extension.
  if (!series.mayWrite(series.savedNames(copies), "Auto-align")) {
    series.report.ran = false;
    return finish();
  }

  // The reference is copied as it is; it is marked from now on, whether it was or not.
  Bitmap reference = series.load(ref);
  // Kept as numbers because reference may be swapped away before the size message at the end needs
  // them.
  const int refW = reference.width(), refH = reference.height();
  aligner.start(reference);
  series.save(reference, aligner.copyName(list.nameAt(ref)), ref, Placement::ReplaceEntry);
  list.recount();
  st.invalidateCache();

  series.openProgress(total);
  ui.showResult(reference, kInProgress);
  series.advance();

  Bitmap lastShown;  // the frame aligned last, shown at the end
  auto alignEntry = [&](int i) {
    if (!list.isMarked(i) || !series.proceed()) return;
    // Taken before the save, which replaces the entry at i and with it the name.
    const std::string name = list.nameAt(i);
    series.load(i);
    // A frame of another size never reaches the aligner, so the next frame is aligned to the last
    // one that fitted.
    if (st.bm.current.width() != refW || st.bm.current.height() != refH) {
      series.report.skipped.push_back(name);
      series.pump();
      return;
    }
    const Bitmap& aligned = aligner.align(st.bm.current);
    ui.showResult(aligned, kInProgress);
    // A copy, since aligned may refer to a bitmap the aligner overwrites for the next frame, as
    // the classic one does.
    lastShown = aligned;
    series.pump();
    series.save(aligned, aligner.copyName(name), i, Placement::ReplaceEntry);
    series.advance();
  };

  for (int i = ref - 1; i >= 0; --i) alignEntry(i);
  // Has to follow the save of the reference: the classic aligner reloads it by its list name,
  // which by now is that of the written copy.
  aligner.restart(ref);
  for (int i = ref + 1; i < list.count(); ++i) alignEntry(i);
  // When no frame was aligned, the reference itself is shown at the end.
  if (lastShown.empty()) lastShown.swap(reference);

  series.closeProgress();
  ui.showResult(lastShown, kDone);
  list.recount();
  ui.listChanged();

  informSizeSkipped(ui, series.report.skipped, refW, refH);
  return finish();
}

AutoAlignReport Autoadjustxypositions1Click(AppState& st, UserPort& ui,
                                            const std::string& frameFolder) {
  // Each frame to its aligned neighbour, which becomes the next reference; the second side
  // starts again from the saved copy of the reference (in the list folder).
  AlignmentState state;
  // The callbacks below capture state and running by reference, which holds because alignOutward
  // uses them only while this function is still active.
  resetalignment(state, st);
  Bitmap running;
  OutwardAligner classic;
  classic.copyName = [](const std::string& name) { return "xy" + name; };
  classic.start = [&](const Bitmap& reference) { running = reference; };
  classic.align = [&](Bitmap& frame) -> const Bitmap& {
    // Halving is forced whatever the frame size, unlike in alignToRunningReference, so the
    // predictions here are always in half-size pixels.
    alignframe(state, running, frame, true);
    running = frame;
    return running;
  };
  classic.restart = [&](int ref) {
    loadimage(st, st.list.nameAt(ref));
    running = st.bm.current;
    // The predictions built up on the way to the first entry describe drift in the opposite
    // direction, so the second side starts from zero.
    resetalignment(state, st);
  };
  return alignOutward(st, ui, frameFolder, classic);
}

SeriesPlan alignmentSeriesPlan(const std::string& frameFolder) {
  SeriesPlan plan;
  plan.label = "Alignment";
  plan.tooFewEntries = kAlignTooFewEntries;
  plan.tooFewMarked = kAlignTooFewMarked;
  plan.frameFolder = frameFolder;
  return plan;
}

void informSizeSkipped(UserPort& ui, const std::vector<std::string>& skipped, int refW, int refH) {
  if (skipped.empty()) return;
  std::string text = std::string(kAlignSizeSkipped) + " (" + std::to_string(refW) + "x" +
                     std::to_string(refH) + "):";
  for (const auto& n : skipped) text += "\r" + n;
  ui.inform(text);
}

// The table is built once, on the first call, and later calls return the same object.
const FieldTable<AlignParams>& alignTable() {
  using A = AlignParams;
  static const FieldTable<A> table = [] {
    FieldTable<A> t;
    t.push_back(boxField<A>("Resizeduringalignment1", "--no-resize",
                            "do not correct the size (shift only)", &A::noResize));
    t.back().shownDefault = "size corrected";
    t.push_back(boxField<A>("CheckrotationwalignmentOff1", "--rotation", "correct rotation as well",
                            &A::rotation));
    t.back().shownDefault = "off";
    Field<A> method;
    method.control = "Alignmentmethod1";
    method.option = "--align-method";
    method.value = "classic|precise";
    method.help =
        "the classic step search or the precise aligner (sub-pixel,\n"
        "one resampling per frame; \"_ap\" in the names of its outputs)";
    method.text = [](const A& a) { return std::string(alignMethodName(a.method)); };
    // An unknown word becomes a FieldError here, so it is reported as a wrong option value before
    // any run starts.
    method.setText = [](A& a, const std::string& v) {
      if (!parseAlignMethod(v, a.method)) throw FieldError("'" + v + "' is not classic or precise");
    };
    t.push_back(method);
    return t;
  }();
  return table;
}

// noResize is the inverse of the stored option, so default parameters turn size correction on.
void applyAlignParams(const AlignParams& p, AppState& st) {
  st.resizeDuringAlignment = !p.noResize;
  st.rotationCheck = p.rotation;
  st.alignMethod = p.method;
}

// The options stay in st after the run, so later commands and the captions below see them too.
AutoAlignReport alignMarked(const AlignParams& p, AppState& st, UserPort& ui,
                            const std::string& frameFolder) {
  applyAlignParams(p, st);
  return runAutoAlign(st, ui, p.method, frameFolder);
}

// The doubled ampersand shows as a single one in a menu caption, where a lone one would mark a
// shortcut key.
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
