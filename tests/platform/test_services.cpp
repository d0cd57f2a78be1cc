// The completion signal and the reachability check. The HTTP client talks only to a small
// server on 127.0.0.1 started inside the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/net.h"
#include "platform/sound.h"

using namespace tavelon;

namespace {

// Answers each connection by the request's path from a table of raw replies; a path that is
// not in the table gets no answer at all (the connection is held open until the end).
class LoopbackServer {
 public:
  explicit LoopbackServer(std::map<std::string, std::string> replies)
      : replies_(std::move(replies)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    for (int c : held_) close(c);
    close(fd_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lk(m_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[1024];
      while (req.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 1000) <= 0) break;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lk(m_);
        requests_.push_back(req);
      }
      const size_t sp = req.find(' '), sp2 = req.find(' ', sp + 1);
      const std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, sp2 - sp - 1);
      auto it = replies_.find(path);
      if (it == replies_.end()) {
        held_.push_back(c);  // never answers
        continue;
      }
      std::string text = it->second;  // "PORT" stands for the server's own port
      if (size_t at = text.find("PORT"); at != std::string::npos)
        text.replace(at, 4, std::to_string(port_));
      send(c, text.data(), text.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  std::map<std::string, std::string> replies_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;
  std::mutex m_;
  std::vector<std::string> requests_;
};

std::string reply(int status, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\n" + extra + "\r\n";
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Services, BeepTuneReturnsWithOrWithoutASoundDevice) {
  beeptune();
  SUCCEED();
}

TEST(Services, UrlReachableReadsTheStatusAndFollowsRedirectsWhenAsked) {
  LoopbackServer server({
      {"/ok", reply(200)},
      {"/missing", reply(404)},
      {"/moved", reply(302, "Location: /ok\r\n")},
      {"/moved-abs", reply(301, "location:  http://127.0.0.1:PORT/ok  \r\n")},
      {"/dir/rel", reply(307, "Location: ok\r\n")},
      {"/dir/ok", reply(200)},
      {"/to-missing", reply(303, "Location: /missing\r\n")},
      {"/loop", reply(302, "Location: /loop\r\n")},
      {"/to-https", reply(302, "Location: https://127.0.0.1/\r\n")},
      {"/garbage", "SMTP ready\r\n\r\n"},
      {"/ok?x=1", reply(200)},
  });
  struct Case {
    std::string path;
    bool follow, reachable;
  };
  const std::vector<Case> cases = {
      {"/ok", false, true},         {"/ok", true, true},          {"/missing", true, false},
      {"/moved", false, false},     {"/moved", true, true},       {"/dir/rel", true, true},
      {"/to-missing", true, false}, {"/ok?x=1#frag", true, true}, {"/moved-abs", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(urlreachable(server.url(c.path), c.follow), c.reachable) << c.path << " " << c.follow;

  // The request is a HEAD with a Host header.
  const std::string first = server.requests().front();
  EXPECT_EQ(first.rfind("HEAD /ok HTTP/1.1\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);

  EXPECT_NE(errorOf([&] { urlreachable(server.url("/loop"), true); }).find("more than 5 redirects"),
            std::string::npos);
  EXPECT_FALSE(urlreachable(server.url("/loop"), false));
  EXPECT_NE(
      errorOf([&] { urlreachable(server.url("/to-https"), true); }).find("https is not supported"),
      std::string::npos);
  EXPECT_NE(errorOf([&] { urlreachable(server.url("/garbage"), false); }).find("not HTTP"),
            std::string::npos);
}

TEST(Services, UrlReachableFailuresRaiseErrorsNamingTheCause) {
  LoopbackServer server({});
  // A path the server never answers: the read times out.
  EXPECT_NE(errorOf([&] {
              urlreachable(server.url("/silent"), false, 200);
            }).find("no answer within 200 ms"),
            std::string::npos);
  // A port nobody listens on: find one by binding and closing it.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int freePort = ntohs(a.sin_port);
  close(s);
  const std::string refused =
      errorOf([&] { urlreachable("http://127.0.0.1:" + std::to_string(freePort) + "/", false); });
  EXPECT_NE(refused.find("cannot connect"), std::string::npos) << refused;

  struct Case {
    std::string url, message;
  };
  for (const Case& c : std::vector<Case>{{"https://127.0.0.1/", "https is not supported"},
                                         {"ftp://127.0.0.1/", "not an http:// address"},
                                         {"http:///x", "has no host"},
                                         {"http://127.0.0.1:99999/", "port is not valid"},
                                         {"http://127.0.0.1/a b", "contains blanks"}})
    EXPECT_NE(errorOf([&] { urlreachable(c.url, false); }).find(c.message), std::string::npos)
        << c.url;
}
