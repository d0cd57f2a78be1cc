// The shared colour picker state: paint colour, listeners and the pending colour request.
#include "app/coloursource.h"

namespace tavelon {

void ColourSource::setPaintColour(Colour c) {
  paint_ = c;
  // A listener may remove itself while it runs: walk a copy.
  auto copy = listeners_;
  for (auto& [id, fn] : copy)
    if (fn) fn(c);
}

int ColourSource::addListener(std::function<void(Colour)> fn) {
  listeners_[nextId_] = std::move(fn);
  return nextId_++;
}

void ColourSource::removeListener(int id) {
  listeners_.erase(id);
}

void ColourSource::requestColour(uint8_t kind, std::function<void()> resume) {
  kind_ = kind;
  resume_ = std::move(resume);
  if (opener) opener();
}

void ColourSource::resumeRequest() {
  if (!resume_) return;
  std::function<void()> fn = std::move(resume_);
  resume_ = nullptr;
  fn();
}

ColourSource& colourSource() {
  static ColourSource source;
  return source;
}

}  // namespace tavelon
