// The text of the insert-text tool drawn into a picture through a region-sized painter image.
#include "editing/ui/text_drawing.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace tavelon {
namespace {

constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch

}  // namespace

QRect drawTextOn(Bitmap& pic, int x, int y, const QString& text, const QFont& font,
                 const QColor& colour, bool vertical) {
  if (text.isEmpty() || pic.empty() || pic.format() != PixelFormat::Bgr24) return QRect();
  QImage probe(1, 1, QImage::Format_RGB32);
  probe.setDotsPerMeterX(kDotsPerMeter96);
  probe.setDotsPerMeterY(kDotsPerMeter96);
  const QFontMetrics fm(font, &probe);
  const int w = fm.horizontalAdvance(text), h = fm.height();
  const int m = h;  // room for overhangs of slanted and smoothed glyphs
  const QRect unrotated(-m, -m, w + 2 * m, h + 2 * m);
  // Turned upward, a point (u, v) of the unrotated text lies at (v, -u).
  const QRect rel = vertical ? QRect(-m, -(w + m), h + 2 * m, w + 2 * m) : unrotated;
  const QRect area = rel.translated(x, y).intersected(QRect(0, 0, pic.width(), pic.height()));
  if (area.isEmpty()) return QRect();

  QImage img(area.size(), QImage::Format_RGB32);
  img.setDotsPerMeterX(kDotsPerMeter96);
  img.setDotsPerMeterY(kDotsPerMeter96);
  for (int j = 0; j < area.height(); ++j) {
    const uint8_t* s = pic.row(area.y() + j) + 3 * area.x();
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(j));
    for (int i = 0; i < area.width(); ++i, s += 3) d[i] = qRgb(s[2], s[1], s[0]);
  }
  {
    QPainter p(&img);
    p.setFont(font);
    p.setPen(colour);
    p.setBrush(Qt::NoBrush);
    p.translate(x - area.x(), y - area.y());
    if (vertical) p.rotate(-90);
    p.drawText(QPointF(0, fm.ascent()), text);
  }
  for (int j = 0; j < area.height(); ++j) {
    uint8_t* d = pic.row(area.y() + j) + 3 * area.x();
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(j));
    for (int i = 0; i < area.width(); ++i, d += 3) {
      d[0] = static_cast<uint8_t>(qBlue(s[i]));
      d[1] = static_cast<uint8_t>(qGreen(s[i]));
      d[2] = static_cast<uint8_t>(qRed(s[i]));
    }
  }
  return area;
}

}  // namespace tavelon
