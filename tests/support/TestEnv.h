#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>

namespace zvtest {

// Gives a test its own HOME and XDG folders (config, data, cache, state, runtime) in a fresh
// temporary folder, so nothing a test does reaches the real user's settings or files.
// The previous environment comes back when it goes out of scope.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  QString path() const { return m_dir.path(); }
  // A path below the temporary home (the folder part is created).
  QString file(const QString& relative) const;

 private:
  QTemporaryDir m_dir;
  std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Called once by the test mains before the application object exists.
void installProcessHome();

// Runs the event loop (deferred deletions included) until done() holds or limitMs pass; answers
// whether it held. Tests wait for a condition this way instead of sleeping a fixed time.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000);

// Writes bytes to a file, creating folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A PNG chunk: its length, type, data and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data);
// A small PNG whose header claims width x height pixels (the shape of a decompression bomb):
// a header chunk, an empty compressed stream and the end chunk, with correct checksums.
QByteArray pngClaiming(quint32 width, quint32 height);
// The JPEG with an EXIF block holding only the orientation tag (1-8) right after its start.
QByteArray jpegWithOrientation(const QByteArray& jpeg, int orientation);

}  // namespace zvtest
