#pragma once

#include "KXError.h"
#include "KXXmlKeyTable.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>
#include <cstdint>

#include <memory>
#include <vector>

// The pull parser for the small XML dialect that KXXmlEncoder writes (catalogues, effect sets, pasted
// photos, the help document's files). Not a general XML parser: one prologue, elements with
// attributes, character data right after a start tag, CDATA sections, comments and declarations
// between tags, and a fixed set of entities.
//
//   auto d = KXXmlDecoder::createWithFile(path, &error);
//   while (d && d->getNextTag()) switch (d->key()) { ... }
//
// Each getNextTag() moves to the next start or end tag and exposes its name, its number from a
// name table (key), attributes, text value and nesting level. The decoder reads the UTF-8 bytes of
// its text in place; names, values and attributes become strings only when asked for. Offsets in
// error texts count UTF-16 units of the text.
class KXXmlDecoder {
 public:
  using Attributes = QList<QPair<QString, QString>>;  // name, decoded value
  static constexpr int kMixedTextKey = 55555;         // the pseudo-tag of mixed text
  // An element still open in strict mode: where its name lies in the text.
  struct OpenElement {
    qsizetype nameOff = 0;
    qsizetype nameLen = 0;
  };
  struct Bookmark {
    qint64 index = 0;
    qint64 level = 0;
    std::vector<OpenElement> open;  // strict mode: the elements open at the mark
  };

  // ---- Class side ----
  // The process-wide name table used by decoders that have none of their own (may be null).
  static std::shared_ptr<KXXmlKeyTable> classKeyDecoder();
  static void setClassKeyDecoder(std::shared_ptr<KXXmlKeyTable> table);
  // Adds name -> number to the current process-wide table; nothing when there is none.
  static void addDecoderKey(quint32 number, const QString& name);
  // Replaces character references ("&#65;", "&#x41;") and the entities quot, lt, gt, apos, nbsp
  // and amp; other well-formed entities are dropped. Each is decoded once, from the text as
  // written ("&#38;lt;" is "&lt;"), and a reference without its ";" stays text. A reference
  // beyond the BMP gives its surrogate pair; references to U+0000, to an unpaired surrogate or
  // past U+10FFFF give U+FFFD.
  static QString decodeEscapes(const QString& text);
  // Index of the first of `count` candidates equal to s ignoring case; 0 when s is empty, count is 0
  // or nothing matches (callers put their default at index 0).
  static qint64 decodeValue(const QString& s, const QStringList& values, qsizetype count);

  // ---- Creation: null when the text is refused ----
  // The text may begin with whitespace, comments and declarations; then it must begin with "<?xml"
  // (or "<svg" for SVG mode).
  static std::unique_ptr<KXXmlDecoder> createWithString(const QString& text);
  // UTF-8 bytes; refused when they are not valid UTF-8. A leading byte-order mark is skipped.
  static std::unique_ptr<KXXmlDecoder> createWithData(const QByteArray& utf8);
  // Reads the file as UTF-8. Only a regular file of at most `limit` bytes is read (a pipe or a
  // device could block or never end). A read failure passes the file error out; a refused text
  // gives the reason "I don't understand the file format".
  static constexpr std::uint64_t kDefaultFileLimit = std::uint64_t(1) << 30;
  static std::unique_ptr<KXXmlDecoder> createWithFile(const QString& path, KXError* error,
                                                      std::uint64_t limit = kDefaultFileLimit);

  ~KXXmlDecoder();
  KXXmlDecoder(const KXXmlDecoder&) = delete;
  KXXmlDecoder& operator=(const KXXmlDecoder&) = delete;

  // ---- Reading ----
  // Moves to the next tag. False at the end of the text (no error) or on failure (error() says why).
  bool getNextTag();

  QString xmlTag() const;              // null after a failed step
  QUtf8StringView xmlTagView() const;  // the same without making a string
  int key() const { return m_key; }
  qint64 level() const { return m_level; }
  bool startTag() const { return m_startTag; }
  bool endTag() const { return m_endTag; }
  QString error() const { return m_error; }
  // The line (from 1, counted over the whole text) where the tag last read begins; counting costs
  // a pass over the text before it, so it is meant for reports of what went wrong.
  qint64 tagLine() const;

  bool hasValue() const;
  QString value() const;  // null when the tag has no value
  qint64 integerValue() const { return longValue(); }
  qint64 longValue() const;  // the value's leading integer, 0 when none
  qint64 decodeValueFromValues(const QStringList& values, qsizetype count) const {
    return decodeValue(value(), values, count);
  }
  int decodeValue() const;  // the key table's number for the value taken as a name

  QString stringAttributeForTag(QAnyStringView name) const;  // null when absent
  qint64 integerAttributeForTag(QAnyStringView name) const;
  qint64 decodeAttribute(QAnyStringView name, const QStringList& values, qsizetype count) const {
    return decodeValue(stringAttributeForTag(name), values, count);
  }
  bool tagHasAttributes() const { return !m_attrs.empty(); }
  // Attributes of the current start tag, a repeated name holding its last value.
  qsizetype attributeCount() const { return qsizetype(m_attrs.size()); }
  QUtf8StringView attributeNameView(qsizetype i) const;
  QString attributeName(qsizetype i) const { return attributeNameView(i).toString(); }
  QString attributeValue(qsizetype i) const;
  Attributes attributes() const;
  // SVG mode only: name, value, name, value... in document order; empty otherwise.
  QStringList orderedAttributes() const;
  bool hasOrderedAttributes() const { return m_svg && m_haveRoot; }

  bool isDone() const;
  void forceDone();
  bool isSvg() const { return m_svg; }

  std::shared_ptr<KXXmlKeyTable> keyDecoder() const { return m_keyTable; }
  void setKeyDecoder(std::shared_ptr<KXXmlKeyTable> table) { m_keyTable = std::move(table); }
  bool allowNumericTags() const { return m_allowNumericTags; }
  void setAllowNumericTags(bool on) { m_allowNumericTags = on; }
  bool allowSpaceInAttr() const { return m_allowSpaceInAttr; }
  void setAllowSpaceInAttr(bool on) { m_allowSpaceInAttr = on; }
  // Well-formedness for readers of files that must be read whole: an end tag has to close the
  // element being read (compared by name, not by key) and the text may not end while an element
  // is open, and nothing but comments may follow the root element. Each is an error whose reason
  // names the line. Set before the first tag is read.
  bool strict() const { return m_strict; }
  void setStrict(bool on) { m_strict = on; }
  // Mixed content: character data that follows a child element (text between tags, CDATA and
  // references included) comes as a step of its own, a tag that is neither start nor end whose
  // key is kMixedTextKey and whose value is the text, instead of failing the read. A reader that
  // skips what it does not know then steps over such text with the elements around it. Comments
  // and processing instructions are stepped over wherever they stand, so an element's value is
  // the whole of its text on both sides of them. Text outside the root element is still refused.
  // Set before the first tag is read.
  bool mixedContent() const { return m_mixedContent; }
  void setMixedContent(bool on) { m_mixedContent = m_coalescing = on; }
  // Whether the step just made is such text.
  bool isMixedText() const { return m_pseudo; }
  // Strict mode, after a failure: whether the text ended while elements were still open (a
  // truncated file) rather than holding something that can't be read.
  bool endedEarly() const { return m_endedEarly; }
  // Strict mode: the elements open now (after a failure: where it happened), outermost first.
  qsizetype openElementCount() const { return qsizetype(m_open.size()); }
  QUtf8StringView openElementNameView(qsizetype i) const;

  // ---- Navigation ----
  Bookmark skipTag();
  void unskipTag(const Bookmark& mark);
  bool skipToTag(const QString& name);
  // Reads the following tag and hands out its attributes and value, then puts everything back.
  QString followingTagWithAttributes(Attributes* attributes, QString* value);
  // For a start tag not yet closed: the raw text through its end tag.
  QString extractTag();
  // For a start tag not yet closed: reads the element's mixed content into one value.
  void coalesceMixedContent();

  // Steps over whitespace, comments, declarations and stray entities from *pos. Answers 1 at the
  // "<" of a tag or at the end, 0 at character data (or an unterminated comment), 23 instead of 0
  // when coalescing.
  static int skipXmlComments(const char* text, qsizetype end, qsizetype* pos, bool coalescing);

 private:
  struct Attr {
    qsizetype nameOff, nameLen, valueOff, valueLen;
    mutable QString decoded;
    mutable bool done = false;
  };
  struct Run {
    qsizetype off, len;
    bool cdata;
  };
  struct Saved;

  KXXmlDecoder() = default;
  static std::unique_ptr<KXXmlDecoder> createWithUtf8(QByteArray bytes);
  const KXXmlKeyTable* table() const;
  int charClassAt(qsizetype i, int* length) const;
  bool isSpaceAt(qsizetype i, int* length) const;
  bool identifyNextTag(bool lookAhead);
  bool extractAttributes(bool* closed);
  bool extractValue();
  bool fail();
  bool failWith(const QString& reason);
  bool closeOpenElement();
  bool endOfDocument();
  QString openElementName() const;
  qint64 lineAt(qsizetype byteOffset) const;
  void clearTagData();
  const Attr* findAttr(QAnyStringView name) const;
  QString attrValue(const Attr& a) const;
  QString runText(const Run& r) const;
  quint32 utf16Offset(qsizetype byteOffset) const;
  qsizetype findLiteral(const char* needle, qsizetype n, qsizetype from) const;
  // Behind the comment or processing instruction whose "<" is at q; q when none begins there, -1
  // when it is never closed.
  qsizetype markupEnd(qsizetype q) const;

  QByteArray m_bytes;         // the whole text, UTF-8
  const char* m_p = nullptr;  // start of the text after what was cut off
  qsizetype m_n = 0;          // bytes from m_p
  qsizetype m_last = 0;       // where the last character begins: the decoder's "length"
  qsizetype m_pos = 0;        // read position
  qsizetype m_tagStart = 0;
  qsizetype m_textAt = 0;  // where the text of a step of mixed text begins
  bool m_started = false;

  std::shared_ptr<KXXmlKeyTable> m_keyTable;
  qint64 m_level = 0;
  QString m_error;
  const char* m_name = nullptr;
  qsizetype m_nameLen = 0;
  int m_key = 0;
  bool m_startTag = false;
  bool m_endTag = false;
  bool m_pseudo = false;
  bool m_haveRoot = false;
  bool m_svg = false;
  bool m_coalescing = false;
  bool m_mixedContent = false;
  bool m_allowNumericTags = false;
  bool m_allowSpaceInAttr = false;
  bool m_strict = false;
  bool m_endedEarly = false;
  std::vector<OpenElement> m_open;  // strict mode: the elements open, outermost first

  std::vector<Attr> m_attrs;
  std::vector<Attr> m_ordered;
  std::vector<Run> m_runs;
  bool m_valueSet = false;  // value replaced as a whole (mixed content)
  QString m_valueText;
  mutable QString m_valueCache;
  mutable bool m_valueCached = false;
};
