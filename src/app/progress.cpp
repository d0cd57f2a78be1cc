// The progress protocol: start, Ready and the one-second tick with its watchdog.
#include "app/progress.h"

namespace tavelon {

void ProgressModel::start() {
  label_ = st_.progressLabel;
  timerOn_ = true;
  st_.stop = false;
  ticks_ = 0;
}

void ProgressModel::shown() {
  timerOn_ = true;
  ticks_ = 0;
  countText_ = "0";
}

bool ProgressModel::ready() {
  // The timer state is read before it is cleared, so a second call in a row gives no beep.
  bool beep = timerOn_ && st_.beepWhenDone;
  timerOn_ = false;
  label_.clear();
  countText_ = "0";
  return beep;
}

ProgressModel::TickResult ProgressModel::tick() {
  if (!timerOn_ || boxesOpen_ > 0) return TickResult::Skipped;
  label_ = st_.progressLabel;
  ++ticks_;
  const int64_t total = st_.progressTotal;
  // The + 1 avoids dividing by zero: with a total of 9, tick 9 shows 90.
  bar_ = static_cast<int>(static_cast<int64_t>(ticks_) * 100 / (total + 1));
  countText_ = std::to_string(ticks_) + "/" + std::to_string(total);
  // Integer division rounds the limit down: a total of 5 allows 7 ticks and the eighth stops the
  // run.
  if (ticks_ > total * 15 / 10) {
    st_.stop = true;
    timerOn_ = false;
    return TickResult::Watchdog;
  }
  return TickResult::Counted;
}

}  // namespace tavelon
