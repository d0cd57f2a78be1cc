// The photograph's own data carried into what the program writes: the Exif, XMP and IPTC blocks
// and the colour profile of the picture an output comes from, through exiv2, with the sizes and
// the software set to what was written, the embedded thumbnail dropped and a note of how the
// output was made.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavelon {

struct MetadataSettings {
  bool enabled = true;  // "[Keep metadata]" / --no-metadata
  std::string source;   // full path of the picture the output comes from; empty: none
  std::string note;     // how the output was made (the command line, or the operation)
  // Where a damaged block of the source is reported (the save goes on without it); default:
  // a line on standard error.
  std::function<void(const std::string&)> warn;
};

// The program's name and version as written into the software tag.
std::string softwareName();

// Adds the source's metadata to the encoded bytes of a JPEG or PNG file (ext ".jpg", ".jpeg" or
// ".png"; other formats are left alone, having no place for it) of width x height pixels.
// Nothing happens when disabled, without a source, or when the source has no metadata. A source
// whose blocks cannot be read, or bytes exiv2 cannot take, leave the bytes as they are and give
// one warning; this never fails a save.
void addMetadata(std::vector<uint8_t>& bytes, const std::string& ext, int width, int height,
                 const MetadataSettings& settings);

}  // namespace tavelon
