#pragma once

#include "KXError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

// A lasting reference to a file or folder: its path, bookmark data that finds it again after it
// was moved or renamed (platform/Bookmark), the way it was located (its method) and whether it
// lies in a cloud-storage folder. Two archive forms, both kept byte for byte:
//
// Text (one line; six components joined by "."):
//   method name . escaped path ("~" for the home folder) . "sb" or empty . empty . empty .
//   escaped base64 of the bookmark (a line feed after every 76 characters)
// Binary (little-endian):
//   0 version 0 | 1 method | 2 sandboxed 0/1 | 3 zero | 4..7 path length L | 8..15 zero |
//   16 path in UTF-8 (L bytes) | 16+L bookmark bytes to the end of the record
//
// Bookmark bytes are carried unchanged even when they came from another system.
class KXFileLocator {
 public:
  enum Method : std::int32_t {
    kMethodNil = 0,
    kMethodAlias = 1,
    kMethodLocal = 2,
    kMethodCloud = 3,
    kMethodDropbox = 4,
    kMethodGoogle = 5,
    kMethodWuala = 6,
    kMethodOneDrive = 7,
    kMethodNone = 8,  // "no such method" in look-ups
  };

  KXFileLocator() = default;
  // A locator for the path with a bookmark made at once (none when that fails); method 0 means
  // the method is found from the path.
  explicit KXFileLocator(const QString& path, std::int32_t method = kMethodNil);

  // From the text form; nullopt for a text that can't be read ("Malformed locator %@" or
  // "Unknown locator %@" is logged, except for texts that aren't locators at all).
  static std::optional<KXFileLocator> fromArchive(const QString& text);
  // fromArchive for a string value, nullopt for anything else.
  static std::optional<KXFileLocator> fromObject(const QVariant& object);
  // From the binary form; nullopt for another version, a record shorter than its path, an
  // unknown method or a path that isn't UTF-8.
  static std::optional<KXFileLocator> fromBinaryArchive(const QByteArray& data);

  QString archive(bool escapeReturns) const;
  QByteArray createBinaryArchive() const;

  // True when the item is found: at its path, or through its bookmark (then the path and the
  // method follow the item, and changed is set when the path or the bookmark changed). Never
  // asks the user and never mounts anything. False leaves the old path.
  // An item found at its path renews a bookmark of ours that no longer describes it (another
  // program rewrote it, giving it a new inode), so that the bookmark searches for the item's own
  // inode later; that too counts as changed. Foreign bookmarks stay as they are.
  bool verify(bool* changed, bool allowVolumeMount, KXError* error);
  bool verify(bool* changed);
  // verify() without the search: true when an item is at the path, with the bookmark renewed as
  // verify() does (changed set then); false, changing nothing, when nothing is there.
  bool followItemAtPath(bool* changed);
  // A fresh bookmark from the path; false keeps the old one.
  bool setBookmarkFromPath();

  bool isEqual(const KXFileLocator& other) const { return isEqualToPath(other.m_path); }
  bool isEqualToPath(const QString& path) const;
  bool operator==(const KXFileLocator& other) const { return isEqual(other); }
  bool isInTrash() const;
  QString displayText() const;
  bool isCloudBased() const { return isMethodCloudBased(m_method); }
  bool isServiceRunning() const;
  bool runService();

  static bool isMethodCloudBased(std::int32_t method) { return (method & ~3) == 4; }
  static bool isPathCloudBased(const QString& path) { return isMethodCloudBased(methodFromPath(path)); }
  static QString methodName(std::int32_t method);         // "_nil_" .. "_1drive_"; empty when unknown
  static QString methodDisplayName(std::int32_t method);  // null for methods without one
  static std::int32_t methodFromName(const QString& name);
  static std::int32_t methodFromPath(const QString& path);
  // Appends the escaped text (an empty text as an empty component).
  static void addEscapedString(const QString& text, QStringList& components, bool escapeReturns);

  std::int32_t method() const { return m_method; }
  void setMethod(std::int32_t method) { m_method = method; }
  QString path() const { return m_path; }
  QString filePath() const { return m_path; }
  void setPath(const QString& path) { m_path = path; }
  QByteArray bookmark() const { return m_bookmark; }  // empty when there is none
  void setBookmark(const QByteArray& bookmark) { m_bookmark = bookmark; }
  bool isFolder() const { return m_folder; }
  void setFolder(bool folder) { m_folder = folder; }
  bool isSandboxed() const { return m_sandboxed; }
  void setSandboxed(bool sandboxed) { m_sandboxed = sandboxed; }

 private:
  std::int32_t m_method = kMethodNil;
  QString m_path;
  QByteArray m_bookmark;
  bool m_folder = false;
  bool m_sandboxed = false;
};
