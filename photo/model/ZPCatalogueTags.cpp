/*
 * Maps the photo library's tag numbers 1 to 40 to their written names through one static array,
 * whose slot 0 stays empty so a tag number indexes it directly. Both name() and keyTable() read
 * that array, and decoderWithString() attaches the table to each new decoder.
 */
#include "ZPCatalogueTags.h"

#include "KXXmlDecoder.h"
#include "KXXmlKeyTable.h"

#include <memory>

namespace {

const QString* catalogueTagNames() {
  // The entry at index n must be the name of ZPTag n, so the order matches the enum; "Photo" (6)
  // and "photo" (27) differ only by case.
  static const QString names[41] = {
      QString(),
      QStringLiteral("attr"),
      QStringLiteral("cache"),
      QStringLiteral("caption"),
      QStringLiteral("hide"),
      QStringLiteral("crop"),
      QStringLiteral("Photo"),
      QStringLiteral("effect"),
      QStringLiteral("effects"),
      QStringLiteral("file"),
      QStringLiteral("files"),
      QStringLiteral("ref"),
      QStringLiteral("refs"),
      QStringLiteral("filters"),
      QStringLiteral("filter"),
      QStringLiteral("folder"),
      QStringLiteral("folders"),
      QStringLiteral("frame"),
      QStringLiteral("group"),
      QStringLiteral("id"),
      QStringLiteral("keyword"),
      QStringLiteral("key"),
      QStringLiteral("keys"),
      QStringLiteral("keys2"),
      QStringLiteral("mark"),
      QStringLiteral("name"),
      QStringLiteral("path"),
      QStringLiteral("photo"),
      QStringLiteral("photos2"),
      QStringLiteral("photos"),
      QStringLiteral("selection"),
      QStringLiteral("seq"),
      QStringLiteral("source"),
      QStringLiteral("structure"),
      QStringLiteral("split0"),
      QStringLiteral("split1"),
      QStringLiteral("thumb"),
      QStringLiteral("type"),
      QStringLiteral("value"),
      QStringLiteral("version"),
      QStringLiteral("window"),
  };
  return names;
}

}  // namespace

namespace ZPCatalogueTags {

const QString& name(int tag) {
  static const QString none;
  // Numbers outside 1 to 40, including 0 and negatives, get an empty string instead of an index
  // past the array.
  if (tag < 1 || tag > 40) return none;
  return catalogueTagNames()[tag];
}

std::shared_ptr<KXXmlKeyTable> keyTable() {
  // Filled once by a static initialiser, which C++ runs only once even when first calls overlap.
  static const std::shared_ptr<KXXmlKeyTable> table = [] {
    auto t = std::make_shared<KXXmlKeyTable>();
    for (int i = 1; i <= 40; ++i) t->add(quint32(i), catalogueTagNames()[i]);
    return t;
  }();
  return table;
}

std::unique_ptr<KXXmlDecoder> decoderWithString(const QString& text) {
  std::unique_ptr<KXXmlDecoder> decoder = KXXmlDecoder::createWithString(text);
  // A refused text gives a null decoder, which is handed back without a table.
  if (decoder) decoder->setKeyDecoder(keyTable());
  return decoder;
}

bool skipElement(KXXmlDecoder& decoder) {
  // When the start tag is also an end tag, there is nothing inside to skip.
  if (!decoder.startTag() || decoder.endTag()) return true;
  const qint64 level = decoder.level();
  // Reads on until a tag reports a level below the start tag's, which the loop treats as leaving
  // the element; running out of tags first answers false.
  while (decoder.getNextTag())
    if (decoder.level() < level) return true;
  return false;
}

}  // namespace ZPCatalogueTags
