// Text segments of a line, typeset by the platform typesetter, and the fonts of char props.

#include "QNLineSegment.h"

#include "QNEngine.h"

#include "KXCharacterClasses.h"
#include "KXKernel.h"
#include "Kolor.h"
#include "Typesetter.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace {

// Matched as lowercase substrings of style names, so "bold" also hits "ExtraBold" and "SemiBold".
// "semibold" comes first so that SegBoldMember, which keeps the first key found, can tell a
// semibold style apart and pass over it.
const char* const kSegBoldKeys[] = {"semibold", "bold", "black", "demi"};
// These are substrings too: "Bold Oblique" lowercased contains "oblique" and so counts as italic.
const char* const kSegItalicKeys[] = {"italic", "oblique", "slanted", "inclined", "semiita"};

// The appearance's text and link colours as Kolors, taken again whenever the application's
// palette is replaced (a desktop theme change), so an open view follows the new theme.
struct SegAppearanceColours {
  // Starts at -1 so that the first SegColours call reads the palette. ResetLineSegmentCaches puts
  // -1 back, which forces a fresh read.
  qint64 paletteKey = -1;
  Kolor text = kKolorNone;
  Kolor link = kKolorNone;
};
SegAppearanceColours segAppearance;
QString segUserFontName;
// The table's name is stored with each font, so an entry made for one name at a font index is not
// served after that index names another font.
struct SegCachedFont {
  QString name;
  QFont font;
};
QHash<quint64, SegCachedFont> segFonts;

// Compared exactly in RunTextKolor: only this value, together with the dark-text byte, is swapped
// for the palette's link colour.
constexpr Kolor kSegLinkColour = 0x64D92B27u;

// A palette colour whose Kolor is numerically below 0x01000000 comes back as kKolorNone, and
// RunTextKolor hands that on as the run's colour.
Kolor SegPaletteKolor(const QPalette& palette, QPalette::ColorRole role) {
  const Kolor k = KolorFromColorCore(palette.color(role));
  return k < 0x01000000u ? kKolorNone : k;
}

const SegAppearanceColours& SegColours() {
  // QGuiApplication::palette needs a GUI application. Without one (a plain QCoreApplication, or
  // none at all) a default QPalette is read instead.
  const QPalette palette =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette() : QPalette();
  // Colours are converted again only when the palette's cache key changes, so calls between theme
  // changes cost one palette copy and one compare.
  if (palette.cacheKey() != segAppearance.paletteKey) {
    segAppearance.paletteKey = palette.cacheKey();
    segAppearance.text = SegPaletteKolor(palette, QPalette::Text);
    segAppearance.link = SegPaletteKolor(palette, QPalette::Link);
  }
  return segAppearance;
}

// A range test over the char-class numbering, from kCharUpper through kCharDigit inclusive.
// EndLineSegment uses it to see whether a break falls between two units of a word.
bool SegIsWordUnit(char16_t u) {
  const int t = TypeOfChar(u);
  return t >= kCharUpper && t <= kCharDigit;
}

bool SegStyleHas(const QString& lower, const char* const* keys, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (lower.contains(QLatin1String(keys[i]))) return true;
  return false;
}

// What a style's name says besides its weight and slant, such as its width ("condensed"): the
// bold or the italic of a condensed face is the condensed bold or italic.
QStringList SegStyleWidthWords(const QString& style) {
  // Words that name neither width nor trait are dropped too. "Condensed Bold Italic" gives
  // ["condensed"], and "Regular" or "Bold" give an empty list, so two styles of the same width
  // compare equal.
  static const char* const kPlain[] = {"regular", "book", "roman", "normal", "plain", "medium"};
  QStringList words;
  for (const QString& word : style.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (SegStyleHas(word, kSegBoldKeys, std::size(kSegBoldKeys)) ||
        SegStyleHas(word, kSegItalicKeys, std::size(kSegItalicKeys)) ||
        std::find_if(std::begin(kPlain), std::end(kPlain), [&](const char* p) { return word == QLatin1String(p); }) !=
            std::end(kPlain))
      continue;
    words.append(word);
  }
  return words;
}

// A face named by its style (the help font chosen in the Fonts panel) keeps that face whatever
// weight or slant is asked of it, so bold and italic text is set in the family's member of the
// same width with the weight and slant wanted; nothing when the family has none.
std::optional<QFont> SegNamedFaceMember(const QFont& face, bool bold, bool italic, double size) {
  const QString family = face.family();
  const QStringList width = SegStyleWidthWords(face.styleName());
  // Styles are tried in the order the typesetter lists them, and the first that matches weight,
  // slant and width wins. For example, face "Condensed" asked for bold finds "Condensed Bold",
  // whose width words are ["condensed"].
  for (const QString& style : Typesetter::familyStyles(family)) {
    const QString lower = style.toLower();
    // Semibold does not count as bold here, so a request for bold never lands on a semibold face.
    const bool isBold = SegStyleHas(lower, kSegBoldKeys, std::size(kSegBoldKeys)) && !lower.contains(u"semibold");
    const bool isItalic = SegStyleHas(lower, kSegItalicKeys, std::size(kSegItalicKeys));
    if (isBold == bold && isItalic == italic && SegStyleWidthWords(style) == width)
      return Typesetter::fontForStyle(family, style, size);
  }
  return std::nullopt;
}

// The bold member of a family found by its style names, or nothing.
std::optional<QFont> SegBoldMember(const QFont& font, bool italic, double size) {
  const QString family = font.family();
  const QStringList styles = Typesetter::familyStyles(family);
  if (styles.size() < 2) return std::nullopt;
  for (const QString& style : styles) {
    const QString lower = style.toLower();
    const char* found = nullptr;
    // Keys are tried in table order and the first hit is kept. "SemiBold" stops at "semibold" and
    // is skipped, while "DemiBold" stops at "bold" and counts as bold.
    for (const char* key : kSegBoldKeys)
      if (lower.contains(QLatin1String(key))) {
        found = key;
        break;
      }
    if (!found || qstrcmp(found, "semibold") == 0) continue;
    bool isItalic = false;
    for (const char* key : kSegItalicKeys)
      if (lower.contains(QLatin1String(key))) isItalic = true;
    // The first candidate ends the search; an upright one serves bold italic too.
    if (italic || !isItalic) return Typesetter::fontForStyle(family, style, size);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Defined here, where Typesetter.h makes TypesetText and TypesetLine complete types, because the
// unique_ptr members can only be destroyed with the full types in view; the header only
// forward-declares them.
LineSegment::LineSegment() = default;
LineSegment::~LineSegment() = default;

// ---- Segments ----

void AddRunToLineSegment(LineRun* run, const char16_t* units, uint32_t count, int32_t cpFirst, int32_t cpLim,
                         const RunCharProps* props) {
  // A run whose segment has no text builder (already ended, or never begun) takes no more units.
  if (!run || count == 0 || !units || !run->segment || !run->segment->text) return;
  LineSegment* seg = run->segment;
  TypesetAttributes attributes;
  // When props cannot become attributes, the units are dropped and no map entry is added.
  if (!CreateCharPropertyDict(props, &attributes)) return;
  // The text's length before the append is the index of this piece's first unit. Map entries
  // therefore stay in ascending index order, which the searches in EndLineSegment rely on.
  seg->map.push_back(SegmentMapEntry{static_cast<uint32_t>(seg->text->length()), cpFirst, cpLim});
  // The run's first cp comes from the first piece with a positive cp; generated pieces (-1) and cp
  // 0 leave it at -1.
  if (run->cpFirst == -1 && cpFirst > 0) run->cpFirst = cpFirst;
  seg->text->append(units, static_cast<int>(count), attributes);
}

bool EndLineSegment(LineRun* run, uint32_t lineFirstVisibleCp, uint32_t* out, float width) {
  if (out) *out = 0;
  if (!run || !run->segment || !run->segment->text) return false;
  LineSegment* seg = run->segment;
  TypesetText* text = seg->text.get();
  const int n = text->length();
  // An empty segment loses its builder and reports false without making a line.
  if (n == 0) {
    seg->text.reset();
    return false;
  }
  const bool startsLine = run->cpFirst >= 0 && static_cast<uint32_t>(run->cpFirst) == lineFirstVisibleCp;
  // Leaves the segment empty with zero width so that the whole run moves to the next line, and
  // returns false because nothing fit.
  auto keepNothing = [&]() {
    seg->length = 0;
    seg->text.reset();
    run->width = 0;
    return false;
  };
  // The number of leading units the typesetter would place within width.
  int b = text->suggestLineBreak(width);
  // Nothing fits. A later run of the line gives way, but the first run must still show something
  // so the line can advance. It takes one unit when the first piece spans several cps, otherwise
  // the whole first piece, so that one cp shown as several units, or generated text, is not split.
  // For example, map [{0,10,11},{3,11,12}] gives b = 3.
  if (b == 0) {
    if (run->sequence > 0) return keepNothing();
    if (seg->map.empty()) return keepNothing();
    const SegmentMapEntry& e = seg->map.front();
    if (e.cpFirst >= 0 && e.cpLim - e.cpFirst > 1)
      b = 1;
    else if (seg->map.size() == 1)
      b = n;
    else
      b = static_cast<int>(seg->map[1].index);
    // Never half of a surrogate pair.
    if (b == 1 && n > 1 && QChar::isHighSurrogate(text->unitAt(0)) && QChar::isLowSurrogate(text->unitAt(1))) b = 2;
  } else if (b < n) {
    // k becomes the last piece that starts at or before b.
    size_t k = 0;
    for (size_t i = 0; i < seg->map.size(); ++i)
      if (seg->map[i].index <= static_cast<uint32_t>(b)) k = i;
    if (!seg->map.empty()) {
      const SegmentMapEntry& e = seg->map[k];
      const int end = k + 1 < seg->map.size() ? static_cast<int>(seg->map[k + 1].index) : n;
      const bool oneCp = e.cpFirst >= 0 && e.cpLim - e.cpFirst <= 1;
      // A break inside one cp shown as several units would split it. The break moves after the
      // piece when the piece opens the segment and the run is first or begins the line, and before
      // it otherwise. For example, a piece at units 4..7 with b = 5 gives b = 4.
      if (oneCp && end - static_cast<int>(e.index) > 1) {
        if (e.index == 0 && (run->sequence == 0 || startsLine))
          b = end;
        else
          b = static_cast<int>(e.index);
      }
    }
    if (b == 0) return keepNothing();
    // When the break would cut a word (word units on both sides) or falls before an en or em dash,
    // it moves back to just after the nearest earlier space; with no space, b stays. For "foo
    // barbaz" with b = 7 it becomes 4, keeping "foo ".
    if (b >= 3 && b < n && !startsLine) {
      const char16_t at = text->unitAt(b);
      if (at == 0x2013 || at == 0x2014 || (SegIsWordUnit(text->unitAt(b - 1)) && SegIsWordUnit(at))) {
        for (int i = b - 1; i >= 0; --i)
          if (TypeOfChar(text->unitAt(i)) == kCharSpace) {
            b = i + 1;
            break;
          }
      }
    }
  }
  b = std::clamp(b, 0, n);
  // Non-breaking hyphens (U+2011) in the kept part are drawn as ASCII hyphens, and a soft hyphen
  // (U+00AD) that ends the line becomes a visible one.
  for (int i = 0; i < b; ++i)
    if (text->unitAt(i) == 0x2011) text->replaceUnit(i, u'-');
  if (b > 0 && text->unitAt(b - 1) == 0x00AD) text->replaceUnit(b - 1, u'-');
  seg->line = text->createLine(b);
  const TypesetLine* line = seg->line.get();
  run->width = static_cast<float>(line->width());
  seg->ascent = static_cast<float>(line->ascent());
  // Descent gets half a point added, plus the line's leading unless the segment is unleaded.
  seg->descent = static_cast<float>(line->descent() + 0.5 + (seg->unleaded ? 0.0 : line->leading()));
  seg->trailingWhitespace = static_cast<float>(line->trailingWhitespaceWidth());
  seg->length = static_cast<uint32_t>(line->length());
  // A single unit wider than width that does not begin the line's visible text is given up, so it
  // starts the next line instead of overflowing this one. The result is then false.
  if (seg->length == 1 && run->width > width && run->cpFirst >= 0 &&
      static_cast<uint32_t>(run->cpFirst) > lineFirstVisibleCp) {
    seg->length = 0;
    seg->line.reset();
    run->width = 0;
  }
  seg->text.reset();
  // True only when every unit of the text made it into the line.
  return static_cast<int>(seg->length) == n;
}

void FreeLineSegment(LineRun* run) {
  if (!run) return;
  delete run->segment;
  run->segment = nullptr;
}

float PositionOfLineSegmentIndex(const LineRun* run, uint32_t index) {
  // No segment, no line or index 0 all give 0. An index at or past the line's length gives the
  // line's full width.
  if (!run || !run->segment || !run->segment->line || index == 0) return 0.0f;
  const TypesetLine* line = run->segment->line.get();
  if (index >= static_cast<uint32_t>(line->length())) return static_cast<float>(line->width());
  return static_cast<float>(line->offsetForIndex(static_cast<int>(index)));
}

// ---- Fonts ----

namespace {
// Declared ahead because FontForProperties, defined above it, calls it on a cache miss.
QFont SegFontUncached(const CharProps* props, const QString& name, double size);
}  // namespace

bool CreateCharPropertyDict(const RunCharProps* props, TypesetAttributes* attributes) {
  if (!props || !attributes) return false;
  attributes->font = FontForProperties(&props->ch);
  // Expansion is divided by kEmuPerPoint to give kerning in points; an expansion of 0 gives none.
  attributes->kern = props->ch.expand != 0 ? double(props->ch.expand) / kEmuPerPoint : 0.0;
  const Kolor c = props->ch.color;
  attributes->colour = QColor();
  // Plain black without the dark-text byte draws in the typesetter's default black.
  if (c != kKolorBlack || props->darkText) attributes->colour = ColorFromKolor(RunTextKolor(c, props->darkText != 0));
  attributes->outline = props->ch.outline != 0;
  return true;
}

QString UserFontName() {
  // The family of the typesetter's user font at size 12, asked for once; an empty family would be
  // asked for again on each call.
  if (segUserFontName.isEmpty()) segUserFontName = Typesetter::userFont(12).family();
  return segUserFontName;
}

QFont FontForProperties(const CharProps* props) {
  // Size is scaled by 0.25 and floored at 1, so a size of 48 gives 12 and a size of 2 gives 1.
  const double size = std::max(1.0, props->size * 0.25);
  // Without a font table, or for an index past its end, the user font is returned uncached.
  if (!g_fontNames || props->font >= g_fontNames->size()) return Typesetter::userFont(size);
  const QString name = g_fontNames->at(props->font);
  // Fonts are looked up by name, size and traits once; lines ask for the same few again and again.
  const quint64 key =
      (quint64(props->font) << 32) | (quint64(props->size) << 2) | (props->bold ? 2u : 0u) | (props->italic ? 1u : 0u);
  if (auto it = segFonts.constFind(key); it != segFonts.constEnd() && it->name == name) return it->font;
  // More than 256 entries empties the whole cache instead of evicting one.
  if (segFonts.size() > 256) segFonts.clear();
  QFont made = SegFontUncached(props, name, size);
  segFonts.insert(key, SegCachedFont{name, made});
  return made;
}

namespace {

QFont SegFontUncached(const CharProps* props, const QString& name, double size) {
  std::optional<QFont> font;
  const QStringList& installed = Typesetter::installedFontNames();
  auto isInstalled = [&](const QString& n) {
    // A binary search with a case-insensitive compare, so installedFontNames must be sorted the
    // same way.
    auto it = std::lower_bound(installed.begin(), installed.end(), n, [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return it != installed.end() && it->compare(n, Qt::CaseInsensitive) == 0;
  };
  // Fallback order: the named font if installed, then the app delegate's default font if
  // installed, then the user font.
  if (!name.isEmpty() && isInstalled(name)) font = Typesetter::font(name, size);
  if (!font) {
    if (KXAppDelegateHooks* delegate = KXKernel::sharedInstance().appDelegate()) {
      const QString preferred = delegate->defaultFontName();
      if (!preferred.isEmpty() && isInstalled(preferred)) font = Typesetter::font(preferred, size);
    }
  }
  if (!font) font = Typesetter::font(UserFontName(), size);
  // A face picked by style name keeps its own traits. The weight and slant wanted are those of the
  // face joined with those of props, so a bold face stays bold for non-bold props.
  if (!font->styleName().isEmpty() && (props->bold || props->italic)) {
    const QFontInfo info(*font);
    const bool faceBold = Typesetter::isBold(*font), faceItalic = info.style() != QFont::StyleNormal;
    const bool bold = faceBold || props->bold, italic = faceItalic || props->italic;
    if (bold == faceBold && italic == faceItalic) return *font;
    if (auto member = SegNamedFaceMember(*font, bold, italic, size)) return *member;
    // No such member: the face's family, made bold or slanted by the font system.
    font->setStyleName(QString());
    font->setBold(bold);
    font->setItalic(italic);
    return *font;
  }
  if (props->italic) font->setItalic(true);
  if (props->bold) {
    QFont bold = *font;
    bold.setBold(true);
    // When setBold alone yields no bold face, a bold member found by style name takes its place;
    // if there is none, the setBold font is kept.
    if (!Typesetter::isBold(bold)) {
      if (auto member = SegBoldMember(*font, props->italic != 0, size)) bold = *member;
    }
    font = bold;
  }
  return *font;
}

}  // namespace

uint32_t IndexOfFont(const QString& name) {
  // The table is made on first use, and an empty name is stored as "Helvetica".
  if (!g_fontNames) g_fontNames = new QStringList;
  const QString n = name.isEmpty() ? QStringLiteral("Helvetica") : name;
  // A name already present keeps its index, so repeated calls with one name return one index.
  qsizetype i = g_fontNames->indexOf(n);
  if (i < 0) {
    g_fontNames->append(n);
    i = g_fontNames->indexOf(n);
  }
  return i < 0 ? 0 : static_cast<uint32_t>(i);
}

QString FontFaceName(const QFont& font) {
  const QString family = font.family();
  if (font.styleName().isEmpty() || family.isEmpty()) return family;
  const QString face = family + QLatin1Char(' ') + font.styleName();
  // A style the family lacks names no face: the family alone is the font.
  return Typesetter::familyStyles(family).contains(font.styleName()) ? face : family;
}

float FontUnderlineMetrics(const CharProps* props, float* position) {
  // Bold is cleared so that bold and plain text of one font underline alike; italic and size are
  // kept.
  CharProps plain = *props;
  plain.bold = 0;
  const QFont font = FontForProperties(&plain);
  if (position) *position = static_cast<float>(Typesetter::underlinePosition(font));
  return static_cast<float>(Typesetter::underlineThickness(font));
}

std::unique_ptr<TypesetLine> CreateLineForSingleCharacter(char16_t unit, const RunCharProps* props) {
  TypesetAttributes attributes;
  if (!CreateCharPropertyDict(props, &attributes)) return nullptr;
  TypesetText text;
  text.append(&unit, 1, attributes);
  return text.createLine(1);
}

Kolor RunTextKolor(Kolor colour, bool darkText) {
  if (!darkText) return colour;
  // SegColours re-reads a changed palette, so these colours follow a theme change at once.
  if (colour == kKolorBlack) return SegColours().text;
  if (colour == kSegLinkColour) return SegColours().link;
  return colour;
}

void ResetLineSegmentCaches() {
  // Restores the key -1, so the next SegColours call reads the palette again.
  segAppearance = SegAppearanceColours{};
  segUserFontName.clear();
  segFonts.clear();
}
