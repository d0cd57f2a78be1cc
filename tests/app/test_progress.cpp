// The progress protocol: bar, count text, watchdog limit, the message-box pause, start/Ready.
#include <gtest/gtest.h>

#include "app/progress.h"

using namespace tavelon;

namespace {
// Ticks until the watchdog fires; -1 when it does not within the limit.
int ticksUntilWatchdog(AppState& st, ProgressModel& m, int limit = 100000) {
  for (int i = 1; i <= limit; ++i)
    if (m.tick() == ProgressModel::TickResult::Watchdog) return i;
  return -1;
}
}  // namespace

TEST(ProgressModel, OneTickOfTenShowsNinePercentAndCount) {
  AppState st;
  st.progressLabel = "Stacking";
  st.progressTotal = 10;
  ProgressModel m(st);
  m.start();
  EXPECT_EQ(m.label(), "Stacking");
  EXPECT_EQ(m.tick(), ProgressModel::TickResult::Counted);
  EXPECT_EQ(m.barPosition(), 9);
  EXPECT_EQ(m.countText(), "1/10");
}

TEST(ProgressModel, WatchdogFiresAfterOneAndAHalfTicksPerImage) {
  struct Case {
    uint16_t total;
    int firesAt;
  };
  // total * 15 div 10 ticks are allowed; 0 images allow none, 65535 stays in 32-bit range.
  for (Case c : {Case{10, 16}, Case{1, 2}, Case{0, 1}, Case{3, 5}, Case{65535, 98303}}) {
    AppState st;
    st.progressTotal = c.total;
    ProgressModel m(st);
    m.start();
    EXPECT_EQ(ticksUntilWatchdog(st, m), c.firesAt) << "total " << c.total;
    EXPECT_TRUE(st.stop) << "total " << c.total;
    EXPECT_FALSE(m.timerOn());
    // After the watchdog the timer is off: no further tick counts.
    EXPECT_EQ(m.tick(), ProgressModel::TickResult::Skipped);
  }
}

TEST(ProgressModel, OpenMessageBoxPausesTheCount) {
  AppState st;
  st.progressTotal = 1;
  ProgressModel m(st);
  m.start();
  EXPECT_EQ(m.tick(), ProgressModel::TickResult::Counted);
  {
    MessageBoxScope outer(&m);
    MessageBoxScope inner(&m);  // a box opened from a box
    for (int i = 0; i < 100; ++i) EXPECT_EQ(m.tick(), ProgressModel::TickResult::Skipped);
  }
  EXPECT_EQ(m.messageBoxesOpen(), 0);
  EXPECT_EQ(m.ticks(), 1);
  EXPECT_FALSE(st.stop);
  EXPECT_EQ(m.tick(), ProgressModel::TickResult::Watchdog);
}

TEST(ProgressModel, StartClearsStopAndReadyBeepsOnlyWhileCounting) {
  AppState st;
  st.progressTotal = 5;
  st.stop = true;
  st.beepWhenDone = true;
  ProgressModel m(st);
  EXPECT_FALSE(m.ready()) << "no beep when nothing was running";
  m.start();
  EXPECT_FALSE(st.stop);
  m.tick();
  m.tick();
  EXPECT_EQ(m.ticks(), 2);
  m.start();  // a second start counts from 0 again
  EXPECT_EQ(m.ticks(), 0);
  EXPECT_TRUE(m.ready());
  EXPECT_EQ(m.label(), "");
  EXPECT_EQ(m.countText(), "0");
  EXPECT_FALSE(m.ready()) << "a second Ready does not beep again";
  st.beepWhenDone = false;
  m.start();
  EXPECT_FALSE(m.ready());
}

TEST(ProgressModel, TicksWhileIdleDoNothing) {
  AppState st;
  ProgressModel m(st);
  EXPECT_EQ(m.tick(), ProgressModel::TickResult::Skipped);
  EXPECT_FALSE(st.stop);
  EXPECT_EQ(m.ticks(), 0);
}
