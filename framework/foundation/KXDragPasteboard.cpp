/*
 * A drag's entries are kept in a list that is only ever appended to, and each write raises the
 * change count. Lookups scan from the end, so a type written again answers with its latest value.
 * createMimeData walks the list once, writing each type a single time with that latest value.
 */
#include "KXDragPasteboard.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QUuid>

std::unique_ptr<KXDragPasteboard> KXDragPasteboard::dragPasteboard() {
  std::unique_ptr<KXDragPasteboard> p(new KXDragPasteboard());
  p->m_name = QStringLiteral("zv.drag.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  return p;
}

bool KXDragPasteboard::setValue(const QVariant& value, const QString& type) {
  m_types.append(Entry{value, type});
  ++m_changeCount;
  return true;
}

QVariant KXDragPasteboard::valueForType(const QString& type) const {
  // Scans backward so the last entry wins: "text/plain" set to "a" and then to "b" gives "b".
  for (qsizetype i = m_types.size(); i-- > 0;)
    if (m_types.at(i).type == type) return m_types.at(i).data;
  return QVariant();
}

QByteArray KXDragPasteboard::dataForType(const QString& type) const {
  const QVariant v = valueForType(type);
  return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QString KXDragPasteboard::stringForType(const QString& type) const {
  const QVariant v = valueForType(type);
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QStringList KXDragPasteboard::writableTypes() const {
  QStringList types;
  for (const Entry& e : m_types) types << e.type;
  return types;
}

QMimeData* KXDragPasteboard::createMimeData() const {
  auto* mime = new QMimeData();
  QStringList done;
  for (const Entry& e : m_types) {
    // A type written twice is written once, at its first position, but with its last value.
    if (done.contains(e.type)) continue;
    done << e.type;
    const QVariant v = valueForType(e.type);
    // Only a string value under "text/plain" goes through setText; data under that type falls
    // through to setData as raw bytes.
    if (v.typeId() == QMetaType::QString && e.type == QLatin1String("text/plain")) {
      mime->setText(v.toString());
      continue;
    }
    QByteArray bytes;
    if (v.typeId() == QMetaType::QByteArray) {
      bytes = v.toByteArray();
    } else if (v.typeId() == QMetaType::QString) {
      bytes = v.toString().toUtf8();
    } else {
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out << v;
    }
    mime->setData(e.type, bytes);
  }
  return mime;
}
