#include "ZPLibrary.h"

#include "KXPaths.h"
#include "ZPFileRef.h"
#include "ZPLocatorManager.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <unordered_set>

ZPLibrary::ZPLibrary() = default;

// Releasing a library closes it again: the locator store is saved and closed, if still open.
ZPLibrary::~ZPLibrary() { prepareToClose(); }

qint64 ZPLibrary::keywordIdForWord(const QString& word) {
  // The list may also change under the index (emptied, or read from a catalogue): a length
  // other than the one indexed rebuilds it.
  if (!m_keywordIndexValid || m_keywordIndexedCount != m_keywords.size()) {
    m_keywordIndex.clear();
    m_keywordIndex.reserve(m_keywords.size());
    // From the last to the first, so that the first of equal keywords is the one kept.
    for (qsizetype i = m_keywords.size(); i-- > 0;) m_keywordIndex.insert(m_keywords.at(i).toCaseFolded(), i);
    m_keywordIndexValid = true;
    m_keywordIndexedCount = m_keywords.size();
  }
  const QString folded = word.toCaseFolded();
  if (auto it = m_keywordIndex.constFind(folded); it != m_keywordIndex.cend()) return it.value();
  const qint64 id = m_keywords.size();
  m_keywords.append(word);
  m_keywordIndex.insert(folded, id);
  m_keywordIndexedCount = m_keywords.size();
  return id;
}

bool ZPLibrary::fileIdentity(const QString& path, FileIdentity* identity, FileId* file, FolderIds* folders) {
  struct stat st;
  const QByteArray native = QFile::encodeName(path);
  if (path.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The file's own name in the folder that holds it, known by its device and inode once every link
  // on the way and "." and ".." are followed (a bind mount shows the same folder elsewhere): the
  // same place however the folder is spelt, and another one for another name of the file, be it a
  // hard link or a symbolic link. Only the folder is resolved, and once per folder of a run.
  const qsizetype slash = native.lastIndexOf('/');
  const QByteArray name = native.mid(slash + 1);
  if (name.isEmpty()) return false;
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
  FileId holderId;
  const auto known = folders ? folders->constFind(folder) : FolderIds::const_iterator();
  if (folders && known != folders->cend()) {
    holderId = *known;
  } else {
    struct stat holder;
    if (::stat(folder.constData(), &holder) != 0) return false;
    holderId = FileId(quint64(holder.st_dev), quint64(holder.st_ino));
    if (folders) folders->insert(folder, holderId);
  }
  *identity = FileIdentity(holderId, name);
  if (file) *file = FileId(quint64(st.st_dev), quint64(st.st_ino));
  return true;
}

namespace {

// Raised whenever the program changes a file's identity; every library's index compares.
std::atomic<quint64>& libraryIdentityGeneration() {
  static std::atomic<quint64> generation{0};
  return generation;
}

}  // namespace

void ZPLibrary::fileIdentitiesChanged() { libraryIdentityGeneration().fetch_add(1); }

quint64 ZPLibrary::fileIdentityGeneration() { return libraryIdentityGeneration().load(); }

void ZPLibrary::buildIdentityIndex() const {
  // Taken before the files are looked at: a change made meanwhile makes the next ask build again.
  m_fileRefsByIdentityGeneration = fileIdentityGeneration();
  m_fileRefsByIdentity.clear();
  m_fileRefsByFile.clear();
  m_fileRefsByIdentity.reserve(m_fileRefs.size());
  m_fileRefsByFile.reserve(m_fileRefs.size());
  FolderIds folders;
  FileIdentity identity;
  FileId file;
  for (auto it = m_fileRefs.cbegin(); it != m_fileRefs.cend(); ++it)
    if (!it.value()->isFileLost() && fileIdentity(it.key(), &identity, &file, &folders)) {
      m_fileRefsByIdentity.insert(identity, it.value());
      m_fileRefsByFile.insert(file, it.value());
    }
  m_fileRefsByIdentityBuilt = true;
}

void ZPLibrary::indexIsCurrent() const {
  // A file the program replaced (a save lands as a new file) or moved has another identity than
  // the index knows, and an entry for its new one is nowhere to be found stale: the index is of
  // the files as they are since the last such change.
  if (!m_fileRefsByIdentityBuilt || m_fileRefsByIdentityGeneration != fileIdentityGeneration()) buildIdentityIndex();
}

namespace {

// The references an index gives for `key`, each checked against its file as it is now
// (`stillThere`): an entry made before its file was replaced or moved outside the program no longer
// holds, and the index is built again (`rebuild`) once when one failed.
template <class Index, class Key, class StillThere>
std::vector<std::shared_ptr<ZPFileRef>> LibraryCheckedRefs(const Index& index, const Key& key, StillThere stillThere,
                                                           const std::function<void()>& rebuild) {
  std::vector<std::shared_ptr<ZPFileRef>> found;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool stale = false;
    found.clear();
    for (const std::shared_ptr<ZPFileRef>& ref : index.values(key)) {
      if (stillThere(*ref))
        found.push_back(ref);
      else
        stale = true;
    }
    if (!stale) break;
    rebuild();
  }
  return found;
}

}  // namespace

std::vector<std::shared_ptr<ZPFileRef>> ZPLibrary::fileRefsAt(const FileIdentity& identity) const {
  indexIsCurrent();
  return LibraryCheckedRefs(
      m_fileRefsByIdentity, identity,
      [&](const ZPFileRef& ref) {
        FileIdentity now;
        return fileIdentity(ref.path(), &now) && now == identity;
      },
      [this] { buildIdentityIndex(); });
}

std::vector<std::shared_ptr<ZPFileRef>> ZPLibrary::fileRefsOfFile(const FileId& file) const {
  indexIsCurrent();
  return LibraryCheckedRefs(
      m_fileRefsByFile, file,
      [&](const ZPFileRef& ref) {
        FileIdentity place;
        FileId now;
        return fileIdentity(ref.path(), &place, &now) && now == file;
      },
      [this] { buildIdentityIndex(); });
}

std::vector<std::shared_ptr<ZPFileRef>> ZPLibrary::fileRefsForFile(const QString& path) const {
  FileIdentity identity;
  FileId file;
  if (!fileIdentity(path, &identity, &file)) return {};
  std::vector<std::shared_ptr<ZPFileRef>> found = fileRefsAt(identity);
  // A link to the name shows whatever the name holds; another hard link keeps the file it has.
  for (const std::shared_ptr<ZPFileRef>& ref : fileRefsOfFile(file))
    if (std::find(found.cbegin(), found.cend(), ref) == found.cend() && PathLeadsThrough(ref->path(), path))
      found.push_back(ref);
  return found;
}

bool ZPLibrary::knowsFile(const QString& path, FolderIds* folders) const {
  if (m_fileRefs.contains(path)) return true;
  FileIdentity identity;
  FileId file;
  if (!fileIdentity(path, &identity, &file, folders)) return false;
  return !fileRefsAt(identity).empty() || !fileRefsOfFile(file).empty();
}

bool ZPLibrary::isFileRefInUse(const ZPFileRef* ref) const {
  const std::unordered_set<const ZPFileRef*> files{ref};
  std::unordered_set<const ZPPhoto*> users;
  for (const auto& group : m_groups)
    for (const auto& folder : group->folders()) {
      folder->collectPhotosForFileRefs(files, &users);
      if (!users.empty()) return true;
    }
  return false;
}

std::shared_ptr<ZPFileRef> ZPLibrary::fileRefForPath(const QString& path) {
  if (auto existing = fileRefForPathIfExists(path)) return existing;
  return registerFileRef(std::make_shared<ZPFileRef>(path, this));
}

std::shared_ptr<ZPFileRef> ZPLibrary::fileRefForPathIfExists(const QString& path) const {
  if (auto existing = m_fileRefs.value(path)) return existing;
  FileIdentity identity;
  if (!fileIdentity(path, &identity)) return nullptr;
  const auto same = fileRefsAt(identity);
  return same.empty() ? nullptr : same.front();
}

std::shared_ptr<ZPFileRef> ZPLibrary::fileRefForGuid(const QString& guid) const {
  // The GUID index is only needed for pasted photos; it is built on first use rather than for
  // every reference of every catalogue read.
  if (!m_fileRefsByGuidBuilt) {
    m_fileRefsByGuid.reserve(m_fileRefs.size());
    for (auto it = m_fileRefs.cbegin(); it != m_fileRefs.cend(); ++it)
      if (!m_fileRefsByGuid.contains(it.value()->guid())) m_fileRefsByGuid.insert(it.value()->guid(), it.value());
    m_fileRefsByGuidBuilt = true;
  }
  return m_fileRefsByGuid.value(guid);
}

std::shared_ptr<ZPFileRef> ZPLibrary::registerFileRef(const std::shared_ptr<ZPFileRef>& ref) {
  std::shared_ptr<ZPFileRef>& slot = m_fileRefs[ref->path()];  // one lookup, found or made
  if (slot) return slot;
  slot = ref;
  if (m_fileRefsByGuidBuilt && !m_fileRefsByGuid.contains(ref->guid())) m_fileRefsByGuid.insert(ref->guid(), ref);
  // Every reference joins the index of files once it is built, however it came: a second path to
  // a file already known must be found when that file is asked after.
  FileIdentity identity;
  FileId file;
  if (m_fileRefsByIdentityBuilt && fileIdentity(ref->path(), &identity, &file)) {
    m_fileRefsByIdentity.insert(identity, ref);
    m_fileRefsByFile.insert(file, ref);
  }
  return ref;
}

void ZPLibrary::updatePath(const QString& newPath, const std::shared_ptr<ZPFileRef>& ref) {
  if (!ref) return;
  // The file may have moved (a rename, a move the program made): other libraries that reach it
  // look again too.
  fileIdentitiesChanged();
  m_fileRefsByIdentityBuilt = false;
  m_fileRefsByIdentity.clear();
  m_fileRefsByFile.clear();
  auto old = m_fileRefs.find(ref->path());
  if (old != m_fileRefs.end() && old.value() == ref) m_fileRefs.erase(old);
  ref->setPath(newPath);
  auto displaced = m_fileRefs.find(newPath);
  if (displaced != m_fileRefs.end() && displaced.value() != ref) {
    // Another reference held the new path: it leaves the registry (photos keep it).
    auto byGuid = m_fileRefsByGuid.find(displaced.value()->guid());
    if (byGuid != m_fileRefsByGuid.end() && byGuid.value() == displaced.value()) m_fileRefsByGuid.erase(byGuid);
  }
  m_fileRefs.insert(newPath, ref);
  if (m_fileRefsByGuidBuilt && !m_fileRefsByGuid.contains(ref->guid())) m_fileRefsByGuid.insert(ref->guid(), ref);
}

QString ZPLibrary::sourceText() const {
  // A token drawn once per library object and run: unlike an address it is never reused by a
  // later library, and it tells nothing about the process's memory.
  return QStringLiteral("ZPLibrary 0x") + QString::number(m_sourceToken, 16);
}

quint64 ZPLibrary::newSourceToken() {
  quint64 token = 0;
  while (token == 0) token = QRandomGenerator::global()->generate64();
  return token;
}

void ZPLibrary::scanPhotos(ZPSaveSequencer& seq) {
  Q_EMIT m_notifier->saving();
  // Every object of the library forgets its save number. The library walks its own objects
  // rather than having each of them observe the notification: with 100,000 photos, one
  // observer per object would make opening and closing quadratic.
  for (auto it = m_fileRefs.cbegin(); it != m_fileRefs.cend(); ++it) it.value()->clearSaveIndex();
  std::function<void(ZPGroup&)> clearTree = [&](ZPGroup& container) {
    container.clearSaveIndex();
    for (const auto& folder : container.folders()) {
      for (const auto& photo : folder->photos()) {
        photo->clearSaveIndex();
        if (photo->fileRef()) photo->fileRef()->clearSaveIndex();  // also references outside the registry
      }
      clearTree(*folder);
    }
  };
  for (const auto& group : m_groups) clearTree(*group);

  seq.keywordTable.assign(std::size_t(m_keywords.size()), kZPNoKeywordIndex);
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    m_groups[i]->setSaveIndex(i);
    m_groups[i]->scanFolders(seq);
  }
}

void ZPLibrary::shutDownContents() {
  // Workers still using the library through its file references finish first; the references
  // then see no library. References made afterwards get a new link.
  m_link->cut();
  m_link = std::make_shared<ZPLibraryLink>(this);
  std::function<void(ZPGroup&)> shutTree = [&](ZPGroup& container) {
    container.shutDown();
    for (const auto& folder : container.folders()) {
      for (const auto& photo : folder->photos()) {
        photo->shutDown();
      }
      shutTree(*folder);
    }
  };
  for (const auto& group : m_groups) shutTree(*group);
}
