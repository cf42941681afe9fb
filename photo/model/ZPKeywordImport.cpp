#include "ZPKeywordImport.h"

#include <QFileInfo>

#include <memory>

#include "KXError.h"
#include "KXXmlDecoder.h"
#include "ZPCatalogueTags.h"
#include "ZPPhoto.h"

namespace {

// The keyword texts of a catalogue, with the same checks the library's own reader makes of the
// document as a whole, so that a damaged catalogue is refused rather than read in part.
bool keywordImportRead(const QString& path, QStringList* keywords) {
  using ZPCatalogueTags::name;
  KXError error;
  std::unique_ptr<KXXmlDecoder> d = KXXmlDecoder::createWithFile(path, &error);
  if (!d) return false;
  d->setKeyDecoder(ZPCatalogueTags::keyTable());
  d->setStrict(true);
  if (!d->getNextTag() || d->key() != ZPTag::Photo || !d->startTag()) return false;
  if (d->integerAttributeForTag(name(ZPTag::Version)) != 0) return false;
  QStringList found;
  if (!d->endTag()) {
    const qint64 rootLevel = d->level();
    for (;;) {
      if (!d->getNextTag()) return false;
      if (d->level() < rootLevel) break;
      if (!d->startTag()) continue;
      bool ok = true;
      if (d->key() == ZPTag::Keys) {
        ok = ZPCatalogueTags::readChildren(*d, [&] {
          if (d->key() == ZPTag::Key) found.append(d->stringAttributeForTag(name(ZPTag::Keyword)));
          return ZPCatalogueTags::skipElement(*d);
        });
      } else {
        ok = ZPCatalogueTags::skipElement(*d) || d->error().isEmpty();
      }
      if (!ok) return false;
    }
  }
  if (d->getNextTag() || !d->error().isEmpty()) return false;
  // A keyword is its visible text: invisible characters at its edges go, and one of them alone is
  // no keyword to import.
  for (const QString& keyword : found) {
    const QString visible = ZPPhoto::visibleKeyword(keyword);
    if (!visible.isEmpty()) keywords->append(visible);
  }
  return true;
}

}  // namespace

bool ZPKeywordImport::catalogueReads(const QString& cataloguePath) {
  QStringList keywords;
  return QFileInfo(cataloguePath).isFile() && keywordImportRead(cataloguePath, &keywords);
}

bool ZPKeywordImport::readLibraryKeywords(const QString& libraryFolder, QStringList* keywords) {
  keywords->clear();
  if (!QFileInfo(libraryFolder).isDir()) return false;
  const QString catalogue = libraryFolder + QStringLiteral("/Photo.xml");
  const QString backup = libraryFolder + QStringLiteral("/Photo~.xml");
  if (QFileInfo::exists(catalogue)) return keywordImportRead(catalogue, keywords);
  if (QFileInfo::exists(backup)) return keywordImportRead(backup, keywords);
  return true;  // a new library: no keywords yet
}
