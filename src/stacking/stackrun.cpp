// The stacking run: cache flags, progress protocol, frame pass, composition, naming, saving,
// list entries; the four test runs; the grey export of the depth map.
#include "stacking/stackrun.h"

#include <algorithm>
#include <future>
#include <memory>

#include "base/error.h"
#include "app/imagefiles.h"
#include "app/series.h"
#include "corrections/alignment.h"
#include "corrections/autoalign.h"
#include "corrections/precisealign.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/trace.h"
#include "stacking/blend.h"

namespace tavelon {
namespace {

const char* backgroundCode(uint8_t kind) {
  switch (kind) {
    case kBgColour:
      return "_bgcol";
    case kBgLastImage:
      return "_bglast";
    case kBgDarkBright:
      return "_bgmix";
    case kBgBrightest:
      return "_bgbrit";
    case kBgDarkest:
      return "_bgdark";
    default:
      return "";
  }
}

void notifyWritten(const AppState& st, const StackRunOptions& o) {
  if (o.written) o.written(st.list.folder + st.lastGeneratedName);
}

// A field change made by the test runs, with the panel's cache rule.
void setMinScore(AppState& st, StackFields& f, const std::string& text) {
  if (f.minScore == text) return;
  f.minScore = text;
  applyStackChange(st, StackChange::MinScore, std::min(strToInt(f.percent), 100));
}

// Align "2x": the whole alignment command (of the chosen method) runs first and replaces the
// marked entries by their aligned "xy" copies; the frame pass then aligns once more on the fly.
// The command reads the frames from the frame folder and writes the copies into the list folder,
// which is then the folder the pass reads from. Returns false when the command wrote nothing (it
// would have replaced files) or the stop flag ended it: the run then stops too, before anything is
// stacked.
// Frames of another size than the first processed one (the lowest entry) end the run before
// anything is written, as they would in the pass: the alignment would pass them over, and the
// pass would then find them where the copies are.
void checkSeriesSizes(AppState& st, const std::string& frameFolder) {
  const std::vector<int> marked = st.list.markedIndices();
  if (marked.size() < 2) return;
  const std::string folder = frameFolder.empty() ? st.list.folder : frameFolder;
  const auto sizeOf = [&](const std::string& name, int& w, int& h) {
    if (imageFileSize(folder + name, w, h)) return;
    const Bitmap b = decodeImageFile(folder + name);
    w = b.width();
    h = b.height();
  };
  const std::string first = st.list.nameAt(marked.back());
  int W0 = 0, H0 = 0;
  sizeOf(first, W0, H0);
  for (int i : marked) {
    const std::string name = st.list.nameAt(i);
    int w = 0, h = 0;
    sizeOf(name, w, h);
    if (w != W0 || h != H0)
      throw SizeError(folder + name + ": the frame is " + std::to_string(w) + " x " +
                      std::to_string(h) + ", the first processed frame (" + first + ") is " +
                      std::to_string(W0) + " x " + std::to_string(H0));
  }
}

bool alignWholeSeries(AppState& st, UserPort& ui, StackRunOptions& o) {
  checkSeriesSizes(st, o.frameFolder);
  const AutoAlignReport report = runAutoAlign(st, ui, st.alignMethod, o.frameFolder);
  if (o.written)
    for (const std::string& name : report.written) o.written(st.list.folder + name);
  o.frameFolder.clear();
  return report.ran && !report.stopped;
}

// savejpg of one bitmap on a thread of its own. The name is resolved at once, exactly as savejpg
// resolves it (on a private state holding the save-as extension and the list folder); start
// begins the encoding, finish waits, rethrows a write error, and sets the last generated name
// as savejpg does.
class SaveJob {
 public:
  SaveJob(const AppState& st, const Bitmap& bmp, const std::string& name) : bmp_(bmp), name_(name) {
    io_.saveAs = st.saveAs;
    io_.list.folder = st.list.folder;
    io_.metadata = st.metadata;
    io_.progressLabel = st.progressLabel;
    file_ = savedName(name);
  }
  ~SaveJob() {
    if (done_.valid()) done_.wait();
  }
  void start() {
    done_ = std::async(std::launch::async, [this] { savejpg(io_, bmp_, name_); });
  }
  const std::string& fileName() const { return file_; }
  void wait() { done_.wait(); }
  std::string finish(AppState& st) {
    done_.get();
    st.saveAs = io_.saveAs;
    st.lastGeneratedName = io_.lastGeneratedName;
    return io_.lastGeneratedName;
  }

 private:
  // The file name savejpg gives name: its own extension removed where it first occurs, the
  // save-as extension added.
  std::string savedName(const std::string& name) {
    const size_t slash = name.rfind('/');
    std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string base = stem;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
      const std::string ext = base.substr(dot);
      stem.erase(stem.find(ext), ext.size());
    }
    return stem + io_.saveAs;
  }
  AppState io_;
  const Bitmap& bmp_;
  std::string name_, file_;
  std::future<void> done_;
};

}  // namespace

std::string originalNamePart(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  return "_" + (dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

std::string resultName(AppState& st, const StackParams& p, const std::string& stamp) {
  std::string n;
  if (st.timeStamp) n += stamp;
  if (st.batchRun) n += (st.batchCounter < 10 ? "0" : "") + std::to_string(st.batchCounter);
  n += st.outputPrefix;
  n += st.originalNamePart;
  n += "stk#" + std::to_string(p.filterSet);
  if (st.skipCount > 0) n += "_skip" + std::to_string(st.skipCount);
  if (p.minScoreText > "0") n += "_sup" + p.minScoreText;
  if (p.patchText != "0") n += "_pa" + p.patchText;
  if (p.preferLow)
    n += "_Lo" + p.preferenceText;
  else if (p.preferHigh)
    n += "_Hi" + p.preferenceText;
  if (!p.smart) n += "_fil" + p.fixedMixText;
  n += backgroundCode(st.backgroundKind);
  if (p.percent > 0) n += "_pam" + std::to_string(p.percent);
  if (p.autoEnhance) n += "_en";
  if (p.align) n += p.align2x ? "_al2" : "_al1";
  if (p.align && st.alignMethod == AlignMethod::Precise) n += kPreciseNamePart;
  if (p.blend) n += "_mb";
  if (st.saveAs == "asis") st.saveAs = ".bmp";
  n += st.saveAs;
  return n;
}

std::string depthMapName(const std::string& resultFileName) {
  std::string n = resultFileName;
  // A blended result's depth map is the same map as the default composition's: it carries no "_mb".
  if (size_t mb = n.rfind("_mb."); mb != std::string::npos) n.erase(mb, 3);
  // The run's own "stk#" is the last one: an original-name part may hold an earlier one.
  size_t at = n.rfind("stk#");
  if (at != std::string::npos) n.replace(at, 4, "map#");
  return n;
}

namespace {

// The frames as the pass saw them, for the blend: decoded from the frame folder and, with Align
// "1x", aligned to a running reference in the pass's order (lowest entry first), as the pass
// aligned them, by the same method. Frames are asked for in that order; frames in between are
// still aligned so that the reference runs through them.
class PassFrames {
 public:
  PassFrames(AppState& st, const StackParams& p, const StackRunOptions& o)
      : st_(st), align_(p.align), folder_(o.frameFolder.empty() ? st.list.folder : o.frameFolder) {
    for (int i : st.list.markedIndices()) names_.push_back(st.list.nameAt(i));
    next_ = static_cast<int>(names_.size());
  }
  int count() const { return static_cast<int>(names_.size()); }
  // Without alignment every frame is decoded on its own, so several can be read at once.
  bool independent() const { return !align_; }
  void frame(int k, Bitmap& out) {
    if (!align_) {
      decodeImageFileInto(folder_ + names_[k - 1], out);
      return;
    }
    for (; next_ >= k; --next_) {
      decodeImageFileInto(folder_ + names_[next_ - 1], out);
      const bool first = next_ == count();
      if (st_.alignMethod == AlignMethod::Precise)
        preciseAlignToRunningReference(precise_, out, first, st_);
      else
        alignToRunningReference(state_, running_, out, first, st_);
    }
  }

 private:
  AppState& st_;
  bool align_;
  std::string folder_;
  std::vector<std::string> names_;
  int next_;
  AlignmentState state_;
  Bitmap running_;
  PreciseAligner precise_;
};

// The frame choice the blend follows: the fine scale's best score and level, where each frame
// kept its own sharpest detail (the composed level map mixes the scales and smooths them).
Bitmap blendChoice(AppState& st) {
  ScorePlanes& planes = scorePlanes(st);
  const Bitmap* score = planes.filled ? &planes.best[0] : nullptr;
  const Bitmap* level = planes.filled ? &planes.level[0] : nullptr;
  const Bitmap& fine = st.bm.best[0];
  const int W = st.bm.levelMap.width(), H = st.bm.levelMap.height();
  if ((!score || score->width() != W || score->height() != H) &&
      (fine.width() != W || fine.height() != H))
    return st.bm.levelMap;  // no fine map of the result's size: the composed one
  Bitmap choice(W, H);
  parallelRows(0, H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* c = choice.row(y);
      for (int x = 0; x < W; ++x, c += 3) {
        if (score && score->width() == W) {
          c[0] = score->row(y)[x];
          c[2] = level->row(y)[x];
        } else {
          c[0] = fine.row(y)[3 * x];
          c[2] = fine.row(y)[3 * x + 2];
        }
        c[1] = 0;
      }
    }
  });
  return choice;
}

}  // namespace

void blendResult(AppState& st, UserPort& ui, const StackParams& p, const StackRunOptions& o) {
  PassFrames frames(st, p, o);
  BlendSettings s;
  s.frames = frames.count();
  s.unknownScore = tobyte(3 * p.minScore);
  s.parallelReads = frames.independent() ? 3 : 1;
  Bitmap choice = blendChoice(st);
  // The blend needs the frames again, not the pass's scale maps: their memory goes to the blend,
  // and the next run makes a new pass. (A stop during the blend is taken after it: the result
  // then still is the one its name says.)
  // The frame-sized maps lend their storage to the frames the blend reads and to its result.
  std::vector<Bitmap> spare;
  for (auto* maps : {&st.bm.filter, &st.bm.best})
    for (Bitmap& b : *maps) spare.emplace_back().swap(b);
  st.bm.threshold.release();
  st.bm.lastScore.release();
  scorePlanes(st).release();
  Bitmap blended = multibandBlend(std::move(choice), s,
                                  [&](int k, Bitmap& out) { frames.frame(k, out); }, nullptr,
                                  std::move(spare));
  st.bm.result.swap(blended);
}

namespace {
// One run; o is the run's own copy of the options: after the "2x" alignment its frame folder
// is the list folder, for this run and the test runs after it.
bool stackrunWith(AppState& st, UserPort& ui, StackFields& fields, bool testFlag,
                  StackRunOptions& o);
}  // namespace

bool stackrun(AppState& st, UserPort& ui, StackFields& fields, bool testFlag,
              const StackRunOptions& given) {
  StackRunOptions o = given;
  return stackrunWith(st, ui, fields, testFlag, o);
}

namespace {
bool stackrunWith(AppState& st, UserPort& ui, StackFields& fields, bool testFlag,
                  StackRunOptions& o) {
  if (st.stop.load()) return false;
  fields.test4 = testFlag;
  const StackParams p = paramsFromFields(fields);
  if (!st.scored && p.align && p.align2x && !alignWholeSeries(st, ui, o)) return false;
  const int marked = static_cast<int>(st.list.markedIndices().size());
  st.progressLabel = "Stacking";
  st.progressTotal = toword(marked);
  st.stop = false;
  ui.progressStart();
  st.lastOperationKind = kOpStacking;
  if (!st.scored) {
    // The outputs of the last run are rebuilt from the new pass: free them while it runs.
    st.depthMapPresent = st.stackResultPresent = false;
    st.bm.result.release();
    st.bm.levelMap.release();
    st.bm.colourDepth.release();
    st.bm.overlay.release();
    FramePrefetch ahead;
    bilderneu(st, ui, o, &ahead);
    if (framepass(st, ui, p, o, &ahead) == 0) return false;
    // The frames the pass is done with have their pages: the composition's frame-sized
    // bitmaps, each written whole before it is read, take their storage instead of new memory.
    std::vector<Bitmap> spare = ahead.spareFrames();
    const int W = st.bm.filter[1].width(), H = st.bm.filter[1].height();
    for (Bitmap* b : {&st.bm.result, &st.bm.levelMap, &st.bm.colourDepth, &st.bm.background}) {
      if (spare.empty()) break;
      if (b == &st.bm.background && st.backgroundReady) continue;
      if (spare.back().width() == W && spare.back().height() == H &&
          spare.back().format() == PixelFormat::Bgr24) {
        b->swap(spare.back());
        spare.pop_back();
      }
    }
  }
  if (!st.backgroundReady && threadCount() > 1) {
    // The background reads only the accumulated maps (or the lowest frame), the mix only the
    // filter results: the two are built side by side.
    auto background = std::async(std::launch::async, [&] {
      makebackground(st, o);
      traceMark("compose: background built");
    });
    try {
      mixfilters(st, p);
      traceMark("compose: scales mixed");
    } catch (...) {
      background.wait();
      throw;
    }
    background.get();
    st.backgroundReady = true;
  } else {
    mixfilters(st, p);
    if (!st.backgroundReady) {
      makebackground(st, o);
      st.backgroundReady = true;
    }
  }
  traceMark("compose: mixed, background ready");
  if (p.minScoreText > "0") blendlowscore(st, p);
  if (p.patchText != "0" && p.minScoreText > "1") resizepatches(st, p);
  traceMark("compose: low scores blended");
  finishmaps(st, ui, p);
  traceMark("compose: maps finished");
  if (p.blend) {
    blendResult(st, ui, p, o);
    traceMark("compose: frames blended");
  }
  // The overlay is mixed from the result before any enhancement. Without enhancement the mix
  // and the overlay's own enhancement run while the result and the depth map are encoded (all
  // of them only read the result); with it, the depth map is encoded while the result is
  // enhanced.
  const bool overlayFirst = o.overlay && p.autoEnhance;
  if (overlayFirst) mixoverlay(st);
  st.scored = !p.blend;  // the blend gave up the pass's maps

  std::string stamp = st.timeStamp ? timestamp5(ui) : std::string();
  std::string name = resultName(st, p, stamp);
  // The result and the depth map carry the data of the topmost marked frame.
  if (const std::vector<int> m = st.list.markedIndices(); !m.empty())
    st.metadata.source = (o.frameFolder.empty() ? st.list.folder : o.frameFolder) + st.list.nameAt(m.front());
  if (!o.batchTargetFolder.empty()) st.list.folder = o.batchTargetFolder;
  // The depth map's name follows the name the result is written under, which is known before
  // the result is encoded.
  SaveJob result(st, st.bm.result, name);
  std::unique_ptr<SaveJob> depth;
  if (st.saveDepthMap) {
    depth = std::make_unique<SaveJob>(st, st.bm.colourDepth, depthMapName(result.fileName()));
    depth->start();
  }
  if (p.autoEnhance) {
    autoenhance(st);
    ui.showResult(st.bm.result, "TAVELON: Stacking in progress...");
  }
  result.start();
  if (o.overlay) {
    if (!overlayFirst) mixoverlay(st);
    enhanceoverlay(st);
    ui.showLabelled(st.bm.overlay, " Overlay: Stacked image + depth map ");
  }
  const std::string written = result.finish(st);
  traceMark("compose: result written");
  notifyWritten(st, o);
  if (depth) depth->wait();  // both are written before the list shows either
  st.list.addGenerated(written, 0);
  ui.showResult(st.bm.result, "TAVELON: R e s u l t  " + written);
  if (depth) {
    depth->finish(st);
    notifyWritten(st, o);
    st.list.addGenerated(st.lastGeneratedName, 1);
  }
  ui.listChanged();
  return true;
}
}  // namespace

bool teststack4(AppState& st, UserPort& ui, StackFields& f, const StackRunOptions& given) {
  StackRunOptions o = given;
  bool any = false;
  setMinScore(st, f, "0");
  f.smart = false;
  f.fixedMix = "9";
  f.autoEnhance = false;
  any |= stackrunWith(st, ui, f, true, o);
  f.fixedMix = "2";
  any |= stackrunWith(st, ui, f, true, o);
  f.smart = true;
  setMinScore(st, f, "6");
  any |= stackrunWith(st, ui, f, true, o);
  setMinScore(st, f, "1");
  any |= stackrunWith(st, ui, f, true, o);
  return any;
}

void BnGoStackClick(AppState& st, UserPort& ui, StackFields& fields, const StackRunOptions& o) {
  const std::vector<int> marked = st.list.markedIndices();
  if (marked.size() <= 1) return;
  ProgressGuard progress(ui, false);  // stackrun opens it; closed on every path
  st.stop = false;
  const bool test = fields.test4;
  paramsFromFields(fields);  // a text that is not a number ends the run before anything starts
  if (st.addOriginalName || st.subfoldersSelected > 0)
    st.originalNamePart = originalNamePart(st.list.nameAt(marked.front()));
  else
    st.originalNamePart.clear();
  bool produced = test ? teststack4(st, ui, fields, o) : stackrun(st, ui, fields, false, o);
  if (produced) {
    st.framesInLastStack = toword(static_cast<int64_t>(marked.size()));
    st.depthMapPresent = st.stackResultPresent = true;
  }
  progress.ready();
}

namespace stacking {

std::string exportDepthGrey(AppState& st, UserPort& ui) {
  const std::string name = "depthmap_grey.bmp";
  const std::string path = st.list.folder + name;
  if (st.depthMapPresent) {
    Bitmap grey = st.bm.levelMap;
    parallelRows(0, grey.height(), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* p = grey.row(y);
        for (int x = 0; x < grey.width(); ++x, p += 3)
          p[0] = p[1] = p[2] = static_cast<uint8_t>(255 - p[2]);
      }
    });
    writeImageFile(grey, path, ".bmp");
  }
  st.lastGeneratedName = name;
  loadframe(st, st.list.folder, name);
  if (st.list.addGenerated(name, 0)) ui.listChanged();
  ui.showResult(st.bm.current, "");
  return path;
}

}  // namespace stacking

}  // namespace tavelon
