#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QMimeData;

// An in-memory pasteboard on which a drag's items are written in order before the drag starts.
// Types are MIME types. Values are data (QByteArray), strings (QString) or property lists (any
// other QVariant). createMimeData() writes it onto the platform's drag data.
class KXDragPasteboard {
 public:
  // A new pasteboard with a unique name.
  static std::unique_ptr<KXDragPasteboard> dragPasteboard();

  QString name() const { return m_name; }

  // Each appends an entry and counts the change; always true.
  bool setData(const QByteArray& data, const QString& type) { return setValue(QVariant(data), type); }
  bool setPropertyList(const QVariant& list, const QString& type) { return setValue(list, type); }
  bool setString(const QString& string, const QString& type) { return setValue(QVariant(string), type); }
  bool setValue(const QVariant& value, const QString& type);

  // The value of the last entry with exactly that type; invalid when there is none.
  QVariant valueForType(const QString& type) const;
  QByteArray dataForType(const QString& type) const;  // null unless the value is data
  QString stringForType(const QString& type) const;   // null unless the value is a string
  QVariant propertyListForType(const QString& type) const { return valueForType(type); }
  QVariant pasteboardPropertyListForType(const QString& type) const { return valueForType(type); }

  // The types of all entries in the order they were added (a type written twice is listed twice).
  QStringList writableTypes() const;
  int writingOptionsForType(const QString&) const { return 0; }
  qint64 changeCount() const { return m_changeCount; }

  // New drag data holding, for each type, its last value: data as it is, strings as UTF-8 (also as
  // the plain text for "text/plain"), property lists in Qt's data stream form. The caller owns it.
  QMimeData* createMimeData() const;

 private:
  struct Entry {
    QVariant data;
    QString type;
  };
  KXDragPasteboard() = default;
  QString m_name;
  QList<Entry> m_types;
  qint64 m_changeCount = 0;
};
