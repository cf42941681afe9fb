// Drawn pictures of the help document. Only shapes are drawn (no text), so the bytes depend on
// nothing but this code: fonts differ between machines, rectangles and paths don't.

#include "HelpPicture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

namespace {

// A small landscape standing for a photo inside rect.
void drawPhoto(QPainter& p, const QRectF& rect, const QColor& sky, const QColor& land) {
  p.save();
  p.setClipRect(rect);
  p.fillRect(rect, sky);
  QPolygonF hills;
  hills << QPointF(rect.left(), rect.bottom()) << QPointF(rect.left(), rect.top() + rect.height() * 0.65)
        << QPointF(rect.left() + rect.width() * 0.35, rect.top() + rect.height() * 0.35)
        << QPointF(rect.left() + rect.width() * 0.6, rect.top() + rect.height() * 0.6)
        << QPointF(rect.left() + rect.width() * 0.8, rect.top() + rect.height() * 0.45)
        << QPointF(rect.right(), rect.top() + rect.height() * 0.6) << QPointF(rect.right(), rect.bottom());
  p.setPen(Qt::NoPen);
  p.setBrush(land);
  p.drawPolygon(hills);
  p.setBrush(QColor(255, 236, 150));
  const double sun = rect.height() * 0.16;
  p.drawEllipse(QRectF(rect.right() - rect.width() * 0.25, rect.top() + rect.height() * 0.12, sun, sun));
  p.restore();
}

// The library window: navigator, thumbnail grid, image view and the detail panel.
QImage libraryWindow() {
  QImage image(440, 250, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(250, 250, 250));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Frame and a plain title bar: the desktop draws its own buttons, so the picture shows none.
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.setBrush(QColor(236, 236, 236));
  p.drawRoundedRect(QRectF(0.5, 0.5, 439, 249), 6, 6);
  p.setBrush(QColor(214, 214, 214));
  p.drawRect(QRectF(0.5, 0.5, 439, 22));
  p.setPen(Qt::NoPen);

  // Navigator: groups with their folders, one folder selected.
  const QRectF nav(1, 23, 90, 226);
  p.fillRect(nav, QColor(226, 230, 236));
  for (int row = 0; row < 9; ++row) {
    const bool group = row == 0 || row == 5;
    const double y = 32 + row * 18;
    if (row == 2) p.fillRect(QRectF(nav.left(), y - 4, nav.width(), 16), QColor(120, 160, 220));
    p.setBrush(group ? QColor(110, 110, 120) : (row == 2 ? QColor(255, 255, 255) : QColor(150, 150, 160)));
    p.drawRoundedRect(QRectF(group ? 8 : 20, y, group ? 60 : 52, 7), 3, 3);
  }

  // Thumbnail grid: three columns, one photo marked, one selected.
  const QRectF grid(92, 23, 150, 226);
  p.fillRect(grid, QColor(255, 255, 255));
  const QColor skies[] = {QColor(140, 190, 235), QColor(250, 180, 120), QColor(120, 170, 210),
                          QColor(200, 215, 235), QColor(160, 200, 240), QColor(230, 160, 150)};
  const QColor lands[] = {QColor(90, 150, 80),  QColor(150, 110, 70), QColor(60, 110, 140),
                          QColor(110, 160, 90), QColor(170, 150, 90), QColor(100, 120, 70)};
  for (int i = 0; i < 12; ++i) {
    const QRectF cell(grid.left() + 8 + (i % 3) * 47, grid.top() + 8 + (i / 3) * 54, 40, 30);
    if (i == 4) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(120, 160, 220));
      p.drawRoundedRect(cell.adjusted(-4, -4, 4, 16), 4, 4);
    }
    drawPhoto(p, cell, skies[i % 6], lands[(i * 5) % 6]);
    p.setPen(i == 7 ? QPen(QColor(230, 60, 50), 2) : QPen(QColor(170, 170, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 180, 180));
    p.drawRoundedRect(QRectF(cell.left() + 6, cell.bottom() + 4, 28, 4), 2, 2);
  }

  // Image view with the selected photo and its caption bubble.
  const QRectF view(243, 23, 120, 226);
  p.fillRect(view, QColor(60, 60, 64));
  const QRectF photo(view.left() + 8, view.top() + 60, view.width() - 16, 80);
  drawPhoto(p, photo, skies[4], lands[(4 * 5) % 6]);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 170));
  p.drawRoundedRect(QRectF(photo.left() + 14, photo.bottom() - 18, photo.width() - 28, 12), 6, 6);

  // Detail panel: stacked panes.
  const QRectF detail(364, 23, 75, 226);
  p.fillRect(detail, QColor(240, 240, 242));
  p.setPen(QPen(QColor(200, 200, 205), 1));
  p.setBrush(QColor(255, 255, 255));
  p.drawRoundedRect(QRectF(detail.left() + 6, detail.top() + 6, detail.width() - 12, 12), 6, 6);
  for (int pane = 0; pane < 5; ++pane) {
    const double y = detail.top() + 26 + pane * 38;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 208));
    p.drawRect(QRectF(detail.left() + 4, y, detail.width() - 8, 8));
    p.setBrush(QColor(220, 220, 226));
    for (int line = 0; line < 3; ++line)
      p.drawRect(QRectF(detail.left() + 8, y + 13 + line * 7, detail.width() - 24 - line * 8, 3));
  }
  p.end();
  return image;
}

}  // namespace

QByteArray HelpPictureBytes(const QString& name) {
  QImage image;
  if (name == QLatin1String("window")) image = libraryWindow();
  if (image.isNull()) return QByteArray();
  // A new image takes its resolution from the screen, when there is one: fix it at 72 dpi, where
  // a pixel is a point.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return QByteArray();
  return bytes;
}
