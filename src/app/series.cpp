// The series runner: progress guard, count checks, the per-image stop poll, loading from the
// frame folder, saving into the list folder and the replacement check.
#include "app/series.h"

#include <algorithm>
#include <filesystem>

#include "app/imagefiles.h"
#include "raster/arith.h"

namespace tavelon {

namespace {

// Runs one operation over the marked list entries, sharing the list, the current bitmap and the
// stop flag through AppState. forEachMarked shows the order the steps need: start checks the
// counts, savedNames predicts the output names, and mayWrite must agree before the progress window
// opens or a file is written. Then each image passes through proceed, load, the operation and
// save. If the operation throws, the Series is destroyed on the way out and its ProgressGuard
// closes the window.
std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The names for a message: the first ten, then how many more.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < 10; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > 10) out += " and " + std::to_string(names.size() - 10) + " more";
  return out;
}

}  // namespace

// The stop flag is cleared before the window opens, so a stop left over from an earlier run cannot
// end this one, while one raised from then on is kept.
ProgressGuard::ProgressGuard(AppState& st, UserPort& ui, const std::string& label, int total)
    : ui_(ui) {
  st.progressLabel = label;
  st.progressTotal = toword(total);
  st.stop = false;
  ui_.progressStart();
}

ProgressGuard::ProgressGuard(UserPort& ui, bool open) : ui_(ui) {
  if (open) ui_.progressStart();
}

ProgressGuard::~ProgressGuard() {
  if (open_) ui_.progressReady();
}

// open_ is cleared first, so a second call or the destructor does not report the end again.
void ProgressGuard::ready() {
  if (!open_) return;
  open_ = false;
  ui_.progressReady();
}

Series::Series(AppState& st, UserPort& ui, SeriesPlan plan)
    : st_(st), ui_(ui), plan_(std::move(plan)) {}

// The recount comes first because the check below reads the stored number of marks. An empty
// message text makes the refusal silent.
bool Series::start() {
  st_.list.recount();
  if (st_.list.count() < plan_.minimumEntries) {
    if (!plan_.tooFewEntries.empty()) ui_.inform(plan_.tooFewEntries);
    return false;
  }
  if (st_.list.marked < plan_.minimumMarked) {
    if (!plan_.tooFewMarked.empty()) ui_.inform(plan_.tooFewMarked);
    return false;
  }
  report.ran = true;
  return true;
}

void Series::openProgress(int total) {
  total_ = total;
  progress_ = std::make_unique<ProgressGuard>(st_, ui_, plan_.label, total);
}

void Series::closeProgress() {
  if (progress_) progress_->ready();
}

// The stop is latched in the report: once seen, later calls keep returning false even if the flag
// is cleared.
bool Series::proceed() {
  if (st_.stop) report.stopped = true;
  return !report.stopped;
}

const Bitmap& Series::load(int entry) {
  const std::string name = st_.list.nameAt(entry);
  if (plan_.frameFolder.empty() || plan_.frameFolder == st_.list.folder) {
    loadimage(st_, name);
  } else {
    // loadimage takes only a name, so the list folder is switched for the call. It must be put
    // back on both paths, because save and mayWrite work with the list folder.
    const std::string listFolder = st_.list.folder;
    st_.list.folder = plan_.frameFolder;
    try {
      loadimage(st_, name);
    } catch (...) {
      st_.list.folder = listFolder;
      throw;
    }
    st_.list.folder = listFolder;
  }
  return st_.bm.current;
}

std::string Series::save(const Bitmap& bmp, const std::string& name, int entry, Placement place) {
  savejpg(st_, bmp, name);
  // The name is read back from the state because savejpg settles the final one, including its
  // extension; the list and the report need the name actually written.
  const std::string written = st_.lastGeneratedName;
  report.written.push_back(written);
  if (place == Placement::ReplaceEntry)
    st_.list.lines[entry] = "[X] " + written;
  else
    st_.list.addGenerated(written, 0);
  ui_.listChanged();
  return written;
}

std::vector<std::string> Series::savedNames(const std::vector<std::string>& names) const {
  // Works on a copy, so settling "asis" here leaves the real setting alone. With "asis", the names
  // a.PNG and b.bmp give a.png and b.png: the first name replaces "asis" in the copy, and later
  // names no longer reach that choice.
  std::string saveAs = st_.saveAs;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (saveAs == "asis") {
      const std::string s = lowerCase(base);
      saveAs = s.find(".bmp") != std::string::npos   ? ".bmp"
               : s.find(".png") != std::string::npos ? ".png"
               : s.find(".gif") != std::string::npos ? ".gif"
                                                     : ".jpg";
    }
    std::string stem = base;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
      const std::string ext = base.substr(dot);
      stem.erase(stem.find(ext), ext.size());
    }
    out.push_back(stem + saveAs);
  }
  return out;
}

bool Series::mayWrite(const std::vector<std::string>& fileNames, const std::string& command) {
  std::vector<std::string> listed, twice, existing;
  for (size_t k = 0; k < fileNames.size(); ++k) {
    const std::string& n = fileNames[k];
    // Only the names before position k are searched, so the first use of a name goes on to the
    // checks below and each repeat is put in twice.
    if (std::find(fileNames.begin(), fileNames.begin() + static_cast<long>(k), n) !=
        fileNames.begin() + static_cast<long>(k)) {
      twice.push_back(n);
      continue;
    }
    // An entry's file lies in the list folder unless the frames are read from another one.
    bool inList = false;
    // With a separate frame folder, a list entry's name does not stand for a file in the list
    // folder. Such a name gets only the existence test below, which leads to a question instead of
    // a refusal.
    if (plan_.frameFolder.empty() || plan_.frameFolder == st_.list.folder)
      for (int i = 0; i < st_.list.count() && !inList; ++i) inList = st_.list.fileNameAt(i) == n;
    std::error_code ec;
    if (inList)
      listed.push_back(n);
    else if (std::filesystem::exists(st_.list.folder + n, ec))
      existing.push_back(n);
  }
  // Clashes with the list and repeated names are refused without asking; the user can agree only
  // to replacing files that are not in the list.
  if (!listed.empty() || !twice.empty()) {
    std::string text;
    if (!listed.empty())
      text = command + " would replace images of the list: " + joined(listed) + ".";
    if (!twice.empty())
      text += (text.empty() ? "" : "\r") + command + " would write " + joined(twice) + " twice.";
    ui_.inform(text + "\rNothing was changed.");
    return false;
  }
  if (!existing.empty() && ui_.confirm(command + " would replace existing files: " +
                                           joined(existing) + ".\rReplace them?",
                                       Buttons::YesNo) != Answer::Yes) {
    ui_.inform(command + " would replace existing files: " + joined(existing) +
               ".\rNothing was changed.");
    return false;
  }
  return true;
}

SeriesReport forEachMarked(AppState& st, UserPort& ui, const SeriesPlan& plan,
                           const std::string& prefix, Placement place,
                           const std::function<Bitmap(const Bitmap& frame, int entry)>& op) {
  Series s(st, ui, plan);
  if (!s.start()) return s.report;
  const std::vector<int> marked = st.list.markedIndices();
  std::vector<std::string> names;
  for (int i : marked) names.push_back(prefix + st.list.nameAt(i));
  if (!s.mayWrite(s.savedNames(names), plan.label)) {
    // start has already set this to true, so it is taken back to report that nothing was done.
    s.report.ran = false;
    return s.report;
  }
  s.openProgress(static_cast<int>(marked.size()));
  for (int i : marked) {
    // The flag is tested before the messages are pumped, so a stop that arrives during the pump
    // lets this image finish and ends the run at the next one.
    if (!s.proceed()) break;
    s.pump();
    Bitmap out = op(s.load(i), i);
    // An empty result writes nothing and leaves the entry as it is, yet still counts as progress.
    if (!out.empty()) s.save(out, prefix + st.list.nameAt(i), i, place);
    s.advance();
  }
  s.closeProgress();
  // Reached after a stop as well, since the images saved up to then have already changed the list.
  st.list.recount();
  st.invalidateCache();
  ui.listChanged();
  return s.report;
}

}  // namespace tavelon
