// "Auto-align positions && resize": writes an aligned "xy" copy of every marked image and puts
// the copies into the image list in place of their entries; plus the captions of the command
// and of its two options.
#pragma once
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"

namespace tavelon {

// What one run did, for front ends that report it (the CLI).
struct AutoAlignReport {
  bool ran = false;                  // false: fewer than two entries or marked images
  int reference = -1;                // list index of the reference entry
  std::vector<std::string> written;  // file names of the xy copies, in the order written
  std::vector<std::string> skipped;  // marked images left out because their size differs
  bool stopped = false;              // the stop flag ended the run early
};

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
// fewer than two marked images nothing happens but an information box saying why.
// Load and save errors propagate (the progress window is closed first).
AutoAlignReport Autoadjustxypositions1Click(AppState& st, UserPort& ui);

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
