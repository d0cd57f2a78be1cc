// Timer1's slide-show step and Timer2's synopsis check.
#include <gtest/gtest.h>

#include "app/timers.h"

using namespace tavelon;

namespace {

// Replaces the lines directly, so recount() must follow. The folder is not meant to exist, so
// loading a picture from it fails.
void listOf(AppState& st, std::vector<std::string> lines, bool backwards) {
  st.list.lines = std::move(lines);
  st.list.recount();
  st.list.folder = "/nowhere/";
  st.slideBackwards = backwards;
}

// Every call moves st.slidePosition on, so the results form one continuous run and a later call
// goes on from there.
std::vector<int> steps(AppState& st, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(slideShowIndex(st));
  return out;
}

}  // namespace

TEST(SlideShow, JumpToFirstWrapsOverMarkedEntries) {
  AppState st;
  listOf(st, {"[X] a", "[_] b", "[X] c", "[_] d"}, false);
  EXPECT_EQ(steps(st, 5), (std::vector<int>{0, 2, 0, 2, 0}));
  st.slidePosition = 3;  // the last entry unmarked: wraps to 0
  EXPECT_EQ(slideShowIndex(st), 0);
  // The position kept is the one after the entry shown, here 0 + 1.
  EXPECT_EQ(st.slidePosition, 1);
}

// The entry at each end is shown once per turn, not twice: 0, 1, 3, then back through 1 to 0.
TEST(SlideShow, GoBackwardsRunsToAndFro) {
  AppState st;
  listOf(st, {"[X] a", "[X] b", "[_] c", "[X] d"}, true);
  EXPECT_EQ(steps(st, 8), (std::vector<int>{0, 1, 3, 1, 0, 1, 3, 1}));
  AppState two;
  listOf(two, {"[X] a", "[X] b"}, true);
  EXPECT_EQ(steps(two, 5), (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(SlideShow, NothingWithOneMarkedAndAStalePositionIsSafe) {
  AppState st;
  listOf(st, {"[X] a", "[_] b"}, true);
  EXPECT_EQ(timer1Step(st).index, -1);
  AppState st2;
  listOf(st2, {"[X] a", "[X] b"}, false);
  // A position past the end must not be used as an index; the search starts again at 0.
  st2.slidePosition = 40;  // the list shrank since
  EXPECT_EQ(slideShowIndex(st2), 0);
}

// A failed load still reports which entry was due, and the error text names the file.
TEST(SlideShow, StepReportsAFileThatCannotBeLoaded) {
  AppState st;
  listOf(st, {"[X] a.jpg", "[X] b.jpg"}, false);
  SlideStep s = timer1Step(st);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.name, "a.jpg");
  EXPECT_FALSE(s.loaded);
  EXPECT_NE(s.error.find("a.jpg"), std::string::npos);
}

// The first two numbers are compared with the last two. A difference in either one is enough, but
// only once synchronise is on.
TEST(Synopsis, RedrawOnlyWhenSynchronisedAndScrolledApart) {
  AppState st;
  EXPECT_FALSE(timer2NeedsRedraw(st, 1, 2, 3, 4));
  st.synchronise = true;
  EXPECT_FALSE(timer2NeedsRedraw(st, 5, 6, 5, 6));
  EXPECT_TRUE(timer2NeedsRedraw(st, 5, 6, 5, 7));
  EXPECT_TRUE(timer2NeedsRedraw(st, 4, 6, 5, 6));
}
