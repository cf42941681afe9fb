/*
 * Turns Linux paths into a "/Volumes/<name>/..." comparison key and answers whether two paths name
 * the same item or the same entry. CanonicalPath uses BootVolumeName, which is computed once per
 * process, and pathsRemovableVolume, which recognises mount folders. RealPath and EntryPath feed
 * the identity tests. Alongside these are user folders created on demand, trash detection,
 * collision-free names returned through a KXUniqueNameContext, attributes read through FileDates,
 * size formatting, and a range text for index sets with its parser.
 */
#include "KXPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

#include "AppPaths.h"
#include "FileDates.h"
#include "FileManager.h"
#include "KXFileOps.h"
#include "KXFormatString.h"
#include "KXStringOps.h"

// cleanPath drops a trailing "/". pathsRemovableVolume needs that, because it takes the user name
// as the home folder's last component.
QString HomeFolderPath() {
  // Read each time rather than cached: it is cheap, and tests give each case its own home.
  return QDir::cleanPath(QDir::homePath());
}

// call_once fills the static name on first use only, so a later change of label within the process
// is not seen. Every "/" is stripped so that the label stays one path component, and an empty
// label becomes "Linux".
QString BootVolumeName() {
  static QString name;
  static std::once_flag once;
  std::call_once(once, [] {
    QString label = QStorageInfo::root().name().trimmed();
    label.remove(QLatin1Char('/'));
    name = label.isEmpty() ? QStringLiteral("Linux") : label;
  });
  return name;
}

QString RootPath() { return QStringLiteral("/Volumes/") + BootVolumeName(); }

// For a path below a removable-media mount folder: the volume label and the length of the
// mount point's path; otherwise an empty label.
static QString pathsRemovableVolume(const QString& path, qsizetype* outMountLength) {
  const QStringList parts = path.split(QLatin1Char('/'));  // parts[0] is "" for an absolute path
  // take stores the length of the mount point: each part up to labelIndex, plus one for its
  // leading "/". For "/media/ann/USB/x" and index 3 that is 6 + 4 + 4 = 14, the length of
  // "/media/ann/USB". An empty or missing label part gives no label and leaves the length
  // untouched.
  auto take = [&](int labelIndex) -> QString {
    if (parts.size() <= labelIndex || parts.at(labelIndex).isEmpty()) return QString();
    qsizetype length = 0;
    for (int i = 1; i <= labelIndex; ++i) length += 1 + parts.at(i).size();
    *outMountLength = length;
    return parts.at(labelIndex);
  };
  if (parts.size() < 3) return QString();
  const QString user = QFileInfo(HomeFolderPath()).fileName();
  if (parts.at(1) == QLatin1String("run") && parts.size() > 4 && parts.at(2) == QLatin1String("media")) return take(4);
  // The third part counts as a user folder only when it equals the user name and another part
  // follows it. So "/media/ann" alone is a volume labelled "ann".
  if (parts.at(1) == QLatin1String("media")) return (parts.size() > 3 && parts.at(2) == user) ? take(3) : take(2);
  if (parts.at(1) == QLatin1String("mnt")) return take(2);
  return QString();
}

// Trailing slashes are removed first so that both spellings give one key; the size > 1 test keeps
// "/" itself. With boot name "Linux", "/home/ann/a.jpg" becomes "/Volumes/Linux/home/ann/a.jpg",
// "/mnt/USB/a.jpg" becomes "/Volumes/USB/a.jpg", and "/" becomes "/Volumes/Linux".
QString CanonicalPath(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p.startsWith(QLatin1String("/Volumes/"))) return p;
  if (!p.startsWith(QLatin1Char('/'))) return p;
  qsizetype mountLength = 0;
  const QString label = pathsRemovableVolume(p, &mountLength);
  // p.mid(mountLength) starts at the "/" after the label, so only the mount point is swapped for
  // "/Volumes/<label>".
  if (!label.isEmpty()) return QStringLiteral("/Volumes/") + label + p.mid(mountLength);
  if (p == QLatin1String("/")) return RootPath();
  return RootPath() + p;
}

// canonicalFilePath is empty for an item that does not exist. The fallback then collapses "." and
// ".." by text alone, without resolving links.
QString RealPath(const QString& path) {
  if (path.isEmpty()) return QString();
  const QFileInfo info(path);
  const QString real = info.canonicalFilePath();
  return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

bool IsSameRealPath(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  return a == b || RealPath(a) == RealPath(b);
}

// stat follows links, so a link and its target share a device and inode. If only one of the two
// can be looked at, they are different items; if neither can, their real paths decide.
bool IsSameItem(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  struct stat first, second;
  const bool firstThere = ::stat(QFile::encodeName(a).constData(), &first) == 0;
  const bool secondThere = ::stat(QFile::encodeName(b).constData(), &second) == 0;
  if (firstThere && secondThere) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  if (firstThere != secondThere) return false;
  return RealPath(a) == RealPath(b);
}

// A path ending in "/", or "/" itself, has an empty fileName and so gives an empty entry. A folder
// that can't be resolved gives an empty entry too.
QString EntryPath(const QString& path) {
  const QFileInfo info(path);
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() || info.fileName().isEmpty() ? QString() : QDir(folder).filePath(info.fileName());
}

// Each hop compares the current entry with item's entry, then follows one link. symLinkTarget is
// absolute and goes through EntryPath, so each hop lands in the same form as entry. A chain longer
// than kMaxLinks, or a loop, gives false.
bool PathLeadsThrough(const QString& path, const QString& item) {
  const QString entry = EntryPath(item);
  if (entry.isEmpty()) return false;
  // The system gives up after as many links; a loop of links leads nowhere.
  constexpr int kMaxLinks = 40;
  QString at = EntryPath(path);
  for (int hop = 0; hop <= kMaxLinks && !at.isEmpty(); ++hop) {
    if (at == entry) return true;
    const QFileInfo info(at);
    if (!info.isSymLink()) return false;
    at = EntryPath(info.symLinkTarget());
  }
  return false;
}

QString CanonicalPath(const QUrl& url) {
  if (!url.isLocalFile()) return url.path();
  return CanonicalPath(url.toLocalFile());
}

// Unlike IsSameRealPath, two empty keys count as equal here. One empty key never equals a
// non-empty one.
bool IsCanonicallyEqual(const QUrl& a, const QUrl& b) {
  const QString ca = CanonicalPath(a), cb = CanonicalPath(b);
  if (ca.isEmpty() || cb.isEmpty()) return ca.isEmpty() && cb.isEmpty();
  return ca == cb;
}

// Kinds other than the KXUserFolder values give empty without touching the disk. A leading "~" is
// expanded against the home folder. A folder that can't be made gives empty rather than the path
// of a missing folder.
QString PathForUserFolder(int kind) {
  QString path;
  auto xdg = [](QStandardPaths::StandardLocation location) { return QStandardPaths::writableLocation(location); };
  switch (kind) {
    case kKXFolderDocuments:
      path = xdg(QStandardPaths::DocumentsLocation);
      break;
    case kKXFolderDesktop:
      path = xdg(QStandardPaths::DesktopLocation);
      break;
    case kKXFolderCaches:
      path = xdg(QStandardPaths::GenericCacheLocation);
      break;
    case kKXFolderApplicationSupport:
      path = xdg(QStandardPaths::GenericDataLocation);
      break;
    case kKXFolderDownloads:
      path = AppPaths::downloadsFolder();
      break;
    case kKXFolderMovies:
      path = xdg(QStandardPaths::MoviesLocation);
      break;
    case kKXFolderMusic:
      path = xdg(QStandardPaths::MusicLocation);
      break;
    case kKXFolderPictures:
      path = xdg(QStandardPaths::PicturesLocation);
      break;
    case kKXFolderTrash:
      path = xdg(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
      break;
    default:
      return QString();
  }
  if (path.isEmpty()) return QString();
  if (path.startsWith(QLatin1Char('~'))) path = HomeFolderPath() + path.mid(1);
  if (!AppPaths::ensureFolder(path)) return QString();
  return path;
}

// under() needs a component boundary, so ".../Trash2" is not inside ".../Trash". The trash is also
// compared through RealPath, which covers a trash reached by a link. Disk trashes match anywhere
// in the path: with user id 1000 that is "/.Trash-1000/" or "/.Trash/1000/". The trailing "/"
// means only items inside count, not the trash folder itself.
bool IsInTrash(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const auto under = [&clean](const QString& folder) {
    return !folder.isEmpty() && (clean == folder || clean.startsWith(folder + QLatin1Char('/')));
  };
  // Asked without making the folder: a program that only looks never creates the trash.
  const QString trash =
      QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"));
  if (under(trash) || under(RealPath(trash))) return true;
  const QString uid = QString::number(::getuid());
  return clean.contains(QStringLiteral("/.Trash-") + uid + QLatin1Char('/')) ||
         clean.contains(QStringLiteral("/.Trash/") + uid + QLatin1Char('/'));
}

bool ShowInFinder(const QString& path) { return FileManager::showItem(path); }

bool RemoveItemAtPath(const QString& path) { return KXFileOps::removeItem(path); }

static bool pathsItemExists(const QString& path) {
  // A dangling symbolic link still takes the name.
  return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// "/" and ":" are removed, and an empty name becomes "untitled". A null extension means none. For
// "zip", the base's own extension is kept in front, so "photo.jpg" becomes "photo.jpg.zip".
QString UniqueName(const QString& baseName, const QString& extension, KXUniqueNameContext& context) {
  QString name = baseName;
  name.remove(QLatin1Char('/')).remove(QLatin1Char(':'));
  if (name.isEmpty()) name = QStringLiteral("untitled");
  QString ext = extension;
  QString candidate;
  if (!ext.isNull()) {
    if (ext.compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
      const QString own = KXString::pathExtension(name);
      if (!own.isEmpty()) {
        ext = own + QLatin1Char('.') + ext;
        name = KXString::stringByDeletingPathExtension(name);
      }
    }
    // Remaining dots are removed only when an extension is given: "a.b" with "txt" becomes
    // "ab.txt".
    name.remove(QLatin1Char('.'));
    if (name.isEmpty()) name = QStringLiteral("untitled");
    candidate = name + QLatin1Char('.') + ext;
  } else {
    candidate = name;
  }
  // One trailing slash is dropped so that joining does not double it.
  const QString folder = context.folder.endsWith(QLatin1Char('/')) && context.folder.size() > 1
                             ? context.folder.left(context.folder.size() - 1)
                             : context.folder;
  auto inFolder = [&](const QString& file) -> QString { return folder + QLatin1Char('/') + file; };
  context.path = inFolder(candidate);
  if (!pathsItemExists(context.path)) return candidate;
  // Numbered names run from "photo-1.jpg" to "photo-99.jpg". Once all are taken, a GUID name is
  // used without an existence check.
  for (int n = 1; n <= 99; ++n) {
    candidate = ext.isNull() ? FormatString("%@-%d", name, n) : FormatString("%@-%d.%@", name, n, ext);
    context.path = inFolder(candidate);
    if (!pathsItemExists(context.path)) return candidate;
  }
  candidate = KXString::guidString();
  if (!ext.isNull()) candidate += QLatin1Char('.') + ext;
  context.path = inFolder(candidate);
  return candidate;
}

// Only the full path is answered; the bare name from UniqueName is dropped.
QString UniqueFileName(const QString& folder, const QString& baseName, const QString& extension) {
  KXUniqueNameContext context;
  context.folder = folder;
  UniqueName(baseName, extension, context);
  return context.path;
}

// The output is reset first, so an empty path or an unreadable date leaves valid at 0 with every
// field zero. A date 1500 ms after the epoch gives a creationTime of 1.5. labelNumber and
// extensionHidden are never set here and stay 0.
void GetFinderAttributes(const QString& path, KXFinderAttributes* out) {
  if (!out) return;
  *out = KXFinderAttributes();
  if (path.isEmpty()) return;
  const QDateTime created = FileDates::creationDate(path);
  if (!created.isValid()) return;
  out->creationTime = double(created.toMSecsSinceEpoch()) / 1000.0;
  out->immutable = FileDates::isImmutable(path) ? 1 : 0;
  out->valid = 1;
}

bool SetFileCreationDate(const QString& path, const QDateTime& date) { return FileDates::setCreationDate(path, date); }

QString FileSizeString(std::uint64_t n) {
  const char* unit;
  float divisor;
  const float f = float(n);
  if (n < 1000000) {
    unit = "KB";
    divisor = 1000.0f;
  } else if (f < 1e9f) {
    unit = "MB";
    divisor = 1e6f;
  } else if (f < 1e12f) {
    unit = "GB";
    divisor = 1e9f;
  } else {
    unit = "TB";
    divisor = 1e12f;
  }
  const float x = f / divisor;
  const QString u = QString::fromLatin1(unit);
  if (x == float(std::int64_t(x))) return FormatString("%.0,f %@", x, u);
  return FormatString("%.2,f %@", x, u);
}

// The set iterates in ascending order, so a run is gathered while the next value equals last + 1.
// {1,2,3,7,9,10} gives "1-3 7 9-10", and an empty set gives an empty string.
QString ArchiveIndexSet(const std::set<std::int64_t>& indexes) {
  QString text;
  auto it = indexes.begin();
  while (it != indexes.end()) {
    const std::int64_t first = *it;
    std::int64_t last = first;
    auto next = std::next(it);
    while (next != indexes.end() && *next == last + 1) {
      last = *next;
      ++next;
    }
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += QString::number(first);
    if (last != first) text += QLatin1Char('-') + QString::number(last);
    it = next;
  }
  return text;
}

// "1-3 7" gives {1,2,3,7}. A range whose last is below its first, such as "5-2", adds nothing.
std::set<std::int64_t> IndexSetFromArchive(const QString& text) {
  // A damaged or hostile text must not make the set enormous: a range wider than this is skipped.
  constexpr std::uint64_t kMaxRange = 1u << 24;
  std::set<std::int64_t> set;
  qsizetype i = 0;
  // readNumber stops on a space, a "-" or the end without consuming it, so the caller can see
  // whether a range follows.
  auto readNumber = [&]() -> std::int64_t {
    std::uint64_t v = 0;  // unsigned: wraps instead of overflowing on long runs
    while (i < text.size() && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('-')) {
      v = v * 10 + std::uint64_t(std::int64_t(text.at(i).unicode()) - 48);
      ++i;
    }
    return std::int64_t(v);
  };
  while (i < text.size()) {
    if (text.at(i) == QLatin1Char(' ')) {
      ++i;
      continue;
    }
    const std::int64_t first = readNumber();
    std::int64_t last = first;
    if (i < text.size() && text.at(i) == QLatin1Char('-')) {
      ++i;
      last = readNumber();
    }
    // The difference is taken unsigned, so values far apart can't overflow the width test.
    if (last >= first && std::uint64_t(last) - std::uint64_t(first) < kMaxRange) {
      for (std::int64_t k = first; k <= last; ++k) set.insert(k);
    }
  }
  return set;
}
