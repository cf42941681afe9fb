/*
 * Builds one-style text from plain strings and draws it: fromString fills the attributes, and draw
 * turns alignment and break mode into a QTextOption and, for truncating modes, an elided line
 * before painting.
 */
#include "KXAttributedString.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include "KXKernel.h"

std::optional<KXAttributedString> KXAttributedString::fromString(const QString& text, const std::optional<QFont>& font,
                                                                 int alignment, const QColor& color, int breakMode,
                                                                 qreal spaceAfter, qreal rightIndent) {
  if (text.isNull()) return std::nullopt;
  KXAttributedString s;
  s.text = text;
  s.font = font ? *font : g_systemFont;
  // Without an application object there is no palette to ask, so black is used.
  if (color.isValid())
    s.color = color;
  else if (QGuiApplication::instance())
    s.color = QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
  else
    s.color = QColor(Qt::black);
  s.alignmentCode = alignment;
  s.breakMode = breakMode;
  s.spaceAfter = spaceAfter;
  s.rightIndent = rightIndent;
  return s;
}

Qt::Alignment KXAttributedString::alignment() const {
  // Codes 101 and 102 pick centre and right; 0 and every other value fall back to left.
  if (alignmentCode == kAlignCenter) return Qt::AlignHCenter;
  if (alignmentCode == kAlignRight) return Qt::AlignRight;
  return Qt::AlignLeft;
}

QTextOption KXAttributedString::textOption() const {
  QTextOption option(alignment());
  switch (breakMode) {
    case kWordWrap:
      option.setWrapMode(QTextOption::WordWrap);
      break;
    case kCharWrap:
      option.setWrapMode(QTextOption::WrapAnywhere);
      break;
    // Clip and the three truncating modes draw on one line; the truncating itself happens in
    // fittedText.
    default:
      option.setWrapMode(QTextOption::NoWrap);
  }
  return option;
}

QString KXAttributedString::fittedText(qreal width) const {
  const QFontMetricsF metrics(font);
  switch (breakMode) {
    case kTruncateHead:
      return metrics.elidedText(text, Qt::ElideLeft, width);
    case kTruncateTail:
      return metrics.elidedText(text, Qt::ElideRight, width);
    case kTruncateMiddle:
      return metrics.elidedText(text, Qt::ElideMiddle, width);
    default:
      return text;
  }
}

void KXAttributedString::draw(QPainter& painter, const QRectF& rect) const {
  QRectF box = rect;
  // The right indent narrows only the text box: a 100-wide rect with rightIndent 20 lays text in
  // 80, while the clip stays the whole rect.
  box.setRight(box.right() - rightIndent);
  if (box.width() <= 0) return;
  // save and restore keep the caller's font, pen and clip.
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.drawText(box, fittedText(box.width()), textOption());
  painter.restore();
}
