// The manual's topic list, the short-reference and home-page checks, the information box and
// the update notice: what the Help menu and the start of the program do, without windows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/userport.h"

namespace tavelon::help {

// The build date of this version, compared with the version text of the web site.
inline constexpr const char* kBuildDate = "20260421";

// The topics of one manual: for each line containing "[==>]", its text and its position, the
// sum of the lengths of the lines before it, each counted with 2 for its line break, plus 66,
// kept as a 16-bit value (lieshelpfile).
struct Topics {
  std::vector<std::string> titles;
  std::vector<uint16_t> positions;
};
Topics lieshelpfile(const std::vector<std::string>& lines);

// The selection a click on topic k makes in the memo: start and length (ListBox1Click).
struct Selection {
  int start = 0, length = 0;
};
Selection topicSelection(const Topics& topics, int k);

// Splits a manual's text into lines (line ends "\n" or "\r\n").
std::vector<std::string> manualLines(const std::string& text);

// The host part of a site address ("http://example.org:8080/x" gives "example.org:8080").
std::string siteHost(const std::string& site);

// True when the server's version text sorts after the build date (ordinal comparison).
bool newerVersion(const std::string& serverText, const std::string& buildDate = kBuildDate);

// How the Help menu reaches the network and the browser; the program passes the real ones,
// tests loopback servers and recorders.
struct Services {
  std::function<bool(const std::string& url)> reachable;     // HEAD, redirects followed; throws
  std::function<std::string(const std::string& url)> fetch;  // GET of a short text; throws
  std::function<void(const std::string& target)> open;       // the browser's "open"
};
// The real services: libcurl with a timeout of at most 3 s and the given opener.
Services networkServices(std::function<void(const std::string&)> open, int timeoutMs = 3000);

// F1: opens helpBase + helpPage. A local help folder is opened at once without asking the
// network; an online one after "/whatsnew.htm" of the site answered 200 ("Sorry, " + host +
// " not found" when the check fails; nothing on another status). Without local pages and without
// a site it says that the short reference is not installed.
void shortReference(const std::string& site, const std::string& helpBase,
                    const std::string& helpPage, const Services& net, UserPort& ui);

// "Open TAVELON Homepage": the same check, then the site's root. Nothing without a site.
void homePage(const std::string& site, const Services& net, UserPort& ui);

// The lines of the information box ("Freeware without any warranty").
std::string infoText();

// The update notice: with a site, asks "/latestversion.txt"; when reachable, downloads it and
// informs the user when it is newer than the build date. Every failure is silent. Returns true
// when the notice was shown.
bool updateNotice(const std::string& site, const Services& net, UserPort& ui);

}  // namespace tavelon::help
