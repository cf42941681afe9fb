#include "ZPPhoto.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

#include "KXCharacterClasses.h"
#include "ZPFileRef.h"
#include "ZPGuid.h"
#include "ZPLibrary.h"
#include "ZPLibraryNotifier.h"
#include "ZPSaveImage.h"
#include "ZPThumbnails.h"

namespace {

// Keyword delimiters: whitespace, punctuation and control or format characters, except the
// apostrophe (part of words such as "Ann's") and the double quote (phrases). Symbols belong to
// the word: "C++", "A=B", "$100" and "©2024" are keywords as typed.
bool keywordIsDelimiter(QChar c) {
  const char16_t u = c.unicode();
  if (u == u'\'' || u == u'"') return false;
  // A format character (a joiner, a direction mark, a soft hyphen) is part of the word it stands
  // in: a Persian word written with its zero-width non-joiner stays one word, as it was typed.
  if (c.category() == QChar::Other_Format) return false;
  const int type = TypeOfChar(u);
  return type == kCharSpace || type == kCharControl || (type == kCharPunct && c.isPunct());
}

// The print proportions in inches, index 0 being free cropping.
struct PhotoCropSize {
  double width;
  double height;
};
constexpr PhotoCropSize photoCropSizes[] = {{0, 0}, {3.5, 2}, {4, 3.5}, {6, 4}, {7, 5}, {10, 8}, {14, 11}};

}  // namespace

ZPPhoto::ZPPhoto(ZPLibrary* library)
    : m_library(library), m_guid(ZPNewGuidString()), m_fittedAt(ZPFileRef::stampNow()) {}

ZPPhoto::ZPPhoto(ZPLibrary* library, const QString& guid)
    : m_library(library), m_guid(guid), m_fittedAt(ZPFileRef::stampNow()) {}

void ZPPhoto::setFileRef(std::shared_ptr<ZPFileRef> ref) {
  m_fileRef = std::move(ref);
  m_fittedAt = ZPFileRef::stampNow();
}

std::shared_ptr<ZPPhoto> ZPPhoto::copy() const {
  auto photo = std::make_shared<ZPPhoto>(m_library, m_guid);
  photo->m_caption = m_caption;
  photo->m_cropRect = m_cropRect;
  photo->m_cropSource = m_cropSource;
  photo->m_fileRef = m_fileRef;
  photo->m_marked = m_marked;
  photo->setKeywordList(keywordList());
  photo->m_filters = m_filters;
  photo->m_fittedAt = m_fittedAt;
  return photo;
}

std::shared_ptr<ZPPhoto> ZPPhoto::copyWithNewGuid() const {
  auto photo = std::make_shared<ZPPhoto>(m_library);
  photo->m_fileRef = m_fileRef;
  photo->m_caption = m_caption;
  photo->m_keywords = m_keywords;
  photo->m_marked = m_marked;
  photo->m_cropRect = m_cropRect;
  photo->m_cropSource = m_cropSource;
  photo->m_filters = m_filters;
  photo->m_fittedAt = m_fittedAt;
  return photo;
}

QString ZPPhoto::keywordList() const {
  QString text;
  if (!m_library) return text;
  const QStringList& words = m_library->keywords();
  for (qint64 id : m_keywords) {
    if (id < 0 || id >= words.size()) continue;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += words.at(id);
  }
  return text;
}

void ZPPhoto::setKeywordList(const QString& text) {
  m_keywords.clear();
  if (text.isEmpty() || !m_library) return;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (keywordIsDelimiter(text[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    qsizetype end;
    if (text[i] == QLatin1Char('"')) {
      // A phrase runs through the closing quote; the character after it is skipped.
      const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
      if (close < 0) {
        end = n;
        i = n;
      } else {
        end = close + 1;
        i = close + 2;
      }
    } else {
      qsizetype j = i;
      while (j < n && !keywordIsDelimiter(text[j])) ++j;
      end = j;
      i = j + 1;
    }
    const qsizetype length = end - start;
    if (length < 2) continue;
    if (length == 2 && text[start] == QLatin1Char('"') && text[start + 1] == QLatin1Char('"')) continue;
    m_keywords.push_back(m_library->keywordIdForWord(text.mid(start, length)));
  }
}

QString ZPPhoto::keywordForText(const QString& text) {
  QString keyword = text;
  keyword.remove(QLatin1Char('"'));
  keyword = keyword.simplified();
  if (keyword.size() < 2) return {};
  if (std::any_of(keyword.cbegin(), keyword.cend(), keywordIsDelimiter))
    keyword = QLatin1Char('"') + keyword + QLatin1Char('"');
  return keyword;
}

void ZPPhoto::markKeywords(ZPSaveSequencer& sequencer) const {
  const qint64 count = qint64(sequencer.keywordTable.size());
  for (qint64 id : m_keywords) {
    if (id < 0 || id >= count) continue;
    qint64& entry = sequencer.keywordTable[std::size_t(id)];
    if (entry == kZPNoKeywordIndex) entry = qint64(sequencer.keywordCounter++);
  }
}

bool ZPPhoto::goodCrop(int cropSizeIndex) const { return goodCrop(m_cropRect, cropSizeIndex); }

bool ZPPhoto::goodCrop(const QRectF& crop, int cropSizeIndex) {
  if (cropSizeIndex <= 0 || cropSizeIndex >= int(std::size(photoCropSizes))) return true;
  if (crop.height() == 0) return false;
  const double r = crop.width() * 100 / crop.height();
  const PhotoCropSize& size = photoCropSizes[cropSizeIndex];
  if (std::fabs(size.width * 100 / size.height - r) <= 1.0) return true;
  return std::fabs(size.height * 100 / size.width - r) <= 1.0;
}

bool ZPPhoto::isFileLost() const { return !m_fileRef || m_fileRef->isFileLost(); }

bool ZPPhoto::isFileBeingRewritten() const { return m_fileRef && m_fileRef->isBeingRewritten(); }

bool ZPPhoto::lookForLostFile() const {
  if (!m_fileRef) return false;
  return !m_fileRef->isFileLost() || m_fileRef->verifyFile();
}

void ZPPhoto::updateLocation(const std::shared_ptr<ZPPhoto>& photo, const QString& path) {
  ZPLibrary* const library = photo ? photo->m_library : nullptr;
  if (!library || !photo->m_fileRef) return;
  const std::shared_ptr<ZPFileRef> ref = photo->m_fileRef;
  // What is known of the file the photo showed until now (nothing, when it was lost before it
  // was ever looked at); nothing of it is read here.
  const QSizeF oldSize = ref->knownPhotoSize();
  const quint64 oldBytes = ref->fileSize();
  const double oldTime = ref->creationTime();
  // The reference is shared by every photo of the file; the library is searched for the others
  // only when someone besides the registry, the photo and this call holds it.
  std::vector<std::shared_ptr<ZPPhoto>> photos{photo};
  if (ref.use_count() > 3)
    for (const std::shared_ptr<ZPPhoto>& other : ZPSaveImage::photosOfFile(library, ref.get()))
      if (other != photo) photos.push_back(other);
  // The pictures the image view keeps are of the file as it was: dropped before the path moves.
  // A crop remembers the picture it was cut on before then, so that whoever fits it to the new
  // file first (a look at the photo, the size's arrival) fits it from that picture.
  for (const std::shared_ptr<ZPPhoto>& each : photos) {
    each->fileWasReplaced();
    if (each->m_cropSource.isEmpty() && !oldSize.isEmpty() && !each->m_cropRect.isEmpty()) each->m_cropSource = oldSize;
  }
  library->updatePath(path, ref);

  // The chosen file is read afresh: its pixel size, byte size and date are its own. Its size is
  // read on the header worker (a drawing whose opening doesn't say its size is built to learn
  // it): what depends on it follows once it is known.
  ref->setPhotoSize(QSizeF());
  ref->setFileSize(0);
  ref->setCreationTime(0);
  const auto measured = [library, ref, photos, oldSize, oldBytes, oldTime](QSizeF newSize) {
    const bool sizeKnown = !oldSize.isEmpty() && !newSize.isEmpty();
    // The same file moved keeps its pixel size, byte size and date; two pictures of one size can
    // have the same byte size, never also the same date to the second by chance.
    const bool samePicture = sizeKnown && oldSize == newSize && oldBytes != 0 && oldBytes == ref->fileSize() &&
                             oldTime != 0 && oldTime == ref->creationTime();
    if (!samePicture) library->storeImage(QImage(), ref->guid());
    for (const std::shared_ptr<ZPPhoto>& each : photos) {
      if (!samePicture) {
        // Picture and thumbnail are made from the chosen file; a crop keeps covering the same
        // part of a picture that has another size.
        ZPThumbnails::imageFileChanged(*each);
        each->fitCropToSize(oldSize, newSize);
        each->updateForFilters();
      }
      each->m_waitingForThumbnail = false;
      Q_EMIT library->notifier()->thumbnailChanged(each.get());
    }
  };
  ZPFileRef::requestPhotoSize(ref, measured, library->notifier());
}
