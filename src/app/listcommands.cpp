// The commands over the image list and their safe file handling.
#include "app/listcommands.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "app/imagefiles.h"
#include "app/settings.h"
#include "app/tiffpages.h"
#include "raster/arith.h"

namespace tavelon {

namespace fs = std::filesystem;

namespace {

// Folds only the ASCII letters A to Z, so the bytes of other characters pass through and the
// result does not depend on the locale.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// compare clamps to the text that is there, so an s shorter than p is simply unequal and needs no
// length check.
bool startsWith(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

// "qv" / "xy" at the fifth character.
bool hasTag(const std::string& line, const char* tag) {
  // The tag sits behind the four characters of "[X] ". The size test has to come first, because
  // compare throws when its start lies beyond the end of the line.
  return line.size() >= 6 && line.compare(4, 2, tag) == 0;
}

// Removes line i and keeps the marked count.
void eraseLine(ImageList& l, int i) {
  // The mark is read before the line goes. The test for a count above 0 keeps the 16-bit counter
  // from wrapping to 65535.
  if (l.isMarked(i) && l.marked > 0) --l.marked;
  l.lines.erase(l.lines.begin() + i);
}

}  // namespace

std::string listCaptionText(const ImageList& list) {
  std::string f = list.folder;
  // A folder of 60 characters keeps indices 0 to 19 and 29 to 58, which drops its closing '/'. A
  // shortened folder is 53 characters long.
  if (f.size() > 50) f = f.substr(0, 20) + "..." + f.substr(f.size() - 31, 30);
  int unmarked = list.count() - list.marked;
  return std::to_string(list.marked) + "/" + std::to_string(unmarked) + " [X]/[_] files in: " + f;
}

void listcaption(ImageList& list) {
  list.caption = listCaptionText(list);
}

// The mark is part of the compared text: folded, 'X' becomes 'x' (120), which is above '_' (95),
// so unmarked entries sort before marked ones. Texts that differ only in ASCII case count as
// equal, and callers must settle such ties themselves.
bool lessText(const std::string& a, const std::string& b) {
  return lower(a) < lower(b);
}

bool plainFileName(const std::string& name) {
  // Without a '/' the name cannot leave the folder it is appended to. A NUL would end the path
  // early in the C calls of moveNoReplace, which would then act on another file than the one
  // checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool removeListFile(const std::string& folder, const std::string& name) {
  if (!plainFileName(name)) return false;
  std::error_code ec;
  fs::path p(folder + name);
  // symlink_status looks at a link itself and not at its target: a link to a folder passes the
  // folder test, and the link is removed while its target stays.
  auto s = fs::symlink_status(p, ec);
  if (ec || !fs::exists(s) || fs::is_directory(s)) return false;
  return fs::remove(p, ec) && !ec;
}

bool moveNoReplace(const std::string& from, const std::string& to) {
  // The kernel tests for the target and moves in one step, so no other program can create the
  // target between a check and the move.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported. Other errors, such as an
  // existing target, are final and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string folderOf(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  // Normalising makes different spellings of one folder compare equal: in /home/u, "pics/../a.jpg"
  // gives "/home/u/". This works on the text alone, so symbolic links are not resolved.
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string f = p.lexically_normal().parent_path().string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

namespace {
// The static inside the function is built on first use, so the splitter can be set at any time. It
// starts empty, which addImages tests before calling it.
MpoSplitter& mpoSplitter() {
  static MpoSplitter split;
  return split;
}
}  // namespace

void setMpoSplitter(MpoSplitter split) {
  mpoSplitter() = std::move(split);
}

bool addImages(AppState& st, UserPort& ui, const std::vector<std::string>& chosen,
               const std::string& iniPath) {
  if (chosen.empty()) return false;
  ImageList& l = st.list;
  std::string firstFolder = folderOf(chosen.front());
  // An empty list skips the folder question, whatever folder was remembered. A first line without
  // "[" is no entry, so such a list is emptied too.
  if (l.count() == 0 || !startsWith(l.lines.front(), "[")) {
    l.lines.clear();
    l.recount();
  } else if (firstFolder != l.folder) {
    Answer a = ui.confirm(
        "Images must be located in the same folder.\rDo you want to leave the current list?",
        Buttons::YesCancel);
    // Anything but Yes, a closed box included, leaves before the list is touched.
    if (a != Answer::Yes) return false;
    clearList(st);
  }
  for (const auto& path : chosen) {
    // Only the bare name is stored and later read as list folder + name, so the chosen paths must
    // share the folder of the first. droppedFiles returns paths that do.
    std::string name = fs::path(path).filename().string();
    std::string low = lower(name);
    if (mpoSplitter() && low.size() >= 4 && low.compare(low.size() - 4, 4, ".mpo") == 0) {
      try {
        // The splitter finishes before the first part is added, so a split that throws adds no
        // entry. It gets the folder of the path because l.folder may still hold the previous one
        // here.
        for (const std::string& part : mpoSplitter()(folderOf(path), name)) l.addMarked(part);
      } catch (const Error& e) {
        ui.showError(e.what());
      }
      continue;
    }
    // A microscope stack adds its pages, written beside it.
    if (isTiffStack(path)) {
      try {
        for (const std::string& page : splitTiffStack(path, folderOf(path)).names)
          l.addMarked(page);
      } catch (const Error& e) {
        ui.showError(e.what());
      }
      continue;
    }
    l.addMarked(name);
  }
  // With no marked entry, the list folder, the save folder and the ini file keep their former
  // values.
  if (l.marked > 0) {
    l.folder = firstFolder;
    st.lastSaveFolder = firstFolder;
    writeListFolder(iniPath, firstFolder);
  } else {
    l.caption = "0 file(s)";
  }
  st.lastOperationKind = kOpAddImages;
  ui.listChanged();
  return true;
}

DroppedFiles droppedFiles(const std::vector<std::string>& dropped) {
  std::vector<std::string> all;
  for (const std::string& path : dropped) {
    std::error_code ec;
    // A path that is not a folder is taken without a look at its extension or existence. Those
    // tests apply only to what is found inside a folder.
    if (!fs::is_directory(path, ec)) {
      all.push_back(path);
      continue;
    }
    std::vector<std::string> names;
    // The error-code forms keep an unreadable folder from throwing: the loop ends and the names
    // found so far are used. Subfolders are not entered.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code fileEc;
      if (name.empty() || name[0] == '.' || !readableExtension(name) ||
          !fs::is_regular_file(it->path(), fileEc))
        continue;
      names.push_back(name);
    }
    // Directory order is arbitrary and std::sort is not stable, so names equal under lessText,
    // such as "A.jpg" and "a.jpg", are ordered by their bytes to give the same result each time.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return lessText(a, b) || (!lessText(b, a) && a < b);
    });
    for (const std::string& name : names) all.push_back((fs::path(path) / name).string());
  }
  DroppedFiles d;
  if (all.empty()) return d;
  // The first path left after expansion decides the folder, so a dropped folder without images has
  // no say.
  const std::string folder = folderOf(all.front());
  for (const std::string& path : all)
    if (folderOf(path) == folder)
      d.paths.push_back(path);
    else
      ++d.leftOut;
  return d;
}

double fitZoom(int imgW, int imgH, int winW, int winH) {
  double zoom = 100;
  if (imgW <= 0 || imgH <= 0) return zoom;
  // An image of 4000 x 3000 in a 1028 x 770 window gets 25 from the width. Its height is then 750,
  // above the 700 available, so the zoom drops to 23. The height test needs the zoom already
  // reduced by the width.
  if (imgW > winW - 28) zoom = Round(100.0 * (winW - 28) / imgW);
  if (Round(zoom * imgH / 100.0) > winH - 70) zoom = Round(100.0 * (winH - 70) / imgH);
  return zoom;
}

void saveAsFromFirstEntry(AppState& st) {
  const ImageList& l = st.list;
  if (l.count() == 0 || !st.saveAsOriginal) return;
  const std::string e = lower(l.lines.front());
  auto has = [&](const char* x) { return e.find(x) != std::string::npos; };
  if (has(".jpg") || has(".mpo") || has(".jpeg"))
    st.saveAs = ".jpg";
  else if (has(".bmp"))
    st.saveAs = ".bmp";
  else if (has(".gif"))
    st.saveAs = ".gif";
  else if (has(".png"))
    st.saveAs = ".png";
}

bool afterloading(AppState& st, UserPort& ui, int imageWinW, int imageWinH) {
  ImageList& l = st.list;
  // Sorting comes first because the save-as extension and the loaded image are both taken from
  // entry 0. The stable sort keeps entries that differ only in case in their former order.
  if (l.marked > 1 && st.sortFiles) std::stable_sort(l.lines.begin(), l.lines.end(), lessText);
  st.invalidateCache();
  bool loaded = false;
  if (l.count() > 0) {
    saveAsFromFirstEntry(st);
    try {
      // When this throws, loaded stays false and st.zoom keeps its former value.
      loadimage(st, l.nameAt(0));
      loaded = true;
      st.zoom = fitZoom(st.imageWidth, st.imageHeight, imageWinW, imageWinH);
    } catch (const Error& e) {
      ui.showError(e.what());
    }
  }
  // This replaces the plain "0 file(s)" caption that addImages may have left.
  listcaption(l);
  ui.listChanged();
  return loaded;
}

Selection selectEntry(AppState& st, UserPort& ui, int index) {
  Selection s;
  ImageList& l = st.list;
  if (l.count() == 0 || index < 0 || index >= l.count()) return s;
  if (!startsWith(l.lines.front(), "[")) return s;
  // The slide-show values are set before loading, so they follow the selection even when the file
  // cannot be read. The result then has entry true and loaded false.
  st.slidePosition = index;
  st.slideStep = 1;
  int ord = 0;
  // Counts the marks up to and including index: with marked, unmarked, marked, index 2 gives 2 and
  // index 1 gives 1, the ordinal of the last marked entry before it.
  for (int i = 0; i <= index; ++i)
    if (startsWith(l.lines[i], "[X]")) ++ord;
  st.markedOrdinal = ord;
  s.entry = true;
  s.name = l.nameAt(index);
  std::string low = lower(s.name);
  s.gif = low.size() >= 4 && low.compare(low.size() - 4, 4, ".gif") == 0;
  try {
    loadimage(st, s.name);
    s.loaded = true;
  } catch (const Error& e) {
    ui.showError(e.what());
  }
  return s;
}

void flipMark(AppState& st, int index) {
  ImageList& l = st.list;
  if (index < 0 || index >= l.count() || l.lines[index].size() < 2) return;
  char& m = l.lines[index][1];
  if (m == 'X') {
    m = '_';
    --l.marked;
  } else if (m == '_') {
    m = 'X';
    ++l.marked;
  }
  st.invalidateCache();
  listcaption(l);
}

int listKey(AppState& st, ListKey key, int selected) {
  ImageList& l = st.list;
  int n = l.count();
  if (n == 0) return -1;
  bool valid = selected >= 0 && selected < n;
  switch (key) {
    case ListKey::Next:
      // With three entries, 2 goes to 0, and so does an invalid selection such as -1.
      return (!valid || selected + 1 >= n) ? 0 : selected + 1;
    case ListKey::Insert:
      // Testing for '_' first means that pressing the key again on a marked entry does not count
      // it twice.
      if (valid && l.lines[selected].size() > 1 && l.lines[selected][1] == '_') {
        l.lines[selected][1] = 'X';
        ++l.marked;
        st.invalidateCache();
        listcaption(l);
      }
      return selected;
    case ListKey::Delete:
      if (valid && l.isMarked(selected)) {
        l.lines[selected][1] = '_';
        --l.marked;
        st.invalidateCache();
        listcaption(l);
      }
      return selected;
    case ListKey::First:
      return 0;
    case ListKey::Last:
      return n - 1;
  }
  return selected;
}

// The count rises per changed line and is not set to the list size, so a line without a mark
// character stays out of it.
void markAll(AppState& st) {
  ImageList& l = st.list;
  for (auto& line : l.lines)
    if (line.size() > 1 && line[1] == '_') {
      line[1] = 'X';
      ++l.marked;
    }
  listcaption(l);
  st.invalidateCache();
}

// Each entry is counted as it flips: of five entries with two marked, three end up marked.
void toggleMarks(AppState& st) {
  ImageList& l = st.list;
  for (auto& line : l.lines) {
    if (line.size() < 2) continue;
    if (line[1] == '_') {
      line[1] = 'X';
      ++l.marked;
    } else if (line[1] == 'X') {
      line[1] = '_';
      --l.marked;
    }
  }
  listcaption(l);
  st.invalidateCache();
}

void reverseList(AppState& st) {
  auto& v = st.list.lines;
  // The marks move with their lines, so the count and the caption remain right.
  if (v.size() >= 2) std::reverse(v.begin(), v.end());
  st.scored = false;
}

void removeMarked(AppState& st) {
  ImageList& l = st.list;
  // Walking backwards keeps the indices still to be visited valid while lines are erased. The
  // deleting commands below do the same.
  for (int i = l.count() - 1; i >= 0; --i)
    if (startsWith(l.lines[i], "[X] ")) eraseLine(l, i);
  st.scored = false;
  listcaption(l);
}

// The folder stays as it is; addImages replaces it once new entries are marked.
void clearList(AppState& st) {
  st.list.lines.clear();
  st.scored = false;
  st.list.marked = 0;
  st.list.caption = "0 file(s)";
}

void deleteMarkedQv(AppState& st) {
  ImageList& l = st.list;
  for (int i = l.count() - 1; i >= 0; --i)
    if (startsWith(l.lines[i], "[X] qv")) {
      // The file goes first because its name is read from the line. The result is not used: the
      // line disappears even when the file could not be removed.
      removeListFile(l.folder, l.fileNameAt(i));
      eraseLine(l, i);
    }
  listcaption(l);
  st.invalidateCache();
}

void deleteAllQv(AppState& st) {
  ImageList& l = st.list;
  for (int i = l.count() - 1; i >= 0; --i)
    if (hasTag(l.lines[i], "qv")) {
      removeListFile(l.folder, l.fileNameAt(i));
      eraseLine(l, i);
    }
  st.invalidateCache();
  listcaption(l);
}

void deleteMarkedFiles(AppState& st, UserPort& ui) {
  ImageList& l = st.list;
  if (l.marked == 0) return;
  std::string text =
      std::to_string(l.marked) + " image(s) marked." + "\r" + "This might delete ORIGINAL images!";
  if (ui.confirm(text, Buttons::OkCancel) != Answer::Ok) return;
  for (int i = l.count() - 1; i >= 0; --i)
    if (startsWith(l.lines[i], "[X] ")) {
      removeListFile(l.folder, l.fileNameAt(i));
      eraseLine(l, i);
    }
  listcaption(l);
  st.invalidateCache();
}

int renameMarked(AppState& st, const std::string& oldText, const std::string& newText) {
  ImageList& l = st.list;
  // This shuts out an empty oldText, which would be found at position 0 of every name and put
  // newText in front of it. A single space is allowed.
  if (l.count() == 0 || oldText.compare(" ") < 0) return 0;
  int renamed = 0;
  for (int i = 0; i < l.count(); ++i) {
    // This search covers the whole line and can hit the mark itself, as "X" does in "[X] ", so the
    // name is searched again below.
    if (!l.isMarked(i) || l.lines[i].find(oldText) == std::string::npos) continue;
    std::string name = l.fileNameAt(i);
    std::error_code ec;
    if (!plainFileName(name) || !fs::exists(l.folder + name, ec)) continue;
    auto pos = name.find(oldText);
    if (pos == std::string::npos) continue;
    std::string newName = name;
    newName.replace(pos, oldText.size(), newText);
    // Entries renamed earlier in this loop already count: removing "a" turns "ab.jpg" into
    // "b.jpg", and "ba.jpg" is then skipped because it would get the same name.
    if (newName == name || !plainFileName(newName) || !l.istneu("[X] " + newName)) continue;
    if (!moveNoReplace(l.folder + name, l.folder + newName)) continue;
    // The entry is rewritten only after the file has moved, so list and disk keep naming the same
    // file.
    l.lines[i] = "[X] " + newName;
    ++renamed;
  }
  if (renamed > 0) st.invalidateCache();
  return renamed;
}

std::string renamePrefix(bool checked, const std::string& newText) {
  // A single space gives "qv" here, although renameMarked accepts it as the text to look for.
  if (!checked || newText.compare(" ") <= 0) return "qv";
  return newText;
}

void takeCommandLine(AppState& st, const std::vector<std::string>& args) {
  ImageList& l = st.list;
  l.marked = 0;
  if (args.empty()) return;
  st.startedWithFiles = true;
  l.lines.clear();
  l.folder = folderOf(args.front());
  st.lastSaveFolder = l.folder;
  bool any = false;
  for (const auto& a : args) {
    std::string name = fs::path(a).filename().string();
    std::error_code ec;
    // With "/a/1.jpg" and "/b/2.jpg", the second is added only if "/a/2.jpg" exists.
    if (!plainFileName(name) || !fs::is_regular_file(l.folder + name, ec)) continue;
    if (l.addMarked(name)) any = true;
  }
  if (any) listcaption(l);
}

void formCreate(AppState& st, const std::string& programDir, const std::string& iniPath,
                char decimalSeparator, const std::vector<std::string>& args) {
  st.skipCount = 0;
  st.exportSteps = false;
  st.synchronise = st.depthMapPresent = st.stackResultPresent = false;
  st.subfoldersSelected = 0;
  st.beepWhenDone = false;
  st.stop = false;
  st.zoom = 100;
  st.saveDepthMap = false;
  st.saveAs = "asis";
  st.originalNamePart.clear();
  st.addOriginalName = false;

  std::string f = readListFolder(iniPath);
  if (!f.empty() && f.back() != '/') f += '/';
  st.list.folder = f;
  st.lastSaveFolder = f;

  // This must follow the ini folder, because files on the command line replace both folders just
  // set.
  takeCommandLine(st, args);

  st.invalidateCache();
  st.slidePosition = 0;
  st.slideStep = 1;
  st.framesInLastStack = 0;

  st.decimalComma = decimalSeparator != '.';
  st.helpLetter = st.decimalComma ? 'd' : 'e';
  std::string page = std::string("form1_") + st.helpLetter + ".htm";
  std::string dir = programDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::error_code ec;
  // The pages lie beside the program, or, when it is installed, in its share folder.
  const std::string installed = dir + "../share/tavelon/tavelon_helpfiles/";
  // The site is asked for only when both local places lack the page. An empty program folder skips
  // them, as the paths would otherwise depend on the current folder. Where helpBase is set, it
  // ends in '/'.
  if (!dir.empty() && fs::exists(dir + "tavelon_helpfiles/" + page, ec))
    st.helpBase = dir + "tavelon_helpfiles/";
  else if (!dir.empty() && fs::exists(installed + page, ec))
    st.helpBase = (fs::weakly_canonical(installed, ec) / "").string();
  else if (const std::string site = siteAddress(iniPath); !site.empty())
    st.helpBase = site + "/tavelon_helpfiles/";
  else
    st.helpBase.clear();  // no local pages and no site: the short reference is not available
  st.helpPage = page;

  // "qv" is also the tag by which the deleting commands and pfilesloeschen recognise generated
  // files.
  st.outputPrefix = "qv";
  st.batchRun = false;
  st.timeStamp = false;
}

bool pfilesloeschen(AppState& st, UserPort& ui) {
  st.synchronise = false;
  ImageList& l = st.list;
  int n = 0;
  for (const auto& line : l.lines)
    if (hasTag(line, "qv") || hasTag(line, "xy")) ++n;
  // Without generated files there is nothing to ask and the window may close.
  if (n == 0) return true;
  std::string text = "There are " + std::to_string(n) + " qv- or xy-files generated" + "\r" + "\r" +
                     "by TAVELON. Keep them saved?";
  Answer a = ui.confirm(text, Buttons::YesNoCancel);
  if (a != Answer::Yes && a != Answer::No) return false;  // Cancel or the box closed
  // Yes leaves files and lines alone. No covers "xy" files too, which deleteAllQv does not.
  if (a == Answer::No) {
    for (int i = l.count() - 1; i >= 0; --i)
      if (hasTag(l.lines[i], "qv") || hasTag(l.lines[i], "xy")) {
        removeListFile(l.folder, l.fileNameAt(i));
        eraseLine(l, i);
      }
    listcaption(l);
    ui.listChanged();
  }
  return true;
}

}  // namespace tavelon
