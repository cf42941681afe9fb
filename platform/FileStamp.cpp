#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp FileStamp::of(const QString& path, bool followLink) {
  struct stat st;
  if (path.isEmpty()) return {};
  const QByteArray native = QFile::encodeName(path);
  if ((followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) return {};
  return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec),
                   qint64(st.st_ctim.tv_sec) * 1000000000 + qint64(st.st_ctim.tv_nsec)};
}
