// Side-by-side stereo pictures: mounting the first two marked images into one picture and
// splitting every marked side-by-side picture into a left and a right file, with their names.
#pragma once
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/seriessupport.h"
#include "raster/bitmap.h"

namespace tavelon {

// "Mount 2 marked images Side-By-Side" and "Split all marked Side-By-Side images" have no
// fields; the save-as extension comes from the state.
struct MountParams {};
struct SplitParams {};

// The mounted picture's name: every "." of a and the three characters after it are removed, one
// after the other ("my.photo.x.jpg" gives "mytopg"), then "SBS_" + that + "_" + b.
std::string mountName(const std::string& a, const std::string& b);

// The mounted picture: both halves take the smaller width and the smaller height of a and b
// (the left and top parts stay); a on the left, b on the right. Always 24-bit.
Bitmap mountPicture(const Bitmap& a, const Bitmap& b);

// The names of the two halves: "_R" / "_L" inserted before the last four characters of name
// ("pair.jpg" gives "pair_R.jpg"), before the extension when it is longer ("x.jpeg" gives
// "x_R.jpeg"), at the start of a name shorter than four characters.
std::string splitName(const std::string& name, char side);

// The halves of a W x H side-by-side picture. The left half is columns 0 .. (W + 1) div 2 - 1,
// all rows. The right half is the selection from column (W + 1) div 2 to 2 ((W + 1) div 2),
// rows 0 to H - 1 (exclusive) copied as the selection copy does: (W + 1) div 2 x (H - 1)
// pixels, and for an odd width its last column, lying beyond the picture, keeps the picture's
// own pixel at that place. Both keep the picture's format.
Bitmap splitLeftHalf(const Bitmap& pic);
Bitmap splitRightHalf(const Bitmap& pic);

// "Mount 2 marked images Side-By-Side": with more than one marked entry, the first two marked
// entries from the top, A and B, are loaded (B stays the current image), mounted, saved under
// mountName(A, B) and listed unmarked at the top unless listed. Nothing with one marked entry or
// none. Throws Error when the list holds fewer than two marked entries although the marked
// count says more, and what loading or saving throws. The pictures are read from frameFolder
// (ending in '/'; empty: the list folder); the mounted one goes into the list folder.
CorrectionReport Mountimagessidebyside1Click(const MountParams& p, AppState& st, UserPort& ui,
                                             const std::string& frameFolder = {});

// "Split all marked Side-By-Side images": every entry marked when the command starts, from the
// bottom of the list to the top, is loaded (picture, when given, takes it: the image window's
// picture), its right half saved under splitName(n, 'R') and its left half under
// splitName(n, 'L'), each listed unmarked at the top, so that the halves of the topmost entry
// come first, left before right. The work bitmap (when given) ends as the last left half.
// Progress "Splitting LR images" with the marked count as total; pumps after every entry. A
// picture of fewer than two rows throws SizeError naming the file (the halves of the entries
// before it stay written and listed). The pictures are read from frameFolder (empty: the list
// folder); the halves go into the list folder.
CorrectionReport SplitallmarkedLRimages1Click(const SplitParams& p, AppState& st, UserPort& ui,
                                              Bitmap* picture = nullptr, Bitmap* work = nullptr,
                                              const std::string& frameFolder = {});

// The headless forms: files are names in st.list.folder; the list becomes these files, all
// marked, in this order; the written file names (in the list folder) are returned in writing
// order. sbsMount needs at least two files (Error otherwise).
std::vector<std::string> sbsMount(AppState& st, UserPort& ui,
                                  const std::vector<std::string>& files);
std::vector<std::string> sbsSplit(AppState& st, UserPort& ui,
                                  const std::vector<std::string>& files);

}  // namespace tavelon
