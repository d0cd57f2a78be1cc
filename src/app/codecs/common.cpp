// Helpers shared by the codecs: the size limit and the conversion to 24-bit BGR.
#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

void checkSize(const std::string& name, long long width, long long height) {
  if (width <= 0 || height <= 0)
    throw FileError(name, "invalid image size (" + std::to_string(width) + " x " +
                              std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide)
    throw FileError(name, "image too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + "); at most 65535 pixels a side");
}

}  // namespace tavelon::codecs
