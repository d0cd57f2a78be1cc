// The resize dialog's sizes and percentage.
#include "corrections/resize.h"

#include "base/error.h"
#include "raster/arith.h"

namespace tavelon {

// Works out the resize dialog's labels, new size and mean percentage for one image. The overload
// with the field text converts it and calls this one, while resizedsize applies a finished
// percentage to a picture's size. An image without pixels skips the switch, so nothing is divided
// by zero and the defaults stay.
ResizeDialog resizedialog(int W, int H, ResizeMode mode, int v) {
  ResizeDialog d;
  d.originalText = std::to_string(W) + " * " + std::to_string(H);
  if (W > 0 && H > 0) {
    switch (mode) {
      case ResizeMode::Percent:
        // The product is formed in 64 bits because W * v can exceed an int.
        d.newWidth = static_cast<int>(Round(static_cast<double>(int64_t{W} * v) / 100));
        d.newHeight = static_cast<int>(Round(static_cast<double>(int64_t{H} * v) / 100));
        break;
      case ResizeMode::Width:
        d.newWidth = toword(v);
        d.newHeight = static_cast<int>(Round(H * (static_cast<double>(d.newWidth) / W)));
        break;
      case ResizeMode::Height:
        d.newHeight = toword(v);
        d.newWidth = static_cast<int>(Round(W * (static_cast<double>(d.newHeight) / H)));
        break;
    }
    // For 300 x 200 set to width 150, the height becomes 100 and this gives 25 + 25 = 50.
    d.percent =
        (static_cast<double>(d.newWidth) / W) * 50 + (static_cast<double>(d.newHeight) / H) * 50;
  }
  d.newSizeText = std::to_string(d.newWidth) + " * " + std::to_string(d.newHeight);
  return d;
}

ResizeDialog resizedialog(int W, int H, ResizeMode mode, const std::string& sizeText) {
  return resizedialog(W, H, mode, strToInt(sizeText));
}

ResizeSize resizedsize(int W, int H, double percent) {
  return {static_cast<int>(Round((W * percent) / 100)),
          static_cast<int>(Round((H * percent) / 100))};
}

}  // namespace tavelon
