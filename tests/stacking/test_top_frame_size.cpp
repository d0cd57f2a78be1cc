// A front end that shows nothing while the pass starts reads only the topmost frame's size:
// the run gives the same bytes, and a topmost frame of another size is still refused before
// anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "stack_support.h"
#include "stacking/engine.h"
#include "stacking/stackrun.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;
using test::TempDir;

TEST(StackTopFrame, SizeFromTheHeaderGivesTheBytesOfTheLoadedFrame) {
  TempDir dir;
  Bitmap results[2], depth[2];
  for (int k = 0; k < 2; ++k) {
    AppState st;
    test::listSeries(st, dir, makeDemoSeries(96, 64, 5, 0.5), "j_", ".jpg");
    st.saveAs = ".bmp";
    st.saveDepthMap = true;
    RecordingPort port;
    StackFields fields;
    StackRunOptions o;
    o.loadTopFrame = k == 0;
    BnGoStackClick(st, port, fields, o);
    results[k] = st.bm.result;
    depth[k] = st.bm.colourDepth;
  }
  EXPECT_FALSE(results[0].empty());
  EXPECT_TRUE(results[0] == results[1]);
  EXPECT_TRUE(depth[0] == depth[1]);
}

TEST(StackTopFrame, TopmostFrameOfAnotherSizeIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.saveAs = ".bmp";
  st.exportSteps = true;
  auto frames = makeDemoSeries(64, 48, 3, 0);
  writeImageFile(test::patternBitmap(50, 48), dir.file("a.jpg"), ".jpg");
  writeImageFile(frames[1], dir.file("b.jpg"), ".jpg");
  writeImageFile(frames[2], dir.file("c.jpg"), ".jpg");
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) st.list.addMarked(n);
  RecordingPort port;
  StackFields fields;
  StackRunOptions o;
  o.loadTopFrame = false;
  try {
    BnGoStackClick(st, port, fields, o);
    FAIL() << "no size error";
  } catch (const SizeError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find(dir.file("a.jpg")), std::string::npos) << m;
    EXPECT_NE(m.find("50 x 48"), std::string::npos) << m;
    EXPECT_NE(m.find("64 x 48"), std::string::npos) << m;
  }
  EXPECT_FALSE(st.scored);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace tavelon
