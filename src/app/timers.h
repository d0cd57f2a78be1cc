// The main window's two timers as core logic: Timer1 makes one slide-show step over the marked
// entries, Timer2 decides whether the image window is to be redrawn so that the result window
// follows it (synopsis). The Qt timers only call these.
#pragma once
#include <string>

#include "app/appstate.h"

namespace tavelon {

// One slide-show step: nothing (index -1) unless more than one entry is marked. Moves the
// slide-show position and step ("Go backwards" runs to and fro, else it jumps back to the
// first marked entry after the last) and loads the found entry into the current image.
struct SlideStep {
  int index = -1;    // the entry to select, or -1
  std::string name;  // its file name
  bool loaded = false;
  std::string error;  // why it could not be loaded
};
SlideStep timer1Step(AppState& st);
// The index that the step selects, with the position and step moved; no loading.
int slideShowIndex(AppState& st);

// Timer2: true when the synchronise flag is set and the result window's scroll position
// differs from the image window's in either direction.
bool timer2NeedsRedraw(const AppState& st, int resultH, int resultV, int imageH, int imageV);

}  // namespace tavelon
