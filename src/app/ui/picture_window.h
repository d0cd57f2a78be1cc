// What the image window and the result window share as windows: the screen colour behind
// their picture with a menu bar in the style's own colours, the scroll area that holds the
// pictures, and their placement on the screen (at creation and for full/half screen).
#pragma once
#include <QMainWindow>
#include <QPalette>
#include <QRect>
#include <QScrollArea>

#include "app/resultview.h"
#include "raster/bitmap.h"

namespace tavelon {

// Gives the window the screen colour as its background; the menu bar keeps the style's
// standard colours in front of it. Returns the window's palette for the widgets inside.
QPalette setScreenColour(QMainWindow* w, Colour screenColour);

// Makes the window's scroll area (its central widget, not resizing its widget) with the holder
// of the pictures as its widget, both in the palette.
QScrollArea* addPictureScroll(QMainWindow* w, const QPalette& pal);

// The available part of the window's screen (the primary screen's before it has one).
QRect availableScreenRect(const QWidget* w);

// A window rectangle from the screen size and the main window's height.
using WindowRectFn = WindowRect (*)(int screenWidth, int screenHeight, int mainHeight);
// Places the window at rect on its screen.
void placeWindow(QWidget* w, WindowRectFn rect, int mainHeight);
// Full/half screen: a normal window is maximised; a maximised one returns to normal and is
// placed at half.
void toggleFullHalfScreen(QMainWindow* w, WindowRectFn half, int mainHeight);

}  // namespace tavelon
