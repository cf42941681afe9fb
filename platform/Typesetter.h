#pragma once

// Typesetting of one line of attributed text in points, over QTextLayout. Text is laid out
// against a 72-dpi device, so a 12-point font measures 12 units on any screen; advances are
// design metrics (unhinted), so widths don't depend on the screen either.
//
// A TypesetText gathers pieces of text with their attributes; suggestLineBreak finds how many
// units fit a width; createLine makes a TypesetLine of the first n units, which answers widths,
// metrics and caret positions, can be stretched to a justified width (Qt never justifies a
// layout's last line, so the stretching is done here, for drawing and hit tests alike) and can
// be drawn.
//
// Text in scripts written left to right without shaping across spaces (Latin, Greek, Cyrillic,
// punctuation and symbols) is measured word by word: each word with the spaces after it is
// shaped once per font and kept, and a text's caret positions are the sums of its words'. Qt
// shapes every format range on its own, so where a font kerns nothing across a space the sums
// are the very positions a layout of the whole text gives; the layout itself is made only to
// draw. A font is tried on first use (some kern a space with a letter); text in such a font,
// and text in other scripts, is laid out whole, as Qt does.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QPointF;

struct TypesetAttributes {
  QFont font;
  QColor colour;    // invalid: the default text colour
  double kern = 0;  // extra space after every character, points
  bool outline = false;
};

class TypesetLine;
struct TypesetShape;

class TypesetText {
 public:
  TypesetText();
  ~TypesetText();
  TypesetText(const TypesetText&) = delete;
  TypesetText& operator=(const TypesetText&) = delete;

  void append(const char16_t* units, int count, const TypesetAttributes& attributes);
  int length() const { return int(m_text.size()); }
  const QString& text() const { return m_text; }
  char16_t unitAt(int i) const { return i >= 0 && i < m_text.size() ? m_text.at(i).unicode() : 0; }
  void replaceUnit(int i, char16_t unit);
  // A quick upper bound-ish estimate of the whole text's width (per-character advances, no
  // shaping), for deciding when enough text has been gathered for a line.
  double estimatedWidth() const { return m_estimate; }

  // How many units from the start fit within width points: 0 when not even the first
  // character fits. Breaks at a word boundary when one fits, else anywhere; never inside a
  // surrogate pair or a character cluster.
  int suggestLineBreak(double width);
  // The line of the first count units (count is clamped into the text).
  std::unique_ptr<TypesetLine> createLine(int count);

  // Word-by-word measuring on (the default) or off: off, every text is laid out whole (tests
  // compare the two).
  static void setWordMeasuring(bool on);
  // Whether text in these attributes is measured word by word (fonts that kern or shape across
  // a space are not).
  static bool measuresWordByWord(const TypesetAttributes& attributes);

 private:
  struct Piece {
    int start;
    int length;
    int attributes;  // index into m_attributes
  };
  void ensureShape();
  QString m_text;
  std::vector<TypesetAttributes> m_attributes;
  std::vector<Piece> m_pieces;
  double m_estimate = 0;
  // The text measured (and, when needed, laid out) once; the lines made from it share it.
  std::shared_ptr<TypesetShape> m_shape;
};

class TypesetLine {
 public:
  // The first length units of a shaped text.
  TypesetLine(std::shared_ptr<TypesetShape> shape, int length);
  ~TypesetLine();
  TypesetLine(const TypesetLine&) = delete;
  TypesetLine& operator=(const TypesetLine&) = delete;

  int length() const { return m_length; }
  // Typographic width including trailing white space (stretched when justified).
  double width() const { return m_naturalWidth + m_extraTotal; }
  double ascent() const { return m_ascent; }
  double descent() const { return m_descent; }
  double leading() const { return m_leading; }
  double trailingWhitespaceWidth() const { return m_trailing; }
  // x of the caret before unit index (0 at the start, the width at the end).
  double offsetForIndex(int index) const;
  // The string index nearest to x (a caret position).
  int indexForPosition(double x) const;
  // Stretches the line so that its width is width: the extra room goes into the spaces before
  // the trailing white space, or between the characters when there are none. NO when the
  // line can't be stretched (no gap, or it is already wider).
  bool justify(double width);
  // Draws the line with its baseline's left end at origin.
  void draw(QPainter* painter, const QPointF& origin) const;
  // Whether the line is drawn from the glyphs its words were shaped into when they were
  // measured, without shaping it again.
  bool drawsFromWordGlyphs() const { return makeGlyphRuns(); }

 private:
  double extraBefore(int index) const;
  double x(int index) const;
  struct GlyphRun;
  QTextLayout* drawLayout() const;
  bool makeGlyphRuns() const;
  std::shared_ptr<TypesetShape> m_shape;
  // A measured line is drawn from the glyphs its words were shaped into when measured, kept
  // once made; a line those don't describe (outline) is drawn from a layout of its own units:
  // shaping the text past the line only to clip it away costs as much as the line itself.
  mutable std::vector<GlyphRun> m_glyphRuns;
  mutable int m_glyphRunsMade = 0;  // 0: not tried yet, 1: made, -1: the line needs a layout
  mutable std::unique_ptr<QTextLayout> m_drawLayout;
  int m_length = 0;
  double m_naturalWidth = 0;
  double m_ascent = 0;
  double m_descent = 0;
  double m_leading = 0;
  double m_trailing = 0;
  // Justification: extra room after each of the chosen gaps.
  std::vector<int> m_gaps;  // indexes of the units after which extra room is added
  double m_extraPerGap = 0;
  double m_extraTotal = 0;
};

namespace Typesetter {

// The 72-dpi device every layout and every metric of the engine uses.
QPaintDevice* device();
// A font of the given family or full name at size points; nullopt-like: an invalid family
// gives a font whose family() differs (callers check with fontExists first).
QFont font(const QString& name, double size);
// Sorted (case-insensitively) names of every installed family and style name, without
// repeats and without names that are empty or start with ".".
const QStringList& installedFontNames();
// The desktop's default sans font at size points.
QFont userFont(double size);
// The font with bold and/or italic applied; for bold, a heavier member of the family is
// looked for when the plain conversion gives none.
bool isBold(const QFont& font);
QStringList familyStyles(const QString& family);
QFont fontForStyle(const QString& family, const QString& style, double size);
// A quick width of units in font (per-character advances, no shaping), for deciding how much
// text a line can take before typesetting it.
double estimateWidth(const QFont& font, const char16_t* units, int count);
// Metrics in points.
double ascent(const QFont& font);
double descent(const QFont& font);
double leading(const QFont& font);
double underlinePosition(const QFont& font);
double underlineThickness(const QFont& font);

}  // namespace Typesetter
