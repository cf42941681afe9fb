#pragma once

#include <QMap>
#include <QString>

#include "ZPFilterEntry.h"

class KXXmlDecoder;
class KXXmlEncoder;

// The application's named effect chains (effect sets) and whether they differ from what the
// settings hold. One process-wide instance; the model only merges sets into it when a
// catalogue carries some, the application loads and stores it.
class ZPEffectSets {
 public:
  static ZPEffectSets& shared();

  const QMap<QString, ZPEffectChain>& sets() const { return m_sets; }
  QMap<QString, ZPEffectChain>& sets() { return m_sets; }
  bool isDirty() const { return m_dirty; }
  void setDirty(bool dirty) { m_dirty = dirty; }

  // Stores a chain under the name, replacing every set whose name equals it without regard to
  // letter case (settings written by hand or merged from catalogues may hold "Blur" and "blur").
  void storeSet(const QString& name, const ZPEffectChain& chain);

  // Reads "effect" elements (each with a "name" and a following "filters") below the
  // "effects" element the decoder stands on, adding each set whose name is not present yet
  // (an existing set wins). Answers whether any set was added. The decoder is left at the end
  // of the "effects" element.
  bool readEffectSets(KXXmlDecoder& decoder);
  // Writes the "effects" element of all sets.
  void writeEffectSets(KXXmlEncoder& encoder) const;

 private:
  QMap<QString, ZPEffectChain> m_sets;
  bool m_dirty = false;
};
