// The manual's topic list, the Help menu's checks and the update notice, against a loopback
// server.
#include <gtest/gtest.h>

#include <chrono>

#include "../app/scripted_port.h"
#include "help/help.h"
#include "support/loopback_server.h"

namespace tavelon::help {
namespace {

using test::LoopbackServer;
using test::reply;
using test::ScriptedPort;

// A line becomes a topic wherever "[==>]" stands in it, so the indented last line is the third
// title and keeps its leading blanks. A position is 66 plus the lengths of the lines before it,
// with two characters added for each line break.
TEST(HelpTopics, PositionsCountLineBreaksAndStart66In) {
  const std::vector<std::string> lines = {"[==>] T A V E L O N   manual 2026-12-21", "notes",
                                          "_____", "[==>] Quick stacking", "text",
                                          "  see [==>] inside a line"};
  const Topics t = lieshelpfile(lines);
  ASSERT_EQ(t.titles.size(), 3u);
  EXPECT_EQ(t.positions[0], 66);
  // 39+2 + 5+2 + 5+2 = 55 characters before the second topic line.
  EXPECT_EQ(t.positions[1], 55 + 66);
  EXPECT_EQ(t.titles[2], "  see [==>] inside a line");
  // The selection starts at the topic's position and covers its title line without the line break.
  const Selection first = topicSelection(t, 0);
  EXPECT_EQ(first.start, 66);
  EXPECT_EQ(first.length, static_cast<int>(lines[0].size()));
  EXPECT_EQ(topicSelection(t, 7).length, 0);  // out of range selects nothing
}

// The 1000 lines before the topic make 100000 characters, and 100066 does not fit in 16 bits. The
// stored position is 100066 - 65536 = 34530, so positions in a long manual are not monotonic.
TEST(HelpTopics, PositionsWrapAt16Bits) {
  std::vector<std::string> lines(1000, std::string(98, 'x'));  // 100 characters a line
  lines.push_back("[==>] late");
  EXPECT_EQ(lieshelpfile(lines).positions[0], static_cast<uint16_t>(100000 + 66));
}

// A break at the very end adds no empty last line, while a blank line in the middle is kept.
// Dropping that one would shift the topic positions after it.
TEST(HelpTopics, ManualLinesSplitBothLineEnds) {
  EXPECT_EQ(manualLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(manualLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
}

// The texts are compared character by character, not as dates. "2026-04-22" is therefore not
// newer: at the fifth character its '-' sorts before the '0' of 20260421. The first two cases pin
// the boundary, since the same day gives no notice and the next day does. An empty text sorts
// before everything.
TEST(HelpVersion, OrdinalComparisonWithTheBuildDate) {
  struct Case {
    const char* text;
    bool newer;
  } cases[] = {{"20260421", false}, {"20260422", true}, {"2026-04-22", false}, {"", false},
               {"20260420", false}, {"20270101", true}};
  for (const auto& c : cases) EXPECT_EQ(newerVersion(c.text), c.newer) << c.text;
  // The scheme and the path are dropped but the port stays, because the notices show this text to
  // the user.
  EXPECT_EQ(siteHost("http://example.org:8080/x"), "example.org:8080");
  EXPECT_EQ(siteHost("https://example.org"), "example.org");
}

// The notice needs a 200 answer with a newer date, reached directly or through a redirect. The
// hyphenated date is later in the calendar but compares lower, so it stays silent just like the
// 404.
TEST(HelpNetwork, UpdateNoticeAgainstALoopbackServer) {
  LoopbackServer newer({{"/latestversion.txt", reply(200, "", "20991231")}});
  LoopbackServer same({{"/latestversion.txt", reply(200, "", "20260421")}});
  LoopbackServer hyphen({{"/latestversion.txt", reply(200, "", "2026-12-31")}});
  LoopbackServer moved({{"/latestversion.txt", reply(302, "Location: /v2.txt\r\n")},
                        {"/v2.txt", reply(200, "", "20991231")}});
  LoopbackServer missing({{"/latestversion.txt", reply(404)}});
  struct Case {
    LoopbackServer* server;
    bool notice;
  } cases[] = {{&newer, true}, {&same, false}, {&hyphen, false}, {&moved, true}, {&missing, false}};
  std::vector<std::string> opened;
  // One opener serves all five cases, so the check after the loop shows that a notice only informs
  // and opens no page by itself.
  const Services net = networkServices([&](const std::string& t) { opened.push_back(t); });
  for (const auto& c : cases) {
    // A fresh port for each case makes the count of messages start at zero.
    ScriptedPort ui;
    const std::string site = c.server->url("");
    EXPECT_EQ(updateNotice(site, net, ui), c.notice) << site;
    // This must be an ASSERT, because the text check below reads infos[0].
    ASSERT_EQ(ui.infos.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(ui.infos[0], "New free version of TAVELON available! Please\ndownload from " +
                                 siteHost(site) + " as soon as possible.");
    }
  }
  EXPECT_TRUE(opened.empty());
}

TEST(HelpNetwork, SilentServerAndNoSiteCostAtMostTheTimeout) {
  LoopbackServer silent({});  // accepts, never answers
  ScriptedPort ui;
  const Services net = networkServices([](const std::string&) {}, 300);
  // The steady clock is not moved by changes to the system time. Three seconds leave room for a
  // busy machine and still catch a call that hangs.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(updateNotice(silent.url(""), net, ui));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_FALSE(updateNotice("", net, ui));  // no site: no request at all
  EXPECT_TRUE(ui.infos.empty());
  EXPECT_TRUE(ui.questions.empty());
}

// The list of opened pages and the port's messages grow through the whole test, so each count
// below includes the earlier steps: 1 after the local page, 3 after the two online ones, and still
// 3 at the end.
TEST(HelpNetwork, ShortReferenceAndHomePage) {
  LoopbackServer up({{"/whatsnew.htm", reply(200)}});
  LoopbackServer other({{"/whatsnew.htm", reply(500)}});
  std::vector<std::string> opened;
  const Services net = networkServices([&](const std::string& t) { opened.push_back(t); }, 500);

  // A local help folder opens at once, without the network (no site at all here).
  ScriptedPort ui;
  shortReference("", "/opt/tavelon/tavelon_helpfiles/", "form4_e.htm", net, ui);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "/opt/tavelon/tavelon_helpfiles/form4_e.htm");

  // Online: after the whatsnew check.
  const std::string site = up.url("");
  shortReference(site, site + "/tavelon_helpfiles/", "form1_d.htm", net, ui);
  homePage(site, net, ui);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[1], site + "/tavelon_helpfiles/form1_d.htm");
  EXPECT_EQ(opened[2], site + "/");

  // Another status: nothing; an error: "Sorry, host not found".
  shortReference(other.url(""), other.url("/tavelon_helpfiles/"), "form1_d.htm", net, ui);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_TRUE(ui.questions.empty());
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails. That is reported to the user, unlike the status 500 above, which passes silently.
  shortReference("http://127.0.0.1:1", "http://127.0.0.1:1/tavelon_helpfiles/", "form1_d.htm", net,
                 ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], "Sorry, 127.0.0.1:1 not found");
  EXPECT_EQ(ui.buttons[0], Buttons::Ok);

  // Neither pages nor site: a message, nothing opened.
  shortReference("", "", "form1_d.htm", net, ui);
  // This is the first entry in infos, since the failed connection was reported through questions.
  EXPECT_EQ(ui.infos.size(), 1u);
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace tavelon::help
