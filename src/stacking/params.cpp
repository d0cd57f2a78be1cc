// The stacking panel's text rules and the conversion of its fields into run parameters.
#include "stacking/params.h"

#include <algorithm>

#include "app/appstate.h"
#include "base/error.h"

namespace tavelon {

// Turns the panel's texts into numbers, limiting each as the run needs. The filter set is held to
// 1..5 and the fixed mix to 1..10. The percent is capped at 100 but has no lower limit here, and
// minScore, patch and preference pass through as parsed.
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
  p.blend = f.blend;
  p.percent = std::min(strToInt(f.percent), 100);
  // These texts are kept as they stand in the fields, so they can differ from the numbers above: a
  // fixed mix of "12" gives fixedMix 10 but fixedMixText "12".
  p.minScoreText = f.minScore;
  p.patchText = f.patch;
  p.fixedMixText = f.fixedMix;
  p.preferenceText = f.preference;
  return p;
}

// Looks at the first character alone and compares it as text, so the result is one digit from 1 to
// 5: "7" gives "5", "12" gives "1", and "-3" gives "1" because '-' sorts before '1'. It does no
// integer check; callers that need one run integerText first.
std::string correctFilterSet(const std::string& text) {
  if (text.empty()) return "1";
  std::string c = text.substr(0, 1);
  if (c > "5") return "5";
  if (c < "1") return "1";
  return c;
}

PatchCorrection correctPatch(const std::string& text) {
  // This is a text comparison, not a numeric one. "-3" sorts before "0", so a negative patch skips
  // the branch and comes back unchanged with no position. "12" enters it and yields the text "12"
  // with position 9.
  if (text >= "0" && text <= "99") {
    int v = strToInt(text);
    return {std::to_string(v), std::clamp(v, 0, 9)};
  }
  return {text, std::nullopt};
}

// The text is rewritten from the parsed number but not limited; only the second value is held to
// 0..100. "150" therefore stays "150" beside 100, and paramsFromFields also reads 150.
PreferenceCorrection correctPreference(const std::string& text) {
  int v = strToInt(text);
  return {std::to_string(v), std::clamp(v, 0, 100)};
}

PercentCorrection correctPercent(const std::string& text) {
  int v = strToInt(text);
  // Values from 100 up replace the text as well as the number, so "250" becomes "100". Below that
  // the text is returned exactly as given, negatives included.
  if (v >= 100) return {"100", 100};
  return {text, v};
}

MinScoreEffect minScoreEffect(const std::string& text) {
  MinScoreEffect e;
  // Compared as text: an empty field or one starting with '-' leaves here with the default effect,
  // before strToInt sees it.
  if (text < "0") return e;
  int v = strToInt(text);
  // The track ends at 30 while the score may go higher: "45" puts it at 30 and shows the patch
  // controls, whereas "1" hides them.
  e.trackPosition = std::min(v, 30);
  e.patchControlsVisible = v > 1;
  return e;
}

std::optional<std::string> minScoreTextFromTrack(int position) {
  // At the end stop there is no text to give, because minScoreEffect places every score from 30 up
  // there. Writing "30" back would lose a typed 45.
  if (position < 30) return std::to_string(position);
  return std::nullopt;
}

bool clearsScored(StackChange change, int percent) {
  switch (change) {
    case StackChange::MinScore:
      // The minimum score matters to the existing scores only when some percent is mixed in; at 0
      // they are kept.
      return percent > 0;
    case StackChange::FilterSet:
    case StackChange::Preference:
    case StackChange::Align:
    case StackChange::AlignMethod:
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

// Only ever lowers the two flags, never raises them. A List change lowers both, and a change that
// neither rule names leaves the state as it was.
void applyStackChange(AppState& st, StackChange change, int percent) {
  if (clearsScored(change, percent)) st.scored = false;
  if (clearsBackground(change)) st.backgroundReady = false;
}

namespace {

// The field tables hold the change as a plain int, hence the cast.
int changeOf(StackChange c) {
  return static_cast<int>(c);
}

// A text that must be an integer, then the panel's correction.
std::string integerText(const std::string& t) {
  // Called for its check alone; the number is dropped and the caller gets the text unaltered.
  strToInt(t);
  return t;
}

// "mean" ... "colour:R,G,B" into the background kind and colour; throws FieldError.
void readBackground(const std::string& v, uint8_t& kind, Colour& colour) {
  static const struct {
    const char* name;
    uint8_t kind;
  } kinds[] = {{"mean", kBgMean},
               {"darkest", kBgDarkest},
               {"brightest", kBgBrightest},
               {"mix", kBgDarkBright},
               {"last", kBgLastImage}};
  // A named kind returns without touching colour, so the caller's value stays in place.
  for (const auto& k : kinds)
    if (v == k.name) {
      kind = k.kind;
      return;
    }
  // rfind with position 0 tests for the prefix; the substr(7) below then cuts off "colour:".
  if (v.rfind("colour:", 0) != 0)
    throw FieldError("'" + v + "' is not mean, darkest, brightest, mix, colour:R,G,B or last");
  std::string rest = v.substr(7);
  int rgb[3];
  for (int k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    const std::string part = k < 2 ? rest.substr(0, comma) : rest;
    // The first two parts must be followed by a comma and the last must not contain one, so both
    // "1,2" and "1,2,3,4" are refused. With "10,20,30", rest shrinks to "20,30" and then "30".
    if ((k < 2 && comma == std::string::npos) || (k == 2 && part.find(',') != std::string::npos))
      throw FieldError("colour needs R,G,B");
    rgb[k] = strToInt(part);
    if (rgb[k] < 0 || rgb[k] > 255) throw FieldError("colour values are 0 to 255");
    if (k < 2) rest = rest.substr(comma + 1);
  }
  // The outputs are written only after all three parts have passed, so a refused colour leaves
  // kind and colour unchanged.
  kind = kBgColour;
  colour = makeColour(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
}

// --prefer-high P / --prefer-low P: the box and the strength; the two exclude each other.
std::function<void(StackFields&, const std::string&)> preferOption(bool high) {
  return [high](StackFields& f, const std::string& v) {
    // Checked before the flags are set, so a bad number leaves the fields unchanged.
    strToInt(v);
    // Either flag blocks the option, so giving the same one twice is refused too.
    if (f.preferHigh || f.preferLow)
      throw FieldError("--prefer-high and --prefer-low exclude each other");
    (high ? f.preferHigh : f.preferLow) = true;
    f.preference = correctPreference(v).text;
  };
}

}  // namespace

const FieldTable<StackFields>& stackFieldTable() {
  using F = StackFields;
  // Built once, on the first call; later calls return a reference to the same table.
  static const FieldTable<F> table = [] {
    FieldTable<F> t;
    t.push_back(textField<F>(
        "EdFilterset", "--filter-set", "N", "filter set 1 (XS) .. 5 (XL)", &F::filterSet,
        [](const std::string& v) { return correctFilterSet(integerText(v)); },
        changeOf(StackChange::FilterSet)));
    t.push_back(textField<F>("EdMinCont", "--min-score", "N", "minimum score / noise suppression",
                             &F::minScore, integerText, changeOf(StackChange::MinScore)));
    t.push_back(textField<F>(
        "EdSmooth", "--patch", "N", "narrow (-) or widen (+) patches", &F::patch,
        [](const std::string& v) { return correctPatch(integerText(v)).text; },
        changeOf(StackChange::Patch)));
    t.push_back(
        boxField<F>("RBFilter", "", "Smart filter", &F::smart, changeOf(StackChange::Smart)));
    auto mix = textField<F>("EdWA", "--fixed-mix", "V",
                            "fixed filter mix 1 (high-pass) .. 10 (low-pass); Smart off",
                            &F::fixedMix, {}, changeOf(StackChange::FixedMix));
    // Replaces the plain parse because a fixed mix also has to switch Smart off. The range 1..10
    // is not applied here but in paramsFromFields.
    mix.parse = [](F& f, const std::string& v) {
      f.fixedMix = integerText(v);
      f.smart = false;
    };
    mix.shownDefault = "Smart";
    t.push_back(mix);
    auto high = boxField<F>("Cbhigh", "--prefer-high", "prefer upper structures with strength P",
                            &F::preferHigh, changeOf(StackChange::Preference));
    high.value = "P";
    high.parse = preferOption(true);
    t.push_back(high);
    auto low = boxField<F>("Cblow", "--prefer-low", "prefer lower structures with strength P",
                           &F::preferLow, changeOf(StackChange::Preference));
    low.value = "P";
    low.parse = preferOption(false);
    t.push_back(low);
    // Has no option of its own; on the command line the strength arrives through --prefer-high or
    // --prefer-low.
    t.push_back(textField<F>("Edpref", "", "", "preference strength", &F::preference, {},
                             changeOf(StackChange::Preference)));
    t.push_back(textField<F>(
        "EdWeightedaverage", "--weighted", "P",
        "percent of pixels above the minimum score mixed in", &F::percent,
        [](const std::string& v) { return correctPercent(integerText(v)).text; },
        changeOf(StackChange::Percent)));
    auto align = boxField<F>("CBalign", "--align",
                             "align each frame to the one before during the pass (1x), or\n"
                             "first write aligned \"xy\" copies of all frames (into --out-dir\n"
                             "when given) and stack those, aligning once more (2x)",
                             &F::align, changeOf(StackChange::Align));
    align.value = "1x|2x";
    align.shownDefault = "off";
    // One option fills two fields: align turns alignment on and align2x picks the second pass. A
    // wrong value throws before either is written.
    align.parse = [](F& f, const std::string& v) {
      if (v != "1x" && v != "2x") throw FieldError("'" + v + "' is not 1x or 2x");
      f.align = true;
      f.align2x = v == "2x";
    };
    t.push_back(align);
    // Both radio buttons share align2x; the trailing true makes this one the inverse, on while
    // align2x is false.
    t.push_back(
        boxField<F>("RB1x", "", "align once", &F::align2x, changeOf(StackChange::Align), true));
    t.push_back(boxField<F>("RB2x", "", "align twice", &F::align2x, changeOf(StackChange::Align)));
    t.push_back(boxField<F>("CBAutoenhance", "--auto-enhance", "enhance the result",
                            &F::autoEnhance, changeOf(StackChange::AutoEnhance)));
    auto blend = boxField<F>("CBBlend", "--blend",
                             "compose the result by the multi-band blend of the frames: keeps\n"
                             "fine detail, hides seams; slower (\"_mb\" in the name)",
                             &F::blend);
    blend.value = "multiband|default";
    blend.shownDefault = "default";
    blend.parse = [](F& f, const std::string& v) {
      if (v != "multiband" && v != "default")
        throw FieldError("'" + v + "' is not multiband or default");
      f.blend = v == "multiband";
    };
    t.push_back(blend);
    t.push_back(boxField<F>("CBtest4", "--test4", "the four runs of \"Test 4 filter settings\"",
                            &F::test4));
    return t;
  }();
  return table;
}

const FieldTable<StackMenuSettings>& stackMenuTable() {
  using M = StackMenuSettings;
  static const FieldTable<M> table = [] {
    FieldTable<M> t;
    auto bg =
        textField<M>("", "--background", "KIND", "mean|darkest|brightest|mix|colour:R,G,B|last",
                     &M::background, {}, changeOf(StackChange::Background));
    // Runs readBackground only to validate, then stores the text; applyMenuSettings parses it
    // again for the actual kind and colour.
    bg.parse = [](M& m, const std::string& v) {
      uint8_t kind;
      Colour colour;
      readBackground(v, kind, colour);
      m.background = v;
    };
    t.push_back(bg);
    auto skip =
        textField<M>("", "--skip", "N", "skip 0, 1, 2, 4 or 9 frames after each stacked frame",
                     &M::skip, {}, changeOf(StackChange::Skip));
    skip.parse = [](M& m, const std::string& v) {
      const int n = strToInt(v);
      if (n != 0 && n != 1 && n != 2 && n != 4 && n != 9)
        throw FieldError("the skip count is 0, 1, 2, 4 or 9");
      // Stored from the number, so "04" is kept as "4".
      m.skip = std::to_string(n);
    };
    t.push_back(skip);
    t.push_back(boxField<M>("CbAutosave", "--save-depth-map",
                            "also save the colour depth map (map# file)", &M::saveDepthMap,
                            changeOf(StackChange::SaveDepthMap)));
    t.push_back(boxField<M>("", "--export-steps", "write step_NNN.bmp after each stacked frame",
                            &M::exportSteps));
    // Reuses the alignment table's rows for the align member of the menu settings, so they act on
    // M like the rows above.
    for (auto& f : liftFields(alignTable(), &M::align)) {
      // The frames are aligned otherwise: the pass must run again.
      if (f.option == "--align-method") f.invalidates = changeOf(StackChange::AlignMethod);
      t.push_back(f);
    }
    return t;
  }();
  return table;
}

void applyMenuSettings(const StackMenuSettings& m, AppState& st) {
  uint8_t kind = kBgMean;
  // Starts from the current target colour, since readBackground leaves it alone for a named kind;
  // choosing "mean" thus keeps the colour set earlier.
  Colour colour = st.targetColour;
  // Reads into locals so that a refused background throws before st is changed.
  readBackground(m.background, kind, colour);
  st.backgroundKind = kind;
  st.targetColour = colour;
  st.skipCount = static_cast<uint8_t>(strToInt(m.skip));
  st.saveDepthMap = m.saveDepthMap;
  st.exportSteps = m.exportSteps;
  applyAlignParams(m.align, st);
}

}  // namespace tavelon
