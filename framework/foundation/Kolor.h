#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

// The framework's colour word: bits 0-7 red, 8-15 green, 16-23 blue (sRGB, 0-255), bits 24-31
// opacity in percent (1-100). Words from 0x01000000 to 0x64FFFFFF are colours; every other word
// (0xFFFFFFFF as a rule, any word with opacity 0) means no colour and draws clear.
using Kolor = std::uint32_t;

inline constexpr Kolor kKolorNone = 0xFFFFFFFFu;
inline constexpr Kolor kKolorBlack = 0x64000000u;

inline constexpr bool KolorIsColor(Kolor k) {
  return static_cast<std::int32_t>(k) >= 0x01000000 && static_cast<std::int32_t>(k) <= 0x64FFFFFF;
}

// An invalid QColor stands for "no colour" and gives 0xFFFFFFFF.
Kolor KolorFromColorCore(const QColor& color);
// The sRGB colour of a colour word; the clear colour for any other word.
QColor ColorFromKolor(Kolor kolor);
// Each of red, green and blue becomes min(value, 191) + 64; the opacity byte stays.
Kolor LightenKolor(Kolor kolor);
// The system accent colour (lightened when asked); without one, the fallback's colour when it
// is a colour word, else an invalid QColor.
QColor AccentColor(bool lighten, Kolor fallback);
QColor LinkColor();
// One of eight cached greys: 0 clear, 1 white ... 7 black; above 7 black.
QColor GrayColor(unsigned index);
// "(255, 128, 0)" or "(255, 128, 0, 50)"; 0xFFFFFFFF when it can't be read.
Kolor KolorFromString(const QString& text);
