// The one small interface through which core operations talk to the user: questions,
// information, the progress protocol, letting pending messages run, and showing results.
// The Qt program implements it with real windows, the CLI with stderr, tests with a script.
#pragma once
#include <string>

namespace tavelon {

class Bitmap;

enum class Answer { Yes, No, Ok, Cancel };
enum class Buttons { Ok, OkCancel, YesNo, YesCancel, YesNoCancel };

class UserPort {
 public:
  virtual ~UserPort() = default;

  // A confirmation box with the given buttons; returns the button pressed.
  virtual Answer confirm(const std::string& text, Buttons buttons) = 0;
  // An information box with an OK button.
  virtual void inform(const std::string& text) = 0;
  // The standard error box (the GUI) or stderr (the CLI).
  virtual void showError(const std::string& text) = 0;

  // Progress protocol: the operation sets AppState::progressLabel and progressTotal, then calls
  // progressStart (which clears the stop flag); progressReady when it ends, also after a stop.
  virtual void progressStart() = 0;
  virtual void progressReady() = 0;
  // Lets pending messages run (timers, the stop button, repainting); called once per frame.
  virtual void pump() = 0;
  // Optional finer progress for front ends that draw a bar by work done (the CLI).
  virtual void progressAdvance(int done, int total) {}

  // Shows a bitmap in the result window with its caption (the GUI); no-op elsewhere.
  virtual void showResult(const Bitmap& bitmap, const std::string& caption) {}
  // Shows a bitmap in the image window with its caption (the GUI); no-op elsewhere.
  virtual void showImage(const Bitmap& bitmap, const std::string& caption) {}
  // Shows a bitmap in the image window with a label written onto the shown picture (the
  // stacking overlay); elsewhere the same as showImage.
  virtual void showLabelled(const Bitmap& bitmap, const std::string& label) {
    showImage(bitmap, label);
  }
  // The image list changed (entries or marks): the GUI redraws its list box and caption.
  virtual void listChanged() {}
};

// A port that answers nothing and shows nothing: confirmations get the given default answer.
class SilentPort : public UserPort {
 public:
  explicit SilentPort(Answer answer = Answer::No) : answer_(answer) {}
  Answer confirm(const std::string&, Buttons) override { return answer_; }
  void inform(const std::string&) override {}
  void showError(const std::string&) override {}
  void progressStart() override {}
  void progressReady() override {}
  void pump() override {}

 private:
  Answer answer_;
};

}  // namespace tavelon
