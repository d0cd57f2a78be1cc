// The picture control: bitmap conversion, pixel colours, stretched drawing of the exposed part
// and the inverted overlay outline.
#include "app/ui/picture_view.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cstring>

namespace tavelon {

// Moves pixels between Bitmap and QImage, reads single colours and paints a picture stretched to
// the widget's size. PictureView holds its own copy in image_, so a change to the bitmap reaches
// the screen only through setBitmap or updateRect. Painting reads just image_ and the widget's
// size, then hands the painter to the overlay hook, which therefore draws over the picture without
// touching it.
QImage toQImage(const Bitmap& bmp) {
  if (bmp.empty()) return QImage();
  QImage::Format f = bmp.format() == PixelFormat::Grey8    ? QImage::Format_Grayscale8
                     : bmp.format() == PixelFormat::Bgra32 ? QImage::Format_ARGB32
                                                           : QImage::Format_BGR888;
  QImage img(bmp.width(), bmp.height(), f);
  // Copied row by row because QImage aligns its scan lines to 32 bits: five 24-bit pixels are 15
  // bytes but take 16.
  for (int y = 0; y < bmp.height(); ++y) std::memcpy(img.scanLine(y), bmp.row(y), bmp.stride());
  return img;
}

Bitmap fromQImage(const QImage& src) {
  if (src.isNull()) return Bitmap();
  QImage img = src.convertToFormat(QImage::Format_BGR888);
  Bitmap bmp(img.width(), img.height(), PixelFormat::Bgr24);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(bmp.row(y), img.constScanLine(y), bmp.stride());
  return bmp;
}

std::optional<PixelRgb> pixelRgb(const Bitmap& bmp, int x, int y) {
  if (x < 0 || y < 0 || x >= bmp.width() || y >= bmp.height()) return std::nullopt;
  const uint8_t* p = bmp.row(y) + static_cast<size_t>(x) * bmp.bytesPerPixel();
  if (bmp.format() == PixelFormat::Grey8) return PixelRgb{p[0], p[0], p[0]};
  // Blue is first in memory, so red is p[2]; a fourth byte is ignored.
  return PixelRgb{p[2], p[1], p[0]};
}

void fillInvertedOutline(QPainter& p, const QPainterPath& figures, Qt::PenJoinStyle join) {
  QPainterPathStroker stroker;
  stroker.setWidth(4);
  stroker.setJoinStyle(join);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A second identical fill restores the pixels. With this colour white turns into (128, 0, 0) and
  // black into (127, 255, 255).
  p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  p.fillPath(stroker.createStroke(figures).simplified(), QColor(0x80, 0, 0));
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Qt no longer erases the background, so paintEvent must fill the whole exposed rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::setBitmap(const Bitmap& bmp) {
  image_ = toQImage(bmp);
  update();
}

void PictureView::updateRect(const Bitmap& bmp, int x1, int y1, int x2, int y2) {
  if (image_.width() != bmp.width() || image_.height() != bmp.height() ||
      image_.bytesPerLine() < bmp.stride()) {
    setBitmap(bmp);
    return;
  }
  // A square reaching over the edge is clipped: x from -3 to 5 becomes 0 to 5.
  x1 = std::max(0, x1);
  y1 = std::max(0, y1);
  x2 = std::min(bmp.width(), x2);
  y2 = std::min(bmp.height(), y2);
  if (x1 >= x2 || y1 >= y2) return;
  const int bpp = bmp.bytesPerPixel();
  for (int y = y1; y < y2; ++y)
    std::memcpy(image_.scanLine(y) + static_cast<size_t>(x1) * bpp,
                bmp.row(y) + static_cast<size_t>(x1) * bpp, static_cast<size_t>(x2 - x1) * bpp);
  if (image_.width() <= 0 || width() <= 0) return;
  const double sx = double(width()) / image_.width(), sy = double(height()) / image_.height();
  // The margins absorb the truncation: at scale 0.5, x 11 to 14 covers 5.5 to 7, and 4 to 8 is
  // repainted.
  update(QRect(int(x1 * sx) - 1, int(y1 * sy) - 1, int((x2 - x1) * sx) + 3,
               int((y2 - y1) * sy) + 3));
}

void PictureView::setDisplaySize(int w, int h) {
  resize(w < 0 ? 0 : w, h < 0 ? 0 : h);
  update();
}

void PictureView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  QRect r = e->rect();
  p.fillRect(r, palette().window());
  if (!image_.isNull() && width() > 0 && height() > 0) {
    // Only the exposed part: its source rectangle in image pixels.
    double sx = double(image_.width()) / width(), sy = double(image_.height()) / height();
    // With a 100 pixel image shown 200 wide, exposed x 50 to 100 reads source 25 to 50.
    QRectF src(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    p.drawImage(QRectF(r), image_, src);
  }
  if (overlay) overlay(p);
}

}  // namespace tavelon
