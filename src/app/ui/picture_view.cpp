// The picture control: bitmap conversion, pixel colours, stretched drawing of the exposed part
// and the inverted overlay outline.
#include "app/ui/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cstring>

namespace tavelon {

QImage toQImage(const Bitmap& bmp) {
  if (bmp.empty()) return QImage();
  QImage::Format f = bmp.format() == PixelFormat::Grey8    ? QImage::Format_Grayscale8
                     : bmp.format() == PixelFormat::Bgra32 ? QImage::Format_ARGB32
                                                           : QImage::Format_BGR888;
  QImage img(bmp.width(), bmp.height(), f);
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
  return PixelRgb{p[2], p[1], p[0]};
}

void fillInvertedOutline(QPainter& p, const QPainterPath& figures, Qt::PenJoinStyle join) {
  QPainterPathStroker stroker;
  stroker.setWidth(4);
  stroker.setJoinStyle(join);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  p.fillPath(stroker.createStroke(figures).simplified(), QColor(0x80, 0, 0));
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::setBitmap(const Bitmap& bmp) {
  image_ = toQImage(bmp);
  update();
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
    QRectF src(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    p.drawImage(QRectF(r), image_, src);
  }
  if (overlay) overlay(p);
}

}  // namespace tavelon
