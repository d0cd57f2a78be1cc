// The stacking panel's text rules, cache decisions and the conversion into parameters.
#include <gtest/gtest.h>

#include <set>

#include "app/appstate.h"
#include "base/error.h"
#include "stacking/params.h"

namespace tavelon {
namespace {

// Checks how typed stacking settings are corrected, which changes discard cached results, and how
// the texts become parameters or application state. The first tests call the correction functions
// directly; the later ones reach the fields through the tables, which serve the panel controls,
// the command line options and the help text alike. Options write into a settings struct first,
// and the menu settings reach AppState only through applyMenuSettings. Two error types are kept
// apart: ConversionError for text that is no number, FieldError for a value or combination an
// option refuses.
TEST(StackFieldRules, FilterSetKeepsOneCharacterInRange) {
  // Only the first character counts, and it is limited to "1".."5" by character order, not by
  // value: "a" sorts above "5" and becomes "5", while the space of " 4" sorts below "1" and
  // becomes "1".
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {{"12", "1"}, {"7", "5"}, {"0", "1"}, {"", "1"},
               {"3", "3"},  {"5", "5"}, {"a", "5"}, {" 4", "1"}};
  for (const auto& c : cases) EXPECT_EQ(correctFilterSet(c.typed), c.kept) << c.typed;
}

TEST(StackFieldRules, PatchRewritesOnlyTextsBetweenZeroAndNinetyNine) {
  auto a = correctPatch("05");
  EXPECT_EQ(a.text, "5");
  EXPECT_EQ(a.trackPosition, 5);
  auto b = correctPatch("12");  // inside "0".."99" in string order, track bar clamped to 9
  EXPECT_EQ(b.text, "12");
  EXPECT_EQ(b.trackPosition, 9);
  auto c = correctPatch("-3");  // negative texts stay as typed
  EXPECT_EQ(c.text, "-3");
  EXPECT_FALSE(c.trackPosition.has_value());
  auto d = correctPatch("abc");  // above "99": untouched, not converted
  EXPECT_EQ(d.text, "abc");
  // "1a" sorts between "0" and "99", so unlike "abc" it does reach the number conversion, which
  // fails.
  EXPECT_THROW(correctPatch("1a"), ConversionError);
}

TEST(StackFieldRules, PercentCapsAtHundredAndPreferenceIsPlainNumber) {
  EXPECT_EQ(correctPercent("150").text, "100");
  EXPECT_EQ(correctPercent("150").value, 100);
  EXPECT_EQ(correctPercent("20").text, "20");
  EXPECT_EQ(correctPreference("030").text, "30");
  EXPECT_EQ(correctPreference("250").trackPosition, 100);
  // Caught by hand, not with EXPECT_THROW, because the message must also quote the typed text;
  // FAIL is reached only if nothing is thrown.
  try {
    correctPercent("x");
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

TEST(StackFieldRules, MinScoreShowsPatchControlsAboveOne) {
  auto two = minScoreEffect("2");
  EXPECT_EQ(two.patchControlsVisible, true);
  EXPECT_EQ(two.trackPosition, 2);
  EXPECT_EQ(minScoreEffect("1").patchControlsVisible, false);
  EXPECT_EQ(minScoreEffect("45").trackPosition, 30);
  EXPECT_FALSE(minScoreEffect("-4").trackPosition.has_value());  // below "0": nothing moves
  EXPECT_EQ(minScoreTextFromTrack(7), "7");
  // The track's end, 30, gives no text. A typed 45 also puts the track there, so a returned "30"
  // could replace the larger number.
  EXPECT_FALSE(minScoreTextFromTrack(30).has_value());
}

TEST(StackCache, MinScoreClearsScoredOnlyWithPercent) {
  AppState st;
  st.scored = st.backgroundReady = true;
  applyStackChange(st, StackChange::MinScore, 0);
  EXPECT_TRUE(st.scored);
  applyStackChange(st, StackChange::MinScore, 20);
  EXPECT_FALSE(st.scored);
  EXPECT_TRUE(st.backgroundReady);
  // Tested with a percent of 50, a value above 0 as in the case where MinScore does clear the
  // scores, so these changes keep them regardless of it.
  for (auto c : {StackChange::Patch, StackChange::FixedMix, StackChange::AutoEnhance,
                 StackChange::Percent, StackChange::SaveDepthMap, StackChange::Smart})
    EXPECT_FALSE(clearsScored(c, 50));
  for (auto c : {StackChange::FilterSet, StackChange::Preference, StackChange::Align,
                 StackChange::Skip, StackChange::List, StackChange::AlignMethod})
    EXPECT_TRUE(clearsScored(c, 0));
  EXPECT_TRUE(clearsBackground(StackChange::Background));
  EXPECT_FALSE(clearsBackground(StackChange::FilterSet));
  EXPECT_TRUE(unchecksTest4(StackChange::Patch, false));
  EXPECT_FALSE(unchecksTest4(StackChange::Patch, true));
}

TEST(StackParamsConversion, DefaultsClampsAndErrors) {
  StackFields f;
  StackParams p = paramsFromFields(f);
  EXPECT_EQ(p.minScore, 1);
  EXPECT_EQ(p.filterSet, 4);
  EXPECT_EQ(p.fixedMix, 2);
  EXPECT_DOUBLE_EQ(p.preference, 30);
  EXPECT_TRUE(p.smart);
  // Numbers out of range are pulled to the nearest limit, 1..10 for the fixed mix and at most 100
  // for the percent; only text that is no number throws.
  f.fixedMix = "14";
  f.percent = "300";
  EXPECT_EQ(paramsFromFields(f).fixedMix, 10);
  EXPECT_EQ(paramsFromFields(f).percent, 100);
  f.fixedMix = "-2";
  EXPECT_EQ(paramsFromFields(f).fixedMix, 1);
  f.minScore = "abc";
  try {
    paramsFromFields(f);
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace tavelon

namespace tavelon {
namespace {

// Every field of the table as "control=text" (a box as 1 or 0), in table order.
std::string render(const StackFields& f) {
  std::string out;
  for (const auto& field : stackFieldTable())
    out += field.control + "=" + (field.isBox() ? (field.checked(f) ? "1" : "0") : field.text(f)) +
           " ";
  return out;
}

TEST(StackFieldTable, TextsRoundTripThroughTheTable) {
  StackFields a;
  a.minScore = "6";
  a.patch = "-3";
  a.filterSet = "2";
  a.smart = false;
  a.fixedMix = "9";
  a.preferLow = true;
  a.preference = "55";
  a.align = true;
  a.align2x = true;
  a.autoEnhance = true;
  a.percent = "20";
  a.test4 = true;
  a.blend = true;
  for (const StackFields& f : {StackFields{}, a}) {
    // Read back field by field into a fresh struct, as the panel does from its controls.
    StackFields back;
    for (const auto& field : stackFieldTable()) {
      if (field.isBox()) {
        // The two radio buttons exclude each other, so only the checked one is written back; the
        // one that is off must not disturb what the other has set.
        if (field.control != "RB1x" && field.control != "RB2x")
          field.setChecked(back, field.checked(f));
        else if (field.checked(f))
          field.setChecked(back, true);
      } else {
        field.setText(back, field.text(f));
      }
    }
    EXPECT_EQ(render(back), render(f));
  }
  // Every member is shown by some control: changing it changes the rendering.
  EXPECT_NE(render(a), render(StackFields{}));
  std::set<std::string> controls;
  // insert reports false for a name already in the set, so two fields sharing one control fail
  // here.
  for (const auto& field : stackFieldTable()) EXPECT_TRUE(controls.insert(field.control).second);
  EXPECT_EQ(controls.size(), 15u);  // the panel's 14 controls and the blend box
}

TEST(StackFieldTable, OptionsApplyThePanelRules) {
  const auto& t = stackFieldTable();
  struct Case {
    const char* option;
    const char* value;
    std::string StackFields::*member;
    const char* expected;
  } cases[] = {
      {"--filter-set", "7", &StackFields::filterSet, "5"},
      {"--filter-set", "0", &StackFields::filterSet, "1"},
      {"--patch", "05", &StackFields::patch, "5"},
      {"--patch", "-4", &StackFields::patch, "-4"},
      {"--weighted", "150", &StackFields::percent, "100"},
      {"--min-score", "03", &StackFields::minScore, "03"},  // kept as typed: it goes into the name
      {"--prefer-high", "070", &StackFields::preference, "70"},
      {"--fixed-mix", "7", &StackFields::fixedMix, "7"},
  };
  for (const Case& c : cases) {
    // Each case starts from default fields, so no option sees what an earlier one wrote.
    StackFields f;
    const Field<StackFields>* field = findOption(t, c.option);
    ASSERT_NE(field, nullptr) << c.option;
    field->applyOption(f, c.value);
    EXPECT_EQ(f.*(c.member), c.expected) << c.option << " " << c.value;
  }
  // From here one struct collects the options, and their order matters. smart is on by default,
  // and giving a fixed mix turns it off.
  StackFields f;
  findOption(t, "--fixed-mix")->applyOption(f, "3");
  EXPECT_FALSE(f.smart);
  findOption(t, "--align")->applyOption(f, "2x");
  EXPECT_TRUE(f.align && f.align2x);
  EXPECT_THROW(findOption(t, "--align")->applyOption(f, "3x"), FieldError);
  EXPECT_THROW(findOption(t, "--min-score")->applyOption(f, "abc"), ConversionError);
  findOption(t, "--prefer-low")->applyOption(f, "10");
  // Refused because --prefer-low was applied to the same struct just before; in the cases above
  // --prefer-high is accepted on fresh fields.
  EXPECT_THROW(findOption(t, "--prefer-high")->applyOption(f, "10"), FieldError);
}

TEST(StackFieldTable, MenuSettingsReachTheState) {
  StackMenuSettings m;
  const auto& t = stackMenuTable();
  findOption(t, "--background")->applyOption(m, "colour:1,2,3");
  findOption(t, "--skip")->applyOption(m, "4");
  findOption(t, "--rotation")->applyOption(m, "");
  findOption(t, "--no-resize")->applyOption(m, "");
  findOption(t, "--align-method")->applyOption(m, "precise");
  // The table stores the kind of change as a plain int, hence the cast.
  EXPECT_EQ(findOption(t, "--align-method")->invalidates,
            static_cast<int>(StackChange::AlignMethod));
  // A new state starts as Classic, so the Precise found after applyMenuSettings can only have come
  // from the settings.
  AppState st;
  EXPECT_EQ(st.alignMethod, AlignMethod::Classic);
  applyMenuSettings(m, st);
  EXPECT_EQ(st.alignMethod, AlignMethod::Precise);
  EXPECT_EQ(st.backgroundKind, kBgColour);
  EXPECT_EQ(st.targetColour, makeColour(1, 2, 3));
  EXPECT_EQ(st.skipCount, 4);
  EXPECT_TRUE(st.rotationCheck);
  EXPECT_FALSE(st.resizeDuringAlignment);
  // One colour with too few parts, one with a part above 255, and a word that is no known
  // background.
  for (const char* bad : {"colour:1,2", "colour:1,2,300", "grey"})
    EXPECT_THROW(findOption(t, "--background")->applyOption(m, bad), FieldError) << bad;
  EXPECT_THROW(findOption(t, "--skip")->applyOption(m, "3"), FieldError);
  EXPECT_THROW(findOption(t, "--align-method")->applyOption(m, "PRECISE"), FieldError);
  // The refused "PRECISE", wrong only in its capitals, leaves the method set earlier in place.
  EXPECT_EQ(m.align.method, AlignMethod::Precise);
}

TEST(FieldTableHelp, ColumnsAreAlignedAndDefaultsShown) {
  const std::string help = formatHelpRows(helpRows(stackFieldTable()));
  EXPECT_NE(help.find("--filter-set N"), std::string::npos);
  EXPECT_NE(help.find("filter set 1 (XS) .. 5 (XL) [4]"), std::string::npos);
  EXPECT_EQ(help.find("EdWA"), std::string::npos);  // controls without an option are not listed
  size_t column = std::string::npos, start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // The search starts at 2 to step over the indent, and the next double space ends the option.
    // The single space in "--filter-set N" is not taken for that gap. The first line sets the
    // column that the others must match.
    const size_t text = line.find_first_not_of(' ', line.find("  ", 2));
    if (column == std::string::npos) column = text;
    EXPECT_EQ(text, column) << line;
    start = end + 1;
  }
}

}  // namespace
}  // namespace tavelon
