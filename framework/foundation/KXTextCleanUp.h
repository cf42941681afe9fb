#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// Text shaping: clean-up of whitespace and control characters, English title case, a sort key
// for titles, a snippet around a search hit, typographic quotes and camel-case splitting.
// A null QString stands for "no text" where the operation can answer none.
class QLocale;

namespace KXString {

// Collapses whitespace runs, removes control characters and trims; line ends become spaces or,
// when kept, single line feeds. Null for an empty result.
QString cleanUp(const QString& text, bool keepLineBreaks = false, bool stripPunctuation = false);
bool isOnStopList(const QString& word);
QString titleCaseString(const QString& text);
QString sortTitleString(const QString& text);
// The text around a hit at `position` of `keyLength` units: from one word before it to the end
// of its line, at most `maxLength` units (0: 100), cleaned up.
QString extract(const QString& text, std::int64_t position = 0, std::int64_t keyLength = 0, std::int64_t maxLength = 0,
                bool stripPunctuation = false);
// The typographic quote for a straight quote between two characters; other characters come
// back unchanged. A previous character of 0 (the start of a text) counts as whitespace.
QChar quoteForCurrentChar(QChar c, QChar previous, QChar next);
QString stringBySubstitutingQuotes(const QString& text, QChar before);
// Splits camel case in place ("exifVersion" -> "exif Version"); answers whether a space was
// inserted and hands out the position of the first space (0 when none).
bool removeCamelCase(QString& text, bool lower, qsizetype* outFirstSpace = nullptr);

// The user's quote characters: left double, right double, left single, right single.
struct KXQuoteCharacters {
  QChar leftDouble{0x201C}, rightDouble{0x201D}, leftSingle{0x2018}, rightSingle{0x2019};
};
KXQuoteCharacters userQuoteCharacters();
// The quote characters a locale offers; where it offers only straight quotes (the C and POSIX
// locales) the typographic defaults stay.
KXQuoteCharacters quoteCharactersForLocale(const QLocale& locale);
// Replaces the loaded quote characters (tests, or a change of language).
void setUserQuoteCharacters(const KXQuoteCharacters& quotes);

}  // namespace KXString

// The first punctuation character of a text, or the default.
QChar FirstPunctuation(const QString& text, QChar defaultCharacter);
