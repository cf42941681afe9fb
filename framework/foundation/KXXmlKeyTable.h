#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <vector>

// A table from element and attribute names to their numbers (keys), as the XML decoder looks them
// up for every tag. Names are held as UTF-8 so that the decoder finds a key straight from the bytes
// of its input, without making a string.
class KXXmlKeyTable {
 public:
  KXXmlKeyTable() = default;

  // Stores name -> number; a name already present takes the new number. Numbers are stored as
  // unsigned 32-bit values and read back as int.
  void add(quint32 number, const QString& name);
  void addUtf8(quint32 number, const char* utf8, qsizetype length);

  // The number for the name, 0 when the table lacks it.
  int keyFor(QStringView name) const;
  int keyForUtf8(const char* utf8, qsizetype length) const;
  bool contains(QStringView name) const;

  qsizetype count() const { return m_count; }

 private:
  struct Slot {
    std::string name;
    quint32 hash = 0;
    quint32 number = 0;
    bool used = false;
  };
  static quint32 hashOf(const char* p, qsizetype n);
  const Slot* find(const char* p, qsizetype n, quint32 h) const;
  void grow();

  std::vector<Slot> m_slots;
  qsizetype m_count = 0;
};
