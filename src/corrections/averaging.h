// The mean of the marked images ("Average marked images") and the sharpened means of
// neighbouring frames ("Insert intermediate images"). Frames are read one at a time.
#pragma once
#include <functional>
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/seriessupport.h"
#include "raster/bitmap.h"

namespace tavelon {

// "Average marked images" has no fields of its own: the output prefix, the save-as extension
// and "[Add original name to qv file]" come from the state.
struct AverageParams {};
// "Insert intermediate images" has no fields either (unsharp mask spacing 1, 50 %).
struct IntermediateParams {};

// The mean, darkest and brightest images of the marked entries, in st.bm.mean, st.bm.darkest
// and st.bm.brightest; the mean also in st.bm.result and shown in the result window. Runs its
// own progress window ("Averaging") and clears the stop flag first. Each value is divided by
// the pre-divisor d of the marked count before it is added; frames are added while the stop
// flag is clear, and the mean is that of the frames added (report.frames). Nothing with no
// marked entry. A frame of another size throws SizeError (the progress window is closed).
// The frames are read from frameFolder (empty: the list folder), as in the runs below.
CorrectionReport average(AppState& st, UserPort& ui, const std::string& frameFolder = {});

// "Average marked images": the original-name part, last operation kind 8, `average`, then the
// mean saved as output prefix + "mean" + original-name part (save-as "asis" becomes ".bmp")
// and inserted unmarked at the top of the list unless it is there. Nothing with fewer than
// one marked image.
CorrectionReport Averagemarked1Click(const AverageParams& p, AppState& st, UserPort& ui,
                                     const std::string& frameFolder = {});

// The intermediate frame of a pair, in place: every byte of a becomes (a + b + 1) div 2.
// Bitmaps of different shapes throw SizeError.
void meanOfPair(Bitmap& a, const Bitmap& b);

// The name of an intermediate image: "i" inserted before the last four characters of
// previous (before the extension when it is longer: "x.jpeg" gives "xi.jpeg"), once more while
// exists(name) says the name is taken. Throws Error when the name grows to 255 characters.
std::string intermediateName(const std::string& previous,
                             const std::function<bool(const std::string&)>& exists);

// "Insert intermediate images": between each two neighbouring marked entries, the mean of the
// two (each sharpened with unsharpmask 1, 50 %, the later one staying sharpened for the next
// pair) is saved under the intermediate name and inserted marked between them. A name counts
// as taken when the file exists under it or under the name savejpg makes of it, so no earlier
// file is replaced. Nothing with fewer than two marked images. The stop flag is cleared, not
// polled.
CorrectionReport Insertintermediateimages1Click(const IntermediateParams& p, AppState& st,
                                                UserPort& ui, const std::string& frameFolder = {});

}  // namespace tavelon
