// The main window's side-by-side items: enabled by their marked counts when "Stack operations"
// opens, they mount and split files of the list; the main window's tool windows hide the
// annotation dialogs.
#include <gtest/gtest.h>

#include <QMenu>
#include <filesystem>

#include "app/imagefiles.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_userport.h"
#include "editing/ui/annotate_tools.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;

namespace {

Bitmap filled(int w, int h, uint8_t v) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < 3 * w; ++k) b.row(y)[k] = v;
  return b;
}

}  // namespace

TEST(SideBySideCommands, EnabledByTheMarkedCountAndRun) {
  TempDir cfg, d;
  qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
  AppState st;
  QtUserPort port;
  {
    ProgramWindows p(st, port, {});
    TForm1& m = p.main();
    writeImageFile(filled(6, 4, 10), d.file("l.bmp"), ".bmp");
    writeImageFile(filled(6, 4, 200), d.file("r.bmp"), ".bmp");
    st.list.folder = d.folder();
    st.list.lines = {"[X] l.bmp", "[_] r.bmp"};
    st.list.recount();
    emit m.menu("Stack1")->aboutToShow();
    EXPECT_FALSE(m.action("Mountimagessidebyside1")->isEnabled());
    EXPECT_TRUE(m.action("SplitallmarkedSBSimages1")->isEnabled());
    st.list.lines = {"[X] l.bmp", "[X] r.bmp"};
    st.list.recount();
    emit m.menu("Stack1")->aboutToShow();
    ASSERT_TRUE(m.action("Mountimagessidebyside1")->isEnabled());
    m.action("Mountimagessidebyside1")->trigger();
    ASSERT_TRUE(std::filesystem::exists(d.file("SBS_l_r.bmp")));
    EXPECT_EQ(decodeImageFile(d.file("SBS_l_r.bmp")).width(), 12);
    EXPECT_EQ(st.list.lines.front(), "[_] SBS_l_r.bmp");

    st.list.lines = {"[_] SBS_l_r.bmp", "[X] l.bmp", "[_] r.bmp"};
    st.list.recount();
    emit m.menu("Stack1")->aboutToShow();
    ASSERT_TRUE(m.action("SplitallmarkedSBSimages1")->isEnabled());
    m.action("SplitallmarkedSBSimages1")->trigger();
    EXPECT_TRUE(std::filesystem::exists(d.file("l_R.bmp")));
    EXPECT_TRUE(std::filesystem::exists(d.file("l_L.bmp")));
    EXPECT_EQ(st.list.lines.front(), "[_] l_L.bmp");

    // A tool window of the main window coming to the front hides the annotation dialogs.
    auto* tools = p.image().findChild<AnnotateTools*>("AnnotateTools");
    ASSERT_NE(tools, nullptr);
    tools->Form11->show();
    tools->Form15->show();
    p.links().hideToolWindows(nullptr);
    EXPECT_FALSE(tools->Form11->isVisible());
    EXPECT_FALSE(tools->Form15->isVisible());
  }
  qunsetenv("TAVELON_CONFIG_DIR");
}
