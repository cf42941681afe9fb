// Word and sentence bounds over a run of units read through a fetch function.

#include "QNWordScan.h"

#include "QNPane.h"
#include "QNProps.h"
#include "QuintorDoc.h"

#include "KXCharacterClasses.h"

#include <algorithm>

namespace {

constexpr char16_t kWsTab = u'\t';
constexpr char16_t kWsSoftHyphen = 0x00AD;

// Covers both the ASCII apostrophe and U+2019, the right single quotation mark. Each scanner keeps
// either one in a word only when letters or objects stand beside it.
bool WsIsApostrophe(char16_t u) { return u == u'\'' || u == 0x2019; }
bool WsIsLetter(int cls) { return cls == kCharUpper || cls == kCharLower; }
// This tests a span of the class enum. Every class whose value lies from kCharUpper to kCharDigit
// counts as word material, so reordering that enum changes what a word is.
bool WsIsWordClass(int cls) { return cls >= kCharUpper && cls <= kCharDigit; }

// One unit as the word scanner sees it.
struct WsUnit {
  char16_t unit = 0;
  // Set from the fetch's isObject flag. An object is never a line separator, TAB or space, so it
  // reads only as word material.
  bool object = false;
  int cls = kCharOther;
  bool lineSeparator = false;
  bool tab = false;
  bool space = false;  // white space that is neither a line separator nor a TAB
  bool word = false;   // a letter or digit (objects read as a letter)
};

// Wraps a fetch function and its context. at() calls the fetch again on every call and caches
// nothing, so testing neighbours fetches the same unit more than once.
class WsReader {
 public:
  WsReader(WordFetch fetch, void* context) : m_fetch(fetch), m_context(context) {}
  WsUnit at(uint32_t cp) const {
    WsUnit w;
    bool object = false;
    w.unit = m_fetch(cp, m_context, &object);
    w.object = object;
    // The underscore joins words.
    w.cls = w.unit == u'_' ? kCharLower : TypeOfChar(w.unit);
    w.lineSeparator = !object && IsLineSeparatorChar(w.unit);
    w.tab = !object && w.unit == kWsTab;
    // Line separators and TABs are kept out of space. That lets a run of spaces stop at a TAB, and
    // lets TAB fall into its own punctuation run.
    w.space = !object && w.cls == kCharSpace && !w.lineSeparator && !w.tab;
    w.word = object || WsIsWordClass(w.cls);
    return w;
  }

 private:
  WordFetch m_fetch;
  void* m_context;
};

// The class of a punctuation run: TABs form runs of their own.
int WsRunClass(const WsUnit& w) { return w.tab ? -1 : w.cls; }

bool WsIsDigitAt(const WsReader& r, uint32_t cp) { return r.at(cp).cls == kCharDigit; }

// A comma or full stop between two digits, or a soft hyphen between two letters or digits.
bool WsJoinsAt(const WsReader& r, uint32_t cp, const WsUnit& w, uint32_t first, uint32_t limit) {
  // The first and last units of [first, limit) never join, since one neighbour lies outside. For
  // example, in "3.5" the full stop joins, but in "3.x" it does not.
  if (cp <= first || cp + 1 >= limit) return false;
  if (w.unit == u',' || w.unit == u'.') return WsIsDigitAt(r, cp - 1) && WsIsDigitAt(r, cp + 1);
  if (w.unit == kWsSoftHyphen) {
    const WsUnit a = r.at(cp - 1), b = r.at(cp + 1);
    // Objects are refused here, even though objects read as letters everywhere else.
    return !a.object && !b.object && WsIsWordClass(a.cls) && WsIsWordClass(b.cls);
  }
  return false;
}

bool WsLetterOrObject(const WsUnit& w) { return w.object || WsIsLetter(w.cls); }

// What a scan starting on a unit takes: a word, a run of spaces or a run of punctuation.
enum WsMode { kWord, kSpaces, kPunct };
WsMode WsStartMode(const WsReader& r, uint32_t cp, const WsUnit& start, uint32_t first, uint32_t limit,
                   bool apostropheInWord) {
  // Word material, a joining mark or an in-word apostrophe starts a word. Other white space starts
  // a spaces run, and anything else, TAB included, starts punctuation.
  if (start.word || WsJoinsAt(r, cp, start, first, limit) || apostropheInWord) return kWord;
  return start.space ? kSpaces : kPunct;
}

}  // namespace

char16_t FetchWordChar(uint32_t cp, QuintorDoc* doc, bool* isObject) {
  if (isObject) *isObject = false;
  // Past the text the scanners meet a line end.
  if (!doc || cp >= doc->cpMac) return u'\n';
  const char16_t u = DocumentUnitAt(doc, cp);
  // Units 0x0000 and 0x0001 are reported as objects, so a word scan treats them as one letter-like
  // unit.
  if (u == 0x0000 || u == 0x0001) {
    if (isObject) *isObject = true;
    return u'a';
  }
  return u;
}

char16_t FetchDocWordChar(uint32_t cp, void* doc, bool* isObject) {
  return FetchWordChar(cp, static_cast<QuintorDoc*>(doc), isObject);
}

uint32_t StartOfWord(int64_t cpIn, uint32_t first, uint32_t limit, WordFetch fetch, void* context) {
  // A cp of -1 gives 0, the start of the text.
  if (cpIn < 0) return static_cast<uint32_t>(cpIn + 1);
  if (!fetch) return static_cast<uint32_t>(cpIn);
  const auto cp = static_cast<uint32_t>(cpIn);
  if (cp <= first) return cp;
  const WsReader r(fetch, context);
  const WsUnit start = r.at(cp);
  // An object or a line separator is a word of its own and starts at cp.
  if (start.object || start.lineSeparator) return cp;
  // The start unit counts as an in-word apostrophe only when letters or objects stand on both
  // sides, as in "don't" with cp on the apostrophe.
  const bool apostrophe =
      WsIsApostrophe(start.unit) && cp > first && WsLetterOrObject(r.at(cp - 1)) && WsLetterOrObject(r.at(cp + 1));
  WsMode mode = WsStartMode(r, cp, start, first, limit, apostrophe);
  const int runClass = WsRunClass(start);
  uint32_t i = cp;
  while (i > first) {
    const uint32_t j = i - 1;
    const WsUnit w = r.at(j);
    // An object or line separator below the run always ends the walk, whatever the mode.
    if (w.object || w.lineSeparator) return i;
    bool take = false;
    switch (mode) {
      case kWord:
        // Walking down over "don't" from the t, the apostrophe is taken because a letter lies
        // below it.
        take = (w.word && !w.object) || WsJoinsAt(r, j, w, first, limit) ||
               (WsIsApostrophe(w.unit) && j > first && WsLetterOrObject(r.at(j - 1)));
        break;
      case kSpaces:
        // From a spaces run the walk takes the word before it, so a word's start includes the
        // spaces that follow it. For "ab  " with cp on the last space, the result is the index of
        // a.
        if (w.space) {
          take = true;
        } else if (w.word) {
          mode = kWord;
          take = true;
        }
        break;
      case kPunct:
        // A punctuation run takes only units of the same run class. TAB's class is -1, so TABs
        // group only with TABs.
        take = !w.space && !w.word && WsRunClass(w) == runClass;
        break;
    }
    if (!take) return i;
    i = j;
  }
  return i;
}

uint32_t EndOfWord(uint32_t cp, uint32_t first, uint32_t limit, WordFetch fetch, bool includeSpaces, void* context) {
  if (cp >= limit || !fetch) return cp;
  const WsReader r(fetch, context);
  const WsUnit start = r.at(cp);
  if (start.object || start.lineSeparator) return cp + 1;
  // Unlike StartOfWord, only a letter or object before the apostrophe is needed here.
  const bool apostrophe = WsIsApostrophe(start.unit) && cp > first && WsLetterOrObject(r.at(cp - 1));
  const WsMode mode = WsStartMode(r, cp, start, first, limit, apostrophe);
  const int runClass = WsRunClass(start);
  bool trailing = false;  // taking the spaces after a word or run
  uint32_t i = cp + 1;
  for (; i < limit; ++i) {
    const WsUnit w = r.at(i);
    if (w.object || w.lineSeparator) return i;
    if (trailing) {
      if (!w.space) return i;
      continue;
    }
    switch (mode) {
      case kWord:
        // An apostrophe carries the word on only when a letter or object follows within limit. In
        // "dogs' " the word ends at the apostrophe.
        if ((w.word && !w.object) || WsJoinsAt(r, i, w, first, limit) ||
            (WsIsApostrophe(w.unit) && i + 1 < limit && WsLetterOrObject(r.at(i + 1))))
          continue;
        // With includeSpaces the word's end moves past the spaces after it. Once trailing is set,
        // only spaces are taken.
        if (w.space && includeSpaces) {
          trailing = true;
          continue;
        }
        return i;
      case kSpaces:
        // A spaces run never takes the word after it, even with includeSpaces.
        if (w.space) continue;
        return i;
      case kPunct:
        if (!w.space && !w.word && WsRunClass(w) == runClass) continue;
        if (w.space && includeSpaces) {
          trailing = true;
          continue;
        }
        return i;
    }
  }
  return limit;
}

uint32_t WordLimit(QuintorDoc* doc, Pane* pane, uint32_t cp, bool includeSpaces) {
  if (!doc) return cp;
  if (!pane) pane = CurrentPane(doc);
  DocRange range{doc, 0, 0};
  GetPaneRange(doc, pane, &range);
  // The last unit of the pane range is never scanned. An empty range gives limit 0, and then
  // EndOfWord returns cp.
  const uint32_t limit = range.cpLim > 0 ? range.cpLim - 1 : 0;
  return EndOfWord(cp, range.cpFirst, limit, FetchDocWordChar, includeSpaces, doc);
}

// ---- Sentences ----

namespace {

bool WsIsTerminator(char16_t u) { return u == u'.' || u == u'!' || u == u'?'; }
bool WsIsClosingQuote(char16_t u) { return u == u'"' || u == u'\'' || u == u')' || u == 0x2019 || u == 0x201D; }
bool WsIsCloser(char16_t u) { return WsIsClosingQuote(u) || u == u'>' || u == u']'; }
bool WsEndsSentence(char16_t u) {
  // TAB, LF, VT, FF, CR and U+2028 end a sentence on their own, with no terminator needed.
  return u == u'\t' || u == u'\n' || u == 0x000B || u == 0x000C || u == u'\r' || u == 0x2028;
}
bool WsIsWhite(char16_t u) { return TypeOfChar(u) == kCharSpace; }

DocRange WsParagraph(QuintorDoc* doc, uint32_t cp) {
  Props p;
  DocRange para{doc, cp, cp};
  FetchParaProps(doc, CurrentPane(doc), cp, &para, &p);
  return para;
}

}  // namespace

uint32_t StartOfSentence(uint32_t cp, uint32_t paraFirst, uint32_t paraLimit, QuintorDoc* doc) {
  if (!doc || cp <= paraFirst) return paraFirst;
  paraLimit = std::min(paraLimit, doc->cpMac);
  cp = std::min(cp, paraLimit > 0 ? paraLimit - 1 : 0);
  // Units at or past paraLimit read as a line end.
  auto unit = [&](uint32_t c) -> char16_t { return c >= paraLimit ? u'\n' : DocumentUnitAt(doc, c); };
  // The scan restarts below a terminator when cp lies in the gap after it; each restart starts
  // lower, so the walk ends.
  int64_t j = cp;
  // Trace for "Hi. Yo" with paraFirst 0 and cp 4: the walk reaches the full stop at 2, whose next
  // unit is white, so the candidate is 3. The spaces are skipped to s = 4, and since 4 <= cp the
  // result is 4.
  while (j >= int64_t(paraFirst)) {
    if (j == int64_t(paraFirst)) return paraFirst;
    const auto at = static_cast<uint32_t>(j);
    const char16_t u = unit(at);
    const char16_t next = at + 1 >= paraLimit ? u'\n' : unit(at + 1);
    uint32_t candidate = kQNNone;
    if (WsIsTerminator(u)) {
      // After a terminator, a run of closing quotes belongs to the sentence that ends. The next
      // sentence starts after the last quote.
      if (WsIsClosingQuote(next)) {
        uint32_t k = at + 1;
        while (k < paraLimit && WsIsClosingQuote(unit(k))) ++k;
        if (k >= paraLimit) {
          if (paraLimit <= cp) return paraLimit;
          --j;
          continue;
        }
        candidate = k;
      } else if (WsIsWhite(next)) {
        candidate = at + 1;
      }
    } else if (WsEndsSentence(u)) {
      candidate = at + 1;
    }
    if (candidate == kQNNone) {
      --j;
      continue;
    }
    uint32_t s = candidate;
    while (s < paraLimit && WsIsWhite(unit(s)) && !IsLineSeparatorChar(unit(s)) && unit(s) != u'\t') ++s;
    // When the start lies above cp, cp sits in the gap after the terminator, so the walk goes on
    // below it.
    if (s <= cp) return s;
    --j;
  }
  return paraFirst;
}

uint32_t SentenceStart(QuintorDoc* doc, uint32_t cp) {
  if (!doc) return cp;
  const DocRange para = WsParagraph(doc, cp);
  return StartOfSentence(cp, para.cpFirst, para.cpLim, doc);
}

uint32_t SentenceLimit(QuintorDoc* doc, uint32_t cp) {
  if (!doc) return cp;
  const DocRange para = WsParagraph(doc, cp);
  const uint32_t first = para.cpFirst;
  const uint32_t limit = std::min(para.cpLim, doc->cpMac);
  if (limit <= first) return limit;
  uint32_t end = limit;
  const char16_t last = DocumentUnitAt(doc, limit - 1);
  // A final CR or LF is left out of the scan, so the loop never reaches it.
  if (last == u'\r' || last == u'\n') end = limit - 1;
  uint32_t p = std::clamp(cp, first, limit - 1);
  while (p > first && WsIsWhite(DocumentUnitAt(doc, p)) && !IsLineSeparatorChar(DocumentUnitAt(doc, p))) --p;
  bool terminator = false;
  bool closerAfterTerminator = false;
  uint32_t pos = end;
  for (uint32_t i = p; i < end; ++i) {
    const char16_t u = DocumentUnitAt(doc, i);
    if (WsIsTerminator(u)) {
      terminator = true;
    } else if (WsIsCloser(u)) {
      if (terminator) closerAfterTerminator = true;
    } else if (u == u'\t' || u == u'\n' || u == u'\r') {
      pos = i + 1;
      break;
    } else if (u == 0x000B || u == 0x000C || u == 0x2028) {
      pos = i;
      break;
    } else if (WsIsWhite(u)) {
      if (terminator) {
        pos = IsLineSeparatorChar(u) ? i : i + 1;
        break;
      }
    } else {
      // Any other unit clears the terminator, so the full stop in "3.5" ends no sentence.
      terminator = false;
      closerAfterTerminator = false;
    }
  }
  if (closerAfterTerminator) {
    while (pos < limit && WsIsClosingQuote(DocumentUnitAt(doc, pos))) ++pos;
    if (pos >= limit) return limit;
  }
  // The white after the end is taken, stopping at a line separator or a TAB.
  while (pos < end) {
    const char16_t u = DocumentUnitAt(doc, pos);
    if (!WsIsWhite(u) || IsLineSeparatorChar(u) || u == u'\t') break;
    ++pos;
  }
  return pos;
}
