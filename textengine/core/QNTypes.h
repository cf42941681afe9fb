#pragma once

// Basic values shared by every part of the text engine.

#include <cstdint>

struct QuintorDoc;
struct Pane;

// The all-ones value that cp and index fields hold for "none".
constexpr uint32_t kQNNone = 0xFFFFFFFFu;

// A range of one document: [cpFirst, cpLim).
struct DocRange {
  QuintorDoc* doc = nullptr;
  uint32_t cpFirst = 0;
  uint32_t cpLim = 0;
};

// Units of the text with a meaning of their own.
constexpr char16_t kQNKink0 = 0x0000;  // placeholder of beg kinks (and some others)
constexpr char16_t kQNKink1 = 0x0001;  // placeholder that also ends a paragraph
constexpr char16_t kQNLineFeed = 0x000A;
constexpr char16_t kQNVerticalTab = 0x000B;
constexpr char16_t kQNFormFeed = 0x000C;
constexpr char16_t kQNLineSeparator = 0x2028;
constexpr char16_t kQNBullet = 0x2022;

inline bool IsParaEndUnit(char16_t u) {
  return u == kQNKink1 || u == kQNLineFeed || u == kQNVerticalTab || u == kQNFormFeed;
}

// Lengths: EMU.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kEmuPerPoint = 12700;

// Opaque black and "no colour" as colour words (Kolor).
constexpr uint32_t kQNBlack = 0x64000000u;
constexpr uint32_t kQNNoColor = 0xFFFFFFFFu;
