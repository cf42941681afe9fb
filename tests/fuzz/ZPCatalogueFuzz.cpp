// fuzz-links: zpmodel
// A library catalogue read from arbitrary bytes. Whatever reads must write a catalogue that reads
// back and writes again to the same text. The one allowed difference: an empty "keys" element
// stands for keywords that no photo uses, and those are gone once read back, so such a text is
// only held to it from the next round on.
#include "KXAlertHook.h"
#include "ZPLibrary.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir* fuzzCatalogueHome = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // References that name no folder land in the Documents folder, which is made when missing:
  // keep it in a temporary home.
  fuzzCatalogueHome = new QTemporaryDir();
  qputenv("HOME", fuzzCatalogueHome->path().toUtf8());
  qputenv("XDG_DATA_HOME", (fuzzCatalogueHome->path() + "/data").toUtf8());
  qputenv("XDG_STATE_HOME", (fuzzCatalogueHome->path() + "/state").toUtf8());
  KXAlertHook::setHandler([](const QString&, const QString&, const QStringList&) { return 0; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  ZPLibrary library;
  if (!library.readLibraryText(text)) return 0;
  ZPLibrary first;
  const QString firstText = library.catalogueText();
  if (!first.readLibraryText(firstText)) std::abort();
  if (!firstText.contains(QStringLiteral("<keys></keys>")) && first.catalogueText() != firstText) std::abort();
  const QString written = first.catalogueText();
  ZPLibrary second;
  if (!second.readLibraryText(written)) std::abort();
  if (second.catalogueText() != written) std::abort();
  return 0;
}
