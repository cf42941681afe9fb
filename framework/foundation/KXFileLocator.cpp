/*
 * Makes, stores and finds again lasting references to files. A locator holds a path, bookmark
 * bytes from Bookmark, a method that indexes kLocatorMethods, and a sandboxed flag. The text and
 * binary archive pairs write and read these four, and method names and display names come from the
 * table. verify tries the path first, then the bookmark, and moves the path, method and bookmark
 * along with the item. Service checks look for the service's program under /proc.
 */
#include "KXFileLocator.h"

#include "Bookmark.h"
#include "KXErrorCodes.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXStringOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

// One row per method. name is the archive token; displayName is matched against path components by
// methodFromPath, and a null one never matches.
struct LocatorMethodEntry {
  const char* name;
  const char* displayName;
  // The service's desktop program as it shows in the process list on this system.
  const char* processName;
};

// Row order follows the Method numbers 0 to 7, because a method value is used directly as the row
// index.
constexpr LocatorMethodEntry kLocatorMethods[] = {
    {"_nil_", nullptr, nullptr},   {"_alias_", nullptr, nullptr},        {"_local_", nullptr, nullptr},
    {"_cloud_", nullptr, nullptr}, {"_dropbox_", "Dropbox", "dropbox"},  {"_google_", "Google Drive", nullptr},
    {"_wuala_", "Wuala", nullptr}, {"_1drive_", "OneDrive", "onedrive"},
};
// Must equal the number of rows; look-ups reject any method at or above it, which includes
// kMethodNone (8).
constexpr std::int32_t kLocatorMethodCount = 8;
constexpr qsizetype kLocatorBase64Line = 76;
// Header layout: version byte, method, sandboxed flag, a zero byte, the 4-byte path length, then 8
// zero bytes, making 16.
constexpr std::uint64_t kLocatorBinaryHeader = 16;

// Lowest byte first, so 300 (0x12C) is written as 2C 01 00 00.
void locatorPut32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// Reads the short program name in each numeric /proc entry's comm file, trimmed of its line feed.
// Entries that can't be opened, such as processes that have ended, are skipped.
bool locatorProcessRunning(const char* processName) {
  const QDir proc(QStringLiteral("/proc"));
  const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool numeric = false;
    pid.toUInt(&numeric);
    if (!numeric) continue;
    QFile comm(proc.filePath(pid) + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    if (comm.read(64).trimmed() == processName) return true;
  }
  return false;
}

}  // namespace

KXFileLocator::KXFileLocator(const QString& path, std::int32_t method) : m_method(method), m_path(path) {
  if (m_method == kMethodNil) m_method = methodFromPath(path);
  // When no bookmark can be made, the locator keeps an empty bookmark.
  setBookmarkFromPath();
}

QString KXFileLocator::methodName(std::int32_t method) {
  if (method < 0 || method >= kLocatorMethodCount) return QString();
  return QString::fromLatin1(kLocatorMethods[method].name);
}

QString KXFileLocator::methodDisplayName(std::int32_t method) {
  if (method < 0 || method >= kLocatorMethodCount || !kLocatorMethods[method].displayName) return QString();
  return QString::fromLatin1(kLocatorMethods[method].displayName);
}

std::int32_t KXFileLocator::methodFromName(const QString& name) {
  if (name.isEmpty()) return kMethodNone;
  QString n = name;
  // A name starting with '-' has every '-' turned into '_', so "-dropbox-" matches "_dropbox_".
  if (n.startsWith(QLatin1Char('-'))) n.replace(QLatin1Char('-'), QLatin1Char('_'));
  for (std::int32_t m = 0; m < kLocatorMethodCount; ++m)
    if (n == QLatin1String(kLocatorMethods[m].name)) return m;
  return kMethodNone;
}

std::int32_t KXFileLocator::methodFromPath(const QString& path) {
  const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Searches from the last component backwards, so the deepest folder named like a service wins,
  // ignoring case. For example, "/home/u/Dropbox/OneDrive/a.txt" gives kMethodOneDrive (7). A path
  // with no such folder counts as local.
  for (qsizetype i = components.size() - 1; i >= 0; --i) {
    for (std::int32_t m = 0; m < kLocatorMethodCount; ++m) {
      const char* display = kLocatorMethods[m].displayName;
      if (display && components[i].compare(QLatin1String(display), Qt::CaseInsensitive) == 0) return m;
    }
  }
  return kMethodLocal;
}

void KXFileLocator::addEscapedString(const QString& text, QStringList& components, bool escapeReturns) {
  // The escaped text must not leave a bare '.', since fromArchive splits the whole archive on '.'
  // and expects exactly six parts.
  components << (text.isEmpty() ? QString() : KXString::encodeIncludingPeriods(text, true, escapeReturns));
}

QString KXFileLocator::archive(bool escapeReturns) const {
  QStringList components;
  // Components in order: method, path, sandboxed mark, two always-empty fields, bookmark.
  components << methodName(m_method);
  addEscapedString(m_path.isEmpty() ? QString() : KXString::abbreviateHomeFolderPath(m_path), components,
                   escapeReturns);
  components << (m_sandboxed ? QStringLiteral("sb") : QString());
  components << QString() << QString();
  QString base64;
  if (!m_bookmark.isEmpty()) {
    const QString plain = QString::fromLatin1(m_bookmark.toBase64());
    // Breaks the base64 into lines of 76 characters; for example, 200 characters become lines of
    // 76, 76 and 48.
    for (qsizetype at = 0; at < plain.size(); at += kLocatorBase64Line) {
      if (at > 0) base64 += QLatin1Char('\n');
      base64 += QStringView(plain).mid(at, kLocatorBase64Line);
    }
  }
  addEscapedString(base64, components, escapeReturns);
  return components.join(QLatin1Char('.'));
}

std::optional<KXFileLocator> KXFileLocator::fromArchive(const QString& text) {
  // Texts of four characters or fewer, or not starting with '-' or '_', aren't locators at all, so
  // they are refused without logging.
  if (text.size() <= 4 || !(text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('_'))))
    return std::nullopt;
  const QStringList components = text.split(QLatin1Char('.'));
  if (components.size() != 6) {
    LogString("Malformed locator %@", text);
    return std::nullopt;
  }
  KXFileLocator locator;
  locator.m_method = methodFromName(components[0]);
  if (locator.m_method == kMethodNone) {
    LogString("Unknown locator %@", text);
    return std::nullopt;
  }
  // An empty path component leaves the path null.
  if (!components[1].isEmpty()) {
    QString path = KXString::decode(components[1]);
    // Escapes that don't decode would give a path that names some other file.
    if (path.isNull()) {
      LogString("Malformed locator %@", text);
      return std::nullopt;
    }
    // Undoes the "~" abbreviation made by archive.
    if (path.startsWith(QLatin1Char('~'))) path.replace(0, 1, HomeFolderPath());
    locator.m_path = path;
  }
  // Without a bookmark the locator returns before component 2 is read, so it is never marked
  // sandboxed.
  if (components[5].isEmpty()) return locator;
  const QString base64 = KXString::decode(components[5]);
  // Escapes that don't decode and base64 that isn't valid both count as malformed.
  const std::optional<QByteArray> bookmark = base64.isNull() ? std::nullopt : NewDataFromBase64String(base64);
  if (!bookmark) {
    LogString("Malformed locator %@", text);
    return std::nullopt;
  }
  locator.m_bookmark = *bookmark;
  locator.m_sandboxed = !components[2].isEmpty();
  return locator;
}

std::optional<KXFileLocator> KXFileLocator::fromObject(const QVariant& object) {
  if (object.typeId() != QMetaType::QString) return std::nullopt;
  return fromArchive(object.toString());
}

QByteArray KXFileLocator::createBinaryArchive() const {
  const QByteArray path = m_path.toUtf8();
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kLocatorBinaryHeader) + path.size() + m_bookmark.size());
  out += char(0);
  // The method takes one byte; fromBinaryArchive accepts only 0 to 7 back.
  out += char(static_cast<std::uint8_t>(m_method));
  out += char(m_sandboxed ? 1 : 0);
  out += char(0);
  locatorPut32(out, static_cast<std::uint32_t>(path.size()));
  out += QByteArray(8, '\0');
  out += path;
  out += m_bookmark;
  return out;
}

std::optional<KXFileLocator> KXFileLocator::fromBinaryArchive(const QByteArray& data) {
  const std::uint64_t size = static_cast<std::uint64_t>(data.size());
  if (size < kLocatorBinaryHeader || data[0] != 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  const std::uint64_t length = std::uint64_t(bytes[4]) | std::uint64_t(bytes[5]) << 8 | std::uint64_t(bytes[6]) << 16 |
                               std::uint64_t(bytes[7]) << 24;
  // Size is at least 16 here, so the subtraction can't wrap; a 20-byte record allows a path of at
  // most 4 bytes.
  if (length > size - kLocatorBinaryHeader) return std::nullopt;
  KXFileLocator locator;
  locator.m_method = bytes[1];
  if (locator.m_method >= kLocatorMethodCount) return std::nullopt;
  locator.m_sandboxed = bytes[2] != 0;
  if (length > 0) {
    // A stateless decoder, so hasError reports any byte sequence that isn't valid UTF-8 in the
    // path slice.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path =
        utf8(QByteArrayView(data).sliced(static_cast<qsizetype>(kLocatorBinaryHeader), static_cast<qsizetype>(length)));
    if (utf8.hasError()) return std::nullopt;
    locator.m_path = path;
  }
  const qsizetype rest = static_cast<qsizetype>(kLocatorBinaryHeader + length);
  // Every byte after the path is bookmark; a record that ends at the path keeps an empty bookmark.
  if (rest < data.size()) locator.m_bookmark = data.mid(rest);
  return locator;
}

bool KXFileLocator::setBookmarkFromPath() {
  const QByteArray bookmark = Bookmark::create(m_path);
  if (bookmark.isEmpty()) return false;
  m_bookmark = bookmark;
  return true;
}

bool KXFileLocator::verify(bool* changed, bool allowVolumeMount, KXError* error) {
  // Resolution never mounts anything on this system.
  (void)allowVolumeMount;
  bool localChanged = false;
  // changed may be null; a local flag takes the writes then.
  bool& didChange = changed ? *changed : localChanged;
  didChange = false;
  // The item is still at its path, so no search is needed.
  if (followItemAtPath(&didChange)) return true;
  if (m_bookmark.isEmpty()) {
    KXSetError(error, KXError::withCode(kKXErrorNotFound));
    return false;
  }
  const BookmarkResolution found = Bookmark::resolve(m_bookmark);
  QString location;
  bool remade = false;
  // The bookmark finds nothing: a bookmark made anew from the old path stands in, and the locator
  // keeps that path and counts as changed. When none can be made, the item is not found.
  if (!found.resolved()) {
    if (!setBookmarkFromPath()) {
      KXSetError(error, KXError::withCode(kKXErrorNotFound));
      return false;
    }
    location = m_path;
    remade = true;
    didChange = true;
  } else {
    location = found.path;
  }
  m_folder = remade ? QFileInfo(location).isDir() : found.folder;
  const bool stale = found.status == BookmarkResolution::Status::Stale;
  // A resolved bookmark counts as changed only when it reports Stale.
  if (!remade) didChange = stale;
  m_path = location;
  // The method follows the new place; an item moved into a "Dropbox" folder becomes kMethodDropbox
  // (4).
  m_method = methodFromPath(m_path);
  // Renewed from the resolved path; if that fails, the stale bookmark stays.
  if (stale) setBookmarkFromPath();
  return true;
}

bool KXFileLocator::verify(bool* changed) { return verify(changed, false, nullptr); }

bool KXFileLocator::followItemAtPath(bool* changed) {
  if (m_path.isEmpty()) return false;
  // One stat answers whether it is there, what it is and whether the bookmark still describes it;
  // opening a large library asks this for every photo.
  struct stat st;
  // stat follows links, so a link leading to an item counts as present, and one leading nowhere
  // doesn't.
  if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) return false;
  m_folder = S_ISDIR(st.st_mode);
  // What the bookmark recorded of the item (its inode above all) is what a search looks for once
  // the item has moved: a stale record would find nothing, or whichever file got the old inode.
  const bool ours = m_bookmark.isEmpty() || Bookmark::isOwnFormat(m_bookmark);
  // changed is set only when a renewal was made; a foreign bookmark is never replaced.
  if (ours && !Bookmark::describes(m_bookmark, m_path, st) && setBookmarkFromPath() && changed) *changed = true;
  return true;
}

bool KXFileLocator::isEqualToPath(const QString& path) const {
  // Null paths equal only each other; an empty but non-null path differs from a null one.
  if (m_path.isNull() || path.isNull()) return m_path.isNull() && path.isNull();
  return m_path == path;
}

bool KXFileLocator::isInTrash() const { return IsInTrash(m_path); }

QString KXFileLocator::displayText() const {
  static const QString volumes = QStringLiteral("/Volumes/");
  // "/Volumes/Disk/a" shows as "Disk/a"; "/Volumes/" on its own is shown whole.
  if (m_path.startsWith(volumes) && m_path.size() > volumes.size()) return m_path.mid(volumes.size());
  return m_path;
}

bool KXFileLocator::isServiceRunning() const {
  // Alias and local need no service. Google and Wuala have no program name, so they never count as
  // running. Nil, cloud and anything else give false.
  switch (m_method) {
    case kMethodAlias:
    case kMethodLocal:
      return true;
    case kMethodDropbox:
    case kMethodGoogle:
    case kMethodWuala:
    case kMethodOneDrive: {
      const char* process = kLocatorMethods[m_method].processName;
      return process && locatorProcessRunning(process);
    }
    default:
      return false;
  }
}

bool KXFileLocator::runService() {
  // Other people's sync programs are not started from here; the user starts them.
  return isServiceRunning();
}
