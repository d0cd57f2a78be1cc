// Metadata through exiv2, on the encoded bytes in memory, before they are written: the file on
// disk appears whole or not at all, as every other output.
#include "app/metadata.h"

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <mutex>

namespace tavelon {
namespace {

// exiv2's XMP toolkit is set up once and used by one thread at a time (the stacking run writes
// the result and the depth map side by side).
std::mutex& exivLock() {
  static std::mutex m;
  return m;
}

void initialiseOnce() {
  static const bool done = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::XmpProperties::registerNs("http://ns.tavelon.invalid/1.0/", "tavelon");
    return true;
  }();
  (void)done;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void warnOf(const MetadataSettings& m, const std::string& text) {
  if (m.warn)
    m.warn(text);
  else
    std::fprintf(stderr, "warning: %s\n", text.c_str());
}

}  // namespace

std::string softwareName() { return std::string("TAVELON ") + TAVELON_VERSION; }

void addMetadata(std::vector<uint8_t>& bytes, const std::string& ext, int width, int height,
                 const MetadataSettings& m) {
  const std::string e = lower(ext);
  const bool jpeg = e == ".jpg" || e == ".jpeg", png = e == ".png";
  if (!m.enabled || m.source.empty() || (!jpeg && !png) || bytes.empty()) return;
  std::lock_guard<std::mutex> lock(exivLock());
  initialiseOnce();
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  Exiv2::DataBuf icc;
  try {
    auto src = Exiv2::ImageFactory::open(m.source);
    if (!src.get()) return;
    src->readMetadata();
    exif = src->exifData();
    xmp = src->xmpData();
    iptc = src->iptcData();
    if (src->iccProfileDefined()) {
      const Exiv2::DataBuf* p = src->iccProfile();
      icc = Exiv2::DataBuf(p->pData_, p->size_);
    }
  } catch (const std::exception& err) {
    warnOf(m, m.source + ": its metadata cannot be read (" + err.what() +
                  "); the output is written without it");
    return;
  }
  if (exif.empty() && xmp.empty() && iptc.empty() && icc.size_ == 0) return;
  try {
    if (!exif.empty()) {
      Exiv2::ExifThumb(exif).erase();
      exif["Exif.Image.Software"] = softwareName();
      exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
      exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
      for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end()) exif.erase(it);
      }
    }
    xmp["Xmp.xmp.CreatorTool"] = softwareName();
    if (!m.note.empty()) xmp["Xmp.tavelon.Process"] = m.note;
    auto dst = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    dst->readMetadata();
    dst->setExifData(exif);
    dst->setXmpData(xmp);
    if (jpeg) dst->setIptcData(iptc);  // PNG keeps IPTC only in its raw profile text
    if (icc.size_ > 0) dst->setIccProfile(icc, false);
    dst->writeMetadata();
    Exiv2::BasicIo& io = dst->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
    io.close();
    if (out.size_ > 0) bytes.assign(out.pData_, out.pData_ + out.size_);
  } catch (const std::exception& err) {
    warnOf(m, m.source + ": its metadata cannot be carried over (" + err.what() +
                  "); the output is written without it");
  }
}

}  // namespace tavelon
