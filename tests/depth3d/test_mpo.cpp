// MPO files: the layout and patched sizes of a written file, what standard tools read from it,
// and the split of our own files, of plain JPEG files and of damaged ones: every written
// picture decodes to the pixels of its source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../app/scripted_port.h"
#include "app/codecs/codecs.h"
#include "base/error.h"
#include "depth3d/mpo.h"
#include "support/fixtures.h"

using namespace tavelon;

namespace {

uint32_t le32(const ByteBuffer& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A baseline JPEG as the program writes it: FF D8, the 18-byte JFIF APP0, then DQT ...
ByteBuffer jpegOf(int w, int h, unsigned seed) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 7 + seed * 40);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 13);
      p[2] = static_cast<uint8_t>((x + y) * 3 + seed);
    }
  ByteBuffer out;
  codecs::encodeJpeg(b, out, 90, h);
  return out;
}

Bitmap decode(const ByteBuffer& b) {
  return codecs::decodeJpeg(b, "picture");
}

// The same picture with the segment at 'at' (of 'length' bytes) removed or replaced.
ByteBuffer splice(const ByteBuffer& src, size_t at, size_t length, const ByteBuffer& insert) {
  ByteBuffer out(src.begin(), src.begin() + at);
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), src.begin() + at + length, src.end());
  return out;
}

bool haveExiftool() {
  return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(MpoData, ExifBlockIsASmallValidApp1Segment) {
  const ByteBuffer& e = mpoExifBlock();
  ASSERT_GE(e.size(), 30u);
  EXPECT_EQ(e[0], 0xFF);
  EXPECT_EQ(e[1], 0xD8);
  EXPECT_EQ(e[2], 0xFF);
  EXPECT_EQ(e[3], 0xE1);
  EXPECT_EQ(size_t(e[4] << 8 | e[5]), e.size() - 4);
  EXPECT_EQ(std::string(e.begin() + 6, e.begin() + 12), std::string("Exif\0\0", 6));
  EXPECT_EQ(std::string(e.begin() + 12, e.begin() + 16), std::string("II*\0", 4));
  EXPECT_EQ(mpoHeaderOffset(), e.size() + 8);
  // The MP index and attribute segments, value by value (little-endian 32-bit at offsets).
  const auto& s = mpoIndexSegment();
  const ByteBuffer index(s.begin(), s.end());
  EXPECT_EQ(s[2] << 8 | s[3], 190);
  const std::pair<size_t, uint32_t> indexValues[] = {
      {4, 0x0046504D},  {8, 0x002A4949},   {12, 8},           {18, 0x0007B000}, {22, 4},
      {26, 0x30303130}, {30, 0x0004B001},  {38, 2},           {42, 0x0007B002}, {46, 32},
      {50, 50},         {54, 82},          {58, 0x20020002},  {74, 0x00020002}, {92, 0x0004B101},
      {100, 1},         {104, 0x0004B204}, {116, 0x000AB205}, {124, 136},       {128, 0x0005B206},
      {136, 144},       {140, 0},          {144, 0},          {148, 1},         {152, 77},
      {156, 1000},      {160, 0},          {187, 0}};
  for (const auto& [at, v] : indexValues) EXPECT_EQ(le32(index, at), v) << at;
  EXPECT_EQ(s[16], 3);
  EXPECT_EQ(s[90], 4);
  const auto& a = mpoAttributeSegment();
  const ByteBuffer attr(a.begin(), a.end());
  EXPECT_EQ(a[2] << 8 | a[3], 127);
  const std::pair<size_t, uint32_t> attrValues[] = {
      {12, 8},          {18, 0x0007B000}, {30, 0x0004B101}, {38, 2},  {42, 0x0004B204}, {50, 1},
      {54, 0x000AB205}, {62, 74},         {66, 0x0005B206}, {74, 82}, {78, 0},          {82, 22},
      {86, 10},         {90, 77},         {94, 1000},       {124, 0}};
  for (const auto& [at, v] : attrValues) EXPECT_EQ(le32(attr, at), v) << at;
  EXPECT_EQ(a[16], 5);
}

TEST(Mpo, LengthFormulaAndPatchedEntries) {
  const ByteBuffer a = jpegOf(64, 48, 1), b = jpegOf(40, 56, 2);
  ASSERT_EQ(a[3], 0xE0);  // FF D8 + an 18-byte APP0, then DQT at 20
  ASSERT_EQ(a[20], 0xFF);
  ASSERT_EQ(a[21], 0xDB);
  const ByteBuffer m = buildMpo(a, b);
  const size_t E = mpoExifBlock().size();
  const size_t p = E + 191 + (a.size() - 2 - 18 + 1);
  EXPECT_EQ(m.size(), p + E + 128 + (b.size() - 2 - 18 + 1));
  EXPECT_EQ(le32(m, E + 62), p);                      // size of image 1
  EXPECT_EQ(le32(m, E + 78), m.size() - p);           // size of image 2
  EXPECT_EQ(le32(m, E + 82), p - mpoHeaderOffset());  // offset of image 2 from the MP header
  // The copy's first byte (the APP0's last) completes the 192-byte segment; then the DQT.
  EXPECT_EQ(m[E + 191], a[19]);
  EXPECT_EQ(m[E + 192], 0xFF);
  EXPECT_EQ(m[E + 193], 0xDB);
  // Each image opens with an Exif block giving its own pixel size; the second starts right
  // after the first.
  const ByteBuffer e1 = mpoExifBlockFor(a), e2 = mpoExifBlockFor(b);
  EXPECT_TRUE(std::equal(e1.begin(), e1.end(), m.begin()));
  EXPECT_TRUE(std::equal(e2.begin(), e2.end(), m.begin() + p));
  EXPECT_EQ(le32(e2, 12 + 152 + 8), 40u);
  EXPECT_EQ(le32(e2, 12 + 164 + 8), 56u);
  EXPECT_EQ(m[p + E + 128 + 1], 0xFF);
  EXPECT_EQ(m[p + E + 128 + 2], 0xDB);
}

TEST(Mpo, StandardToolsReadTwoPictures) {
  if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  test::TempDir dir;
  const ByteBuffer a = jpegOf(64, 48, 1), b = jpegOf(40, 56, 2);
  writeFileBytes(dir.file("a.jpg"), a);
  writeFileBytes(dir.file("b.jpg"), b);
  ASSERT_TRUE(writempo(dir.file("a.jpg"), dir.file("b.jpg"), dir.file("ab.mpo")));
  const std::string info =
      run("exiftool -s -s -s -NumberOfImages -MPImageLength -ExifVersion -ExifImageWidth " +
          dir.file("ab.mpo"));
  EXPECT_NE(info.find("2\n"), std::string::npos) << info;
  const ByteBuffer mpo = readFileBytes(dir.file("ab.mpo"));
  const size_t p = le32(mpo, mpoExifBlock().size() + 62);
  EXPECT_NE(info.find(std::to_string(mpo.size() - p)), std::string::npos) << info;
  EXPECT_NE(info.find("0230\n64"), std::string::npos) << info;
  // Nothing the tool's validation misses, in the Exif block or the MP segments.
  const std::string warnings =
      run("exiftool -validate -warning -s -s -s " + dir.file("ab.mpo") + " 2>&1");
  EXPECT_EQ(warnings, "OK\n") << warnings;
  // The second picture as the tool extracts it is the second image of the file, and decodes.
  std::system(
      ("exiftool -b -MPImage2 " + dir.file("ab.mpo") + " > " + dir.file("second.jpg")).c_str());
  const ByteBuffer second = readFileBytes(dir.file("second.jpg"));
  EXPECT_EQ(second, ByteBuffer(mpo.begin() + p, mpo.end()));
  EXPECT_EQ(decode(second), decode(b));
}

TEST(MpoSplit, OwnFileGivesBothPicturesWithJfifAndExif) {
  const ByteBuffer a = jpegOf(64, 48, 1), b = jpegOf(40, 56, 2);
  const MpoParts parts = splitMpoBytes(buildMpo(a, b));
  ASSERT_TRUE(parts.first && parts.second);
  for (int k = 0; k < 2; ++k) {
    const ByteBuffer& src = k == 0 ? a : b;
    const ByteBuffer exif = mpoExifBlockFor(src);
    const ByteBuffer& part = k == 0 ? *parts.first : *parts.second;
    // FF D8, the JFIF block, the Exif APP1 segment, the source from its DQT on.
    ByteBuffer expected = {0xFF, 0xD8};
    expected.insert(expected.end(), jfifBlock().begin(), jfifBlock().end());
    expected.insert(expected.end(), exif.begin() + 2, exif.end());
    expected.insert(expected.end(), src.begin() + 20, src.end());
    EXPECT_EQ(part, expected) << "picture " << k + 1;
    EXPECT_EQ(decode(part), decode(src));
  }
}

TEST(MpoSplit, PlainJpegKeepsItsFirstTableAndWritesOnlyTheFirstFile) {
  test::TempDir dir;
  const ByteBuffer a = jpegOf(64, 48, 3);
  writeFileBytes(dir.file("plain.mpo"), a);
  const MpoSplit s = splitmpo(dir.file("plain.mpo"));
  ASSERT_EQ(s.written, std::vector<std::string>{"plain_mpo1.jpg"});
  EXPECT_FALSE(std::filesystem::exists(dir.file("plain_mpo2.jpg")));
  const ByteBuffer part = readFileBytes(dir.file("plain_mpo1.jpg"));
  EXPECT_EQ(part, a);  // APP0 copied, then everything from the first DQT to the end marker
  EXPECT_EQ(decode(part), decode(a));
}

// Sources that differ from the program's own files: a table right after the start marker, an
// Exif APP1 directly before the tables, end-marker bytes inside a segment, fill bytes and
// trailing bytes. Each written picture decodes to its source.
TEST(MpoSplit, OtherSegmentOrdersStillDecode) {
  const ByteBuffer a = jpegOf(48, 32, 4), b = jpegOf(32, 48, 5);
  const ByteBuffer exifApp1(mpoExifBlock().begin() + 2, mpoExifBlock().end());
  const ByteBuffer comment = {0xFF, 0xFE, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD9};
  struct Case {
    const char* what;
    ByteBuffer src;
  } cases[] = {
      {"no APP0", splice(a, 2, 18, {})},
      {"Exif instead of APP0", splice(a, 2, 18, exifApp1)},
      {"end marker in a comment", splice(a, 20, 0, comment)},
      {"fill bytes before the tables", splice(a, 20, 0, {0xFF, 0xFF})},
      {"trailing bytes", splice(a, a.size(), 0, {0x00, 0x11, 0x22, 0x33})},
  };
  for (const Case& c : cases) {
    const MpoParts plain = splitMpoBytes(c.src);
    ASSERT_TRUE(plain.first) << c.what;
    EXPECT_FALSE(plain.second) << c.what;
    EXPECT_EQ(decode(*plain.first), decode(c.src)) << c.what;
    // And as the pictures of an MPO, in either place.
    const MpoParts pair = splitMpoBytes(buildMpo(c.src, b));
    ASSERT_TRUE(pair.first && pair.second) << c.what;
    EXPECT_EQ(decode(*pair.first), decode(c.src)) << c.what;
    EXPECT_EQ(decode(*pair.second), decode(b)) << c.what;
    const MpoParts swapped = splitMpoBytes(buildMpo(b, c.src));
    ASSERT_TRUE(swapped.second) << c.what;
    EXPECT_EQ(decode(*swapped.second), decode(c.src)) << c.what;
  }
}

TEST(MpoSplit, FilesWithoutPicturesWriteNothing) {
  test::TempDir dir;
  // No start marker and no FF C0..FE pair: nothing, and an error that says so.
  writeFileBytes(dir.file("none.mpo"), ByteBuffer(100, 0x41));
  EXPECT_THROW(splitmpo(dir.file("none.mpo")), FileError);
  // A start marker and then nothing usable; a cut picture that does not decode.
  const ByteBuffer a = jpegOf(48, 32, 6);
  writeFileBytes(dir.file("head.mpo"), ByteBuffer(a.begin(), a.begin() + 22));
  EXPECT_THROW(splitmpo(dir.file("head.mpo")), FileError);
  writeFileBytes(dir.file("cut.mpo"), ByteBuffer(a.begin(), a.begin() + a.size() / 2));
  EXPECT_THROW(splitmpo(dir.file("cut.mpo")), FileError);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find("_mpo"), std::string::npos) << e.path();
  EXPECT_THROW(splitmpo(dir.file("missing.mpo")), FileError);
  // A picture after leading bytes is found by the search for a second picture.
  ByteBuffer lead = {0x00, 0x01, 0x02};
  lead.insert(lead.end(), a.begin(), a.end());
  writeFileBytes(dir.file("lead.mpo"), lead);
  EXPECT_EQ(splitmpo(dir.file("lead.mpo")).written, std::vector<std::string>{"lead_mpo2.jpg"});
}

TEST(MpoSplit, AddImagesBranchAndOutputFolder) {
  test::TempDir dir;
  const ByteBuffer a = jpegOf(64, 48, 1), b = jpegOf(40, 56, 2);
  writeFileBytes(dir.file("a.MPO"), buildMpo(a, b));
  EXPECT_TRUE(splitMpoForList(dir.folder(), "a.jpg").empty());
  EXPECT_EQ(splitMpoForList(dir.folder(), "a.MPO"),
            (std::vector<std::string>{"a_mpo1.jpg", "a_mpo2.jpg"}));
  EXPECT_EQ(decode(readFileBytes(dir.file("a_mpo2.jpg"))), decode(b));
  std::filesystem::create_directory(dir.file("out"));
  EXPECT_EQ(splitmpo(dir.file("a.MPO"), dir.file("out/x")).written,
            (std::vector<std::string>{"x_mpo1.jpg", "x_mpo2.jpg"}));
}

TEST(MpoWrite, RefusesSourcesThatAreNoJpeg) {
  const ByteBuffer a = jpegOf(16, 16, 1);
  EXPECT_THROW(buildMpo(ByteBuffer{'B', 'M', 0, 0, 0}, a), FileError);
  EXPECT_THROW(buildMpo(a, ByteBuffer{0xFF, 0xD8}), FileError);
  test::TempDir dir;
  writeFileBytes(dir.file("a.jpg"), a);
  EXPECT_THROW(writempo(dir.file("a.jpg"), dir.file("gone.jpg"), dir.file("x.mpo")), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.mpo")));
}

TEST(MpoDialog, NamesAndReadiness) {
  EXPECT_EQ(mpoNameFor("IMG_0007.jpg", "IMG_0008.jpg"), "IMG_0007_X__0008.mpo");
  EXPECT_EQ(mpoNameFor("a.jpg", "b.JPG"), "a_X_b.JPG.mpo");
  EXPECT_EQ(mpoNameFor("left.jpg", "abcd.jpg"), "left_X_abcd.jpg.mpo");
  EXPECT_EQ(mpoNameFor("l.jpg", "abcde.jpg"), "l_X_abcde.mpo");

  ImageList l;
  l.lines = {"[_] x.jpg", "[X] a.jpg", "[_] y.jpg", "[X] b.JPG", "[X] c.jpg"};
  MpoDialog d = mpoDialogShow(l);
  EXPECT_TRUE(d.ready);
  EXPECT_EQ(d.label1, "a.jpg");
  EXPECT_EQ(d.label2, "b.JPG");
  EXPECT_EQ(d.mpoName, "a_X_b.JPG.mpo");
  for (auto lines :
       {std::vector<std::string>{"[X] a.jpg", "[X] c.jpeg"}, std::vector<std::string>{"[X] a.jpg"},
        std::vector<std::string>{"[X] a.jpg.png", "[X] b.jpg"}}) {
    l.lines = lines;
    d = mpoDialogShow(l);
    EXPECT_FALSE(d.ready);
    EXPECT_EQ(d.label1, "Not found: Two marked [X] jpg files in the list");
    EXPECT_EQ(d.label2, "");
    EXPECT_EQ(d.mpoName, "(name of mpo file)");
  }
}

TEST(MpoDialog, GoWritesTheFileAndRefusesToReplaceAPicture) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.list.lines = {"[X] IMG_0007.jpg", "[X] IMG_0008.jpg"};
  const ByteBuffer a = jpegOf(32, 32, 1), b = jpegOf(32, 32, 2);
  writeFileBytes(dir.file("IMG_0007.jpg"), a);
  writeFileBytes(dir.file("IMG_0008.jpg"), b);
  test::ScriptedPort ui;
  const MpoDialog d = mpoDialogShow(st.list);
  EXPECT_TRUE(mpoDialogGo(st, ui, d, d.mpoName));
  EXPECT_EQ(readFileBytes(dir.file("IMG_0007_X__0008.mpo")), buildMpo(a, b));
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_EQ(st.list.count(), 2);  // the MPO file is not listed
  for (const std::string bad : {"IMG_0008.jpg", "../x.mpo", ""}) {
    EXPECT_FALSE(mpoDialogGo(st, ui, d, bad)) << bad;
  }
  EXPECT_EQ(ui.infos.size(), 3u);
  EXPECT_EQ(ui.infos.front(), "Sorry, for some reason no mpo file generated.");
  EXPECT_EQ(readFileBytes(dir.file("IMG_0008.jpg")), b);
}
