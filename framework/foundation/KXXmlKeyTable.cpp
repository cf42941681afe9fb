/*
 * Maps UTF-8 names to numbers in an open-addressing hash table with linear probing and a 32-bit
 * FNV-1a hash. The slot count is a power of two, and the table is kept at most half full, so a
 * probe always reaches an unused slot.
 */
#include "KXXmlKeyTable.h"

#include <QByteArray>

#include <cstring>

quint32 KXXmlKeyTable::hashOf(const char* p, qsizetype n) {
  quint32 h = 2166136261u;
  for (qsizetype i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

const KXXmlKeyTable::Slot* KXXmlKeyTable::find(const char* p, qsizetype n, quint32 h) const {
  if (m_slots.empty()) return nullptr;
  const size_t mask = m_slots.size() - 1;
  // The mask wraps the probe because the size is 64 doubled; the loop ends because the table is
  // never full.
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = m_slots[i];
    if (!s.used) return &s;
    if (s.hash == h && s.name.size() == size_t(n) && (n == 0 || std::memcmp(s.name.data(), p, n) == 0)) return &s;
  }
}

void KXXmlKeyTable::grow() {
  std::vector<Slot> old;
  old.swap(m_slots);
  m_slots.resize(old.empty() ? 64 : old.size() * 2);
  const size_t mask = m_slots.size() - 1;
  for (Slot& s : old) {
    if (!s.used) continue;
    size_t i = s.hash & mask;
    while (m_slots[i].used) i = (i + 1) & mask;
    m_slots[i] = std::move(s);
  }
}

void KXXmlKeyTable::addUtf8(quint32 number, const char* utf8, qsizetype length) {
  // The table grows before a name that would pass half the slots is added. With 64 slots the 32nd
  // name fits (64 is not over 64), and the 33rd doubles the table to 128; an empty table first
  // gets 64 slots.
  if ((m_count + 1) * 2 > qsizetype(m_slots.size())) grow();
  const quint32 h = hashOf(utf8, length);
  // find returns the slot holding the name, or else the first unused one; a name added again keeps
  // its slot and takes the new number.
  Slot* s = const_cast<Slot*>(find(utf8, length, h));
  if (!s->used) {
    s->used = true;
    s->hash = h;
    s->name.assign(utf8, size_t(length));
    ++m_count;
  }
  s->number = number;
}

void KXXmlKeyTable::add(quint32 number, const QString& name) {
  const QByteArray u = name.toUtf8();
  addUtf8(number, u.constData(), u.size());
}

int KXXmlKeyTable::keyForUtf8(const char* utf8, qsizetype length) const {
  const Slot* s = find(utf8, length, hashOf(utf8, length));
  // An unknown name gives 0, the same as a name stored with number 0; contains tells the two
  // apart.
  return (s && s->used) ? static_cast<int>(s->number) : 0;
}

int KXXmlKeyTable::keyFor(QStringView name) const {
  const QByteArray u = name.toUtf8();
  return keyForUtf8(u.constData(), u.size());
}

bool KXXmlKeyTable::contains(QStringView name) const {
  const QByteArray u = name.toUtf8();
  const Slot* s = find(u.constData(), u.size(), hashOf(u.constData(), u.size()));
  return s && s->used;
}
