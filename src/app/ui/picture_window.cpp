// The shared window pieces of the image and result windows.
#include "app/ui/picture_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace tavelon {

// Colours, fills and places a picture window. The palette returned by setScreenColour is meant to
// be passed on to addPictureScroll, so that the scroll area and holder match the window. Placement
// asks a WindowRectFn for a rectangle computed from the screen's size alone and then shifts it to
// that screen.
QPalette setScreenColour(QMainWindow* w, Colour screenColour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window,
               QColor(redOf(screenColour), greenOf(screenColour), blueOf(screenColour)));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  QMenuBar* mb = w->menuBar();
  QPalette menuPal = mb->palette();
  // Without these roles the menu bar would take over the window's screen colour.
  for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
    menuPal.setColor(role, QApplication::palette().color(role));
  mb->setPalette(menuPal);
  mb->setAutoFillBackground(true);
  return pal;
}

QScrollArea* addPictureScroll(QMainWindow* w, const QPalette& pal) {
  auto* scroll = new QScrollArea(w);
  scroll->setWidgetResizable(false);
  scroll->setPalette(pal);
  auto* holder = new QWidget;
  holder->setPalette(pal);
  scroll->setWidget(holder);
  w->setCentralWidget(scroll);
  return scroll;
}

QRect availableScreenRect(const QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1600, 1000);
}

void placeWindow(QWidget* w, WindowRectFn rect, int mainHeight) {
  QRect s = availableScreenRect(w);
  WindowRect r = rect(s.width(), s.height(), mainHeight);
  // On a screen starting at x 1920, left 10 becomes 1930.
  w->setGeometry(s.x() + r.left, s.y() + r.top, r.width, r.height);
}

void toggleFullHalfScreen(QMainWindow* w, WindowRectFn half, int mainHeight) {
  if (!w->isMaximized()) {
    w->showMaximized();
    return;
  }
  // Leave the maximised state first, so that the new geometry applies to a normal window.
  w->showNormal();
  placeWindow(w, half, mainHeight);
}

}  // namespace tavelon
