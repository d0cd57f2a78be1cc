// The arithmetic of the resize dialog: the new size from a percentage, a width or a height, the
// two size labels, the resize percentage (the mean of the two scale factors) and the size the
// enhancement test resizes to with that percentage.
#pragma once
#include <string>

namespace tavelon {

// The dialog's radio buttons: "Set size as percentage of original" (RBpercent), "Set image width
// to (pixels)" (RBwidth), "Set image height to (pixels)" (RBheight).
enum class ResizeMode { Percent, Width, Height };

struct ResizeDialog {
  int newWidth = 0, newHeight = 0;
  double percent = 100;      // the resize percentage: (new width / W) 50 + (new height / H) 50
  std::string originalText;  // LBxy: W + " * " + H
  std::string newSizeText;   // LBnewsize: new width + " * " + new height
};

// The dialog for an image of W x H and the value v of Edsize (converted by the caller): by
// percentage Round(W v / 100) x Round(H v / 100); by width v (as a 16-bit value) x
// Round(H (v / W)); by height Round(W (v / H)) x v (16-bit). An image without pixels gives
// 0 x 0 and 100 %.
ResizeDialog resizedialog(int W, int H, ResizeMode mode, int v);
// The same with the field text; a text that is not an integer throws ConversionError.
ResizeDialog resizedialog(int W, int H, ResizeMode mode, const std::string& sizeText);

// The size "Test" resizes a W x H picture to: Round(W p / 100) x Round(H p / 100).
struct ResizeSize {
  int width = 0, height = 0;
};
ResizeSize resizedsize(int W, int H, double percent);

}  // namespace tavelon
