#include "XmlTextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

#include <iconv.h>

namespace {
namespace ZV_UNITY_ID {

enum class Units { Bytes, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// How a document's characters are laid out, and how many bytes of a byte-order mark precede them.
struct Told {
  Units units = Units::Bytes;
  qsizetype mark = 0;
};

bool isXmlSpace(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What an XML document's first character may be: "<", or white space before it.
bool opensXml(unsigned c) { return c == '<' || isXmlSpace(c); }

int unitBytes(Units units) {
  switch (units) {
    case Units::Bytes:
      return 1;
    case Units::Utf16Le:
    case Units::Utf16Be:
      return 2;
    case Units::Utf32Le:
    case Units::Utf32Be:
      return 4;
  }
  return 1;
}

// A byte-order mark, else the units of the first character: "<" (or white space) in UTF-32 or
// UTF-16, either byte order; anything else is read as UTF-8 (or what its declaration names).
Told tellUnits(QByteArrayView b) {
  // A byte past the end is none of the values looked for.
  const auto u = [&](qsizetype i) { return i < b.size() ? unsigned(static_cast<unsigned char>(b[i])) : 0x100u; };
  if (u(0) == 0 && u(1) == 0 && u(2) == 0xfe && u(3) == 0xff) return {Units::Utf32Be, 4};
  if (u(0) == 0xff && u(1) == 0xfe && u(2) == 0 && u(3) == 0) return {Units::Utf32Le, 4};
  if (u(0) == 0xfe && u(1) == 0xff) return {Units::Utf16Be, 2};
  if (u(0) == 0xff && u(1) == 0xfe) return {Units::Utf16Le, 2};
  if (u(0) == 0xef && u(1) == 0xbb && u(2) == 0xbf) return {Units::Bytes, 3};
  if (u(0) == 0 && u(1) == 0 && u(2) == 0 && opensXml(u(3))) return {Units::Utf32Be, 0};
  if (opensXml(u(0)) && u(1) == 0 && u(2) == 0 && u(3) == 0) return {Units::Utf32Le, 0};
  if (u(0) == 0 && opensXml(u(1))) return {Units::Utf16Be, 0};
  if (opensXml(u(0)) && u(1) == 0) return {Units::Utf16Le, 0};
  return {};
}

// The character whose units start at `at`.
char32_t unitAt(QByteArrayView b, qsizetype at, Units units) {
  const auto u = [&](qsizetype i) { return char32_t(static_cast<unsigned char>(b[at + i])); };
  switch (units) {
    case Units::Bytes:
      return u(0);
    case Units::Utf16Le:
      return u(0) | u(1) << 8;
    case Units::Utf16Be:
      return u(0) << 8 | u(1);
    case Units::Utf32Le:
      return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
    case Units::Utf32Be:
      return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  }
  return 0;
}

const char* converterName(Units units) {
  switch (units) {
    case Units::Utf16Le:
      return "UTF-16LE";
    case Units::Utf16Be:
      return "UTF-16BE";
    case Units::Utf32Le:
      return "UTF-32LE";
    case Units::Utf32Be:
      return "UTF-32BE";
    case Units::Bytes:
      break;
  }
  return "";
}

// Where an XML declaration opening `text` names its encoding.
struct Declaration {
  bool present = false;
  bool damaged = false;   // not closed within the text, or not made of name="value" pairs
  qsizetype nameAt = -1;  // the encoding's name, when one is given
  qsizetype nameLength = 0;
};

bool isNameLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Declaration findDeclaration(QByteArrayView text) {
  Declaration d;
  // "<?xml-stylesheet" and the like are instructions, not the declaration.
  if (!text.startsWith("<?xml") || text.size() < 6 || !isXmlSpace(static_cast<unsigned char>(text[5]))) return d;
  d.present = true;
  const qsizetype end = text.indexOf(QByteArrayView("?>"));
  if (end < 0) {
    d.damaged = true;
    return d;
  }
  qsizetype at = 5;
  for (;;) {
    while (at < end && isXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= end) return d;
    const qsizetype nameFrom = at;
    while (at < end && isNameLetter(text[at])) ++at;
    const QByteArrayView name = text.sliced(nameFrom, at - nameFrom);
    while (at < end && isXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
    if (name.isEmpty() || at >= end || text[at] != '=') break;
    ++at;
    while (at < end && isXmlSpace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= end || (text[at] != '"' && text[at] != '\'')) break;
    const char quote = text[at++];
    const qsizetype valueFrom = at;
    while (at < end && text[at] != quote) ++at;
    if (at >= end) break;
    const QByteArrayView value = text.sliced(valueFrom, at - valueFrom);
    ++at;
    if (name == "encoding") {
      // An encoding's name: a letter, then letters, digits, ".", "_" and "-".
      const bool wellNamed =
          !value.isEmpty() && isNameLetter(value[0]) && std::all_of(value.begin(), value.end(), [](char c) {
            return isNameLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
          });
      if (!wellNamed) break;
      d.nameAt = valueFrom;
      d.nameLength = value.size();
    }
  }
  d.damaged = true;
  return d;
}

bool namesUtf8(const QByteArray& name) {
  const QByteArray upper = name.toUpper();
  return upper == "UTF-8" || upper == "UTF8";
}

// A name of an encoding of 16 or 32 bits, which text that opens in single bytes is not in: such a
// declaration is taken as a mistake, as XML readers take it.
bool namesWideUnits(const QByteArray& name) {
  const QByteArray upper = name.toUpper();
  for (const char* wide :
       {"UTF-16", "UTF16", "UTF-32", "UTF32", "UCS-2", "UCS2", "UCS-4", "UCS4", "ISO-10646-UCS", "UNICODE"})
    if (upper.startsWith(wide)) return true;
  return false;
}

// How a document is to be read: in `name` (empty: UTF-8, as it is) from `mark` on, its
// declaration's encoding (at `nameAt` in the result, when it is to be changed) saying UTF-8.
struct Plan {
  QByteArray name;
  qsizetype mark = 0;
  qsizetype nameAt = -1;
  qsizetype nameLength = 0;
};

bool makePlan(QByteArrayView head, Plan* plan, QString* reason) {
  const Told told = tellUnits(head);
  const QByteArray opening = XmlTextEncoding::asciiOpening(head);
  const Declaration declaration = findDeclaration(opening);
  if (declaration.damaged) {
    *reason = QStringLiteral("its XML declaration is damaged");
    return false;
  }
  const QByteArray declared =
      declaration.nameAt >= 0 ? opening.mid(declaration.nameAt, declaration.nameLength) : QByteArray();
  plan->mark = told.mark;
  if (told.units != Units::Bytes)
    plan->name = converterName(told.units);
  else if (told.mark == 0 && !declared.isEmpty() && !namesUtf8(declared) && !namesWideUnits(declared))
    plan->name = declared;
  if (!declared.isEmpty() && declared != "UTF-8") {
    plan->nameAt = declaration.nameAt;
    plan->nameLength = declaration.nameLength;
  }
  return true;
}

}  // namespace ZV_UNITY_ID
}  // namespace

XmlTextEncoding::XmlTextEncoding() = default;

XmlTextEncoding::~XmlTextEncoding() {
  if (m_converter) iconv_close(static_cast<iconv_t>(m_converter));
}

QByteArray XmlTextEncoding::asciiOpening(QByteArrayView head) {
  const ZV_UNITY_ID::Told told = ZV_UNITY_ID::tellUnits(head);
  const int width = ZV_UNITY_ID::unitBytes(told.units);
  QByteArray out;
  for (qsizetype at = told.mark; at + width <= head.size(); at += width) {
    const char32_t c = ZV_UNITY_ID::unitAt(head, at, told.units);
    if (c == 0 || c >= 0x80) break;
    out.append(char(c));
  }
  return out;
}

bool XmlTextEncoding::checkOpening(const QByteArray& utf8, qsizetype from, QString* reason) {
  for (qsizetype at = from; !m_opened && at < utf8.size(); ++at) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (ZV_UNITY_ID::isXmlSpace(c)) continue;
    if (c != '<') {
      m_failed = true;
      *reason = QStringLiteral("it doesn't begin as XML text does");
      return false;
    }
    m_opened = true;
  }
  return true;
}

bool XmlTextEncoding::start(QByteArray* utf8, QString* reason) {
  m_started = true;
  const QByteArray head = std::exchange(m_held, QByteArray());
  ZV_UNITY_ID::Plan plan;
  if (!ZV_UNITY_ID::makePlan(head, &plan, reason)) {
    m_failed = true;
    return false;
  }
  m_name = plan.name;
  if (!m_name.isEmpty()) {
    const iconv_t converter = iconv_open("UTF-8", m_name.constData());
    if (converter == iconv_t(-1)) {
      m_failed = true;
      *reason = QStringLiteral("its encoding, %1, is not one I know").arg(QString::fromLatin1(m_name));
      return false;
    }
    m_converter = converter;
  }
  const qsizetype from = utf8->size();
  if (!convert(QByteArrayView(head).sliced(plan.mark), false, utf8, reason)) return false;
  // The declaration is the result's first text, character for character as it was read.
  if (plan.nameAt >= 0 && from + plan.nameAt + plan.nameLength <= utf8->size())
    utf8->replace(from + plan.nameAt, plan.nameLength, "UTF-8");
  return checkOpening(*utf8, from, reason);
}

bool XmlTextEncoding::convert(QByteArrayView bytes, bool last, QByteArray* utf8, QString* reason) {
  if (m_name.isEmpty()) {
    utf8->append(bytes);
    return true;
  }
  QByteArray input;
  if (!m_held.isEmpty()) {
    input = std::exchange(m_held, QByteArray());
    input.append(bytes);
    bytes = input;
  }
  const auto converter = static_cast<iconv_t>(m_converter);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = std::size_t(bytes.size());
  while (inLeft > 0) {
    // Room for most texts at once; a text that grows more is given more.
    const qsizetype room = qsizetype(inLeft + inLeft / 2 + 64);
    const qsizetype at = utf8->size();
    utf8->resize(at + room);
    char* out = utf8->data() + at;
    std::size_t outLeft = std::size_t(room);
    const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    const int why = errno;
    utf8->resize(at + room - qsizetype(outLeft));
    if (done != std::size_t(-1) || why == E2BIG) continue;
    if (why == EINVAL) {
      // A character cut by the end of the piece: it is completed by the next.
      m_held = QByteArray(in, qsizetype(inLeft));
      break;
    }
    m_failed = true;
    *reason = QStringLiteral("its text is not valid %1").arg(QString::fromLatin1(m_name));
    return false;
  }
  if (!last) return true;
  if (!m_held.isEmpty()) {
    m_failed = true;
    *reason = QStringLiteral("its text ends inside a character");
    return false;
  }
  // An encoding with shifts ends in its initial state.
  char tail[16];
  char* out = tail;
  std::size_t outLeft = sizeof tail;
  iconv(converter, nullptr, nullptr, &out, &outLeft);
  utf8->append(tail, qsizetype(sizeof tail - outLeft));
  return true;
}

bool XmlTextEncoding::decode(QByteArrayView bytes, bool last, QByteArray* utf8, QString* reason) {
  if (m_failed) {
    *reason = QStringLiteral("its text can't be read");
    return false;
  }
  if (!m_started) {
    m_held.append(bytes);
    if (m_held.size() < kHeadBytes && !last) return true;
    return start(utf8, reason) && convert({}, last, utf8, reason);
  }
  const qsizetype from = utf8->size();
  return convert(bytes, last, utf8, reason) && checkOpening(*utf8, from, reason);
}

bool XmlTextEncoding::toUtf8(QByteArray* text, std::int64_t maxBytes, QString* reason) {
  ZV_UNITY_ID::Plan plan;
  if (!ZV_UNITY_ID::makePlan(QByteArrayView(*text).first(std::min(text->size(), kHeadBytes)), &plan, reason))
    return false;
  if (plan.name.isEmpty()) {
    // Already UTF-8: handed back as it is, but for the mark and the declaration's name.
    if (plan.mark > 0) text->remove(0, plan.mark);
    if (plan.nameAt >= 0) text->replace(plan.nameAt, plan.nameLength, "UTF-8");
    XmlTextEncoding check;
    check.m_started = true;
    return check.checkOpening(*text, 0, reason);
  }
  XmlTextEncoding encoding;
  QByteArray utf8;
  constexpr qsizetype kPiece = qsizetype(1) << 20;
  for (qsizetype at = 0; at < text->size() && qint64(utf8.size()) <= maxBytes; at += kPiece) {
    const qsizetype n = std::min(kPiece, text->size() - at);
    if (!encoding.decode(QByteArrayView(*text).sliced(at, n), at + n == text->size(), &utf8, reason)) return false;
  }
  if (text->isEmpty() && !encoding.decode({}, true, &utf8, reason)) return false;
  *text = std::move(utf8);
  return true;
}
