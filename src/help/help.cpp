// Topic lists of the manuals, the Help menu's checks and the update notice.
#include "help/help.h"

#include <exception>

#include "platform/net.h"

namespace tavelon::help {

// Finds the topics of a manual's text and decides whether help pages, the home page or an update
// notice are shown. manualLines splits a text into the lines that lieshelpfile scans, and
// topicSelection turns a chosen topic into a position and length. The network functions reach the
// outside only through Services and UserPort, so both can be replaced.
Topics lieshelpfile(const std::vector<std::string>& lines) {
  Topics t;
  uint32_t pos = 0;
  for (const std::string& line : lines) {
    if (line.find("[==>]") != std::string::npos) {
      // The position is the length of all earlier lines, each counted with 2 more, plus 66. If the
      // line "abc" comes before the first topic, that topic gets 3 + 2 + 66 = 71.
      t.positions.push_back(static_cast<uint16_t>(pos + 66));
      t.titles.push_back(line);
    }
    pos += static_cast<uint32_t>(line.size()) + 2;
  }
  return t;
}

Selection topicSelection(const Topics& topics, int k) {
  // An index outside the list, such as -1 for no choice, gives an empty selection.
  if (k < 0 || k >= static_cast<int>(topics.titles.size())) return {};
  return {topics.positions[k], static_cast<int>(topics.titles[k].size())};
}

std::vector<std::string> manualLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a last line without a line break this passes the end and stops the loop. A final line
    // break adds no empty line, but empty lines in between are kept.
    at = end + 1;
  }
  return lines;
}

std::string siteHost(const std::string& site) {
  size_t start = site.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = site.find_first_of("/?#", start);
  return site.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool newerVersion(const std::string& serverText, const std::string& buildDate) {
  // This compares text, not numbers: "9" ranks above "10", so both sides need the same fixed-width
  // form with the most significant part first. Equal texts are not newer.
  return serverText.compare(buildDate) > 0;
}

Services networkServices(std::function<void(const std::string&)> open, int timeoutMs) {
  Services s;
  s.reachable = [timeoutMs](const std::string& url) { return urlreachable(url, true, timeoutMs); };
  s.fetch = [timeoutMs](const std::string& url) { return httpGetText(url, timeoutMs, 4096); };
  s.open = std::move(open);
  return s;
}

namespace {

bool isLocal(const std::string& base) { return !base.empty() && base.front() == '/'; }

// The whatsnew check of F1 and the home page: true to go on.
bool siteAnswers(const std::string& site, const Services& net, UserPort& ui) {
  try {
    return net.reachable(site + "/whatsnew.htm");
  } catch (const std::exception&) {
    ui.confirm("Sorry, " + siteHost(site) + " not found", Buttons::Ok);
    return false;
  }
}

}  // namespace

void shortReference(const std::string& site, const std::string& helpBase,
                    const std::string& helpPage, const Services& net, UserPort& ui) {
  // A local base is opened at once, without asking the network or needing a site address.
  if (isLocal(helpBase)) {
    net.open(helpBase + helpPage);
    return;
  }
  if (site.empty() || helpBase.empty()) {
    ui.inform("The short reference is not installed (no folder tavelon_helpfiles beside the "
              "program and no site address in tavelon.ini).");
    return;
  }
  if (siteAnswers(site, net, ui)) net.open(helpBase + helpPage);
}

void homePage(const std::string& site, const Services& net, UserPort& ui) {
  if (site.empty()) return;
  if (siteAnswers(site, net, ui)) net.open(site + "/");
}

std::string infoText() {
  return "T A V E L O N \n\n\nPlease use only copies of your original images \nfor processing "
         "with this program.";
}

bool updateNotice(const std::string& site, const Services& net, UserPort& ui) {
  if (site.empty()) return false;
  const std::string url = site + "/latestversion.txt";
  std::string text;
  try {
    // Asked first, so the text is fetched only from an address that answers. Each of the two calls
    // has its own time limit when the services come from networkServices.
    if (!net.reachable(url)) return false;
    text = net.fetch(url);
  } catch (const std::exception&) {
    return false;  // an unreachable or failing server never bothers the user
  }
  if (!newerVersion(text)) return false;
  ui.inform("New free version of TAVELON available! Please\ndownload from " + siteHost(site) +
            " as soon as possible.");
  return true;
}

}  // namespace tavelon::help
