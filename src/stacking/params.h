// The settings of a focus-stacking run: the panel's field texts as typed, the corrections the
// panel applies while the user types, which changes invalidate the engine's cache, and the
// conversion of the texts into the plain parameter struct the engine reads.
// The Qt panel and tavelon-cli both go through these functions, so they apply the same rules.
#pragma once
#include <optional>
#include <string>

#include "base/fieldtable.h"
#include "corrections/autoalign.h"

namespace tavelon {

struct AppState;

// The stacking panel's fields as the panel holds them (texts exactly as typed).
struct StackFields {
  std::string minScore = "1";     // EdMinCont: minimum score m
  std::string patch = "0";        // EdSmooth: patch radius R
  std::string filterSet = "4";    // EdFilterset: 1..5
  bool smart = true;              // RBFilter "Smart "
  std::string fixedMix = "2";     // EdWA: fixed filter mix (Smart off)
  bool preferHigh = false;        // Cbhigh "Prefer  High"
  bool preferLow = false;         // Cblow "Low frames"
  std::string preference = "30";  // Edpref: preference strength P
  bool align = false;             // CBalign "Align "
  bool align2x = false;           // RB2x checked (RB1x otherwise)
  bool autoEnhance = false;       // CBAutoenhance
  bool blend = false;             // CBBlend "Multi-band blend": the result blended band by band
  std::string percent = "0";      // EdWeightedaverage: p
  bool test4 = false;             // CBtest4 "Test 4 filter settings"
};

// The Options-menu settings a stacking run reads besides the panel's fields (the main window
// keeps them in AppState), as the command line gives them.
struct StackMenuSettings {
  std::string background = "mean";  // mean|darkest|brightest|mix|last|colour:R,G,B
  std::string skip = "0";           // 0, 1, 2, 4 or 9
  bool saveDepthMap = false;        // CbAutosave "Save depth map"
  bool exportSteps = false;         // "[Export stacking steps]"
  AlignParams align;                // the alignment options of "Align "
};

// The one table of the panel's fields: control names, options, help lines, the text rules and
// the changes they report (StackChange). The panel's fields()/setFields(), the CLI and its help
// read it; the order is the order setFields shows them in (p first: the minimum score's cache
// rule reads it).
const FieldTable<StackFields>& stackFieldTable();
// The table of the menu settings (options only, no panel controls).
const FieldTable<StackMenuSettings>& stackMenuTable();
// Puts the menu settings into st (background kind and colour, skip count, the switches). The
// texts were checked when they were read.
void applyMenuSettings(const StackMenuSettings& m, AppState& st);

// The values one run reads, converted from the fields. The texts that the run compares as
// strings or puts into the result name travel along.
struct StackParams {
  int minScore = 1;
  int patch = 0;
  int filterSet = 4;  // 1..5
  bool smart = true;
  int fixedMix = 2;  // 1..10
  bool preferHigh = false, preferLow = false;
  double preference = 30;
  bool align = false, align2x = false;
  bool autoEnhance = false;
  bool blend = false;  // compose by the multi-band blend ("_mb" in the name)
  int percent = 0;  // at most 100
  std::string minScoreText = "1", patchText = "0", fixedMixText = "2", preferenceText = "30";
};

// Turns the field texts into the parameters. Throws ConversionError ("'abc' is not a valid
// integer value") for a text that is not an integer. The filter set is kept to 1..5, the
// filter mix to 1..10, p to at most 100.
StackParams paramsFromFields(const StackFields& f);

// --- Corrections the panel applies while the user types (pure text -> text) ---

// EdFiltersetChange: only the first character is kept; above "5" becomes "5", below "1" (or an
// empty field) becomes "1".
std::string correctFilterSet(const std::string& text);

// EdSmoothChange: when the text lies from "0" to "99" in string order it is rewritten as the
// plain number (so "05" becomes "5") and the track bar goes to the value clamped to 0..9;
// other texts (negative numbers among them) stay as typed and the track bar stays.
// Throws ConversionError for a text in that range that is not a number ("1a").
struct PatchCorrection {
  std::string text;
  std::optional<int> trackPosition;
};
PatchCorrection correctPatch(const std::string& text);

// EdprefChange: the text rewritten as the plain number; the track bar takes the value
// (clamped to its range 0..100). Throws ConversionError for a non-number.
struct PreferenceCorrection {
  std::string text;
  int trackPosition = 0;
};
PreferenceCorrection correctPreference(const std::string& text);

// EdWeightedaverageChange: p := value; 100 or more is stored as 100 and the text becomes "100".
// Throws ConversionError for a non-number.
struct PercentCorrection {
  std::string text;
  int value = 0;
};
PercentCorrection correctPercent(const std::string& text);

// EdMinContChange: when the text compares not below "0" as a string, the track bar goes to
// min(value, 30) and the patch controls (Label2, EdSmooth, TBsmooth) are shown exactly when the
// value is above 1; otherwise both stay as they are. Throws ConversionError for a text not
// below "0" that is not a number.
struct MinScoreEffect {
  std::optional<int> trackPosition;
  std::optional<bool> patchControlsVisible;
};
MinScoreEffect minScoreEffect(const std::string& text);

// TrackBar1Change: the new text of EdMinCont, or nothing for the position 30 (which stands for
// "30 or more" and leaves the field alone).
std::optional<std::string> minScoreTextFromTrack(int position);

// --- Cache invalidation ---

enum class StackChange {
  MinScore,      // EdMinCont (typed or from its track bar)
  Patch,         // EdSmooth / TBsmooth
  FilterSet,     // EdFilterset
  Smart,         // RBFilter
  FixedMix,      // EdWA
  Preference,    // Cbhigh, Cblow, Edpref / TrackBarPref
  Align,         // CBalign, RB1x, RB2x
  AutoEnhance,   // CBAutoenhance
  SaveDepthMap,  // CbAutosave
  Percent,       // EdWeightedaverage
  Skip,          // the skip menu
  Background,    // the background menu
  List,          // entries or marks of the image list
  AlignMethod    // "[Alignment method]"
};

// Whether the change clears the scored flag (the frame pass must run again). A change of the
// minimum score does so only while p is above 0 (the threshold image depends on it).
bool clearsScored(StackChange change, int percent);
// Whether the change clears the background-ready flag.
bool clearsBackground(StackChange change);
// Whether the change unchecks "Test 4 filter settings" (never during a batch run).
bool unchecksTest4(StackChange change, bool batchRun);
// Applies clearsScored / clearsBackground to the flags of st.
void applyStackChange(AppState& st, StackChange change, int percent);

// The panel's visibility rules.
inline bool fixedMixVisible(bool smart) {
  return !smart;
}  // LbFilter, EdWA
inline bool preferenceVisible(bool high, bool low) {
  return high || low;
}  // Edpref, TrackBarPref
inline bool alignModeVisible(bool align) {
  return align;
}  // RB1x, RB2x

}  // namespace tavelon
