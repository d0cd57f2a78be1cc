// Reachability of a web address (HTTP HEAD).
#pragma once
#include <string>

namespace tavelon {

// An HTTP HEAD request; true when the status is 200. Network failures throw tavelon::Error.
bool urlreachable(const std::string& url, bool followRedirects);
// The same with its own timeout for connecting and for each read (the default is 3 s). Only
// http:// addresses; https:// and others throw tavelon::Error. At most five redirects.
bool urlreachable(const std::string& url, bool followRedirects, int timeoutMs);


}  // namespace tavelon
