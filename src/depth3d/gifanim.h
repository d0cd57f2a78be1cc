// Animated GIF files of the marked series (the looping extension, one delay for every frame,
// a colour map per frame, "Go backwards" returning through the series) and the slide show's
// dialog rules and step.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "raster/bitmap.h"

namespace tavelon {

// The settings of the animated-GIF dialog.
struct GifParams {
  std::string intervalText = "100";  // edInterval: milliseconds per frame, as typed
  bool backwards = true;             // RBSlideback "Go backwards", else RB1st "Jump to 1st image"
};

// The entries the animation shows, in order: every entry beginning with "[X] ", then, with
// "Go backwards", the marked entries from the end of the list up while more than two frames
// remain to be matched (so 1 ... n, n, n - 1, ..., 3).
std::vector<int> gifFrameOrder(const ImageList& list, bool backwards);

// The frame delay in hundredths of a second: the interval's integer value div 10, kept as a
// 16-bit value. A text that is not an integer throws ConversionError.
uint16_t gifDelay(const std::string& intervalText);

// Writes an animation frame by frame through giflib: the logical screen takes the first
// frame's size (later frames are cut to it), the first frame carries the looping application
// extension (endless), every frame a graphic control extension with the delay and its own
// colour map (the exact colours when there are at most 256, else a median cut).
class GifAnimationWriter {
 public:
  GifAnimationWriter(const std::string& path, uint16_t delay);
  ~GifAnimationWriter();
  GifAnimationWriter(const GifAnimationWriter&) = delete;
  GifAnimationWriter& operator=(const GifAnimationWriter&) = delete;
  void addFrame(const Bitmap& frame);
  int frames() const { return frames_; }
  // Closes the stream and puts the file in place. Throws FileError (no frame, write error).
  void finish();

 private:
  struct Impl;
  Impl* impl_;
  int frames_ = 0;
};

// MakeGIF: progress "Generating animated GIF" over 2 x marked - 2 frames ("Go backwards") or
// the marked count; loads each entry of gifFrameOrder with loadimage and adds it as a frame;
// writes list folder + name (through a temporary file); inserts "[_] " + name at the top unless
// listed; sets the GIF flag. Returns the written path, which the image window shows animated.
// A frame that cannot be read ends it with its FileError and writes nothing.
// The frames are read from frameFolder (empty: the list folder).
std::string MakeGIF(AppState& st, UserPort& ui, const std::string& name, const GifParams& params,
                    const std::string& frameFolder = {});

// The dialog's "Go": fewer than two marked entries give "No marked images (at least 2)..."
// and write nothing (empty result); otherwise MakeGIF.
std::string generateAnimatedGif(AppState& st, UserPort& ui, const std::string& name,
                                const GifParams& params, const std::string& frameFolder = {});

// The slide show. The interval field of its dialog: a text that compares below "1" or above
// "9999" as a string becomes "100" (so "10000" passes, "0", "-5" and "" do not).
std::string slideIntervalText(const std::string& text);

// "Start slide show": with fewer than two marked entries the message above and nothing else
// (allowed false). Otherwise the timer's interval := the interval text's integer value and the
// timer toggles; the slide-show running flag follows.
struct SlideToggle {
  bool allowed = false;
  bool running = false;  // the timer's state after the command
  int interval = 0;      // milliseconds
};
SlideToggle toggleSlideShow(const AppState& st, UserPort& ui, bool running,
                            const std::string& intervalText);

// One tick of the slide show: the step of the main window's Timer1 (the next marked entry,
// forwards with a jump back to the first or to and fro), the entry loaded into the current
// image and shown in the image window with the caption "TAVELON: I m a g e  " + name. An entry
// that cannot be read is reported through ui.showError. Returns the selected index or -1.
int slideShowStep(AppState& st, UserPort& ui);

}  // namespace tavelon
