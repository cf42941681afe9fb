// fuzz-links: kxfoundation
// File locators and bookmark data come from catalogues and locator stores, that is from files
// anyone may have edited. Arbitrary bytes go through both archive forms and the bookmark
// decoder; whatever reads must write back and read again to an equal locator.
#include "Bookmark.h"
#include "KXFileLocator.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Anything logged goes below a temporary home, not into the real user's log.
  static QTemporaryDir home;
  qputenv("XDG_STATE_HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  if (auto binary = KXFileLocator::fromBinaryArchive(bytes)) {
    auto again = KXFileLocator::fromBinaryArchive(binary->createBinaryArchive());
    if (!again || !(*again == *binary)) std::abort();
  }
  if (auto text = KXFileLocator::fromArchive(QString::fromUtf8(bytes))) {
    for (bool escapeReturns : {false, true}) {
      auto again = KXFileLocator::fromArchive(text->archive(escapeReturns));
      if (!again || !(*again == *text)) std::abort();
    }
  }
  (void)Bookmark::decode(bytes);
  return 0;
}
