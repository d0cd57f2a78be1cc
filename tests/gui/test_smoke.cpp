// The GUI suite starts and a window can be shown offscreen.
#include <gtest/gtest.h>

#include <QWidget>

TEST(GuiSmoke, AWindowShowsOffscreen) {
  QWidget w;
  w.show();
  EXPECT_TRUE(w.isVisible());
}
