// What the series corrections share: the report of a run, the progress window kept open for
// the length of a run, the walk over marked entries, the name rules and the factor text.
#pragma once
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/imagelist.h"
#include "app/series.h"
#include "app/userport.h"

namespace tavelon {

// What one correction run did, for front ends that report it (the CLI prints `written`).
struct CorrectionReport {
  bool ran = false;                  // false: too few marked images, nothing was done
  std::vector<std::string> written;  // file names written, in writing order
  int frames = 0;                    // frames read and used
  bool stopped = false;              // the stop flag ended the run early
};

// The series runner's progress guard (opened with the label and total, closed on every path)
// that also counts each frame done.
class CorrectionProgress : public ProgressGuard {
 public:
  CorrectionProgress(AppState& st, UserPort& ui, const std::string& label, int total)
      : ProgressGuard(st, ui, label, total), ui_(ui), total_(total) {}
  // Counts one frame done (for front ends that draw a bar) and lets pending messages run.
  void step() {
    ui_.progressAdvance(++done_, total_);
    ui_.pump();
  }

 private:
  UserPort& ui_;
  int total_, done_ = 0;
};

// The index of the first marked entry (second character "X") at or after from; -1 when the
// list ends first.
int nextMarked(const ImageList& list, int from);

// The name without its last four characters (empty when it is shorter).
std::string withoutLastFour(const std::string& name);

// "_" + the file name without its extension (from its last dot).
std::string originalNameOf(const std::string& fileName);

// The file name savejpg writes for name (its extension replaced by the save-as extension, which
// "asis" takes from the name); st is not changed.
std::string savedName(const AppState& st, const std::string& name);

// loadimage from folder + name (folder ending in '/'; empty: the list folder): the frames of a
// run may lie in another folder than the one its outputs go to. The list folder stays.
void loadFrom(AppState& st, const std::string& folder, const std::string& name);

// The frames of a run streamed: while the run corrects one frame, the next is decoded and the
// output before is encoded and written, each on a thread of its own, so that a run holds the
// frame in use, the one decoded ahead and the one being written. load and save change the state
// as loadFrom and savejpg do, in the order the run calls them; the files read and written and
// their bytes are the same. A frame that a pending write replaces is read after the write.
// A write's error is thrown by the next load, save or finish (a failed load waits for the write
// before it throws), and the list is then as it was before the failed output was listed.
class FrameStream {
 public:
  FrameStream(AppState& st, std::string frameFolder);
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Starts decoding the frame the run will load next.
  void ahead(const std::string& name);
  // loadFrom(st, frameFolder, name), taking the frame decoded ahead when it is this one.
  void load(const std::string& name);
  // savejpg(st, bmp, name): the save-as extension and the last generated name are set now, the
  // file is written behind from the stream's own copy (bmp may change at once); the write
  // before is finished first. The copy reuses the storage of the one before.
  void save(const Bitmap& bmp, const std::string& name);
  // The same, taking the bitmap over instead of copying it.
  void save(Bitmap&& bmp, const std::string& name);
  // Waits for the pending write.
  void finish();
  // True while the write of list folder + file is pending.
  bool writing(const std::string& file) const;

 private:
  struct Decode;
  void dropAhead();
  void finishWrite();
  // Sets the state as savejpg does and starts writing saved_.
  void startWrite(const std::string& name);

  AppState& st_;
  std::string folder_;  // empty: the list folder
  std::unique_ptr<Decode> ahead_;
  std::future<void> write_;
  std::string writePath_;
  Bitmap saved_;
  std::unique_ptr<AppState> writeState_;
  std::unique_ptr<ImageList> listBefore_;  // the list before the pending output was listed
};

// "[Save as]= Original" ("asis") becomes ".bmp" before a run writes (and stays so).
void saveAsBmpWhenOriginal(AppState& st);

// Reads a number field text as the user typed it: "." and "," both stand for the decimal
// separator; blanks around it, a sign and an exponent are allowed. Anything else throws
// ConversionError ("'abc' is not a valid floating point value").
double strToFloat(const std::string& text, bool decimalComma);

}  // namespace tavelon
