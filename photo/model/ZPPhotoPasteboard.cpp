#include "ZPPhotoPasteboard.h"

#include "DrawingChild.h"
#include "ImageIO.h"
#include "KXJobStep.h"
#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPGuid.h"
#include "ZPLibrary.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <unordered_map>
#include <variant>

namespace {

// The encoded picture's buffer: a write fails once the picture is no longer wanted, which ends
// the encoding there (the encoder stops at a failed write).
class PasteboardWantedBuffer final : public QBuffer {
 public:
  PasteboardWantedBuffer(QByteArray* bytes, const std::function<bool()>& stillWanted)
      : QBuffer(bytes), m_stillWanted(stillWanted) {}

 protected:
  qint64 writeData(const char* data, qint64 length) override {
    if (m_stillWanted && !m_stillWanted()) return -1;
    return QBuffer::writeData(data, length);
  }

 private:
  const std::function<bool()>& m_stillWanted;
};

// Ids are random, so a guessed or stale number is unlikely to name anything; entries of objects
// that have gone are swept out now and then.
struct PasteboardRegistry {
  using Entry = std::variant<std::weak_ptr<ZPPhoto>, std::weak_ptr<ZPGroup>>;
  std::unordered_map<quint64, Entry> entries;
  std::unordered_map<const void*, quint64> idsByObject;
  std::size_t sweepAt = 1024;

  void sweep() {
    idsByObject.clear();
    for (auto it = entries.begin(); it != entries.end();) {
      const void* live = std::visit([](const auto& weak) -> const void* { return weak.lock().get(); }, it->second);
      if (!live) {
        it = entries.erase(it);
        continue;
      }
      idsByObject[live] = it->first;
      ++it;
    }
    sweepAt = std::max<std::size_t>(1024, entries.size() * 2);
  }

  template <typename T>
  quint64 idFor(const std::shared_ptr<T>& object) {
    if (!object) return 0;
    auto known = idsByObject.find(object.get());
    if (known != idsByObject.end()) {
      auto entry = entries.find(known->second);
      if (entry != entries.end()) {
        const auto* weak = std::get_if<std::weak_ptr<T>>(&entry->second);
        if (weak && weak->lock() == object) return known->second;
      }
    }
    if (entries.size() >= sweepAt) sweep();
    quint64 id = 0;
    while (id == 0 || entries.count(id)) id = QRandomGenerator::global()->generate64();
    entries.emplace(id, std::weak_ptr<T>(object));
    idsByObject[object.get()] = id;
    return id;
  }

  template <typename T>
  std::shared_ptr<T> objectFor(quint64 id) const {
    auto entry = entries.find(id);
    if (entry == entries.end()) return nullptr;
    const auto* weak = std::get_if<std::weak_ptr<T>>(&entry->second);
    return weak ? weak->lock() : nullptr;
  }
};

PasteboardRegistry& Registry() {
  static PasteboardRegistry registry;
  return registry;
}

std::atomic<int> pasteboardMainThreadEncodes{0};

// Gives the container and every container below it a new GUID.
void PasteboardRenewGuids(ZPGroup& container) {
  container.setGuid(ZPNewGuidString());
  for (const std::shared_ptr<ZPFolder>& folder : container.folders()) PasteboardRenewGuids(*folder);
}

}  // namespace

namespace ZPPhotoPasteboard {

quint64 idForPhoto(const std::shared_ptr<ZPPhoto>& photo) { return Registry().idFor(photo); }
quint64 idForContainer(const std::shared_ptr<ZPGroup>& container) { return Registry().idFor(container); }
std::shared_ptr<ZPPhoto> photoForId(quint64 id) { return Registry().objectFor<ZPPhoto>(id); }
std::shared_ptr<ZPGroup> containerForId(quint64 id) { return Registry().objectFor<ZPGroup>(id); }

QByteArray encodeIds(const std::vector<quint64>& ids) {
  QByteArray data(qsizetype(ids.size() * 8), Qt::Uninitialized);
  for (std::size_t i = 0; i < ids.size(); ++i) qToBigEndian(ids[i], data.data() + i * 8);
  return data;
}

std::optional<std::vector<quint64>> decodeIds(const QByteArray& data) {
  if (data.isEmpty() || data.size() % 8 != 0) return std::nullopt;
  std::vector<quint64> ids(std::size_t(data.size() / 8));
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = qFromBigEndian<quint64>(data.constData() + i * 8);
  return ids;
}

std::optional<ZPPhotoList> readPhotoDrag(const QMimeData* data, bool fromThisProcess) {
  if (!data || !fromThisProcess || !data->hasFormat(kDragPhoto)) return std::nullopt;
  const std::optional<std::vector<quint64>> ids = decodeIds(data->data(kDragPhoto));
  if (!ids) return std::nullopt;
  ZPPhotoList photos;
  for (quint64 id : *ids) {
    std::shared_ptr<ZPPhoto> photo = photoForId(id);
    if (!photo || photo->isShutDown()) return std::nullopt;
    photos.push_back(std::move(photo));
  }
  return photos;
}

std::shared_ptr<ZPGroup> readContainerDrag(const QMimeData* data, const QString& type, bool fromThisProcess) {
  if (!data || !fromThisProcess || !data->hasFormat(type)) return nullptr;
  const std::optional<std::vector<quint64>> ids = decodeIds(data->data(type));
  if (!ids || ids->size() != 1) return nullptr;
  std::shared_ptr<ZPGroup> container = containerForId(ids->front());
  if (!container || !container->library()) return nullptr;
  if (container->isFolder() != (type == kFolderDrag)) return nullptr;
  return container;
}

void markWrittenHere(QMimeData* data) {
  if (data) data->setProperty("zvphoto.writtenHere", true);
}

bool writtenHere(const QMimeData* data) { return data && data->property("zvphoto.writtenHere").toBool(); }

void writeContainerDrag(QMimeData* data, const std::shared_ptr<ZPGroup>& container) {
  if (!data || !container) return;
  markWrittenHere(data);
  data->setData(container->isFolder() ? kFolderDrag : kGroupDrag, encodeIds({idForContainer(container)}));
  if (container->library()) data->setData(kLibraryId, container->library()->sourceText().toUtf8());
}

QString libraryIdOf(const QMimeData* data) {
  return data && data->hasFormat(kLibraryId) ? QString::fromUtf8(data->data(kLibraryId)) : QString();
}

QStringList filePaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (path.startsWith(QLatin1Char('/'))) paths << path;
  }
  return paths;
}

QString photosXml(const ZPPhotoList& photos) {
  KXXmlEncoder encoder;
  const QString& root = ZPCatalogueTags::name(ZPTag::Photos);
  encoder.openTag(root);
  for (const std::shared_ptr<ZPPhoto>& photo : photos)
    if (photo) photo->archiveToXml(encoder, nullptr);
  encoder.closeTag(root);
  return encoder.xml();
}

QMimeData* copiedPhotosData(const ZPPhotoList& photos) {
  auto* data = new QMimeData;
  data->setData(kCopyPhoto, photosXml(photos).toUtf8());
  return data;
}

std::optional<ZPPhoto::RenderJob> copiedPictureJob(const ZPPhotoList& photos) {
  if (photos.size() != 1 || !photos.front()) return std::nullopt;
  ZPPhoto::fitCropToFile(*photos.front());
  ZPPhoto::RenderJob job = photos.front()->renderJob();
  // The cache may hold a rendering of a later crop or chain by the time the worker runs, and what
  // is made for the clipboard is not stored there either.
  job.link.reset();
  job.generation.reset();
  return job;
}

QByteArray copiedPicturePng(const ZPPhoto::RenderJob& job, const std::function<bool()>& stillWanted) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) ++pasteboardMainThreadEncodes;
  QByteArray png;
  QImage image;
  {
    // A picture dropped while the photo's file is read (a quit right after Copy) stops being
    // read there, instead of being decoded to its end for nobody: the quit waits for no more
    // than the piece being read.
    qint64 pieces = 0;
    ImageIO::ReadWhileWanted reading(stillWanted ? std::function<bool()>([&stillWanted, &pieces] {
      KXJobStep::pass("copyPicture", pieces++);
      return stillWanted();
    })
                                                 : std::function<bool()>());
    // A drawing is drawn at full size for the copy, which a later copy or the quit ends.
    DrawingChild::FullSize fullSize;
    image = ZPPhoto::renderOnce(job);
  }
  if (image.isNull() || (stillWanted && !stillWanted())) return png;
  PasteboardWantedBuffer buffer(&png, stillWanted);
  buffer.open(QIODevice::WriteOnly);
  // The clipboard's settings: the picture is made for someone waiting to paste it. A picture
  // dropped meanwhile fails the writes into the buffer, which stops the encoder there.
  ImageIO::WriteOptions options;
  options.png = PngEncoder::forClipboard();
  if (!ImageIO::write(image, &buffer, ImageIO::Format::Png, options) || (stillWanted && !stillWanted())) png.clear();
  return png;
}

int pictureEncodesOnMainThread() { return pasteboardMainThreadEncodes.load(); }

QMimeData* withPicture(const QMimeData& copy, const QByteArray& png) {
  auto* data = new QMimeData;
  for (const QString& type : copy.formats()) data->setData(type, copy.data(type));
  if (!png.isEmpty()) data->setData(kPng, png);
  return data;
}

ZPPhotoList readPhotosXml(const QString& xml, ZPLibrary* library, bool* complete) {
  ZPPhotoList photos;
  if (complete) *complete = false;
  if (xml.isEmpty() || !library) return photos;
  std::unique_ptr<KXXmlDecoder> decoder = ZPCatalogueTags::decoderWithString(xml);
  if (!decoder || !decoder->getNextTag() || !decoder->startTag() || decoder->key() != ZPTag::Photos) return photos;
  bool skipped = false;
  const bool whole = ZPCatalogueTags::readChildren(*decoder, [&] {
    if (decoder->key() != ZPTag::PhotoElement) return ZPCatalogueTags::skipElement(*decoder);
    std::shared_ptr<ZPPhoto> photo = ZPPhoto::initWithArchive(*decoder, library, nullptr);
    if (!photo) {
      // A whole element that names no usable file (a relative path) is skipped; damaged text
      // ends the list.
      skipped = true;
      return decoder->error().isEmpty() && decoder->endTag() && decoder->key() == ZPTag::PhotoElement;
    }
    photos.push_back(std::move(photo));
    return true;
  });
  if (complete) *complete = whole && !skipped && decoder->error().isEmpty();
  return photos;
}

std::size_t copyOtherLibraryPhotos(ZPLibrary* target, const ZPPhotoList& photos, ZPPhotoList& list, std::size_t index) {
  if (!target || photos.empty()) return 0;
  const ZPPhotoList copies = readPhotosXml(photosXml(photos), target);
  const std::size_t at = std::min(index, list.size());
  list.insert(list.begin() + qint64(at), copies.begin(), copies.end());
  return copies.size();
}

std::shared_ptr<ZPGroup> copyContainerToLibrary(const ZPGroup& container, ZPLibrary* target) {
  if (!target) return nullptr;
  KXXmlEncoder encoder;
  container.archiveToXml(encoder, true);
  std::unique_ptr<KXXmlDecoder> decoder = ZPCatalogueTags::decoderWithString(encoder.xml());
  if (!decoder || !decoder->getNextTag()) return nullptr;
  std::shared_ptr<ZPGroup> copy = ZPGroup::initWithArchive(*decoder, target, nullptr);
  if (!copy || copy->isFolder() != container.isFolder()) return nullptr;
  PasteboardRenewGuids(*copy);
  return copy;
}

}  // namespace ZPPhotoPasteboard
