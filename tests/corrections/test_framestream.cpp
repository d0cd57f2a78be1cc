// Streamed frames in the correction runs: a frame that the run's own output replaces is read
// after that write, a failed write stops the run with the list as it was before that output,
// and a failed load waits for the writes before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/random.h"
#include "corrections/background.h"
#include "corrections/brightness.h"
#include "corrections/correction_fixtures.h"

namespace tavelon {
namespace {

using test::grey;
using test::ScriptPort;
using test::SeriesFolder;

Bitmap ramp(int w, int h, int seed) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < 3 * w; ++k) b.row(y)[k] = static_cast<uint8_t>(seed + 7 * k + 13 * y);
  return b;
}

TEST(FrameStream, AFrameReplacedByAnOutputIsReadAfterTheWrite) {
  // "diva.bmp" is written from a.bmp and is itself the next marked frame: it is divided again
  // from the bytes just written, as loading one frame after the other does.
  SeriesFolder f;
  const Bitmap mask = ramp(9, 5, 40), a = ramp(9, 5, 3);
  f.add("m.bmp", mask);
  f.add("a.bmp", a);
  f.add("diva.bmp", grey(9, 5, 200));
  f.add("z.bmp", ramp(9, 5, 90));
  ScriptPort ui;
  const CorrectionReport r = Divideby1stimage1Click({}, f.st, ui);
  ASSERT_EQ(r.written, (std::vector<std::string>{"diva.bmp", "divdiva.bmp", "divz.bmp"}));
  Bitmap once = a;
  divideByMask(once, mask);
  Bitmap twice = once;
  divideByMask(twice, mask);
  EXPECT_TRUE(f.read("diva.bmp") == once);
  EXPECT_TRUE(f.read("divdiva.bmp") == twice);
}

TEST(FrameStream, AFailedWriteStopsTheRunWithTheListBeforeIt) {
  SeriesFolder f;
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) f.add(n, ramp(8, 6, n[0]));
  std::filesystem::create_directory(f.dir.file("byb.bmp"));  // the second output cannot be made
  ScriptPort ui;
  Random rng(1);
  EXPECT_THROW(Autoadjustbrightness1Click({}, f.st, ui, rng), FileError);
  EXPECT_EQ(f.st.list.lines, (std::vector<std::string>{"[X] bya.bmp", "[X] b.bmp", "[X] c.bmp"}));
  EXPECT_TRUE(f.exists("bya.bmp"));
  EXPECT_FALSE(f.exists("byc.bmp")) << "nothing is written after a failed write";
}

TEST(FrameStream, AFailedLoadComesAfterTheWritesBeforeIt) {
  SeriesFolder f;
  for (const char* n : {"a.bmp", "b.bmp"}) f.add(n, ramp(8, 6, n[0]));
  f.add("c.bmp", ramp(8, 6, 5));
  f.add("d.bmp", ramp(8, 6, 6));
  // c.bmp is damaged after the mean was taken (its first pass).
  ScriptPort ui;
  bool damaged = false;
  ui.onPump = [&] {
    if (damaged || f.st.list.lines[0].rfind("[X] by", 0) != 0) return;
    std::ofstream(f.dir.file("c.bmp"), std::ios::trunc) << "BM broken";
    damaged = true;
  };
  Random rng(1);
  try {
    Autoadjustbrightness1Click({}, f.st, ui, rng);
    FAIL() << "the damaged frame loaded";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("c.bmp"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(damaged);
  EXPECT_EQ(f.st.list.lines,
            (std::vector<std::string>{"[X] bya.bmp", "[X] byb.bmp", "[X] c.bmp", "[X] d.bmp"}));
  EXPECT_EQ(f.read("byb.bmp").width(), 8);
  EXPECT_FALSE(f.exists("byd.bmp"));
}

}  // namespace
}  // namespace tavelon
