#include "ZPLocatorPlist.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

#include "KXFileOps.h"

namespace {

constexpr qint64 plistMaxOffset = 0xFFFFFFFFLL;

// A property-list integer as an unsigned 32-bit value: decimal or "0x" hexadecimal, with optional
// sign and surrounding white space; anything else (or a value outside 0..2^32-1) is refused.
std::optional<std::uint32_t> plistParseUInt32(QString text) {
  text = text.trimmed();
  bool negative = false;
  if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
    negative = text.startsWith(QLatin1Char('-'));
    text.remove(0, 1);
  }
  int base = 10;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    text.remove(0, 2);
  }
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  for (QChar c : text) {
    const bool digit = c.isDigit() && c.unicode() < 128;
    const bool hex = base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                    (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
    if (!digit && !hex) return std::nullopt;
  }
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  if (value > static_cast<qulonglong>(plistMaxOffset)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Reads the text of a simple element (the reader stands on its start); nullopt when it has
// child elements or the document breaks.
std::optional<QString> plistElementText(QXmlStreamReader& xml) {
  const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  if (xml.hasError()) return std::nullopt;
  return text;
}

// The "free" value: an array of [offset, capacity, counter] arrays; malformed entries are skipped.
bool plistReadFreeList(QXmlStreamReader& xml, std::vector<ZPLocatorPlist::FreeBlock>& out) {
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("array")) {
      xml.skipCurrentElement();
      continue;
    }
    std::uint32_t values[3] = {0, 0, 0};
    int count = 0;
    bool wellFormed = true;
    while (xml.readNextStartElement()) {
      if (xml.name() == QLatin1String("integer") && count < 3) {
        const std::optional<QString> text = plistElementText(xml);
        if (!text) return false;
        const std::optional<std::uint32_t> value = plistParseUInt32(*text);
        if (value)
          values[count++] = *value;
        else
          wellFormed = false;
      } else {
        wellFormed = false;
        xml.skipCurrentElement();
      }
    }
    if (xml.hasError()) return false;
    if (wellFormed && count == 3) out.push_back({values[0], values[1], values[2]});
  }
  return !xml.hasError();
}

bool plistReadRootDict(QXmlStreamReader& xml, ZPLocatorPlist& plist) {
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("key")) return false;
    const std::optional<QString> key = plistElementText(xml);
    if (!key) return false;
    if (!xml.readNextStartElement()) return false;  // a key without a value
    if (*key == QLatin1String("free")) {
      plist.freeBlocks.clear();
      if (xml.name() == QLatin1String("array")) {
        if (!plistReadFreeList(xml, plist.freeBlocks)) return false;
      } else {
        xml.skipCurrentElement();
      }
    } else if (xml.name() == QLatin1String("integer")) {
      const std::optional<QString> text = plistElementText(xml);
      if (!text) return false;
      if (const std::optional<std::uint32_t> offset = plistParseUInt32(*text)) plist.guidMap.insert(*key, *offset);
    } else {
      xml.skipCurrentElement();
    }
  }
  return !xml.hasError();
}

void plistAppendEscaped(QByteArray& out, const QString& text) {
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // Characters XML 1.0 cannot carry are dropped rather than producing an unreadable file.
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r')) break;
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) break;
        out += QString(c).toUtf8();
    }
  }
}

void plistAppendInteger(QByteArray& out, const char* indent, std::uint32_t value) {
  out += indent;
  out += "<integer>";
  out += QByteArray::number(value);
  out += "</integer>\n";
}

}  // namespace

bool ZPLocatorPlist::parse(const QByteArray& bytes) {
  guidMap.clear();
  freeBlocks.clear();
  bool ok = false;
  if (bytes.size() <= kMaximumFileSize) {
    QXmlStreamReader xml(bytes);
    bool sawPlist = false;
    bool sawDict = false;
    ok = true;
    while (ok && !xml.atEnd()) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      if (token == QXmlStreamReader::DTD) {
        // Entity declarations have no place in a map file; refusing them keeps expansion out.
        if (!xml.entityDeclarations().isEmpty()) ok = false;
      } else if (token == QXmlStreamReader::StartElement) {
        if (!sawPlist) {
          sawPlist = xml.name() == QLatin1String("plist");
          ok = sawPlist;
        } else if (!sawDict && xml.name() == QLatin1String("dict")) {
          sawDict = true;
          ok = plistReadRootDict(xml, *this);
        } else {
          ok = false;  // a second root value, or a root that is not a dictionary
        }
      } else if (token == QXmlStreamReader::Invalid) {
        ok = false;
      }
    }
    ok = ok && !xml.hasError() && sawDict;
  }
  if (!ok) {
    guidMap.clear();
    freeBlocks.clear();
  }
  return ok;
}

bool ZPLocatorPlist::read(const QString& path) {
  guidMap.clear();
  freeBlocks.clear();
  // Only a plain file: a link could make the library read (and later replace) someone else's
  // file, and a pipe or device could block the opening for ever.
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isFile()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  if (size > kMaximumFileSize) return false;
  // As many bytes as the file holds: asking for the limit would set aside that much for every
  // read, however small the file. One byte more shows a file that grew since it was measured.
  const QByteArray bytes = file.read(size + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > size) return false;
  return parse(bytes);
}

QByteArray ZPLocatorPlist::serialize() const {
  QStringList keys = guidMap.keys();
  if (!freeBlocks.empty()) keys.append(QStringLiteral("free"));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  QByteArray out;
  out.reserve(static_cast<qsizetype>(keys.size()) * 80 + static_cast<qsizetype>(freeBlocks.size()) * 120 + 256);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  out += "<plist version=\"1.0\">\n";
  if (keys.isEmpty()) {
    out += "<dict/>\n";
  } else {
    out += "<dict>\n";
    for (const QString& key : keys) {
      out += "\t<key>";
      plistAppendEscaped(out, key);
      out += "</key>\n";
      if (key == QLatin1String("free") && !freeBlocks.empty()) {
        out += "\t<array>\n";
        for (const FreeBlock& block : freeBlocks) {
          out += "\t\t<array>\n";
          plistAppendInteger(out, "\t\t\t", block.offset);
          plistAppendInteger(out, "\t\t\t", block.capacity);
          plistAppendInteger(out, "\t\t\t", block.freedAt);
          out += "\t\t</array>\n";
        }
        out += "\t</array>\n";
      } else {
        plistAppendInteger(out, "\t", guidMap.value(key));
      }
    }
    out += "</dict>\n";
  }
  out += "</plist>\n";
  return out;
}

bool ZPLocatorPlist::write(const QString& path) const {
  // The framework's durable write: a crash leaves the old map or the new one. Its rename puts the
  // map in the place of a link there, never writing through it.
  return KXFileOps::writeDurably(path, KXFileOps::DurableWrite::ofBytes(serialize()), nullptr);
}
