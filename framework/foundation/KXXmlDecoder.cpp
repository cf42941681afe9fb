#include "KXXmlDecoder.h"

#include "KXFileReader.h"

#include "KXCharacterClasses.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Character classes on UTF-8 input

static const std::array<unsigned char, 128>& xmlAsciiClasses() {
  static const std::array<unsigned char, 128> table = [] {
    std::array<unsigned char, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<unsigned char>(TypeOfChar(char16_t(i)));
    return t;
  }();
  return table;
}

// The class of the character that begins at s[i] (i < end) and its length in bytes. The text is
// valid UTF-8; characters beyond the BMP are surrogate pairs in UTF-16 and so of class "other".
static inline int xmlClassAt(const unsigned char* s, qsizetype i, qsizetype end, int* length) {
  const unsigned char c = s[i];
  if (c < 0x80) {
    *length = 1;
    return xmlAsciiClasses()[c];
  }
  if (c < 0xE0 && i + 1 < end) {
    *length = 2;
    return TypeOfChar(char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
  }
  if (c < 0xF0 && i + 2 < end) {
    *length = 3;
    return TypeOfChar(char16_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)));
  }
  *length = (c >= 0xF0 && i + 3 < end) ? 4 : 1;
  return kCharOther;
}

static inline bool xmlIsLetter(int cls) { return cls == kCharUpper || cls == kCharLower; }

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
static bool xmlValidUtf8(const unsigned char* s, qsizetype n) {
  qsizetype i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      quint64 w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
      if (c == 0xE0 && s[i + 1] < 0xA0) return false;
      if (c == 0xED && s[i + 1] >= 0xA0) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 3 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80)
        return false;
      if (c == 0xF0 && s[i + 1] < 0x90) return false;
      if (c == 0xF4 && s[i + 1] >= 0x90) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

static QString xmlEmptyString() {
  static const QString empty = QString(QLatin1Char(' ')).left(0);
  return empty;
}

// ---------------------------------------------------------------------------------------------
// Class side

static std::shared_ptr<KXXmlKeyTable>& xmlClassTable() {
  static std::shared_ptr<KXXmlKeyTable> table;
  return table;
}

std::shared_ptr<KXXmlKeyTable> KXXmlDecoder::classKeyDecoder() { return xmlClassTable(); }

void KXXmlDecoder::setClassKeyDecoder(std::shared_ptr<KXXmlKeyTable> table) { xmlClassTable() = std::move(table); }

void KXXmlDecoder::addDecoderKey(quint32 number, const QString& name) {
  if (const auto& t = xmlClassTable()) t->add(number, name);
}

qint64 KXXmlDecoder::decodeValue(const QString& s, const QStringList& values, qsizetype count) {
  if (s.isEmpty() || count <= 0) return 0;
  count = std::min(count, values.size());
  for (qsizetype i = 0; i < count; ++i)
    if (s.compare(values.at(i), Qt::CaseInsensitive) == 0) return i;
  return 0;
}

// A numeric reference's character, appended as one unit or, beyond the BMP, as a surrogate pair.
// What names no character (U+0000, a number past U+10FFFF) becomes U+FFFD; a reference to a
// surrogate stays one unit until the whole text is decoded, when an unpaired one is made safe
// (two references may spell a pair).
static void xmlAppendReference(QString* out, qint64 value, bool* surrogates) {
  if (value <= 0 || value > 0x10FFFF) {
    out->append(QChar(0xFFFD));
  } else if (value > 0xFFFF) {
    const char32_t c = char32_t(value);
    out->append(QChar(QChar::highSurrogate(c)));
    out->append(QChar(QChar::lowSurrogate(c)));
  } else {
    if (value >= 0xD800 && value <= 0xDFFF) *surrogates = true;
    out->append(QChar(char16_t(value)));
  }
}

static int xmlDigitValue(char16_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The numeric reference "&#digits;" or "&#xhexdigits;" whose "&" is at i: its value (past
// U+10FFFF it stops growing, however long it runs) and the position behind its ";". False when
// no such reference stands there.
static bool xmlNumericReference(const QChar* s, qsizetype n, qsizetype i, qint64* value, qsizetype* behind) {
  if (i + 2 >= n || s[i + 1] != QLatin1Char('#')) return false;
  const bool hex = s[i + 2] == QLatin1Char('x');
  const qsizetype digits = i + (hex ? 3 : 2);
  qsizetype j = digits;
  qint64 acc = 0;
  for (int d; j < n && (d = xmlDigitValue(s[j].unicode(), hex)) >= 0; ++j)
    if (acc <= 0x10FFFF) acc = acc * (hex ? 16 : 10) + d;
  if (j == digits || j >= n || s[j] != QLatin1Char(';')) return false;
  *value = acc;
  *behind = j + 1;
  return true;
}

static bool xmlEntitySpace(QChar c) { return TypeOfChar(c.unicode()) == kCharSpace; }

static QString xmlMendSurrogates(QString s) {
  QChar* d = s.data();
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
      ++i;
    } else if (d[i].isSurrogate()) {
      d[i] = QChar(0xFFFD);
    }
  }
  return s;
}

// One pass over the text as written: what a reference or an entity stands for is never read
// again, so "&#38;lt;" is "&lt;", not "<".
QString KXXmlDecoder::decodeEscapes(const QString& text) {
  if (text.isEmpty() || !text.contains(QLatin1Char('&'))) return text;
  const QChar* s = text.constData();
  const qsizetype n = text.size();
  QString out;
  out.reserve(n);
  bool surrogates = false;
  qsizetype from = 0;
  qsizetype stop = -1;  // cached: position of the next ";", "<", ">", "&" or whitespace, n when none
  bool stopIsSemi = false;
  for (;;) {
    const qsizetype i = text.indexOf(QLatin1Char('&'), from);
    if (i < 0 || i == n - 1) break;
    qint64 value = 0;
    qsizetype behind = 0;
    if (xmlNumericReference(s, n, i, &value, &behind)) {
      out.append(s + from, i - from);
      xmlAppendReference(&out, value, &surrogates);
      from = behind;
      continue;
    }
    // An entity: "&name;" with the ";" at most 13 units after "&". Another "&" first leaves this
    // one as text, so a reference without its ";" never takes the one after it along.
    if (stop <= i) {
      stop = i + 1;
      while (stop < n) {
        const QChar c = s[stop];
        if (c == QLatin1Char(';')) break;
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') || xmlEntitySpace(c)) break;
        ++stop;
      }
      stopIsSemi = stop < n && s[stop] == QLatin1Char(';');
    }
    if (stop >= n) break;  // no terminator after any later "&" either: the rest stays as it is
    out.append(s + from, i - from);
    if (!stopIsSemi || stop - i > 13) {
      out.append(s[i]);
      from = i + 1;
      continue;
    }
    const QStringView name(s + i + 1, stop - i - 1);
    if (name == u"quot")
      out.append(QLatin1Char('"'));
    else if (name == u"lt")
      out.append(QLatin1Char('<'));
    else if (name == u"gt")
      out.append(QLatin1Char('>'));
    else if (name == u"apos")
      out.append(QLatin1Char('\''));
    else if (name == u"nbsp")
      out.append(QLatin1Char(' '));
    else if (name == u"amp")
      out.append(QLatin1Char('&'));
    from = stop + 1;
  }
  if (from == 0) return text;
  if (from < n) out.append(s + from, n - from);
  return surrogates ? xmlMendSurrogates(std::move(out)) : out;
}

// ---------------------------------------------------------------------------------------------
// Creation

std::unique_ptr<KXXmlDecoder> KXXmlDecoder::createWithUtf8(QByteArray bytes) {
  std::unique_ptr<KXXmlDecoder> d(new KXXmlDecoder());
  d->m_bytes = std::move(bytes);
  const char* base = d->m_bytes.constData();
  const qsizetype total = d->m_bytes.size();
  qsizetype pos = 0;
  if (skipXmlComments(base, total, &pos, false) != 1) return nullptr;
  d->m_p = base + pos;
  d->m_n = total - pos;
  const std::string_view rest(d->m_p, size_t(d->m_n));
  if (rest.substr(0, 5) == "<?xml") {
    // ordinary mode
  } else if (rest.substr(0, 4) == "<svg") {
    d->m_svg = true;
    d->m_name = d->m_p + 1;
    d->m_nameLen = 3;
  } else {
    return nullptr;
  }
  qsizetype last = d->m_n - 1;
  while (last > 0 && (static_cast<unsigned char>(d->m_p[last]) & 0xC0) == 0x80) --last;
  d->m_last = last;
  return d;
}

std::unique_ptr<KXXmlDecoder> KXXmlDecoder::createWithString(const QString& text) {
  return createWithUtf8(text.toUtf8());
}

std::unique_ptr<KXXmlDecoder> KXXmlDecoder::createWithData(const QByteArray& utf8) {
  qsizetype skip = 0;
  if (utf8.startsWith("\xEF\xBB\xBF")) skip = 3;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.constData());
  if (!xmlValidUtf8(s + skip, utf8.size() - skip)) return nullptr;
  return createWithUtf8(skip ? utf8.mid(skip) : utf8);
}

std::unique_ptr<KXXmlDecoder> KXXmlDecoder::createWithFile(const QString& path, KXError* error, std::uint64_t limit) {
  QByteArray bytes;
  int code = kKXErrorNone;
  if (!KXFileReader::readWholeFile(path, limit, &bytes, &code)) {
    KXSetError(error, KXError::withCode(code));
    return nullptr;
  }
  auto d = createWithData(bytes);
  if (!d && error && !error->failed)
    *error = KXError::withReason(QStringLiteral("I don't understand the file format"), 0);
  return d;
}

KXXmlDecoder::~KXXmlDecoder() = default;

const KXXmlKeyTable* KXXmlDecoder::table() const { return m_keyTable ? m_keyTable.get() : xmlClassTable().get(); }

// ---------------------------------------------------------------------------------------------
// Scanning

int KXXmlDecoder::skipXmlComments(const char* text, qsizetype end, qsizetype* ioPos, bool coalescing) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const std::string_view all(text, size_t(end));
  qsizetype p = *ioPos;
  int result = 1;
  // Moves p behind the first `close` from `from`; NO (p unchanged) when the text holds none.
  auto skipPast = [&](std::string_view close, qsizetype from) {
    const size_t f = all.find(close, size_t(from));
    if (f == std::string_view::npos) return false;
    p = qsizetype(f + close.size());
    return true;
  };
  while (p < end) {
    const unsigned char c = s[p];
    int len = 1;
    const int cls = xmlClassAt(s, p, end, &len);
    if (cls == kCharSpace) {
      p += len;
      continue;
    }
    if (c == '<') {
      if (coalescing && p + 1 < end && s[p + 1] == '?') {
        // A processing instruction speaks to some other program: stepped over like a comment.
        if (!skipPast("?>", p + 2)) {
          result = 0;
          break;
        }
        continue;
      }
      if (p + 6 >= end || s[p + 1] != '!') break;
      if (coalescing && all.substr(size_t(p), 9) == "<![CDATA[") {
        // Character data like any other, however many "<" it holds.
        result = 23;
        break;
      }
      if (s[p + 2] == '-' && s[p + 3] == '-') {
        if (!skipPast("-->", p + 4)) {
          result = 0;
          break;
        }
        continue;
      }
      // A declaration: runs to the ">" that balances its "<", nested ones included.
      int depth = 1;
      qsizetype q = p + 1;
      for (; q < end; ++q) {
        if (s[q] == '<') {
          ++depth;
        } else if (s[q] == '>' && --depth == 0) {
          break;
        }
      }
      p = q < end ? q + 1 : end;
      continue;
    }
    if (c == '&') {
      if (coalescing) {
        // Between an element's children a reference is text, not something to drop.
        result = 23;
        break;
      }
      if (p + 1 < end) {
        int l2;
        if (s[p + 1] == '<' || xmlClassAt(s, p + 1, end, &l2) == kCharSpace) {
          result = coalescing ? 23 : 0;
          break;
        }
      }
      // A stray entity between tags is dropped.
      const void* semi = std::memchr(text + p + 1, ';', size_t(end - p - 1 > 0 ? end - p - 1 : 0));
      p = semi ? (static_cast<const char*>(semi) - text) + 1 : end;
      continue;
    }
    result = coalescing ? 23 : 0;
    break;
  }
  if (p >= end) {
    p = end;
    result = 1;
  }
  *ioPos = p;
  return result;
}

int KXXmlDecoder::charClassAt(qsizetype i, int* length) const {
  return xmlClassAt(reinterpret_cast<const unsigned char*>(m_p), i, m_n, length);
}

bool KXXmlDecoder::isSpaceAt(qsizetype i, int* length) const {
  const unsigned char c = static_cast<unsigned char>(m_p[i]);
  if (c < 0x80) {
    *length = 1;
    return xmlAsciiClasses()[c] == kCharSpace;
  }
  return charClassAt(i, length) == kCharSpace;
}

qsizetype KXXmlDecoder::markupEnd(qsizetype q) const {
  if (q + 1 < m_n && m_p[q + 1] == '?') {
    const qsizetype f = findLiteral("?>", 2, q + 2);
    return f < 0 ? -1 : f + 2;
  }
  if (q + 3 < m_n && std::memcmp(m_p + q + 1, "!--", 3) == 0) {
    const qsizetype f = findLiteral("-->", 3, q + 4);
    return f < 0 ? -1 : f + 3;
  }
  return q;
}

qsizetype KXXmlDecoder::findLiteral(const char* needle, qsizetype n, qsizetype from) const {
  if (from < 0 || from > m_n) return -1;
  const std::string_view all(m_p, size_t(m_n));
  const size_t f = all.find(std::string_view(needle, size_t(n)), size_t(from));
  return f == std::string_view::npos ? -1 : qsizetype(f);
}

quint32 KXXmlDecoder::utf16Offset(qsizetype byteOffset) const {
  byteOffset = std::clamp<qsizetype>(byteOffset, 0, m_n);
  quint64 units = 0;
  for (qsizetype i = 0; i < byteOffset; ++i) {
    const unsigned char c = static_cast<unsigned char>(m_p[i]);
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return static_cast<quint32>(units);
}

bool KXXmlDecoder::fail() {
  if (m_error.isNull()) {
    // In strict mode a step that fails for want of text (it ran to the end, or the tag it reads
    // is never closed by a ">") is a truncated file, told apart from text that can't be read.
    if (m_strict && (m_pos + 1 >= m_last || !std::memchr(m_p + m_tagStart, '>', size_t(m_n - m_tagStart)))) {
      m_endedEarly = true;
      const QString open = openElementName();
      m_error = open.isEmpty()
                    ? QStringLiteral("the text ends on line %1").arg(lineAt(m_n))
                    : QStringLiteral("the text ends on line %1 before <%2> is closed").arg(lineAt(m_n)).arg(open);
    } else {
      m_error = QString::asprintf("this is not a valid XML file (offset 0x%x)", unsigned(utf16Offset(m_pos)));
      if (m_strict) {
        // Strict readers report what they refuse: say what stands where the step failed.
        qsizetype at = std::clamp<qsizetype>(m_tagStart, 0, m_n);
        const bool text = skipXmlComments(m_p, m_n, &at, m_coalescing) != 1;
        const QString open = openElementName();
        m_error += !text        ? QStringLiteral(": the tag on line %1 is not well formed").arg(lineAt(at))
                   : m_haveRoot ? QStringLiteral(": text stands between the elements on line %1").arg(lineAt(at))
                                : QStringLiteral(": text stands before the root element on line %1").arg(lineAt(at));
        if (!open.isEmpty()) m_error += QStringLiteral(" (inside <%1>)").arg(open);
      }
    }
  }
  m_name = nullptr;
  m_nameLen = 0;
  return false;
}

bool KXXmlDecoder::failWith(const QString& reason) {
  if (m_error.isNull()) m_error = reason;
  m_name = nullptr;
  m_nameLen = 0;
  return false;
}

QString KXXmlDecoder::openElementName() const {
  return m_open.empty() ? QString() : openElementNameView(qsizetype(m_open.size()) - 1).toString();
}

QUtf8StringView KXXmlDecoder::openElementNameView(qsizetype i) const {
  if (i < 0 || i >= openElementCount()) return QUtf8StringView();
  return QUtf8StringView(m_p + m_open[size_t(i)].nameOff, m_open[size_t(i)].nameLen);
}

qint64 KXXmlDecoder::lineAt(qsizetype byteOffset) const {
  byteOffset = std::clamp<qsizetype>(byteOffset, 0, m_n);
  qint64 line = 1;
  for (const char* p = m_p; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(m_p + byteOffset - p)))); ++p)
    ++line;
  return line;
}

qint64 KXXmlDecoder::tagLine() const {
  if (!m_p) return 1;
  const char* base = m_bytes.constData();
  // The text's start for a step of mixed text; the tag's name when there is one; else where the
  // step began, past the whitespace, comments and instructions before what it stopped at.
  qsizetype at = m_tagStart;
  if (m_pseudo && m_name)
    at = m_textAt;
  else if (m_name)
    at = m_name - m_p;
  else
    skipXmlComments(m_p, m_n, &at, m_coalescing);
  at = std::clamp<qsizetype>(at, 0, m_n);
  return 1 + std::count(base, m_p + at, '\n');
}

// Strict mode, once the root is closed: only whitespace, comments and declarations may follow.
// Anything else is most likely the rest of the document cut off by a stray end tag.
bool KXXmlDecoder::endOfDocument() {
  qsizetype p = m_pos;
  if (skipXmlComments(m_p, m_n, &p, false) == 1 && p >= m_n) {
    m_pos = m_n;
    return false;
  }
  m_pos = p;
  return failWith(QStringLiteral("the text goes on after the end of the document on line %1").arg(lineAt(p)));
}

// Strict mode: the end tag just read must close the innermost open element.
bool KXXmlDecoder::closeOpenElement() {
  if (!m_open.empty()) {
    const OpenElement& top = m_open.back();
    if (top.nameLen == m_nameLen && std::memcmp(m_p + top.nameOff, m_name, size_t(m_nameLen)) == 0) {
      m_open.pop_back();
      return true;
    }
  }
  // Counting lines costs a pass over the text, so only a failure does it.
  const QString name = xmlTag();
  const qint64 line = lineAt(m_name - m_p);
  if (m_open.empty())
    return failWith(QStringLiteral("the end tag </%1> on line %2 closes no element").arg(name).arg(line));
  return failWith(
      QStringLiteral("the end tag </%1> on line %2 doesn't close <%3>").arg(name).arg(line).arg(openElementName()));
}

void KXXmlDecoder::clearTagData() {
  m_attrs.clear();
  m_ordered.clear();
  m_runs.clear();
  m_valueSet = false;
  m_valueText = QString();
  m_valueCached = false;
  m_valueCache = QString();
}

bool KXXmlDecoder::identifyNextTag(bool lookAhead) {
  qsizetype p = m_pos;
  const int r = skipXmlComments(m_p, m_n, &p, m_coalescing);
  if (r == 23) {
    if (lookAhead) return false;
    // Only an element has content: text before or after the root is refused as without the mode.
    if (m_level <= 0) {
      m_pos = p;
      return false;
    }
    m_pos = p;
    m_textAt = p;
    m_name = "?";
    m_nameLen = 1;
    m_key = kMixedTextKey;
    m_startTag = false;
    m_endTag = false;
    m_pseudo = true;
    return true;
  }
  if (r != 1 || p + 1 >= m_last) {
    if (!lookAhead) m_pos = p;
    return false;
  }
  const bool slash = m_p[p + 1] == '/';
  const qsizetype nameStart = slash ? p + 2 : p + 1;
  if (nameStart >= m_last) {
    if (!lookAhead) m_pos = p;
    return false;
  }
  int len;
  int cls = charClassAt(nameStart, &len);
  const char first = m_p[nameStart];
  if (!(xmlIsLetter(cls) || first == '_' || first == ':' || (m_allowNumericTags && cls == kCharDigit))) {
    if (!lookAhead) m_pos = nameStart;
    return false;
  }
  qsizetype e = nameStart + len;
  while (e < m_last) {
    const char c = m_p[e];
    cls = charClassAt(e, &len);
    if (!(xmlIsLetter(cls) || cls == kCharDigit || c == '_' || c == ':' || c == '-' || c == '.')) break;
    e += len;
  }
  const KXXmlKeyTable* t = table();
  const int key = t ? t->keyForUtf8(m_p + nameStart, e - nameStart) : 0;
  if (!lookAhead) {
    m_pos = e;
    m_name = m_p + nameStart;
    m_nameLen = e - nameStart;
    m_key = key;
    m_startTag = !slash;
    m_endTag = slash;
    m_pseudo = false;
    return true;
  }
  if (m_strict) {
    // Only an end tag with the element's own name, closed by ">", ends it here; any other is
    // left for the next step, which reports it.
    if (slash && e - nameStart == m_nameLen && std::memcmp(m_p + nameStart, m_name, size_t(m_nameLen)) == 0 &&
        e < m_n && m_p[e] == '>') {
      m_pos = e + 1;
      m_endTag = true;
    }
    return true;
  }
  if (slash && key == m_key) {
    // The element's end tag, recognised by its number.
    m_pos = e + 1;
    m_endTag = true;
  }
  return true;
}

bool KXXmlDecoder::extractAttributes(bool* closed) {
  *closed = false;
  int len;
  for (;;) {
    while (m_pos < m_last && isSpaceAt(m_pos, &len)) m_pos += len;
    if (m_pos >= m_last) return false;
    const qsizetype nameStart = m_pos;
    qsizetype e = m_pos;
    if (!m_allowSpaceInAttr) {
      while (e < m_n) {
        const char c = m_p[e];
        const int cls = charClassAt(e, &len);
        if (!(xmlIsLetter(cls) || cls == kCharDigit || c == '-' || c == ':' || c == '_')) break;
        e += len;
      }
    } else {
      while (e < m_n && m_p[e] != '/' && m_p[e] != '=' && m_p[e] != '>') {
        charClassAt(e, &len);
        e += len;
      }
    }
    if (e == nameStart) {
      const char c = m_p[m_pos];
      if (c == '/') {
        if (m_pos < m_last && m_p[m_pos + 1] == '>') {
          m_endTag = true;
          m_pos += 2;
          *closed = true;
          return true;
        }
        return false;
      }
      if (c == '>') {
        ++m_pos;
        return true;
      }
      return false;
    }
    m_pos = e;
    if (e >= m_n || m_p[e] != '=') return false;
    if (!(e < m_last - 4)) return false;
    const char quote = m_p[e + 1];
    if (quote != '"' && quote != '\'') return false;
    const qsizetype valueStart = e + 2;
    const void* close = std::memchr(m_p + valueStart, quote, size_t(m_n - valueStart));
    if (!close) {
      m_pos = m_n;
      return false;
    }
    const qsizetype valueEnd = static_cast<const char*>(close) - m_p;
    Attr a{nameStart, e - nameStart, valueStart, valueEnd - valueStart, QString(), false};
    bool replaced = false;
    for (Attr& old : m_attrs) {
      if (old.nameLen == a.nameLen && std::memcmp(m_p + old.nameOff, m_p + a.nameOff, size_t(a.nameLen)) == 0) {
        old = a;
        replaced = true;
        break;
      }
    }
    if (!replaced) m_attrs.push_back(a);
    if (m_svg) m_ordered.push_back(a);
    m_pos = valueEnd + 1;
  }
}

bool KXXmlDecoder::extractValue() {
  qsizetype s = m_pos;
  qsizetype spaces = 0;
  int len;
  while (m_pos < m_last && isSpaceAt(m_pos, &len)) {
    m_pos += len;
    ++spaces;
  }
  if (m_pos >= m_last) return false;
  const bool svgSkipped = m_svg && spaces > 0;
  if (svgSkipped) s = m_pos;
  for (;;) {
    if (m_pos >= m_last) return false;
    const void* lt = std::memchr(m_p + m_pos, '<', size_t(m_last - m_pos));
    if (!lt) {
      m_pos = m_last;
      return false;
    }
    const qsizetype q = static_cast<const char*>(lt) - m_p;
    if (q > s) m_runs.push_back(Run{s, q - s, false});
    m_pos = q;
    // Mixed content takes a CDATA section for text wherever its opener stands, to the very end
    // of the text, as the scan between tags does: one it can't read here would be the next step's
    // text again, for ever.
    const bool cdata = (m_coalescing ? q + 8 < m_n : q + 12 < m_last) && std::memcmp(m_p + q + 1, "![CDATA[", 8) == 0;
    if (cdata) {
      const qsizetype close = findLiteral("]]>", 3, q + 9);
      if (close < 0) {
        if (m_error.isNull()) m_error = QString::asprintf("malformed CDATA at offset 0x%x", unsigned(utf16Offset(q)));
        return false;
      }
      m_runs.push_back(Run{q + 9, close - (q + 9), true});
      m_pos = close + 3;
      s = m_pos;
      continue;
    }
    if (m_coalescing) {
      // A comment or a processing instruction is no part of the value: the text on both sides
      // of it is ("8<!-- -->0" is 80).
      const qsizetype after = markupEnd(q);
      if (after < 0) {
        m_pos = m_n;  // it runs to the end of the text
        return false;
      }
      if (after > q) {
        m_pos = s = after;
        continue;
      }
    }
    break;
  }
  identifyNextTag(true);
  if (svgSkipped && !m_endTag) m_runs.clear();
  return true;
}

bool KXXmlDecoder::getNextTag() {
  if (!m_error.isNull()) return false;
  if (!m_started) {
    m_started = true;
    if (!m_svg) {
      const qsizetype close = findLiteral("?>", 2, 0);
      if (close < 0) return fail();
      m_pos = close + 2;
    }
  } else if (m_strict && m_haveRoot && m_open.empty()) {
    // Once the root is closed everything after it is looked at, its last character too.
    m_tagStart = m_pos;
    return endOfDocument();
  } else if (m_pos >= m_last) {
    if (m_strict && !m_open.empty()) {
      m_tagStart = m_pos;
      return fail();
    }
    return false;
  }
  m_tagStart = m_pos;
  if (!identifyNextTag(false)) return fail();
  clearTagData();
  if (m_pseudo) return extractValue() ? true : fail();
  if (!m_haveRoot) {
    m_haveRoot = true;
    if (m_nameLen == 3 && std::memcmp(m_name, "svg", 3) == 0) m_svg = true;
  }
  if (m_pos >= m_last) {
    if (m_strict) {
      // The name runs to the end of the text: only a complete end tag may stand there.
      if (m_startTag || m_pos > m_last || m_p[m_pos] != '>') {
        // A complete start tag opened its element, inside which the text now ends.
        if (m_startTag && m_pos == m_last && m_p[m_pos] == '>') m_open.push_back(OpenElement{m_name - m_p, m_nameLen});
        m_pos = m_n;
        return fail();
      }
      m_pos = m_n;
      if (!closeOpenElement()) return false;
    }
    if (!m_startTag) --m_level;
    return true;
  }
  if (!m_startTag) {
    if (m_p[m_pos] != '>') return fail();
    ++m_pos;
    if (m_strict && !closeOpenElement()) return false;
    --m_level;
    return true;
  }
  int len;
  while (m_pos < m_last && isSpaceAt(m_pos, &len)) m_pos += len;
  if (m_pos >= m_last) return fail();
  const char c = m_p[m_pos];
  if (c == '/') {
    if (m_p[m_pos + 1] != '>') return fail();
    m_endTag = true;
    m_pos += 2;
    return true;
  }
  if (c == '>') {
    ++m_pos;
  } else {
    if (!xmlIsLetter(charClassAt(m_pos, &len))) return fail();
    bool closed = false;
    if (!extractAttributes(&closed)) return fail();
    if (closed) return true;
  }
  if (!extractValue()) {
    // The start tag itself was complete, so a text ending now ends inside its element.
    if (m_strict && m_error.isNull()) m_open.push_back(OpenElement{m_name - m_p, m_nameLen});
    return fail();
  }
  if (!m_endTag) {
    ++m_level;
    if (m_strict) m_open.push_back(OpenElement{m_name - m_p, m_nameLen});
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Accessors

QUtf8StringView KXXmlDecoder::xmlTagView() const {
  return m_name ? QUtf8StringView(m_name, m_nameLen) : QUtf8StringView();
}

QString KXXmlDecoder::xmlTag() const { return m_name ? QString::fromUtf8(m_name, m_nameLen) : QString(); }

QString KXXmlDecoder::runText(const Run& r) const {
  if (r.len == 0) return xmlEmptyString();
  // A text that starts with U+FEFF would lose it to QString::fromUtf8, which takes it for a
  // byte-order mark; inside a document it is a character of the text, and stays.
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  QString t = r.len >= 3 && std::memcmp(m_p + r.off, kBom, 3) == 0
                  ? QStringDecoder(QStringConverter::Utf8,
                                   QStringConverter::Flag::ConvertInitialBom)(QByteArrayView(m_p + r.off, r.len))
                  : QString::fromUtf8(m_p + r.off, r.len);
  if (!r.cdata && std::memchr(m_p + r.off, '&', size_t(r.len))) t = decodeEscapes(t);
  return t;
}

bool KXXmlDecoder::hasValue() const { return m_valueSet ? !m_valueText.isNull() : !m_runs.empty(); }

QString KXXmlDecoder::value() const {
  if (m_valueSet) return m_valueText;
  if (m_runs.empty()) return QString();
  if (!m_valueCached) {
    if (m_runs.size() == 1) {
      m_valueCache = runText(m_runs.front());
    } else {
      QString v = xmlEmptyString();
      for (const Run& r : m_runs) v += runText(r);
      m_valueCache = v;
    }
    m_valueCached = true;
  }
  return m_valueCache;
}

// The platform's reading of a leading integer: whitespace skipped, an optional sign, decimal
// digits; saturates on overflow.
template <typename CharAt>
static qint64 xmlLeadingInteger(qsizetype n, CharAt at) {
  qsizetype i = 0;
  while (i < n && TypeOfChar(at(i)) == kCharSpace) ++i;
  bool negative = false;
  if (i < n && (at(i) == u'-' || at(i) == u'+')) negative = at(i++) == u'-';
  quint64 v = 0;
  bool overflow = false;
  for (; i < n && at(i) >= u'0' && at(i) <= u'9'; ++i) {
    const unsigned d = at(i) - u'0';
    if (v > (quint64(std::numeric_limits<qint64>::max()) + 1 - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
  }
  if (negative) {
    if (overflow || v > quint64(std::numeric_limits<qint64>::max()) + 1) return std::numeric_limits<qint64>::min();
    return qint64(0 - v);
  }
  if (overflow || v > quint64(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
  return qint64(v);
}

static qint64 xmlLeadingInteger(const QString& s) {
  const QChar* d = s.constData();
  return xmlLeadingInteger(s.size(), [d](qsizetype i) { return char16_t(d[i].unicode()); });
}

qint64 KXXmlDecoder::longValue() const {
  if (!m_valueSet && m_runs.size() == 1 && !m_runs.front().cdata) {
    // Plain ASCII digits straight from the bytes, without making the string.
    const Run& r = m_runs.front();
    const char* p = m_p + r.off;
    bool plain = true;
    for (qsizetype i = 0; i < r.len && plain; ++i) plain = static_cast<unsigned char>(p[i]) < 0x80 && p[i] != '&';
    if (plain) return xmlLeadingInteger(r.len, [p](qsizetype i) { return char16_t(p[i]); });
  }
  return xmlLeadingInteger(value());
}

int KXXmlDecoder::decodeValue() const {
  const KXXmlKeyTable* t = table();
  if (!t || !hasValue()) return 0;
  if (!m_valueSet && m_runs.size() == 1 && !m_runs.front().cdata &&
      !std::memchr(m_p + m_runs.front().off, '&', size_t(m_runs.front().len)))
    return t->keyForUtf8(m_p + m_runs.front().off, m_runs.front().len);
  return t->keyFor(value());
}

static bool xmlNameEquals(QAnyStringView name, const char* utf8, qsizetype n) {
  return name.visit([&](auto view) {
    using V = decltype(view);
    if constexpr (std::is_same_v<V, QLatin1StringView> || std::is_same_v<V, QUtf8StringView>) {
      bool ascii = true;
      for (qsizetype i = 0; i < view.size() && ascii; ++i) ascii = static_cast<unsigned char>(view.data()[i]) < 0x80;
      if (ascii) return view.size() == n && (n == 0 || std::memcmp(view.data(), utf8, size_t(n)) == 0);
    }
    return QAnyStringView::equal(view, QUtf8StringView(utf8, n));
  });
}

const KXXmlDecoder::Attr* KXXmlDecoder::findAttr(QAnyStringView name) const {
  for (const Attr& a : m_attrs)
    if (xmlNameEquals(name, m_p + a.nameOff, a.nameLen)) return &a;
  return nullptr;
}

QString KXXmlDecoder::attrValue(const Attr& a) const {
  if (!a.done) {
    a.decoded = runText(Run{a.valueOff, a.valueLen, false});
    a.done = true;
  }
  return a.decoded;
}

QString KXXmlDecoder::stringAttributeForTag(QAnyStringView name) const {
  const Attr* a = findAttr(name);
  return a ? attrValue(*a) : QString();
}

qint64 KXXmlDecoder::integerAttributeForTag(QAnyStringView name) const {
  const Attr* a = findAttr(name);
  if (!a) return 0;
  return xmlLeadingInteger(attrValue(*a));
}

QUtf8StringView KXXmlDecoder::attributeNameView(qsizetype i) const {
  if (i < 0 || i >= attributeCount()) return QUtf8StringView();
  return QUtf8StringView(m_p + m_attrs[size_t(i)].nameOff, m_attrs[size_t(i)].nameLen);
}

QString KXXmlDecoder::attributeValue(qsizetype i) const {
  if (i < 0 || i >= attributeCount()) return QString();
  return attrValue(m_attrs[size_t(i)]);
}

KXXmlDecoder::Attributes KXXmlDecoder::attributes() const {
  Attributes out;
  out.reserve(attributeCount());
  for (const Attr& a : m_attrs) out.append({QString::fromUtf8(m_p + a.nameOff, a.nameLen), attrValue(a)});
  return out;
}

QStringList KXXmlDecoder::orderedAttributes() const {
  QStringList out;
  for (const Attr& a : m_ordered) out << QString::fromUtf8(m_p + a.nameOff, a.nameLen) << attrValue(a);
  return out;
}

bool KXXmlDecoder::isDone() const {
  if (!m_started) return true;
  return m_pos >= m_last || !m_error.isNull();
}

void KXXmlDecoder::forceDone() {
  m_started = true;
  m_pos = m_n;
  m_open.clear();  // the reader chose to stop: no element is left open
}

// ---------------------------------------------------------------------------------------------
// Navigation

KXXmlDecoder::Bookmark KXXmlDecoder::skipTag() {
  const Bookmark mark{m_pos, m_level, m_open};
  QByteArray close = QByteArrayLiteral("</");
  close.append(m_name ? m_name : "", m_name ? m_nameLen : 0).append('>');
  const std::string_view rest(m_p + m_pos, size_t(m_n - m_pos));
  const size_t f = rest.rfind(std::string_view(close.constData(), size_t(close.size())));
  if (f == std::string_view::npos) {
    m_pos = m_n;
  } else {
    m_pos += qsizetype(f);
    getNextTag();
  }
  return mark;
}

void KXXmlDecoder::unskipTag(const Bookmark& mark) {
  m_pos = std::clamp<qsizetype>(mark.index, 0, m_n);
  m_level = mark.level;
  m_open = mark.open;
}

bool KXXmlDecoder::skipToTag(const QString& name) {
  const QByteArray open = "<" + name.toUtf8() + ">";
  const qsizetype f = findLiteral(open.constData(), open.size(), m_pos);
  if (f < 0) return false;
  m_started = true;
  m_pos = f + open.size();
  m_level = 2;
  m_open.clear();  // the elements around the one found are not known
  m_name = m_p + f + 1;
  m_nameLen = open.size() - 2;
  const KXXmlKeyTable* t = table();
  m_key = t ? t->keyForUtf8(m_name, m_nameLen) : 0;
  clearTagData();
  m_endTag = false;
  return true;
}

struct KXXmlDecoder::Saved {
  const char* name;
  qsizetype nameLen;
  int key;
  bool startTag, endTag, pseudo;
  qsizetype pos;
  qint64 level;
  std::vector<Attr> attrs, ordered;
  std::vector<Run> runs;
  bool valueSet;
  QString valueText;
  std::vector<OpenElement> open;
};

QString KXXmlDecoder::followingTagWithAttributes(Attributes* attributes, QString* value) {
  Saved saved{m_name,  m_nameLen, m_key,     m_startTag, m_endTag,   m_pseudo,    m_pos,
              m_level, m_attrs,   m_ordered, m_runs,     m_valueSet, m_valueText, m_open};
  QString name;
  if (getNextTag()) {
    name = xmlTag();
    if (attributes) *attributes = this->attributes();
    if (value) *value = this->value();
  } else {
    if (attributes) attributes->clear();
    if (value) *value = QString();
  }
  m_name = saved.name;
  m_nameLen = saved.nameLen;
  m_key = saved.key;
  m_startTag = saved.startTag;
  m_endTag = saved.endTag;
  m_pseudo = saved.pseudo;
  m_pos = saved.pos;
  m_level = saved.level;
  m_attrs = std::move(saved.attrs);
  m_ordered = std::move(saved.ordered);
  m_runs = std::move(saved.runs);
  m_valueSet = saved.valueSet;
  m_valueText = saved.valueText;
  m_open = std::move(saved.open);
  m_valueCached = false;
  m_valueCache = QString();
  return name;
}

QString KXXmlDecoder::extractTag() {
  if (!m_startTag || m_endTag || !m_name) return QString();
  QByteArray close = QByteArrayLiteral("</");
  close.append(m_name, m_nameLen).append('>');
  const qsizetype f = findLiteral(close.constData(), close.size(), m_pos);
  if (f < 0) return QString();
  m_pos = f + close.size();
  --m_level;
  if (m_strict && !m_open.empty()) m_open.pop_back();
  return QString::fromUtf8(m_p + m_tagStart, m_pos - m_tagStart);
}

void KXXmlDecoder::coalesceMixedContent() {
  if (!m_startTag || m_endTag || m_pseudo) return;
  const qint64 elementLevel = m_level;
  const char* name = m_name;
  const qsizetype nameLen = m_nameLen;
  const int key = m_key;
  std::vector<Attr> attrs = m_attrs;
  std::vector<Attr> ordered = m_ordered;
  QString text = value();
  m_coalescing = true;
  while (getNextTag() && m_level >= elementLevel) {
    const QString piece = value();
    if (piece.isEmpty()) continue;
    if (!text.isEmpty() && TypeOfChar(text.back().unicode()) != kCharSpace &&
        TypeOfChar(piece.front().unicode()) != kCharSpace)
      text += QLatin1Char(' ');
    text += piece;
  }
  m_name = name;
  m_nameLen = nameLen;
  m_key = key;
  m_attrs = std::move(attrs);
  m_ordered = std::move(ordered);
  m_startTag = true;
  m_endTag = true;
  m_pseudo = false;
  m_coalescing = m_mixedContent;
  m_runs.clear();
  m_valueSet = true;
  m_valueText = text;
  m_valueCached = false;
}
