// The "Set background etc." run (modes 5, 9 and 10) and "Divide by 1st image": the difference
// arithmetic, the factor text, names and list positions, and the refusals that write nothing.
#include <gtest/gtest.h>

#include "base/error.h"
#include "corrections/background.h"
#include "corrections/brightness.h"
#include "corrections/correction_fixtures.h"

namespace tavelon {
namespace {

using test::grey;
using test::ScriptPort;
using test::SeriesFolder;
using test::solid;

// One byte: the frame byte v after the difference of first-image byte b.
uint8_t addSub(int64_t factor, uint8_t b, uint8_t v) {
  Bitmap f = grey(1, 1, v);
  applyDifference(f, addSubtractDifference(grey(1, 1, b), factor));
  return f.row(0)[0];
}

uint8_t flatField(int64_t factor, uint8_t b, uint8_t t, uint8_t v) {
  Bitmap f = grey(1, 1, v);
  applyDifference(f, backgroundDifference(grey(1, 1, b), makeColour(t, t, t), factor));
  return f.row(0)[0];
}

TEST(Background, FactorTextTakesBothDecimalSeparators) {
  struct Case {
    const char* text;
    int64_t f;
  } cases[] = {{"-1", -256}, {"0,5", 128},   {"0.5", 128},        {" 2 ", 512}, {"+1", 256},
               {"0", 0},     {"-0,25", -64}, {"1e1", 2560},       {".5", 128},  {"3.", 768},
               {"0,001", 0}, {"0,002", 1},   {"1e30", 4294967296}};
  for (bool comma : {true, false})
    for (const auto& c : cases) EXPECT_EQ(factorFromText(c.text, comma), c.f) << c.text;
  for (const char* bad : {"", "abc", "1,2,3", "--1", "1e", "inf", "nan", "0x10", "1 2", "."}) {
    EXPECT_THROW(factorFromText(bad, true), ConversionError) << bad;
    try {
      factorFromText(bad, false);
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()),
                "'" + std::string(bad) + "' is not a valid floating point value");
    }
  }
}

TEST(Background, AddOrSubtractTheFirstImage) {
  struct Case {
    int64_t factor;
    uint8_t first, frame, out;
  } cases[] = {
      {256, 101, 50, 150},   // factor 1: m = 100 (even) is added
      {-256, 101, 150, 49},  // factor -1: m = 101 (odd) is subtracted
      {-256, 101, 50, 0},    // below 0 stops at 0
      {512, 200, 10, 255},   // factor 2: m = 400, far above 255
      {512, 100, 10, 210},
      {0, 77, 50, 49},  // factor 0 subtracts 1 everywhere
      {0, 0, 0, 0},
      {128, 255, 0, 126},    // 0.5: 127 with its lowest bit cleared
      {-128, 255, 200, 73},  // -0.5: 127, odd, subtracted
      {4294967296, 1, 7, 255},
      {-4294967296, 1, 255, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addSub(c.factor, c.first, c.frame), c.out)
        << c.factor << " " << int(c.first) << " " << int(c.frame);
}

TEST(Background, FlatFieldIgnoresTheSignOfTheFactor) {
  // A frame byte equal to the first image's and a target of 128 gives 128 or 127, by the
  // parity of the difference.
  struct Case {
    uint8_t first, out;
  } cases[] = {{128, 127}, {129, 128}, {130, 127}, {100, 128}, {101, 127}, {0, 128}, {255, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(flatField(-256, c.first, 128, c.first), c.out) << int(c.first);
    EXPECT_EQ(flatField(256, c.first, 128, c.first), c.out) << int(c.first);
  }
  EXPECT_EQ(flatField(-512, 100, 120, 250), 255);  // adds 2 * 20
  EXPECT_EQ(flatField(-512, 140, 120, 30), 0);     // subtracts 2 * 21
  EXPECT_EQ(flatField(-128, 140, 120, 30), 20);    // subtracts 21 div 2
  EXPECT_EQ(flatField(0, 140, 120, 30), 30);
  // Channels follow their own target bytes.
  Bitmap f = solid(2, 2, 50, 60, 70);
  applyDifference(f, backgroundDifference(solid(2, 2, 50, 60, 70), makeColour(10, 20, 30), -256));
  EXPECT_TRUE(f == solid(2, 2, 29, 19, 9));  // 50 - (20 | 1), 60 - (40 | 1), 70 - (60 | 1)
}

// A series a, b, c and an unmarked note: modes 5 and 9 leave a out, mode 10 takes it; the k-th
// output goes to position k; a second run rewrites the files and adds no entry.
TEST(Background, RunsWriteNewFilesAtTheTopInProcessingOrder) {
  struct Case {
    uint8_t mode;
    std::vector<std::string> written;
  } cases[] = {
      {kOpAddSubtract, {"qvb.bmp", "qvc.bmp"}},
      {kOpSetBackground, {"qvb.bmp", "qvc.bmp"}},
      {kOpWhiteBalance, {"qva.bmp", "qvb.bmp", "qvc.bmp"}},
  };
  for (const auto& c : cases) {
    SeriesFolder s;
    s.add("a.bmp", grey(4, 3, 20));
    s.add("note.bmp", grey(4, 3, 0), false);
    s.add("b.bmp", grey(4, 3, 100));
    s.add("c.bmp", grey(4, 3, 200));
    BackgroundParams p;
    p.mode = c.mode;
    p.factorText = "-1";
    p.target = makeColour(128, 128, 128);
    ScriptPort ui(&s.st);
    const CorrectionReport r = BnGObgClick(p, s.st, ui);
    EXPECT_EQ(r.written, c.written) << int(c.mode);
    std::vector<std::string> lines;
    for (const auto& n : c.written) lines.push_back("[_] " + n);
    for (const char* l : {"[X] a.bmp", "[_] note.bmp", "[X] b.bmp", "[X] c.bmp"})
      lines.push_back(l);
    EXPECT_EQ(s.st.list.lines, lines) << int(c.mode);
    EXPECT_EQ(s.st.list.marked, 3);
    EXPECT_EQ(s.st.saveAs, ".bmp");
    EXPECT_EQ(ui.labels, std::vector<std::string>{"Background correction"});
    EXPECT_EQ(s.st.progressTotal, 3);
    EXPECT_EQ(ui.readies, 1);
    EXPECT_EQ(ui.resultCaptions, std::vector<std::string>{"TAVELON: R e s u l t  qvc.bmp"});
    EXPECT_TRUE(s.read("a.bmp") == grey(4, 3, 20));

    if (c.mode == kOpAddSubtract) {  // 100 - 21, 200 - 21
      EXPECT_TRUE(s.read("qvb.bmp") == grey(4, 3, 79));
      EXPECT_TRUE(s.read("qvc.bmp") == grey(4, 3, 179));
    } else if (c.mode == kOpSetBackground) {  // + (128 - 20 = 108, even)
      EXPECT_TRUE(s.read("qvb.bmp") == grey(4, 3, 208));
      EXPECT_TRUE(s.read("qvc.bmp") == grey(4, 3, 255));
    } else {  // grey target: 20 -> 20 (l = 19), 100 -> 100, 200 -> 199
      EXPECT_TRUE(s.read("qva.bmp") == grey(4, 3, 20));
      EXPECT_TRUE(s.read("qvb.bmp") == grey(4, 3, 100));
      EXPECT_TRUE(s.read("qvc.bmp") == grey(4, 3, 199));
      EXPECT_TRUE(s.st.bm.result == grey(4, 3, 199));
    }

    test::writeBytes(s.dir.file(c.written.back()), "old");
    BnGObgClick(p, s.st, ui);
    EXPECT_EQ(s.st.list.lines, lines) << int(c.mode);
    EXPECT_NE(test::readBytes(s.dir.file(c.written.back())), "old");
  }
}

// An output already in the list keeps its place; the next output still goes to its own
// position (counted over all outputs).
TEST(Background, PositionsCountEveryOutput) {
  SeriesFolder s;
  s.add("a.bmp", grey(2, 2, 1));
  s.add("b.bmp", grey(2, 2, 1));
  s.add("c.bmp", grey(2, 2, 1));
  s.add("d.bmp", grey(2, 2, 1));
  s.st.list.lines.push_back("[_] qvb.bmp");
  BackgroundParams p;
  p.mode = kOpAddSubtract;
  ScriptPort ui;
  BnGObgClick(p, s.st, ui);
  EXPECT_EQ(s.st.list.lines,
            (std::vector<std::string>{"[X] a.bmp", "[_] qvc.bmp", "[_] qvd.bmp", "[X] b.bmp",
                                      "[X] c.bmp", "[X] d.bmp", "[_] qvb.bmp"}));
}

// Nothing is read or written, and "[Save as]= Original" stays, when the factor text is not a
// number (in every mode) or the white-balance target has lightness 0.
TEST(Background, RefusalsWriteNothing) {
  struct Case {
    uint8_t mode;
    const char* factor;
    Colour target;
    bool conversion;
  } cases[] = {
      {kOpAddSubtract, "1x", makeColour(128, 128, 128), true},
      {kOpSetBackground, "", makeColour(128, 128, 128), true},
      {kOpWhiteBalance, "abc", makeColour(128, 128, 128), true},
      {kOpWhiteBalance, "-1", makeColour(0, 1, 1), false},
  };
  for (const auto& c : cases) {
    SeriesFolder s;
    s.add("a.bmp", grey(2, 2, 1));
    s.add("b.bmp", grey(2, 2, 1));
    const auto before = s.files();
    BackgroundParams p{c.mode, c.factor, c.target};
    ScriptPort ui;
    if (c.conversion)
      EXPECT_THROW(BnGObgClick(p, s.st, ui), ConversionError) << c.factor;
    else {
      try {
        BnGObgClick(p, s.st, ui);
        ADD_FAILURE() << "a target of lightness 0 was accepted";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), kWhiteBalanceTooDark);
      }
    }
    EXPECT_EQ(s.files(), before);
    EXPECT_EQ(s.st.saveAs, "asis");
    EXPECT_EQ(s.st.loadedName, "");
    EXPECT_EQ(ui.starts, 1);
    EXPECT_EQ(ui.readies, 1);
    EXPECT_EQ(s.st.list.count(), 2);
  }
}

TEST(Background, NothingWithoutMarkedImagesAndErrorsForOtherSizes) {
  SeriesFolder s;
  s.add("a.bmp", grey(2, 2, 1), false);
  ScriptPort ui;
  EXPECT_FALSE(BnGObgClick({}, s.st, ui).ran);
  EXPECT_FALSE(Divideby1stimage1Click({}, s.st, ui).ran);
  EXPECT_EQ(ui.starts, 0);

  SeriesFolder t;
  t.add("a.bmp", grey(4, 4, 1));
  t.add("b.bmp", grey(4, 5, 1));
  EXPECT_THROW(BnGObgClick({}, t.st, ui), SizeError);
  EXPECT_THROW(Divideby1stimage1Click({}, t.st, ui), SizeError);
  EXPECT_EQ(ui.starts, ui.readies);
  EXPECT_FALSE(t.exists("qvb.bmp"));
  EXPECT_FALSE(t.exists("divb.bmp"));
}

TEST(Background, OpenersNeedMarkedImagesAndGuessOnlyOnAModeChange) {
  AppState st;
  st.list.lines = {"[X] a.bmp", "[_] b.bmp"};
  st.list.recount();
  st.lastOperationKind = kOpAveraging;
  EXPECT_FALSE(openBackgroundPanel(st, kOpSetBackground).opens);
  EXPECT_FALSE(openBackgroundPanel(st, kOpAddSubtract).opens);
  EXPECT_EQ(st.lastOperationKind, kOpAveraging);
  BackgroundOpening o = openBackgroundPanel(st, kOpWhiteBalance);
  EXPECT_TRUE(o.opens);
  EXPECT_EQ(o.caption, "Set white balance");
  EXPECT_TRUE(o.guessTarget);
  EXPECT_EQ(st.lastOperationKind, kOpWhiteBalance);
  EXPECT_FALSE(openBackgroundPanel(st, kOpWhiteBalance).guessTarget);  // reopened: copied

  st.list.lines[1] = "[X] b.bmp";
  st.list.recount();
  o = openBackgroundPanel(st, kOpSetBackground);
  EXPECT_EQ(o.caption, "Set background/flat field");
  EXPECT_TRUE(o.guessTarget);
  EXPECT_FALSE(openBackgroundPanel(st, kOpSetBackground).guessTarget);
  o = openBackgroundPanel(st, kOpAddSubtract);
  EXPECT_EQ(o.caption, "Add or subtract 1st image");
  EXPECT_FALSE(o.guessTarget);
  EXPECT_EQ(st.lastOperationKind, kOpAddSubtract);
  EXPECT_TRUE(openBackgroundPanel(st, kOpSetBackground).guessTarget);
}

TEST(Divide, EachByteIsScaledByItsMaskByte) {
  struct Case {
    uint8_t mask, v, out;
  } cases[] = {
      {0, 255, 255},                    // 255 * 255.5 / 255 = 255.5 -> 256, limited
      {0, 100, 100},                    // 100.196
      {0, 1, 1},      {127, 200, 101},  // 200 * 128.5 / 255 = 100.78
      {127, 100, 50},                   // 50.39
      {255, 255, 0},                    // 0.5 rounds to even
      {255, 200, 0},  {254, 170, 1},    // 170 * 1.5 / 255 = 1 exactly
      {253, 102, 1},                    // 102 * 2.5 / 255 = 1.0
      {1, 255, 254},                    // 254.5 -> 254 (even)
  };
  for (const auto& c : cases) {
    Bitmap f = grey(1, 1, c.v);
    divideByMask(f, grey(1, 1, c.mask));
    EXPECT_EQ(f.row(0)[0], c.out) << int(c.mask) << " " << int(c.v);
  }
}

// The outputs go to position 0 each, so they stand in reverse order; the last one written is
// loaded and shown in the image window.
TEST(Divide, OutputsAtTheTopInReverseOrder) {
  SeriesFolder s;
  s.add("mask.bmp", grey(3, 3, 0));
  s.add("a.bmp", grey(3, 3, 255));
  s.add("skip.bmp", grey(3, 3, 9), false);
  s.add("b.bmp", solid(3, 3, 10, 20, 30));
  ScriptPort ui(&s.st);
  const CorrectionReport r = Divideby1stimage1Click({}, s.st, ui);
  EXPECT_EQ(r.written, (std::vector<std::string>{"diva.bmp", "divb.bmp"}));
  EXPECT_EQ(s.st.list.lines,
            (std::vector<std::string>{"[_] divb.bmp", "[_] diva.bmp", "[X] mask.bmp", "[X] a.bmp",
                                      "[_] skip.bmp", "[X] b.bmp"}));
  EXPECT_TRUE(s.read("diva.bmp") == grey(3, 3, 255));
  EXPECT_TRUE(s.read("divb.bmp") == solid(3, 3, 10, 20, 30));
  EXPECT_EQ(s.st.saveAs, ".bmp");
  EXPECT_EQ(s.st.loadedName, "divb.bmp");
  EXPECT_EQ(ui.imageCaptions, std::vector<std::string>{"TAVELON: I m a g e  divb.bmp"});
  EXPECT_EQ(ui.labels, std::vector<std::string>{"Dividing"});
  EXPECT_EQ(ui.readies, 1);

  // One marked image: nothing is written.
  SeriesFolder one;
  one.add("m.bmp", grey(2, 2, 5));
  const auto before = one.files();
  EXPECT_TRUE(Divideby1stimage1Click({}, one.st, ui).written.empty());
  EXPECT_EQ(one.files(), before);
}

}  // namespace
}  // namespace tavelon
