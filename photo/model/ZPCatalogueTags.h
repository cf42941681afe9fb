#pragma once

#include <QString>
#include <QStringView>

#include <memory>

#include "KXXmlDecoder.h"

// The photo library's element and attribute names and their numbers, as the decoder reports
// them in key(). Every photo reader gives its decoder this table (setKeyDecoder) before it parses;
// the process-wide table is left alone, so a reader's numbers never depend on which other reader
// (the rich-text engine has a table of its own) ran last.
namespace ZPTag {
enum : int {
  Attr = 1,
  Cache = 2,
  Caption = 3,
  Hide = 4,
  Crop = 5,
  Photo = 6,
  Effect = 7,
  Effects = 8,
  File = 9,
  Files = 10,
  Ref = 11,
  Refs = 12,
  Filters = 13,
  Filter = 14,
  Folder = 15,
  Folders = 16,
  Frame = 17,
  Group = 18,
  Id = 19,
  Keyword = 20,
  Key = 21,
  Keys = 22,
  Keys2 = 23,
  Mark = 24,
  Name = 25,
  Path = 26,
  PhotoElement = 27,  // "photo"; "Photo" (6) is the catalogue's root
  Photos2 = 28,
  Photos = 29,
  Selection = 30,
  Seq = 31,
  Source = 32,
  Structure = 33,
  Split0 = 34,
  Split1 = 35,
  Thumb = 36,
  Type = 37,
  Value = 38,
  Version = 39,
  Window = 40,
};
}  // namespace ZPTag

namespace ZPCatalogueTags {

// The name of a tag number (1 to 40), as written.
const QString& name(int tag);
// The photo library's table (built on first use, never changed afterwards, so readers on any
// thread may share it).
std::shared_ptr<KXXmlKeyTable> keyTable();
// A decoder over the text (null when the text is refused) that uses the photo library's table.
std::unique_ptr<KXXmlDecoder> decoderWithString(const QString& text);

// Skips the element the decoder stands on, with everything inside it. Answers false when the
// text ends (or the decoder fails) inside it.
bool skipElement(KXXmlDecoder& decoder);

// Reads the children of the element the decoder stands on: calls readChild() on each child's
// start tag, which reads that child to its end and answers false on failure. Answers false
// when readChild fails or the text ends inside the element; true at its end tag.
template <typename F>
bool readChildren(KXXmlDecoder& decoder, F&& readChild) {
  if (decoder.endTag()) return true;
  const qint64 level = decoder.level();
  for (;;) {
    if (!decoder.getNextTag()) return false;
    if (decoder.level() < level) return true;
    if (decoder.startTag() && !readChild()) return false;
  }
}

// Appends the decimal text of a number (as "%d" or "%qd" would write it) without a temporary string.
inline void appendNumber(QString& text, qint64 number) {
  char16_t buffer[24];
  char16_t* end = buffer + 24;
  char16_t* p = end;
  quint64 v = number < 0 ? 0 - quint64(number) : quint64(number);
  do {
    *--p = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (number < 0) *--p = u'-';
  text.append(reinterpret_cast<const QChar*>(p), end - p);
}

// Calls f with each number of a list text ("3 17 4"); tokens without a leading integer are
// skipped and absurdly long digit runs stop growing instead of overflowing.
template <typename F>
void forEachListNumber(QStringView text, F&& f) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    while (i < n && text[i] == u' ') ++i;
    if (i >= n) break;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
    quint64 v = 0;
    bool any = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      if (v < (quint64(1) << 59)) v = v * 10 + quint64(text[i].unicode() - u'0');
      any = true;
      ++i;
    }
    while (i < n && text[i] != u' ') ++i;
    if (any) f(negative ? -qint64(v) : qint64(v));
  }
}

}  // namespace ZPCatalogueTags
