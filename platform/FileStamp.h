#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Tells one state of a file from another without reading it: its device and inode (another file
// renamed over it has others), its size and its modification time to the nanosecond (a file
// rewritten in place, truncated or completed), and its status-change time, which no program can
// set back: a file rewritten at the same length and given its old modification time again (touch
// -r, a copy or restore that keeps times) still differs there. One stat; any thread.
//
// The status-change time also moves when nothing of the content does (a change of permissions or
// owner, a new hard link, times set back to what they were): two stamps that differ there alone
// are told apart by a digest of the bytes (digestOf), which is read, so never on the main thread.
struct FileStamp {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = -1;     // -1: nothing there
  qint64 modified = 0;  // nanoseconds since 1970
  qint64 changed = 0;   // status-change time, nanoseconds since 1970
  bool isValid() const { return size >= 0; }
  bool operator==(const FileStamp&) const = default;
  // The same file at the same length and modification time: the two differ at most in the
  // status-change time, so only the content can tell whether it was rewritten.
  bool sameButStatus(const FileStamp& other) const {
    return isValid() && other.isValid() && device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified;
  }

  // The stamp of what the path names now (through a link at its end with followLink, else the
  // link itself); invalid when nothing can be found there.
  static FileStamp of(const QString& path, bool followLink = true);

  // A digest of the bytes of the regular file at `path` when it is in the state `expected`
  // before and after it was read (16 bytes); empty when it is not, is no regular file or can't be
  // read. Reads the whole file: any thread but the main one.
  static QByteArray digestOf(const QString& path, const FileStamp& expected);
};
