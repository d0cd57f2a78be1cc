// Writing a text into a picture's pixels with the window system's painter: horizontal or
// running upward, on a transparent background, at 96 dots per inch as the picture's canvas.
// Which pixels change depends on the font the system finds.
#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "raster/bitmap.h"

namespace tavelon {

// Writes text with its top-left corner at (x, y) of the 24-bit picture; vertical: turned by
// 90 degrees so that it starts at (x, y) and runs upward, its glyphs' tops to the left. Only
// the part inside the picture is drawn; the pixels between the glyphs stay as they are.
// Returns the picture rectangle that may have changed (empty when none).
QRect drawTextOn(Bitmap& pic, int x, int y, const QString& text, const QFont& font,
                 const QColor& colour, bool vertical);

}  // namespace tavelon
