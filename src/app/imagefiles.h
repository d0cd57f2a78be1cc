// All image input and output: loadimage reads one file of the list folder into the current
// image, savejpg writes a bitmap into the list folder under a generated name; the decoders and
// encoders behind them; the time stamp of generated names and the overwrite question.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

// True when loadimage reads a file of this path (the extension test on the lower-case path).
bool readableExtension(const std::string& path);

// Decodes any supported file into a 24-bit bitmap (first frame / first page; raw as 8-bit sRGB).
// Touches no shared state, so it may run on a worker thread. Throws FileError naming the file
// and the reason; never crashes or hangs on truncated or corrupt data. A file announcing more
// pixels than the pixel budget (codecs::pixelBudget) or than its bytes can hold is refused
// before anything of that size is taken; running out of memory is reported as a FileError too.
Bitmap decodeImageFile(const std::string& path);
// The same into out, reusing its storage where the format's decoder allows (JPEG): the frames of
// a series, one after the other, then take no new memory.
void decodeImageFileInto(const std::string& path, Bitmap& out);

// The size decodeImageFile gives for path, from the file's header alone where the format allows
// it quickly (JPEG); false otherwise, when the header cannot be read, or when the size is above
// the pixel budget or more than the file's data can hold (decoding then tells why), so that no
// one sizes anything from a size the decoder would refuse.
bool imageFileSize(const std::string& path, int& width, int& height);

// The bytes of a regular file (a fifo or device is refused without blocking). Throws FileError.
std::vector<uint8_t> readFileContents(const std::string& path);
// Writes bytes to path as writeImageFile writes its files (temporary name, flushed, renamed into
// place). Throws FileError naming the path.
void writeFileContents(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads list folder + file name (any folder part of name is ignored) into st.bm.current when the
// extension is readable; otherwise the current image stays. In both cases sets the image width
// and height from the current image and the loaded name; sets the GIF flag for ".gif".
void loadimage(AppState& st, const std::string& name);

// Writes bmp as list folder + name without its extension + save-as extension (fixing "asis" from
// the name first); sets the last generated name. Writes to a temporary name in the same folder
// and renames it into place (see writeImageFile). Throws FileError on failure.
void savejpg(AppState& st, const Bitmap& bmp, const std::string& name);

// Encodes bmp to path in the format of ext (with metadata: what JPEG and PNG files carry of the
// source picture, see app/metadata.h) (".jpg" or ".jpeg": JPEG quality 90 baseline; ".png":
// 24-bit; ".gif": at most 256 colours; anything else BMP, 24-bit, or 32-bit BGRA for a 32-bit
// bitmap), through a temporary file renamed into place: the file is flushed to the disk before
// the rename and the folder after it, a file it replaces keeps its permissions, and temporary
// files that ended runs left in the folder are removed first. A file name longer than 255
// characters is refused. Throws FileError naming the path.
void writeImageFile(const Bitmap& bmp, const std::string& path, const std::string& ext,
                    const MetadataSettings* metadata = nullptr);

// The five-character time stamp of the given local time (day, hour, minute, second, fraction).
std::string timestamp5(int day, int hour, int minute, int second, int millisecond);
// The same for now; lets pending messages run first.
std::string timestamp5(UserPort& ui);

// True (do not write) when path exists and the user does not answer Yes to
// "Overwrite existing file?".
bool dateida(UserPort& ui, const std::string& path);

}  // namespace tavelon
