// Animated GIF files read back with giflib: the frame order of both modes, the delays, the
// looping extension, one colour map per frame, the list entry; the slide show's dialog rules.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <filesystem>

#include "../app/scripted_port.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "depth3d/gifanim.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

// Frame k of a series is one solid colour that names it.
Colour frameColour(int k) {
  // The casts wrap from k = 7 on (280 becomes 24), yet the nine colours that frameNumber tries
  // stay distinct.
  return makeColour(static_cast<uint8_t>(40 * k), static_cast<uint8_t>(250 - 30 * k), 7);
}

struct Series {
  test::TempDir dir;
  AppState st;
  test::ScriptedPort ui;
  // Entries f1.bmp ... fn.bmp, marked, with an unmarked entry between the first two.
  explicit Series(int n, int w = 12, int h = 8) {
    st.list.folder = dir.folder();
    for (int k = 1; k <= n; ++k) {
      Bitmap b(w, h);
      // Stepping through the whole buffer by 3 relies on rows without padding; widths 12 and 40
      // give rows of 36 and 120 bytes.
      for (size_t i = 0; i < b.byteCount(); i += 3) {
        b.data()[i] = blueOf(frameColour(k));
        b.data()[i + 1] = greenOf(frameColour(k));
        b.data()[i + 2] = redOf(frameColour(k));
      }
      const std::string name = "f" + std::to_string(k) + ".bmp";
      writeImageFile(b, dir.file(name), ".bmp");
      st.list.lines.push_back("[X] " + name);
      // No file is written for this entry, so a run that tried to load it could not find it. It
      // also shifts the positions: f1 is entry 0, f2 entry 2, f3 entry 3.
      if (k == 1) st.list.lines.push_back("[_] f1.bmp.unmarked");
    }
    // The entries went straight into lines, so the list's counts have to be brought up to date
    // here.
    st.list.recount();
  }
};

// Opens a GIF, reads all its frames into memory and owns the handle until destruction. After a
// failed open or read gif is null, so a test must check it before calling the helpers, which use
// it unchecked.
struct ReadGif {
  GifFileType* gif = nullptr;
  explicit ReadGif(const std::string& path) {
    int err = 0;
    gif = DGifOpenFileName(path.c_str(), &err);
    if (gif && DGifSlurp(gif) == GIF_ERROR) {
      DGifCloseFile(gif, &err);
      gif = nullptr;
    }
  }
  ~ReadGif() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
  // The series number of frame i, from its colour.
  int frameNumber(int i) const {
    const SavedImage& s = gif->SavedImages[i];
    // One pixel is enough, as a frame has a single colour. The index is looked up in the frame's
    // own map, so a frame without one cannot be read here.
    const GifColorType c = s.ImageDesc.ColorMap->Colors[s.RasterBits[0]];
    for (int k = 1; k <= 9; ++k)
      if (makeColour(c.Red, c.Green, c.Blue) == frameColour(k)) return k;
    // Series numbers start at 1, so 0 marks a colour that matches no frame.
    return 0;
  }
  std::vector<int> order() const {
    std::vector<int> o;
    for (int i = 0; i < gif->ImageCount; ++i) o.push_back(frameNumber(i));
    return o;
  }
  int delay(int i) const {
    GraphicsControlBlock gcb{};
    // A frame without a graphics control block yields -1, which no expected delay equals.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_ERROR) return -1;
    return gcb.DelayTime;
  }
};

}  // namespace

TEST(Gif, FrameOrdersDelaysAndLooping) {
  // Backwards mode plays 1 to n, then n down to 3, which makes n + (n - 2) frames: 8 for n = 5, 4
  // for n = 3. For n = 2 nothing is added, so both modes agree.
  struct Case {
    int marked;
    bool backwards;
    std::string interval;
    std::vector<int> frames;
    int delay;
    int progressTotal;
  } cases[] = {
      {5, true, "100", {1, 2, 3, 4, 5, 5, 4, 3}, 10, 8},
      {5, false, "55", {1, 2, 3, 4, 5}, 5, 5},
      {2, true, "100", {1, 2}, 10, 2},
      {2, false, "100", {1, 2}, 10, 2},
      {3, true, "9", {1, 2, 3, 3}, 0, 4},
  };
  for (const Case& c : cases) {
    Series s(c.marked);
    const std::string path =
        generateAnimatedGif(s.st, s.ui, "animated.gif", GifParams{c.interval, c.backwards});
    ASSERT_EQ(path, s.dir.file("animated.gif"));
    EXPECT_EQ(s.st.progressTotal, c.progressTotal);
    EXPECT_EQ(s.st.progressLabel, "Generating animated GIF");
    EXPECT_TRUE(s.st.gifFlag);
    ReadGif g(path);
    ASSERT_NE(g.gif, nullptr);
    EXPECT_EQ(g.order(), c.frames) << c.marked << " " << c.backwards;
    EXPECT_EQ(g.gif->SColorMap, nullptr);  // no global map: each frame brings its own
    for (int i = 0; i < g.gif->ImageCount; ++i) {
      EXPECT_EQ(g.delay(i), c.delay);
      EXPECT_NE(g.gif->SavedImages[i].ImageDesc.ColorMap, nullptr);
    }
    // The first frame carries the looping extension with loop count 0.
    const SavedImage& first = g.gif->SavedImages[0];
    bool loop = false;
    // The extension spans two neighbouring blocks: the 11-byte identifier, then 3 bytes holding 1
    // and the 16-bit loop count, where 0 means endless. Stopping at e + 1 keeps next inside the
    // array.
    for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = first.ExtensionBlocks[e];
      const ExtensionBlock& next = first.ExtensionBlocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0" &&
          next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0)
        loop = true;
    }
    EXPECT_TRUE(loop);
    EXPECT_EQ(s.st.list.lines.front(), "[_] animated.gif");
  }
}

TEST(Gif, ListedOnceAndPicturesWithManyColours) {
  Series s(3, 40, 30);
  // A frame with more than 256 colours: the median cut gives its map of 256.
  Bitmap many = test::patternBitmap(40, 30);
  // Replaces the solid f2.bmp under its old name, so the list stays valid and frame 1 of the GIF
  // becomes the colourful one.
  writeImageFile(many, s.dir.file("f2.bmp"), ".bmp");
  generateAnimatedGif(s.st, s.ui, "a.gif", GifParams{"100", false});
  generateAnimatedGif(s.st, s.ui, "a.gif", GifParams{"100", false});
  EXPECT_EQ(std::count(s.st.list.lines.begin(), s.st.list.lines.end(), "[_] a.gif"), 1);
  EXPECT_EQ(s.st.list.lines.front(), "[_] a.gif");
  ReadGif g(s.dir.file("a.gif"));
  ASSERT_NE(g.gif, nullptr);
  ASSERT_EQ(g.gif->ImageCount, 3);
  EXPECT_EQ(g.gif->SavedImages[1].ImageDesc.ColorMap->ColorCount, 256);
  // GIF colour maps have a power of two as their size and at least 2 entries, so even a single
  // colour gives 2.
  EXPECT_EQ(g.gif->SavedImages[0].ImageDesc.ColorMap->ColorCount, 2);
  EXPECT_EQ(g.gif->SWidth, 40);
}

TEST(Gif, RefusalsAndErrorsWriteNothing) {
  Series s(1);
  // Too few marked pictures give a message and an empty path, not an exception.
  EXPECT_EQ(generateAnimatedGif(s.st, s.ui, "x.gif", GifParams{}), "");
  EXPECT_EQ(s.ui.infos, std::vector<std::string>{"No marked images (at least 2)..."});
  Series t(3);
  // The middle character is the letter O, so the text is not a number.
  EXPECT_THROW(generateAnimatedGif(t.st, t.ui, "x.gif", GifParams{"1O0", true}), ConversionError);
  // The missing picture is the last of three, so the failure comes with two good frames before it,
  // and still no GIF may be left in the folder.
  std::filesystem::remove(t.dir.file("f3.bmp"));
  EXPECT_THROW(generateAnimatedGif(t.st, t.ui, "x.gif", GifParams{"100", true}), FileError);
  for (const auto& e : std::filesystem::directory_iterator(t.dir.path()))
    EXPECT_NE(e.path().extension(), ".gif") << e.path();
  EXPECT_EQ(t.st.list.lines.front(), "[X] f1.bmp");
}

TEST(Gif, DelayIsTheIntervalDivTenInSixteenBits) {
  EXPECT_EQ(gifDelay("100"), 10);
  EXPECT_EQ(gifDelay("55"), 5);
  EXPECT_EQ(gifDelay(" 7 "), 0);
  // -100 div 10 is -10, stored in sixteen bits as 65536 - 10 = 65526.
  EXPECT_EQ(gifDelay("-100"), 65526);
  EXPECT_THROW(gifDelay("abc"), ConversionError);
}

TEST(SlideShow, IntervalFieldAndToggle) {
  const std::pair<std::string, std::string> texts[] = {
      {"125", "125"}, {"10000", "10000"}, {"0", "100"},     {"-5", "100"},
      {"", "100"},    {"99999", "100"},   {"9999", "9999"}, {"1", "1"}};
  // Values from 1 to 10000 pass unchanged; zero, negative, empty and larger ones fall back to 100.
  for (const auto& [in, out] : texts) EXPECT_EQ(slideIntervalText(in), out) << in;

  AppState st;
  test::ScriptedPort ui;
  st.list.lines = {"[X] a.jpg", "[_] b.jpg"};
  st.list.recount();
  // With one marked entry the start is refused with a message; two are needed.
  SlideToggle t = toggleSlideShow(st, ui, false, "125");
  EXPECT_FALSE(t.allowed);
  EXPECT_FALSE(t.running);
  EXPECT_EQ(ui.infos.size(), 1u);
  st.list.lines[1] = "[X] b.jpg";
  st.list.recount();
  t = toggleSlideShow(st, ui, false, "125");
  EXPECT_TRUE(t.allowed && t.running);
  EXPECT_EQ(t.interval, 125);
  // Called while running, the toggle stops the show.
  EXPECT_FALSE(toggleSlideShow(st, ui, true, "125").running);
}

TEST(SlideShow, StepShowsTheNextMarkedEntry) {
  Series s(3);
  struct Port : test::ScriptedPort {
    std::vector<std::string> captions;
    void showImage(const Bitmap&, const std::string& caption) override {
      captions.push_back(caption);
    }
  } ui;
  s.st.slideBackwards = false;
  std::vector<int> shown;
  // Each step returns the list position of the entry shown; the place reached carries over between
  // calls in the state, not in this loop.
  for (int i = 0; i < 4; ++i) shown.push_back(slideShowStep(s.st, ui));
  // Entries: f1, (unmarked), f2, f3; forwards with a jump back to the first.
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 3, 0}));
  EXPECT_EQ(ui.captions.front(), "TAVELON: I m a g e  f1.bmp");
  EXPECT_EQ(s.st.loadedName, "f1.bmp");
}
