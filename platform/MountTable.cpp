/*
 * Reads this process's mount table from /proc/self/mountinfo and gives each mounted file system a
 * name that outlasts the mount: its link name in /dev/disk/by-uuid when one resolves to it, else
 * its device number. parse() turns mountinfo text into MountEntry values, and entryForPath() picks
 * the one that holds a given real path. fileSystemID() names an entry and mountsOf() goes back
 * from a name to the entries with it. recentEntries() and recentFileSystemID() share one
 * per-thread snapshot, which is refreshed when it is more than a second old.
 */
#include "MountTable.h"

#include <QElapsedTimer>

#include <map>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Turns mountinfo's octal escapes into bytes only when a backslash has three octal digits after
// it, the first 0 to 3 so the value fits a byte: "\040" gives 0x20, a space. A backslash too near
// the end is kept as it is. The bytes are then decoded as a local file name.
QString mountDecode(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += c;
    }
  }
  return QFile::decodeName(out);
}

// The root needs its own case, since the slash check after the prefix would look past the leading
// '/'. Otherwise the prefix must end at a path separator: "/mnt/ab" is not below "/mnt/a".
bool mountPathIsBelow(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

}  // namespace

namespace MountTable {

std::uint64_t makeDevice(unsigned major, unsigned minor) { return static_cast<std::uint64_t>(makedev(major, minor)); }

std::vector<MountEntry> parse(const QByteArray& mountinfo) {
  std::vector<MountEntry> result;
  for (const QByteArray& line : mountinfo.split('\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const QList<QByteArray> f = line.split(' ');
    // Ten fields are the fewest a line can have: six fixed ones, the dash, then type, source and
    // super-options.
    if (f.size() < 10) continue;
    // Optional fields start at index 6, so the separating dash is looked for from there. dash + 2
    // is the source, which must exist.
    const qsizetype dash = f.indexOf(QByteArray("-"), 6);
    if (dash < 0 || dash + 2 >= f.size()) continue;
    const QList<QByteArray> mm = f[2].split(':');
    if (mm.size() != 2) continue;
    bool okMajor = false, okMinor = false;
    const unsigned major = mm[0].toUInt(&okMajor);
    const unsigned minor = mm[1].toUInt(&okMinor);
    if (!okMajor || !okMinor) continue;
    MountEntry e;
    e.device = makeDevice(major, minor);
    e.root = mountDecode(f[3]);
    e.mountPoint = mountDecode(f[4]);
    e.source = mountDecode(f[dash + 2]);
    // Lines whose root or mount point is not an absolute path are dropped.
    if (!e.root.startsWith(QLatin1Char('/')) || !e.mountPoint.startsWith(QLatin1Char('/'))) continue;
    result.push_back(std::move(e));
  }
  return result;
}

std::vector<MountEntry> entries() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // A pseudo file: its size is unknown until read; a generous cap keeps a runaway read bounded.
  return parse(file.read(16 * 1024 * 1024));
}

namespace {
struct MountSnapshot {
  std::vector<MountEntry> mounts;
  std::map<std::uint64_t, QString> ids;
  QElapsedTimer age;
};
MountSnapshot& mountRecentSnapshot() {
  // Per thread, so no lock is needed; each thread re-reads at most once a second.
  thread_local MountSnapshot snapshot;
  // The remembered IDs are cleared along with the mounts, so an ID never outlives the table it was
  // looked up against.
  if (!snapshot.age.isValid() || snapshot.age.elapsed() > 1000) {
    snapshot.mounts = entries();
    snapshot.ids.clear();
    snapshot.age.start();
  }
  return snapshot;
}
}  // namespace

const std::vector<MountEntry>& recentEntries() { return mountRecentSnapshot().mounts; }

QString recentFileSystemID(const MountEntry& entry) {
  MountSnapshot& snapshot = mountRecentSnapshot();
  auto it = snapshot.ids.find(entry.device);
  if (it != snapshot.ids.end()) return it->second;
  QString id = fileSystemID(entry);
  snapshot.ids.emplace(entry.device, id);
  return id;
}

bool entryForPath(const std::vector<MountEntry>& mounts, const QString& realPath, std::uint64_t device,
                  MountEntry* out) {
  const MountEntry* best = nullptr;
  for (const MountEntry& e : mounts) {
    if (e.device != device || !mountPathIsBelow(realPath, e.mountPoint)) continue;
    // Later entries with the same mount point are mounted over earlier ones.
    if (!best || e.mountPoint.size() >= best->mountPoint.size()) best = &e;
  }
  if (!best) return false;
  *out = *best;
  return true;
}

QString fileSystemID(const MountEntry& entry) {
  // /dev/disk/by-uuid holds one link per file system with a UUID, pointing at its device node.
  const QDir byUUID(QStringLiteral("/dev/disk/by-uuid"));
  // Only an absolute source can be matched by its real path, which covers by-uuid links whose
  // target is not found as a block device.
  const QString sourceReal =
      entry.source.startsWith(QLatin1Char('/')) ? QFileInfo(entry.source).canonicalFilePath() : QString();
  const QStringList names = byUUID.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    const QString target = QFileInfo(byUUID.filePath(name)).canonicalFilePath();
    if (target.isEmpty()) continue;
    struct stat st;
    // A link matches when its target is a block device whose number equals the entry's device.
    const bool sameDevice = ::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISBLK(st.st_mode) &&
                            static_cast<std::uint64_t>(st.st_rdev) == entry.device;
    if (sameDevice || (!sourceReal.isEmpty() && target == sourceReal)) return QStringLiteral("uuid:") + name;
  }
  // Device 8:1 gives "dev:8:1".
  return QStringLiteral("dev:%1:%2")
      .arg(major(static_cast<dev_t>(entry.device)))
      .arg(minor(static_cast<dev_t>(entry.device)));
}

std::vector<MountEntry> mountsOf(const std::vector<MountEntry>& mounts, const QString& fileSystemID) {
  std::vector<MountEntry> result;
  if (fileSystemID.startsWith(QLatin1String("dev:"))) {
    const QStringList parts = fileSystemID.mid(4).split(QLatin1Char(':'));
    bool okMajor = false, okMinor = false;
    // A malformed name such as "dev:8" has one part, so both flags stay false and nothing is
    // answered.
    const unsigned maj = parts.size() == 2 ? parts[0].toUInt(&okMajor) : 0;
    const unsigned min = parts.size() == 2 ? parts[1].toUInt(&okMinor) : 0;
    if (!okMajor || !okMinor) return result;
    for (const MountEntry& e : mounts)
      if (e.device == makeDevice(maj, min)) result.push_back(e);
    return result;
  }
  if (!fileSystemID.startsWith(QLatin1String("uuid:"))) return result;
  const QString uuid = fileSystemID.mid(5);
  // The name comes from stored bytes: it must stay a single entry of the folder.
  if (uuid.isEmpty() || uuid.contains(QLatin1Char('/')) || uuid.startsWith(QLatin1Char('.'))) return result;
  const QString target = QFileInfo(QStringLiteral("/dev/disk/by-uuid/") + uuid).canonicalFilePath();
  if (target.isEmpty()) return result;
  struct stat st;
  const bool block = ::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISBLK(st.st_mode);
  for (const MountEntry& e : mounts) {
    const bool sameDevice = block && e.device == static_cast<std::uint64_t>(st.st_rdev);
    // The source's real path is resolved only for entries the device number did not already match.
    const bool sameSource =
        !sameDevice && e.source.startsWith(QLatin1Char('/')) && QFileInfo(e.source).canonicalFilePath() == target;
    if (sameDevice || sameSource) result.push_back(e);
  }
  return result;
}

}  // namespace MountTable
