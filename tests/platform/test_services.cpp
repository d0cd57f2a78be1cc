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
#include "support/loopback_server.h"
#include "platform/sound.h"

using namespace tavelon;
using tavelon::test::LoopbackServer;
using tavelon::test::reply;

namespace {

// Returns the text of the Error that f raises, or "" when it raises none. Searching "" for a
// message gives npos, so a call that wrongly succeeds fails the check as well. An exception of
// another type passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Reaching SUCCEED is the whole check: the tune must come back without an exception or a hang,
// also on a machine that has no sound output.
TEST(Services, BeepTuneReturnsWithOrWithoutASoundDevice) {
  beeptune();
  SUCCEED();
}

// Three outcomes are kept apart: true for a 200, false for another HTTP status, and an Error when
// no usable answer comes. A redirect that is not followed counts as not reachable.
TEST(Services, UrlReachableReadsTheStatusAndFollowsRedirectsWhenAsked) {
  // The Location values cover an absolute path, a full address with a lower-case header name and
  // extra blanks, and a bare "ok", which resolves against /dir/ to /dir/ok.
  LoopbackServer server({
      {"/ok", reply(200)},
      {"/missing", reply(404)},
      {"/moved", reply(302, "Location: /ok\r\n")},
      {"/moved-abs", reply(301, "location:  http://127.0.0.1:PORT/ok  \r\n")},
      {"/dir/rel", reply(307, "Location: ok\r\n")},
      {"/dir/ok", reply(200)},
      {"/to-missing", reply(303, "Location: /missing\r\n")},
      {"/loop", reply(302, "Location: /loop\r\n")},
      {"/to-ftp", reply(302, "Location: ftp://127.0.0.1/\r\n")},
      {"/garbage", "SMTP ready\r\n\r\n"},
      {"/ok?x=1", reply(200)},
  });
  struct Case {
    std::string path;
    bool follow, reachable;
  };
  // The fragment in "/ok?x=1#frag" is not part of the request, so the server's "/ok?x=1" entry
  // answers it.
  const std::vector<Case> cases = {
      {"/ok", false, true},         {"/ok", true, true},          {"/missing", true, false},
      {"/moved", false, false},     {"/moved", true, true},       {"/dir/rel", true, true},
      {"/to-missing", true, false}, {"/ok?x=1#frag", true, true}, {"/moved-abs", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(urlreachable(server.url(c.path), c.follow), c.reachable) << c.path << " " << c.follow;

  // The request is a HEAD with a Host header.
  const std::string first = server.requests().front();
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(first.rfind("HEAD /ok HTTP/1.1\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);

  EXPECT_NE(errorOf([&] { urlreachable(server.url("/loop"), true); }).find("more than 5 redirects"),
            std::string::npos);
  // Without following, the first 302 is the answer, so the loop is not entered and no error
  // arises.
  EXPECT_FALSE(urlreachable(server.url("/loop"), false));
  // A redirect may lead to http or https only.
  EXPECT_NE(errorOf([&] { urlreachable(server.url("/to-ftp"), true); }).find("not HTTP"),
            std::string::npos);
  EXPECT_NE(errorOf([&] { urlreachable(server.url("/garbage"), false); }).find("not HTTP"),
            std::string::npos);
}

TEST(Services, UrlReachableFailuresRaiseErrorsNamingTheCause) {
  // With no replies configured, the connection is accepted but stays silent, so the 200 ms limit
  // is what ends the call.
  LoopbackServer server({});
  // A path the server never answers: the read times out.
  EXPECT_NE(errorOf([&] {
              urlreachable(server.url("/silent"), false, 200);
            }).find("no answer within 200 ms"),
            std::string::npos);
  // A port nobody listens on: find one by binding and closing it.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed structure leaves sin_port at 0, which asks the system to choose a free port.
  // getsockname then reads back the one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int freePort = ntohs(a.sin_port);
  // With the socket closed nothing listens on that port, so connecting to it is refused at once
  // instead of timing out.
  close(s);
  const std::string refused =
      errorOf([&] { urlreachable("http://127.0.0.1:" + std::to_string(freePort) + "/", false); });
  EXPECT_NE(refused.find("cannot connect"), std::string::npos) << refused;

  struct Case {
    std::string url, message;
  };
  // Each address breaks one rule: the scheme, an empty host, a port above 65535, or a blank in the
  // path. The message must name that rule.
  for (const Case& c : std::vector<Case>{{"ftp://127.0.0.1/", "not an http:// or https:// address"},
                                         {"file:///etc/passwd", "not an http:// or https:// address"},
                                         {"http:///x", "has no host"},
                                         {"http://127.0.0.1:99999/", "not valid"},
                                         {"http://127.0.0.1/a b", "contains blanks"}})
    EXPECT_NE(errorOf([&] { urlreachable(c.url, false); }).find(c.message), std::string::npos)
        << c.url;
}
