// The stacking panel's text rules and the conversion of its fields into run parameters.
#include "stacking/params.h"

#include <algorithm>

#include "app/appstate.h"
#include "base/error.h"

namespace tavelon {

StackParams paramsFromFields(const StackFields& f) {
  StackParams p;
  p.minScore = strToInt(f.minScore);
  p.patch = strToInt(f.patch);
  p.filterSet = std::clamp(strToInt(f.filterSet), 1, 5);
  p.smart = f.smart;
  p.fixedMix = std::clamp(strToInt(f.fixedMix), 1, 10);
  p.preferHigh = f.preferHigh;
  p.preferLow = f.preferLow;
  p.preference = strToInt(f.preference);
  p.align = f.align;
  p.align2x = f.align2x;
  p.autoEnhance = f.autoEnhance;
  p.percent = std::min(strToInt(f.percent), 100);
  p.minScoreText = f.minScore;
  p.patchText = f.patch;
  p.fixedMixText = f.fixedMix;
  p.preferenceText = f.preference;
  return p;
}

std::string correctFilterSet(const std::string& text) {
  if (text.empty()) return "1";
  std::string c = text.substr(0, 1);
  if (c > "5") return "5";
  if (c < "1") return "1";
  return c;
}

PatchCorrection correctPatch(const std::string& text) {
  if (text >= "0" && text <= "99") {
    int v = strToInt(text);
    return {std::to_string(v), std::clamp(v, 0, 9)};
  }
  return {text, std::nullopt};
}

PreferenceCorrection correctPreference(const std::string& text) {
  int v = strToInt(text);
  return {std::to_string(v), std::clamp(v, 0, 100)};
}

PercentCorrection correctPercent(const std::string& text) {
  int v = strToInt(text);
  if (v >= 100) return {"100", 100};
  return {text, v};
}

MinScoreEffect minScoreEffect(const std::string& text) {
  MinScoreEffect e;
  if (text < "0") return e;
  int v = strToInt(text);
  e.trackPosition = std::min(v, 30);
  e.patchControlsVisible = v > 1;
  return e;
}

std::optional<std::string> minScoreTextFromTrack(int position) {
  if (position < 30) return std::to_string(position);
  return std::nullopt;
}

bool clearsScored(StackChange change, int percent) {
  switch (change) {
    case StackChange::MinScore:
      return percent > 0;
    case StackChange::FilterSet:
    case StackChange::Preference:
    case StackChange::Align:
    case StackChange::Skip:
    case StackChange::List:
      return true;
    default:
      return false;
  }
}

bool clearsBackground(StackChange change) {
  return change == StackChange::Background || change == StackChange::List;
}

bool unchecksTest4(StackChange change, bool batchRun) {
  if (batchRun) return false;
  return change == StackChange::MinScore || change == StackChange::Patch ||
         change == StackChange::FixedMix;
}

void applyStackChange(AppState& st, StackChange change, int percent) {
  if (clearsScored(change, percent)) st.scored = false;
  if (clearsBackground(change)) st.backgroundReady = false;
}

}  // namespace tavelon
