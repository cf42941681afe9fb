#include "KXOldVersion.h"

#include <QFileInfo>

#include "KXFileOps.h"
#include "KXStringOps.h"

KXOldVersion KXOldVersion::setAside(const QString& path, const QString& asidePath, Aside how, KXError* error) {
  if (how != Aside::Renamed && KXFileOps::isRegularFile(path)) {
    if (how == Aside::SecondName) {
      if (KXFileOps::linkItem(path, asidePath, nullptr)) return {path, asidePath, Kept::SecondName};
    } else {
      const QString linkPath = KXFileOps::temporaryPathIn(QFileInfo(asidePath).absolutePath(), QStringLiteral("tmp"));
      if (KXFileOps::linkItem(path, linkPath, nullptr)) {
        if (KXFileOps::renameItem(linkPath, asidePath, error)) return {path, asidePath, Kept::SecondNameOver};
        // Links work here and it was the aside name that was refused: a rename would meet the same.
        KXFileOps::removeItem(linkPath);
        return {};
      }
    }
  }
  if (KXFileOps::renameItem(path, asidePath, error)) return {path, asidePath, Kept::Moved};
  return {};
}

KXOldVersion KXOldVersion::movedAside(const QString& path, const QString& asidePath) {
  return {path, asidePath, Kept::Moved};
}

bool KXOldVersion::restore(NewVersion newVersion, KXError* error) const {
  if (m_kept == Kept::Nothing) return true;
  if (newVersion == NewVersion::InPlace) return putBackOverNewVersion(error);
  switch (m_kept) {
    case Kept::SecondName:
      // The path held the old version all along; a second name that won't go is only a leftover.
      KXFileOps::removeItem(m_asidePath);
      return true;
    case Kept::SecondNameOver:
      // The name it took held a previous version, which can't come back: both names stay.
      return true;
    default:
      return KXFileOps::renameItem(m_asidePath, m_path, error);
  }
}

bool KXOldVersion::putBackOverNewVersion(KXError* error) const {
  bool unsupported = false;
  if (KXFileOps::exchangeItems(m_asidePath, m_path, &unsupported, nullptr)) {
    KXFileOps::removeItem(m_asidePath);  // now the new version
    return true;
  }
  // A file replaces a file in one rename. A folder can't replace one that holds anything, nor a
  // file a folder or a folder a file (a package saved where a file was), so then the new version
  // first steps aside under a third name and goes once the old one is back (or takes the path
  // again if the old one can't).
  if (!KXFileOps::isFolder(m_asidePath) && !KXFileOps::isFolder(m_path))
    return KXFileOps::renameItem(m_asidePath, m_path, error);
  const QString newPath = KXFileOps::temporaryPathIn(QFileInfo(m_path).absolutePath(), KXString::pathExtension(m_path));
  if (!KXFileOps::renameItem(m_path, newPath, error)) return false;
  if (KXFileOps::renameItem(m_asidePath, m_path, error)) {
    KXFileOps::removeItem(newPath);
    return true;
  }
  KXFileOps::renameItem(newPath, m_path, nullptr);
  return false;
}
