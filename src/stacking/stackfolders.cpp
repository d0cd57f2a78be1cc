// The batch stacking of subfolders: scanning the upper folder, the marks and the batch mode,
// the files a subfolder contributes, and the loop that stacks one subfolder after the other.
#include "stacking/stackfolders.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "base/error.h"
#include "stacking/stackrun.h"

namespace tavelon {

namespace fs = std::filesystem;

namespace {

// An empty string stays empty, so an empty folder gives relative paths instead of ones starting at
// the root.
std::string withSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// Ascending by character codes (std::string compares its characters as unsigned char).
void sortByCodes(std::vector<std::string>& v, size_t from) {
  // Only the text from index from on decides. The start is clamped to the length because compare
  // throws when it lies past the end of the string.
  std::stable_sort(v.begin(), v.end(), [from](const std::string& a, const std::string& b) {
    return a.compare(std::min(from, a.size()), std::string::npos, b, std::min(from, b.size()),
                     std::string::npos) < 0;
  });
}

// Keeps marks and subfoldersSelected in step: the counter moves by one with each rewritten mark,
// and the text after the first three characters is untouched.
void flip(AppState& st, std::string& line) {
  if (line.size() < 2) return;
  if (line[1] == 'X') {
    line.replace(0, 3, "[_]");
    --st.subfoldersSelected;
  } else {
    line.replace(0, 3, "[X]");
    ++st.subfoldersSelected;
  }
}

}  // namespace

std::string currentFolderLabel(const std::string& folder) {
  std::string s = folder;
  // The root "/" alone keeps its slash.
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.size() > 45) {
    // Keeps the first 19 and the last 26 characters. A folder of 60 loses 15 from index 19 on, and
    // with the five characters of " ... " each shortened name is 50 long.
    s.erase(19, s.size() - 45);
    s.insert(19, " ... ");
  }
  return "Current folder: " + s;
}

void ScanDir(AppState& st, const std::string& folder, SubfolderList& list) {
  list.lines.clear();
  // The closing toggle counts up from here, so the total ends equal to the number of lines.
  st.subfoldersSelected = 0;
  std::error_code ec;
  // With an error code, a failure to open or advance ends the loop instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so that an entry that cannot be examined is skipped without ending the
    // scan.
    std::error_code dirEc;
    if (!it->is_directory(dirEc)) continue;
    const std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    list.lines.push_back("[_] /" + name);
  }
  if (list.lines.size() > 1) sortByCodes(list.lines, 4);
  toggleSubfolderMarks(st, list);
}

void toggleSubfolderMarks(AppState& st, SubfolderList& list) {
  for (std::string& line : list.lines) flip(st, line);
}

void toggleSubfolderMark(AppState& st, SubfolderList& list, int i) {
  if (i < 0 || i >= list.count()) return;
  flip(st, list.lines[i]);
}

std::vector<std::string> subfolderFiles(const std::string& folder,
                                        std::vector<std::string>* generated) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    const std::string name = it->path().filename().string();
    // Matches at the start only and by exact case. Such a name never reaches names, even when
    // generated is null.
    if (name.rfind("qv", 0) == 0) {
      if (generated && readableExtension(name)) generated->push_back(name);
      continue;
    }
    if (readableExtension(name)) names.push_back(name);
  }
  sortByCodes(names, 0);
  if (generated) sortByCodes(*generated, 0);
  return names;
}

const char* statusText(FolderOutcome::Status s) {
  switch (s) {
    case FolderOutcome::Status::Stacked:
      return "stacked";
    case FolderOutcome::Status::Skipped:
      return "skipped";
    case FolderOutcome::Status::Failed:
      return "failed";
    case FolderOutcome::Status::Stopped:
      return "stopped";
  }
  return "";
}

FolderOutcome stackSubfolder(AppState& st, UserPort& ui, const std::string& upper,
                             const std::string& name, const std::string& target,
                             StackFields& fields, const StackFoldersOptions& o) {
  const auto started = std::chrono::steady_clock::now();
  FolderOutcome out;
  out.name = name;
  out.counter = st.batchCounter;
  clearList(st);
  // Set anew for each subfolder, since a run that saves switches the list folder to the batch
  // target.
  st.list.folder = withSlash(upper) + name + "/";
  const std::vector<std::string> files =
      o.files ? o.files(st.list.folder) : subfolderFiles(st.list.folder);
  for (const std::string& f : files) st.list.addMarked(f);
  out.frames = st.list.marked;
  try {
    // The status keeps its default, Skipped.
    if (st.list.marked <= 1) {
      out.reason = "fewer than two image files";
    } else {
      if (o.afterLoading)
        o.afterLoading(st, ui);
      else
        afterloading(st, ui, 1024, 768);
      if (o.beforeRun) o.beforeRun(st);
      StackRunOptions run = o.run;
      run.batchTargetFolder = target;
      run.written = [&](const std::string& path) {
        out.written.push_back(path);
        if (o.run.written) o.run.written(path);
      };
      // BnGoStackClick sets this only when something was produced, and some early returns leave it
      // alone; a true left by the previous subfolder would pass for a result of this one.
      st.stackResultPresent = false;
      BnGoStackClick(st, ui, fields, run);
      // Tested before the result, because a stopped run may still have saved one. BnGoStackClick
      // clears the flag at its start.
      if (st.stop.load()) {
        out.status = FolderOutcome::Status::Stopped;
        out.reason = st.stackResultPresent ? "stopped; the frames stacked so far were saved"
                                           : "stopped before a frame was stacked";
      } else if (!st.stackResultPresent) {
        // The run ended without an exception but produced nothing, for example when the frame pass
        // returned 0.
        out.status = FolderOutcome::Status::Failed;
        out.reason = "no result written";
      } else {
        out.status = FolderOutcome::Status::Stacked;
      }
      // The result is the entry the run put at the top of the list.
      if (st.stackResultPresent && st.list.count() > 0)
        out.result = st.list.folder + st.list.nameAt(0);
    }
  } catch (const std::exception& e) {
    // Files written before the exception stay listed in out.written.
    out.status = FolderOutcome::Status::Failed;
    out.reason = e.what();
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return out;
}

std::vector<FolderOutcome> stackfolders(AppState& st, UserPort& ui, const SubfolderList& list,
                                        StackFields& fields, const StackFoldersOptions& o) {
  // Copied before the loop, because the runs change st.list.folder.
  const std::string upper = withSlash(st.list.folder);
  const std::string target = upper;  // the batch target folder
  std::vector<FolderOutcome> outcomes;
  st.batchRun = true;
  st.batchCounter = 1;
  try {
    // The counter follows the list position, not the number of stacked folders: with entries 1 and
    // 3 marked, the result names carry 01 and 03.
    for (int i = 0; i < list.count(); ++i, ++st.batchCounter) {
      if (!list.isMarked(i)) continue;
      outcomes.push_back(stackSubfolder(st, ui, upper, list.nameAt(i), target, fields, o));
      if (o.folderDone) o.folderDone(outcomes.back());
    }
  } catch (...) {
    // Left on, the flag would put a batch counter into the names of later single runs.
    st.batchRun = false;
    throw;
  }
  st.batchRun = false;
  clearList(st);
  ui.listChanged();
  return outcomes;
}

std::vector<FolderOutcome> StackSubFoldersGoClick(AppState& st, UserPort& ui,
                                                  const SubfolderList& list, StackFields& fields,
                                                  const StackFoldersOptions& o) {
  std::vector<FolderOutcome> outcomes;
  bool any = false;
  for (int i = 0; i < list.count(); ++i) any |= list.isMarked(i);
  if (any) {
    // Checked outside the try, so a bad text leaves subfoldersSelected as it was. Inside the
    // batch, stackSubfolder would catch the same error and report it per subfolder.
    paramsFromFields(fields);  // a text that is not a number ends the batch before it starts
    try {
      outcomes = stackfolders(st, ui, list, fields, o);
    } catch (...) {
      st.subfoldersSelected = 0;
      throw;
    }
  }
  // Reset only after the batch, since BnGoStackClick adds the original name part while this is
  // above 0.
  st.subfoldersSelected = 0;
  return outcomes;
}

// Skipped and stopped subfolders are left out; the line breaks stand only between entries.
std::string failureReport(const std::vector<FolderOutcome>& outcomes) {
  std::string text;
  for (const FolderOutcome& f : outcomes)
    if (f.status == FolderOutcome::Status::Failed)
      text += (text.empty() ? "" : "\n") + f.name + ": " + f.reason;
  return text;
}

}  // namespace tavelon
