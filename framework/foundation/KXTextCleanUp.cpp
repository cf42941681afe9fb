/*
 * Cleans and reshapes text for display, sorting and search: it collapses whitespace, title-cases
 * words, builds sort keys from titles, cuts snippets around a hit, splits camel case and turns
 * straight quotes into the user's curly ones. Each judgement of space, punctuation or letter goes
 * through TypeOfChar, so all of these share one character table. extract passes its snippet
 * through cleanUp, and titleCaseString and sortTitleString share the stop list. The quote
 * characters are read once from the system's first UI language under a mutex;
 * setUserQuoteCharacters can replace them, and quoteForCurrentChar reads them on each call.
 */
#include "KXTextCleanUp.h"

#include <QLocale>
#include <QStringList>

#include <mutex>

#include "KXCharacterClasses.h"
#include "KXStringOps.h"

namespace {

// Must stay in ascending case-insensitive order, because isOnStopList binary-searches it; a new
// word goes in its sorted place, and the count of 48 there must change with it.
const char* const stopWords[48] = {
    "a",       "above",      "after",  "against", "along",  "amid",    "among",   "an",         "and", "as",
    "at",      "behind",     "below",  "beneath", "beside", "besides", "between", "but",        "by",  "despite",
    "down",    "during",     "except", "for",     "from",   "in",      "into",    "nor",        "of",  "on",
    "onto",    "or",         "over",   "per",     "since",  "than",    "the",     "throughout", "to",  "toward",
    "towards", "underneath", "unlike", "until",   "upon",   "versus",  "via",     "with",
};

bool cleanUpIsSpace(char16_t u) { return TypeOfChar(u) == kCharSpace; }
bool cleanUpIsPunct(char16_t u) { return TypeOfChar(u) == kCharPunct; }
bool cleanUpIsWordChar(QChar c) {
  const int t = TypeOfChar(c.unicode());
  // Characters the table files as other count as word characters only when Qt calls them letters
  // or numbers.
  return t == kCharUpper || t == kCharLower || t == kCharDigit || (t == kCharOther && c.isLetterOrNumber());
}

// Guards the two variables below; cleanUpQuotesLoaded defers reading the locale until the first
// use.
std::mutex cleanUpQuoteLock;
bool cleanUpQuotesLoaded = false;
KXString::KXQuoteCharacters cleanUpQuotes;

// The quotes of the user's first preferred language.
void cleanUpLoadQuotes() {
  // With no UI languages the system locale itself supplies the quotes.
  const QStringList languages = QLocale::system().uiLanguages();
  cleanUpQuotes =
      KXString::quoteCharactersForLocale(languages.isEmpty() ? QLocale::system() : QLocale(languages.first()));
}

// A locale's quote: the first punctuation character of its mark, unless that is the straight quote
// (the C and POSIX locales offer only those), which would undo the substitution: the default then stays.
QChar cleanUpLocaleQuote(const QString& mark, QChar defaultCharacter) {
  const QChar c = FirstPunctuation(mark, defaultCharacter);
  return c == u'"' || c == u'\'' ? defaultCharacter : c;
}

}  // namespace

QChar FirstPunctuation(const QString& text, QChar defaultCharacter) {
  for (QChar c : text)
    if (cleanUpIsPunct(c.unicode())) return c;
  return defaultCharacter;
}

namespace KXString {

// Answers a null string for empty input or when nothing survives. Ends are trimmed of space and
// control units, and runs of spaces become one space. With keepLineBreaks a run of line separators
// becomes one "\n"; without it, each separator becomes its own space. For example "  a   b"
// followed by two line separators and "c" gives "a b\nc".
QString cleanUp(const QString& text, bool keepLineBreaks, bool stripPunctuation) {
  if (text.isEmpty()) return QString();
  auto trims = [](QChar c) {
    const int t = TypeOfChar(c.unicode());
    return t == kCharSpace || t == kCharControl;
  };
  qsizetype start = 0, end = text.size();
  while (start < end && trims(text.at(start))) ++start;
  while (end > start && trims(text.at(end - 1))) --end;
  if (start == end) return QString();

  QString out;
  out.reserve(end - start);
  // Starts as a letter so that the first kept unit is never taken to follow a space or a line
  // separator.
  QChar previous = QLatin1Char('a');
  for (qsizetype i = start; i < end; ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    const int type = TypeOfChar(u);
    if (IsLineSeparatorChar(u)) {
      if (keepLineBreaks) {
        if (!IsLineSeparatorChar(previous.unicode())) out += QLatin1Char('\n');
      } else {
        out += QLatin1Char(' ');
      }
      previous = c;
    } else if (type == kCharSpace) {
      if (previous != QLatin1Char(' ')) out += QLatin1Char(' ');
      previous = QLatin1Char(' ');
    } else if (type == kCharControl) {
      continue;
    } else if (type == kCharPunct && stripPunctuation) {
      continue;
    } else {
      out += c;
      previous = c;
    }
  }
  // Reached when every unit was control or stripped punctuation.
  if (out.isEmpty()) return QString();
  return out;
}

bool isOnStopList(const QString& word) {
  int lo = 0, hi = 48;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = word.compare(QLatin1String(stopWords[mid]), Qt::CaseInsensitive);
    if (c == 0) return true;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return false;
}

// Lowercases each run of word characters and then capitalises its first unit. A contraction ending
// after an apostrophe stays lower, and so does a stop word that is not the first word: "DON'T stop
// the MUSIC" gives "Don't Stop the Music".
QString titleCaseString(const QString& text) {
  QString out = text;
  bool firstWord = true;
  qsizetype i = 0;
  while (i < out.size()) {
    if (!cleanUpIsWordChar(out.at(i))) {
      ++i;
      continue;
    }
    const bool afterApostrophe = i > 0 && (out.at(i - 1) == QLatin1Char('\'') || out.at(i - 1) == QChar(0x2019));
    qsizetype end = i;
    while (end < out.size() && cleanUpIsWordChar(out.at(end))) ++end;
    for (qsizetype k = i; k < end; ++k) out[k] = QChar(LowerCaseChar(out.at(k).unicode()));
    const QStringView word = QStringView(out).mid(i, end - i);
    bool capitalise = true;
    if (afterApostrophe && (word == u"d" || word == u"m" || word == u"s" || word == u"t" || word == u"ll" ||
                            word == u"re" || word == u"ve"))
      capitalise = false;
    else if (!firstWord && isOnStopList(word.toString()))
      capitalise = false;
    if (capitalise) out[i] = QChar(UpperCaseChar(out.at(i).unicode()));
    firstWord = false;
    i = end;
  }
  // Answers the original string when nothing changed.
  return out == text ? text : out;
}

// The key is the part before the first ":" (or "[" when there is no colon), lowercased, with stop
// words dropped: "The Art of War: Sun Tzu" gives "art war". Text that starts with the cut, or that
// leaves no word, comes back unchanged.
QString sortTitleString(const QString& text) {
  qsizetype cut = text.indexOf(QLatin1Char(':'));
  if (cut < 0) cut = text.indexOf(QLatin1Char('['));
  if (cut == 0) return text;
  QString part = cut < 0 ? text : text.left(cut);
  while (!part.isEmpty() && part.back() == QLatin1Char(' ')) part.chop(1);

  QStringList kept;
  qsizetype i = 0;
  while (i < part.size()) {
    while (i < part.size() && cleanUpIsSpace(part.at(i).unicode())) ++i;
    qsizetype end = i;
    while (end < part.size() && !cleanUpIsSpace(part.at(end).unicode())) ++end;
    if (end == i) break;
    QString word = part.mid(i, end - i);
    i = end;
    int punct = 0;
    for (QChar c : word)
      if (cleanUpIsPunct(c.unicode())) ++punct;
    // Words made only of punctuation are dropped.
    if (punct == word.size()) continue;
    // A word whose only punctuation is a final mark loses it and then faces the stop list ("and,"
    // is dropped). A word with punctuation elsewhere keeps its letters without the stop-list
    // check: "U.S.A." gives "usa".
    if (punct == 0 || (punct == 1 && cleanUpIsPunct(word.back().unicode()))) {
      if (punct) word.chop(1);
      if (isOnStopList(word)) continue;
      kept << word;
    } else {
      QString stripped;
      for (QChar c : word)
        if (!cleanUpIsPunct(c.unicode())) stripped += c;
      kept << stripped;
    }
  }
  if (kept.isEmpty()) return text;
  return kept.join(QLatin1Char(' ')).toLower();
}

// p is the hit's position, k its length and m the longest snippet (100 when m is 0 or less). Every
// failure answers an empty string rather than a null one. For "one two three four" with p 8, k 5:
// the start backs up to "two", the end runs to the line's end, and the result is "two three four".
QString extract(const QString& text, std::int64_t p, std::int64_t k, std::int64_t m, bool stripPunctuation) {
  const std::int64_t length = text.size();
  if (text.isEmpty() || p < 0 || p > length) return QStringLiteral("");
  if (k < 0) k = 0;
  if (m <= 0) m = 100;
  auto isLineEnd = [&](std::int64_t at) { return IsLineSeparatorChar(text.at(at).unicode()); };
  auto isSpace = [&](std::int64_t at) { return cleanUpIsSpace(text.at(at).unicode()); };

  // Back over the hit's word to the whitespace before it, then over the word before that.
  std::int64_t i = p - 1;
  while (i >= 0 && !isSpace(i)) --i;
  // A line separator before the hit stops the backing up, so the snippet never starts on an
  // earlier line.
  if (i >= 0 && !isLineEnd(i)) {
    while (i >= 0 && isSpace(i) && !isLineEnd(i)) --i;
    if (i >= 0 && !isLineEnd(i))
      while (i >= 0 && !isSpace(i)) --i;
  }
  const std::int64_t start = i + 1;

  std::int64_t end = std::min(length, p + k);
  while (end < length && !isLineEnd(end)) ++end;
  if (end - start > m) {
    std::int64_t q = std::min(start - 1 + m, length - 1);
    while (q >= start && !isSpace(q)) --q;
    // Cuts at the last space inside the limit only when that space lies past the hit's end;
    // otherwise it cuts at exactly m units.
    end = (q >= start && q > p + k) ? q : start + m;
  }
  if (end <= start) return QStringLiteral("");
  const QString snippet = cleanUp(text.mid(start, end - start), false, stripPunctuation);
  return snippet.isNull() ? QStringLiteral("") : snippet;
}

// Quoting an empty string yields just the open and close marks. A field keeps its
// KXQuoteCharacters default when the mark is shorter than two units or is straight.
KXQuoteCharacters quoteCharactersForLocale(const QLocale& locale) {
  const QString doubles = locale.quoteString(QString(), QLocale::StandardQuotation);
  const QString singles = locale.quoteString(QString(), QLocale::AlternateQuotation);
  KXQuoteCharacters q;
  if (doubles.size() >= 2) {
    q.leftDouble = cleanUpLocaleQuote(doubles.left(1), q.leftDouble);
    q.rightDouble = cleanUpLocaleQuote(doubles.right(1), q.rightDouble);
  }
  if (singles.size() >= 2) {
    q.leftSingle = cleanUpLocaleQuote(singles.left(1), q.leftSingle);
    q.rightSingle = cleanUpLocaleQuote(singles.right(1), q.rightSingle);
  }
  return q;
}

KXQuoteCharacters userQuoteCharacters() {
  std::lock_guard<std::mutex> guard(cleanUpQuoteLock);
  if (!cleanUpQuotesLoaded) {
    cleanUpLoadQuotes();
    cleanUpQuotesLoaded = true;
  }
  return cleanUpQuotes;
}

void setUserQuoteCharacters(const KXQuoteCharacters& quotes) {
  std::lock_guard<std::mutex> guard(cleanUpQuoteLock);
  cleanUpQuotes = quotes;
  cleanUpQuotesLoaded = true;
}

// Previous 0 or whitespace opens the quote, except for a single quote before a digit (so "'90s"
// gets a right quote). After other characters the quote opens only after a quote, an opening
// bracket or "=", so the "'" in "it's" closes.
QChar quoteForCurrentChar(QChar c, QChar previous, QChar next) {
  const bool isDouble = c == QLatin1Char('"');
  if (!isDouble && c != QLatin1Char('\'')) return c;
  const KXQuoteCharacters q = userQuoteCharacters();
  const char16_t p = previous.unicode();
  bool opens;
  if (p == 0 || cleanUpIsSpace(p)) {
    opens = !(!isDouble && TypeOfChar(next.unicode()) == kCharDigit);
  } else {
    opens = p == '"' || p == '\'' || p == '(' || p == '<' || p == '=' || p == '[' || p == '{' || p == 0x00AB ||
            p == 0x2018 || p == 0x201C;
  }
  if (isDouble) return opens ? q.leftDouble : q.rightDouble;
  return opens ? q.leftSingle : q.rightSingle;
}

QString stringBySubstitutingQuotes(const QString& text, QChar before) {
  QString out = text;
  // before stands for the character ahead of the text, so a fragment keeps its context. previous
  // holds the unsubstituted unit.
  QChar previous = before;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar(0);
      out[i] = quoteForCurrentChar(c, previous, next);
    }
    previous = c;
  }
  return out == text ? text : out;
}

// Inserts a space before each upper-case unit that follows a lower-case one. With lower that
// letter is lowercased unless the next unit is not lower case: "fooBar" gives "foo bar", and
// "fooBAR" gives "foo BAR". outFirstSpace gets the index of the first space, either found or
// inserted, and 0 when there is none. The result tells whether any space was inserted.
bool removeCamelCase(QString& text, bool lower, qsizetype* outFirstSpace) {
  qsizetype firstSpace = 0;
  bool foundSpace = false;
  bool inserted = false;
  if (text.size() >= 2) {
    if (text.at(0) == QLatin1Char(' ')) foundSpace = true;
    for (qsizetype i = 1; i < text.size(); ++i) {
      const char16_t u = text.at(i).unicode();
      if (u == ' ' && !foundSpace) {
        firstSpace = i;
        foundSpace = true;
      }
      if (TypeOfChar(u) == kCharUpper && TypeOfChar(text.at(i - 1).unicode()) == kCharLower) {
        text.insert(i, QLatin1Char(' '));
        if (!foundSpace) {
          firstSpace = i;
          foundSpace = true;
        }
        inserted = true;
        // Skipping the inserted space keeps the letter from being tested again against it.
        ++i;  // now at the letter
        if (lower && i + 1 < text.size() && TypeOfChar(text.at(i + 1).unicode()) == kCharLower)
          text[i] = QChar(LowerCaseChar(u));
      }
    }
  }
  if (outFirstSpace) *outFirstSpace = firstSpace;
  return inserted;
}

}  // namespace KXString
