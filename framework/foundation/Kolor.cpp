/*
 * Converts between the framework's colour word and QColor in both directions, and builds the stock
 * colours on top of it: the system accent and link colours from the application palette, and a
 * cached set of greys. The accent and grey colours are worked out as words and then turned into
 * QColor by ColorFromKolor, so a word that is not a colour comes out clear. KolorFromString reads
 * the parenthesised text form of a word.
 */
#include "Kolor.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringList>

#include <array>
#include <mutex>

#include "KXKernel.h"

Kolor KolorFromColorCore(const QColor& color) {
  // An invalid colour means no colour; a colour whose RGB conversion is invalid becomes black
  // instead.
  if (!color.isValid()) return kKolorNone;
  const QColor c = color.toRgb();
  if (!c.isValid()) return kKolorBlack;
  // Truncated as the word's definition asks, but from the 16-bit channels with a little slack
  // for their rounding, so a word survives a trip through QColor (1 % opacity stays 1, not 0).
  const QRgba64 rgba = c.rgba64();
  auto channel = [](unsigned v, double scale) {
    // Red, green and blue scale to 0-255 and opacity to 0-100: a full 16-bit red of 65535 gives
    // 255, and an alpha of 32768 gives about 50.002, kept as 50.
    return static_cast<std::uint32_t>(double(v) * scale / 65535.0 + 0.001) & 0xFF;
  };
  return channel(rgba.red(), 255.0) | (channel(rgba.green(), 255.0) << 8) | (channel(rgba.blue(), 255.0) << 16) |
         (channel(rgba.alpha(), 100.0) << 24);
}

QColor ColorFromKolor(Kolor kolor) {
  if (!KolorIsColor(kolor)) return QColor(Qt::transparent);
  return QColor::fromRgbF(float(kolor & 0xFF) / 255.0f, float((kolor >> 8) & 0xFF) / 255.0f,
                          float((kolor >> 16) & 0xFF) / 255.0f, float((kolor >> 24) & 0xFF) / 100.0f);
}

Kolor LightenKolor(Kolor kolor) {
  // The opacity byte is kept as is. Each colour byte is capped at 191 and then raised by 64, so
  // 0x30 becomes 0x70 and 0xF0 becomes 0xFF, never past a byte.
  Kolor out = kolor & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    std::uint32_t v = (kolor >> shift) & 0xFF;
    v = std::min<std::uint32_t>(v, 191) + 64;
    out |= v << shift;
  }
  return out;
}

QColor AccentColor(bool lighten, Kolor fallback) {
  if (g_systemVersion >= 0x0A0E00 && QGuiApplication::instance()) {
    Kolor k = KolorFromColorCore(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // A palette colour with opacity 0 is no colour. It becomes 0xFFFFFFFF, which lightening leaves
    // outside the colour range, so the result is clear.
    if (k < 0x01000000u) k = kKolorNone;
    if (lighten) k = LightenKolor(k);
    return ColorFromKolor(k);
  }
  if (KolorIsColor(fallback)) return ColorFromKolor(fallback);
  return QColor();
}

QColor LinkColor() {
  if (g_systemVersion >= 0x0A0A00 && QGuiApplication::instance()) {
    const QColor link = QGuiApplication::palette().color(QPalette::Active, QPalette::Link);
    if (link.isValid()) return link;
  }
  return QColor(39, 43, 217);
}

QColor GrayColor(unsigned index) {
  static const Kolor words[8] = {0x00FFFFFF, 0x64FFFFFF, 0x64E0E0E0, 0x64C0C0C0,
                                 0x64808080, 0x64404040, 0x64202020, 0x64000000};
  static std::array<QColor, 8> cache;
  static std::once_flag once;
  if (index > 7) return ColorFromKolor(kKolorBlack);
  // Made once for all eight: the table is read from drawing code on several threads.
  std::call_once(once, [] {
    for (int i = 0; i < 8; ++i) cache[size_t(i)] = ColorFromKolor(words[i]);
  });
  return cache[index];
}

Kolor KolorFromString(const QString& text) {
  // Nine characters is the shortest full form, "(0, 0, 0)". The first and last characters are
  // dropped without being checked.
  if (text.size() < 9) return kKolorNone;
  const QStringList parts = text.mid(1, text.size() - 2).split(QStringLiteral(", "));
  if (parts.size() < 3) return kKolorNone;
  auto leadingInt = [](const QString& s) -> std::uint32_t {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
      negative = s.at(i) == QLatin1Char('-');
      ++i;
    }
    std::int64_t v = 0;
    while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128 && v < 0x7FFFFFFF) {
      v = v * 10 + (s.at(i).unicode() - '0');
      ++i;
    }
    return static_cast<std::uint32_t>(negative ? -v : v);
  };
  Kolor k = (leadingInt(parts.at(0)) & 0xFF) | ((leadingInt(parts.at(1)) & 0xFF) << 8) |
            ((leadingInt(parts.at(2)) & 0xFF) << 16);
  // Without a fourth part the word is fully opaque: "(255, 128, 0)" gives 0x640080FF.
  const std::uint32_t opacity = parts.size() > 3 ? leadingInt(parts.at(3)) : 100;
  return k | (opacity << 24);
}
