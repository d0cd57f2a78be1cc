// The frame pass of focus stacking: each marked frame, lowest entry first, is scored at three
// scales and merged into the three running results where it is sharper than before.
// The next frame is decoded on a worker thread while the current one is scored and merged.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <initializer_list>
#include <vector>

#include "base/error.h"
#include "app/imagefiles.h"
#include "corrections/alignment.h"
#include "corrections/precisealign.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"
#include "raster/trace.h"
#include "stacking/engine.h"

namespace tavelon {
namespace {

// Every bitmap of dst := a copy of src, written rows in parallel (each row of src read once);
// buffers of another size are resized first, without a fill.
void copyRows(const Bitmap& src, std::initializer_list<Bitmap*> dst) {
  for (Bitmap* d : dst) d->resizeUninitialised(src.width(), src.height(), src.format());
  parallelRows(0, src.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (Bitmap* d : dst) std::memcpy(d->row(y), src.row(y), src.stride());
  });
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string sizeText(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

}  // namespace

int frameLevel(int r, int n) {
  return static_cast<int>(Round(r * (255.0 / n)));
}

double preferenceFactor(int level, const StackParams& p) {
  double kp = -0.03;
  if (p.preferLow)
    kp = -0.03 - 0.02 * p.preference;
  else if (p.preferHigh)
    kp = 0.02 * p.preference - 0.03;
  return 1 - kp * (level - 127) / 255;
}

FramePrefetch::~FramePrefetch() {
  queue_.clear();  // waits for the jobs, which may still hand back their bitmaps
}

std::unique_ptr<PrepBuffers> FramePrefetch::spare() {
  std::lock_guard<std::mutex> lock(spareLock_);
  if (spares_.empty()) return std::make_unique<PrepBuffers>();
  std::unique_ptr<PrepBuffers> p = std::move(spares_.back());
  spares_.pop_back();
  return p;
}

std::unique_ptr<ScoreScratch> FramePrefetch::borrowScratch() {
  std::unique_lock<std::mutex> lock(spareLock_);
  scratchFree_.wait(lock, [&] { return !scratches_.empty() || scratchCount_ < kScorers; });
  if (scratches_.empty()) {
    ++scratchCount_;
    return std::make_unique<ScoreScratch>();
  }
  std::unique_ptr<ScoreScratch> p = std::move(scratches_.back());
  scratches_.pop_back();
  return p;
}

void FramePrefetch::recycle(std::unique_ptr<ScoreScratch> scratch) {
  if (!scratch) return;
  {
    std::lock_guard<std::mutex> lock(spareLock_);
    scratches_.push_back(std::move(scratch));
  }
  scratchFree_.notify_one();
}

void FramePrefetch::makeSpace(int w, int h, int preps) {
  std::vector<std::unique_ptr<ScoreScratch>> scratches;
  std::vector<std::unique_ptr<PrepBuffers>> spares;
  {
    // The work spaces are counted at once, so that no preparation makes its own meanwhile (it
    // waits for these instead).
    std::lock_guard<std::mutex> lock(spareLock_);
    for (; scratchCount_ < kScorers; ++scratchCount_)
      scratches.push_back(std::make_unique<ScoreScratch>());
    for (int i = static_cast<int>(spares_.size()); i < preps; ++i)
      spares.push_back(std::make_unique<PrepBuffers>());
  }
  std::vector<Bitmap*> big;
  for (auto& s : scratches) reservescratch(*s, w, h, big);
  for (auto& p : spares) {
    p->score.resizeUninitialised(w, h);
    big.push_back(&p->score);
  }
  clearbitmaps(big);
  {
    std::lock_guard<std::mutex> lock(spareLock_);
    for (auto& s : scratches) scratches_.push_back(std::move(s));
    for (auto& p : spares) spares_.push_back(std::move(p));
  }
  scratchFree_.notify_all();
}

void FramePrefetch::recycleFrame(Bitmap&& frame) {
  if (frame.empty()) return;
  std::lock_guard<std::mutex> lock(spareLock_);
  if (static_cast<int>(frames_.size()) < kDepth) frames_.push_back(std::move(frame));
}

std::vector<Bitmap> FramePrefetch::spareFrames() {
  std::lock_guard<std::mutex> lock(spareLock_);
  std::vector<Bitmap> out = std::move(frames_);
  frames_.clear();
  return out;
}

void FramePrefetch::recycle(std::unique_ptr<PrepBuffers> prep) {
  if (!prep) return;
  std::lock_guard<std::mutex> lock(spareLock_);
  spares_.push_back(std::move(prep));
}

void FramePrefetch::request(const std::string& path, Preparer prepare) {
  if (!readableExtension(path) || pending(path)) return;
  // Each future waits for its job when it is dropped.
  queue_.push_back({path, std::async(std::launch::async, [this, path, prepare] {
                      PreparedFrame f;
                      {
                        std::lock_guard<std::mutex> lock(spareLock_);
                        if (!frames_.empty()) {
                          f.frame.swap(frames_.back());
                          frames_.pop_back();
                        }
                      }
                      decodeImageFileInto(path, f.frame);
                      if (prepare) {
                        f.prep = spare();
                        // The work space goes back also when the scoring fails, so that the
                        // frames after it still get one.
                        struct Lent {
                          FramePrefetch* owner;
                          std::unique_ptr<ScoreScratch> scratch;
                          ~Lent() { owner->recycle(std::move(scratch)); }
                        } lent{this, borrowScratch()};
                        prepare(f, *lent.scratch);
                      }
                      return f;
                    })});
}

bool FramePrefetch::pending(const std::string& path) const {
  for (const auto& j : queue_)
    if (j.path == path) return true;
  return false;
}

bool FramePrefetch::ready(const std::string& path) const {
  for (const auto& j : queue_)
    if (j.path == path)
      return j.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return false;
}

bool FramePrefetch::take(const std::string& path, PreparedFrame& out) {
  if (!pending(path)) return false;
  while (queue_.front().path != path) queue_.pop_front();
  std::future<PreparedFrame> result = std::move(queue_.front().result);
  queue_.pop_front();
  out = result.get();
  return true;
}

void loadframe(AppState& st, const std::string& folder, const std::string& name, Bitmap* decoded) {
  const std::string path = folder + name;
  if (readableExtension(path)) {
    st.gifFlag = endsWith(lower(path), ".gif");
    if (decoded)
      st.bm.current.swap(*decoded);
    else
      st.bm.current = decodeImageFile(path);
    st.metadata.source = path;
  }
  st.imageWidth = toword(st.bm.current.width());
  st.imageHeight = toword(st.bm.current.height());
  st.loadedName = name;
}

void bilderneu(AppState& st, UserPort& ui, const StackRunOptions& o, FramePrefetch* ahead) {
  std::vector<int> marked = st.list.markedIndices();
  if (marked.empty()) return;
  const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
  if (ahead && marked.size() > 1) ahead->request(folder + st.list.nameAt(marked.back()));
  // The pass keeps the best-score and last-score maps in its packed form and leaves them so:
  // the maps of an earlier pass, in either form, are released now.
  for (auto& m : st.bm.best) m.release();
  st.bm.lastScore.release();
  ScorePlanes& planes = scorePlanes(st);
  planes.release();
  const std::string top = st.list.nameAt(marked.front());
  int w = 0, h = 0;
  if (ahead && !o.loadTopFrame && imageFileSize(folder + top, w, h)) {
    // Only the size: the filter results are sized, and the first frame fills them.
    ahead->top = {top, w, h};
    // The maps of the pass take their pages now, while the first frame decodes.
    ahead->mapsTaken = std::async(std::launch::async, [&st, &planes, ahead, w, h] {
      std::vector<Bitmap*> maps = {&st.bm.filter[0], &st.bm.filter[1], &st.bm.filter[2],
                                   &st.bm.threshold};
      for (Bitmap* m : maps) m->resizeUninitialised(w, h);
      startmaps(planes, w, h);
      clearbitmaps(maps);
      traceMark("bilderneu: maps taken");
    });
    traceMark("bilderneu: size of the topmost frame read");
    return;
  }
  loadframe(st, folder, top);
  traceMark("bilderneu: topmost frame read");
  const Bitmap& cur = st.bm.current;
  // The three filter results are written for the first time, each on a thread of its own, so
  // that their pages are taken side by side.
  {
    std::vector<std::future<void>> jobs;
    for (auto& f : st.bm.filter)
      jobs.push_back(std::async(std::launch::async, [&f, &cur] { f = cur; }));
    for (auto& j : jobs) j.get();
  }
  ui.showResult(cur, "");
}

std::string exportstep(AppState& st, UserPort& ui, int number, const StackParams& p) {
  char num[16];
  std::snprintf(num, sizeof num, "%03d", number);
  const Bitmap& pic = p.percent >= 50 ? st.bm.threshold : st.bm.filter[1];
  ui.showResult(pic, "TAVELON: Stacking in progress...");
  std::string path = st.list.folder + "step_" + num + ".bmp";
  writeImageFile(pic, path, ".bmp");
  return path;
}

// The pass itself; the best-score and last-score maps are in the engine cache's planes.
static int passOverFrames(AppState& st, UserPort& ui, const StackParams& p,
                          const StackRunOptions& o, FramePrefetch& pre) {
  ScorePlanes& packed = scorePlanes(st);
  // The frames ahead are scored on the pool too; the pass's own steps come first there.
  UrgentRows urgent;
  const std::vector<int> marked = st.list.markedIndices();
  const int N = static_cast<int>(marked.size());
  if (N == 0) return 0;
  const std::string folder = o.frameFolder.empty() ? st.list.folder : o.frameFolder;
  const int d = accumulationDivisor(N);
  const int b = p.filterSet >= 3 ? 2 : 1;

  // The order of the pass is fixed by N and the skip count: plan it, so that the frames can be
  // decoded ahead.
  struct Step {
    int r, index, level;
    bool stacked;
  };
  std::vector<Step> plan;
  {
    int skip = 0, pos = st.list.count() - 1;
    for (int r = N; r > 0; --r, --pos) {
      while (pos > 0 && !st.list.isMarked(pos)) --pos;  // N marked entries: one is found
      Step s{r, pos, frameLevel(r, N), skip == 0};
      if (skip > 0)
        --skip;
      else
        skip = st.skipCount;
      plan.push_back(s);
    }
  }
  std::vector<size_t> stackedSteps;
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].stacked) stackedSteps.push_back(i);

  // bilderneu left the topmost marked entry in the current image (or, for a front end that
  // shows nothing, read only its size): that size is checked against the first processed
  // frame's before anything is merged.
  const std::string topName = st.list.nameAt(marked.front());
  const bool topSized = pre.top.name == topName;
  const bool topLoaded = topSized || (topName == st.loadedName && !st.bm.current.empty());
  const int topW = topSized ? pre.top.width : st.bm.current.width();
  const int topH = topSized ? pre.top.height : st.bm.current.height();

  // The stacked frames are decoded a few steps ahead of their turn.
  auto pathOf = [&](size_t k) { return folder + st.list.nameAt(plan[stackedSteps[k]].index); };
  // Scoring reads nothing but the frame, so the frames after the first are halved and scored
  // in their decoding jobs, side by side with the merge of the frames before them. Not with
  // Align (each frame is aligned to the one merged before it) nor with one thread. What was
  // prepared ahead is used at the frame's turn, after the stop flag and the earlier frames'
  // step files, so the order of errors and files is that of one frame after the other.
  const bool prepareAhead = !p.align && threadCount() > 1;
  auto preparer = [&](size_t k) -> FramePrefetch::Preparer {
    if (!prepareAhead || k == 0) return nullptr;
    const int set = p.filterSet;
    const double q = preferenceFactor(plan[stackedSteps[k]].level, p);
    return [set, q, b](PreparedFrame& f, ScoreScratch& scratch) {
      // Halved as it is read: no halved copy is written.
      if (b == 2)
        scorehalved(f.frame, f.prep->score, q, set, scratch);
      else
        scoreframe(f.frame, f.prep->score, q, set, scratch);
      f.filterSet = set;
      f.q = q;
      traceMark("ahead: frame scored");
    };
  };
  size_t requested = 0;
  auto fill = [&](size_t taken) {
    for (; requested < stackedSteps.size() && requested < taken + FramePrefetch::kDepth;
         ++requested)
      pre.request(pathOf(requested), preparer(requested));
  };

  Bitmap working, score;
  ScoreScratch scratch;  // the pass's own work space: it never waits for one
  AlignmentState alignState;
  Bitmap running;                 // the running reference of the classic alignment
  PreciseAligner preciseAligner;  // the precise one keeps its own working copies
  const bool precise = st.alignMethod == AlignMethod::Precise;
  auto alignFrame = [&](bool first) {
    if (precise)
      preciseAlignToRunningReference(preciseAligner, st.bm.current, first, st);
    else
      alignToRunningReference(alignState, running, st.bm.current, first, st);
  };
  int stackedCount = 0, done = 0, W0 = 0, H0 = 0;
  std::string firstName;
  size_t nextStacked = 0;
  fill(0);
  // When the frame size is known before the first frame decodes, the pass's own working
  // bitmaps and the background accumulators take their pages meanwhile too (the first frame's
  // steps would otherwise wait for them).
  std::future<void> workTaken;
  if (topSized) {
    const int ww = b == 2 ? (topW + 1) / 2 : topW, wh = b == 2 ? (topH + 1) / 2 : topH;
    workTaken = std::async(std::launch::async, [&, ww, wh] {
      std::vector<Bitmap*> all = {&score};
      score.resizeUninitialised(ww, wh);
      if (b == 2) {
        working.resizeUninitialised(ww, wh);
        all.push_back(&working);
      }
      if (!st.backgroundReady) {
        st.bm.darkest.resizeUninitialised(ww, wh);
        st.bm.brightest.resizeUninitialised(ww, wh);
        st.bm.mean.resizeUninitialised(2 * ww, wh);
        for (Bitmap* m : {&st.bm.darkest, &st.bm.brightest, &st.bm.mean}) all.push_back(m);
      }
      reservescratch(scratch, ww, wh, all);
      clearbitmaps(all);
      traceMark("pass: work bitmaps taken");
      // The frames scored ahead: a work space per scoring at once, and a score map per frame in
      // flight (the first frame is scored here).
      if (prepareAhead) {
        pre.makeSpace(ww, wh, FramePrefetch::kDepth - 1);
        traceMark("pass: work space ahead taken");
      }
    });
  }

  // Frames whose turn has come (loaded, checked, added to the background, scored) but whose
  // merge waits for the frames after them that are ready too: they are merged together in one
  // sweep over the maps, which gives the bytes of merging them one after the other. Only
  // frames scored ahead, without step files (each shows the maps after its frame) and without
  // Align; the frames held here come out of those in flight, so no more frames are alive.
  struct Pending {
    size_t si;
    int level;
    Bitmap frame;  // the frame's pixels; the newest one's are in the current image
    std::unique_ptr<PrepBuffers> prep;
  };
  std::vector<Pending> pending;
  std::future<void> meanDone;
  constexpr size_t kRun = 3;  // frames merged together at most
  const bool together = prepareAhead && !st.exportSteps;

  auto mergePending = [&] {
    if (pending.empty()) return;
    std::vector<FrameToMerge> run;
    for (Pending& e : pending)
      run.push_back({e.frame.empty() ? &st.bm.current : &e.frame, &e.prep->score, e.level});
    mergeframes(packed, st.bm, run, p.minScore, b);
    for (Pending& e : pending) {
      pre.recycle(std::move(e.prep));
      pre.recycleFrame(std::move(e.frame));
      ++done;
    }
    std::vector<size_t> steps;
    for (const Pending& e : pending) steps.push_back(e.si);
    pending.clear();
    fill(nextStacked);
    ui.showResult(p.percent >= 50 ? st.bm.threshold : st.bm.filter[1],
                  "TAVELON: Stacking in progress...");
    // (Each of these frames let the messages run at its turn.)
    for (size_t si : steps) {
      traceMark("frame merged", static_cast<int>(si));
      ui.progressAdvance(N - plan[si].r + 1, N);
    }
  };
  try {
  for (size_t si = 0; si < plan.size(); ++si) {
    const Step& s = plan[si];
    if (st.stop.load()) break;
    if (s.stacked) {
      const std::string name = st.list.nameAt(s.index);
      const double q = preferenceFactor(s.level, p);
      // Load the entry into the current image.
      PreparedFrame f;
      const bool decoded = pre.take(folder + name, f);
      loadframe(st, folder, name, decoded ? &f.frame : nullptr);
      const bool scored = decoded && f.filterSet == p.filterSet && f.q == q;
      traceMark("frame taken", static_cast<int>(si));
      ++nextStacked;
      if (!pending.empty()) {
        // The frame before (now in f.frame) waits for its merge.
        pending.back().frame = std::move(f.frame);
      } else {
        // The frame before is done with: a frame requested next decodes into it.
        pre.recycleFrame(std::move(f.frame));
        fill(nextStacked);
      }
      const Bitmap& cur = st.bm.current;
      if (s.r == N) {
        if (cur.empty()) throw FileError(folder + name, "no image was read from this file");
        W0 = cur.width();
        H0 = cur.height();
        firstName = name;
        if (topLoaded && (topW != W0 || topH != H0))
          throw SizeError(folder + st.list.nameAt(marked.front()) + ": the frame is " +
                          sizeText(topW, topH) + ", the first processed frame (" + firstName +
                          ") is " + sizeText(W0, H0));
      } else if (cur.width() != W0 || cur.height() != H0) {
        throw SizeError(folder + name + ": the frame is " + sizeText(cur.width(), cur.height()) +
                        ", the first processed frame (" + firstName + ") is " + sizeText(W0, H0));
      }
      const Bitmap* work = &cur;
      if (s.r == N) {
        // The first frame's maps are written (rows in parallel) while the frame is scored: the
        // maps bilderneu sized are filled in place.
        auto maps = std::async(std::launch::async, [&] {
          UrgentRows urgentToo;
          if (pre.mapsTaken.valid()) pre.mapsTaken.get();
          copyRows(cur, {&st.bm.filter[0], &st.bm.filter[1], &st.bm.filter[2], &st.bm.threshold});
          traceMark("first frame: maps ready");
        });
        try {
          if (workTaken.valid()) workTaken.get();
          if (b == 2) {
            halvebitmap(cur, working);
            work = &working;
          }
          // With Align on, the running reference starts as a copy of the first frame and the
          // alignment state is reset (the precise aligner starts its series there).
          if (p.align) alignFrame(true);
          if (!st.backgroundReady) {
            accumulatebackground(*work, st.bm.darkest, st.bm.brightest, st.bm.mean, stackedCount,
                                 d);
            ++stackedCount;
          }
          scoreframe(*work, score, q, p.filterSet, scratch);
        } catch (...) {
          maps.wait();
          throw;
        }
        maps.get();
      } else {
        if (p.align) {
          // Each later frame is aligned to the running reference, which then becomes the
          // aligned frame (precise: measured against the frame before it as loaded and
          // resampled once). The sizes were checked above, so the frame is always aligned.
          alignFrame(false);
        }
        // A frame scored ahead has no halved copy: the background adds the halved frame as it
        // is made, row by row.
        if (b == 2 && !scored) {
          halvebitmap(cur, working);
          work = &working;
        }
        if (!st.backgroundReady) {
          if (b == 2 && scored)
            accumulatehalved(cur, st.bm.darkest, st.bm.brightest, st.bm.mean, stackedCount, d);
          else
            accumulatebackground(*work, st.bm.darkest, st.bm.brightest, st.bm.mean, stackedCount,
                                 d);
          ++stackedCount;
          // The last frame is in the background: the mean is finished beside its merge.
          if (si == stackedSteps.back())
            meanDone = std::async(std::launch::async, [&st, stackedCount, d] {
              finishmean(st.bm.mean, stackedCount, d);
            });
        }
        if (together && scored) {
          traceMark("frame scored", static_cast<int>(si));
          pending.push_back({si, s.level, Bitmap(), std::move(f.prep)});
          // The messages run once per frame, before the next frame's turn, so that a stop
          // asked for now leaves the next frame out as it would after this frame's merge.
          ui.pump();
          // Merged now unless the next frame is stacked, ready and may join.
          const bool joins = pending.size() < kRun && si + 1 < plan.size() &&
                             plan[si + 1].stacked && !st.stop.load() &&
                             pre.ready(folder + st.list.nameAt(plan[si + 1].index));
          if (!joins) mergePending();
          continue;
        }
        mergePending();
        if (scored)
          score.swap(f.prep->score);
        else
          scoreframe(*work, score, q, p.filterSet, scratch);
      }
      traceMark("frame scored", static_cast<int>(si));
      if (s.r == N)
        firstmaps(packed, W0, H0, score, s.level, p.minScore, b);
      else
        mergeframe(packed, st.bm, cur, score, s.level, p.minScore, b);
      // The bitmaps of the frame before go to the next preparation.
      pre.recycle(std::move(f.prep));
      ++done;
      if (st.exportSteps) {
        std::string path = exportstep(st, ui, N - s.r + 1, p);
        if (o.written) o.written(path);
      } else {
        ui.showResult(p.percent >= 50 ? st.bm.threshold : st.bm.filter[1],
                      "TAVELON: Stacking in progress...");
      }
    }
    traceMark("frame merged", static_cast<int>(si));
    ui.pump();
    ui.progressAdvance(N - s.r + 1, N);
  }
  // A stop set from outside while frames waited ends the pass with them merged.
  mergePending();
  } catch (...) {
    // The frames whose turn came before the failure are merged, as one after the other would
    // have merged them before it.
    try {
      mergePending();
    } catch (...) {
    }
    if (meanDone.valid()) meanDone.wait();
    throw;
  }
  if (meanDone.valid())
    meanDone.get();
  else if (!st.backgroundReady && stackedCount > 0)
    finishmean(st.bm.mean, stackedCount, d);
  return done;
}

int framepass(AppState& st, UserPort& ui, const StackParams& p, const StackRunOptions& o,
              FramePrefetch* ahead) {
  FramePrefetch own;
  FramePrefetch& pre = ahead ? *ahead : own;
  int done = 0;
  try {
    done = passOverFrames(st, ui, p, o, pre);
  } catch (...) {
    // The maps are left as the frames merged so far made them, as after a stop.
    try {
      if (pre.mapsTaken.valid()) pre.mapsTaken.wait();
    } catch (...) {
    }
    if (!scorePlanes(st).filled) scorePlanes(st).release();
    throw;
  }
  if (pre.mapsTaken.valid()) pre.mapsTaken.get();
  // Nothing merged (stopped before the first frame): there are no maps.
  if (!scorePlanes(st).filled) scorePlanes(st).release();
  traceMark("pass: last frame merged");
  return done;
}

}  // namespace tavelon
