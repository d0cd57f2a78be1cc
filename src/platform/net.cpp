// HEAD and GET over libcurl: one easy handle per request, redirects limited to five and to
// http/https, a timeout for the whole request, and curl's failures turned into messages that
// say what went wrong with the address.
#include "platform/net.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace tavelon {
namespace {

// reason() spells this limit out as "more than 5 redirects", so the two must change together.
constexpr long kMaxRedirects = 5;

// libcurl's global setup must precede the first easy handle; call_once keeps two threads making
// their first request at the same time from both running it.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, which would be
  // undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void checkAddress(const std::string& url) {
  const std::string low = lower(url);
  if (low.rfind("http://", 0) != 0 && low.rfind("https://", 0) != 0)
    throw Error(url + ": not an http:// or https:// address");
  if (url.find_first_of(" \t\r\n") != std::string::npos) throw Error(url + ": contains blanks");
  const size_t host = url.find("://") + 3;
  if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#')
    throw Error(url + ": the address has no host");
}

std::string reason(CURLcode code, int timeoutMs, const char* detail) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "no answer within " + std::to_string(timeoutMs) + " ms";
    case CURLE_COULDNT_CONNECT:
      return "cannot connect";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host is not known";
    case CURLE_TOO_MANY_REDIRECTS:
      return "more than 5 redirects";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "the answer is not HTTP";
    case CURLE_URL_MALFORMAT:
      return "the address is not valid";
    case CURLE_FILESIZE_EXCEEDED:
    // collect() refusing a chunk surfaces as this code, hence the message about length.
    case CURLE_WRITE_ERROR:
      return "the answer is too long";
    default:
      return detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
  }
}

struct Body {
  std::string text;
  size_t max = 0;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t bytes = size * n;
  // Exactly max bytes are still accepted. With max 65536 and 65530 held, a chunk of 10 is refused
  // whole.
  if (body->text.size() + bytes > body->max) return 0;  // curl reports a write error
  body->text.append(data, bytes);
  return bytes;
}

// Runs one request; returns the final status.
long perform(const std::string& url, bool head, bool follow, int timeoutMs, Body* body) {
  checkAddress(url);
  initOnce();
  // The handle is released on every way out, including the throws below.
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) throw Error(url + ": the HTTP client cannot be created");
  // Zeroed so that reason() falls back to curl's general text when no detail was written.
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  // Without following, a 301 is itself the final status, so urlreachable() returns false for it.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // checkAddress() sees only the first address; this holds redirect targets to the same schemes.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(c, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(c, CURLOPT_USERAGENT, "TAVELON/" TAVELON_VERSION);
  if (head) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // Only a GET uses body, so a HEAD may pass null.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
  }
  const CURLcode code = curl_easy_perform(c);
  // A 404 is no failure here: curl reports CURLE_OK and the callers judge the status.
  if (code != CURLE_OK) throw Error(url + ": " + reason(code, timeoutMs, detail));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

bool urlreachable(const std::string& url, bool followRedirects, int timeoutMs) {
  return perform(url, true, followRedirects, timeoutMs, nullptr) == 200;
}

std::string httpGetText(const std::string& url, int timeoutMs, size_t maxBytes) {
  Body body;
  body.max = maxBytes;
  // An error page longer than maxBytes throws here as too long, before its status is looked at.
  const long status = perform(url, false, true, timeoutMs, &body);
  if (status != 200) throw Error(url + ": the server answered with status " + std::to_string(status));
  return body.text;
}

}  // namespace tavelon
