// Typesetting over QTextLayout in points on a 72-dpi device.

#include "Typesetter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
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
  QHash<char16_t, double> advances;
};

double TsEstimate(const QFont& font, const char16_t* units, int count) {
  static std::vector<std::unique_ptr<TsAdvanceCache>> caches;
  TsAdvanceCache* cache = nullptr;
  for (auto& c : caches)
    if (c->font == font) cache = c.get();
  if (!cache) {
    if (caches.size() > 32) caches.erase(caches.begin());
    caches.push_back(std::make_unique<TsAdvanceCache>());
    cache = caches.back().get();
    cache->font = font;
    cache->metrics = std::make_unique<QFontMetricsF>(font, Typesetter::device());
  }
  double w = 0;
  for (int i = 0; i < count; ++i) {
    auto it = cache->advances.constFind(units[i]);
    if (it == cache->advances.constEnd())
      it = cache->advances.insert(units[i], cache->metrics->horizontalAdvance(QChar(units[i])));
    w += *it;
  }
  return w;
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

// ---- TypesetText ----

TypesetText::TypesetText() = default;
TypesetText::~TypesetText() = default;

void TypesetText::append(const char16_t* units, int count, const TypesetAttributes& attributes) {
  if (!units || count <= 0) return;
  const bool plainPiece = !attributes.colour.isValid() && attributes.kern == 0 && !attributes.outline;
  if (m_text.isEmpty()) m_font = attributes.font;
  if (!(m_plain && plainPiece && (m_text.isEmpty() || attributes.font == m_font))) {
    // Text in more than one font or with colours needs format ranges; text so far in the
    // first font gets one.
    if (m_plain && !m_text.isEmpty()) {
      QTextLayout::FormatRange first;
      first.start = 0;
      first.length = int(m_text.size());
      first.format.setFont(m_font);
      m_formats.append(first);
    }
    m_plain = false;
    QTextLayout::FormatRange range;
    range.start = int(m_text.size());
    range.length = count;
    range.format.setFont(attributes.font);
    if (attributes.colour.isValid()) range.format.setForeground(attributes.colour);
    if (attributes.kern != 0) {
      range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      range.format.setFontLetterSpacing(attributes.kern);
    }
    if (attributes.outline) {
      range.format.setTextOutline(QPen(attributes.colour.isValid() ? attributes.colour : QColor(Qt::black), 1.0));
      range.format.setForeground(Qt::transparent);
    }
    if (!m_formats.isEmpty() && m_formats.last().format == range.format &&
        m_formats.last().start + m_formats.last().length == range.start)
      m_formats.last().length += count;
    else
      m_formats.append(range);
  }
  m_text.append(QStringView(units, count));
  m_estimate += TsEstimate(attributes.font, units, count) + attributes.kern * count;
  m_layout.reset();
}

void TypesetText::replaceUnit(int i, char16_t unit) {
  if (i < 0 || i >= m_text.size()) return;
  m_text[i] = QChar(unit);
  m_layout.reset();
}

void TypesetText::ensureLayout() {
  if (!m_layout) m_layout = std::shared_ptr<QTextLayout>(TsMakeLayout(m_text, m_formats, kTsNoWrapWidth, m_font));
}

int TypesetText::suggestLineBreak(double width) {
  const int n = length();
  if (n == 0) return 0;
  ensureLayout();
  QTextLine line = m_layout->lineAt(0);
  if (!line.isValid()) return 0;
  // White space at the end of a line hangs past the width.
  auto fits = [&](int p) {
    int t = p;
    while (t > 0 && TsIsSpace(m_text.at(t - 1).unicode())) --t;
    return line.cursorToX(t) <= width + 0.001;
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
  for (int p = m_layout->nextCursorPosition(0); p > b && p <= n; p = m_layout->nextCursorPosition(p)) {
    if (line.cursorToX(p) > width + 0.001) break;
    b = p;
  }
  return b;
}

std::unique_ptr<TypesetLine> TypesetText::createLine(int count) {
  count = std::clamp(count, 0, length());
  ensureLayout();
  return std::make_unique<TypesetLine>(m_layout, count);
}

// ---- TypesetLine ----

TypesetLine::TypesetLine(std::shared_ptr<QTextLayout> layout, int length)
    : m_text(layout->text()), m_layout(std::move(layout)), m_length(length) {
  QTextLine line = m_layout->lineAt(0);
  if (!line.isValid()) return;
  m_naturalWidth = line.cursorToX(m_length);
  m_ascent = line.ascent();
  m_descent = line.descent();
  m_leading = line.leading();
  int t = m_length;
  while (t > 0 && TsIsSpace(m_text.at(t - 1).unicode())) --t;
  m_trailing = m_naturalWidth - line.cursorToX(t);
}

TypesetLine::~TypesetLine() = default;

double TypesetLine::x(int index) const {
  QTextLine line = m_layout->lineAt(0);
  return line.isValid() ? line.cursorToX(index) : 0.0;
}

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
  for (int i = m_layout->nextCursorPosition(0); i > best && i <= m_length; i = m_layout->nextCursorPosition(i)) {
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
  int end = m_length;
  while (end > 0 && TsIsSpace(m_text.at(end - 1).unicode())) --end;
  std::vector<int> gaps;
  for (int i = 0; i + 1 < end; ++i)
    if (TsIsSpace(m_text.at(i).unicode())) gaps.push_back(i + 1);
  if (gaps.empty())
    for (int i = m_layout->nextCursorPosition(0); i > 0 && i < end; i = m_layout->nextCursorPosition(i))
      gaps.push_back(i);
  if (gaps.empty()) return false;
  m_gaps = std::move(gaps);
  m_extraPerGap = (target - natural) / double(m_gaps.size());
  m_extraTotal = m_extraPerGap * double(m_gaps.size());
  return true;
}

void TypesetLine::draw(QPainter* painter, const QPointF& origin) const {
  QTextLine line = m_layout->lineAt(0);
  if (!line.isValid() || !painter || m_length == 0) return;
  const QPointF topLeft(origin.x(), origin.y() - m_ascent);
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
  // Justified: each stretch between gaps is drawn shifted by the room added before it.
  int start = 0;
  for (size_t g = 0; g <= m_gaps.size(); ++g) {
    const int lim = g < m_gaps.size() ? m_gaps[g] : m_length;
    if (lim > start) {
      const QPointF shift(m_extraPerGap * double(g), 0);
      for (const QGlyphRun& run : line.glyphRuns(start, lim - start)) painter->drawGlyphRun(topLeft + shift, run);
    }
    start = lim;
  }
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
