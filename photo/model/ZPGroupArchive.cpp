// Groups and folders in XML: the catalogue form (photos by save number) and the copy form
// (whole photos, for moving folders and groups into another library).

#include "ZPGroup.h"

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPFolder.h"
#include "ZPGuid.h"
#include "ZPLibrary.h"

namespace {

// Folders nest only as deep as people make them; a catalogue nesting deeper than this is
// refused rather than read by ever deeper recursion.
constexpr int kGroupArchiveMaxDepth = 256;

}  // namespace

// Starts at depth 0; readElement picks the class from the element's key.
std::shared_ptr<ZPGroup> ZPGroup::initWithArchive(KXXmlDecoder& d, ZPLibrary* library, const ZPPhotoList* photos) {
  return readElement(d, library, photos, 0);
}

bool ZPGroup::readArchiveBody(KXXmlDecoder& d, const ZPPhotoList* photos, int depth,
                              const std::shared_ptr<ZPGroup>& self) {
  using ZPCatalogueTags::name;
  // A null attribute keeps the GUID the constructor made.
  const QString id = d.stringAttributeForTag(name(ZPTag::Id));
  if (!id.isNull()) m_guid = id;
  m_name = d.stringAttributeForTag(name(ZPTag::Name));
  // The library keeps the selected folder as a save number: the first folder whose Seq attribute
  // matches it becomes the selected folder. Once one is set, the null check stops any later folder
  // with the same number from taking its place.
  if (isFolder() && m_library && m_library->selectedFolderIndex() >= 0 && !m_library->selectedFolder() &&
      d.integerAttributeForTag(name(ZPTag::Seq)) == m_library->selectedFolderIndex()) {
    m_library->setSelectedFolder(std::static_pointer_cast<ZPFolder>(self));
  }
  return ZPCatalogueTags::readChildren(d, [&] {
    switch (d.key()) {
      case ZPTag::Type: {
        const QString text = d.value();
        m_groupType = Normal;
        // Text that matches no name leaves Normal: "search" gives SearchResults, and an unknown
        // word gives Normal.
        for (qint32 t = Normal; t <= UndeletedFiles; ++t)
          if (text == QLatin1String(typeName(t))) m_groupType = t;
        break;
      }
      case ZPTag::Hide:
        m_closed = d.integerValue() != 0;
        break;
      case ZPTag::Folders:
        return ZPCatalogueTags::readChildren(d, [&] {
          if (d.key() != ZPTag::Folder) return ZPCatalogueTags::skipElement(d);
          // A Folder element deeper than the limit makes this callback answer false, and that
          // failure reaches the top, so the whole element is refused.
          if (depth + 1 > kGroupArchiveMaxDepth) return false;
          auto child = readElement(d, m_library, photos, depth + 1);
          // A child that cannot be read fails its parent too, and through it every element above.
          if (!child) return false;
          auto folder = std::static_pointer_cast<ZPFolder>(child);
          folder->m_parent = this;
          m_folders.push_back(std::move(folder));
          return true;
        });
      default:
        return handleUnknownGroupKey(d, photos);
    }
    // Type and Hide break to here and, like keys that are not handled, end with skipElement.
    return ZPCatalogueTags::skipElement(d);
  });
}

// A plain group has no photos or selection, so it skips every child it does not know.
bool ZPGroup::handleUnknownGroupKey(KXXmlDecoder& d, const ZPPhotoList*) { return ZPCatalogueTags::skipElement(d); }

bool ZPFolder::handleUnknownGroupKey(KXXmlDecoder& d, const ZPPhotoList* photos) {
  switch (d.key()) {
    case ZPTag::Selection:
      m_selection = ZPIndexSet::fromArchive(d.value());
      break;
    case ZPTag::Photos: {
      const QString text = d.value();
      if (photos) {
        // The reserve guesses about six characters per save number in the text.
        m_photos.reserve(m_photos.size() + std::size_t(text.size() / 6 + 1));
        const qint64 count = qint64(photos->size());
        ZPCatalogueTags::forEachListNumber(text, [&](qint64 index) {
          // Save numbers are indexes into the catalogue's photo list, and out-of-range numbers are
          // dropped: "0 4 9" against five photos gives photos 0 and 4. When photos is null, the
          // whole list is ignored.
          if (index >= 0 && index < count) m_photos.push_back((*photos)[std::size_t(index)]);
        });
      }
      break;
    }
    case ZPTag::Photos2:
      // Photos carried whole: this is a copy, so it becomes a folder of its own.
      m_guid = ZPNewGuidString();
      return ZPCatalogueTags::readChildren(d, [&] {
        if (d.key() != ZPTag::PhotoElement) return ZPCatalogueTags::skipElement(d);
        // The copy-form reader reads its element to the end (when the text ends first, the next
        // step finds that out); a photo it refuses is skipped.
        auto photo = ZPPhoto::initWithArchive(d, m_library, nullptr);
        if (photo) m_photos.push_back(std::move(photo));
        return true;
      });
    default:
      break;
  }
  return ZPCatalogueTags::skipElement(d);
}

void ZPGroup::writeGroupAttributes(KXXmlEncoder& e) const {
  using ZPCatalogueTags::name;
  // The attributes are added first and the tag is opened after them, the same order both element
  // writers keep.
  e.addAttributeWithNumber(name(ZPTag::Seq), qint32(m_saveIndex));
  e.addAttributeWithString(name(ZPTag::Id), m_guid);
  e.addAttributeWithString(name(ZPTag::Name), m_name);
}

void ZPGroup::writeFolders(KXXmlEncoder& e, bool forCopy) const {
  // A container without folders writes no Folders element at all.
  if (m_folders.empty()) return;
  e.openTag(ZPCatalogueTags::name(ZPTag::Folders));
  for (const auto& folder : m_folders) folder->archiveToXml(e, forCopy);
  e.closeTag(ZPCatalogueTags::name(ZPTag::Folders));
}

void ZPGroup::archiveToXml(KXXmlEncoder& e, bool forCopy) const {
  using ZPCatalogueTags::name;
  writeGroupAttributes(e);
  e.openTag(name(ZPTag::Group));
  // Normal type and an open state are written as absence, and reading gives those same defaults
  // when the tags are missing.
  if (m_groupType != Normal) e.addTagWithString(name(ZPTag::Type), QString::fromLatin1(typeName(m_groupType)));
  if (m_closed) e.addTagWithNumber(name(ZPTag::Hide), 1);
  writeFolders(e, forCopy);
  e.closeTag(name(ZPTag::Group));
}

void ZPFolder::archiveToXml(KXXmlEncoder& e, bool forCopy) const {
  using ZPCatalogueTags::name;
  writeGroupAttributes(e);
  e.openTag(name(ZPTag::Folder));
  if (m_closed) e.addTagWithNumber(name(ZPTag::Hide), 1);
  if (!m_photos.empty()) {
    if (!forCopy) {
      QString text;
      text.reserve(qsizetype(m_photos.size()) * 7);
      for (const auto& photo : m_photos) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        // Save numbers joined by spaces: photos numbered 3 and 7 give "3 7".
        ZPCatalogueTags::appendNumber(text, qint32(photo->saveIndex()));
      }
      e.addTagWithString(name(ZPTag::Photos), text);
    } else {
      e.openTag(name(ZPTag::Photos2));
      // Each photo is written whole, and the reader gives such a folder a new GUID.
      for (const auto& photo : m_photos) photo->archiveToXml(e, nullptr);
      e.closeTag(name(ZPTag::Photos2));
    }
  }
  // A selection that is empty, or holds only the first photo, is not written.
  if (!m_selection.isEmpty() && !m_selection.isSingle(0))
    e.addTagWithString(name(ZPTag::Selection), m_selection.archive());
  writeFolders(e, forCopy);
  e.closeTag(name(ZPTag::Folder));
}

std::shared_ptr<ZPGroup> ZPGroup::readElement(KXXmlDecoder& d, ZPLibrary* library, const ZPPhotoList* photos,
                                              int depth) {
  std::shared_ptr<ZPGroup> object;
  // A Folder key gives a ZPFolder; any other key gives a plain ZPGroup.
  if (d.key() == ZPTag::Folder)
    object = std::make_shared<ZPFolder>(library);
  else
    object = std::make_shared<ZPGroup>(library);
  // The object is passed as self so that a folder can become the library's selected folder while
  // it is being read.
  if (!object->readArchiveBody(d, photos, depth, object)) return nullptr;
  return object;
}
