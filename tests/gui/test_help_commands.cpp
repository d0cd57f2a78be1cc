// The Help menu in the program: the manual window, F1 with the page of the window activated
// last, the home page only with a site, the information box, and the update notice after the
// main window is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/ui/main_window.h"
#include "base/error.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_window.h"
#include "help/ui/help_commands.h"
#include "help/ui/help_window.h"
#include "program/window_links_impl.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;

namespace {

// The Qt port with its message boxes recorded instead of shown.
class RecordingPort : public QtUserPort {
 public:
  Answer confirm(const std::string& text, Buttons) override {
    messages.push_back(text);
    return Answer::Ok;
  }
  void inform(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

class HelpCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TAVELON_CONFIG_DIR", QByteArray::fromStdString(cfg.path().string()));
    qputenv("TAVELON_SITE", "");
  }
  void TearDown() override {
    qunsetenv("TAVELON_CONFIG_DIR");
    qunsetenv("TAVELON_SITE");
  }
  // Services that never reach the network: every request answers as set here.
  help::Services fakes() {
    help::Services s;
    s.reachable = [this](const std::string& url) {
      asked.push_back(url);
      return true;
    };
    s.fetch = [this](const std::string&) { return serverVersion; };
    s.open = [this](const std::string& target) { opened.push_back(target); };
    return s;
  }

  TempDir cfg;
  AppState st;
  RecordingPort port;
  std::vector<std::string> asked, opened;
  std::string serverVersion = "20260421";
};

TForm2* helpWindowOf(TForm1& m) {
  return m.findChild<TForm2*>();
}

}  // namespace

TEST_F(HelpCommandsTest, F1OpensThePageOfTheWindowActivatedLast) {
  ProgramWindows p(st, port, {});
  CommandRegistry r;
  registerHelpCommands(r, p, fakes());
  st.helpBase = cfg.folder() + "tavelon_helpfiles/";  // a local folder: no network asked
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.result()));
  for (char letter : {'e', 'd'}) {
    st.helpLetter = letter;
    p.main().activateWindow();
    QTest::qWait(50);
    p.result().activateWindow();
    QTest::qWait(50);
    opened.clear();
    r.find("HilfeaufDEUTSCH1")->handler();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], st.helpBase + "form4_" + letter + ".htm");
  }
  EXPECT_TRUE(asked.empty());
  p.main().activateWindow();
  QTest::qWait(50);
  opened.clear();
  r.find("HilfeaufDEUTSCH1")->handler();
  EXPECT_EQ(opened, std::vector<std::string>{st.helpBase + "form1_d.htm"});

  // Online pages: only after the site answered.
  qputenv("TAVELON_SITE", "http://127.0.0.1:9");
  st.helpBase = "http://127.0.0.1:9/tavelon_helpfiles/";
  opened.clear();
  r.find("HilfeaufDEUTSCH1")->handler();
  EXPECT_EQ(asked, std::vector<std::string>{"http://127.0.0.1:9/whatsnew.htm"});
  EXPECT_EQ(opened, std::vector<std::string>{st.helpBase + "form1_d.htm"});

  // F1 reaches the help from every window, not only the main window.
  EXPECT_EQ(p.main().action("HilfeaufDEUTSCH1")->shortcutContext(), Qt::ApplicationShortcut);
}

TEST_F(HelpCommandsTest, TheHomePageNeedsASite) {
  {
    ProgramWindows p(st, port, {});
    QAction* home = p.main().action("ShowTAVELONhomepage1");
    EXPECT_FALSE(home->isEnabled());
    emit p.main().menu("Help1")->aboutToShow();
    EXPECT_FALSE(home->isEnabled());
    EXPECT_TRUE(p.main().action("Manual1")->isEnabled());
    EXPECT_TRUE(p.main().action("Info1")->isEnabled());
    EXPECT_EQ(home->text(), "Open TAVELON Homepage");
  }
  qputenv("TAVELON_SITE", "http://127.0.0.1:9");
  ProgramWindows p(st, port, {});
  CommandRegistry r;
  registerHelpCommands(r, p, fakes());
  emit p.main().menu("Help1")->aboutToShow();
  EXPECT_TRUE(p.main().action("ShowTAVELONhomepage1")->isEnabled());
  r.find("ShowTAVELONhomepage1")->handler();
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:9/"});
}

TEST_F(HelpCommandsTest, InfoShowsTheInformationText) {
  ProgramWindows p(st, port, {});
  EXPECT_EQ(p.main().action("Info1")->text(), "Freeware without any warranty");
  p.main().action("Info1")->trigger();
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], help::infoText());
  EXPECT_EQ(port.messages[0].rfind("T A V E L O N ", 0), 0u);
}

TEST_F(HelpCommandsTest, TheManualWindowOpensAndHidesTheOtherDialogs) {
  ProgramWindows p(st, port, {});
  TForm2* help = helpWindowOf(p.main());
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->isVisible());
  p.main().Form8->show();
  p.main().action("Manual1")->trigger();
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->helpLanguage(), 0);
  EXPECT_EQ(help->ListBox1->count(), 72) << "the English manual's topics";
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(help, &activate);
  EXPECT_FALSE(p.main().Form8->isVisible()) << "formtotop on activation";
  // Another dialog coming to the front hides the help window in turn.
  p.main().formtotop(p.main().Form8);
  EXPECT_FALSE(help->isVisible());
}

TEST_F(HelpCommandsTest, TheUpdateNoticeComesAfterTheMainWindowIsShown) {
  for (const char* version : {"20991231", "20260421"}) {
    qputenv("TAVELON_SITE", "http://127.0.0.1:9");
    serverVersion = version;
    port.messages.clear();
    AppState state;
    ProgramWindows p(state, port, {});
    CommandRegistry r;
    registerHelpCommands(r, p, fakes());
    asked.clear();
    p.show();
    EXPECT_TRUE(asked.empty()) << "nothing is asked before the window is up";
    QTest::qWait(600);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "http://127.0.0.1:9/latestversion.txt"), 1);
    const bool newer = std::string(version) > help::kBuildDate;
    ASSERT_EQ(port.messages.size(), newer ? 1u : 0u) << version;
    if (newer) EXPECT_NE(port.messages[0].find("New free version of TAVELON"), std::string::npos);
    p.main().hide();
  }
}

namespace tavelon {

// A page that cannot be opened says so (F1 did nothing without a word on a system without a
// browser).
TEST(HelpOpen, APageThatCannotBeOpenedRaisesAnError) {
  try {
    openInBrowser("");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("could not be opened"), std::string::npos);
  }
}

}  // namespace tavelon
