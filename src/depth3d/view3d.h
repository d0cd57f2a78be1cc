// The 3D window's run for the plain projection: its fields, the angle corrections, the names of
// the generated views, sinking pixels without a usable score to the far end, one projected
// view pair, and "Go" with its stepwise rotation series.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"
#include "base/random.h"
#include "depth3d/projection.h"
#include "depth3d/relief.h"
#include "depth3d/stereo.h"
#include "raster/bitmap.h"

namespace tavelon {

// The fields of "TAVELON 3D display" as typed, with their start values. Integer fields:
// zLength, seam, distance, repeats, minScore and the relief fields; the others are reals
// with ".". They are read when a run starts.
struct View3dParams {
  std::string zLength = "40";             // Edzf "Length of Z axis " (% of image height)
  std::string seam = "1";                 // Edseam "Enlarge pixel depth"
  std::string perspective = "0";          // Edperspect "Perspective (%)"
  std::string x = "0", y = "0", z = "0";  // Edx, Edy, Edz: degrees
  bool stepwise = false;                  // CBStep "Stepwise rotation"
  char axis = 'y';                        // RBx, RBy, RBz: 'x', 'y' or 'z'
  std::string step = "1";                 // Edstep "Feed rate"
  std::string repeats = "6";              // Edrepeats "Repeats"
  bool mean = true;                       // CbAverage "Mean": every pixel drawn, background image
  bool colour = false;                    // CBCol "Colour": background = the colour bar
  Colour background = makeColour(192, 192, 192);  // PNbg, silver at start
  bool bottom = true;                             // BGBottom "Bottom" (false: BGMid "Mid")
  bool stereo = true;                             // CB2images "Stereo"
  std::string viewingAngle = "3";                 // EdAspect "Viewing angle "
  std::string distance = "0";                     // EdRLshift "Distance"
  bool relief = false;                            // cbshadow "Relief"
  ReliefParams reliefFields;                      // TFormRelief
  std::string minScore = "1";                     // the main window's EdMinCont
};

// The numbers of the fields that stay fixed during a run.
struct View3dValues {
  int zLength = 40, seam = 1, distance = 0, repeats = 6, minScore = 1;
  double perspective = 0;  // Edperspect / 100
  double viewingAngle = 3, step = 1;
  uint8_t threshold = 3;  // 3 * EdMinCont as a byte
  ReliefValues relief;
};
// Reads every field (also Edx, Edy, Edz); a text that is not a number throws ConversionError.
View3dValues view3dValues(const View3dParams& p);

// The number with "00" in front when it is at most 9 and "0" when at most 99: 5 -> "005",
// 45 -> "045", 7.5 -> "007.5".
std::string threedigits(double v);

// Edx, Edy, Edz in turn: a value of at least 360 is written as threedigits(value - 360), then a
// value below 0 as threedigits(value + 360); fields that need no correction keep their text.
void checknumbers(View3dParams& p);

// The parameter part of a view's name: "zax" + Edzf ["_per" + Edperspect] + "_pd" + Edseam +
// "_vie" + EdAspect ["_dst" + EdRLshift] ["_" + threedigits(pass)] + "_x" + Edx + "_y" + the
// number text of angleY + "_z" + Edz + saveAs. Texts as typed.
std::string viewname(const View3dParams& p, double angleY, int passCounter,
                     const std::string& saveAs);

// Pixels whose score is below t go to the far end: for rows 3..H-3 and columns 3..W-4, score
// := min(3t + 1, 255) and level := 255.
void sinkbackground(Bitmap& levelMap, uint8_t threshold);

// The projection's numbers for one pass: angles x and z from the fields as they are now, the
// vertical angles of the right (y1) and left (y2) view given.
ProjectionSetup projectionSetup(const View3dParams& p, const View3dValues& v, double angleY1,
                                double angleY2);

// The picture the views start from: the background image (black when its size is not the
// result's), filled with the colour bar's colour when "Colour" is checked.
Bitmap viewBackground(const AppState& st, const View3dParams& p, int width, int height);

// The right view (and the left view when stereo) of one pass.
struct ProjectedViews {
  Bitmap right, left;
};
// Projects colourSource (the result, possibly with relief) by levelMap for the view angles
// angleY1 (right) and angleY2 (left) and the window's other fields. Throws ConversionError for
// a field that is not a number, SizeError for maps that do not match, Error as
// projectionGeometry.
ProjectedViews projectResult(const AppState& st, const View3dParams& p, const Bitmap& colourSource,
                             const Bitmap& levelMap, double angleY1, double angleY2);
// The same for st.bm.result and st.bm.levelMap.
ProjectedViews projectResult(const AppState& st, const View3dParams& p, double angleY1,
                             double angleY2);

// The stereo outputs of a pass: the pass's two views and the names the run prepared for them
// (right and left view, viewname(Edy), viewname of the mean angle); returns the files it wrote.
// Without one a stereo pass saves its right view as a plain pass does.
using StereoOutput =
    std::function<std::vector<std::string>(AppState&, UserPort&, const View3dParams&, StereoPass&)>;

// One pass's views written: with stereo and an output for it, the stereo outputs under the
// names viewName gives for the angles (right y1, left y2, the field's angle, their mean; the
// first two with the output prefix); otherwise the right view saved as a plain pass, listed
// and shown. Appends the files written to written.
void writePassViews(AppState& st, UserPort& ui, const View3dParams& p, ProjectedViews& views,
                    const std::function<std::string(double angleY)>& viewName, double y1,
                    double y2, const StereoOutput& stereo, std::vector<std::string>& written);

// The information text when there is nothing to project.
extern const char* const kNo3dSource;

// "Info: Depth maps and 3D views " of the main window: its three lines (breaks as LF CR) in an
// information box.
extern const char* const kInfo3dViews;
void Generate3Dviews1Click(UserPort& ui);

// EdrepeatsChange: a non-zero integer checks "Stepwise rotation", 0 or a text that is no
// integer unchecks it.
bool stepwiseForRepeats(const std::string& repeatsText);

// What one run did.
struct View3dReport {
  bool ran = false;
  std::vector<std::string>
      written;  // files written by the passes (and the stereo outputs), in order
  int passes = 0;
  bool stopped = false;
};

// "Go" in projection mode: without a stacked image and depth map an information box and
// nothing else. Reads every field first (ConversionError before anything changes) and refuses
// a negative seam, views beyond 21 845 x 65 535 pixels and perspective with a Z axis of 0
// pixels (Error). Then the progress protocol ("Generating 3D views"), sinkbackground on the
// run's copy of the level map (with "Bottom" and not "Colour"), and the passes: relief when
// checked (it leaves "Colour" checked on grey 127), angles, checknumbers, the projection, the
// name, saving and listing the view (or the stereo outputs), and the next angle of a stepwise
// series. The series ends after Edrepeats + 1 passes, without "Stepwise rotation" after one,
// or when the stop flag is set. p keeps the fields as the window shows them afterwards.
View3dReport BnGo3DClick(AppState& st, UserPort& ui, View3dParams& p, Random& rng,
                         const StereoOutput& stereo = {});

}  // namespace tavelon
