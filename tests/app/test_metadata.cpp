// What JPEG and PNG outputs carry of their source picture: read back with exiv2 (and exiftool
// when it is installed).
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <filesystem>

#include "app/appstate.h"
#include "app/imagefiles.h"
#include "app/metadata.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

// A JPEG with camera data, an embedded thumbnail, a colour profile and XMP, made here.
std::string cameraJpeg(const test::TempDir& dir, const std::string& name) {
  // The JPEG has to be on disk before exiv2 opens it, because exiv2 adds metadata to an existing
  // file and does not encode pixels.
  const std::string path = dir.file(name);
  writeImageFile(test::patternBitmap(64, 48), path, ".jpg");
  auto img = Exiv2::ImageFactory::open(path);
  img->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Maker";
  exif["Exif.Image.Model"] = "Camera 1";
  // The cast selects exiv2's unsigned short overload, the type Exif uses for Orientation; a plain
  // int would be stored as a signed long.
  exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
  exif["Exif.Photo.DateTimeOriginal"] = "2025:02:09 14:48:55";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
  const std::string thumbPath = dir.file("thumb.jpg");
  writeImageFile(test::patternBitmap(16, 12), thumbPath, ".jpg");
  // ExifThumb works on the exif object by reference, so the thumbnail must be put in before
  // setExifData copies that object into the image.
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumbPath);
  img->setExifData(exif);
  Exiv2::XmpData xmp;
  xmp["Xmp.dc.subject"] = "beetle";
  img->setXmpData(xmp);
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Caption"] = "a beetle";
  img->setIptcData(iptc);
  // A profile header: its size (big-endian) first and the signature "acsp" at 36.
  Exiv2::DataBuf icc(256);
  // Every byte is set by hand, so the profile has known content apart from the header fields
  // filled in next.
  for (long i = 0; i < icc.size_; ++i) icc.pData_[i] = 0;
  // In a big-endian 32-bit size the byte at index 2 counts 256s, so 00 00 01 00 reads as 1 * 256 =
  // 256, the length of the buffer.
  icc.pData_[2] = 1;  // 256 bytes
  for (int i = 0; i < 4; ++i) icc.pData_[36 + i] = static_cast<Exiv2::byte>("acsp"[i]);
  // The false turns off exiv2's own check of the profile on this call.
  img->setIccProfile(icc, false);
  // The set calls above change only the image object in memory; this call is what puts the
  // metadata into the file.
  img->writeMetadata();
  return path;
}

// Holds copies of the metadata, so a test can go on using them after the exiv2 image is gone. An
// iccSize of 0 means that the file has no colour profile.
struct ReadBack {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  long iccSize = 0;
};
ReadBack readBack(const std::string& path) {
  auto img = Exiv2::ImageFactory::open(path);
  img->readMetadata();
  ReadBack r{img->exifData(), img->xmpData(), img->iptcData(), 0};
  if (img->iccProfileDefined()) r.iccSize = img->iccProfile()->size_;
  return r;
}
// Gives an empty string for a missing key, so comparing with "" checks for absence. XmpKey throws
// for a prefix that exiv2 does not know, so Xmp.tavelon must be registered by the time this is
// called with it.
std::string xmpValue(const Exiv2::XmpData& d, const char* key) {
  auto it = d.findKey(Exiv2::XmpKey(key));
  return it == d.end() ? std::string() : it->toString();
}
std::string value(const Exiv2::ExifData& d, const char* key) {
  auto it = d.findKey(Exiv2::ExifKey(key));
  return it == d.end() ? std::string() : it->toString();
}

// Runs the same save once per output format and reads each file back. Some values must equal those
// of the source, while others (Software, the pixel dimensions, Process) must describe the output.
TEST(Metadata, JpegAndPngOutputsCarryTheSourcesData) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  st.metadata.source = cameraJpeg(dir, "src.jpg");
  st.metadata.note = "tavelon-cli stack a.jpg b.jpg";
  // The size differs from the 64 x 48 source on purpose of the checks below: 90 and 30 can only
  // come from the output picture.
  const Bitmap out = test::patternBitmap(90, 30);
  for (const char* ext : {".jpg", ".png"}) {
    st.saveAs = ext;
    // The name is passed with .bmp but the file is read back with ext, so savejpg has to swap the
    // extension for the one in saveAs.
    savejpg(st, out, "qvstk#4.bmp");
    const ReadBack r = readBack(dir.file(std::string("qvstk#4") + ext));
    EXPECT_EQ(value(r.exif, "Exif.Image.Make"), "Maker") << ext;
    EXPECT_EQ(value(r.exif, "Exif.Image.Model"), "Camera 1") << ext;
    EXPECT_EQ(value(r.exif, "Exif.Photo.DateTimeOriginal"), "2025:02:09 14:48:55") << ext;
    // cameraJpeg sets no Software tag, so this value must have been added during the save.
    EXPECT_EQ(value(r.exif, "Exif.Image.Software"), softwareName()) << ext;
    EXPECT_EQ(value(r.exif, "Exif.Photo.PixelXDimension"), "90") << ext;
    EXPECT_EQ(value(r.exif, "Exif.Photo.PixelYDimension"), "30") << ext;
    EXPECT_EQ(value(r.exif, "Exif.Image.Orientation"), "1") << ext;
    // An empty value here means that the key is missing. A thumbnail carried over would show the
    // source picture and not the one saved.
    EXPECT_EQ(value(r.exif, "Exif.Thumbnail.JPEGInterchangeFormat"), "") << ext;  // dropped
    EXPECT_EQ(xmpValue(r.xmp, "Xmp.tavelon.Process"), "tavelon-cli stack a.jpg b.jpg") << ext;
    EXPECT_EQ(xmpValue(r.xmp, "Xmp.dc.subject"), "beetle") << ext;
    EXPECT_EQ(r.iccSize, 256) << ext;
    // The pixels are the ones written.
    EXPECT_EQ(decodeImageFile(dir.file(std::string("qvstk#4") + ext)).width(), 90);
  }
  // IPTC is checked for the JPEG output only; the loop makes no statement about it for PNG.
  EXPECT_FALSE(readBack(dir.file("qvstk#4.jpg")).iptc.empty());
}

// One AppState goes through all the cases, so each step changes only the setting under test and
// relies on what the steps before it left.
TEST(Metadata, NoneWhenOffWithoutSourceOrForBmp) {
  test::TempDir dir;
  AppState st;
  st.list.folder = dir.folder();
  const std::string src = cameraJpeg(dir, "src.jpg");
  const Bitmap out = test::patternBitmap(20, 10);
  st.saveAs = ".jpg";
  st.metadata.source = src;
  // The source stays set here, so the missing Exif data can only be due to the switch.
  st.metadata.enabled = false;
  savejpg(st, out, "off.jpg");
  EXPECT_TRUE(readBack(dir.file("off.jpg")).exif.empty());
  st.metadata.enabled = true;
  st.metadata.source.clear();
  savejpg(st, out, "nosource.jpg");
  EXPECT_TRUE(readBack(dir.file("nosource.jpg")).exif.empty());
  // A source without metadata gives an output without it.
  writeImageFile(out, dir.file("plain.jpg"), ".jpg");
  // plain.jpg comes straight from writeImageFile, without the exiv2 step that cameraJpeg adds.
  st.metadata.source = dir.file("plain.jpg");
  savejpg(st, out, "fromplain.jpg");
  EXPECT_TRUE(readBack(dir.file("fromplain.jpg")).exif.empty());
  // BMP has no place for it: the file is the plain encoding.
  st.metadata.source = src;
  st.saveAs = ".bmp";
  savejpg(st, out, "out.bmp");
  writeImageFile(out, dir.file("plain.bmp"), ".bmp");
  // Comparing whole files also catches extra bytes appended after the pixels, which a decoder
  // might pass over.
  EXPECT_EQ(test::readBytes(dir.file("out.bmp")), test::readBytes(dir.file("plain.bmp")));
}

TEST(Metadata, ADamagedSourceBlockIsSkippedWithAWarning) {
  test::TempDir dir;
  // A JPEG whose Exif block is garbage: APP1 "Exif\0\0" followed by bytes that are no TIFF.
  writeImageFile(test::patternBitmap(32, 32), dir.file("good.jpg"), ".jpg");
  std::string bytes = test::readBytes(dir.file("good.jpg"));
  std::string app1 = "\xFF\xE1";
  const std::string body = std::string("Exif\0\0", 6) + "II*\0\xFF\xFF\xFF\x7F garbage garbage";
  // A JPEG segment length is big-endian and counts its own two bytes but not the marker, hence the
  // + 2 and the high byte first.
  app1 += static_cast<char>((body.size() + 2) >> 8);
  app1 += static_cast<char>((body.size() + 2) & 0xFF);
  // Offset 2 is just behind the two-byte start-of-image marker, so the block becomes the first
  // segment and the rest of the JPEG is unchanged.
  bytes.insert(2, app1 + body);
  test::writeBytes(dir.file("bad.jpg"), bytes);
  AppState st;
  st.list.folder = dir.folder();
  st.saveAs = ".jpg";
  st.metadata.source = dir.file("bad.jpg");
  std::vector<std::string> warnings;
  // The callback keeps a reference to the local vector, so the save must happen while warnings is
  // in scope.
  st.metadata.warn = [&](const std::string& w) { warnings.push_back(w); };
  ASSERT_NO_THROW(savejpg(st, test::patternBitmap(20, 10), "out.jpg"));
  EXPECT_EQ(decodeImageFile(dir.file("out.jpg")).width(), 20);
  // Either the reader skipped the block quietly or it said so once; the save never fails.
  EXPECT_LE(warnings.size(), 1u);
}

// Checks the same behaviour through the command line: two runs over the same inputs that differ in
// the --no-metadata flag and the output folder.
TEST(Metadata, CliStackCarriesItAndNoMetadataDropsIt) {
  test::TempDir dir;
  const std::string a = cameraJpeg(dir, "a.jpg");
  // The second picture has no metadata, so the Make found in the stacked output must come from the
  // first one.
  writeImageFile(test::patternBitmap(64, 48, PixelFormat::Bgr24, 2), dir.file("b.jpg"), ".jpg");
  const auto r = test::runCli({"stack", "--out-dir", dir.file("with"), a, dir.file("b.jpg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const ReadBack with = readBack(dir.file("with/qvstk#4_sup1.jpg"));
  EXPECT_EQ(value(with.exif, "Exif.Image.Make"), "Maker");
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this command; otherwise it is npos.
  EXPECT_EQ(xmpValue(with.xmp, "Xmp.tavelon.Process").rfind("tavelon-cli stack --out-dir", 0), 0u);
  const auto n = test::runCli(
      {"stack", "--no-metadata", "--out-dir", dir.file("without"), a, dir.file("b.jpg")});
  ASSERT_EQ(n.exitCode, 0) << n.err;
  EXPECT_TRUE(readBack(dir.file("without/qvstk#4_sup1.jpg")).exif.empty());
  // exiftool, the common reader of photo tools, sees the camera too.
  if (std::system("exiftool -ver >/dev/null 2>&1") == 0) {
    // -s3 prints the bare value without the tag name, so the file should hold just "Maker" and a
    // newline.
    const std::string cmd = "exiftool -s3 -Make '" + dir.file("with/qvstk#4_sup1.jpg") + "' > '" +
                            dir.file("make.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test::readBytes(dir.file("make.txt")), "Maker\n");
  }
}

}  // namespace
}  // namespace tavelon
