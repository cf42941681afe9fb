// fuzz-links: zpmodel expat
// fuzz-corpus: corpus-xml
// A library catalogue read from arbitrary bytes. Whatever reads must write a catalogue that reads
// back and writes again to the same text. The one allowed difference: an empty "keys" element
// stands for keywords that no photo uses, and those are gone once read back, so such a text is
// only held to it from the next round on.
//
// The reader must also refuse what libexpat finds cut short or mismatched: when expat's first
// complaint is a mismatched tag, no element or an unclosed token, a catalogue that read anyway
// would be a library opened from part of its text. Other complaints (entities, the prologue,
// attributes) are left alone: the reader is deliberately lenient there.
#include "KXAlertHook.h"
#include "ZPLibrary.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <expat.h>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* fuzzCatalogueHome = nullptr;

// Whether expat's first complaint about the text is one the reader must share.
bool fuzzExpatFindsTextCut(const QByteArray& utf8) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return false;
  const bool parsed = XML_Parse(parser, utf8.constData(), int(utf8.size()), 1) == XML_STATUS_OK;
  const XML_Error code = XML_GetErrorCode(parser);
  XML_ParserFree(parser);
  return !parsed &&
         (code == XML_ERROR_TAG_MISMATCH || code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN);
}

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
  if (fuzzExpatFindsTextCut(text.toUtf8())) std::abort();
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
