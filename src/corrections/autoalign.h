// "Auto-align positions && resize": writes an aligned "xy" copy of every marked image and puts
// the copies into the image list in place of their entries; plus the captions of the command
// and of its two options.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/series.h"
#include "app/userport.h"
#include "base/fieldtable.h"

namespace tavelon {

// What one run did, for front ends that report it (the CLI): ran is false also when the copies
// would have replaced files (nothing was written then).
struct AutoAlignReport : SeriesReport {
  int reference = -1;  // list index of the reference entry
};

// The alignment options of the Options menu as one command's parameters.
struct AlignParams {
  bool noResize = false;  // "[Resize during alignment]= Off"
  bool rotation = false;  // "[Correct rotation w/ alignment]= On"
  AlignMethod method = AlignMethod::Classic;  // "[Alignment method]"
};
const FieldTable<AlignParams>& alignTable();
void applyAlignParams(const AlignParams& p, AppState& st);

// The list index the reference walk reaches: from the last entry towards the first, counting
// each marked entry it leaves, until (number of marked) div 2 are counted; at least one step.
// For a block of marked entries, its middle one (the earlier middle for an even count).
// Returns -1 when the walk would leave the list (fewer than two entries).
int alignmentReference(const ImageList& list);

// The command. Aligns outward from the reference: first the entries before it (nearest
// first), then, from the reloaded reference copy, the entries after it; each marked frame to
// its already aligned neighbour. Each aligned frame is saved with savejpg as "xy" + its name
// and its entry becomes "[X] " + the written name; unmarked entries and the source files stay
// as they are. Polls st.stop once per frame. Frames whose size differs from the reference's
// are skipped and named in one information box at the end. With fewer than two entries or
// fewer than two marked images nothing happens but an information box saying why. No copy
// replaces an image of the list; copies whose names exist are written only when the user says
// Yes; otherwise nothing is written and the user is told which names.
// The frames are read from frameFolder (empty: the list folder); the copies go into the list
// folder. Load and save errors propagate (the progress window is closed first).
AutoAlignReport Autoadjustxypositions1Click(AppState& st, UserPort& ui,
                                            const std::string& frameFolder = {});

// What the classic and the precise command share: the series they run (label "Alignment", the
// too-few texts, the frame folder), and the box at the end that names the frames skipped for
// their size (nothing when none was).
SeriesPlan alignmentSeriesPlan(const std::string& frameFolder);
void informSizeSkipped(UserPort& ui, const std::vector<std::string>& skipped, int refW, int refH);

// How one aligner takes part in the command's walk.
struct OutwardAligner {
  std::function<std::string(const std::string&)> copyName;  // the copy written for a list name
  std::function<void(const Bitmap&)> start;                 // the reference, as loaded
  // Aligns frame (already loaded, the reference's size) to its aligned neighbour; returns what
  // is shown and saved.
  std::function<const Bitmap&(Bitmap& frame)> align;
  std::function<void(int ref)> restart;  // before the entries after the reference (list index)
};
// The walk of the command, with the aligner's part given: the reference walk, the copies
// checked before anything is written, the reference copied as it is, the entries before it
// (nearest first), then those after it, progress, stop, the size check and the boxes.
AutoAlignReport alignOutward(AppState& st, UserPort& ui, const std::string& frameFolder,
                             const OutwardAligner& aligner);

// The command with its options given as parameters (they are put into st first, as the
// Options menu would keep them): the shape of every series operation. The method picks the
// classic or the precise command.
AutoAlignReport alignMarked(const AlignParams& p, AppState& st, UserPort& ui,
                            const std::string& frameFolder = {});

// Captions that follow the options of the Options menu.
std::string alignCommandCaption(const AppState& st);    // "Auto-align positions && resize" ...
std::string resizeOptionCaption(const AppState& st);    // "[Resize during alignment]= On" ...
std::string rotationOptionCaption(const AppState& st);  // "[Correct rotation w/ alignment]= Off"
// The rotation option's caption before its first use, as the main window is built.
extern const char* const kRotationOptionStartCaption;

// The information texts of the command (also what tests compare).
extern const char* const kAlignTooFewEntries;
extern const char* const kAlignTooFewMarked;
// The head line of the box that names frames skipped for their size.
extern const char* const kAlignSizeSkipped;

}  // namespace tavelon
