// The CLI's user port: a progress bar on stderr, messages on stderr, fixed answers.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/cli.h"

namespace tavelon::cli {

namespace {
std::string flat(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}
}  // namespace

Answer CliPort::confirm(const std::string& text, Buttons) {
  if (!quiet_)
    std::fprintf(stderr, "%s -> %s\n", flat(text).c_str(),
                 answer_ == Answer::Yes ? "yes" : (answer_ == Answer::Ok ? "ok" : "no"));
  return answer_;
}

void CliPort::inform(const std::string& text) {
  if (!quiet_) std::fprintf(stderr, "%s\n", flat(text).c_str());
}

void CliPort::showError(const std::string& text) {
  std::fprintf(stderr, "tavelon-cli: %s\n", flat(text).c_str());
}

void CliPort::progressStart() {
  barShown_ = false;
  pump();
}

void CliPort::pump() {
  if (stop_ && interrupted()) stop_->store(true);
}

void CliPort::endLine() {
  if (barShown_ && isatty(2)) std::fprintf(stderr, "\n");
  barShown_ = false;
}

void CliPort::progressAdvance(int done, int total) {
  if (quiet_ || total <= 0) return;
  const int width = 30;
  int filled = static_cast<int>(static_cast<long long>(width) * done / total);
  std::string bar(filled, '#');
  bar.resize(width, '.');
  std::fprintf(stderr, "\r%s [%s] %d/%d", label_ ? label_->c_str() : "", bar.c_str(), done, total);
  if (!isatty(2)) std::fprintf(stderr, "\n");
  std::fflush(stderr);
  barShown_ = true;
}

void CliPort::progressReady() {
  endLine();
}

}  // namespace tavelon::cli
