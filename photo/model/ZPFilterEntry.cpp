/*
 * Keeps a filter entry's values as key/value pairs in insertion order and searches them linearly.
 * setValue overwrites the first matching key in place and appends only when no key matches.
 */
#include "ZPFilterEntry.h"

QString ZPFilterEntry::filterName() const {
  const ZPFilterValue* v = value(QString::fromUtf16(kFilterNameKey));
  // A name stored under that key as any other type reads as empty.
  if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v);
  return {};
}

const ZPFilterValue* ZPFilterEntry::value(const QString& key) const {
  for (const Item& item : m_items)
    if (item.first == key) return &item.second;
  return nullptr;
}

void ZPFilterEntry::setValue(const QString& key, const ZPFilterValue& value) {
  for (Item& item : m_items) {
    if (item.first == key) {
      item.second = value;
      return;
    }
  }
  m_items.emplace_back(key, value);
}

bool ZPFilterEntry::removeValue(const QString& key) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->first == key) {
      m_items.erase(it);
      return true;
    }
  }
  return false;
}
