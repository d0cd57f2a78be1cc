// The result window's arithmetic without a window: zoom steps, the fit zoom, the picture size
// at a zoom, the scroll shift that keeps the view centred, the half-screen placement, the flip
// between result and colour depth map and the image coordinates of a click.
#pragma once
#include <cstdint>
#include <string>

namespace tavelon {

// The zoom steps of the "[ - ]" and "[ + ]" commands (result and image window alike):
// out: -25 above 100, -10 above 30, -5 above 5, else 0; in: +5 below 30, +10 below 100, else +25.
double zoomOutStep(double zoom);
double zoomInStep(double zoom);

// The zoom label text: the rounded zoom followed by "%".
std::string zoomLabel(double zoom);
// The caption of the fit command at a zoom: "[Set to 100%]" when zoom != 100, else
// "[Fit to window]".
std::string fitCaption(double zoom);

// The zoom that fits a w x h picture into a window of the given outer size: the window width
// less 28 pixels, then, when the height would exceed the window height less 70, that height.
// Never below 1, so that a tiny window or a huge picture cannot give a zero or negative zoom.
double fitWindowZoom(int windowWidth, int windowHeight, int w, int h);

// Round(size * zoom / 100): the shown width or height of a picture at a zoom.
int scaledSize(int size, double zoom);

// The scroll shift of a zoom step on the result window: Round(step * pictureSize * 0.005).
int resultScrollShift(double step, int pictureSize);

// The image pixel of a click at (X, Y) on the result picture: Round(X / (zoom / 100)).
int resultImageCoord(int pos, double zoom);

// Window placement on a screen below the main window.
struct WindowRect {
  int left = 0, top = 0, width = 0, height = 0;
};
// The result window at creation: right half of the screen.
WindowRect resultCreateRect(int screenWidth, int screenHeight, int mainHeight);
// The result window when it leaves the maximised state.
WindowRect resultHalfRect(int screenWidth, int screenHeight, int mainHeight);

// The flip command of the result window.
inline const char* kFlipResult = "[&Flip view=] Result";
inline const char* kFlipDepth = "[&Flip view=] Depth map";
enum class FlipTarget { None, ToResult, ToDepthMap };
// Which way the flip goes from the command's caption: to the result when it contains "map",
// else to the depth map when it contains "Result", else nowhere.
FlipTarget flipTarget(const std::string& flipCaption);
// Whether a double-click on the picture flips: not after averaging (kind 8).
bool dblClickFlips(uint8_t lastOperationKind);
// Whether a double-click on the second (3D) picture flips: kinds other than 0 and 8.
bool dblClick3DFlips(uint8_t lastOperationKind);

// Synopsis captions.
inline const char* kSynopsisOff = "[Synopsis =] OFF";
inline const char* kSynopsisOffAgain = "[Synopsis=] OFF";
inline const char* kSynopsisOn = "[Synopsis=]ON";

}  // namespace tavelon
