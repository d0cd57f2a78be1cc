// The program's one colour picker as the panels see it: the paint colour of the colour and
// brush dialog, listeners that take every new paint colour (the target and background colour
// panels), and a request by which an operation opens the dialog and is resumed once when the
// retouch editing ends. The colour dialog fills it in; the panels only read and ask.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "raster/bitmap.h"

namespace tavelon {

class ColourSource {
 public:
  Colour paintColour() const { return paint_; }
  // Sets the paint colour and hands it to every listener.
  void setPaintColour(Colour c);

  // A listener called with each new paint colour; returns an id for removeListener.
  int addListener(std::function<void(Colour)> fn);
  void removeListener(int id);

  // An operation of kind (its last-operation code) asks for a colour: the dialog is opened
  // (through the opener the dialog installed) and resume runs once when the editing ends.
  void requestColour(uint8_t kind, std::function<void()> resume);
  bool hasRequest() const { return static_cast<bool>(resume_); }
  uint8_t requestKind() const { return kind_; }
  // Called by the end of a retouch editing: runs and forgets a pending request.
  void resumeRequest();

  // Installed by the colour dialog: shows it for a request.
  std::function<void()> opener;

 private:
  Colour paint_ = 0;
  std::map<int, std::function<void(Colour)>> listeners_;
  int nextId_ = 1;
  std::function<void()> resume_;
  uint8_t kind_ = 0;
};

// The program's instance.
ColourSource& colourSource();

}  // namespace tavelon
