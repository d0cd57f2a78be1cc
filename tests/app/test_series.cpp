// The series runner: the progress window closed on every path, the count checks, the stop flag
// once per image, and the check that written files replace nothing without a yes.
#include <gtest/gtest.h>

#include "app/imagefiles.h"
#include "app/series.h"
#include "base/error.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

using test::TempDir;

// Counts the runner's calls and keeps its messages. The answer handed to the base class is the
// reply to questions, and onPump lets a test step in while a series is running.
class CountingPort : public SilentPort {
 public:
  explicit CountingPort(Answer a = Answer::No) : SilentPort(a) {}
  int starts = 0, readies = 0, pumps = 0;
  std::vector<std::string> infos;
  std::function<void()> onPump;
  void progressStart() override { ++starts; }
  void progressReady() override { ++readies; }
  void pump() override {
    ++pumps;
    // Calling an empty std::function throws, so tests that set no hook depend on this check.
    if (onPump) onPump();
  }
  void inform(const std::string& t) override { infos.push_back(t); }
};

struct SeriesTest : ::testing::Test {
  TempDir dir;
  AppState st;
  // Each test gets its own folder with three real files and a marked entry for each, in the order
  // a, b, c.
  void SetUp() override {
    st.list.folder = dir.folder();
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) {
      writeImageFile(test::patternBitmap(8, 6), dir.file(n), ".bmp");
      st.list.addMarked(n);
    }
  }
  SeriesPlan plan() {
    SeriesPlan s;
    s.label = "Test";
    s.tooFewMarked = "too few";
    return s;
  }
  // The int is unused but belongs to the callback's signature. No byte keeps its value, as 255 - v
  // = v has no whole solution, so an inverted picture always differs from its source.
  static Bitmap invert(const Bitmap& b, int) {
    Bitmap out = b;
    for (size_t i = 0; i < out.byteCount(); ++i) out.data()[i] = uint8_t(255 - out.data()[i]);
    return out;
  }
};

TEST_F(SeriesTest, EachMarkedImageIsSavedInPlaceOfItsEntry) {
  CountingPort ui;
  const SeriesReport r = forEachMarked(st, ui, plan(), "inv", Placement::ReplaceEntry, invert);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.written, (std::vector<std::string>{"inva.bmp", "invb.bmp", "invc.bmp"}));
  // The new name takes the old entry's line and stays marked.
  EXPECT_EQ(st.list.lines[1], "[X] invb.bmp");
  EXPECT_EQ(st.progressLabel, "Test");
  EXPECT_EQ(ui.starts, 1);
  EXPECT_EQ(ui.readies, 1);
  EXPECT_EQ(ui.pumps, 3);
}

TEST_F(SeriesTest, TooFewMarkedTellsWhyAndOpensNothing) {
  // Index 1 is the mark inside the brackets, so this turns "[X]" into "[_]". With two marks
  // cleared only one image is left, too few for a series.
  st.list.lines[1][1] = '_';
  st.list.lines[2][1] = '_';
  CountingPort ui;
  const SeriesReport r = forEachMarked(st, ui, plan(), "inv", Placement::InsertTop, invert);
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(ui.infos, std::vector<std::string>{"too few"});
  EXPECT_EQ(ui.starts, 0);
}

TEST_F(SeriesTest, StopEndsAfterTheCurrentImageAndErrorsCloseTheProgress) {
  CountingPort ui;
  // The flag is raised during the first image. That image is still saved, while b.bmp and c.bmp
  // are not processed.
  ui.onPump = [&] { st.stop = true; };
  SeriesReport r = forEachMarked(st, ui, plan(), "inv", Placement::InsertTop, invert);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.written, std::vector<std::string>{"inva.bmp"});
  EXPECT_EQ(st.list.lines[0], "[_] inva.bmp");  // inserted at the top, unmarked
  EXPECT_EQ(ui.readies, 1);

  CountingPort failing;
  // The flag is still set from the first half and has to be cleared, or it could end this run too.
  st.stop = false;
  // The entry stays marked while its file is gone, so loading it fails in the middle of the
  // series. The progress window must still be closed, which is why readies has to match starts.
  std::filesystem::remove(dir.file("b.bmp"));
  EXPECT_THROW(forEachMarked(st, failing, plan(), "neg", Placement::InsertTop, invert), FileError);
  EXPECT_EQ(failing.starts, 1);
  EXPECT_EQ(failing.readies, 1);
}

TEST_F(SeriesTest, WrittenFilesReplaceNothingWithoutAYes) {
  // An image of the list is never replaced; no question is asked.
  CountingPort yes(Answer::Yes);
  // With the prefix "x" the output for a.bmp is also called xa.bmp, so it collides with this
  // entry.
  st.list.addMarked("xa.bmp");
  writeImageFile(test::patternBitmap(8, 6), dir.file("xa.bmp"), ".bmp");
  const std::string before = test::readBytes(dir.file("xa.bmp"));
  // The port would answer Yes, so a refusal here shows that consent does not help for images of
  // the list.
  SeriesReport r = forEachMarked(st, yes, plan(), "x", Placement::InsertTop, invert);
  EXPECT_FALSE(r.ran);
  ASSERT_EQ(yes.infos.size(), 1u);
  EXPECT_NE(yes.infos[0].find("would replace images of the list: xa.bmp"), std::string::npos);
  EXPECT_EQ(test::readBytes(dir.file("xa.bmp")), before);
  // The output for b.bmp collides with nothing, yet it is missing too: the names are checked
  // before the first file is written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("xb.bmp")));

  // A file outside the list: replaced only after Yes.
  st.list.lines.pop_back();
  // The line was removed from the vector directly, so the list has to bring its counts up to date.
  st.list.recount();
  CountingPort no(Answer::No);
  r = forEachMarked(st, no, plan(), "x", Placement::InsertTop, invert);
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(test::readBytes(dir.file("xa.bmp")), before);
  r = forEachMarked(st, yes, plan(), "x", Placement::InsertTop, invert);
  EXPECT_TRUE(r.ran);
  // The old file held the plain pattern and the new one holds its inverse, so different bytes
  // prove the replacement.
  EXPECT_NE(test::readBytes(dir.file("xa.bmp")), before);
}

}  // namespace
}  // namespace tavelon
