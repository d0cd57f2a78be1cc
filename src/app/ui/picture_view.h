// The picture control of the result and image windows: shows a bitmap stretched to a display
// size (nearest pixel, only the exposed part is drawn), lets its owner paint an overlay on top
// that never reaches the bitmap, and reports mouse events in widget coordinates.
#pragma once
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "raster/bitmap.h"

class QPainter;
class QPainterPath;

namespace tavelon {

// A deep copy of a bitmap as an image (24-bit as BGR888, grey as Grayscale8, 32-bit as ARGB32).
QImage toQImage(const Bitmap& bmp);
// A 24-bit bitmap of any image.
Bitmap fromQImage(const QImage& img);

// The colour of the pixel at x, y (a grey pixel gives its value three times), or none outside.
struct PixelRgb {
  uint8_t r, g, b;
};
std::optional<PixelRgb> pixelRgb(const Bitmap& bmp, int x, int y);

// Overlay figures that exist only on the screen: the outline of the figures, 4 pixels wide,
// filled once with the inverting operation, so that each screen pixel below it is inverted
// exactly once.
void fillInvertedOutline(QPainter& p, const QPainterPath& figures, Qt::PenJoinStyle join);

class PictureView : public QWidget {
  Q_OBJECT
 public:
  explicit PictureView(QWidget* parent = nullptr);
  // The bitmap shown (copied); the display size stays as it is until setDisplaySize.
  void setBitmap(const Bitmap& bmp);
  const QImage& image() const { return image_; }
  // Copies the rectangle x1 <= x < x2, y1 <= y < y2 of bmp (the bitmap shown, same size and
  // format) into the shown image and repaints only that part: a brush event costs its square.
  void updateRect(const Bitmap& bmp, int x1, int y1, int x2, int y2);
  // Stretches the bitmap to w x h pixels.
  void setDisplaySize(int w, int h);
  // Called at the end of every paint with the painter in widget coordinates.
  std::function<void(QPainter&)> overlay;

 signals:
  void pressed(QMouseEvent* e);
  void moved(QMouseEvent* e);
  void released(QMouseEvent* e);
  void doubleClicked(QMouseEvent* e);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override { emit pressed(e); }
  void mouseMoveEvent(QMouseEvent* e) override { emit moved(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { emit released(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { emit doubleClicked(e); }

 private:
  QImage image_;
};

}  // namespace tavelon
