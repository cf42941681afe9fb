#pragma once

// Arrow, page, Home and End keys: moving the caret or extending the selection of the current
// pane by character, word, sentence, line, paragraph, page and whole range.

#include "QNTypes.h"

#include <cstdint>

// Key codes of SelectKeyDraft.
enum QNMoveKey : uint32_t {
  kKeyDown = 0,
  kKeyLeft = 1,
  kKeyRight = 2,
  kKeyUp = 3,
  kKeyPageDown = 4,
  kKeyPageUp = 5,
  kKeyEnd = 6,
  kKeyHome = 7,
};

// Engine modifier bits.
constexpr uint32_t kModCommand = 2;
constexpr uint32_t kModControl = 4;
constexpr uint32_t kModOption = 32;
constexpr uint32_t kModShift = 64;

// SafeMoveCp flags.
constexpr uint32_t kSafeBackward = 1;
constexpr uint32_t kSafeKeepParaEnds = 2;
constexpr uint32_t kSafeSelectionEnd = 4;

// Moves or extends the current pane's selection for key (codes above 7 are ignored); noTables
// moves a cp inside a table like text.
void SelectKeyDraft(QuintorDoc* doc, uint32_t key, uint32_t modifiers, bool noTables);
// The nearest acceptable caret position from cp in the flags' direction; limit (kQNNone: none)
// bounds the list rule of backward moves.
uint32_t SafeMoveCp(QuintorDoc* doc, uint32_t cp, uint32_t limit, uint32_t flags);
// Word stops that skip punctuation: the start of the word at or before cp (at least low), and
// the end of the next real word from cp (at most high).
uint32_t StartOfRealText(QuintorDoc* doc, uint32_t cp, uint32_t low);
uint32_t EndOfRealText(QuintorDoc* doc, uint32_t cp, uint32_t high);
