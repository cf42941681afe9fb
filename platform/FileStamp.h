#pragma once

#include <QString>
#include <QtGlobal>

// Tells one state of a file from another without reading it: its device and inode (another file
// renamed over it has others), its size and its modification time to the nanosecond (a file
// rewritten in place, truncated or completed), and its status-change time, which no program can
// set back: a file rewritten at the same length and given its old modification time again (touch
// -r, a copy or restore that keeps times) still differs there. One stat; any thread.
struct FileStamp {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = -1;     // -1: nothing there
  qint64 modified = 0;  // nanoseconds since 1970
  qint64 changed = 0;   // status-change time, nanoseconds since 1970
  bool isValid() const { return size >= 0; }
  bool operator==(const FileStamp&) const = default;

  // The stamp of what the path names now (through a link at its end with followLink, else the
  // link itself); invalid when nothing can be found there.
  static FileStamp of(const QString& path, bool followLink = true);
};
