/*
 * Keeps the process-wide named effect chains and moves them to and from catalogue XML. storeSet
 * replaces names case-insensitively. readEffectSets merges sets without ever overwriting one.
 * writeEffectSets writes every set back in the map's key order.
 */
#include "ZPEffectSets.h"

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectChain.h"

// Built on first call and shared by every later caller.
ZPEffectSets& ZPEffectSets::shared() {
  static ZPEffectSets sets;
  return sets;
}

void ZPEffectSets::storeSet(const QString& name, const ZPEffectChain& chain) {
  // erase hands back the next iterator, so the loop can drop every name that differs only in
  // letter case.
  for (auto it = m_sets.begin(); it != m_sets.end();) {
    if (it.key().compare(name, Qt::CaseInsensitive) == 0)
      it = m_sets.erase(it);
    else
      ++it;
  }
  m_sets.insert(name, chain);
}

bool ZPEffectSets::readEffectSets(KXXmlDecoder& decoder) {
  if (decoder.endTag()) return false;
  const qint64 level = decoder.level();
  const QString& nameTag = ZPCatalogueTags::name(ZPTag::Name);
  bool added = false;
  // The next start tag at or below the "effects" level; false at its end.
  auto nextElement = [&]() {
    while (decoder.getNextTag()) {
      if (decoder.level() < level) return false;
      if (decoder.startTag()) return true;
    }
    return false;
  };
  bool atEnd = false;
  for (;;) {
    if (!nextElement()) {
      atEnd = true;
      break;
    }
    // Anything but an "effect" element ends the reading, as does an "effect" with no "filters"
    // after it.
    if (decoder.key() != ZPTag::Effect) break;
    const QString name = decoder.stringAttributeForTag(nameTag);
    if (!nextElement()) {
      atEnd = true;
      break;
    }
    if (decoder.key() != ZPTag::Filters) break;
    ZPEffectChain chain;
    // A set whose filters fail to unarchive is dropped. A name already held, compared with its
    // exact letter case, keeps its chain.
    if (UnarchiveFilters(decoder, &chain) && !m_sets.contains(name)) {
      m_sets.insert(name, std::move(chain));
      added = true;
    }
  }
  // Whatever follows inside "effects" is not read.
  if (!atEnd && decoder.level() >= level) {
    while (decoder.getNextTag())
      if (decoder.level() < level) break;
  }
  return added;
}

void ZPEffectSets::writeEffectSets(KXXmlEncoder& encoder) const {
  encoder.openTag(ZPCatalogueTags::name(ZPTag::Effects));
  for (auto it = m_sets.cbegin(); it != m_sets.cend(); ++it) {
    encoder.addAttributeWithString(ZPCatalogueTags::name(ZPTag::Name), it.key());
    encoder.openTag(ZPCatalogueTags::name(ZPTag::Effect));
    ArchiveFilters(encoder, it.value());
    encoder.closeTag(ZPCatalogueTags::name(ZPTag::Effect));
  }
  encoder.closeTag(ZPCatalogueTags::name(ZPTag::Effects));
}
