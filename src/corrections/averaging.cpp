// The mean of the marked series, "Average marked images" and "Insert intermediate images".
#include "corrections/averaging.h"

#include <filesystem>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "base/error.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {
const char* const kResultCaption = "TAVELON: R e s u l t  ";
}  // namespace

CorrectionReport average(AppState& st, UserPort& ui, const std::string& frameFolder) {
  CorrectionReport report;
  ImageList& list = st.list;
  list.recount();
  const int total = list.marked;
  if (total < 1) return report;
  report.ran = true;
  CorrectionProgress progress(st, ui, "Averaging", total);
  const int d = accumulationDivisor(total);
  // The stacking pass keeps its own accumulation in these bitmaps; once they hold this mean,
  // a stacking background still to be built from them needs a new pass.
  if (!st.backgroundReady) st.scored = false;
  FrameStream frames(st, frameFolder);
  int at = nextMarked(list, 0), added = 0;
  for (int i = 0; i < total && !st.stop && at >= 0; ++i) {
    frames.load(list.nameAt(at));
    const int next = i + 1 < total ? nextMarked(list, at + 1) : -1;
    if (next >= 0) frames.ahead(list.nameAt(next));
    accumulatebackground(st.bm.current, st.bm.darkest, st.bm.brightest, st.bm.mean, i, d);
    ++added;
    progress.step();
    at = next;
  }
  report.frames = added;
  report.stopped = added < total && st.stop;
  finishmean(st.bm.mean, added, d);
  st.bm.result = st.bm.mean;
  ui.showResult(st.bm.result, kResultCaption);
  ui.pump();
  progress.ready();
  return report;
}

CorrectionReport Averagemarked1Click(const AverageParams&, AppState& st, UserPort& ui,
                                     const std::string& frameFolder) {
  ImageList& list = st.list;
  list.recount();
  const int first = nextMarked(list, 0);
  if (list.marked < 1 || first < 0) return {};
  st.originalNamePart = st.addOriginalName ? originalNameOf(list.nameAt(first)) : std::string();
  st.lastOperationKind = kOpAveraging;
  CorrectionReport report = average(st, ui, frameFolder);
  saveAsBmpWhenOriginal(st);
  savejpg(st, st.bm.mean, st.outputPrefix + "mean" + st.originalNamePart + st.saveAs);
  report.written.push_back(st.lastGeneratedName);
  if (list.addGenerated(st.lastGeneratedName, 0)) ui.listChanged();
  ui.showResult(st.bm.result, kResultCaption + list.nameAt(0));
  listcaption(list);
  return report;
}

void meanOfPair(Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format())
    throw SizeError("The images of a pair differ in size (" + std::to_string(a.width()) + " x " +
                    std::to_string(a.height()) + " and " + std::to_string(b.width()) + " x " +
                    std::to_string(b.height()) + ")");
  const int n = a.stride();
  parallelRows(0, a.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* __restrict p = a.row(y);
      const uint8_t* __restrict q = b.row(y);
      for (int k = 0; k < n; ++k) p[k] = static_cast<uint8_t>((p[k] + q[k] + 1) >> 1);
    }
  });
}

std::string intermediateName(const std::string& previous,
                             const std::function<bool(const std::string&)>& exists) {
  size_t at = previous.size() >= 4 ? previous.size() - 4 : 0;
  // Inside a longer extension (".jpeg", ".tiff") the "i" would be cut off with the extension
  // when the file is saved; it goes before the extension then.
  const size_t dot = previous.rfind('.');
  if (dot != std::string::npos && at > dot) at = dot;
  std::string name = previous;
  do {
    if (name.size() >= 255)
      throw Error("No free name for the intermediate image after " + previous);
    name.insert(at, "i");
  } while (exists(name));
  return name;
}

CorrectionReport Insertintermediateimages1Click(const IntermediateParams&, AppState& st,
                                                UserPort& ui, const std::string& frameFolder) {
  CorrectionReport report;
  ImageList& list = st.list;
  list.recount();
  if (list.marked <= 1) return report;
  report.ran = true;
  CorrectionProgress progress(st, ui, "Inserting", list.marked);

  namespace fs = std::filesystem;
  // Taken: a file of that name, or of the name the save gives it, exists already (also one
  // written earlier in this run).
  auto exists = [&](const std::string& name) {
    std::error_code ec;
    return fs::exists(st.list.folder + name, ec) ||
           fs::exists(st.list.folder + savedName(st, name), ec);
  };

  FrameStream frames(st, frameFolder);
  // Taken too: the file the write behind is making.
  auto taken = [&](const std::string& name) {
    return exists(name) || frames.writing(savedName(st, name));
  };
  int cur = nextMarked(list, 0);
  frames.load(list.nameAt(cur));
  std::string previous = list.nameAt(cur);
  report.frames = 1;
  int passed = 1;
  Bitmap a;
  while (passed < list.marked) {
    int next = nextMarked(list, cur + 1);
    if (next < 0) break;
    // The frame after next: the loop goes on to it when two or more marked entries are left.
    const int after = passed + 1 < list.marked ? nextMarked(list, next + 1) : -1;
    a = st.bm.current;
    unsharpmask(a, a, 1, 50);
    frames.load(list.nameAt(next));
    if (after >= 0) frames.ahead(list.nameAt(after));
    unsharpmask(st.bm.current, st.bm.current, 1, 50);
    meanOfPair(a, st.bm.current);
    ++report.frames;
    frames.save(std::move(a), intermediateName(previous, taken));
    report.written.push_back(st.lastGeneratedName);
    const std::string entry = "[X] " + st.lastGeneratedName;
    if (list.istneu(entry)) {
      list.lines.insert(list.lines.begin() + next, entry);
      ++list.marked;
      ++next;
      ++passed;
    }
    ++passed;
    cur = next;
    previous = list.nameAt(cur);
    st.invalidateCache();
    ui.listChanged();
    progress.step();
  }
  frames.finish();
  listcaption(list);
  progress.ready();
  return report;
}

}  // namespace tavelon
