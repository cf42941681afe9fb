// The catalogue "Photo.xml": numbering, writing and reading the library's whole content.

#include "ZPLibrary.h"

#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>

#include "KXAlertHook.h"
#include "KXError.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "WorkQueue.h"
#include "ZPCatalogueFile.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPGeometryText.h"
#include "ZPKeywordImport.h"
#include "ZPPhoto.h"

namespace {

const QString& catalogueAlertTitle() {
  static const QString t = QStringLiteral("Can't read photo library.");
  return t;
}

QString catalogueCorruptedText() {
  return QStringLiteral(
      "The library contents have been corrupted.\n\nPlease contact Zarvosoft for help using the commands on the Help "
      "menu.");
}

// The folder part of a file path, and where its name begins: "/a/b.jpg" gives "/a" and 3,
// "/b.jpg" gives "/", a bare name gives an empty folder. Trailing slashes belong to no part.
QStringView catalogueFolderOf(const QString& path, qsizetype* nameStart) {
  qsizetype end = path.size();
  while (end > 1 && path.at(end - 1) == QLatin1Char('/')) --end;
  const qsizetype slash = end > 0 ? path.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
  if (slash < 0) {
    *nameStart = 0;
    return QStringView();
  }
  *nameStart = slash + 1;
  // "a//b" names the folder "a": the catalogue joins folder and name with one slash.
  qsizetype folderEnd = slash;
  while (folderEnd > 0 && path.at(folderEnd - 1) == QLatin1Char('/')) --folderEnd;
  return folderEnd == 0 ? QStringView(path).left(1) : QStringView(path).left(folderEnd);
}

QString catalogueJoinPath(const QString& folder, const QString& file) {
  if (folder.isEmpty()) return file;
  if (folder.endsWith(QLatin1Char('/'))) return folder + file;
  return folder + QLatin1Char('/') + file;
}

// A folder path as stored: the home folder written as "~"; any other path below the boot
// volume's root path loses that prefix.
QString catalogueFolderText(const QString& path, const QString& rootPath) {
  const QString text = KXString::abbreviateHomeFolderPath(path);
  if (text == path && path.size() > rootPath.size() && path.startsWith(rootPath, Qt::CaseInsensitive) &&
      path.at(rootPath.size()) == QLatin1Char('/'))
    return path.mid(rootPath.size());
  return text;
}

QString catalogueExpandTilde(const QString& path, const QString& home) {
  if (path == QLatin1String("~")) return home;
  if (path.startsWith(QLatin1String("~/"))) return home + QStringView(path).mid(1);
  return path;
}

// The user's Documents folder, made when missing; "/" when there is none.
QString catalogueDocumentsFolder() {
  const QString docs = PathForUserFolder(kKXFolderDocuments);
  return docs.isEmpty() ? QStringLiteral("/") : docs;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

void ZPLibrary::writeWindowState(KXXmlEncoder& e) const {
  using ZPCatalogueTags::name;
  const WindowState state =
      m_windowStateSource ? m_windowStateSource() : WindowState{m_windowFrame, m_selectedFolder, m_selectedPhoto,
                                                                m_selection,   m_split0Position, m_split1Position};
  e.openTag(name(ZPTag::Window));
  if (state.frame) e.addTagWithString(name(ZPTag::Frame), ZPGeometryText::stringFromRect(*state.frame));
  if (state.folder && state.folder->saveIndex() != kZPNoSaveIndex) {
    e.addTagWithNumber(name(ZPTag::Folder), qint32(state.folder->saveIndex()));
    if (state.photo && state.photo->saveIndex() != kZPNoSaveIndex)
      e.addTagWithNumber(name(ZPTag::PhotoElement), qint32(state.photo->saveIndex()));
    if (!state.selection.isEmpty()) e.addTagWithString(name(ZPTag::Selection), state.selection.archive());
  }
  e.addTagWithNumber(name(ZPTag::Split0), qint32(state.split0));
  e.addTagWithNumber(name(ZPTag::Split1), qint32(state.split1));
  e.closeTag(name(ZPTag::Window));
}

void ZPLibrary::saveFileRefs(KXXmlEncoder& e, const ZPSaveSequencer& seq) const {
  using ZPCatalogueTags::name;
  // The distinct parent folders, in the order the numbered references first name them. The
  // keys view the references' paths, which stay put while the catalogue is written.
  QHash<QStringView, qint32> folderIndex;
  std::vector<QStringView> folderList;
  std::vector<std::pair<qint32, qsizetype>> refPlaces;  // folder number, start of the file name
  refPlaces.reserve(seq.fileRefs.size());
  for (const ZPFileRef* ref : seq.fileRefs) {
    const QString& path = ref->path();
    qsizetype nameStart = 0;
    const QStringView folder = catalogueFolderOf(path, &nameStart);
    auto it = folderIndex.find(folder);
    if (it == folderIndex.end()) {
      it = folderIndex.insert(folder, qint32(folderList.size()));
      folderList.push_back(folder);
    }
    refPlaces.emplace_back(it.value(), nameStart);
  }
  const QString rootPath = RootPath();
  e.openTag(name(ZPTag::Files));
  e.openTag(name(ZPTag::Folders));
  for (std::size_t i = 0; i < folderList.size(); ++i) {
    e.addAttributeWithNumber(name(ZPTag::Seq), qint32(i));
    e.addAttributeWithString(name(ZPTag::Path), catalogueFolderText(folderList[i].toString(), rootPath));
    e.openAndCloseTag(name(ZPTag::Folder));
  }
  e.closeTag(name(ZPTag::Folders));
  e.openTag(name(ZPTag::Refs));
  for (std::size_t i = 0; i < seq.fileRefs.size(); ++i) {
    const ZPFileRef* ref = seq.fileRefs[i];
    const QString& path = ref->path();
    qsizetype nameEnd = path.size();
    while (nameEnd > 1 && path.at(nameEnd - 1) == QLatin1Char('/')) --nameEnd;
    const qsizetype nameStart = refPlaces[i].second;
    e.addAttributeWithNumber(name(ZPTag::Seq), qint32(ref->saveIndex()));
    e.addAttributeWithNumber(name(ZPTag::Folder), refPlaces[i].first);
    e.addAttributeWithString(name(ZPTag::Id), ref->guid());
    e.addAttributeWithString(name(ZPTag::File), QString::fromRawData(path.constData() + nameStart,
                                                                     std::max<qsizetype>(0, nameEnd - nameStart)));
    e.openAndCloseTag(name(ZPTag::Ref));
  }
  e.closeTag(name(ZPTag::Refs));
  e.closeTag(name(ZPTag::Files));
}

void ZPLibrary::saveKeywords(KXXmlEncoder& e, const ZPSaveSequencer& seq) const {
  using ZPCatalogueTags::name;
  // Keyword ids by save number.
  std::vector<qint64> byNumber(seq.keywordCounter, -1);
  for (std::size_t id = 0; id < seq.keywordTable.size(); ++id) {
    const qint64 number = seq.keywordTable[id];
    if (number != kZPNoKeywordIndex && number >= 0 && quint64(number) < seq.keywordCounter)
      byNumber[std::size_t(number)] = qint64(id);
  }
  e.openTag(name(ZPTag::Keys));
  for (std::size_t number = 0; number < byNumber.size(); ++number) {
    e.addAttributeWithNumber(name(ZPTag::Seq), qint32(number));
    e.addAttributeWithString(name(ZPTag::Keyword), m_keywords.at(qsizetype(byNumber[number])));
    e.openAndCloseTag(name(ZPTag::Key));
  }
  e.closeTag(name(ZPTag::Keys));
}

namespace {

// One section of the catalogue written by an encoder of its own, one level deep as below the
// root, so that sections can be written side by side and joined in order.
struct CatalogueSection {
  KXXmlEncoder encoder;
  qsizetype start;
  explicit CatalogueSection(qsizetype capacity) : encoder(capacity) {
    encoder.openTag(ZPCatalogueTags::name(ZPTag::Photo));
    start = encoder.xml().size();
  }
  QStringView text() const { return QStringView(encoder.xml()).mid(start); }
};

}  // namespace

QString ZPLibrary::catalogueText() {
  using ZPCatalogueTags::name;
  KXXmlEncoder e;
  e.addAttributeWithNumber(QStringLiteral("ver"), 0);
  e.openTag(name(ZPTag::Photo));
  if (!m_thumbnailsInPackage && !m_cacheFolderName.isEmpty()) e.addTagWithString(name(ZPTag::Cache), m_cacheFolderName);

  ZPSaveSequencer seq;
  scanPhotos(seq);
  writeWindowState(e);

  // Once everything is numbered the references with the keywords, the photos and the structure
  // only read the library, so the two large sections are written on worker threads while this
  // thread writes the structure; the texts are then joined in the catalogue's order. The
  // capacities are guesses that spare most of the growing of the texts.
  CatalogueSection files(qsizetype(seq.fileRefs.size()) * 110 + qsizetype(m_keywords.size()) * 50 + 1024);
  // The photos are split in two halves; the first opens "photos", the second closes it.
  const std::size_t half = seq.photos.size() / 2;
  CatalogueSection photos1(qsizetype(half) * 160 + 1024);
  CatalogueSection photos2(qsizetype(seq.photos.size() - half) * 160 + 1024);
  CatalogueSection structure(qsizetype(seq.photos.size()) * 8 + qsizetype(seq.folderCounter) * 120 + 1024);
  if (!seq.photos.empty()) {
    // Both halves sit one level below "photos": the second half's encoder opens a stand-in
    // container for the indentation and drops that line.
    photos1.encoder.openTag(name(ZPTag::Photos));
    photos2.encoder.openTag(name(ZPTag::Photos));
    photos2.start = photos2.encoder.xml().size();
  }
  {
    WorkQueue queue(QStringLiteral("zvphoto.catalogueWriter"), 3);
    queue.async([&] {
      if (!seq.fileRefs.empty()) saveFileRefs(files.encoder, seq);
      if (!m_keywords.isEmpty()) saveKeywords(files.encoder, seq);
    });
    auto writePhotos = [&](KXXmlEncoder& encoder, std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) seq.photos[i]->archiveToXml(encoder, &seq.keywordTable);
    };
    queue.async([&] { writePhotos(photos1.encoder, 0, half); });
    queue.async([&] {
      writePhotos(photos2.encoder, half, seq.photos.size());
      if (!seq.photos.empty()) photos2.encoder.closeTag(name(ZPTag::Photos));
    });
    if (!m_groups.empty()) {
      structure.encoder.openTag(name(ZPTag::Structure));
      for (const auto& group : m_groups) group->archiveToXml(structure.encoder, false);
      structure.encoder.closeTag(name(ZPTag::Structure));
    }
    queue.waitUntilIdle();
  }

  const qsizetype headEnd = e.xml().size();
  e.closeTag(name(ZPTag::Photo));
  QString text;
  text.reserve(e.xml().size() + files.text().size() + photos1.text().size() + photos2.text().size() +
               structure.text().size());
  text += QStringView(e.xml()).left(headEnd);
  text += files.text();
  text += photos1.text();
  text += photos2.text();
  text += structure.text();
  text += QStringView(e.xml()).mid(headEnd);
  return text;
}

bool ZPLibrary::saveLibrary(const QString& folder, bool inPlace, KXError* error) {
  (void)inPlace;  // the document saves or copies its locator store around this
  // A catalogue other than the one this library read or wrote last (saved there by another
  // program, say) is kept aside as damaged only when it can't be read; one that reads is a
  // previous catalogue like any other and becomes the backup.
  const ZPCatalogueFile::Stamp* lastOwn = &m_catalogueStamp;
  const QString current = ZPCatalogueFile::cataloguePath(folder);
  if (ZPCatalogueFile::stampOf(current) != m_catalogueStamp && ZPKeywordImport::catalogueReads(current)) {
    LogString("The catalogue %@ was written by someone else since it was read; it is kept as the previous catalogue",
              current);
    lastOwn = nullptr;
  }
  return ZPCatalogueFile::writeCatalogue(folder, catalogueText().toUtf8(), error, lastOwn, &m_catalogueStamp);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool ZPLibrary::readLibrary(const QString& path, ZPAlertText* alert) {
  // Stamped before reading: a file changed meanwhile is not taken for the one that was read.
  const ZPCatalogueFile::Stamp stamp = ZPCatalogueFile::stampOf(path);
  m_catalogueStamp = ZPCatalogueFile::Stamp();
  KXError error;
  std::unique_ptr<KXXmlDecoder> decoder = KXXmlDecoder::createWithFile(path, &error);
  if (!decoder) {
    ZPAlertText a{catalogueAlertTitle(), QStringLiteral("The library could not be opened. ") + error.reasonSentence()};
    if (alert) *alert = a;
    KXAlertHook::giveAlertMessage(a.title, a.text);
    return false;
  }
  if (!readCatalogue(*decoder, alert)) return false;
  m_catalogueStamp = stamp;
  return true;
}

bool ZPLibrary::readLibraryText(const QString& xml, ZPAlertText* alert) {
  std::unique_ptr<KXXmlDecoder> decoder = KXXmlDecoder::createWithString(xml);
  if (!decoder) {
    ZPAlertText a{catalogueAlertTitle(), QStringLiteral("The library could not be opened. ") +
                                             QStringLiteral("I don't understand the file format")};
    if (alert) *alert = a;
    KXAlertHook::giveAlertMessage(a.title, a.text);
    return false;
  }
  return readCatalogue(*decoder, alert);
}

bool ZPLibrary::readCatalogue(KXXmlDecoder& d, ZPAlertText* alert) {
  using ZPCatalogueTags::name;
  m_selectedPhotoIndex = -1;
  m_selectedFolderIndex = -1;
  m_orderedFileRefs.clear();
  m_photoGuids.clear();
  ZPPhotoList photos;
  d.setKeyDecoder(ZPCatalogueTags::keyTable());
  // The catalogue is the whole library: one missing end tag must not let a later one close the
  // wrong element and skip whole sections, and a text that stops early must not read as a
  // smaller library, which the next save would then write over the good backup.
  d.setStrict(true);

  enum class Failure { Corrupted, NewerVersion, Unreadable };
  auto fail = [&](Failure kind) {
    ZPAlertText a;
    a.title = catalogueAlertTitle();
    switch (kind) {
      case Failure::NewerVersion:
        a.text = QStringLiteral(
            "The library was created by a leter version of Zarvo Photo. Please go to our website for an update.");
        break;
      case Failure::Unreadable:
        a.text = QStringLiteral("The library could not be opened. ") + d.error();
        break;
      case Failure::Corrupted:
        a.text = catalogueCorruptedText();
        break;
    }
    if (alert) *alert = a;
    KXAlertHook::giveAlertMessage(a.title, a.text);
    return false;
  };
  const Failure Corrupted = Failure::Corrupted, NewerVersion = Failure::NewerVersion;
  // Text the decoder can't read gives its reason, except that a text ending inside one of the
  // large sections below the root is a damaged library; content that reads but makes no sense
  // is damaged too.
  auto failReading = [&] {
    if (d.error().isEmpty()) return fail(Corrupted);
    const QUtf8StringView section = d.openElementCount() > 1 ? d.openElementNameView(1) : QUtf8StringView();
    bool largeSection = false;
    for (int tag : {ZPTag::Files, ZPTag::Keys, ZPTag::Photos, ZPTag::Structure})
      largeSection = largeSection || QAnyStringView::equal(section, name(tag));
    return fail(d.endedEarly() && largeSection ? Corrupted : Failure::Unreadable);
  };

  // However the read ends, the references being checked are waited for and registered.
  struct FinishFileRefs {
    ZPLibrary* library;
    ZPPhotoList* photos;
    ~FinishFileRefs() { library->finishFileRefs(*photos); }
  } fileRefGuard{this, &photos};

  if (!d.getNextTag()) return d.openElementCount() > 0 ? failReading() : fail(Corrupted);  // not even one element
  if (d.key() != ZPTag::Photo || !d.startTag()) return fail(Corrupted);
  if (d.integerAttributeForTag(name(ZPTag::Version)) != 0) return fail(NewerVersion);

  std::vector<qint64> keywordSameAs;
  if (!d.endTag()) {
    const qint64 rootLevel = d.level();
    for (;;) {
      // Only the root's end tag ends the read: a text that stops before it was cut short.
      if (!d.getNextTag()) return failReading();
      if (d.level() < rootLevel) break;  // the root's end tag
      if (!d.startTag()) continue;
      bool ok = true;
      // Only the photos (by position) may be read while references are still being checked.
      if (d.key() != ZPTag::Photos && d.key() != ZPTag::Keys && d.key() != ZPTag::Window) finishFileRefs(photos);
      switch (d.key()) {
        case ZPTag::Cache:
          m_cacheFolderName = d.value();
          ok = ZPCatalogueTags::skipElement(d) || d.error().isEmpty();
          break;
        case ZPTag::Effects:
          if (ZPEffectSets::shared().readEffectSets(d)) ZPEffectSets::shared().setDirty(true);
          ok = d.error().isEmpty();
          break;
        case ZPTag::Files:
          ok = readFileRefs(d);
          break;
        case ZPTag::Keys:
          ok = readKeyWords(d, &keywordSameAs);
          break;
        case ZPTag::Photos:
          ok = readPhotos(d, photos);
          break;
        case ZPTag::Structure:
          ok = readStructure(d, photos);
          break;
        case ZPTag::Window:
          ok = readSelectionState(d) || d.error().isEmpty();
          break;
        default:
          ok = ZPCatalogueTags::skipElement(d) || d.error().isEmpty();
          break;
      }
      if (!ok) return failReading();
    }
  }
  // Whatever a stray end tag of the root cut off must not be dropped quietly.
  if (d.getNextTag() || !d.error().isEmpty()) return failReading();
  finishFileRefs(photos);
  joinTrimmedKeywords(keywordSameAs, photos);
  if (m_selectedPhotoIndex >= 0 && m_selectedPhotoIndex < qint64(photos.size()))
    m_selectedPhoto = photos[std::size_t(m_selectedPhotoIndex)];
  return true;
}

bool ZPLibrary::readSelectionState(KXXmlDecoder& d) {
  return ZPCatalogueTags::readChildren(d, [&] {
    switch (d.key()) {
      case ZPTag::Frame:
        m_windowFrame = ZPGeometryText::rectFromString(d.value());
        break;
      case ZPTag::Folder:
        m_selectedFolderIndex = d.longValue();
        break;
      case ZPTag::PhotoElement:
        m_selectedPhotoIndex = d.longValue();
        break;
      case ZPTag::Selection:
        m_selection = ZPIndexSet::fromArchive(d.value());
        break;
      case ZPTag::Split0:
        m_split0Position = quint64(d.longValue());
        break;
      case ZPTag::Split1:
        m_split1Position = quint64(d.longValue());
        break;
      default:
        break;
    }
    return ZPCatalogueTags::skipElement(d);
  });
}

bool ZPLibrary::readFileRefs(KXXmlDecoder& d) {
  using ZPCatalogueTags::name;
  const QString home = HomeFolderPath();
  QString documents;  // made only when a reference needs it
  QStringList folders;
  ZPFileRefList refs;  // in catalogue order; checked here, registered by finishFileRefs
  auto readFolder = [&] {
    if (d.key() == ZPTag::Folder)
      folders.append(catalogueExpandTilde(d.stringAttributeForTag(name(ZPTag::Path)), home));
    return ZPCatalogueTags::skipElement(d);
  };
  auto readRef = [&] {
    if (d.key() == ZPTag::Ref) {
      const qint64 folderIndex = d.integerAttributeForTag(name(ZPTag::Folder));
      QString folder;
      if (folderIndex >= 0 && folderIndex < folders.size()) {
        folder = folders.at(folderIndex);
      } else {
        if (documents.isEmpty()) documents = catalogueDocumentsFolder();
        folder = documents;
      }
      const QString path = catalogueJoinPath(folder, d.stringAttributeForTag(name(ZPTag::File)));
      refs.push_back(
          std::make_shared<ZPFileRef>(d.stringAttributeForTag(name(ZPTag::Id)), path, this, ZPFileRef::Unrefreshed{}));
    }
    return ZPCatalogueTags::skipElement(d);
  };
  const bool read = ZPCatalogueTags::readChildren(d, [&] {
    if (d.key() == ZPTag::Folders) return ZPCatalogueTags::readChildren(d, readFolder);
    if (d.key() == ZPTag::Refs) return ZPCatalogueTags::readChildren(d, readRef);
    return ZPCatalogueTags::skipElement(d);
  });

  // Each reference checks its file against its stored locator, which may move it to the file's
  // new place, and is then registered under its path (finishFileRefs). Checking means file
  // system calls for every reference, so the references are checked side by side (each touches
  // only itself and the locked store) while the reader goes on with the photos, which only need
  // the references' positions.
  // A file found elsewhere by its old inode is never one that another reference names: the paths
  // the catalogue names are known before any reference looks.
  auto named = std::make_shared<QSet<QString>>();
  named->reserve(qsizetype(refs.size()));
  for (const auto& ref : refs) named->insert(ref->path());
  constexpr std::size_t kChunk = 256;
  if (refs.size() <= kChunk) {
    for (const auto& ref : refs) ref->update(false, named.get());
  } else {
    // One core is left to this thread, which reads on meanwhile.
    if (!m_fileRefQueue)
      m_fileRefQueue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.catalogueRefs"),
                                                   std::max(1, QThread::idealThreadCount() - 1));
    for (std::size_t from = 0; from < refs.size(); from += kChunk) {
      ZPFileRefList chunk(refs.begin() + std::ptrdiff_t(from),
                          refs.begin() + std::ptrdiff_t(std::min(refs.size(), from + kChunk)));
      m_fileRefQueue->async([chunk = std::move(chunk), named] {
        for (const auto& ref : chunk) ref->update(false, named.get());
      });
    }
  }
  m_orderedFileRefs.insert(m_orderedFileRefs.end(), refs.begin(), refs.end());
  m_pendingFileRefs.insert(m_pendingFileRefs.end(), refs.begin(), refs.end());
  return read;
}

void ZPLibrary::finishFileRefs(ZPPhotoList& photos) {
  if (m_fileRefQueue) {
    m_fileRefQueue->waitUntilIdle();
    m_fileRefQueue.reset();
  }
  if (m_pendingFileRefs.empty()) return;
  logLostFileRefs(m_pendingFileRefs);
  // A reference whose path is registered already gives way to the registered one.
  QHash<const ZPFileRef*, std::shared_ptr<ZPFileRef>> replaced;
  m_fileRefs.reserve(m_fileRefs.size() + qsizetype(m_pendingFileRefs.size()));
  for (const auto& ref : m_pendingFileRefs) {
    std::shared_ptr<ZPFileRef> registered = registerFileRef(ref);
    if (registered != ref) replaced.insert(ref.get(), std::move(registered));
  }
  m_pendingFileRefs.clear();
  if (replaced.isEmpty()) return;
  for (auto& ref : m_orderedFileRefs)
    if (auto it = replaced.constFind(ref.get()); it != replaced.cend()) ref = it.value();
  for (const auto& photo : photos)
    if (auto it = replaced.constFind(photo->fileRef().get()); it != replaced.cend()) photo->setFileRef(it.value());
}

// A library whose photos lie on a drive that is not plugged in is opened normally: its lost
// files are one line of the log, not one each (each would cost a synced write, and their
// number would push everything else out of the log). A file is logged on its own only when the
// user meets its photo.
void ZPLibrary::logLostFileRefs(const ZPFileRefList& refs) {
  constexpr qsizetype kNamed = 3;
  qsizetype lost = 0;
  QStringList named;
  for (const auto& ref : refs) {
    if (!ref->isFileLost()) continue;
    if (++lost <= kNamed) named << QLatin1Char('"') + ref->path() + QLatin1Char('"');
  }
  if (lost == 0) return;
  if (lost > kNamed) named << QStringLiteral("…");
  LogString("%d of the library's %d image files are lost: %@", lost, qsizetype(refs.size()),
            named.join(QStringLiteral(", ")));
}

bool ZPLibrary::readKeyWords(KXXmlDecoder& d, std::vector<qint64>* sameAs) {
  const QString& keywordTag = ZPCatalogueTags::name(ZPTag::Keyword);
  // Case-folded keyword -> the first id carrying it, and the ids trimming made: a keyword joins
  // the first of its text when either of the two was trimmed to it.
  QHash<QString, qint64> first;
  for (qsizetype id = m_keywords.size(); id-- > 0;) first.insert(m_keywords.at(id).toCaseFolded(), id);
  QSet<qint64> trimmed;
  return ZPCatalogueTags::readChildren(d, [&] {
    if (d.key() == ZPTag::Key) {
      // A key without its text keeps its place, so that the later ids stay right.
      const QString keyword = d.stringAttributeForTag(keywordTag);
      const QString raw = keyword.isNull() ? QString(QLatin1String("")) : keyword;
      // A keyword written with invisible characters at its edges (a zero-width space after "dog")
      // is the keyword without them, and one with another keyword's text is that keyword. One of
      // invisible characters alone is kept as it was read: the photos carrying it lose nothing.
      const QString visible = ZPPhoto::visibleKeyword(raw);
      const QString text = visible.isEmpty() ? raw : visible;
      const qint64 id = m_keywords.size();
      const QString folded = text.toCaseFolded();
      qint64 same = id;
      if (const auto it = first.constFind(folded); it == first.cend()) {
        first.insert(folded, id);
        if (text != raw) trimmed.insert(id);
      } else if (text != raw || trimmed.contains(it.value())) {
        same = it.value();
      }
      m_keywords.append(text);
      sameAs->resize(std::size_t(id), -1);
      sameAs->push_back(same);
      m_keywordIndexValid = false;
    }
    return ZPCatalogueTags::skipElement(d);
  });
}

void ZPLibrary::joinTrimmedKeywords(const std::vector<qint64>& sameAs, const ZPPhotoList& photos) {
  bool joined = false;
  for (std::size_t id = 0; id < sameAs.size(); ++id) joined = joined || (sameAs[id] >= 0 && sameAs[id] != qint64(id));
  if (!joined) return;
  // The keywords that stay, renumbered in their order; a joined one takes its keyword's number.
  std::vector<qint64> newId(std::size_t(m_keywords.size()), -1);
  QStringList kept;
  for (qsizetype id = 0; id < m_keywords.size(); ++id) {
    const std::size_t i = std::size_t(id);
    const qint64 same = i < sameAs.size() && sameAs[i] >= 0 ? sameAs[i] : id;
    if (same != id) {
      newId[i] = newId[std::size_t(same)];
      continue;
    }
    newId[i] = kept.size();
    kept.append(m_keywords.at(id));
  }
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    if (!photo) continue;
    std::vector<qint64> ids;
    for (qint64 id : photo->keywords()) {
      if (id < 0 || id >= qint64(newId.size())) continue;
      const qint64 now = newId[std::size_t(id)];
      if (std::find(ids.begin(), ids.end(), now) == ids.end()) ids.push_back(now);
    }
    photo->setKeywords(std::move(ids));
  }
  m_keywords = kept;
  m_keywordIndexValid = false;
}

bool ZPLibrary::readPhotos(KXXmlDecoder& d, ZPPhotoList& photos) {
  return ZPCatalogueTags::readChildren(d, [&] {
    if (d.key() != ZPTag::PhotoElement) return ZPCatalogueTags::skipElement(d);
    auto photo = ZPPhoto::initWithArchive(d, this, &m_orderedFileRefs);
    if (!photo) return false;
    m_photoGuids.append(photo->guid());
    photos.push_back(std::move(photo));
    return true;
  });
}

bool ZPLibrary::readStructure(KXXmlDecoder& d, const ZPPhotoList& photos) {
  return ZPCatalogueTags::readChildren(d, [&] {
    if (d.key() != ZPTag::Group) return false;
    auto group = ZPGroup::initWithArchive(d, this, &photos);
    if (!group) return false;
    m_groups.push_back(std::move(group));
    return true;
  });
}
