// Reachability of a web address.
#include "app/error.h"
#include "raster/toolkit.h"

namespace tavelon {

bool urlreachable(const std::string& url, bool followRedirects) {
  throw Error("not implemented: " + url);
}

}  // namespace tavelon
