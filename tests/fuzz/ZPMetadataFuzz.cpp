// fuzz-links: zpmodel
// fuzz-corpus: corpus-metadata
// Image metadata from arbitrary bytes: exiv2 reads them from memory (its XMP and its Exif in XMP
// form), then every conversion makes the rows the detail panel would show. No input may crash,
// hang or make more rows, or longer values, than the limits allow.
#include "ZPImageMetadata.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir* fuzzMetadataDir = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzMetadataDir = new QTemporaryDir();
  // Log entries go below the temporary folder, not into the real user's log.
  qputenv("HOME", fuzzMetadataDir->path().toUtf8());
  qputenv("XDG_STATE_HOME", (fuzzMetadataDir->path() + QLatin1String("/state")).toUtf8());
  ZPImageMetadata::initializeLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ZPImageMetadata table = ZPImageMetadata::readData(bytes);
  if (table.rows.size() > std::size_t(ZPImageMetadata::kMaxRows)) std::abort();
  for (const ZPImageMetadata::Row& row : table.rows) {
    if (row.name.isEmpty() || row.value.isEmpty()) std::abort();
    if (row.name.size() > ZPImageMetadata::kMaxValueLength || row.value.size() > ZPImageMetadata::kMaxValueLength)
      std::abort();
    for (const QString* text : {&row.name, &row.value})
      for (QChar c : *text)
        if (c.unicode() < 0x20) std::abort();
  }
  if (table.noMetadata != table.rows.empty()) std::abort();
  // The position, when there is one, is always two numbers of the map's form.
  if (!table.gpsCoordinates.isEmpty() && table.gpsCoordinates.count(QLatin1Char(',')) != 1) std::abort();
  return 0;
}
