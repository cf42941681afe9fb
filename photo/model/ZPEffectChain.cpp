/*
 * Converts effect chains to and from their XML form, and single input values (numbers, colours) to
 * and from the text stored in attributes. ArchiveFilters picks the text helper by the value's
 * variant index, and UnarchiveFilters picks the type by the "type" attribute. The type names and
 * the variant order must match: index 0 is number, 1 colour, 2 vector and 3 string. A read gives
 * either the whole chain or an empty one.
 */
#include "ZPEffectChain.h"

#include <cmath>

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "Kolor.h"
#include "ZPCatalogueTags.h"
#include "ZPGeometryText.h"

namespace {

// A colour component as its 8-bit text value. A product outside the 32-bit range (or not a
// number) gives 0, as the processor's own conversion would, without an undefined conversion.
int effectColorByte(double component) {
  // Worked numbers: 1.0 gives 255; 1.5 gives 382, whose low 8 bits are 126; -0.5 gives -127.5, cut
  // toward zero to -127, then 129.
  const double v = component * 255;
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return int(v) & 0xFF;
}

// kind is a variant index, so only 0 to 3 are valid here, and the table's order must follow the
// value type's alternatives.
const QString& effectTypeName(int kind) {
  static const QString names[4] = {QStringLiteral("number"), QStringLiteral("color"), QStringLiteral("vector"),
                                   QStringLiteral("string")};
  return names[kind];
}

}  // namespace

QString FilterNumberText(double value) {
  // Infinity and NaN are written as "0.00000000", so every stored number reads back; 0.5 gives
  // "0.50000000".
  if (!std::isfinite(value)) value = 0;
  return QString::asprintf("%.8f", value);
}

double FilterNumberFromString(QStringView text) {
  const qsizetype n = text.size();
  if (n == 0) return 0;
  bool negative = false;
  bool inFraction = false;
  double whole = 0;
  double fraction = 0;
  double scale = 1;
  // Worked example: "-1.25" sets negative and gives whole 1, fraction 25 and scale 100, so 1.25
  // and then -1.25. A "-" after the first character is skipped, and a second "." only switches to
  // the fraction again.
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'.') {
      // A trailing "." ends the text, so "3." reads as 3.
      if (i == n - 1) break;
      inFraction = true;
      continue;
    }
    if (c == u'-') {
      if (i == 0) negative = true;
      continue;
    }
    const double digit = double(int(c) - 48);
    if (inFraction) {
      fraction = fraction * 10 + digit;
      scale *= 10;
    } else {
      whole = whole * 10 + digit;
    }
  }
  double result = whole + fraction / scale;
  // Hostile texts (hundreds of digits) can overflow; a stored number is never that.
  if (!std::isfinite(result)) result = 0;
  return negative ? -result : result;
}

QString FilterColorText(const ZPFilterColor& color) {
  return QStringLiteral("{%1, %2, %3}")
      .arg(effectColorByte(color.red))
      .arg(effectColorByte(color.green))
      .arg(effectColorByte(color.blue));
}

ZPFilterColor FilterColorFromString(QStringView text) {
  const Kolor k = KolorFromString(text.toString());
  if (!KolorIsColor(k)) return ZPFilterColor{};
  // Red comes from the low byte, then green and blue; the top byte divided by 100 gives alpha.
  // Text that is not a colour gives the default colour.
  return ZPFilterColor{(k & 0xFF) / 255.0, ((k >> 8) & 0xFF) / 255.0, ((k >> 16) & 0xFF) / 255.0, (k >> 24) / 100.0};
}

void ArchiveFilters(KXXmlEncoder& encoder, const ZPEffectChain& chain) {
  const QString& attrTag = ZPCatalogueTags::name(ZPTag::Attr);
  const QString& keyTag = ZPCatalogueTags::name(ZPTag::Key);
  const QString& typeTag = ZPCatalogueTags::name(ZPTag::Type);
  const QString& valueTag = ZPCatalogueTags::name(ZPTag::Value);
  encoder.openTag(ZPCatalogueTags::name(ZPTag::Filters));
  for (const ZPFilterEntry& entry : chain) {
    encoder.openTag(ZPCatalogueTags::name(ZPTag::Filter));
    for (const auto& [key, value] : entry.items()) {
      encoder.addAttributeWithString(keyTag, key);
      encoder.addAttributeWithString(typeTag, effectTypeName(int(value.index())));
      switch (value.index()) {
        case 0:
          encoder.addAttributeWithString(valueTag, FilterNumberText(std::get<double>(value)));
          break;
        case 1:
          encoder.addAttributeWithString(valueTag, FilterColorText(std::get<ZPFilterColor>(value)));
          break;
        case 2: {
          const ZPFilterVector& v = std::get<ZPFilterVector>(value);
          encoder.addAttributeWithString(valueTag, ZPGeometryText::stringFromPoint(QPointF(v.x, v.y)));
          break;
        }
        default:
          encoder.addAttributeWithString(valueTag, std::get<QString>(value));
          break;
      }
      encoder.openAndCloseTag(attrTag);
    }
    encoder.closeTag(ZPCatalogueTags::name(ZPTag::Filter));
  }
  encoder.closeTag(ZPCatalogueTags::name(ZPTag::Filters));
}

bool UnarchiveFilters(KXXmlDecoder& decoder, ZPEffectChain* chain) {
  chain->clear();
  // A filters element with no children stops here: the chain stays empty and the read succeeds.
  if (decoder.endTag()) return true;
  static const QString kColor = QStringLiteral("color"), kNumber = QStringLiteral("number"),
                       kString = QStringLiteral("string"), kVector = QStringLiteral("vector");
  const QString& keyTag = ZPCatalogueTags::name(ZPTag::Key);
  const QString& typeTag = ZPCatalogueTags::name(ZPTag::Type);
  const QString& valueTag = ZPCatalogueTags::name(ZPTag::Value);
  bool good = true;  // false once anything can't be used; the element is still read to its end
  auto readAttr = [&](ZPFilterEntry& entry) {
    if (decoder.key() != ZPTag::Attr) {
      good = false;
      return ZPCatalogueTags::skipElement(decoder);
    }
    const QString type = decoder.stringAttributeForTag(typeTag);
    const QString key = decoder.stringAttributeForTag(keyTag);
    const QString value = decoder.stringAttributeForTag(valueTag);
    if (type == kNumber) {
      // The lenient number parser turns any text into some number, so a number input never fails
      // the read.
      entry.setValue(key, FilterNumberFromString(value));
    } else if (type == kString) {
      // A string input without a value attribute is left out of the entry, but the read does not
      // fail.
      if (!value.isNull()) entry.setValue(key, value);
    } else if (type == kColor) {
      entry.setValue(key, FilterColorFromString(value));
    } else if (type == kVector) {
      const QPointF p = ZPGeometryText::pointFromString(value);
      entry.setValue(key, ZPFilterVector{p.x(), p.y()});
    } else {
      // An unknown type marks the read as failed, but the element is still skipped to its end so
      // the decoder stays in step.
      good = false;
    }
    return ZPCatalogueTags::skipElement(decoder);
  };
  const bool read = ZPCatalogueTags::readChildren(decoder, [&] {
    if (decoder.key() != ZPTag::Filter) {
      good = false;
      return ZPCatalogueTags::skipElement(decoder);
    }
    ZPFilterEntry entry;
    // A filter whose attrs end early stops the whole read at once, and its partial entry is not
    // kept.
    if (!ZPCatalogueTags::readChildren(decoder, [&] { return readAttr(entry); })) return false;
    chain->push_back(std::move(entry));
    return true;
  });
  // Entries read before a bad child are dropped too: the caller gets the whole chain or nothing.
  if (!read || !good) {
    chain->clear();
    return false;
  }
  return true;
}
