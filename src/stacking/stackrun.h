// One focus-stacking run from "Go" to the saved files: the cache decisions, the frame pass,
// the composition, the names of the result and depth map, saving and the list entries;
// "Test 4 filter settings"; the grey export of the depth map.
#pragma once
#include <string>

#include "app/appstate.h"
#include "app/userport.h"
#include "stacking/engine.h"
#include "stacking/params.h"

namespace tavelon {

// "Go": does nothing with at most one marked entry. Otherwise clears the stop flag, sets the
// original-name part, runs stackrun (or teststack4 when fields.test4), then sets frames in last
// stack, the depth-map-present and stack-result-present flags and ends the progress protocol.
// Field texts that are not numbers throw ConversionError before anything is read or written.
void BnGoStackClick(AppState& st, UserPort& ui, StackFields& fields, const StackRunOptions& o = {});

// One complete run with the current fields; testFlag is put back into fields.test4. Returns
// false when nothing was composed (stop flag set at the start or before the first frame).
bool stackrun(AppState& st, UserPort& ui, StackFields& fields, bool testFlag,
              const StackRunOptions& o = {});

// The multi-band blend of the frames (a second reading of the marked frames, aligned again as
// the pass aligned them) in place of the composed result; the level and depth maps stay.
void blendResult(AppState& st, UserPort& ui, const StackParams& p, const StackRunOptions& o = {});

// The four runs of "Test 4 filter settings"; the fields keep the settings of the fourth run.
// Returns whether any run composed a result.
bool teststack4(AppState& st, UserPort& ui, StackFields& fields, const StackRunOptions& o = {});

// The result name: [time stamp][batch counter] prefix, original-name part, "stk#" + filter set,
// then the parameter codes and the save-as extension. A save-as extension "asis" becomes
// ".bmp" first (and stays so). stamp is used only when st.timeStamp is on.
std::string resultName(AppState& st, const StackParams& p, const std::string& stamp);
// The depth map's name: the written result name with its "stk#" replaced by "map#".
std::string depthMapName(const std::string& resultFileName);
// "_" + the file name without its extension.
std::string originalNamePart(const std::string& fileName);

namespace stacking {
// The grey export of the depth map: when a depth map is present, writes list folder +
// "depthmap_grey.bmp" (each pixel's bytes 255 - level); then loads that file into the current
// image, inserts it unmarked at the top of the list when new and shows it. Returns the path.
std::string exportDepthGrey(AppState& st, UserPort& ui);
}  // namespace stacking

}  // namespace tavelon
