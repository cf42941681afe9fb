#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextOption>

#include <optional>

class QPainter;

// A text with one set of attributes: font, colour and a paragraph style (line-break mode,
// alignment, spacing after, right indent), as drawn by labels, grids and printed captions.
struct KXAttributedString {
  // Line-break modes, numbered as the platform numbers them.
  enum BreakMode : int {
    kWordWrap = 0,
    kCharWrap = 1,
    kClip = 2,
    kTruncateHead = 3,
    kTruncateTail = 4,
    kTruncateMiddle = 5,
  };
  // Alignment codes: 101 centre, 102 right, any other left.
  static constexpr int kAlignCenter = 101;
  static constexpr int kAlignRight = 102;

  QString text;
  QFont font;
  QColor color;
  int alignmentCode = 0;
  int breakMode = kTruncateTail;
  qreal spaceAfter = 0;
  qreal rightIndent = 0;  // the tail indent is minus this

  // A null text gives no attributed string. An unset font is the system font, an invalid
  // colour the platform's text colour.
  static std::optional<KXAttributedString> fromString(const QString& text, const std::optional<QFont>& font,
                                                      int alignment, const QColor& color, int breakMode = kTruncateTail,
                                                      qreal spaceAfter = 0, qreal rightIndent = 0);

  Qt::Alignment alignment() const;
  QTextOption textOption() const;
  // The text as it fits one line of `width` under a truncating mode; the text itself otherwise.
  QString fittedText(qreal width) const;
  // Draws into the rectangle (flipped view coordinates, y down).
  void draw(QPainter& painter, const QRectF& rect) const;
};
