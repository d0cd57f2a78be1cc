// The shared frame of every operation over the marked images of the list: the marked-count
// check, the progress window that is closed on every path, the stop flag and the message pump
// once per image, loading, saving and putting the written files into the list, and the check
// that no written file replaces an input or a file the user did not agree to replace.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

// Opens the progress window with the label and total and closes it when it goes out of scope,
// also when an error ends the operation. ready() closes it early (before a result is shown).
class ProgressGuard {
 public:
  ProgressGuard(AppState& st, UserPort& ui, const std::string& label, int total);
  // For a run that sets the label, the total and the stop flag itself: opens the window when
  // open is set, else only closes it at the end (the run opened it).
  ProgressGuard(UserPort& ui, bool open);
  ~ProgressGuard();
  ProgressGuard(const ProgressGuard&) = delete;
  ProgressGuard& operator=(const ProgressGuard&) = delete;
  void ready();

 private:
  UserPort& ui_;
  bool open_ = true;
};

// What one series operation did, for front ends that report it (the CLI).
struct SeriesReport {
  bool ran = false;                  // false: too few entries or marked images
  std::vector<std::string> written;  // file names written, in the order written
  std::vector<std::string> skipped;  // marked images left out (named by the operation)
  bool stopped = false;              // the stop flag ended the run early
};

// How a series operation starts: its progress label, the number of marked images it needs and
// the information texts when there are fewer.
struct SeriesPlan {
  std::string label;          // progress label ("Alignment")
  int minimumEntries = 2;     // entries of the list
  int minimumMarked = 2;      // marked entries
  std::string tooFewEntries;  // information text; nothing happens else
  std::string tooFewMarked;
  // Folder the marked frames are read from, ending in '/'; empty: the list folder. Written
  // files always go into the list folder.
  std::string frameFolder;
};

// Where a written file goes in the list.
enum class Placement {
  ReplaceEntry,  // the entry becomes "[X] " + written name
  InsertTop      // inserted unmarked at position 0 when new
};

class Series {
 public:
  Series(AppState& st, UserPort& ui, SeriesPlan plan);

  // Recounts the marks and checks the counts; tells the user why when there are too few.
  bool start();
  // Opens the progress window (clears the stop flag first) once the operation is ready.
  void openProgress(int total);
  // Closes the progress window before the operation shows its last result.
  void closeProgress();

  // Once per image: false when the stop flag is set (report.stopped is then set).
  bool proceed();
  void pump() { ui_.pump(); }
  void advance() { ui_.progressAdvance(++done_, total_); }
  void setDone(int done) { done_ = done; }

  // Loads the entry's file from the frame folder into st.bm.current and returns it.
  const Bitmap& load(int entry);
  // Saves bmp through savejpg under name (into the list folder), records it and places it in
  // the list. Returns the written file name.
  std::string save(const Bitmap& bmp, const std::string& name, int entry, Placement place);

  // The file names savejpg gives these names when they are saved in this order (the first
  // fixes a save-as extension "asis"); changes nothing.
  std::vector<std::string> savedNames(const std::vector<std::string>& names) const;
  // Before anything is written: none of the names may be an entry of the list or be written
  // twice; for names that exist in the list folder the user is asked (No: refused). On refusal
  // the user is told which names and why, and false is returned.
  bool mayWrite(const std::vector<std::string>& fileNames, const std::string& command);

  AppState& state() { return st_; }
  UserPort& port() { return ui_; }
  SeriesReport report;

 private:
  AppState& st_;
  UserPort& ui_;
  SeriesPlan plan_;
  std::unique_ptr<ProgressGuard> progress_;
  int done_ = 0, total_ = 0;
};

// The common case: every marked entry in list order is loaded, made into a new bitmap by op
// (nothing to write: an empty bitmap) and saved as prefix + its name in place of the entry or
// at the top of the list. Returns the report.
SeriesReport forEachMarked(AppState& st, UserPort& ui, const SeriesPlan& plan,
                           const std::string& prefix, Placement place,
                           const std::function<Bitmap(const Bitmap& frame, int entry)>& op);

}  // namespace tavelon
