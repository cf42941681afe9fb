#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// The size of the string set in the font on one line per line break; an empty string has width
// 0 and the font's line height.
QSizeF SizeOfTextInFont(const QString& string, const QFont& font);

// Draws the string centred in the rectangle. With wrap, it breaks into lines (at words, inside
// a word only when the word alone is too wide) that are centred as a block; without, it is one
// line cut off at the tail with an ellipsis. The block's origin is whole points; a block bigger
// than the rectangle reaches out of it equally on both sides. No colour: the text colour of
// the current appearance.
void DrawCenteredString(QPainter& painter, const QString& string, const QFont& font,
                        const std::optional<QColor>& colour, bool wrap, const QRectF& rect);

// DrawCenteredString in the 24-point system font, wrapping.
void DrawEmptySelectionString(QPainter& painter, const QString& string, const std::optional<QColor>& colour,
                              const QRectF& rect);

// DrawEmptySelectionString, and under it, when `reason` isn't empty, the reason (why a picture
// can't be shown) in a smaller second block of the same colour, word-wrapped across the rectangle.
void DrawEmptySelectionString(QPainter& painter, const QString& string, const QString& reason, const QColor& colour,
                              const QRectF& rect);
