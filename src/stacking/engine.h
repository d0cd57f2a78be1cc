// The focus-stacking engine: the frame pass that scores every marked frame at three scales and
// merges it where it is sharper, and the composition that turns the pass's maps into the
// result image, the level map, the colour depth map and the overlay.
// Every routine is exact to the byte; rows are computed in parallel only where they are
// independent, so the bytes never depend on the thread count.
#pragma once
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"
#include "raster/toolkit.h"
#include "stacking/params.h"

namespace tavelon {

// What a run needs besides the parameters.
struct StackRunOptions {
  // Folder the marked frames are read from, ending in '/'; empty: the list folder.
  std::string frameFolder;
  // When not empty the list folder becomes this folder before the result is saved (batch).
  std::string batchTargetFolder;
  // Called with the full path of every file the run writes (result, depth map, step files).
  std::function<void(const std::string& path)> written;
  // The overlay (result and depth map for the image window) is made and shown; a front end
  // without an image window clears this, and the overlay bitmap stays empty.
  bool overlay = true;
  // bilderneu loads the topmost frame into the current image and shows it; a front end that
  // shows nothing while the pass starts clears this, and only the frame's size is read from
  // its header where the format allows (the pass loads every frame into the current image
  // anyway).
  bool loadTopFrame = true;
};

// The best-score and last-score maps as the frame pass keeps them: one 8-bit plane per value
// (bytes 0 and 2 of the 24-bit maps; byte 1 is unused). A pass leaves its maps here (filled)
// and the 24-bit best-score and last-score maps empty; the composition reads either form.
struct ScorePlanes {
  std::array<Bitmap, 3> best, level;  // bytes 0 and 2 of the best-score maps
  Bitmap lastComb, lastLevel;         // bytes 0 and 2 of the last-score map
  bool filled = false;                // the maps are here
  std::array<Bitmap*, 8> planes() {
    return {&best[0], &best[1], &best[2], &level[0], &level[1], &level[2], &lastComb, &lastLevel};
  }
  void release() {
    filled = false;
    for (Bitmap* p : planes()) p->release();
  }
};

// The planes the pass keeps between runs in the shared state's engine cache (made empty on
// first use).
ScorePlanes& scorePlanes(AppState& st);

// Work bitmaps of scoreframe, kept across frames so that nothing is allocated per frame.
struct ScoreScratch {
  Bitmap grey, blur, level, detail[3], plane;
};

// The pass keeps the best-score and last-score maps as planes (ScorePlanes, in the engine
// cache): merging a frame reads a score byte per pixel and scale and touches the rest only
// where the frame is sharper. The pass leaves them in that form; unpackmaps writes the 24-bit
// maps where they are asked for.

// Every plane w x h, all 0 (the maps before the first frame).
void startmaps(ScorePlanes& m, int w, int h);
// The planes after the first frame (w x h, score map S at scale b) was merged into planes of
// 0: the bytes of startmaps and mergeframe, written once. The filter results and the threshold
// image, copies of that frame, are what mergeframe would leave them.
void firstmaps(ScorePlanes& m, int w, int h, const Bitmap& S, int level, int minScore, int b);
// From the 24-bit maps of bm (all of the last-score map's size).
void packmaps(ScorePlanes& m, const SharedBitmaps& bm);
// Into the 24-bit maps of bm: bytes 0 and 2; byte 1 is 0 in a new map and kept otherwise.
void unpackmaps(const ScorePlanes& m, SharedBitmaps& bm);
// When the planes hold the maps: they become the 24-bit maps, and the planes are released.
void unpackmaps(AppState& st);

// Sizes the work space for working frames of w x h and lists its big bitmaps in big, so that
// their pages can be taken before the first scoring (which then allocates nothing).
void reservescratch(ScoreScratch& s, int w, int h, std::vector<Bitmap*>& big);

// The bitmap one frame's preparation leaves for its turn: its score map. (The halved copy it
// was scored from is not kept: at the frame's turn the background adds the halved frame
// straight from the frame.) Handed from frame to frame, so that its storage is reused.
struct PrepBuffers {
  Bitmap score;
};

// A frame decoded ahead of its turn and, when the pass asked for it, halved and scored there.
struct PreparedFrame {
  Bitmap frame;
  std::unique_ptr<PrepBuffers> prep;  // the halved copy and score map; empty when only decoded
  // What the score map was made with: filter set 0 means the frame was only decoded.
  int filterSet = 0;
  double q = 0;
};

// Decodes the frames of a pass ahead of their turn, each on a thread of its own, in the order
// they are asked for, and prepares them further when asked (scoring reads nothing but the
// frame). The bytes of a frame do not depend on where it was decoded or scored.
class FramePrefetch {
 public:
  // At most this many frames are decoded ahead (each holds one frame-sized bitmap).
  static constexpr int kDepth = 6;
  // Fills f.prep (given, with bitmaps of an earlier frame to reuse) from f.frame; scratch is
  // the scoring's work space, lent for the time of the call.
  using Preparer = std::function<void(PreparedFrame& f, ScoreScratch& scratch)>;
  FramePrefetch() = default;
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;
  ~FramePrefetch();
  // Starts decoding path (then prepare, when given) unless it is not a readable image type or
  // already under way.
  void request(const std::string& path, Preparer prepare = nullptr);
  // When path was requested: waits for it and moves it into out (a read error is thrown here).
  // Requests older than path are dropped. Returns false when path was not requested.
  bool take(const std::string& path, PreparedFrame& out);
  bool pending(const std::string& path) const;
  // Whether path was requested and is decoded (and prepared) already: take would not wait.
  bool ready(const std::string& path) const;
  // Hands a frame's preparation bitmaps back for a later frame.
  void recycle(std::unique_ptr<PrepBuffers> prep);
  // Hands a frame the pass is done with back: the next frame is decoded into its storage. At
  // most kDepth are kept (no more frames than were in flight).
  void recycleFrame(Bitmap&& frame);
  // The frames handed back and not decoded into again: storage whose pages are taken, for the
  // frame-sized bitmaps of the composition.
  std::vector<Bitmap> spareFrames();
  // At most this many preparations score at once (each needs a work space; the pool is busy
  // with two already). The others wait, their frames decoded.
  static constexpr int kScorers = 2;
  // Work space for scoring, shared by the preparations: waits while kScorers are lent out;
  // give it back after use.
  std::unique_ptr<ScoreScratch> borrowScratch();
  void recycle(std::unique_ptr<ScoreScratch> scratch);
  // Makes the work spaces not made yet and up to preps preparation bitmaps for working frames
  // of w x h, and takes their pages, before the preparations need them. Safe beside running
  // preparations.
  void makeSpace(int w, int h, int preps);
  // The topmost frame's size when bilderneu read only its header (name empty otherwise).
  struct TopFrame {
    std::string name;
    int width = 0, height = 0;
  } top;
  // The job that takes the pages of the pass's maps, filter results and threshold image while
  // the first frame decodes, when bilderneu knew the size early.
  std::future<void> mapsTaken;

 private:
  std::unique_ptr<PrepBuffers> spare();
  struct Job {
    std::string path;
    std::future<PreparedFrame> result;
  };
  std::mutex spareLock_;
  std::condition_variable scratchFree_;
  std::vector<std::unique_ptr<PrepBuffers>> spares_;
  std::vector<std::unique_ptr<ScoreScratch>> scratches_;
  std::vector<Bitmap> frames_;  // frames handed back, for decoding into (the latest last)
  int scratchCount_ = 0;        // work spaces made so far
  std::deque<Job> queue_;
};

// ---- frame pass ----

// Level of the r-th of n marked entries counted from the top: Round(r * (255 / n)) in double.
int frameLevel(int r, int n);
// Preference factor q = 1 - kp (L - 127) / 255 of a frame with level L.
double preferenceFactor(int level, const StackParams& p);

// blur, detail := copies of the 8-bit X; inside a 1-pixel border blur := the 4/3 weighted mean
// of the eight neighbours (/28, rounded), detail := |X - blur|. Borders keep X's values.
void detailmap(const Bitmap& X, Bitmap& blur, Bitmap& detail);
// Scores the detail map into channel c of S at the detail map's coordinates, for pixels inside
// its 1-pixel border; every other byte of S is left alone.
void scorechannel(const Bitmap& D, Bitmap& S, int c, double q);
// Smooths channel c of S with the 5x5 /65 weights inside the region of the channel (which
// depends on the filter set); reads the channel as it was before the call.
void smoothchannel(Bitmap& S, int c, int filterSet, Bitmap* scratch = nullptr);
// Spreads channel c of S with the 3736 kernel at spacing filterSet * (c + 1), for rows 6t to
// H - 6t and pixels 9t to W - 9t; reads the channel as it was before the call.
// scratch (optional) is a reusable plane for the channel's copy.
void spreadchannel(Bitmap& S, int c, int filterSet, Bitmap* scratch = nullptr);
// Fills the score map S (working frame size): byte 0 fine, 1 medium, 2 coarse score.
void scoreframe(const Bitmap& frame, Bitmap& S, double q, int filterSet, ScoreScratch& scratch);
// scoreframe of halvebitmap(frame), read straight from the full-size frame: no halved copy is
// written (S takes the halved size).
void scorehalved(const Bitmap& frame, Bitmap& S, double q, int filterSet, ScoreScratch& scratch);
// Merges the full-size frame into the filter results, best-score maps, threshold image and
// last-score map of bm where its scores (score map at working size, scale b) are higher.
// Touches rows 3b to H - 3b and pixels 3b to W - 4b only.
void updatebest(SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level, int minScore,
                int b);

// updatebest on the packed maps: the filter results and the threshold image of bm, the best and
// last scores of m. The same bytes as updatebest.
void mergeframe(ScorePlanes& m, SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level,
                int minScore, int b);
// One frame of a run of frames merged together: the frame, its score map and level.
struct FrameToMerge {
  const Bitmap* frame;
  const Bitmap* score;
  int level;
};
// mergeframe of each frame in turn, in one sweep over the maps (all frames of one size): the
// same bytes as merging them one after the other.
void mergeframes(ScorePlanes& m, SharedBitmaps& bm, const std::vector<FrameToMerge>& frames,
                 int minScore, int b);

// Reads folder + name into st.bm.current as loadimage does (current image unchanged for a type
// that is not read), or takes the already decoded bitmap. Sets image size and loaded name.
void loadframe(AppState& st, const std::string& folder, const std::string& name,
               Bitmap* decoded = nullptr);

// Prepares the maps before a frame pass: loads the topmost marked entry into the current image,
// filter results := copies of it, best-score and last-score maps := its size, all 0.
// With ahead, the lowest marked entry (the pass's first frame) is decoded meanwhile.
void bilderneu(AppState& st, UserPort& ui, const StackRunOptions& o,
               FramePrefetch* ahead = nullptr);

// The pass over the marked frames, lowest entry first (see docs/stacking.md). Polls the stop
// flag once per frame before it is loaded. Returns the number of frames stacked. Throws
// SizeError, before anything of that frame is used, when a frame's size differs from the first
// processed frame's; FileError when a frame cannot be read.
// ahead (optional) holds the decodes bilderneu started; the pass keeps a few frames ahead.
int framepass(AppState& st, UserPort& ui, const StackParams& p, const StackRunOptions& o,
              FramePrefetch* ahead = nullptr);

// Writes the step file list folder + "step_" + number (three digits at least) + ".bmp".
std::string exportstep(AppState& st, UserPort& ui, int number, const StackParams& p);

// ---- composition, in the order the run applies them ----

// result, level map := the three scales mixed (Smart weights or the fixed mix).
void mixfilters(AppState& st, const StackParams& p);
// background := built from st.backgroundKind at the frame size; sets nothing else.
void makebackground(AppState& st, const StackRunOptions& o);
// Pixels whose score is below 5m + 16 are blended toward the coarse result and background;
// then scores and levels are smoothed in place, in scan order.
void blendlowscore(AppState& st, const StackParams& p);
// Widens (R > 0) or narrows (R < 0) the patches whose score reaches 3m.
void resizepatches(AppState& st, const StackParams& p);
// Fills gaps of the depth from four rings of neighbours (only when 3m as a byte exceeds 5).
void fillgaps(AppState& st, const StackParams& p);
// Mixes the last-score map's levels into the level map by p percent.
void mixthreshold(AppState& st, const StackParams& p);
// fillgaps, mixthreshold, then the colour depth map and the final result.
void finishmaps(AppState& st, UserPort& ui, const StackParams& p);
// overlay := the result's grey mixed with the colour depth map, then enhanced.
void makeoverlay(AppState& st);
// The two halves of makeoverlay: the mix reads the result, the enhancement only the overlay.
void mixoverlay(AppState& st);
void enhanceoverlay(AppState& st);
// The auto-enhancement of the result (curves, unsharp mask, saturation 102 %).
void autoenhance(AppState& st);

namespace stacking {
// The toolkit's saturation (raster/toolkit.h), under the name the engine has always used.
using tavelon::setsat;
}  // namespace stacking

}  // namespace tavelon
