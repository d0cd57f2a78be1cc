// Loading and saving: the extension test, loadimage's state, savejpg's naming, the safe
// writing, the time stamp, the overwrite question and round trips through every writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/appstate.h"
#include "app/codecs/codecs.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;

namespace {

// A port that answers from a fixed answer and records what it was asked.
struct RecordingPort : SilentPort {
  explicit RecordingPort(Answer a) : SilentPort(a) {}
  Answer confirm(const std::string& text, Buttons buttons) override {
    questions.push_back(text);
    lastButtons = buttons;
    return SilentPort::confirm(text, buttons);
  }
  void pump() override { ++pumps; }
  std::vector<std::string> questions;
  Buttons lastButtons = Buttons::Ok;
  int pumps = 0;
};

// A bitmap of at most 16 colours, so that even the GIF writer keeps it exactly.
Bitmap fewColours(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + x * 3;
      const int k = (x * 7 + y * 3) % 16;
      p[0] = static_cast<uint8_t>(k * 16);
      p[1] = static_cast<uint8_t>(255 - k * 9);
      p[2] = static_cast<uint8_t>((k * 37) & 0xFF);
    }
  return b;
}

double meanAbsDiff(const Bitmap& a, const Bitmap& b) {
  double s = 0;
  for (size_t i = 0; i < a.byteCount(); ++i) s += std::abs(int(a.data()[i]) - int(b.data()[i]));
  return a.byteCount() ? s / a.byteCount() : 0;
}

std::vector<std::string> leftovers(const TempDir& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().find(".tmp") != std::string::npos)
      names.push_back(e.path().string());
  return names;
}

}  // namespace

// The extension is what stands at the name's end: a name that holds an extension earlier (as the
// split pictures of an MPO named "a.jpg.mpo" do: "a.jpg_mpo1.jpg") or a folder named like a
// picture still reads.
TEST(ImageFiles, ExtensionTestLooksAtTheNamesEnd) {
  const struct {
    const char* path;
    bool readable;
  } cases[] = {
      {"x.TIFF", true},       {"x.tif", true},      {"x.tifa", true},     {"x.tiffx", false},
      {"x.webp", false},      {"a.JPG", true},      {"a.jpeg", true},     {"a.png", true},
      {"a.gif", true},        {"a.bmp", true},      {"a.dng", true},      {"a.CR2", true},
      {"a.nef", true},        {"a.jpg.bak", false}, {"a.jpg.jpg", true},  {"/d.png/a.png", true},
      {"0001_X_0010.jpg_mpo1.jpg", true}, {"s.tif_p001.tif", true},
      {"/d.tif/a.bmp", true}, {"noext", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(readableExtension(c.path), c.readable) << c.path;
}

TEST(ImageFiles, LoadimageReadsIntoCurrentAndSetsState) {
  TempDir dir;
  const Bitmap img = fewColours(37, 21);
  writeImageFile(img, dir.file("a.png"), ".png");
  writeImageFile(img, dir.file("b.gif"), ".gif");
  AppState st;
  st.list.folder = dir.folder();
  loadimage(st, "/elsewhere/b.gif");  // the folder part is ignored
  EXPECT_EQ(st.bm.current, img);
  EXPECT_TRUE(st.gifFlag);
  EXPECT_EQ(st.loadedName, "b.gif");
  loadimage(st, "a.png");
  EXPECT_FALSE(st.gifFlag);
  EXPECT_EQ(st.imageWidth, 37);
  EXPECT_EQ(st.imageHeight, 21);
  EXPECT_EQ(st.loadedName, "a.png");
}

TEST(ImageFiles, LoadimageUnsupportedExtensionKeepsImage) {
  TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.bm.current = fewColours(5, 4);
  st.gifFlag = true;
  loadimage(st, "x.webp");  // need not exist: nothing is read
  EXPECT_EQ(st.bm.current, fewColours(5, 4));
  EXPECT_EQ(st.imageWidth, 5);
  EXPECT_EQ(st.imageHeight, 4);
  EXPECT_EQ(st.loadedName, "x.webp");
  EXPECT_TRUE(st.gifFlag);
}

TEST(ImageFiles, LoadimageFailureNamesFileAndKeepsState) {
  TempDir dir;
  test::writeBytes(dir.file("bad.jpg"), "not a picture at all");
  AppState st;
  st.list.folder = dir.folder();
  st.bm.current = fewColours(5, 4);
  st.loadedName = "before.png";
  try {
    loadimage(st, "bad.jpg");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.file("bad.jpg"));
    EXPECT_NE(std::string(e.what()).find(dir.file("bad.jpg")), std::string::npos);
  }
  EXPECT_EQ(st.bm.current, fewColours(5, 4));
  EXPECT_EQ(st.loadedName, "before.png");
}

TEST(ImageFiles, MissingFileAndUnsupportedType) {
  TempDir dir;
  try {
    decodeImageFile(dir.file("none.png"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(e.reason().find("cannot open the file (No such file or directory)"),
              std::string::npos);
  }
  test::writeBytes(dir.file("x.webp"), "RIFF");
  try {
    decodeImageFile(dir.file("x.webp"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason(), "unsupported file type");
  }
  // A pipe under an image name: refused at once, no waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  try {
    decodeImageFile(dir.file("pipe.jpg"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason(), "not a regular file");
  }
  test::writeBytes(dir.file("empty.bmp"), "");
  try {
    decodeImageFile(dir.file("empty.bmp"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.reason(), "empty file");
  }
}

TEST(ImageFiles, RoundTripEveryWriter) {
  TempDir dir;
  for (auto [w, h] : {std::pair{1, 1}, {91, 27}, {3, 200}}) {
    const Bitmap img = fewColours(w, h);
    for (const char* ext : {".bmp", ".png", ".gif", ".jpg"}) {
      const std::string path = dir.file("r" + std::to_string(w) + ext);
      writeImageFile(img, path, ext);
      const Bitmap back = decodeImageFile(path);
      ASSERT_EQ(back.width(), w) << ext;
      ASSERT_EQ(back.height(), h) << ext;
      ASSERT_EQ(back.format(), PixelFormat::Bgr24);
      if (std::string(ext) != ".jpg") {
        EXPECT_EQ(back, img) << ext << " " << w << "x" << h;
      }
    }
  }
  // A smooth image survives JPEG closely; a noisy one with many colours survives GIF roughly.
  Bitmap smooth(50, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      smooth.row(y)[x * 3] = static_cast<uint8_t>(x * 5);
      smooth.row(y)[x * 3 + 1] = static_cast<uint8_t>(y * 8);
      smooth.row(y)[x * 3 + 2] = static_cast<uint8_t>(128 + x - y);
    }
  writeImageFile(smooth, dir.file("s.jpg"), ".jpg");
  EXPECT_LT(meanAbsDiff(decodeImageFile(dir.file("s.jpg")), smooth), 2.0);
  const Bitmap photo = test::patternBitmap(64, 48);
  writeImageFile(photo, dir.file("p.gif"), ".gif");
  const Bitmap gif = decodeImageFile(dir.file("p.gif"));
  ASSERT_EQ(gif.width(), 64);
  EXPECT_LT(meanAbsDiff(gif, photo), 40.0);
}

TEST(ImageFiles, JpegIsBaselineQuality90) {
  TempDir dir;
  writeImageFile(fewColours(32, 32), dir.file("q.jpg"), ".jpg");
  const std::string bytes = test::readBytes(dir.file("q.jpg"));
  const size_t sof = bytes.find("\xFF\xC0");  // baseline frame
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(bytes[sof + 9]), 3);      // colour, three components
  EXPECT_EQ(static_cast<uint8_t>(bytes[sof + 11]), 0x22);  // luminance 2 x 2: chroma 4:2:0
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);    // no progressive frame
  // Quality 90 scales the first entry of the standard luminance table (16) to 3.
  const size_t dqt = bytes.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(bytes[dqt + 5]), 3);
}

TEST(ImageFiles, BmpLayoutAndAlpha) {
  TempDir dir;
  Bitmap img(3, 2);
  img.row(0)[0] = 10;  // top-left blue
  writeImageFile(img, dir.file("t.bmp"), ".bmp");
  const std::string b = test::readBytes(dir.file("t.bmp"));
  ASSERT_EQ(b.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
  EXPECT_EQ(static_cast<uint8_t>(b[28]), 24);
  EXPECT_EQ(static_cast<uint8_t>(b[54 + 12]), 10);  // bottom-up: the top row comes last

  Bitmap alpha = test::patternBitmap(5, 3, PixelFormat::Bgra32);
  writeImageFile(alpha, dir.file("a.bmp"), ".bmp");
  const std::string a = test::readBytes(dir.file("a.bmp"));
  EXPECT_EQ(static_cast<uint8_t>(a[28]), 32);
  EXPECT_EQ(a.compare(54 + 2 * 20, 20, reinterpret_cast<const char*>(alpha.row(0)), 20), 0);
  EXPECT_EQ(decodeImageFile(dir.file("a.bmp")), toBgr24(alpha));
}

TEST(ImageFiles, SavejpgNamesTheFile) {
  const struct {
    const char* saveAs;
    const char* name;
    const char* written;
    const char* saveAsAfter;
  } cases[] = {
      {"asis", "abc.png", "abc.png", ".png"},  // "asis" is fixed from the name
      {"asis", "Shot.BMP", "Shot.bmp", ".bmp"},
      {"asis", "x.gif", "x.gif", ".gif"},
      {"asis", "qvstk#12", "qvstk#12.jpg", ".jpg"},
      {"asis", "a.png.tif", "a.png.png", ".png"},  // contains ".png": the last extension goes
      {".jpg", "r.bmp", "r.jpg", ".jpg"},
      {".png", "sub/dir/q.jpg", "q.png", ".png"},      // never leaves the list folder
      {".bmp", "a.jpg_b.jpg", "a_b.jpg.bmp", ".bmp"},  // the first occurrence is removed
  };
  for (const auto& c : cases) {
    TempDir dir;
    AppState st;
    st.list.folder = dir.folder();
    st.saveAs = c.saveAs;
    const Bitmap img = fewColours(6, 5);
    savejpg(st, img, c.name);
    EXPECT_EQ(st.lastGeneratedName, c.written) << c.name;
    EXPECT_EQ(st.saveAs, c.saveAsAfter) << c.name;
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.name;
    if (readableExtension(c.written)) {
      EXPECT_EQ(decodeImageFile(dir.file(c.written)).width(), 6);
    }
  }
}

TEST(ImageFiles, SavejpgOverwritesAndKeepsAsisFixed) {
  TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  savejpg(st, fewColours(4, 4), "one.png");
  savejpg(st, fewColours(8, 4), "two.jpg");  // ".png" stays the save-as extension
  EXPECT_EQ(st.lastGeneratedName, "two.png");
  savejpg(st, fewColours(9, 3), "two.jpg");
  EXPECT_EQ(decodeImageFile(dir.file("two.png")), fewColours(9, 3));
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST(ImageFiles, FailedWriteLeavesNothingBehind) {
  TempDir dir;
  // A missing folder.
  try {
    writeImageFile(fewColours(4, 4), dir.file("no/such/x.png"), ".png");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir.file("no/such/x.png"));
    EXPECT_NE(e.reason().find("cannot create the file"), std::string::npos);
  }
  // A folder where the file should go: the rename fails, the temporary file goes.
  std::filesystem::create_directory(dir.file("taken.jpg"));
  try {
    writeImageFile(fewColours(4, 4), dir.file("taken.jpg"), ".jpg");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(e.reason().find("cannot replace the file"), std::string::npos);
  }
  EXPECT_TRUE(leftovers(dir).empty());
  // An empty bitmap is refused before anything is touched.
  writeImageFile(fewColours(4, 4), dir.file("keep.bmp"), ".bmp");
  const std::string before = test::readBytes(dir.file("keep.bmp"));
  EXPECT_THROW(writeImageFile(Bitmap(), dir.file("keep.bmp"), ".bmp"), FileError);
  EXPECT_EQ(test::readBytes(dir.file("keep.bmp")), before);
}

TEST(ImageFiles, Timestamp5Encoding) {
  EXPECT_EQ(timestamp5(3, 14, 5, 59, 500), "3E5xU");
  EXPECT_EQ(timestamp5(31, 23, 59, 59, 999), "VNxxz");
  EXPECT_EQ(timestamp5(1, 0, 0, 0, 0), "10000");
  EXPECT_EQ(timestamp5(10, 9, 35, 36, 16), "A9Za0");  // 16 * 61 / 999 = 0.98 rounds down
  EXPECT_EQ(timestamp5(10, 9, 35, 36, 17), "A9Za1");

  RecordingPort port(Answer::No);
  const std::string now = timestamp5(port);
  EXPECT_EQ(port.pumps, 1);
  ASSERT_EQ(now.size(), 5u);
  EXPECT_TRUE(now[0] >= '1' && now[0] <= 'V');
}

TEST(ImageFiles, DateidaAsksOnlyForExistingFiles) {
  TempDir dir;
  RecordingPort yes(Answer::Yes), no(Answer::No);
  EXPECT_FALSE(dateida(no, dir.file("new.jpg")));
  EXPECT_TRUE(no.questions.empty());
  test::writeBytes(dir.file("old.jpg"), "x");
  EXPECT_TRUE(dateida(no, dir.file("old.jpg")));
  EXPECT_FALSE(dateida(yes, dir.file("old.jpg")));
  ASSERT_EQ(no.questions.size(), 1u);
  EXPECT_EQ(no.questions[0], "Overwrite existing file?");
  EXPECT_EQ(no.lastButtons, Buttons::YesNo);
}

// A run killed while writing leaves its temporary file; the next write into that folder removes
// those of processes that are gone, and only those.
TEST(ImageFiles, StaleTemporaryFilesOfEndedRunsAreRemoved) {
  TempDir d;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);  // child is gone now
  const std::string dead = ".tavelon-" + std::to_string(child) + "-3.tmp";
  const std::string alive = ".tavelon-1-7.tmp";  // the first process lives as long as the system
  const std::string other = ".tavelon-" + std::to_string(child) + "-x.tmp";  // not our pattern
  for (const auto& n : {dead, alive, other}) test::writeBytes(d.file(n), "half-written");
  writeImageFile(fewColours(4, 4), d.file("out.png"), ".png");
  EXPECT_FALSE(std::filesystem::exists(d.file(dead)));
  EXPECT_TRUE(std::filesystem::exists(d.file(alive)));
  EXPECT_TRUE(std::filesystem::exists(d.file(other)));
  EXPECT_TRUE(std::filesystem::exists(d.file("out.png")));
}

// A file that is replaced keeps its permissions; a new file gets the usual ones.
TEST(ImageFiles, AReplacedFileKeepsItsMode) {
  TempDir d;
  const std::string path = d.file("kept.bmp");
  writeImageFile(fewColours(4, 4), path, ".bmp");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  writeImageFile(fewColours(5, 5), path, ".bmp");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(decodeImageFile(path).width(), 5);
  const mode_t mask = umask(022);
  umask(mask);
  writeImageFile(fewColours(4, 4), d.file("new.bmp"), ".bmp");
  ASSERT_EQ(stat(d.file("new.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}
