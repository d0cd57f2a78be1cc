// Start values of the shared state and the depth palette.
#include "app/appstate.h"

namespace tavelon {

void machfarbcode(std::array<std::array<uint8_t, 3>, 257>& p) {
  for (int i = 0; i < 128; ++i) p[i] = {0, uint8_t(255 - i), uint8_t(255 - 2 * i)};
  for (int i = 128; i < 256; ++i) p[i] = {uint8_t(i - 127), uint8_t(255 - i), 0};
  p[256] = {127, 127, 127};
}

AppState::AppState() {
  machfarbcode(depthPalette);
  helpPage = std::string("form1_") + helpLetter + ".htm";
}

}  // namespace tavelon
