// The commands over the image list: adding images and its common end, selecting and marking
// entries, order and removal, deleting generated or marked files, renaming marked files, the
// command-line files and the question about generated files when the program ends.
// Every handler keeps the marked count equal to the number of marked entries. File deletion
// and renaming stay inside the list folder and never replace an existing file.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"

namespace tavelon {

// The two lines the list box shows while the list is empty (never stored as entries).
inline constexpr const char* kHintLine1 = "----------  Please add image(s)  ----------";
inline constexpr const char* kHintLine2 = "( File | Add image(s)  or  Ctrl-A)";

// marked, "/", unmarked, " [X]/[_] files in: ", folder (shortened when above 50 characters to
// its first 20, "..." and the 30 characters that end one before the last).
std::string listCaptionText(const ImageList& list);
// Writes listCaptionText into list.caption.
void listcaption(ImageList& list);

// The case-insensitive text order used for sorting the list (prefixes take part).
bool lessText(const std::string& a, const std::string& b);

// True when name is a plain file name: not empty, no '/', not "." or "..".
bool plainFileName(const std::string& name);
// Removes list folder + name when name is plain and it is not a folder. Returns whether removed.
bool removeListFile(const std::string& folder, const std::string& name);
// Moves from to to unless to exists (never replaces). Returns whether it moved.
bool moveNoReplace(const std::string& from, const std::string& to);

// The folder part of a path with a trailing '/', made absolute ("" for an empty path).
std::string folderOf(const std::string& path);

// How "Add image(s)" splits an MPO file: from the list folder (with its '/') and the file name,
// writes its pictures beside it and returns their file names, or throws tavelon::Error. The
// program sets it (the splitting lives with the multi-image outputs); unset, an MPO file is
// added as it is.
using MpoSplitter =
    std::function<std::vector<std::string>(const std::string& folder, const std::string& name)>;
void setMpoSplitter(MpoSplitter split);

// Add images after the dialog: chosen holds the chosen paths in the dialog's order. Runs the
// folder check (the question for a second folder), appends "[X] " entries that are new (an
// ".mpo" file gives the entries of its split pictures; a split that fails is reported through
// ui.showError and the other files are still added),
// takes the list folder and rewrites iniPath when the marked count is above 0, and sets the
// last operation kind to 0. A multi-page TIFF (isTiffStack) is split into its page files beside
// it, which are added in page order in its place; a stack that cannot be split is reported
// through ui.showError and left out. Returns false when the question was answered Cancel
// (nothing changed); the caller then runs afterloading.
bool addImages(AppState& st, UserPort& ui, const std::vector<std::string>& chosen,
               const std::string& iniPath);

// What a drop of files and folders onto the list adds: the dropped paths in their order, each
// folder replaced by its image files (regular files that loadimage reads, hidden ones left out)
// in name order. The list holds the images of one folder: only the paths in the folder of the
// first one are kept, and leftOut counts the others.
struct DroppedFiles {
  std::vector<std::string> paths;
  int leftOut = 0;
};
DroppedFiles droppedFiles(const std::vector<std::string>& dropped);

// The image window's zoom that fits an image of imgW x imgH into a window whose client is
// winW x winH: 100, reduced to the width (minus 28) and then to the height (minus 70).
double fitZoom(int imgW, int imgH, int winW, int winH);

// "[Save as]= Original": the save-as extension from the first entry's text (".jpg" for jpg, mpo
// and jpeg, else ".bmp", ".gif" or ".png"); other entries leave it.
void saveAsFromFirstEntry(AppState& st);

// The core of afterloading: sorting (more than 1 marked, sorting on), clearing the cache flags,
// the save-as extension from the first entry ("[Save as]= Original"), loading the first entry
// and fitting st.zoom to the image window's client size, listcaption. A file that cannot be
// read is reported through ui.showError; the list stays. Returns whether an image was loaded.
bool afterloading(AppState& st, UserPort& ui, int imageWinW, int imageWinH);

// What selecting an entry produced: whether it is an entry, its name, whether it is a GIF file
// and whether the current image holds it now.
struct Selection {
  bool entry = false;
  std::string name;
  bool gif = false;
  bool loaded = false;
};
// ListBox1Click's core: slide-show position := index, step := +1, the marked ordinal, loading
// the selected entry into the current image (errors through ui.showError).
Selection selectEntry(AppState& st, UserPort& ui, int index);

// Double-click: flips the mark of entry index, counts it, clears both cache flags, listcaption.
void flipMark(AppState& st, int index);

enum class ListKey { Next, Insert, Delete, First, Last };
// The keys of the list box: Next (Space/Enter, the first after the last), Insert marks,
// Delete unmarks, First (Backspace), Last (Tab). Returns the index to select then.
int listKey(AppState& st, ListKey key, int selected);

void markAll(AppState& st);
void toggleMarks(AppState& st);
// Exchanges line i with line count-1-i; clears the scored flag only.
void reverseList(AppState& st);
// Removes every "[X] " line (files untouched); clears the scored flag only.
void removeMarked(AppState& st);
// Empties the list; caption "0 file(s)".
void clearList(AppState& st);
// Deletes the files and lines of "[X] qv" entries.
void deleteMarkedQv(AppState& st);
// Deletes the files and lines of every entry with "qv" at the fifth character.
void deleteAllQv(AppState& st);
// Asks "<n> image(s) marked.\rThis might delete ORIGINAL images!" (OK/Cancel); on OK deletes
// the files and lines of every marked entry. Nothing without a marked entry.
void deleteMarkedFiles(AppState& st, UserPort& ui);

// "Go" of the rename dialog: in every marked entry whose file exists, the first occurrence of
// oldText becomes newText, the file is moved and the entry rewritten. A new name that is not a
// plain file name, that is already in the list or whose file exists leaves entry and file as
// they are. Nothing when the list is empty or oldText compares below " ". Returns the number
// of entries renamed.
int renameMarked(AppState& st, const std::string& oldText, const std::string& newText);
// The output prefix chosen by the rename dialog's check box and new-string field.
std::string renamePrefix(bool checked, const std::string& newText);

// Step 7 of the start: files named on the command line, looked for by their bare names in
// the folder of the first argument (the list folder).
void takeCommandLine(AppState& st, const std::vector<std::string>& args);

// The start values that depend on the machine: list folder from iniPath, language letter
// from the decimal separator, help base and page, command-line files.
void formCreate(AppState& st, const std::string& programDir, const std::string& iniPath,
                char decimalSeparator, const std::vector<std::string>& args);

// Asked when the main window is to close: counts the "qv"/"xy" entries and asks whether to
// keep them (Yes/No/Cancel). No deletes their files and lines. Returns whether it may close.
bool pfilesloeschen(AppState& st, UserPort& ui);

}  // namespace tavelon
