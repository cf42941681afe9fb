// Typesetting over QTextLayout in points on a 72-dpi device.

#include "Typesetter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

QTextOption TsOption(bool wrap) {
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  return option;
}

// A layout far wider than any line: nothing wraps.
constexpr double kTsNoWrapWidth = 1.0e7;

bool TsIsSpace(char16_t u) { return u == u' ' || u == 0x00A0 || u == 0x3000 || QChar::isSpace(u); }

// Per-character advances of the fonts in use, for width estimates.
struct TsAdvanceCache {
  QFont font;
  std::unique_ptr<QFontMetricsF> metrics;
  std::array<double, 0x180> latin;  // Latin letters and punctuation straight from a table; -1: not yet
  QHash<char16_t, double> advances;
};

double TsEstimate(const QFont& font, const char16_t* units, int count) {
  static std::vector<std::unique_ptr<TsAdvanceCache>> caches;
  TsAdvanceCache* cache = nullptr;
  for (auto& c : caches)
    if (c->font == font) {
      cache = c.get();
      break;
    }
  if (!cache) {
    if (caches.size() > 32) caches.erase(caches.begin());
    caches.push_back(std::make_unique<TsAdvanceCache>());
    cache = caches.back().get();
    cache->font = font;
    cache->metrics = std::make_unique<QFontMetricsF>(font, Typesetter::device());
    cache->latin.fill(-1.0);
  }
  double w = 0;
  for (int i = 0; i < count; ++i) {
    if (units[i] < cache->latin.size()) {
      double& a = cache->latin[units[i]];
      if (a < 0) a = cache->metrics->horizontalAdvance(QChar(units[i]));
      w += a;
      continue;
    }
    auto it = cache->advances.constFind(units[i]);
    if (it == cache->advances.constEnd())
      it = cache->advances.insert(units[i], cache->metrics->horizontalAdvance(QChar(units[i])));
    w += *it;
  }
  return w;
}

bool TsSameAttributes(const TypesetAttributes& a, const TypesetAttributes& b) {
  return a.kern == b.kern && a.outline == b.outline && a.colour == b.colour && a.font == b.font;
}

// Without format ranges the text is in font alone (the common case): the layout's own font
// serves, which saves Qt the work of format collections.
std::unique_ptr<QTextLayout> TsMakeLayout(const QString& text, const QList<QTextLayout::FormatRange>& formats,
                                          double width, const QFont& font) {
  const bool plain = formats.isEmpty();
  auto layout = std::make_unique<QTextLayout>(text, plain ? font : formats.first().format.font(), Typesetter::device());
  const bool wrap = width < kTsNoWrapWidth;
  // Positions are asked for again and again after the layout: keep the shaped glyphs.
  layout->setCacheEnabled(true);
  layout->setTextOption(TsOption(wrap));
  if (!plain) layout->setFormats(formats);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) line.setLineWidth(wrap ? std::max(width, 0.0) : kTsNoWrapWidth);
  layout->endLayout();
  return layout;
}

}  // namespace

// ---- Shapes ----

// One word with the spaces after it, shaped in one font: caret positions, where carets may
// stand, the metrics its glyphs bring to a line, and the glyphs themselves as the layout that
// measured it placed them, so that a line of words is drawn without shaping it again. Shared:
// the shapes made from a word keep it when the word store forgets it.
struct TsWord {
  std::vector<float> x;  // length + 1; positions are whole 64ths of a point, exact in a float
  std::vector<uint8_t> cursor;
  double ascent = 0, descent = 0, ascentPlusLeading = 0;
  // Glyphs with their positions from the word's start on its baseline, in runs of one font
  // each (a font may lack a character that another supplies).
  struct Run {
    QRawFont font;
    int end;  // glyphs up to this index are in font
  };
  QList<quint32> glyphs;
  QList<QPointF> positions;
  std::vector<Run> runs;
};

// A line drawn from its words' glyphs: a run of glyphs in one font and one colour.
struct TypesetLine::GlyphRun {
  QGlyphRun glyphs;
  QColor colour;  // invalid: the painter's pen
};

// A text measured: caret positions and line metrics, and the layout that draws it (made when
// first drawn, or at once for text that is not measured word by word).
struct TypesetShape {
  QString text;
  // The text's pieces, each in one set of attributes, from which the layout's format ranges
  // are made when it is needed.
  std::vector<TypesetAttributes> attributes;
  std::vector<std::pair<int, int>> pieces;  // start, index into attributes (each to the next start)
  QFont font;
  // Measured word by word: the caret x before every index (text.size() + 1 of them) and
  // whether a caret may stand there.
  std::vector<double> x;
  std::vector<uint8_t> cursor;
  double ascent = 0, descent = 0, leading = 0;
  // Measured word by word: the words in order, each within one piece.
  struct Word {
    int start;
    int attributes;  // index into attributes
    std::shared_ptr<const TsWord> word;
  };
  std::vector<Word> words;
  std::unique_ptr<QTextLayout> layout;

  bool measured() const { return !x.empty(); }
  QTextLayout* ensureLayout() {
    if (!layout) layout = TsMakeLayout(text, formatRanges(), kTsNoWrapWidth, font);
    return layout.get();
  }
  QList<QTextLayout::FormatRange> formatRanges() const;
  double xAt(int i) {
    if (measured()) return x[size_t(std::clamp(i, 0, int(text.size())))];
    QTextLine line = ensureLayout()->lineAt(0);
    return line.isValid() ? line.cursorToX(i) : 0.0;
  }
  // The next caret position after i (the end of the text at most).
  int nextCursor(int i) {
    const int n = int(text.size());
    if (!measured()) return ensureLayout()->nextCursorPosition(i);
    if (i >= n) return n;
    int j = std::max(i + 1, 1);
    while (j < n && !cursor[size_t(j)]) ++j;
    return j;
  }
};

QList<QTextLayout::FormatRange> TypesetShape::formatRanges() const {
  // Text in one font without colour, kerning or outline needs no format ranges: the layout's
  // own font serves, which saves Qt the work of format collections.
  QList<QTextLayout::FormatRange> formats;
  bool plain = true;
  for (const TypesetAttributes& a : attributes)
    if (a.colour.isValid() || a.kern != 0 || a.outline || !(a.font == attributes.front().font)) plain = false;
  if (plain) return formats;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const TypesetAttributes& a = attributes[size_t(pieces[p].second)];
    QTextLayout::FormatRange range;
    range.start = pieces[p].first;
    range.length = (p + 1 < pieces.size() ? pieces[p + 1].first : int(text.size())) - range.start;
    range.format.setFont(a.font);
    if (a.colour.isValid()) range.format.setForeground(a.colour);
    if (a.kern != 0) {
      range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      range.format.setFontLetterSpacing(a.kern);
    }
    if (a.outline) {
      range.format.setTextOutline(QPen(a.colour.isValid() ? a.colour : QColor(Qt::black), 1.0));
      range.format.setForeground(Qt::transparent);
    }
    if (!formats.isEmpty() && formats.last().format == range.format &&
        formats.last().start + formats.last().length == range.start)
      formats.last().length += range.length;
    else
      formats.append(range);
  }
  return formats;
}

namespace {

bool tsWordMeasuring = true;

// A unit that word-by-word measuring can take: scripts written left to right that no shaping
// joins across a space, general punctuation and symbols; no controls, no bidi marks, no soft
// hyphen (Qt shows one at a layout's end), no surrogates.
bool TsMeasurableUnit(char16_t u) {
  if (u < 0x20) return false;
  if (u < 0x0590) return u != 0x00AD;
  if (u >= 0x2000 && u < 0x2C00)
    return !(u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069));
  return false;
}

bool TsJoinsBefore(char16_t u) { return QChar::isMark(u) || u == 0x200C || u == 0x200D; }

// The words met in one font with one letter spacing, kept for the texts to come.
struct TsFontWords {
  QFont font;  // as the attributes give it
  double kern = 0;
  QFont shaper;     // with the letter spacing
  int addsUp = -1;  // whether words add up to a whole text's layout: unknown, no, yes
  QHash<QString, std::shared_ptr<const TsWord>> words;
  // The fonts the words' glyphs came in, one QRawFont each, which the words share.
  std::vector<QRawFont> glyphFonts;
};

// Words kept in all fonts together; past it, all are forgotten and measured again as met.
constexpr qsizetype kTsMaxWords = 100000;

struct TsWordStore {
  std::vector<std::unique_ptr<TsFontWords>> fonts;
  qsizetype count = 0;
};

TsWordStore& TsWords() {
  thread_local TsWordStore store;
  // Fonts installed or removed can change what a font request finds: what was measured in the
  // old fonts is forgotten (the application's fonts change on its own thread).
  thread_local bool watching = false;
  if (!watching && qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
    watching = true;
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
      TsWords().fonts.clear();
      TsWords().count = 0;
    });
  }
  return store;
}

TsFontWords* TsWordsFor(const TypesetAttributes& attributes) {
  auto& fonts = TsWords().fonts;
  for (auto& f : fonts)
    if (f->kern == attributes.kern && f->font == attributes.font) return f.get();
  if (fonts.size() >= 64) {
    TsWords().count -= fonts.front()->words.size();
    fonts.erase(fonts.begin());
  }
  fonts.push_back(std::make_unique<TsFontWords>());
  TsFontWords* f = fonts.back().get();
  f->font = f->shaper = attributes.font;
  f->kern = attributes.kern;
  if (attributes.kern != 0) f->shaper.setLetterSpacing(QFont::AbsoluteSpacing, attributes.kern);
  return f;
}

// Keeps the glyphs a word's layout placed, positioned from the word's start on its baseline.
void TsKeepGlyphs(TsFontWords* words, const QTextLayout& layout, TsWord* w) {
  const QTextLine line = layout.lineAt(0);
  if (!line.isValid()) return;
  const double baseline = line.y() + line.ascent();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.isEmpty() || glyphs.size() != positions.size()) continue;
    QRawFont font = run.rawFont();
    auto known = std::find(words->glyphFonts.begin(), words->glyphFonts.end(), font);
    if (known != words->glyphFonts.end())
      font = *known;
    else
      words->glyphFonts.push_back(font);
    w->glyphs.append(glyphs);
    for (const QPointF& p : positions) w->positions.append(QPointF(p.x(), p.y() - baseline));
    w->runs.push_back(TsWord::Run{font, int(w->glyphs.size())});
  }
}

const std::shared_ptr<const TsWord>& TsMeasureWord(TsFontWords* words, const QChar* units, int count) {
  const QString key = QString::fromRawData(units, count);
  auto it = words->words.constFind(key);
  if (it != words->words.constEnd()) return *it;
  TsWordStore& store = TsWords();
  if (store.count >= kTsMaxWords) {
    for (auto& f : store.fonts) f->words.clear();
    store.count = 0;
  }
  auto w = std::make_shared<TsWord>();
  const QString text(units, count);
  const std::unique_ptr<QTextLayout> layout = TsMakeLayout(text, {}, kTsNoWrapWidth, words->shaper);
  QTextLine line = layout->lineAt(0);
  w->x.resize(size_t(count) + 1);
  w->cursor.resize(size_t(count) + 1);
  for (int i = 0; i <= count; ++i) {
    w->x[size_t(i)] = line.isValid() ? float(line.cursorToX(i)) : 0.0f;
    w->cursor[size_t(i)] = layout->isValidCursorPosition(i) ? 1 : 0;
  }
  if (line.isValid()) {
    w->ascent = line.ascent();
    w->descent = line.descent();
    w->ascentPlusLeading = line.ascent() + line.leading();
  }
  TsKeepGlyphs(words, *layout, w.get());
  store.count += 1;
  return *words->words.insert(text, std::move(w));
}

// Whether words in this font add up to what a layout of the whole text gives, which holds
// when nothing is kerned or shaped across a space. Some fonts kern a space with a letter (" A",
// "T "); their text is laid out whole. Tried once a font, on a space before and after each of
// the common letters and signs.
bool TsWordsAddUp(TsFontWords* words) {
  if (words->addsUp >= 0) return words->addsUp == 1;
  QString probe(1, QLatin1Char(' '));
  auto add = [&](char16_t c) {
    probe += QChar(c);
    probe += QLatin1Char(' ');
  };
  for (char16_t c = 0x21; c < 0x7F; ++c) add(c);
  for (char16_t c = 0xA1; c <= 0xFF; ++c)
    if (c != 0xAD) add(c);
  for (char16_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026}) add(c);
  const std::unique_ptr<QTextLayout> layout = TsMakeLayout(probe, {}, kTsNoWrapWidth, words->shaper);
  QTextLine line = layout->lineAt(0);
  bool same = line.isValid();
  const int n = int(probe.size());
  double at = 0;
  for (int i = 0; same && i < n;) {
    int j = i;
    while (j < n && probe.at(j) != QLatin1Char(' ')) ++j;
    while (j < n && probe.at(j) == QLatin1Char(' ')) ++j;
    const TsWord& w = *TsMeasureWord(words, probe.constData() + i, j - i);
    for (int k = 1; same && k <= j - i; ++k) same = at + double(w.x[size_t(k)]) == line.cursorToX(i + k);
    at += double(w.x[size_t(j - i)]);
    i = j;
  }
  words->addsUp = same ? 1 : 0;
  return same;
}

}  // namespace

// ---- TypesetText ----

TypesetText::TypesetText() = default;
TypesetText::~TypesetText() = default;

void TypesetText::setWordMeasuring(bool on) { tsWordMeasuring = on; }

bool TypesetText::measuresWordByWord(const TypesetAttributes& attributes) {
  return tsWordMeasuring && TsWordsAddUp(TsWordsFor(attributes));
}

void TypesetText::append(const char16_t* units, int count, const TypesetAttributes& attributes) {
  if (!units || count <= 0) return;
  int a = int(m_attributes.size()) - 1;
  if (a < 0 || !TsSameAttributes(m_attributes[size_t(a)], attributes)) {
    m_attributes.push_back(attributes);
    a += 1;
  }
  if (!m_pieces.empty() && m_pieces.back().attributes == a)
    m_pieces.back().length += count;
  else
    m_pieces.push_back(Piece{int(m_text.size()), count, a});
  m_text.append(QStringView(units, count));
  m_estimate += TsEstimate(attributes.font, units, count) + attributes.kern * count;
  m_shape.reset();
}

void TypesetText::replaceUnit(int i, char16_t unit) {
  if (i < 0 || i >= m_text.size()) return;
  m_text[i] = QChar(unit);
  m_shape.reset();
}

void TypesetText::ensureShape() {
  if (m_shape) return;
  auto shape = std::make_shared<TypesetShape>();
  shape->text = m_text;
  shape->attributes = m_attributes;
  shape->pieces.reserve(m_pieces.size());
  for (const Piece& piece : m_pieces) shape->pieces.emplace_back(piece.start, piece.attributes);
  if (!m_attributes.empty()) shape->font = m_attributes.front().font;
  const int n = int(m_text.size());
  bool measurable = tsWordMeasuring && n > 0;
  const char16_t* units = reinterpret_cast<const char16_t*>(m_text.utf16());
  for (int i = 0; measurable && i < n; ++i) measurable = TsMeasurableUnit(units[i]);
  // A format range that starts with a combining mark or a joiner starts inside a cluster: only
  // a layout of the whole text knows what it joins.
  for (const Piece& piece : m_pieces)
    if (measurable && piece.start > 0 && TsJoinsBefore(units[piece.start])) measurable = false;
  for (const Piece& piece : m_pieces)
    if (measurable && !TsWordsAddUp(TsWordsFor(m_attributes[size_t(piece.attributes)]))) measurable = false;
  if (measurable) {
    // Qt shapes each format range on its own; within one, words are cut after their spaces
    // (never before a combining mark, which belongs to the space before it).
    shape->x.assign(size_t(n) + 1, 0.0);
    shape->cursor.assign(size_t(n) + 1, 0);
    shape->cursor[0] = 1;
    double at = 0, ascent = 0, descent = 0, ascentPlusLeading = 0;
    for (const Piece& piece : m_pieces) {
      TsFontWords* words = TsWordsFor(m_attributes[size_t(piece.attributes)]);
      const int end = piece.start + piece.length;
      for (int i = piece.start; i < end;) {
        int j = i;
        for (;;) {
          while (j < end && units[j] != u' ') ++j;
          while (j < end && units[j] == u' ') ++j;
          if (j < end && TsJoinsBefore(units[j])) continue;
          break;
        }
        const std::shared_ptr<const TsWord>& kept = TsMeasureWord(words, m_text.constData() + i, j - i);
        shape->words.push_back(TypesetShape::Word{i, piece.attributes, kept});
        const TsWord& w = *kept;
        for (int k = 1; k <= j - i; ++k) {
          shape->x[size_t(i + k)] = at + double(w.x[size_t(k)]);
          shape->cursor[size_t(i + k)] = w.cursor[size_t(k)];
        }
        at += double(w.x[size_t(j - i)]);
        ascent = std::max(ascent, w.ascent);
        descent = std::max(descent, w.descent);
        ascentPlusLeading = std::max(ascentPlusLeading, w.ascentPlusLeading);
        i = j;
      }
    }
    // A line's leading is what its tallest ascent plus leading adds to its tallest ascent.
    shape->ascent = ascent;
    shape->descent = descent;
    shape->leading = ascentPlusLeading - ascent;
  } else {
    QTextLine line = shape->ensureLayout()->lineAt(0);
    if (line.isValid()) {
      shape->ascent = line.ascent();
      shape->descent = line.descent();
      shape->leading = line.leading();
    }
  }
  m_shape = std::move(shape);
}

int TypesetText::suggestLineBreak(double width) {
  const int n = length();
  if (n == 0) return 0;
  ensureShape();
  TypesetShape* shape = m_shape.get();
  // White space at the end of a line hangs past the width.
  auto fits = [&](int p) {
    int t = p;
    while (t > 0 && TsIsSpace(m_text.at(t - 1).unicode())) --t;
    return shape->xAt(t) <= width + 0.001;
  };
  if (fits(n)) return n;
  // The last break opportunity that fits: x grows with the position, so a binary search.
  std::vector<int> breaks;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_text);
  for (qsizetype p = finder.toNextBoundary(); p > 0 && p <= n; p = finder.toNextBoundary()) {
    if (p < n && !(finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity)) continue;
    breaks.push_back(int(p));
  }
  // The width estimate points at the likely break; the search starts with a window around it.
  int lo = 0, hi = int(breaks.size()) - 1, best = 0;
  if (m_estimate > 0 && hi > 4) {
    const int guess = std::clamp(int(double(n) * width / m_estimate), 1, n);
    const int g = int(std::lower_bound(breaks.begin(), breaks.end(), guess) - breaks.begin());
    const int a = std::clamp(g - 2, 0, hi), b = std::clamp(g + 1, 0, hi);
    if (fits(breaks[size_t(a)])) {
      best = breaks[size_t(a)];
      lo = a + 1;
      if (!fits(breaks[size_t(b)]))
        hi = b - 1;
      else {
        best = breaks[size_t(b)];
        lo = b + 1;
      }
    } else {
      hi = a - 1;
    }
  }
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (fits(breaks[size_t(mid)])) {
      best = breaks[size_t(mid)];
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (best > 0) return best;
  // Not even the first word fits: break inside it, between characters (never inside a
  // surrogate pair or a cluster); 0 when not even the first character fits.
  int b = 0;
  for (int p = shape->nextCursor(0); p > b && p <= n; p = shape->nextCursor(p)) {
    if (shape->xAt(p) > width + 0.001) break;
    b = p;
  }
  return b;
}

std::unique_ptr<TypesetLine> TypesetText::createLine(int count) {
  count = std::clamp(count, 0, length());
  ensureShape();
  return std::make_unique<TypesetLine>(m_shape, count);
}

// ---- TypesetLine ----

TypesetLine::TypesetLine(std::shared_ptr<TypesetShape> shape, int length)
    : m_shape(std::move(shape)), m_length(length) {
  TypesetShape* s = m_shape.get();
  if (!s->measured() && !s->ensureLayout()->lineAt(0).isValid()) return;
  m_naturalWidth = s->xAt(m_length);
  m_ascent = s->ascent;
  m_descent = s->descent;
  m_leading = s->leading;
  int t = m_length;
  while (t > 0 && TsIsSpace(s->text.at(t - 1).unicode())) --t;
  m_trailing = m_naturalWidth - s->xAt(t);
}

TypesetLine::~TypesetLine() = default;

double TypesetLine::x(int index) const { return m_shape->xAt(index); }

double TypesetLine::extraBefore(int index) const {
  if (m_gaps.empty()) return 0;
  const auto n = std::upper_bound(m_gaps.begin(), m_gaps.end(), index) - m_gaps.begin();
  return m_extraPerGap * double(n);
}

double TypesetLine::offsetForIndex(int index) const {
  if (index <= 0) return 0;
  if (index >= m_length) return width();
  return x(index) + extraBefore(index);
}

int TypesetLine::indexForPosition(double at) const {
  if (m_length == 0 || at <= 0) return 0;
  int best = 0;
  double previous = 0;
  for (int i = m_shape->nextCursor(0); i > best && i <= m_length; i = m_shape->nextCursor(i)) {
    const double here = offsetForIndex(i);
    if (at < here) return at < (previous + here) * 0.5 ? best : i;
    best = i;
    previous = here;
  }
  return best;
}

bool TypesetLine::justify(double target) {
  const double natural = m_naturalWidth - m_trailing;
  if (!(target > natural) || !std::isfinite(target)) return false;
  const QString& text = m_shape->text;
  int end = m_length;
  while (end > 0 && TsIsSpace(text.at(end - 1).unicode())) --end;
  std::vector<int> gaps;
  for (int i = 0; i + 1 < end; ++i)
    if (TsIsSpace(text.at(i).unicode())) gaps.push_back(i + 1);
  if (gaps.empty())
    for (int i = m_shape->nextCursor(0); i > 0 && i < end; i = m_shape->nextCursor(i)) gaps.push_back(i);
  if (gaps.empty()) return false;
  m_gaps = std::move(gaps);
  m_extraPerGap = (target - natural) / double(m_gaps.size());
  m_extraTotal = m_extraPerGap * double(m_gaps.size());
  // Glyphs placed before the stretching are placed again.
  m_glyphRuns.clear();
  m_glyphRunsMade = 0;
  return true;
}

QTextLayout* TypesetLine::drawLayout() const {
  TypesetShape* s = m_shape.get();
  // Measured text is in scripts that no shaping joins across the line's end, so the line's
  // units shaped alone draw as they do within the whole text.
  if (s->layout || !s->measured() || m_length >= int(s->text.size())) return s->ensureLayout();
  if (!m_drawLayout) {
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : s->formatRanges()) {
      if (range.start >= m_length) break;
      range.length = std::min(range.length, m_length - range.start);
      formats.append(range);
    }
    m_drawLayout = TsMakeLayout(s->text.left(m_length), formats, kTsNoWrapWidth, s->font);
  }
  return m_drawLayout.get();
}

bool TypesetLine::makeGlyphRuns() const {
  if (m_glyphRunsMade != 0) return m_glyphRunsMade > 0;
  m_glyphRunsMade = -1;
  const TypesetShape* s = m_shape.get();
  if (!s->measured() || s->words.empty()) return false;
  // The line's words, the last one cut where the line ends: a line that ends inside a word is
  // drawn as that word's head shaped alone, as a layout of the line's own units would.
  std::vector<TypesetShape::Word> words;
  qsizetype count = 0;
  for (const TypesetShape::Word& word : s->words) {
    if (word.start >= m_length) break;
    const TypesetAttributes& a = s->attributes[size_t(word.attributes)];
    // Outline is drawn by a layout with a pen of its own.
    if (a.outline) return false;
    const int length = int(word.word->x.size()) - 1;
    words.push_back(word);
    if (word.start + length > m_length)
      words.back().word = TsMeasureWord(TsWordsFor(a), s->text.constData() + word.start, m_length - word.start);
    count += words.back().word->glyphs.size();
  }
  // A justified line moves each word by the room added before it. Room added inside a word
  // (between its letters, or between the spaces after it) is left to a layout, unless only the
  // word's spaces would move.
  for (const TypesetShape::Word& word : words) {
    if (m_gaps.empty()) break;
    int last = std::min(word.start + int(word.word->x.size()) - 1, m_length) - 1;
    while (last > word.start && s->text.at(last) == QLatin1Char(' ')) --last;
    if (extraBefore(last) != extraBefore(word.start)) return false;
  }
  QList<quint32> glyphs;
  QList<QPointF> positions;
  QRawFont font;
  QColor colour;
  auto flush = [&] {
    if (glyphs.isEmpty()) return;
    GlyphRun run;
    run.glyphs.setRawFont(font);
    run.glyphs.setGlyphIndexes(glyphs);
    run.glyphs.setPositions(positions);
    run.colour = colour;
    m_glyphRuns.push_back(std::move(run));
    glyphs = QList<quint32>();
    positions = QList<QPointF>();
  };
  for (const TypesetShape::Word& word : words) {
    const TsWord& w = *word.word;
    const QColor& wordColour = s->attributes[size_t(word.attributes)].colour;
    const double at = s->x[size_t(word.start)] + extraBefore(word.start);
    int g = 0;
    for (const TsWord::Run& run : w.runs) {
      if (!glyphs.isEmpty() && !(run.font == font && wordColour == colour)) flush();
      if (glyphs.isEmpty()) {
        font = run.font;
        colour = wordColour;
        glyphs.reserve(count);
        positions.reserve(count);
      }
      for (; g < run.end; ++g) {
        glyphs.append(w.glyphs[g]);
        positions.append(QPointF(at + w.positions[g].x(), w.positions[g].y()));
      }
    }
  }
  flush();
  m_glyphRunsMade = 1;
  return true;
}

void TypesetLine::draw(QPainter* painter, const QPointF& origin) const {
  if (!painter || m_length == 0) return;
  if (makeGlyphRuns()) {
    painter->save();
    if (m_gaps.empty()) {
      // As a layout draws it: nothing reaches past the line's ends.
      painter->setClipRect(QRectF(origin.x() - m_ascent, origin.y() - 4 * (m_ascent + m_descent),
                                  m_naturalWidth + m_ascent, 8 * (m_ascent + m_descent)),
                           Qt::IntersectClip);
    }
    const QPen pen = painter->pen();
    for (const GlyphRun& run : m_glyphRuns) {
      painter->setPen(run.colour.isValid() ? QPen(run.colour, 0) : pen);
      painter->drawGlyphRun(origin, run.glyphs);
    }
    painter->restore();
    return;
  }
  QTextLine line = drawLayout()->lineAt(0);
  if (!line.isValid()) return;
  // The line's own units may rise less than the whole text: the baseline stays at origin.
  const QPointF topLeft(origin.x(), origin.y() - (m_drawLayout ? line.ascent() : m_ascent));
  if (m_gaps.empty()) {
    // The shaped text may go on past this line: only the line's own part is drawn.
    painter->save();
    painter->setClipRect(QRectF(origin.x() - m_ascent, origin.y() - 4 * (m_ascent + m_descent),
                                m_naturalWidth + m_ascent, 8 * (m_ascent + m_descent)),
                         Qt::IntersectClip);
    line.draw(painter, topLeft);
    painter->restore();
    return;
  }
  // Justified: each stretch between gaps is drawn shifted by the room added before it, in the
  // colour or outline of its format ranges (glyph runs carry neither).
  QList<QTextLayout::FormatRange> formats = drawLayout()->formats();
  if (formats.isEmpty()) formats.append(QTextLayout::FormatRange{0, m_length, QTextCharFormat()});
  painter->save();
  const QPen pen = painter->pen();
  int start = 0;
  for (size_t g = 0; g <= m_gaps.size(); ++g) {
    const int lim = g < m_gaps.size() ? m_gaps[g] : m_length;
    const QPointF at = topLeft + QPointF(m_extraPerGap * double(g), 0);
    for (const QTextLayout::FormatRange& range : formats) {
      const int from = std::max(start, range.start), to = std::min(lim, range.start + range.length);
      if (from >= to) continue;
      const QPen outline = range.format.textOutline();
      const QBrush foreground = range.format.foreground();
      for (const QGlyphRun& run : line.glyphRuns(from, to - from)) {
        if (outline.style() == Qt::NoPen) {
          painter->setPen(foreground.style() == Qt::NoBrush ? pen : QPen(foreground, 0));
          painter->drawGlyphRun(at, run);
          continue;
        }
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
          path.addPath(run.rawFont().pathForGlyph(glyphs[i]).translated(at + positions[i]));
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(outline);
        painter->setBrush(foreground);
        painter->drawPath(path);
      }
    }
    start = lim;
  }
  painter->restore();
}

// ---- Fonts ----

namespace {

struct TsFontName {
  QString family;
  QString style;
};

QHash<QString, TsFontName>& TsFullNames() {
  static QHash<QString, TsFontName> names;
  return names;
}

}  // namespace

QPaintDevice* Typesetter::device() {
  static QImage* image = [] {
    auto* i = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch: 2834.6 dots per metre, which Qt rounds back to 72.
    i->setDotsPerMeterX(2835);
    i->setDotsPerMeterY(2835);
    return i;
  }();
  return image;
}

const QStringList& Typesetter::installedFontNames() {
  static const QStringList names = [] {
    QStringList all;
    auto& full = TsFullNames();
    for (const QString& family : QFontDatabase::families()) {
      all.append(family);
      for (const QString& style : QFontDatabase::styles(family)) {
        const QString name = family + QLatin1Char(' ') + style;
        full.insert(name, TsFontName{family, style});
        all.append(name);
      }
    }
    std::sort(all.begin(), all.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
              all.end());
    while (!all.isEmpty() && (all.first().isEmpty() || all.first().startsWith(QLatin1Char('.')))) all.removeFirst();
    return all;
  }();
  return names;
}

QFont Typesetter::font(const QString& name, double size) {
  installedFontNames();
  const double points = std::isfinite(size) && size >= 1.0 ? std::min(size, 4000.0) : 1.0;
  QFont f;
  const auto it = TsFullNames().constFind(name);
  if (it != TsFullNames().constEnd()) {
    f = QFontDatabase::font(it->family, it->style, 12);
  } else {
    f = QFont(name);
  }
  f.setPointSizeF(points);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return QFont(f, device());
}

QFont Typesetter::userFont(double size) {
  static const QString family = [] {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamily(QStringLiteral("Sans Serif"));
    return QFontInfo(f).family();
  }();
  return font(family, size);
}

bool Typesetter::isBold(const QFont& font) { return QFontInfo(font).weight() >= QFont::DemiBold; }

QStringList Typesetter::familyStyles(const QString& family) { return QFontDatabase::styles(family); }

QFont Typesetter::fontForStyle(const QString& family, const QString& style, double size) {
  return font(family + QLatin1Char(' ') + style, size);
}

double Typesetter::estimateWidth(const QFont& font, const char16_t* units, int count) {
  return TsEstimate(font, units, count);
}

double Typesetter::ascent(const QFont& font) { return QFontMetricsF(font, device()).ascent(); }
double Typesetter::descent(const QFont& font) { return QFontMetricsF(font, device()).descent(); }
double Typesetter::leading(const QFont& font) { return QFontMetricsF(font, device()).leading(); }
double Typesetter::underlinePosition(const QFont& font) {
  return std::abs(QFontMetricsF(font, device()).underlinePos());
}
double Typesetter::underlineThickness(const QFont& font) { return QFontMetricsF(font, device()).lineWidth(); }
