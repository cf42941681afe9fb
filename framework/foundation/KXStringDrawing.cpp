/*
 * Measures text and draws it centred in a rectangle using Qt's text layout. DrawCenteredString
 * lays the string out through stringLayoutLines, which stacks lines from the top and reports the
 * block's width and height. It then recentres each line within that block and draws the block at a
 * whole-point origin. The DrawEmptySelectionString overloads call it in a 24-point font, and one
 * adds a 12-point reason below the centre.
 */
#include "KXStringDrawing.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

// The string laid out for the rectangle's width; answers the used size of the block.
QSizeF stringLayoutLines(QTextLayout& layout, bool wrap, double width) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double height = 0, widest = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Without wrapping, each line gets a width of 1e9, so breaks happen only at line separators.
    line.setLineWidth(wrap ? width : 1e9);
    line.setPosition(QPointF(0, height));
    height += line.height();
    // The block's width is that of its widest line, not the rectangle's width, which is what lets
    // the caller centre the block.
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return QSizeF(widest, height);
}

}  // namespace

QSizeF SizeOfTextInFont(const QString& string, const QFont& font) {
  const QFontMetricsF metrics(font);
  // An empty string still reports one line's height, so space reserved for it is never zero high.
  if (string.isEmpty()) return QSizeF(0, metrics.height());
  return metrics.size(0, string);
}

void DrawCenteredString(QPainter& painter, const QString& string, const QFont& font,
                        const std::optional<QColor>& colour, bool wrap, const QRectF& rect) {
  QString text = string;
  // QTextLayout breaks at QChar::LineSeparator, so each newline becomes a line break.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  if (!wrap) text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  QTextLayout layout(text, font, painter.device());
  const QSizeF block = stringLayoutLines(layout, wrap, rect.width());
  // Each line is centred within the block, and the block within the rectangle.
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    line.setPosition(QPointF((block.width() - line.naturalTextWidth()) / 2, line.position().y()));
  }
  // A 100-wide rectangle and a 37-wide block give an x offset of floor(31.5) = 31.
  const QPointF origin(rect.x() + std::floor(float((rect.width() - block.width()) / 2)),
                       rect.y() + std::floor(float((rect.height() - block.height()) / 2)));
  painter.save();
  painter.setPen(colour ? *colour : QGuiApplication::palette().color(QPalette::Text));
  layout.draw(&painter, origin);
  painter.restore();
}

void DrawEmptySelectionString(QPainter& painter, const QString& string, const std::optional<QColor>& colour,
                              const QRectF& rect) {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(24);
  DrawCenteredString(painter, string, font, colour, true, rect);
}

void DrawEmptySelectionString(QPainter& painter, const QString& string, const QString& reason, const QColor& colour,
                              const QRectF& rect) {
  DrawEmptySelectionString(painter, string, std::optional<QColor>(colour), rect);
  if (reason.isEmpty()) return;
  QFont small = QGuiApplication::font();
  small.setPointSizeF(12);
  // The reason's box starts 24 points below the rectangle's centre, is inset 20 on each side, and
  // is 60 high.
  const QRectF below(rect.x() + 20, rect.center().y() + 24, rect.width() - 40, 60);
  painter.save();
  painter.setPen(colour);
  painter.setFont(small);
  painter.drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, reason);
  painter.restore();
}
