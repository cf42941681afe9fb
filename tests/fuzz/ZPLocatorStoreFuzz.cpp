// fuzz-links: zpmodel
// The locator store opened on arbitrary "locators.plist" and "locators.database" bytes, then
// used the way a library uses it: every mapped GUID read, locators stored, trimmed, saved and
// copied. Input: 2 bytes of map length (little-endian), the map bytes, then the database bytes.
#include "ZPLocatorManager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* fuzzStoreDir = nullptr;

void fuzzStoreWrite(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzStoreDir = new QTemporaryDir();
  // Log entries go below the temporary folder, not into the real user's log.
  qputenv("HOME", fuzzStoreDir->path().toUtf8());
  qputenv("XDG_STATE_HOME", (fuzzStoreDir->path() + QLatin1String("/state")).toUtf8());
  QDir().mkpath(fuzzStoreDir->path() + QLatin1String("/lib"));
  QDir().mkpath(fuzzStoreDir->path() + QLatin1String("/copy"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t mapLength = std::min<std::size_t>(size - 2, std::size_t(data[0]) | (std::size_t(data[1]) << 8));
  const QByteArray map(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(mapLength));
  const QByteArray database(reinterpret_cast<const char*>(data + 2 + mapLength),
                            static_cast<qsizetype>(size - 2 - mapLength));
  const QString folder = fuzzStoreDir->path() + QLatin1String("/lib");
  fuzzStoreWrite(folder + QLatin1String("/locators.plist"), map);
  fuzzStoreWrite(folder + QLatin1String("/locators.database"), database);

  ZPLocatorPlist parsed;
  parsed.parse(map);
  const QStringList guids = parsed.guidMap.keys();

  std::unique_ptr<ZPLocatorManager> store = ZPLocatorManager::open(folder);
  if (!store) return 0;
  for (const QString& guid : guids) (void)store->archiveForGuid(guid);
  int round = 0;
  for (const QString& guid : guids) {
    if (++round > 64) break;
    store->setArchiveForGuid(QByteArray(8 + (round * 7) % 40, char('a' + round % 26)), guid);
    if (round % 4 == 0) store->save();
  }
  store->setArchiveForGuid(QByteArray(20, 'n'), QStringLiteral("NEW"));
  QSet<QString> keep;
  for (int i = 0; i < guids.size(); i += 2) keep.insert(guids[i]);
  keep.insert(QStringLiteral("NEW"));
  store->trimUnusedFiles(keep);
  store->saveTo(fuzzStoreDir->path() + QLatin1String("/copy"), guids + QStringList{QStringLiteral("NEW")});
  store->save();
  return 0;
}
