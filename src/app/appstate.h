// The main window's shared state as one core object: the start values of every variable,
// the 24 shared bitmaps by role, the depth palette, the image list, the stop and cache flags.
// One instance, owned by the application and passed by reference.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/imagelist.h"
#include "app/metadata.h"
#include "raster/bitmap.h"

namespace tavelon {

// What an engine keeps in the shared state between runs, in its own form (the frame pass keeps
// its score maps there). The shell owns it and drops it when the program closes; only the
// engine that made it looks inside.
struct EngineCache {
  virtual ~EngineCache() = default;
};

// The 24 shared bitmaps, by role. All 24-bit unless an operation changes that.
struct SharedBitmaps {
  Bitmap current;      // the frame last loaded by loadimage
  Bitmap result;       // the stacked result, shown in the result window
  Bitmap colourDepth;  // the coloured depth map ("map#" file, flip view)
  Bitmap levelMap;     // internal depth map: byte 2 level (127 unknown), byte 0 its score
  std::array<Bitmap, 3> filter;  // fine, medium, coarse filter results
  std::array<Bitmap, 3> best;    // fine, medium, coarse best-score maps
  Bitmap threshold;    // threshold image
  Bitmap lastScore;    // last-score map
  Bitmap mean, darkest, brightest, background;
  Bitmap overlay;      // result mixed with the colour depth map
  std::array<Bitmap, 7> work;  // work space of the 3D window and the image window
};

// Kinds of the last main-window operation, read by the result window and the colour dialog.
enum OperationKind : uint8_t {
  kOpAddImages = 0, kOpStacking = 1, kOpColourStacking = 2, kOpSetBackground = 5,
  kOpAveraging = 8, kOpAddSubtract = 9, kOpWhiteBalance = 10
};

// "Use as stacking background": the kind numbers the composition reads.
enum BackgroundKind : uint8_t {
  kBgDarkest = 0, kBgBrightest = 1, kBgMean = 2, kBgDarkBright = 3, kBgLastImage = 4, kBgColour = 5
};

// The aligner of the alignment command and of "Align " in stacking ("[Alignment method]").
enum class AlignMethod : uint8_t { Classic, Precise };

struct AppState {
  // ---- image list, image files and output naming ----
  ImageList list;                 // entries, marked count, list folder
  std::string lastSaveFolder;     // initial folder of the result and depth-map save dialogs
  std::string outputPrefix = "qv";
  std::string saveAs = "asis";    // "asis", ".bmp", ".jpg", ".gif" or ".png"
  bool saveAsOriginal = true;     // "[Save as]= Original": afterloading takes the extension
  std::string originalNamePart;   // "_" + first marked name without extension, or empty
  std::string lastGeneratedName;  // file name of the last file written by savejpg
  std::string loadedName;         // file name of the last loaded file
  MetadataSettings metadata;     // what the next saved file carries of its source picture
  bool gifFlag = false;
  uint16_t imageWidth = 0, imageHeight = 0;  // size of the current image / the series
  bool timeStamp = false;         // "[Name with time stamp]"
  bool addOriginalName = false;   // "[Add original name to qv file]"
  bool sortFiles = true;          // "[Sort files alphabetically]"
  bool startedWithFiles = false;

  // ---- series operations: their options, cache flags and what the last one left ----
  bool exportSteps = false;       // "[Export stacking steps]"
  bool saveDepthMap = false;      // "Save depth map" check box
  uint8_t skipCount = 0;          // 0, 1, 2, 4 or 9
  uint8_t backgroundKind = kBgMean;
  Colour targetColour = 0;        // colour of the target-colour panel PnTarget
  bool resizeDuringAlignment = true;  // "Resizeduringalignment1": On
  bool rotationCheck = false;         // "CheckrotationwalignmentOff1": Off
  AlignMethod alignMethod = AlignMethod::Classic;  // "Alignmentmethod1": Classic
  bool scored = false;            // the maps belong to the current list, marks and parameters
  bool backgroundReady = false;   // the background image belongs to them
  bool depthMapPresent = false, stackResultPresent = false;
  uint16_t framesInLastStack = 0;
  uint8_t lastOperationKind = kOpAddImages;
  uint16_t subfoldersSelected = 0;  // batch stacking of subfolders
  bool batchRun = false;
  uint16_t batchCounter = 0;

  // ---- progress protocol: set by the operation before it calls UserPort::progressStart ----
  std::string progressLabel;
  uint16_t progressTotal = 0;
  std::atomic<bool> stop{false};  // set by "Stop image processing", polled once per frame
  bool beepWhenDone = false;

  // ---- windows: image-window zoom, synopsis, screen colour, selection, slide show ----
  double zoom = 100;              // zoom of the image window, percent
  bool synchronise = false;       // the result window follows the image window
  uint8_t cropRatio = 0;
  Colour screenColour = makeColour(16, 32, 64);  // main, image and result window colour
  int markedOrdinal = 0;          // marked entries from the top down to the selected one
  int32_t slidePosition = 0, slideStep = 1;
  bool slideBackwards = true;     // slide show "Go backwards" (else "Jump to 1st image")

  // ---- language and help ----
  bool decimalComma = true;       // off when the system decimal separator is "."
  char helpLetter = 'd';
  std::string helpBase, helpPage;

  // ---- shared bitmaps ----
  SharedBitmaps bm;
  // 257 entries of (blue, green, red); entry 256 is the grey of unknown levels.
  std::array<std::array<uint8_t, 3>, 257> depthPalette{};
  // The engine's own form of maps it keeps between runs (see EngineCache).
  std::unique_ptr<EngineCache> engineCache;

  AppState();
  // Clears the scored and background-ready flags (every change of the list or the marks).
  void invalidateCache() { scored = false; backgroundReady = false; }
};

// Fills the depth palette: 0..127 (0, 255-i, 255-2i), 128..255 (i-127, 255-i, 0), 256 grey.
void machfarbcode(std::array<std::array<uint8_t, 3>, 257>& palette);

}  // namespace tavelon
