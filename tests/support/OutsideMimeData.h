#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMetaType>
#include <QMimeData>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zvtest {

// Data offered by another program, as Qt hands it to this one on a desktop (the clipboard that
// program owns, a drop from it), for tests where no other program can take part (offscreen): bytes
// under the MIME types it names. When one of them is a type Qt's image reader names ("image/png",
// "image/svg"...), Qt also offers its own picture type, "application/x-qt-image": asked for as a
// picture, that decodes the first such type's bytes with Qt's reader, judging them by what they
// hold; asked for as bytes, it gives them undecoded. Qt's own wrapper of such data answers so.
class OutsideMimeData : public QMimeData {
 public:
  void offer(const QString& type, const QByteArray& bytes) { m_offered.append({type, bytes}); }

  QStringList formats() const override {
    QStringList types;
    for (const auto& [type, bytes] : m_offered) types << type;
    if (!pictureBytes().isNull()) types << pictureType();
    return types;
  }
  bool hasFormat(const QString& type) const override { return formats().contains(type); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType wanted) const override {
    if (type == pictureType()) {
      const QByteArray bytes = pictureBytes();
      if (bytes.isNull()) return {};
      if (wanted.id() == QMetaType::QImage || wanted.id() == QMetaType::QPixmap) return QImage::fromData(bytes);
      return bytes;
    }
    for (const auto& [offered, bytes] : m_offered)
      if (offered == type) return bytes;
    return {};
  }

 private:
  static QString pictureType() { return QStringLiteral("application/x-qt-image"); }
  // The bytes of the first type Qt's reader names, PNG first; null when none is offered.
  QByteArray pictureBytes() const {
    QStringList readable{QStringLiteral("image/png")};
    for (const QByteArray& format : QImageReader::supportedImageFormats())
      readable << QStringLiteral("image/") + QString::fromLatin1(format.toLower());
    for (const QString& type : readable)
      for (const auto& [offered, bytes] : m_offered)
        if (offered == type) return bytes;
    return {};
  }

  QList<QPair<QString, QByteArray>> m_offered;
};

}  // namespace zvtest
