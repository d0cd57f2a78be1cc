// Reachability of a web address: a minimal HTTP/1.1 HEAD client over POSIX sockets for http://
// addresses, with a short timeout for connecting and for each read, redirects followed on
// request (at most five). Only the status line and the Location header are read.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/error.h"
#include "platform/net.h"

namespace tavelon {
namespace {

constexpr int kMaxRedirects = 5;
constexpr size_t kMaxHeader = 64 * 1024;

struct Address {
  std::string host;  // without brackets for an IPv6 literal
  std::string port = "80";
  std::string target = "/";  // path and query
  std::string hostHeader;    // host as written, with the port when one was given
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Address parseAddress(const std::string& url) {
  const std::string low = lower(url);
  if (low.rfind("https://", 0) == 0)
    throw Error(url + ": https is not supported, only http:// addresses can be checked");
  if (low.rfind("http://", 0) != 0) throw Error(url + ": not an http:// address");
  std::string rest = url.substr(7);
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
  const size_t end = rest.find_first_of("/?");
  std::string authority = rest.substr(0, end);
  Address a;
  if (end != std::string::npos) a.target = rest.substr(end);
  if (a.target[0] == '?') a.target = "/" + a.target;
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  a.hostHeader = authority;
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {  // [::1]:8080
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw Error(url + ": the host is not valid");
    a.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw Error(url + ": the host is not valid");
      portText = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    a.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (a.host.empty()) throw Error(url + ": the address has no host");
  if (!portText.empty()) {
    bool digits = portText.size() <= 5;
    for (char c : portText) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits || std::stoi(portText) < 1 || std::stoi(portText) > 65535)
      throw Error(url + ": the port is not valid");
    a.port = portText;
  }
  for (char c : a.target)
    if (static_cast<unsigned char>(c) <= ' ') throw Error(url + ": the address contains blanks");
  return a;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// Waits for the events on fd up to timeoutMs; false on timeout.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

int connectTo(const Address& a, const std::string& url, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &list); rc != 0)
    throw Error(url + ": cannot resolve " + a.host + " (" + gai_strerror(rc) + ")");
  std::string reason = "no address";
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    Socket s(socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (s.fd() < 0) {
      reason = std::strerror(errno);
      continue;
    }
    fcntl(s.fd(), F_SETFL, fcntl(s.fd(), F_GETFL) | O_NONBLOCK);
    int rc = connect(s.fd(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      reason = std::strerror(errno);
      continue;
    }
    if (rc != 0) {
      if (!waitFor(s.fd(), POLLOUT, timeoutMs)) {
        reason = "no connection within " + std::to_string(timeoutMs) + " ms";
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        reason = std::strerror(err);
        continue;
      }
    }
    freeaddrinfo(list);
    return s.release();
  }
  freeaddrinfo(list);
  throw Error(url + ": cannot connect to " + a.host + ":" + a.port + " (" + reason + ")");
}

struct Reply {
  int status = 0;
  std::string location;
};

// One HEAD request; reads the header block only.
Reply head(const std::string& url, int timeoutMs) {
  const Address a = parseAddress(url);
  Socket s(connectTo(a, url, timeoutMs));
  const std::string request = "HEAD " + a.target + " HTTP/1.1\r\nHost: " + a.hostHeader +
                              "\r\nUser-Agent: tavelon/" TAVELON_VERSION
                              "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  while (sent < request.size()) {
    if (!waitFor(s.fd(), POLLOUT, timeoutMs)) throw Error(url + ": the request timed out");
    ssize_t n = send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) throw Error(url + ": cannot send the request (" + std::strerror(errno) + ")");
    sent += static_cast<size_t>(n);
  }
  std::string header;
  char buf[4096];
  while (header.find("\r\n\r\n") == std::string::npos && header.size() < kMaxHeader) {
    if (!waitFor(s.fd(), POLLIN, timeoutMs))
      throw Error(url + ": no answer within " + std::to_string(timeoutMs) + " ms");
    ssize_t n = recv(s.fd(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) throw Error(url + ": cannot read the answer (" + std::strerror(errno) + ")");
    if (n == 0) break;  // closed: what came is all there is
    header.append(buf, static_cast<size_t>(n));
  }
  // Status line: "HTTP/1.1 200 OK".
  Reply r;
  const size_t eol = header.find("\r\n");
  const std::string line = header.substr(0, eol);
  if (line.rfind("HTTP/", 0) != 0 || line.find(' ') == std::string::npos)
    throw Error(url + ": the server's answer is not HTTP");
  const size_t sp = line.find(' ');
  if (line.size() < sp + 4 || !std::isdigit(static_cast<unsigned char>(line[sp + 1])) ||
      !std::isdigit(static_cast<unsigned char>(line[sp + 2])) ||
      !std::isdigit(static_cast<unsigned char>(line[sp + 3])))
    throw Error(url + ": the server's answer has no status code");
  r.status = std::stoi(line.substr(sp + 1, 3));
  // Header fields: only Location is needed.
  size_t pos = eol == std::string::npos ? header.size() : eol + 2;
  while (pos < header.size()) {
    size_t next = header.find("\r\n", pos);
    if (next == std::string::npos) next = header.size();
    const std::string field = header.substr(pos, next - pos);
    if (field.empty()) break;
    const size_t colon = field.find(':');
    if (colon != std::string::npos && lower(field.substr(0, colon)) == "location") {
      size_t v = colon + 1;
      while (v < field.size() && (field[v] == ' ' || field[v] == '\t')) ++v;
      size_t e = field.size();
      while (e > v && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
      r.location = field.substr(v, e - v);
    }
    pos = next + 2;
  }
  return r;
}

// The address a Location value points to, seen from the address that answered.
std::string resolveLocation(const std::string& base, const std::string& location) {
  const std::string low = lower(location);
  if (low.rfind("http://", 0) == 0 || low.rfind("https://", 0) == 0) return location;
  if (location.rfind("//", 0) == 0) return "http:" + location;
  const Address a = parseAddress(base);
  const std::string origin = "http://" + a.hostHeader;
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string dir = a.target.substr(0, a.target.find('?'));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + location;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool urlreachable(const std::string& url, bool followRedirects, int timeoutMs) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    const Reply r = head(current, timeoutMs);
    if (!followRedirects || !isRedirect(r.status) || r.location.empty()) return r.status == 200;
    if (hop == kMaxRedirects)
      throw Error(url + ": more than " + std::to_string(kMaxRedirects) + " redirects");
    current = resolveLocation(current, r.location);
  }
}

bool urlreachable(const std::string& url, bool followRedirects) {
  return urlreachable(url, followRedirects, 3000);
}

}  // namespace tavelon
