// The program's HTTP client: reachability of a web address (HEAD) and the download of a short
// text (GET), over libcurl, with short timeouts. Only http:// and https:// addresses are used.
#pragma once
#include <string>

namespace tavelon {

// An HTTP HEAD request; true when the final status is 200. With followRedirects at most five
// redirects are followed. Network failures (no answer, no connection, a reply that is not HTTP,
// too many redirects, an address of another scheme) throw tavelon::Error naming the address.
// The timeout bounds the whole request (default 3 s).
bool urlreachable(const std::string& url, bool followRedirects, int timeoutMs = 3000);

// An HTTP GET of a short text (at most maxBytes; more is an error), following redirects. Returns
// the body when the status is 200; throws tavelon::Error otherwise.
std::string httpGetText(const std::string& url, int timeoutMs = 3000, size_t maxBytes = 65536);

}  // namespace tavelon
