// The stacking parameter panel driven like a user: typing, track bars, check boxes, the keys
// and double-clicks that start a run, the cache flags it clears, and the fields a run leaves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "base/error.h"
#include "app/imagefiles.h"
#include "stacking/stackrun.h"
#include "stacking/ui/stacking_panel.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

// Replaces the whole text of a field by typing, key by key, as the user does.
void typeInto(QLineEdit* e, const QString& text) {
  e->setFocus();
  // With the old text selected, the first key replaces it. The field then passes through each
  // shorter text: typing "45" makes it "4" and then "45", and the panel reacts to both.
  e->selectAll();
  // keyClicks sends nothing for an empty text and would leave the old one in place, so Backspace
  // deletes the selection instead.
  if (text.isEmpty())
    QTest::keyClick(e, Qt::Key_Backspace);
  else
    QTest::keyClicks(e, text);
}

// Most tests never show the panel, and isVisible would then be false for every control in it.
// isHidden tells only whether the control itself was hidden.
bool shown(QWidget* w) {
  return !w->isHidden();
}

// Each test gets a fresh state and panel. The state is declared first because the panel is built
// on it and changes its flags.
struct StackingPanelTest : ::testing::Test {
  AppState st;
  StackingPanel panel{st};

  // Replaces the list with n marked entries. The files need not exist, since only the count of
  // marks matters here; recount brings that count up to date after the lines were edited directly.
  void markEntries(int n) {
    st.list.lines.clear();
    for (int i = 0; i < n; ++i) st.list.lines.push_back("[X] f" + std::to_string(i) + ".bmp");
    st.list.recount();
  }
  // Sets both cache flags, so that a check after the next change shows which of them that change
  // cleared.
  void setFlags() { st.scored = st.backgroundReady = true; }
};

TEST_F(StackingPanelTest, DefaultsCaptionsHintsAndRanges) {
  struct Text {
    const char* name;
    const char* text;
  };
  for (const Text& t : std::initializer_list<Text>{{"EdMinCont", "1"},
                                                   {"EdSmooth", "0"},
                                                   {"EdFilterset", "4"},
                                                   {"EdWA", "2"},
                                                   {"Edpref", "30"},
                                                   {"EdWeightedaverage", "0"}}) {
    // Controls are looked up by object name, so the names in these tables must match those the
    // panel gives its widgets.
    auto* e = panel.findChild<QLineEdit*>(t.name);
    ASSERT_NE(e, nullptr) << t.name;
    EXPECT_EQ(e->text().toStdString(), t.text) << t.name;
  }
  struct Caption {
    const char* name;
    const char* caption;
    const char* hint;
  };
  for (const Caption& c : std::initializer_list<Caption>{
           {"Label1", "Minimum score/noise suppression", ""},
           {"Label2", "Narrow or widen patches (-/+10)", ""},
           {"Label3", "Filter set #", ""},
           {"Label4", "(1-5 = XS-XL)", "Radius 1/2/4 ... 4/12/36"},
           {"LbFilter", "Fixed (1 -10)", "1 = high-pass ...10 = low-pass filter"},
           {"Label5", "Pixels > min. score", ""},
           {"Label6", "%", ""},
           {"RBFilter", "Smart ", "Filter varies depending on the degree of local detail"},
           {"Cbhigh", "Prefer  High", "show upper or lower structures"},
           {"Cblow", "Low frames", "show upper or lower structures"},
           {"CBalign", "Align ", "correct position, size and rotation ."},
           {"RB1x", "1x", ""},
           {"RB2x", "2x", ""},
           {"CBAutoenhance", "Auto-enhance", ""},
           {"CbAutosave", "Save depth map", ""},
           {"CBtest4", "Test 4 filter settings", "to find perfect parameters"},
           {"BnBack1", "Back", "Back to main window"},
           {"BnGoStack", "Go", "Start stacking procedure"}}) {
    QWidget* w = panel.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    // Labels and buttons have no common text method. Each name in the table must belong to one of
    // the two, as the second cast is used without a check.
    QString caption = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                               : qobject_cast<QAbstractButton*>(w)->text();
    EXPECT_EQ(caption.toStdString(), c.caption) << c.name;
    EXPECT_EQ(w->toolTip().toStdString(), c.hint) << c.name;
  }
  EXPECT_EQ(panel.EdMinCont->toolTip().toStdString(), "excludes pixels with lower scores");
  EXPECT_EQ(panel.TrackBar1->toolTip().toStdString(), "average low-contrast pixels");
  EXPECT_EQ(panel.EdSmooth->toolTip().toStdString(),
            "set edge around patches exceeding minimum contrast");
  EXPECT_EQ(panel.TBsmooth->toolTip().toStdString(), "adjust patch size");
  EXPECT_EQ(panel.EdFilterset->toolTip().toStdString(), "1=XS  ...M ... 5=XL");
  EXPECT_EQ(panel.EdWA->toolTip().toStdString(), "1= high- 9=low-pass filter");
  EXPECT_EQ(panel.Edpref->toolTip().toStdString(), "prefere lower (-) or upper (+) structures");
  EXPECT_EQ(panel.TrackBarPref->toolTip().toStdString(), "adjust preference");
  EXPECT_EQ(panel.EdWeightedaverage->toolTip().toStdString(), "%  pixels > minimum score");

  EXPECT_EQ(panel.TrackBar1->minimum(), 0);
  EXPECT_EQ(panel.TrackBar1->maximum(), 30);
  // The bars start in step with their fields: 1 for the minimum score here, 0 for the patch and 30
  // for the preference below.
  EXPECT_EQ(panel.TrackBar1->value(), 1);
  EXPECT_EQ(panel.TBsmooth->minimum(), -10);
  EXPECT_EQ(panel.TBsmooth->maximum(), 10);
  EXPECT_EQ(panel.TBsmooth->value(), 0);
  EXPECT_EQ(panel.TrackBarPref->minimum(), 0);
  EXPECT_EQ(panel.TrackBarPref->maximum(), 100);
  EXPECT_EQ(panel.TrackBarPref->value(), 30);
  EXPECT_TRUE(panel.RBFilter->isChecked());
  EXPECT_TRUE(panel.RB1x->isChecked());
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(panel.Cbhigh), static_cast<QAbstractButton*>(panel.Cblow),
        static_cast<QAbstractButton*>(panel.CBalign),
        static_cast<QAbstractButton*>(panel.CBAutoenhance),
        static_cast<QAbstractButton*>(panel.CbAutosave),
        static_cast<QAbstractButton*>(panel.CBtest4)})
    EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  // Start state of the visibility rules: minimum score 1, Smart, no preference, no Align.
  for (QWidget* w : std::initializer_list<QWidget*>{panel.Label2, panel.EdSmooth, panel.TBsmooth,
                                                    panel.LbFilter, panel.EdWA, panel.Edpref,
                                                    panel.TrackBarPref, panel.RB1x, panel.RB2x})
    EXPECT_FALSE(shown(w)) << w->objectName().toStdString();

  // The untouched panel gives the core's default parameters.
  StackFields f = panel.fields();
  // A default-constructed struct holds the core's defaults, so a default changed on one side only
  // makes these comparisons fail.
  StackFields d;
  EXPECT_EQ(f.minScore, d.minScore);
  EXPECT_EQ(f.patch, d.patch);
  EXPECT_EQ(f.filterSet, d.filterSet);
  EXPECT_EQ(f.fixedMix, d.fixedMix);
  EXPECT_EQ(f.preference, d.preference);
  EXPECT_EQ(f.percent, d.percent);
  EXPECT_EQ(f.smart, d.smart);
  EXPECT_EQ(f.test4, d.test4);
}

// The results fit a comparison by character: "x" sorts above "5" and becomes "5", while "-" sorts
// below "1" and becomes "1". Of "12" only the first character stays, and an emptied field returns
// to "1".
TEST_F(StackingPanelTest, FilterSetKeepsOneCharacterFromOneToFive) {
  struct Case {
    const char* typed;
    const char* left;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"12", "1"}, {"7", "5"}, {"0", "1"}, {"3", "3"}, {"", "1"}, {"x", "5"}, {"-", "1"}}) {
    // The flags are set again in every round because the round before has cleared the scored one.
    setFlags();
    typeInto(panel.EdFilterset, c.typed);
    EXPECT_EQ(panel.EdFilterset->text().toStdString(), c.left) << "typed '" << c.typed << "'";
    EXPECT_FALSE(st.scored) << c.typed;
    // A new filter set makes the scores stale but leaves the prepared background usable.
    EXPECT_TRUE(st.backgroundReady) << c.typed;
  }
}

// The patch controls are shown only for a minimum score above 1: they appear at 2 and go again at
// 1 and at 0.
TEST_F(StackingPanelTest, MinimumScoreDrivesTrackBarAndPatchControls) {
  typeInto(panel.EdMinCont, "2");
  EXPECT_EQ(panel.TrackBar1->value(), 2);
  for (QWidget* w : std::initializer_list<QWidget*>{panel.Label2, panel.EdSmooth, panel.TBsmooth})
    EXPECT_TRUE(shown(w)) << w->objectName().toStdString();
  typeInto(panel.EdMinCont, "1");
  EXPECT_EQ(panel.TrackBar1->value(), 1);
  for (QWidget* w : std::initializer_list<QWidget*>{panel.Label2, panel.EdSmooth, panel.TBsmooth})
    EXPECT_FALSE(shown(w)) << w->objectName().toStdString();

  // Above the track bar's range the text stays as typed and the bar stops at 30.
  typeInto(panel.EdMinCont, "45");
  EXPECT_EQ(panel.EdMinCont->text(), "45");
  // The bar moves to 4 after the first key and is then limited to its maximum of 30 after the
  // second.
  EXPECT_EQ(panel.TrackBar1->value(), 30);
  EXPECT_TRUE(shown(panel.EdSmooth));
  // A text comparing below "0" (a negative number, an empty field) changes nothing.
  typeInto(panel.EdMinCont, "");
  // The bar keeps the 30 it had from "45", and the patch controls stay shown although the field is
  // now empty.
  EXPECT_EQ(panel.TrackBar1->value(), 30);
  EXPECT_TRUE(shown(panel.EdSmooth));

  // The track bar writes the field below 30; at 30 it leaves the field alone.
  panel.TrackBar1->setValue(7);
  EXPECT_EQ(panel.EdMinCont->text(), "7");
  EXPECT_TRUE(shown(panel.EdSmooth));
  panel.TrackBar1->setValue(0);
  EXPECT_EQ(panel.EdMinCont->text(), "0");
  EXPECT_FALSE(shown(panel.EdSmooth));
  // The bar already stands at 30 after this. It has to go to 29 first, because a slider reports a
  // value only when it changes. The step to 29 rewrites the field and the step back to 30 does
  // not, so "29" remains.
  typeInto(panel.EdMinCont, "99");
  panel.TrackBar1->setValue(29);
  panel.TrackBar1->setValue(30);
  EXPECT_EQ(panel.EdMinCont->text(), "29");
}

TEST_F(StackingPanelTest, MinimumScoreClearsScoredOnlyWhilePercentAboveZero) {
  setFlags();
  // The percentage is still at its default of 0, where the minimum score does not affect the
  // scores, so the flag survives both the typing and the bar.
  typeInto(panel.EdMinCont, "3");
  EXPECT_TRUE(st.scored);
  panel.TrackBar1->setValue(5);
  EXPECT_TRUE(st.scored);

  typeInto(panel.EdWeightedaverage, "20");
  EXPECT_EQ(panel.percent(), 20);
  EXPECT_TRUE(st.scored);  // p itself acts on the composition only
  // With the percentage at 20 the same kind of edit now clears the flag.
  typeInto(panel.EdMinCont, "4");
  EXPECT_FALSE(st.scored);
  // Set again so that the track bar is tested on its own, not on what the typing already cleared.
  setFlags();
  panel.TrackBar1->setValue(8);
  EXPECT_FALSE(st.scored);
  EXPECT_TRUE(st.backgroundReady);
}

TEST_F(StackingPanelTest, PercentIsHeldAtHundred) {
  // The field passes through "1" and "15" unchanged; only the last key takes it over 100, and the
  // text itself is then replaced.
  typeInto(panel.EdWeightedaverage, "150");
  EXPECT_EQ(panel.EdWeightedaverage->text(), "100");
  EXPECT_EQ(panel.percent(), 100);
  typeInto(panel.EdWeightedaverage, "0");
  EXPECT_EQ(panel.percent(), 0);
  setFlags();
  typeInto(panel.EdMinCont, "2");
  // This holds only if the percentage really went back to 0. A value left at 100 would make the
  // new minimum score clear the flag.
  EXPECT_TRUE(st.scored);
}

TEST_F(StackingPanelTest, PreferenceBoxesExcludeEachOtherAndShowStrength) {
  setFlags();
  QTest::mouseClick(panel.Cbhigh, Qt::LeftButton);
  EXPECT_TRUE(panel.Cbhigh->isChecked());
  EXPECT_TRUE(shown(panel.Edpref));
  EXPECT_TRUE(shown(panel.TrackBarPref));
  EXPECT_FALSE(st.scored);

  setFlags();
  // Checking one box unchecks the other. The strength controls must stay shown through that
  // change, since a preference is still chosen.
  QTest::mouseClick(panel.Cblow, Qt::LeftButton);
  EXPECT_TRUE(panel.Cblow->isChecked());
  EXPECT_FALSE(panel.Cbhigh->isChecked());
  EXPECT_TRUE(shown(panel.Edpref));
  EXPECT_TRUE(shown(panel.TrackBarPref));
  EXPECT_FALSE(st.scored);

  // A second click unchecks the box without checking the other one, so having no preference
  // remains possible and the strength controls go away.
  QTest::mouseClick(panel.Cblow, Qt::LeftButton);
  EXPECT_FALSE(panel.Cblow->isChecked());
  EXPECT_FALSE(panel.Cbhigh->isChecked());
  EXPECT_FALSE(shown(panel.Edpref));
  EXPECT_FALSE(shown(panel.TrackBarPref));
  EXPECT_TRUE(st.backgroundReady);
}

TEST_F(StackingPanelTest, PreferenceFieldAndTrackBarFollowEachOther) {
  setFlags();
  // The leading zero is dropped from the text, and field and bar both end at 45.
  typeInto(panel.Edpref, "045");
  EXPECT_EQ(panel.Edpref->text(), "45");
  EXPECT_EQ(panel.TrackBarPref->value(), 45);
  EXPECT_FALSE(st.scored);
  // Beyond the bar's range the number stays; the bar stops at its end.
  typeInto(panel.Edpref, "150");
  EXPECT_EQ(panel.Edpref->text(), "150");
  EXPECT_EQ(panel.TrackBarPref->value(), 100);
  // Moving the bar writes the field again, even when the field held a number outside the bar's
  // range.
  panel.TrackBarPref->setValue(70);
  EXPECT_EQ(panel.Edpref->text(), "70");
}

TEST_F(StackingPanelTest, PatchFieldAndTrackBarFollowEachOther) {
  // As with the preference, a leading zero is removed: "05" becomes "5" and the bar follows.
  typeInto(panel.EdSmooth, "05");
  EXPECT_EQ(panel.EdSmooth->text(), "5");
  EXPECT_EQ(panel.TBsmooth->value(), 5);
  // Negative texts stay as typed and leave the bar; the bar itself reaches them.
  typeInto(panel.EdSmooth, "-3");
  EXPECT_EQ(panel.EdSmooth->text(), "-3");
  EXPECT_EQ(panel.TBsmooth->value(), 5);
  // Moving the bar does write negative numbers into the field, although typing them does not move
  // the bar.
  panel.TBsmooth->setValue(-7);
  EXPECT_EQ(panel.EdSmooth->text(), "-7");
  typeInto(panel.EdSmooth, "15");
  EXPECT_EQ(panel.EdSmooth->text(), "15");
  // The field keeps 15, but the bar ends at 9, one below its maximum of 10.
  EXPECT_EQ(panel.TBsmooth->value(), 9);
  // Set only now, so that the check below concerns the bar's move to 2 alone and not the typing
  // before it.
  setFlags();
  panel.TBsmooth->setValue(2);
  EXPECT_EQ(panel.EdSmooth->text(), "2");
  EXPECT_TRUE(st.scored);  // the patch acts on the composition only
}

TEST_F(StackingPanelTest, SmartAndAlignShowTheirControls) {
  panel.show();  // laid out, so that clicks land on the radio buttons
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  setFlags();
  // Smart starts checked, so this click turns it off and the fixed mix controls appear. The next
  // click turns it on and hides them again.
  QTest::mouseClick(panel.RBFilter, Qt::LeftButton);
  EXPECT_TRUE(shown(panel.LbFilter));
  EXPECT_TRUE(shown(panel.EdWA));
  EXPECT_TRUE(st.scored);  // the filter mix acts on the composition only
  QTest::mouseClick(panel.RBFilter, Qt::LeftButton);
  EXPECT_FALSE(shown(panel.LbFilter));
  EXPECT_FALSE(shown(panel.EdWA));
  // The keyboard toggles the box as well.
  panel.RBFilter->setFocus();
  QTest::keyClick(panel.RBFilter, Qt::Key_Space);
  EXPECT_FALSE(panel.RBFilter->isChecked());
  EXPECT_TRUE(shown(panel.EdWA));

  QTest::mouseClick(panel.CBalign, Qt::LeftButton);
  EXPECT_TRUE(shown(panel.RB1x));
  EXPECT_TRUE(shown(panel.RB2x));
  // Aligning changes the images that are scored, so turning it on drops the scores. Switching
  // between 1x and 2x below does so in both directions.
  EXPECT_FALSE(st.scored);
  setFlags();
  QTest::mouseClick(panel.RB2x, Qt::LeftButton);
  EXPECT_TRUE(panel.RB2x->isChecked());
  EXPECT_FALSE(panel.RB1x->isChecked());
  EXPECT_TRUE(panel.fields().align2x);
  EXPECT_FALSE(st.scored);
  // The switch to 2x has cleared the flag, so it is set again to show that the way back to 1x
  // clears it too.
  setFlags();
  QTest::mouseClick(panel.RB1x, Qt::LeftButton);
  EXPECT_FALSE(st.scored);
  QTest::mouseClick(panel.CBalign, Qt::LeftButton);
  EXPECT_FALSE(shown(panel.RB1x));
  EXPECT_FALSE(shown(panel.RB2x));
  EXPECT_TRUE(st.backgroundReady);
}

TEST_F(StackingPanelTest, SaveDepthMapBoxSetsTheSharedOption) {
  QTest::mouseClick(panel.CbAutosave, Qt::LeftButton);
  EXPECT_TRUE(st.saveDepthMap);
  QTest::mouseClick(panel.CbAutosave, Qt::LeftButton);
  EXPECT_FALSE(st.saveDepthMap);
  // The option is also read the other way: a panel built on a state that already has it set starts
  // with the box checked.
  AppState other;
  other.saveDepthMap = true;
  StackingPanel p2(other);
  EXPECT_TRUE(p2.CbAutosave->isChecked());
}

// Each change runs once outside and once inside a batch, starting with "Test 4" checked. Score,
// patch and fixed mix uncheck it outside a batch, the other changes never do, and inside a batch
// none of them does.
TEST_F(StackingPanelTest, TestBoxIsUncheckedByScorePatchAndMixButNotDuringBatch) {
  struct Case {
    const char* what;
    // Performs one edit as the user would. The functions hold references to the panel and to the
    // batch variable, so they pick their values when called, not when the table is built.
    std::function<void()> change;
    bool unchecks;
  };
  bool batch = false;  // each round types other values, so that every change is a change
  // Picks the first value in the round without a batch and the second in the batch round: the
  // minimum score is typed as "3" and later as "4".
  auto v = [&](const char* a, const char* b) { return QString(batch ? b : a); };
  std::vector<Case> cases = {
      {"minimum score typed", [&] { typeInto(panel.EdMinCont, v("3", "4")); }, true},
      {"minimum score track bar", [&] { panel.TrackBar1->setValue(batch ? 20 : 30); }, true},
      {"patch typed", [&] { typeInto(panel.EdSmooth, v("-2", "-3")); }, true},
      {"patch track bar", [&] { panel.TBsmooth->setValue(batch ? 6 : 4); }, true},
      {"fixed mix", [&] { typeInto(panel.EdWA, v("7", "8")); }, true},
      {"filter set", [&] { typeInto(panel.EdFilterset, v("2", "3")); }, false},
      {"preference", [&] { QTest::mouseClick(panel.Cbhigh, Qt::LeftButton); }, false},
      {"percent", [&] { typeInto(panel.EdWeightedaverage, v("10", "20")); }, false},
      {"auto-enhance", [&] { QTest::mouseClick(panel.CBAutoenhance, Qt::LeftButton); }, false},
  };
  for (bool b : {false, true}) {
    // Sets the local variable, which selects the typed values, together with the shared flag,
    // which the panel reads.
    batch = st.batchRun = b;
    for (const Case& c : cases) {
      // An earlier case may have unchecked the box, so every case starts from a checked one.
      panel.CBtest4->setChecked(true);
      c.change();
      // The box must stay checked unless the case unchecks it and no batch is running. "Patch
      // typed" expects false in the first round and true in the second; "filter set" expects true
      // in both.
      EXPECT_EQ(panel.CBtest4->isChecked(), !(c.unchecks && !batch))
          << c.what << (batch ? " (batch)" : "");
    }
  }
}

TEST_F(StackingPanelTest, TextsThatAreNotNumbersAreReportedAndKept) {
  QSignalSpy errors(&panel, &StackingPanel::conversionError);
  // The first key gives the valid text "2" and moves the bar to 2. The second makes "2a", which is
  // reported and kept while the bar stays where it was.
  typeInto(panel.EdMinCont, "2a");
  ASSERT_GE(errors.count(), 1);
  EXPECT_EQ(errors.last().at(0).toString().toStdString(), "'2a' is not a valid integer value");
  EXPECT_EQ(panel.EdMinCont->text(), "2a");
  EXPECT_EQ(panel.TrackBar1->value(), 2);

  errors.clear();
  typeInto(panel.Edpref, "x");
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.last().at(0).toString().toStdString(), "'x' is not a valid integer value");
  EXPECT_EQ(panel.Edpref->text(), "x");

  // The minimum score is valid again, so the error expected from params can only come from the two
  // fields that are still wrong.
  typeInto(panel.EdMinCont, "2");
  typeInto(panel.EdWA, "abc");
  try {
    panel.params();
    // params throws instead of sending the signal. The fixed mix is converted before the
    // preference, so "abc" is named first although "x" is wrong as well. The mix is converted even
    // while Smart is on.
    ADD_FAILURE() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  typeInto(panel.EdWA, "5");
  try {
    // With the mix corrected the preference is reached and its "x" is reported, although neither
    // preference box is checked.
    panel.params();
    ADD_FAILURE() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

TEST_F(StackingPanelTest, GoNeedsTwoMarkedImagesAndTakesTheFocus) {
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  markEntries(1);
  panel.prepareForParameters();
  EXPECT_FALSE(panel.BnGoStack->isEnabled());
  markEntries(2);
  // Puts the focus elsewhere first, so that the check below proves the call moved it to "Go".
  panel.EdWA->setFocus();
  panel.prepareForParameters();
  EXPECT_TRUE(panel.BnGoStack->isEnabled());
  EXPECT_TRUE(panel.BnGoStack->hasFocus());
}

TEST_F(StackingPanelTest, GoByButtonEnterEscapeAndDoubleClicks) {
  bool slideShow = false;
  // The panel asks this function when it needs to know. It reads the local variable by reference,
  // so setting that variable later in the test takes effect without another call.
  panel.setSlideShowRunning([&] { return slideShow; });
  QSignalSpy go(&panel, &StackingPanel::goRequested);
  QSignalSpy back(&panel, &StackingPanel::backRequested);
  panel.show();
  panel.activateWindow();
  // Key focus works only in the active window, so the key tests must wait until the panel has
  // become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

  QTest::mouseClick(panel.BnGoStack, Qt::LeftButton);
  EXPECT_EQ(go.count(), 1);
  panel.BnGoStack->setFocus();
  QTest::keyClick(panel.BnGoStack, Qt::Key_Return);
  QTest::keyClick(panel.BnGoStack, Qt::Key_Enter);
  // One mouse click plus Return and Enter, both of which press the focused button.
  EXPECT_EQ(go.count(), 3);
  // Escape presses "Go" from any field of the shown panel.
  panel.EdWA->setFocus();
  QTest::keyClick(panel.EdWA, Qt::Key_Escape);
  EXPECT_EQ(go.count(), 4);

  for (QLineEdit* e : {panel.EdMinCont, panel.EdFilterset, panel.EdSmooth}) {
    // The patch field is hidden at the starting minimum score of 1 and has to be shown before it
    // can be double-clicked.
    e->show();
    QTest::mouseDClick(e, Qt::LeftButton);
  }
  // Four from before plus one for each of the three fields.
  EXPECT_EQ(go.count(), 7);
  // The fixed mix field does not start a run on a double-click, so the count stays at 7.
  QTest::mouseDClick(panel.EdWA, Qt::LeftButton);
  EXPECT_EQ(go.count(), 7);
  // From here the function passed above reports a running slide show, and the double-click that
  // started a run before is ignored.
  slideShow = true;
  QTest::mouseDClick(panel.EdMinCont, Qt::LeftButton);
  EXPECT_EQ(go.count(), 7);

  // A disabled "Go" is not pressed by Escape.
  panel.BnGoStack->setEnabled(false);
  panel.EdWA->setFocus();
  QTest::keyClick(panel.EdWA, Qt::Key_Escape);
  EXPECT_EQ(go.count(), 7);

  QTest::mouseClick(panel.BnBack1, Qt::LeftButton);
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(go.count(), 7);
}

TEST_F(StackingPanelTest, EscapeDoesNothingWhileThePanelIsHidden) {
  QWidget window;
  // A second panel inside a window, as in the program. The window owns it and the line edit and
  // deletes both.
  auto* p = new StackingPanel(st, &window);
  auto* other = new QLineEdit(&window);
  QSignalSpy go(p, &StackingPanel::goRequested);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  p->hide();
  // The focus is in a field beside the panel. Escape is therefore tested for the whole window, and
  // whether the panel is shown decides its effect.
  other->setFocus();
  QTest::keyClick(other, Qt::Key_Escape);
  EXPECT_EQ(go.count(), 0);
  p->show();
  QTest::keyClick(other, Qt::Key_Escape);
  EXPECT_EQ(go.count(), 1);
}

TEST_F(StackingPanelTest, ShownFieldsLeaveCacheAndTestBoxAlone) {
  // With the percentage above 0 a typed minimum score would clear the scored flag. Without this
  // the check after setFields would prove nothing.
  typeInto(panel.EdWeightedaverage, "20");
  setFlags();
  StackFields f;
  f.minScore = "6";
  f.smart = false;
  f.fixedMix = "9";
  f.preferLow = true;
  f.preference = "55";
  f.align = true;
  f.align2x = true;
  f.filterSet = "2";
  f.percent = "20";
  f.test4 = true;
  // Fills in the controls without the effects of user edits. The new minimum score, filter set and
  // alignment would otherwise clear the flag, and the score and mix would uncheck "Test 4".
  panel.setFields(f);
  EXPECT_TRUE(st.scored);
  EXPECT_TRUE(st.backgroundReady);
  EXPECT_TRUE(panel.CBtest4->isChecked());
  // The bars and the visibility rules still follow the new texts; only the effects on cache and
  // test box are held back.
  EXPECT_EQ(panel.TrackBar1->value(), 6);
  EXPECT_EQ(panel.TrackBarPref->value(), 55);
  for (QWidget* w :
       std::initializer_list<QWidget*>{panel.EdSmooth, panel.EdWA, panel.Edpref, panel.RB2x})
    EXPECT_TRUE(shown(w)) << w->objectName().toStdString();
  StackFields back = panel.fields();
  EXPECT_EQ(back.minScore, "6");
  EXPECT_EQ(back.fixedMix, "9");
  EXPECT_EQ(back.filterSet, "2");
  EXPECT_FALSE(back.smart);
  EXPECT_TRUE(back.preferLow);
  EXPECT_FALSE(back.preferHigh);
  EXPECT_TRUE(back.align2x);
  EXPECT_TRUE(back.test4);
  // The user's own changes act again afterwards.
  typeInto(panel.EdMinCont, "2");
  // The score goes from 6 to 2 while the percentage is 20, so the normal rule applies again.
  EXPECT_FALSE(st.scored);
  EXPECT_FALSE(panel.CBtest4->isChecked());
}

// The panel reads and shows its fields through the one field table: every control of the table
// exists, fields survive panel -> struct -> panel, also when "2x" goes back to "1x", and typed
// texts come out as the panel corrected them.
TEST_F(StackingPanelTest, FieldsRoundTripThroughTheFieldTable) {
  // Checked first because reading and showing fields depend on these names; a control renamed on
  // one side only fails here by name.
  for (const auto& field : stackFieldTable())
    EXPECT_NE(panel.findChild<QWidget*>(QString::fromStdString(field.control)), nullptr)
        << field.control;
  StackFields a;
  a.minScore = "6";
  a.patch = "-3";
  a.filterSet = "2";
  a.smart = false;
  a.fixedMix = "9";
  a.preferHigh = true;
  a.preference = "55";
  a.align = true;
  a.align2x = true;
  a.autoEnhance = true;
  a.percent = "20";
  // Shown after the first set, this one has to undo boxes that are already checked: 2x back to 1x,
  // "High" off and Smart on.
  StackFields b = a;
  b.align2x = false;
  b.preferHigh = false;
  b.smart = true;
  for (const StackFields& f : {a, b, StackFields{}}) {
    panel.setFields(f);
    const StackFields back = panel.fields();
    // The comparison walks the table itself, so a field added to the table is covered without
    // changing this loop.
    for (const auto& field : stackFieldTable()) {
      if (field.isBox())
        EXPECT_EQ(field.checked(back), field.checked(f)) << field.control;
      else
        EXPECT_EQ(field.text(back), field.text(f)) << field.control;
    }
  }
  // The last set shown was the default one, whose scale is 1x, so that button must be checked
  // again.
  EXPECT_TRUE(panel.RB1x->isChecked());
  typeInto(panel.EdFilterset, "9");
  typeInto(panel.EdWeightedaverage, "250");
  typeInto(panel.EdSmooth, "07");
  // The struct must hold the corrected texts: "9" becomes 5, "250" becomes 100 and "07" loses its
  // zero.
  const StackFields typed = panel.fields();
  EXPECT_EQ(typed.filterSet, "5");
  EXPECT_EQ(typed.percent, "100");
  EXPECT_EQ(typed.patch, "7");
}

// A real "Test 4 filter settings" run on a tiny series: the panel shows the fields of the
// fourth run and keeps the scored flag that run set.
TEST_F(StackingPanelTest, TestFourRunLeavesItsFieldsOnThePanel) {
  test::TempDir dir;
  st.list.folder = dir.folder();
  for (int i = 0; i < 3; ++i) {
    std::string name = "f" + std::to_string(i) + ".bmp";
    writeImageFile(test::patternBitmap(48, 40, PixelFormat::Bgr24, 7 + i), dir.file(name), ".bmp");
    st.list.lines.push_back("[X] " + name);
  }
  // The lines were added directly, so the count of marked entries has to be renewed before the
  // run.
  st.list.recount();
  QTest::mouseClick(panel.RBFilter, Qt::LeftButton);  // Smart off, fixed mix shown
  QTest::mouseClick(panel.CBAutoenhance, Qt::LeftButton);
  panel.CBtest4->setChecked(true);
  SilentPort port;
  // The run works on a copy of the fields and changes it; runWithFields shows what is left in it
  // afterwards.
  panel.runWithFields([&](StackFields& f) { BnGoStackClick(st, port, f); });

  EXPECT_EQ(panel.EdMinCont->text(), "1");
  // Smart and auto-enhance were both switched by the clicks above, so these values come from the
  // fourth run and not from the panel's state before it.
  EXPECT_TRUE(panel.RBFilter->isChecked());
  EXPECT_FALSE(shown(panel.EdWA));
  EXPECT_EQ(panel.EdWA->text(), "2");
  EXPECT_FALSE(panel.CBAutoenhance->isChecked());
  EXPECT_TRUE(panel.CBtest4->isChecked());
  // The run set this flag itself. Showing the fields must not clear it, or the scores just made
  // would be computed again.
  EXPECT_TRUE(st.scored);
  // Counts the files whose names start with "qv", which leaves out the three source images named
  // "f0" to "f2". Four settings give one result each.
  int results = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("qv", 0) == 0) ++results;
  EXPECT_EQ(results, 4);
}

TEST_F(StackingPanelTest, FieldsAreShownEvenWhenTheRunFails) {
  QTest::mouseClick(panel.RBFilter, Qt::LeftButton);
  panel.CBtest4->setChecked(true);
  // The exception must reach the caller, but only after the panel has taken over the fields as the
  // run left them.
  EXPECT_THROW(panel.runWithFields([](StackFields& f) {
    // Both texts change before the throw and differ from the panel's "1" and "2", so finding them
    // on the panel proves they were copied back.
    f.minScore = "0";
    f.fixedMix = "9";
    throw FileError("/x/f1.bmp", "cannot be read");
  }),
               FileError);
  EXPECT_EQ(panel.EdMinCont->text(), "0");
  EXPECT_EQ(panel.EdWA->text(), "9");
  // Typing a new minimum score would uncheck this box; fields shown after a failed run must not.
  EXPECT_TRUE(panel.CBtest4->isChecked());
}

}  // namespace
}  // namespace tavelon
