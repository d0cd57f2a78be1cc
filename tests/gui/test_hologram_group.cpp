// The group "Hologram parameters": names, captions and start values, the visibility by mode,
// the fields copied when the mode is chosen, the round trip through HologramParams and the
// target panel's click.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "depth3d/ui/hologram_group.h"

using namespace tavelon;

// Nothing is set before the checks, so the literals pin what the constructor alone puts into the
// group.
TEST(HologramGroup, ControlsAndStartValues) {
  HologramGroup g;
  EXPECT_EQ(g.objectName(), "GBSkeleton");
  EXPECT_EQ(g.title(), "Hologram parameters");
  EXPECT_EQ(g.RBSharp->text(), "Based on sharp areas");
  EXPECT_EQ(g.RBcolor->text(), "Based on target colour");
  EXPECT_TRUE(g.RBSharp->isChecked());
  EXPECT_EQ(g.LbRadius->text(), "Filter radius");
  EXPECT_EQ(g.Edff2->text(), "1");
  EXPECT_EQ(g.LbMincont->text(), "Minimum contrast");
  EXPECT_EQ(g.EdMincont->text(), "15");
  EXPECT_EQ(g.LbTolerance->text(), "Tolerance");
  EXPECT_EQ(g.Edtolerance->text(), "20");
  EXPECT_EQ(g.PnTarget->toolTip(), "Click to select colour");
  EXPECT_EQ(g.CBHoloMap->text(), "Save depth map");
  EXPECT_EQ(g.CBExportLayers->text(), "Export layers");
  EXPECT_FALSE(g.CBHoloMap->isChecked());
  EXPECT_FALSE(g.CBExportLayers->isChecked());
  // findChild searches by object name, so this checks that the listed controls carry their member
  // names as Qt object names.
  for (const char* n : {"RBSharp", "RBcolor", "Edff2", "EdMincont", "Edtolerance", "PnTarget",
                        "CBHoloMap", "CBExportLayers"})
    EXPECT_NE(g.findChild<QWidget*>(n), nullptr) << n;
  const HologramParams p = g.params();
  // A default HologramParams is the reference here: the group's start fields must agree with the
  // struct's own defaults, so a change to one needs the other.
  const HologramParams start;
  EXPECT_FALSE(p.colourMode);
  EXPECT_EQ(p.radius, start.radius);
  EXPECT_EQ(p.target, start.target);
}

TEST(HologramGroup, VisibilityFollowsTheMode) {
  HologramGroup g;
  g.show();
  // isVisibleTo asks about visibility relative to the group, so the result depends on the mode and
  // not on the state of a window around it.
  auto shown = [&](QWidget* w) { return w->isVisibleTo(&g); };
  QSignalSpy changed(&g, &HologramGroup::modeChanged);
  EXPECT_TRUE(shown(g.Edff2) && shown(g.LbRadius) && shown(g.EdMincont) && shown(g.LbMincont));
  EXPECT_FALSE(shown(g.Edtolerance) || shown(g.LbTolerance) || shown(g.PnTarget));
  QTest::mouseClick(g.RBcolor, Qt::LeftButton);
  EXPECT_TRUE(g.RBcolor->isChecked());
  // One click switches one radio button on and the other off, yet modeChanged may come only once.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(shown(g.Edtolerance) && shown(g.LbTolerance) && shown(g.PnTarget));
  EXPECT_FALSE(shown(g.Edff2) || shown(g.LbRadius) || shown(g.EdMincont) || shown(g.LbMincont));
  // The two export boxes belong to both modes and must survive the switch.
  EXPECT_TRUE(shown(g.CBHoloMap) && shown(g.CBExportLayers));
  QTest::mouseClick(g.RBSharp, Qt::LeftButton);
  EXPECT_TRUE(shown(g.Edff2));
  EXPECT_FALSE(shown(g.PnTarget));
}

TEST(HologramGroup, ChoosingTheModeCopiesTheStackingFields) {
  HologramGroup g;
  g.modeChosen("3", "5");  // the minimum score only above 5
  EXPECT_EQ(g.Edff2->text(), "3");
  // The 5 is the limit itself and is not taken over, so the start value 15 stays, while the radius
  // changes to 3. The 12 below passes.
  EXPECT_EQ(g.EdMincont->text(), "15");
  g.modeChosen("2", "12");
  EXPECT_EQ(g.Edff2->text(), "2");
  EXPECT_EQ(g.EdMincont->text(), "12");
  g.modeChosen("4", "x");  // not a number: left as it is
  EXPECT_EQ(g.EdMincont->text(), "12");
}

TEST(HologramGroup, ParamsRoundTripAndTargetClick) {
  HologramGroup g;
  HologramParams h;
  h.colourMode = true, h.radius = "012", h.minContrast = "7", h.tolerance = "33";
  h.target = makeColour(1, 2, 3), h.saveMap = true, h.exportLayers = true;
  h.patch = "4";  // the stacking panel's: not the group's
  g.setParams(h);
  HologramParams back;
  // The 9 differs from the 4 given to setParams, so readInto overwriting patch would show.
  back.patch = "9";
  g.readInto(back);
  EXPECT_TRUE(back.colourMode);
  // The leading zero proves that the field travels as text; a conversion to a number would give
  // "12".
  EXPECT_EQ(back.radius, "012");
  EXPECT_EQ(back.minContrast, "7");
  EXPECT_EQ(back.tolerance, "33");
  EXPECT_EQ(back.target, makeColour(1, 2, 3));
  EXPECT_TRUE(back.saveMap && back.exportLayers);
  EXPECT_EQ(back.patch, "9");
  g.show();
  QSignalSpy clicked(&g, &HologramGroup::targetClicked);
  // The click only has to emit the signal. The colour changes through setTarget, which params()
  // must then return.
  QTest::mouseClick(g.PnTarget, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  g.setTarget(makeColour(9, 8, 7));
  EXPECT_EQ(g.params().target, makeColour(9, 8, 7));
}
