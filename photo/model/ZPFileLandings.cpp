#include "ZPFileLandings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <atomic>
#include <mutex>

namespace {

std::atomic<quint64>& fileLandingsCounter() {
  static std::atomic<quint64> counter{0};
  return counter;
}

// The last stamp any landing took: most records are newer, and their lookups end here without
// touching the file system.
std::atomic<quint64>& fileLandingsLatest() {
  static std::atomic<quint64> latest{0};
  return latest;
}

struct FileLandingsTable {
  // Guards `byFile`: stamps are drawn on any thread, landings are read on the main thread.
  std::mutex lock;
  QHash<QString, std::vector<ZPFileLandings::Landing>> byFile;
};

FileLandingsTable& fileLandingsTable() {
  static FileLandingsTable table;
  return table;
}

// The file's real path: links and "..", followed; the path as given, cleaned, when it reaches
// no file now.
QString fileLandingsKey(const QString& path) {
  const QString real = QFileInfo(path).canonicalFilePath();
  return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

}  // namespace

quint64 ZPFileLandings::stampNow() { return fileLandingsCounter().load(); }

quint64 ZPFileLandings::record(const QString& path, const QString& writtenPhotoGuid,
                               const ZPEffectChain& writtenEffects) {
  const QString key = fileLandingsKey(path);
  const quint64 stamp = fileLandingsCounter().fetch_add(1) + 1;
  FileLandingsTable& table = fileLandingsTable();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    table.byFile[key].push_back(Landing{stamp, writtenPhotoGuid, writtenEffects});
  }
  fileLandingsLatest().store(stamp);
  return stamp;
}

std::vector<ZPFileLandings::Landing> ZPFileLandings::since(const QString& path, quint64 stamp) {
  if (fileLandingsLatest().load() <= stamp || path.isEmpty()) return {};
  const QString key = fileLandingsKey(path);
  FileLandingsTable& table = fileLandingsTable();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto it = table.byFile.constFind(key);
  if (it == table.byFile.cend()) return {};
  std::vector<Landing> after;
  for (const Landing& landing : *it)
    if (landing.stamp > stamp) after.push_back(landing);
  return after;
}

QString ZPFileLandings::processToken() {
  static const QString token = [] {
    quint64 value = 0;
    while (value == 0) value = QRandomGenerator::global()->generate64();
    return QString::number(value, 16);
  }();
  return token;
}
