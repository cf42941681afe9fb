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

// Characters that show nothing of their own: format characters (joiners, direction marks, the
// soft hyphen, U+FEFF, tag characters), white space, control characters and the other
// default-ignorable ones (variation selectors, the combining grapheme joiner, Hangul fillers).
bool keywordIsInvisible(char32_t u) {
  switch (QChar::category(u)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      break;
  }
  return u == 0x034F || u == 0x115F || u == 0x1160 || u == 0x17B4 || u == 0x17B5 || (u >= 0x180B && u <= 0x180F) ||
         u == 0x3164 || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFFA0 || (u >= 0xE0100 && u <= 0xE01EF);
}

bool keywordIsVariationSelector(char32_t u) { return (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF); }

// The code point that starts at i, and the one that ends just before `end`, with their lengths in
// UTF-16 units; a lone surrogate counts as itself.
char32_t keywordCodePointAt(const QString& text, qsizetype i, qsizetype* length) {
  const QChar c = text.at(i);
  if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
    *length = 2;
    return QChar::surrogateToUcs4(c, text.at(i + 1));
  }
  *length = 1;
  return c.unicode();
}

char32_t keywordCodePointBefore(const QString& text, qsizetype end, qsizetype* length) {
  const QChar c = text.at(end - 1);
  if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
    *length = 2;
    return QChar::surrogateToUcs4(text.at(end - 2), c);
  }
  *length = 1;
  return c.unicode();
}

// Whether the tag characters ending at `end` (with the cancel tag U+E007F last) follow the black
// flag U+1F3F4: a subdivision's flag, whose tags are what it shows.
bool keywordEndsInFlagTags(const QString& text, qsizetype start, qsizetype end) {
  qsizetype length = 0;
  if (keywordCodePointBefore(text, end, &length) != 0xE007F) return false;
  end -= length;
  while (end > start) {
    const char32_t u = keywordCodePointBefore(text, end, &length);
    if (u == 0x1F3F4) return true;
    if (u < 0xE0020 || u > 0xE007E) return false;
    end -= length;
  }
  return false;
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
  photo->m_cropOrientation = m_cropOrientation;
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
  photo->m_cropOrientation = m_cropOrientation;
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
    // Invisible characters at a word's edges (a zero-width space after "dog") are no part of it,
    // and a word of them alone is no keyword; a phrase is trimmed inside its quotes.
    QString word = text.mid(start, end - start);
    if (word.startsWith(QLatin1Char('"'))) {
      const bool closed = word.size() > 1 && word.endsWith(QLatin1Char('"'));
      const QString inner = visibleKeyword(word.mid(1, word.size() - (closed ? 2 : 1)));
      if (inner.isEmpty()) continue;
      word = QLatin1Char('"') + inner + (closed ? QStringLiteral("\"") : QString());
    } else {
      word = visibleKeyword(word);
    }
    if (word.size() < 2) continue;
    m_keywords.push_back(m_library->keywordIdForWord(word));
  }
}

QString ZPPhoto::visibleKeyword(const QString& word) {
  const qsizetype n = word.size();
  qsizetype start = 0;
  qsizetype length = 0;
  while (start < n && keywordIsInvisible(keywordCodePointAt(word, start, &length))) start += length;
  qsizetype end = n;
  while (end > start) {
    const char32_t u = keywordCodePointBefore(word, end, &length);
    if (!keywordIsInvisible(u)) break;
    // A variation selector picks the look of the visible character before it (an emoji's), and a
    // subdivision flag's tags are the flag: they belong to what they follow.
    if (keywordIsVariationSelector(u) && end - length > start &&
        !keywordIsInvisible(keywordCodePointBefore(word, end - length, &length)))
      break;
    if (keywordEndsInFlagTags(word, start, end)) break;
    end -= length;
  }
  return start == 0 && end == n ? word : word.mid(start, end - start);
}

QString ZPPhoto::keywordForText(const QString& text) {
  QString keyword = text;
  keyword.remove(QLatin1Char('"'));
  keyword = visibleKeyword(keyword.simplified());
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
