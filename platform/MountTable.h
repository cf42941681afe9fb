#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The mounted file systems of this process (/proc/self/mountinfo) and a lasting name for each:
// the file system's UUID when the system lists one (/dev/disk/by-uuid), otherwise its device
// number ("dev:major:minor", e.g. tmpfs or overlay), which only lasts until the next boot.
struct MountEntry {
  std::uint64_t device = 0;  // st_dev of the items on it
  QString root;              // the folder of the file system that is mounted ("/" usually)
  QString mountPoint;        // where it is mounted
  QString source;            // the mount source (a device path for disk file systems)
};

namespace MountTable {

// The current mounts, in the order the system lists them.
std::vector<MountEntry> entries();
// The mounts as read at most a second ago on this thread: making locators for many files in a row
// must not re-read the table for each one. Callers that find no mount for an item should ask
// entries() once more, since something may have been mounted since.
const std::vector<MountEntry>& recentEntries();
// fileSystemID(), remembered per device on this thread for as long as recentEntries() is current.
QString recentFileSystemID(const MountEntry& entry);
// Parses mountinfo text (octal escapes such as "\040" decoded); malformed lines are skipped.
std::vector<MountEntry> parse(const QByteArray& mountinfo);
// The mount that holds an item: same device, mount point the longest prefix of its real path.
// Answers false when none is found.
bool entryForPath(const std::vector<MountEntry>& mounts, const QString& realPath, std::uint64_t device,
                  MountEntry* out);
// The lasting name of a mount's file system ("uuid:..." or "dev:major:minor").
QString fileSystemID(const MountEntry& entry);
// The mounts of the file system with that lasting name (none when it isn't mounted or the name
// is malformed).
std::vector<MountEntry> mountsOf(const std::vector<MountEntry>& mounts, const QString& fileSystemID);
// Device number from major and minor, as the kernel numbers them.
std::uint64_t makeDevice(unsigned major, unsigned minor);

}  // namespace MountTable
