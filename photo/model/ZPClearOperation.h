#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "KXAsyncOperation.h"

// Deletes the thumbnail files of photos a library no longer has, queued each time the library
// opens. It works inside the one folder it is given and deletes only what is certainly one of
// that library's thumbnails: a plain file (never a link, never a folder) directly in the folder,
// named by a GUID with the extension "jpg", holding JPEG data, and not the thumbnail of a photo
// in the list. Names beginning with "." and every other file stay, so the cache root, which is
// also the built-in library's thumbnail folder, keeps the other libraries' folders.
class ZPClearOperation : public KXAsyncOperation {
 public:
  // photoGuids: the GUIDs of every photo of the library; cacheFolder: its thumbnail folder.
  ZPClearOperation(QStringList photoGuids, QString cacheFolder);
  static std::shared_ptr<ZPClearOperation> initWithGuids(const QStringList& photoGuids, const QString& cacheFolder);

  // Lists and deletes; answers true (a folder that can't be read deletes nothing).
  bool performOperation() override;
  QString operationName() const override { return QStringLiteral("ZPClearOperation"); }

  const QStringList& photoGuids() const { return m_photoGuids; }
  const QString& cacheFolder() const { return m_cacheFolder; }
  // Files deleted by the last run.
  int deletedCount() const { return m_deleted; }

 private:
  QStringList m_photoGuids;
  QString m_cacheFolder;
  int m_deleted = 0;
};
