#pragma once

// Word and sentence bounds. The scanners read the text through a fetch function, so find,
// keyboard moves and the selection share them over a document or any other run of units.

#include "QNTypes.h"

#include <cstdint>

struct Pane;

// The unit at cp; isObject is set for an object placeholder (reported as the letter "a").
using WordFetch = char16_t (*)(uint32_t cp, void* context, bool* isObject);

// The unit at cp of the document context (a QuintorDoc*), objects reported as "a".
char16_t FetchWordChar(uint32_t cp, QuintorDoc* doc, bool* isObject);
// FetchWordChar as a WordFetch over a QuintorDoc* context.
char16_t FetchDocWordChar(uint32_t cp, void* doc, bool* isObject);

// The first cp of the word at or before cp within [first, limit).
uint32_t StartOfWord(int64_t cp, uint32_t first, uint32_t limit, WordFetch fetch, void* context);
// The cp after the word at cp; with includeSpaces the white space after it is taken too.
uint32_t EndOfWord(uint32_t cp, uint32_t first, uint32_t limit, WordFetch fetch, bool includeSpaces, void* context);
// EndOfWord over the pane range with its limit less one.
uint32_t WordLimit(QuintorDoc* doc, Pane* pane, uint32_t cp, bool includeSpaces);

uint32_t StartOfSentence(uint32_t cp, uint32_t paraFirst, uint32_t paraLimit, QuintorDoc* doc);
// StartOfSentence over cp's paragraph.
uint32_t SentenceStart(QuintorDoc* doc, uint32_t cp);
uint32_t SentenceLimit(QuintorDoc* doc, uint32_t cp);
