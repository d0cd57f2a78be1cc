// The progress protocol as core logic: what start, Ready and each one-second tick do to the
// label, the tick count, the bar, the count text and the stop flag, and when the watchdog
// ends the program. The progress window only shows these values.
#pragma once
#include <cstdint>
#include <string>

#include "app/appstate.h"

namespace tavelon {

class ProgressModel {
 public:
  explicit ProgressModel(AppState& st) : st_(st) {}

  // The shown operation word, the count text and the bar position in percent.
  const std::string& label() const { return label_; }
  const std::string& countText() const { return countText_; }
  int barPosition() const { return bar_; }
  int32_t ticks() const { return ticks_; }
  bool timerOn() const { return timerOn_; }

  // label := progress label; timer on; stop flag cleared; tick count 0.
  void start();
  // The window was shown: timer on, tick count 0, count text "0".
  void shown();
  // Returns true when the completion signal is to be played (the timer was on and the beep flag
  // is set); timer off, label empty, count text "0".
  bool ready();

  // Result of one timer tick.
  enum class TickResult { Counted, Skipped, Watchdog };
  // One tick of the one-second timer. While one of the program's own message boxes is open the
  // tick is skipped: the user is answering, the operation is not stuck. Otherwise the label is
  // refreshed, the tick counted, bar and count text set; when the count exceeds
  // total * 15 div 10 the stop flag is set, the timer switched off and Watchdog returned.
  TickResult tick();
  // Resets the tick count (the test runs of the stacking run do this between runs).
  void resetTicks() { ticks_ = 0; }

  // The program's own message boxes raise this while they are shown (nested boxes count).
  void messageBoxOpened() { ++boxesOpen_; }
  void messageBoxClosed() {
    if (boxesOpen_ > 0) --boxesOpen_;
  }
  int messageBoxesOpen() const { return boxesOpen_; }

 private:
  AppState& st_;
  std::string label_;
  std::string countText_ = "0";
  int bar_ = 0;
  int32_t ticks_ = 0;
  bool timerOn_ = false;
  int boxesOpen_ = 0;
};

// Raises the message-box counter for its lifetime (exception safe).
class MessageBoxScope {
 public:
  explicit MessageBoxScope(ProgressModel* m) : m_(m) {
    if (m_) m_->messageBoxOpened();
  }
  ~MessageBoxScope() {
    if (m_) m_->messageBoxClosed();
  }
  MessageBoxScope(const MessageBoxScope&) = delete;
  MessageBoxScope& operator=(const MessageBoxScope&) = delete;

 private:
  ProgressModel* m_;
};

// The watchdog message.
inline const char* kWatchdogMessage =
    "Oops - something went wrong - sorry!\n\rTAVELON will be stopped...";

}  // namespace tavelon
