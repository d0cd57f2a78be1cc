// Batch stacking of subfolders: the dialog's list of the first-level subfolders of the list
// folder with its marks and the batch mode, and the batch loop that stacks every marked
// subfolder with the current stacking fields and writes all results into the upper folder.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "stacking/engine.h"
#include "stacking/params.h"

namespace tavelon {

// The dialog's help line above the list.
inline constexpr const char* kSubfoldersLabel =
    "1st level subfolders (un/mark by double-clicking or toggle all): ";

// "Current folder: " + folder without its trailing separator; a folder longer than 45
// characters loses as many characters from its 20th on as it exceeds 45, and " ... " is put in
// their place.
std::string currentFolderLabel(const std::string& folder);

// The dialog's list: "[_] /name" or "[X] /name" per subfolder (mark, blank, separator, name).
struct SubfolderList {
  std::vector<std::string> lines;
  bool isMarked(int i) const { return lines[i].size() > 1 && lines[i][1] == 'X'; }
  // The folder name of entry i (its text from the sixth character).
  std::string nameAt(int i) const { return lines[i].size() > 5 ? lines[i].substr(5) : ""; }
  int count() const { return static_cast<int>(lines.size()); }
};

// ScanDir: the first-level subfolders of folder (not "." and ".."), sorted by the text after
// the mark comparing character codes ("B" before "a"), then all marks toggled so that every
// subfolder starts marked; the batch mode (st.subfoldersSelected) counts the marks.
// A folder that cannot be read gives an empty list.
void ScanDir(AppState& st, const std::string& folder, SubfolderList& list);
// "Toggle marks": inverts every mark, counting the batch mode up for each new "[X]" and down
// for each new "[_]".
void toggleSubfolderMarks(AppState& st, SubfolderList& list);
// A double-click: inverts the mark of entry i, adjusting the batch mode.
void toggleSubfolderMark(AppState& st, SubfolderList& list, int i);

// The files a subfolder contributes: regular files (no folders) in name order by character
// codes, of a type the image loader reads, whose names do not begin with "qv" (always these two
// letters, whatever the output prefix). Files left out for "qv" go to generated when given.
std::vector<std::string> subfolderFiles(const std::string& folder,
                                        std::vector<std::string>* generated = nullptr);

// What happened to one subfolder of a batch.
struct FolderOutcome {
  enum class Status { Stacked, Skipped, Failed, Stopped };
  std::string name;  // the subfolder's name
  int counter = 0;   // its batch counter
  int frames = 0;    // files taken into the list
  Status status = Status::Skipped;
  std::string result;                // the result file written (full path), when stacked
  std::vector<std::string> written;  // every file the run wrote, in order
  std::string reason;                // why it failed or was skipped
  double seconds = 0;
};
const char* statusText(FolderOutcome::Status s);

// What the front end adds to the batch.
struct StackFoldersOptions {
  // The options of each stacking run (the batch target folder is set by the batch).
  StackRunOptions run;
  // The common end of adding images for one subfolder's list; empty: the core's afterloading.
  std::function<void(AppState&, UserPort&)> afterLoading;
  // Right before each subfolder's stacking run (the GUI sizes the result window).
  std::function<void(AppState&)> beforeRun;
  // The files of a subfolder, in list order; empty: subfolderFiles.
  std::function<std::vector<std::string>(const std::string& folder)> files;
  // After each subfolder, marked or not.
  std::function<void(const FolderOutcome&)> folderDone;
};

// One subfolder of a batch: clears the list, takes the subfolder's files marked (list folder
// := upper + name + "/"), and with more than one of them runs afterloading and BnGoStackClick
// with the batch target folder target. A failure of the run is caught and reported in the
// outcome (the list then holds that subfolder's entries); the batch run flag and the batch
// counter are the caller's.
FolderOutcome stackSubfolder(AppState& st, UserPort& ui, const std::string& upper,
                             const std::string& name, const std::string& target,
                             StackFields& fields, const StackFoldersOptions& o);

// stackfolders: batch target folder := list folder; batch run on; batch counter from 1 over
// the entries in list order, each marked one stacked (stackSubfolder), a failing one reported
// in its outcome while the batch goes on; then batch run off and the list cleared. Returns
// the outcomes of the marked entries.
std::vector<FolderOutcome> stackfolders(AppState& st, UserPort& ui, const SubfolderList& list,
                                        StackFields& fields, const StackFoldersOptions& o = {});

// "Go" of the dialog: with a marked entry, stackfolders (a field text that is not a number
// throws ConversionError before anything changes); then the batch mode is 0.
std::vector<FolderOutcome> StackSubFoldersGoClick(AppState& st, UserPort& ui,
                                                  const SubfolderList& list, StackFields& fields,
                                                  const StackFoldersOptions& o = {});

// The lines that report the failed subfolders of a batch ("name: reason"), empty when none
// failed.
std::string failureReport(const std::vector<FolderOutcome>& outcomes);

}  // namespace tavelon
