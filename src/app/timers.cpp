// The slide-show step and the synopsis check.
#include "app/timers.h"

#include "base/error.h"
#include "app/imagefiles.h"

namespace tavelon {

namespace {

// One move of the to-and-fro show: it turns at both ends of the list.
void bounce(AppState& st, int count) {
  int next = st.slidePosition + st.slideStep;
  if (next < 0) {
    st.slidePosition = 1;
    st.slideStep = 1;
  } else if (next >= count) {
    st.slidePosition = count - 2;
    st.slideStep = -1;
  } else {
    st.slidePosition = next;
  }
}

}  // namespace

int slideShowIndex(AppState& st) {
  const ImageList& l = st.list;
  int n = l.count();
  if (l.marked <= 1 || n == 0) return -1;
  if (st.slidePosition < 0 || st.slidePosition >= n) st.slidePosition = 0;
  if (st.slideStep != 1 && st.slideStep != -1) st.slideStep = 1;
  if (st.slideBackwards) {
    // Every entry is met within two passes; the bound only guards a list without marks.
    for (int guard = 0; guard < 2 * n + 2; ++guard) {
      if (l.isMarked(st.slidePosition)) {
        int found = st.slidePosition;
        bounce(st, n);
        return found;
      }
      bounce(st, n);
    }
    return -1;
  }
  for (int k = 0; k < n; ++k) {
    int i = (st.slidePosition + k) % n;
    if (l.lines[i].compare(0, 3, "[X]") == 0) {
      st.slidePosition = (i + 1 >= n) ? 0 : i + 1;
      return i;
    }
  }
  return -1;
}

SlideStep timer1Step(AppState& st) {
  SlideStep s;
  s.index = slideShowIndex(st);
  if (s.index < 0) return s;
  s.name = st.list.nameAt(s.index);
  try {
    loadimage(st, s.name);
    s.loaded = true;
  } catch (const Error& e) {
    s.error = e.what();
  }
  return s;
}

bool timer2NeedsRedraw(const AppState& st, int resultH, int resultV, int imageH, int imageV) {
  return st.synchronise && (resultH != imageH || resultV != imageV);
}

}  // namespace tavelon
