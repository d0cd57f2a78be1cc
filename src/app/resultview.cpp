// Result window arithmetic: zoom steps, fit, placement, flip and click coordinates.
#include "app/resultview.h"

#include "raster/arith.h"

namespace tavelon {

// Turns zoom percentages, window sizes and captions into numbers and choices, keeping no state
// between calls. The step functions return a signed difference to add to the zoom, not a new zoom.
// scaledSize and resultImageCoord map in opposite directions, from picture to screen and back, up
// to rounding.
double zoomOutStep(double zoom) {
  if (zoom > 100) return -25;
  if (zoom > 30) return -10;
  if (zoom > 5) return -5;
  return 0;
}

double zoomInStep(double zoom) {
  if (zoom < 30) return 5;
  if (zoom < 100) return 10;
  return 25;
}

std::string zoomLabel(double zoom) {
  return std::to_string(Round(zoom)) + "%";
}

std::string fitCaption(double zoom) {
  return zoom != 100 ? "[Set to 100%]" : "[Fit to window]";
}

// A 2000 x 2000 picture in a 1028 x 770 window first gets (102800 - 2800) / 2000 = 50; its height
// of 1000 exceeds 700, so the zoom becomes (77000 - 7000) / 2000 = 35.
double fitWindowZoom(int windowWidth, int windowHeight, int w, int h) {
  if (w <= 0 || h <= 0) return 100;
  double zoom = static_cast<double>(Round((static_cast<double>(windowWidth) * 100 - 2800) / w));
  if (Round(zoom * h / 100) > windowHeight - 70)
    zoom = static_cast<double>(Round((static_cast<double>(windowHeight) * 100 - 7000) / h));
  return zoom < 1 ? 1 : zoom;
}

int scaledSize(int size, double zoom) {
  return static_cast<int>(Round(size * zoom / 100));
}

// The factor is half of one percent: a step of 10 lengthens an 800 pixel side by 80, and half of
// that, 40, is the shift.
int resultScrollShift(double step, int pictureSize) {
  return static_cast<int>(Round(step * pictureSize * 0.005));
}

int resultImageCoord(int pos, double zoom) {
  return static_cast<int>(Round(pos / (zoom / 100)));
}

WindowRect resultCreateRect(int screenWidth, int screenHeight, int mainHeight) {
  return {screenWidth / 2, mainHeight + 1, screenWidth / 2, screenHeight - mainHeight - 30};
}

WindowRect resultHalfRect(int screenWidth, int screenHeight, int mainHeight) {
  return {screenWidth / 2, mainHeight + 1, screenWidth / 2 - 1, screenHeight - mainHeight - 30};
}

FlipTarget flipTarget(const std::string& flipCaption) {
  if (flipCaption.find("map") != std::string::npos) return FlipTarget::ToResult;
  if (flipCaption.find("Result") != std::string::npos) return FlipTarget::ToDepthMap;
  return FlipTarget::None;
}

bool dblClickFlips(uint8_t kind) {
  return kind != 8;
}
bool dblClick3DFlips(uint8_t kind) {
  return kind != 0 && kind != 8;
}

}  // namespace tavelon
