#pragma once

#include <QString>

#include "KXError.h"

// The version of a file or package that a save replaces, kept under a second name while the new
// version takes its place: a save that fails puts it back, one that succeeds makes it the backup
// or lets it go. The document's safe save and the photo catalogue keep their old versions this
// way. Every step goes through KXFileOps, so each can be made to fail in tests.
class KXOldVersion {
 public:
  enum class Aside {
    // The aside name (which must be free) becomes a hard link, so the item never leaves its
    // path; where the file system has no hard links, or the item is not a regular file, the item
    // is renamed to it.
    SecondName,
    // As SecondName, but the aside name may be taken (by a previous backup): since a link never
    // replaces a name, it is made under a temporary name beside it (a GUID and ".tmp") and
    // renamed over it. What it replaced is gone for good: a restore leaves the second name.
    SecondNameOver,
    // The item is renamed to the aside name whatever it is (a package that may replace a file).
    Renamed,
  };
  // Whether the new version had taken the path when the save failed.
  enum class NewVersion { NotInPlace, InPlace };

  // Nothing kept aside: there was no old version.
  KXOldVersion() = default;

  // Keeps the item at `path` under `asidePath` as `how` says. On failure the answer keeps
  // nothing, the item is where it was and `error` says why.
  static KXOldVersion setAside(const QString& path, const QString& asidePath, Aside how, KXError* error);
  // The item at `path` was already moved to `asidePath` by the caller (swapped out in one step).
  static KXOldVersion movedAside(const QString& path, const QString& asidePath);

  bool isKept() const { return m_kept != Kept::Nothing; }
  const QString& path() const { return m_path; }
  // Where the old version is now (a second name, or its only one).
  const QString& asidePath() const { return m_asidePath; }

  // Puts the old version back at its path. NotInPlace: the new version never took the path, so a
  // second name goes (the path held the old version all along) and a renamed item is renamed
  // back. InPlace: the path holds the new version, complete or half written; the two are swapped
  // in one step where the file system can and the new one is removed; otherwise a file is renamed
  // over it, and a package changes places with it through a third name. True when the path holds
  // the old version again; otherwise the old version stays under the aside name and `error` says
  // why. Nothing kept: true, and nothing is done.
  bool restore(NewVersion newVersion, KXError* error = nullptr) const;

 private:
  enum class Kept { Nothing, SecondName, SecondNameOver, Moved };
  KXOldVersion(const QString& path, const QString& asidePath, Kept kept)
      : m_path(path), m_asidePath(asidePath), m_kept(kept) {}
  bool putBackOverNewVersion(KXError* error) const;

  QString m_path;
  QString m_asidePath;
  Kept m_kept = Kept::Nothing;
};
