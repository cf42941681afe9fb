// The photo's two XML forms: the catalogue form (keyword and reference save numbers) and the
// copy form (reference GUID and path, keyword text) used on the pasteboard and between libraries.

#include "ZPPhoto.h"

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectChain.h"
#include "ZPFileLandings.h"
#include "ZPFileRef.h"
#include "ZPGeometryText.h"
#include "ZPGuid.h"
#include "ZPLibrary.h"

#include <cmath>
#include <optional>

namespace {

// The copy form's stamp of the crop and effects (ZPPhoto::fittedAt), meaningful only to the
// running program that wrote it, which its "process" names (ZPFileLandings::processToken).
const QString kCopyFittedAttribute = QStringLiteral("fitted");
const QString kCopyProcessAttribute = QStringLiteral("process");
// Beside "crop": the pixel size of the picture the crop was cut on (ZPPhoto::cropSource), as
// "{w, h}". Catalogues written before it was kept lack it; their readers skip it.
const QString kCropSourceElement = QStringLiteral("cropfrom");
// Beside it: the EXIF orientation (1 to 8) the file had when the crop was cut
// (ZPPhoto::cropOrientation), so that a crop turns with a file turned by its tag. Absent (older
// catalogues): taken as the file's orientation when the library first fits the crop. Older
// readers skip it.
const QString kCropOrientationElement = QStringLiteral("croporient");

}  // namespace

std::shared_ptr<ZPPhoto> ZPPhoto::initWithArchive(KXXmlDecoder& d, ZPLibrary* library,
                                                  const ZPFileRefList* orderedFileRefs) {
  if (!(d.startTag() && d.key() == ZPTag::PhotoElement)) {
    if (!d.getNextTag() || !d.startTag() || d.key() != ZPTag::PhotoElement) return nullptr;
  }
  const QString source = d.stringAttributeForTag(ZPCatalogueTags::name(ZPTag::Source));
  std::shared_ptr<ZPPhoto> photo;
  // A copy made by this running program, from any of its libraries: the photo it was made of, and
  // the stamp its crop and effects fitted the file at.
  QString copiedGuid;
  std::optional<quint64> copiedFittedAt;
  if (source.isNull()) {
    // Catalogue form.
    QString guid = d.stringAttributeForTag(ZPCatalogueTags::name(ZPTag::Id));
    if (guid.isEmpty()) guid = ZPNewGuidString();  // a photo needs a GUID: it names its thumbnail
    photo = std::make_shared<ZPPhoto>(library, guid);
    if (orderedFileRefs) {
      const qint64 index = d.integerAttributeForTag(ZPCatalogueTags::name(ZPTag::Ref));
      if (index < 0 || index >= qint64(orderedFileRefs->size())) return nullptr;
      photo->m_fileRef = (*orderedFileRefs)[std::size_t(index)];
    } else if (library) {
      photo->m_fileRef = library->fileRefForGuid(d.stringAttributeForTag(ZPCatalogueTags::name(ZPTag::Ref)));
    }
  } else {
    // Copy form: a new photo; the same library object finds the reference by its GUID,
    // another one by the path below.
    photo = std::make_shared<ZPPhoto>(library);
    if (library && source == library->sourceText())
      photo->m_fileRef = library->fileRefForGuid(d.stringAttributeForTag(ZPCatalogueTags::name(ZPTag::Ref)));
    if (d.stringAttributeForTag(kCopyProcessAttribute) == ZPFileLandings::processToken()) {
      copiedGuid = d.stringAttributeForTag(ZPCatalogueTags::name(ZPTag::Id));
      bool ok = false;
      const quint64 fitted = d.stringAttributeForTag(kCopyFittedAttribute).toULongLong(&ok);
      if (ok) copiedFittedAt = fitted;
    }
  }

  const bool read = ZPCatalogueTags::readChildren(d, [&] {
    switch (d.key()) {
      case ZPTag::Caption:
        photo->m_caption = d.value();
        break;
      case ZPTag::Crop:
        photo->m_cropRect = ZPGeometryText::rectFromString(d.value());
        break;
      case ZPTag::Filters: {
        // A chain that can't be read gives the photo no effects; the element is read to its end.
        ZPEffectChain chain;
        if (UnarchiveFilters(d, &chain)) photo->m_filters = std::move(chain);
        return d.error().isEmpty();
      }
      case ZPTag::Keys: {
        const qint64 count = library ? library->keywords().size() : 0;
        ZPCatalogueTags::forEachListNumber(d.value(), [&](qint64 id) {
          if (id >= 0 && id < count) photo->m_keywords.push_back(id);
        });
        break;
      }
      case ZPTag::Keys2:
        photo->setKeywordList(d.value());
        break;
      case ZPTag::Mark:
        photo->m_marked = d.integerValue() != 0;
        break;
      case ZPTag::Path:
        // Pasted text comes from any program: a relative path would name a file wherever the
        // program happens to run.
        if (!photo->m_fileRef && library && d.value().startsWith(QLatin1Char('/')))
          photo->m_fileRef = library->fileRefForPath(d.value());
        break;
      case ZPTag::Thumb:
        photo->m_thumbnailDate = quint64(d.longValue());
        break;
      default:
        if (d.xmlTag() == kCropSourceElement) {
          const QSizeF size = ZPGeometryText::sizeFromString(d.value());
          if (size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height()))
            photo->m_cropSource = size;
        } else if (d.xmlTag() == kCropOrientationElement) {
          const qint64 orientation = d.integerValue();
          if (orientation >= 1 && orientation <= 8) photo->m_cropOrientation = int(orientation);
        }
        break;
    }
    return ZPCatalogueTags::skipElement(d);
  });
  if (!read) return nullptr;
  // Numbers whose sum a double can't hold (a hand-edited catalogue) make no rectangle: no crop.
  const QRectF& crop = photo->m_cropRect;
  if (!std::isfinite(crop.x() + crop.width()) || !std::isfinite(crop.y() + crop.height()))
    photo->m_cropRect = QRectF(0, 0, 0, 0);
  if (photo->m_cropRect.isEmpty()) {
    photo->m_cropSource = QSizeF();
    photo->m_cropOrientation = 0;
  }
  // A photo must show a file: a copy that names none can't be placed (writing it into a
  // catalogue would tie it to another photo's file).
  if (!photo->m_fileRef) return nullptr;
  // A copy made before a save over the file landed holds a crop made on the old picture, and the
  // effects the file may hold now: the new photo is of the file as it is.
  if (copiedFittedAt) photo->m_fileRef->fitRecorded(copiedGuid, *copiedFittedAt, photo->m_cropRect, photo->m_filters);
  // A copy's crop may be of a picture the file no longer holds (a catalogue's is fitted when the
  // library opens).
  if (!orderedFileRefs) photo->fitCropToPicture(photo->m_fileRef->knownPhotoSize());
  return photo;
}

void ZPPhoto::archiveToXml(KXXmlEncoder& e, const std::vector<qint64>* keywordTable) const {
  using ZPCatalogueTags::name;
  if (keywordTable) {
    e.addAttributeWithNumber(name(ZPTag::Seq), qint32(m_saveIndex));
    if (m_fileRef) e.addAttributeWithNumber(name(ZPTag::Ref), qint32(m_fileRef->saveIndex()));
    e.addAttributeWithString(name(ZPTag::Id), m_guid);
    e.openTag(name(ZPTag::PhotoElement));
  } else {
    e.addAttributeWithString(name(ZPTag::Source), m_library ? m_library->sourceText() : QString());
    if (m_fileRef) e.addAttributeWithString(name(ZPTag::Ref), m_fileRef->guid());
    e.addAttributeWithString(name(ZPTag::Id), m_guid);
    e.addAttributeWithString(kCopyFittedAttribute, QString::number(m_fittedAt));
    e.addAttributeWithString(kCopyProcessAttribute, ZPFileLandings::processToken());
    e.openTag(name(ZPTag::PhotoElement));
    if (m_fileRef) e.addTagWithString(name(ZPTag::Path), m_fileRef->path());
  }
  if (m_marked) e.addTagWithNumber(name(ZPTag::Mark), 1);
  if (!m_caption.isEmpty()) e.addTagWithString(name(ZPTag::Caption), m_caption);
  if (!m_keywords.empty()) {
    if (keywordTable) {
      QString text;
      text.reserve(qsizetype(m_keywords.size()) * 4);
      for (qint64 id : m_keywords) {
        if (id < 0 || id >= qint64(keywordTable->size())) continue;
        if (!text.isEmpty()) text += QLatin1Char(' ');
        ZPCatalogueTags::appendNumber(text, qint32((*keywordTable)[std::size_t(id)]));
      }
      if (!text.isEmpty()) e.addTagWithString(name(ZPTag::Keys), text);
    } else {
      const QString text = keywordList();
      if (!text.isEmpty()) e.addTagWithString(name(ZPTag::Keys2), text);
    }
  }
  if (m_thumbnailDate != 0) e.addTagWithLongNumber(name(ZPTag::Thumb), qint64(m_thumbnailDate));
  if (m_cropRect.width() != 0 && m_cropRect.height() != 0) {
    e.addTagWithString(name(ZPTag::Crop), ZPGeometryText::stringFromRect(m_cropRect));
    if (!m_cropSource.isEmpty()) e.addTagWithString(kCropSourceElement, ZPGeometryText::stringFromSize(m_cropSource));
    if (m_cropOrientation != 0) e.addTagWithNumber(kCropOrientationElement, m_cropOrientation);
  }
  if (!m_filters.empty()) ArchiveFilters(e, m_filters);
  e.closeTag(name(ZPTag::PhotoElement));
}
