// The CLI's user port: a progress bar on stderr, messages on stderr, fixed answers.
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
  start_ = std::chrono::steady_clock::now();
  clockRuns_ = true;
  pump();
}

void CliPort::pump() {
  if (stop_ && interrupted()) stop_->store(true);
}

void CliPort::endLine() {
  if (barShown_ && isatty(2)) std::fprintf(stderr, "\n");
  barShown_ = false;
}

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string clockText(double seconds) {
  const long long s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string progressText(const std::string& label, int done, int total, double seconds) {
  const int width = 30;
  const int shown = std::max(0, std::min(done, total));
  const int filled =
      total > 0 ? static_cast<int>(static_cast<long long>(width) * shown / total) : 0;
  std::string bar(filled, '#');
  bar.resize(width, '.');
  std::string text =
      label + " [" + bar + "] " + std::to_string(done) + "/" + std::to_string(total) + " frames";
  char rate[64] = "  -- frames/s  --:-- left";
  // A rate needs some time behind it (a run's first step can be done at once, as an alignment's
  // reference frame is); when all is done nothing is left, whatever the rate.
  if (done > 0 && seconds >= 0.2) {
    const double r = done / seconds;
    const char* format = r >= 10
                             ? "  %.0f frames/s  %s left"
                             : (r >= 1 ? "  %.1f frames/s  %s left" : "  %.2f frames/s  %s left");
    std::snprintf(rate, sizeof rate, format, r, clockText(std::max(0, total - done) / r).c_str());
  } else if (done >= total && total > 0) {
    std::snprintf(rate, sizeof rate, "  -- frames/s  0:00 left");
  }
  return text + rate;
}

void CliPort::progressAdvance(int done, int total) {
  if (quiet_ || !bar_ || total <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!clockRuns_) {
    start_ = now;
    clockRuns_ = true;
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string text = progressText(label_ ? *label_ : std::string(), done, total, seconds);
  // On a terminal the line is rewritten in place (the rest of a longer line cleared).
  if (isatty(2))
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  barShown_ = true;
}

void CliPort::progressReady() {
  endLine();
  clockRuns_ = false;
}

}  // namespace tavelon::cli
