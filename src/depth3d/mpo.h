// MPO stereo files on raw JPEG streams: writing one from two JPEG files (the Exif block, the
// MP index and attribute segments, each source's data from its first table on) and splitting
// one, or a plain JPEG, into "_mpo1.jpg" and "_mpo2.jpg" files; the MPO generator dialog's
// name rule and its "Go". No picture is decoded or re-encoded on the way.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "depth3d/rawfile.h"

namespace tavelon {

// The fixed data: the start-of-image marker with a small Exif APP1 segment (IFD0 with the
// orientation, resolution, YCbCr positioning and the Exif IFD pointer; an Exif IFD with the
// Exif and Flashpix versions, components, colour space and the pixel size, 0 x 0 here), the
// first 191 of
// the 192 bytes of the MP index segment, the first 128 of the 129 bytes of the second image's
// MP attribute segment, and the 18-byte JFIF APP0 segment put in front of split pictures.
const ByteBuffer& mpoExifBlock();
const std::array<uint8_t, 191>& mpoIndexSegment();
const std::array<uint8_t, 128>& mpoAttributeSegment();
const std::array<uint8_t, 18>& jfifBlock();
// File offset of the first image's MP header: the Exif block, then FF E2, the length, "MPF" 00.
size_t mpoHeaderOffset();
// The Exif block with the pixel size of a JPEG stream (from its frame header; 0 x 0 when it has
// none).
ByteBuffer mpoExifBlockFor(const ByteBuffer& jpeg);

// Where appendjpegbody starts copying src: the last byte of the segment after the start
// marker, so that this byte completes the segment written before the copy. pad is set when
// the copy must start on a marker instead (a source whose first segment is a table or frame
// segment the picture needs); appendjpegbody then completes the segment with a zero byte.
size_t jpegBodyStart(const ByteBuffer& src, bool& pad);
// Appends src from jpegBodyStart on (after the zero byte when one is needed).
void appendjpegbody(const ByteBuffer& src, ByteBuffer& out);

// The MPO of two JPEG streams: Exif block, MP index (sizes and offset patched), first body;
// Exif block, MP attribute segment, second body. A source that does not begin with FF D8, or
// that holds nothing after its first segment, throws FileError naming sourceNames.
ByteBuffer buildMpo(const ByteBuffer& first, const ByteBuffer& second,
                    const std::string& firstName = "first picture",
                    const std::string& secondName = "second picture");
// Reads both files and writes the MPO through a temporary file; true when it was written.
// Missing files and write errors throw FileError.
bool writempo(const std::string& firstPath, const std::string& secondPath,
              const std::string& mpoPath);

// The pictures of an MPO (or plain JPEG) stream: part 1 when the stream begins with FF D8,
// part 2 when another start marker follows the first picture's end. Each part is FF D8, the
// source's APP0 (or the JFIF block), its APP1 segments, then its data from the first table or
// frame segment to the end of the picture and FF D9. Reads only inside the buffer.
struct MpoParts {
  std::optional<ByteBuffer> first, second;
};
MpoParts splitMpoBytes(const uint8_t* data, size_t size);
inline MpoParts splitMpoBytes(const ByteBuffer& b) {
  return splitMpoBytes(b.data(), b.size());
}

// The split of a file: writes outStem + "_mpo1.jpg" and outStem + "_mpo2.jpg" for the parts
// found that decode (outStem empty: the path without its last four characters). written holds
// the file names (without folder) in that order; problems names what was not written and why.
// A file with no picture at all, or none that decodes, writes nothing and throws FileError.
struct MpoSplit {
  std::vector<std::string> written;
  std::vector<std::string> problems;
};
MpoSplit splitmpo(const std::string& mpoPath, const std::string& outStem = "");

// The MPO branch of "Add image(s)": when the lower-case name ends in ".mpo", splits folder +
// name beside it and returns the written names, each to be added as a "[X] " entry. An empty
// result for any other name. Errors as splitmpo.
bool isMpoName(const std::string& name);
std::vector<std::string> splitMpoForList(const std::string& folder, const std::string& name);

// The MPO generator dialog.
struct MpoDialog {
  bool ready = false;          // "Go" enabled
  std::string name1, name2;    // the two marked JPEG names
  std::string label1, label2;  // LbName1, LbName2
  std::string mpoName;         // EdMPOname
};
// name 1 without its last four characters + "_X_" + the five characters of name 2 before its
// last four (all of name 2 when it has 8 characters or fewer) + ".mpo".
std::string mpoNameFor(const std::string& name1, const std::string& name2);
// FormShow: the first two marked entries, both ending in ".jpg" in lower case.
MpoDialog mpoDialogShow(const ImageList& list);
// "Go": with the dialog ready, writempo(folder + name 1, folder + name 2, folder + mpoText).
// When nothing was written: "Sorry, for some reason no mpo file generated." (also for a name
// that is not a plain file name or that names one of the two pictures). File errors propagate.
// Returns whether the file was written. The MPO file is not added to the list.
// The two pictures are read from frameFolder (empty: the list folder); the MPO goes into the
// list folder.
bool mpoDialogGo(const AppState& st, UserPort& ui, const MpoDialog& dialog,
                 const std::string& mpoText, const std::string& frameFolder = {});

}  // namespace tavelon
