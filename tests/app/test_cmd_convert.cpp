// tavelon-cli convert: the written format follows OUT's extension, an existing OUT is kept
// unless --force, and every failure has its exit code and message.
#include <gtest/gtest.h>

#include "app/imagefiles.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::runCli;

// Each test fills a fresh temporary directory, runs the command through runCli and checks the exit
// code, the captured output and the files left on disk. A success prints the output path and a
// newline. A failure prints nothing there and puts its message in r.err.
TEST(ConvertCommand, WritesTheFormatOfTheOutputName) {
  test::TempDir dir;
  // A row of 23 pixels is 69 bytes, which BMP pads to 72, so the comparison at the end also covers
  // row padding.
  const Bitmap img = test::patternBitmap(23, 17);
  writeImageFile(img, dir.file("in.png"), ".png");
  const struct {
    const char* out;
    const char* magic;
  } cases[] = {{"o.bmp", "BM"},
               {"o.PNG", "\x89PNG"},
               {"o.gif", "GIF8"},
               {"o.jpeg", "\xFF\xD8\xFF"},
               {"o.jpg", "\xFF\xD8\xFF"}};
  for (const auto& c : cases) {
    const auto r = runCli({"convert", dir.file("in.png"), dir.file(c.out)});
    ASSERT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
    EXPECT_EQ(r.out, dir.file(c.out) + "\n");
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the file
    // begins with the magic bytes.
    EXPECT_EQ(test::readBytes(dir.file(c.out)).rfind(c.magic, 0), 0u) << c.out;
  }
  // Pixels are compared for BMP alone among the outputs; JPEG is lossy and would not match
  // exactly.
  EXPECT_EQ(decodeImageFile(dir.file("o.bmp")), img);
}

TEST(ConvertCommand, KeepsAnExistingFileUnlessForced) {
  test::TempDir dir;
  writeImageFile(test::patternBitmap(8, 8), dir.file("in.bmp"), ".bmp");
  // These four bytes are no image, so any write to the file would show.
  test::writeBytes(dir.file("out.png"), "mine");
  auto r = runCli({"convert", dir.file("in.bmp"), dir.file("out.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("out.png exists; use --force to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(test::readBytes(dir.file("out.png")), "mine");
  r = runCli({"convert", "--force", dir.file("in.bmp"), dir.file("out.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(decodeImageFile(dir.file("out.png")), test::patternBitmap(8, 8));
}

// Code 2 marks a command line that is refused, code 1 a file that cannot be read or created.
TEST(ConvertCommand, FailuresAndTheirExitCodes) {
  test::TempDir dir;
  writeImageFile(test::patternBitmap(8, 8), dir.file("in.bmp"), ".bmp");
  test::writeBytes(dir.file("broken.png"), "\x89PNG\r\n\x1A\n trailing");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"convert", dir.file("in.bmp"), dir.file("out.webp")},
       2,
       "must end in .jpg, .jpeg, .png, .gif or .bmp"},
      {{"convert", dir.file("in.bmp")}, 2, "expects an input and an output file"},
      {{"convert", "--fast", dir.file("in.bmp"), dir.file("o.png")}, 2, "unknown option '--fast'"},
      {{"convert", dir.file("none.jpg"), dir.file("o.png")},
       1,
       dir.file("none.jpg") + ": cannot open the file"},
      {{"convert", dir.file("broken.png"), dir.file("o.png")},
       1,
       dir.file("broken.png") + ": PNG: "},
      {{"convert", dir.file("in.bmp"), dir.file("no/dir/o.png")},
       1,
       dir.file("no/dir/o.png") + ": cannot create"},
  };
  for (const auto& c : cases) {
    const auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Three of the cases name this output, so one check after the loop covers them all.
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.png")));
}
