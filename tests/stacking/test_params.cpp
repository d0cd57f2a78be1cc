// The stacking panel's text rules, cache decisions and the conversion into parameters.
#include <gtest/gtest.h>

#include "app/appstate.h"
#include "base/error.h"
#include "stacking/params.h"

namespace tavelon {
namespace {

TEST(StackFieldRules, FilterSetKeepsOneCharacterInRange) {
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
  EXPECT_THROW(correctPatch("1a"), ConversionError);
}

TEST(StackFieldRules, PercentCapsAtHundredAndPreferenceIsPlainNumber) {
  EXPECT_EQ(correctPercent("150").text, "100");
  EXPECT_EQ(correctPercent("150").value, 100);
  EXPECT_EQ(correctPercent("20").text, "20");
  EXPECT_EQ(correctPreference("030").text, "30");
  EXPECT_EQ(correctPreference("250").trackPosition, 100);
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
  for (auto c : {StackChange::Patch, StackChange::FixedMix, StackChange::AutoEnhance,
                 StackChange::Percent, StackChange::SaveDepthMap, StackChange::Smart})
    EXPECT_FALSE(clearsScored(c, 50));
  for (auto c : {StackChange::FilterSet, StackChange::Preference, StackChange::Align,
                 StackChange::Skip, StackChange::List})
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
