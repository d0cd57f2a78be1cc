// Writing and splitting MPO files on the bytes of their JPEG streams.
#include "depth3d/mpo.h"

#include <filesystem>

#include "app/codecs/codecs.h"
#include "app/listcommands.h"
#include "base/error.h"

namespace tavelon {

namespace {

// File offset, within the Exif block, of the pixel width's value (the height's is 12 later).
constexpr size_t kExifWidthAt = 12 + 152 + 8;

void put16le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One 12-byte IFD entry, little-endian: tag, type, count, value or offset.
void putEntry(uint8_t* p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  put16le(p, tag);
  put16le(p + 2, type);
  put32le(p + 4, count);
  put32le(p + 8, value);
}

ByteBuffer makeExifBlock() {
  // TIFF structure, offsets from its header: header 0..7; IFD0 at 8 with six entries and its
  // next-IFD field (to 86), the two resolutions at 86 and 94; the Exif IFD at 102 with six
  // entries (to 180).
  constexpr size_t kTiff = 180;
  ByteBuffer b(2 + 2 + 2 + 6 + kTiff, 0);
  uint8_t* p = b.data();
  p[0] = 0xFF, p[1] = 0xD8, p[2] = 0xFF, p[3] = 0xE1;
  const size_t length = 2 + 6 + kTiff;
  p[4] = static_cast<uint8_t>(length >> 8), p[5] = static_cast<uint8_t>(length);
  const char exif[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (int i = 0; i < 6; ++i) p[6 + i] = static_cast<uint8_t>(exif[i]);
  uint8_t* t = p + 12;
  t[0] = 'I', t[1] = 'I', t[2] = 0x2A, t[3] = 0;
  put32le(t + 4, 8);
  put16le(t + 8, 6);
  putEntry(t + 10, 0x0112, 3, 1, 1);    // Orientation: top left
  putEntry(t + 22, 0x011A, 5, 1, 86);   // XResolution 72/1
  putEntry(t + 34, 0x011B, 5, 1, 94);   // YResolution 72/1
  putEntry(t + 46, 0x0128, 3, 1, 2);    // ResolutionUnit: inches
  putEntry(t + 58, 0x0213, 3, 1, 1);    // YCbCrPositioning: centred
  putEntry(t + 70, 0x8769, 4, 1, 102);  // Exif IFD pointer
  put32le(t + 82, 0);
  put32le(t + 86, 72), put32le(t + 90, 1);
  put32le(t + 94, 72), put32le(t + 98, 1);
  put16le(t + 102, 6);
  // Four-byte values stand in the value field itself.
  putEntry(t + 104, 0x9000, 7, 4, 0);  // ExifVersion "0230"
  t[112] = '0', t[113] = '2', t[114] = '3', t[115] = '0';
  putEntry(t + 116, 0x9101, 7, 4, 0);  // ComponentsConfiguration Y, Cb, Cr
  t[124] = 1, t[125] = 2, t[126] = 3, t[127] = 0;
  putEntry(t + 128, 0xA000, 7, 4, 0);  // FlashpixVersion "0100"
  t[136] = '0', t[137] = '1', t[138] = '0', t[139] = '0';
  putEntry(t + 140, 0xA001, 3, 1, 1);  // ColorSpace sRGB
  putEntry(t + 152, 0xA002, 4, 1, 0);  // PixelXDimension, set per picture
  putEntry(t + 164, 0xA003, 4, 1, 0);  // PixelYDimension
  put32le(t + 176, 0);
  return b;
}

// The start of an MP segment: APP2 marker, length, "MPF" 00, the little-endian MP header with
// its first IFD at MP offset 8, that IFD's entry count and its first entry, the MP format
// version "0100".
void mpSegmentHead(uint8_t* p, uint16_t length, uint16_t entries) {
  p[0] = 0xFF, p[1] = 0xE2, p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
  p[4] = 'M', p[5] = 'P', p[6] = 'F', p[7] = 0;
  p[8] = 0x49, p[9] = 0x49, p[10] = 0x2A, p[11] = 0;
  put32le(p + 12, 8);
  put16le(p + 16, entries);
  putEntry(p + 18, 0xB000, 7, 4, 0);
  p[26] = '0', p[27] = '1', p[28] = '0', p[29] = '0';
}

std::array<uint8_t, 191> makeIndexSegment() {
  std::array<uint8_t, 191> s{};
  uint8_t* p = s.data();
  mpSegmentHead(p, 190, 3);
  putEntry(p + 30, 0xB001, 4, 1, 2);
  putEntry(p + 42, 0xB002, 7, 32, 50);
  put32le(p + 54, 82);
  // MP entries: attribute, size, data offset, two dependent entries.
  put32le(p + 58, 0x20020002);
  put32le(p + 74, 0x00020002);
  put16le(p + 90, 4);
  putEntry(p + 92, 0xB101, 4, 1, 1);
  putEntry(p + 104, 0xB204, 4, 1, 1);
  putEntry(p + 116, 0xB205, 10, 1, 136);
  putEntry(p + 128, 0xB206, 5, 1, 144);
  put32le(p + 140, 0);
  put32le(p + 144, 0), put32le(p + 148, 1);
  put32le(p + 152, 77), put32le(p + 156, 1000);
  return s;
}

std::array<uint8_t, 128> makeAttributeSegment() {
  std::array<uint8_t, 128> s{};
  uint8_t* p = s.data();
  mpSegmentHead(p, 127, 5);
  putEntry(p + 30, 0xB101, 4, 1, 2);
  putEntry(p + 42, 0xB204, 4, 1, 1);
  putEntry(p + 54, 0xB205, 10, 1, 74);
  putEntry(p + 66, 0xB206, 5, 1, 82);
  put32le(p + 78, 0);
  put32le(p + 82, 22), put32le(p + 86, 10);
  put32le(p + 90, 77), put32le(p + 94, 1000);
  return s;
}

// Byte access that reads 0 beyond the end: a length field cut by the end of the data.
struct Bytes {
  const uint8_t* d;
  size_t n;
  uint8_t at(size_t i) const { return i < n ? d[i] : 0; }
  // A marker: FF followed by a byte other than 00 and FF.
  bool markerAt(size_t i) const { return at(i) == 0xFF && at(i + 1) != 0x00 && at(i + 1) != 0xFF; }
  // The marker search: from i inclusive while the position is below n - 2. Returns the marker's
  // position, or n when the scan reached the end.
  size_t findMarker(size_t i) const {
    for (; i + 2 < n; ++i)
      if (markerAt(i)) return i;
    return n;
  }
  // The same up to the last pair of bytes: the search for the end marker, which may close the
  // data.
  size_t findMarkerToEnd(size_t i) const {
    for (; i + 1 < n; ++i)
      if (markerAt(i)) return i;
    return n;
  }
  uint8_t code(size_t m) const { return at(m + 1); }
  size_t length(size_t m) const { return size_t(at(m + 2)) << 8 | at(m + 3); }
  // The position after the segment whose marker is at m.
  size_t segmentEnd(size_t m) const { return m + 2 + length(m); }
  void append(size_t from, size_t to, ByteBuffer& out) const {
    if (to > n) to = n;
    if (from < to) out.insert(out.end(), d + from, d + to);
  }
};

bool isAppOrComment(uint8_t code) {
  return (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

// The end of the picture whose data begins at the marker p: the position of the D9 byte of its
// end marker, walking segment by segment (so that bytes inside a segment are never taken for
// the end) and through entropy-coded data (where FF is followed by 00 or a restart code). A
// second start marker also ends it. Returns n when the data runs out first.
size_t pictureEnd(const Bytes& b, size_t p, bool& found) {
  found = false;
  while (true) {
    const size_t q = b.findMarkerToEnd(p);
    if (q >= b.n) return b.n;
    const uint8_t c = b.code(q);
    if (c == 0xD9) {
      found = true;
      return q + 1;
    }
    if (c == 0xD8) return q;  // the next picture begins: this one lacks its end marker
    if ((c >= 0xD0 && c <= 0xD7) || c == 0x01 || q + 4 > b.n) {
      p = q + 2;  // markers without a length
      continue;
    }
    p = b.segmentEnd(q);
  }
}

// One picture starting at the start marker at 'start'. Sets next to where the search for a
// following picture begins (the D9 byte of the end marker), or n when none can follow.
std::optional<ByteBuffer> splitPicture(const Bytes& b, size_t start, size_t& next) {
  next = b.n;
  ByteBuffer out = {0xFF, 0xD8};
  size_t m = b.findMarker(start + 2);
  if (m >= b.n) return std::nullopt;
  if (b.code(m) == 0xE0) {
    b.append(m, b.segmentEnd(m), out);
    m = b.findMarker(b.segmentEnd(m));
  } else {
    out.insert(out.end(), jfifBlock().begin(), jfifBlock().end());
  }
  // The header: Exif (APP1) segments are kept, MP (APP2) segments dropped; codes below C0 are
  // no segments and are passed. The picture's data begins at the first other marker.
  while (m < b.n) {
    const uint8_t c = b.code(m);
    if (c == 0xE1) {
      b.append(m, b.segmentEnd(m), out);
      m = b.findMarker(b.segmentEnd(m));
    } else if (c == 0xE2) {
      m = b.findMarker(b.segmentEnd(m));
    } else if (c < 0xC0) {
      m = b.findMarker(m + 1);
    } else {
      break;
    }
  }
  if (m >= b.n) return std::nullopt;
  bool found = false;
  const size_t end = pictureEnd(b, m, found);
  if (found) {
    b.append(m, end - 1, out);  // up to the FF of the end marker
    next = end;                 // the D9 byte
  } else {
    b.append(m, end, out);
    next = end < b.n ? end : b.n;
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

const ByteBuffer& mpoExifBlock() {
  static const ByteBuffer block = makeExifBlock();
  return block;
}

const std::array<uint8_t, 191>& mpoIndexSegment() {
  static const std::array<uint8_t, 191> s = makeIndexSegment();
  return s;
}

const std::array<uint8_t, 128>& mpoAttributeSegment() {
  static const std::array<uint8_t, 128> s = makeAttributeSegment();
  return s;
}

const std::array<uint8_t, 18>& jfifBlock() {
  static const std::array<uint8_t, 18> s = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                            0x01, 0x01, 0x01, 0x04, 0xB0, 0x04, 0xB0, 0x00, 0x00};
  return s;
}

ByteBuffer mpoExifBlockFor(const ByteBuffer& jpeg) {
  ByteBuffer block = mpoExifBlock();
  int w = 0, h = 0;
  if (codecs::jpegSize(jpeg, w, h)) {
    put32le(block.data() + kExifWidthAt, static_cast<uint32_t>(w));
    put32le(block.data() + kExifWidthAt + 12, static_cast<uint32_t>(h));
  }
  return block;
}

size_t mpoHeaderOffset() {
  return mpoExifBlock().size() + 4 + 4;
}

size_t jpegBodyStart(const ByteBuffer& src, bool& pad) {
  pad = false;
  // The search looks at the first 65 535 bytes; a length field may reach one byte beyond.
  const Bytes window{src.data(), std::min<size_t>(src.size(), 65535)};
  const Bytes whole{src.data(), src.size()};
  const size_t m = window.findMarker(2);
  if (m >= window.n) return window.n < 2 ? window.n : std::max<size_t>(2, window.n - 2);
  if (!isAppOrComment(whole.code(m))) {
    // A table or frame segment right after the start marker is part of the picture: the copy
    // begins on its marker.
    pad = true;
    return m;
  }
  return m + whole.length(m) + 1;
}

void appendjpegbody(const ByteBuffer& src, ByteBuffer& out) {
  bool pad = false;
  const size_t from = jpegBodyStart(src, pad);
  if (pad) out.push_back(0);
  if (from < src.size())
    out.insert(out.end(), src.begin() + static_cast<ptrdiff_t>(from), src.end());
}

ByteBuffer buildMpo(const ByteBuffer& first, const ByteBuffer& second, const std::string& firstName,
                    const std::string& secondName) {
  auto check = [](const ByteBuffer& src, const std::string& name) {
    if (src.size() < 4 || src[0] != 0xFF || src[1] != 0xD8)
      throw FileError(name, "not a JPEG file");
    bool pad = false;
    if (jpegBodyStart(src, pad) >= src.size() - 1)
      throw FileError(name, "no picture data after the first segment");
  };
  check(first, firstName);
  check(second, secondName);
  const ByteBuffer exif1 = mpoExifBlockFor(first), exif2 = mpoExifBlockFor(second);
  ByteBuffer out;
  out.reserve(2 * exif1.size() + 191 + 128 + first.size() + second.size() + 2);
  out.insert(out.end(), exif1.begin(), exif1.end());
  out.insert(out.end(), mpoIndexSegment().begin(), mpoIndexSegment().end());
  appendjpegbody(first, out);
  const size_t p = out.size();
  out.insert(out.end(), exif2.begin(), exif2.end());
  out.insert(out.end(), mpoAttributeSegment().begin(), mpoAttributeSegment().end());
  appendjpegbody(second, out);
  const size_t s = out.size() - p;
  if (out.size() > 0xFFFFFFFFu) throw FileError(firstName, "the MPO file would exceed 4 GB");
  uint8_t* index = out.data() + exif1.size();
  put32le(index + 62, static_cast<uint32_t>(p));
  put32le(index + 78, static_cast<uint32_t>(s));
  put32le(index + 82, static_cast<uint32_t>(p - mpoHeaderOffset()));
  return out;
}

bool writempo(const std::string& firstPath, const std::string& secondPath,
              const std::string& mpoPath) {
  const ByteBuffer a = readFileBytes(firstPath);
  const ByteBuffer b = readFileBytes(secondPath);
  const ByteBuffer mpo = buildMpo(a, b, firstPath, secondPath);
  StagedFile f(mpoPath);
  f.write(mpo);
  f.commit();
  return f.size() > 0;
}

MpoParts splitMpoBytes(const uint8_t* data, size_t size) {
  MpoParts parts;
  const Bytes b{data, size};
  size_t t = 0;
  bool scanned = false;  // the first picture's scan ran; t is where it stopped
  if (b.at(0) == 0xFF && b.at(1) == 0xD8) {
    parts.first = splitPicture(b, 0, t);
    scanned = true;
    if (!parts.first) return parts;
  }
  const size_t reached = scanned ? t : 0;
  if (reached + 2 >= b.n) return parts;
  size_t q = t;
  for (; q + 1 < b.n; ++q)
    if (b.at(q) == 0xFF && b.at(q + 1) >= 0xC0 && b.at(q + 1) <= 0xFE) break;
  if (q + 1 >= b.n) return parts;
  size_t after = 0;
  parts.second = splitPicture(b, q, after);
  return parts;
}

MpoSplit splitmpo(const std::string& mpoPath, const std::string& outStem) {
  const ByteBuffer data = readFileBytes(mpoPath);
  const std::string stem =
      !outStem.empty() ? outStem : mpoPath.substr(0, mpoPath.size() >= 4 ? mpoPath.size() - 4 : 0);
  const MpoParts parts = splitMpoBytes(data);
  if (!parts.first && !parts.second) throw FileError(mpoPath, "no JPEG picture found");
  MpoSplit result;
  // Every written file must decode: a part that does not is reported instead.
  std::vector<std::pair<std::string, const ByteBuffer*>> good;
  auto take = [&](const std::optional<ByteBuffer>& part, const char* suffix) {
    if (!part) return;
    const std::string path = stem + suffix;
    try {
      codecs::decodeJpeg(*part, path);
      good.emplace_back(path, &*part);
    } catch (const Error& e) {
      result.problems.push_back(std::string(suffix + 1) + ": the picture does not decode (" +
                                e.what() + ")");
    }
  };
  take(parts.first, "_mpo1.jpg");
  take(parts.second, "_mpo2.jpg");
  if (good.empty())
    throw FileError(mpoPath, "no picture that decodes" +
                                 (result.problems.empty() ? "" : ": " + result.problems.front()));
  for (const auto& [path, bytes] : good) {
    writeFileBytes(path, *bytes);
    result.written.push_back(std::filesystem::path(path).filename().string());
  }
  return result;
}

bool isMpoName(const std::string& name) {
  const std::string l = lower(name);
  return l.size() >= 4 && l.compare(l.size() - 4, 4, ".mpo") == 0;
}

std::vector<std::string> splitMpoForList(const std::string& folder, const std::string& name) {
  if (!isMpoName(name)) return {};
  return splitmpo(folder + name).written;
}

std::string mpoNameFor(const std::string& name1, const std::string& name2) {
  const std::string head = name1.size() >= 4 ? name1.substr(0, name1.size() - 4) : std::string();
  const std::string tail = name2.size() <= 8 ? name2 : name2.substr(name2.size() - 9, 5);
  return head + "_X_" + tail + ".mpo";
}

MpoDialog mpoDialogShow(const ImageList& list) {
  MpoDialog d;
  std::vector<std::string> names;
  for (int i = 0; i < list.count() && names.size() < 2; ++i)
    if (list.isMarked(i)) names.push_back(list.nameAt(i));
  auto jpg = [](const std::string& n) {
    const size_t at = lower(n).find(".jpg");
    return at != std::string::npos && at + 4 == n.size();
  };
  if (names.size() == 2 && jpg(names[0]) && jpg(names[1])) {
    d.ready = true;
    d.name1 = names[0];
    d.name2 = names[1];
    d.label1 = names[0];
    d.label2 = names[1];
    d.mpoName = mpoNameFor(names[0], names[1]);
  } else {
    d.label1 = "Not found: Two marked [X] jpg files in the list";
    d.mpoName = "(name of mpo file)";
  }
  return d;
}

bool mpoDialogGo(const AppState& st, UserPort& ui, const MpoDialog& dialog,
                 const std::string& mpoText, const std::string& frameFolder) {
  if (!dialog.ready) return false;
  bool written = false;
  // A name that leaves the folder, or that would replace one of the two pictures, is refused.
  if (plainFileName(mpoText) && mpoText != dialog.name1 && mpoText != dialog.name2) {
    const std::string& from = frameFolder.empty() ? st.list.folder : frameFolder;
    written = writempo(from + dialog.name1, from + dialog.name2, st.list.folder + mpoText);
  }
  if (!written) ui.inform("Sorry, for some reason no mpo file generated.");
  return written;
}

}  // namespace tavelon
