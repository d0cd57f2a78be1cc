// The enhancement window without a window: its check boxes and field texts, the numbers read
// from them when a run starts, "Test" (every checked operation in the window's fixed order on a
// fresh copy of the picture) and "Apply" on the tested picture or on every marked image.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "corrections/resize.h"
#include "raster/bitmap.h"

namespace tavelon {

// The window's check boxes and field texts as typed (defaults as the window starts). Channel
// triples run red, green, blue, as the window lists them.
struct EnhanceParams {
  // CBmedian "Median filter": EdCut, EdMedRad, EdMed.
  bool median = false;
  std::string medianCut = "15", medianRadius = "1", medianStrength = "100";
  // CBsharp "Sharpen / smooth": Edsharp (percent, negative smooths), Edrad.
  bool sharpen = false;
  std::string sharpenAmount = "30", sharpenRadius = "1";
  // CBGamma: Edgamma, a real number with either decimal mark.
  bool gamma = false;
  std::string gammaText = "1,1";
  // CBbright: Edbright. CBShadow: EdShadows.
  bool brightness = false, shadows = false;
  std::string brightnessText = "10", shadowsText = "-5";
  // CBBrtCont "Light contrast": Edcont. CBdrkCont "Dark contrast": EdDRKCont.
  bool lightContrast = false, darkContrast = false;
  std::string lightContrastText = "15", darkContrastText = "20";
  // CBSat: Edsat.
  bool saturation = false;
  std::string saturationText = "110";
  // CBRoff, CBGOff, CbBoff: EdRoff, EdGoff, EdBOff.
  std::array<bool, 3> offset{};
  std::array<std::string, 3> offsetText{"0", "0", "0"};
  // CBRsat, CBGsat, CBBsat: EdRsat, EdGsat, EdBsat.
  std::array<bool, 3> gain{};
  std::array<std::string, 3> gainText{"103", "103", "103"};
  // CBrotate "Rotate by": Edangle in degrees, read with the system's decimal separator.
  bool rotate = false;
  std::string angleText = "90";
  // CBMirror "Flip": flipRows when RBhori ("vertically ---", the rows reversed) is checked,
  // else RBverti ("horizontally  |   ", each row mirrored).
  bool flip = false, flipRows = false;
  // CBnegativ.
  bool negative = false;
  // CBResize, with the resize dialog's radio buttons and Edsize.
  bool resize = false;
  ResizeMode resizeMode = ResizeMode::Percent;
  std::string resizeText = "50";
  // CBAll "Apply to all marked images".
  bool applyToAll = false;
};

// The numbers of the checked operations, read from the texts when a run starts (unchecked
// operations are empty and their texts are not read).
struct EnhanceValues {
  struct Median {
    uint8_t cut;  // EdCut taken as a byte
    int radius, strength;
  };
  struct Sharpen {
    int amount, radius;  // the radius held to 1..10
  };
  struct Resize {
    ResizeMode mode;
    int value;  // Edsize
  };
  std::optional<Median> median;
  std::optional<Sharpen> sharpen;
  std::optional<double> gamma;
  std::string gammaText;  // Edgamma with its decimal mark adapted: what the field shows next
  std::optional<int> brightness, shadows, lightContrast, darkContrast, saturation;
  std::array<std::optional<int>, 3> offset, gain;  // red, green, blue
  std::optional<double> angle;
  std::optional<bool> flipRows;  // set when flipping
  bool negative = false;
  std::optional<Resize> resize;
};

// Reads the fields of the checked operations. Throws ConversionError for a text that is not a
// number and tavelon::Error for a negative median radius, before anything is changed.
EnhanceValues enhanceValues(const EnhanceParams& p, bool decimalComma);

// EdradChange: the text the sharpen radius field takes: "1" for 0 or less, "10" above 10;
// nothing for other values and for texts that are not numbers.
std::optional<std::string> correctSharpenRadius(const std::string& text);

// What a test did, for the windows.
struct TestOutcome {
  // The result window shows the picture at its own size, unstretched.
  bool resized = false;
  int width = 0, height = 0;             // of the work bitmap now
  std::optional<std::string> gammaText;  // the gamma field's new text when gamma was checked
};

// "Test": work := 24-bit copy of source, then in this order each checked operation: median
// filter, sharpen/smooth, gamma, brightness, shadows, light contrast, dark contrast, saturation,
// red, green, blue offsets, red, green, blue gains, rotation, flip (undo, when given, takes the
// picture before it), negative, resize (by the resize dialog's percentage for the source's size,
// to Round(W p / 100) x Round(H p / 100) of the picture after a quarter turn). histogram, when
// given, receives drawhistogram of the result. The target size is checked first: below 1 or
// above 65535 a side throws tavelon::Error with work and undo unchanged.
TestOutcome enhancetest(const EnhanceValues& v, const Bitmap& source, Bitmap& work,
                        Bitmap* undo = nullptr, Bitmap* histogram = nullptr);
// The same from the texts: reads them first (ConversionError with nothing changed).
TestOutcome enhancetest(const EnhanceParams& p, bool decimalComma, const Bitmap& source,
                        Bitmap& work, Bitmap* undo = nullptr, Bitmap* histogram = nullptr);

// What "Apply" did.
struct EnhanceReport {
  bool cancelled = false;            // Cancel to the overwrite question: nothing written
  std::vector<std::string> written;  // file names written, in order
  std::string caption;               // one image: "TAVELON Result:" + the name used
  bool stopped = false;              // the stop flag ended the series early
  bool uncheckApplyToAll = false;    // the series ran: "Apply to all marked images" unchecks
};

// The image window's bitmaps a series run leaves its last picture in (all optional).
struct EnhanceBitmaps {
  Bitmap* work = nullptr;
  Bitmap* undo = nullptr;
  Bitmap* histogram = nullptr;
};

// "Apply" on the tested picture work. When the image loaded last has "qv", "enh", "slice" or
// "clip" and the save extension in its name, asks "Overwrite " + name + "?" (Yes, No, Cancel):
// Yes writes under that name, No under nextenhname, Cancel writes nothing. Other names always
// get nextenhname. The written file is added unmarked at the top of the list unless it is
// there; the result image takes a copy of work. Save errors propagate.
EnhanceReport applyOne(AppState& st, UserPort& ui, const Bitmap& work);

// The work on one marked entry (index) of the series: loads it into the current image, tests
// it into work (undo and histogram of into, when given), saves work as "enh" + its name and
// makes the entry "[X] " + the written name, which it returns.
// The entry's file is read from frameFolder (empty: the list folder).
std::string enhanceEntry(const EnhanceValues& v, AppState& st, UserPort& ui, int index,
                         Bitmap& work, const EnhanceBitmaps& into = {},
                         const std::string& frameFolder = {});

// "Apply" with "Apply to all marked images": reads the fields once (ConversionError before
// anything), then for every entry from the top while the stop flag is clear, each marked one is
// loaded into the current image, tested, saved as "enh" + its name and its entry becomes
// "[X] " + the written name. Progress "Enhancing..." over the marked count; clears the scored
// flag. Load and save errors propagate (the progress window is closed first); files written so
// far and their entries stay.
EnhanceReport applyAllMarked(const EnhanceParams& p, AppState& st, UserPort& ui,
                             const EnhanceBitmaps& into = {}, const std::string& frameFolder = {});

// The captions the run shows.
inline constexpr const char* kEnhanceTestCaption = "TAVELON: Test  E n h a n c e m e n t";
inline constexpr const char* kEnhanceProgressLabel = "Enhancing...";
inline constexpr const char* kEnhanceResultCaption = "TAVELON Result:";

}  // namespace tavelon
