#pragma once

#include <QHash>
#include <QImage>
#include <QMultiHash>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KXDocument.h"
#include "ZPAlertText.h"
#include "ZPCatalogueFile.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPImageCache.h"
#include "ZPIndexSet.h"
#include "ZPLibraryLink.h"
#include "ZPLibraryNotifier.h"
#include "ZPPhoto.h"
#include "ZPSaveSequencer.h"

class KXXmlDecoder;
class KXXmlEncoder;
struct KXError;
class ZPFileRef;
class WorkQueue;
class ZPLocatorManager;

// A photo library without windows: the tree of groups, folders and photos, the keyword list,
// the registry of file references (one per path), the window state the catalogue carries, and
// the catalogue's reader and writer ("Photo.xml"). The document (saving, locator store, image
// cache) is built around this class.
class ZPLibrary : public KXDocument {
 public:
  ZPLibrary();
  virtual ~ZPLibrary();
  ZPLibrary(const ZPLibrary&) = delete;
  ZPLibrary& operator=(const ZPLibrary&) = delete;

  // --- Document: opening a library folder, saving, Save As, closing (ZPLibraryDocument.cpp)
  // Opens the package or built-in folder; false (after an alert) when it can't be opened.
  bool loadNativeFile(const QString& path) override;
  // Saves in place: "Photo.xml" replaced crash-safely, the previous one kept as "Photo~.xml".
  bool save() override;
  // Save As: writes the library into the temporary package the base chose.
  bool saveCore(const QString& temporaryPath, bool inPlace, KXError* error) override;
  // The catalogue keeps its own backup; the replaced package is not kept.
  bool makeBackups() override { return false; }
  void attachToSavedFile() override;
  void prepareToSave(QObject* sender) override;
  void fileMoved(const QString& oldPath) override;
  void fileGoneChanged() override;
  void prepareToClose() override;
  // The thumbnail folder for a package at that path; sets the cache folder name and the
  // private-document flag. A name in `alsoInUse` is avoided like those of the other open libraries.
  QString assignCacheFolder(const QString& packagePath, const QString& alsoInUse = QString());
  const QString& cacheFolder() const { return m_cacheFolder; }
  bool isBuiltin() const { return m_builtin; }
  bool removeBuiltin() const { return m_removeBuiltin; }
  void setRemoveBuiltin(bool remove) { m_removeBuiltin = remove; }
  ZPLocatorManager* locatorManager() const { return m_locatorManager.get(); }
  // The link file references reach the library through from other threads.
  const std::shared_ptr<ZPLibraryLink>& link() const { return m_link; }
  // The cache of full-size images (any thread).
  QImage imageForGuid(const QString& guid) const { return m_imageCache.imageForGuid(guid); }
  void storeImage(const QImage& image, const QString& guid) { m_imageCache.storeImage(image, guid); }
  ZPImageCache& imageCache() { return m_imageCache; }

  // What the library asks of its window and of the thumbnail cleaner; filled by the window and
  // the application. Unset hooks do nothing.
  struct DocumentHooks {
    std::function<void(KXDocumentWindowLink*)> clearUndo;
    std::function<void(KXDocumentWindowLink*)> shutDown;
    // Offers the window's Save As (the library can't be saved where it was).
    std::function<void(KXDocumentWindowLink*)> saveAs;
    std::function<void(const QStringList& photoGuids, const QString& thumbnailFolder)> cleanThumbnails;
  };
  static void setDocumentHooks(DocumentHooks hooks);

  // The library's changes as signals (selection, photos, thumbnails, crops, keywords, files).
  ZPLibraryNotifier* notifier() const { return m_notifier.get(); }

  // --- Tree and keywords
  const ZPGroupList& groups() const { return m_groups; }
  ZPGroupList& groups() { return m_groups; }
  // A keyword's id is its position; while the library is open keywords are only appended or
  // replaced, never removed.
  const QStringList& keywords() const { return m_keywords; }
  // For appending or replacing keywords directly (drops the lookup index, rebuilt when needed).
  QStringList& mutableKeywords() {
    m_keywordIndexValid = false;
    return m_keywords;
  }
  // The id of the first keyword equal to the word without regard to case; appended when none.
  qint64 keywordIdForWord(const QString& word);

  // --- Registry of file references
  // One place is one reference however its path is spelt: a path that names a registered
  // reference's file by the same name in the same folder (reached through a linked folder, a bind
  // mount, "..", doubled slashes) finds that reference. A hard link or a symbolic link is another
  // name of the file, a place of its own to the user: it gets a reference of its own, and a photo
  // keeps the name it was added by. The reference for the path, made and registered when there is
  // none.
  std::shared_ptr<ZPFileRef> fileRefForPath(const QString& path);
  std::shared_ptr<ZPFileRef> fileRefForPathIfExists(const QString& path) const;
  // Every registered reference that shows the file at the path by that name: those of the same
  // place, and those of a symbolic link leading to it (directly or through other links), which
  // show whatever that name holds. Other hard links are left out. Empty when the path reaches no
  // file.
  std::vector<std::shared_ptr<ZPFileRef>> fileRefsForFile(const QString& path) const;
  // What a run of look-ups learnt of the folders it met (each folder's device and inode, links
  // followed), so that many files of a few folders cost one look at each folder. Good for one run.
  using FolderIds = QHash<QByteArray, QPair<quint64, quint64>>;
  // Whether the library knows the file at the path: a reference of its place, or of another name
  // of the same file (a hard link, a link to it).
  bool knowsFile(const QString& path, FolderIds* folders = nullptr) const;
  // The program gave a file a new identity or moved one (a save landed over it as a new file, a
  // rename, a move): every open library's index of files is of the files as they were, and is
  // built again when next asked. Any thread (a save lands on its queue).
  static void fileIdentitiesChanged();
  // Whether a photo of the library (in any folder) has the reference.
  bool isFileRefInUse(const ZPFileRef* ref) const;
  // The libraries open now (with or without a window).
  static std::vector<ZPLibrary*> openLibraries();
  // The first registered reference with the GUID (case-sensitive), or null.
  std::shared_ptr<ZPFileRef> fileRefForGuid(const QString& guid) const;
  // Moves a registered reference to a new path (and its registry entry with it).
  void updatePath(const QString& newPath, const std::shared_ptr<ZPFileRef>& ref);
  bool hasFileRefs() const { return !m_fileRefs.isEmpty(); }
  qsizetype fileRefCount() const { return m_fileRefs.size(); }
  // Registers a reference under its path, unless one is registered there already; answers the
  // registered one.
  std::shared_ptr<ZPFileRef> registerFileRef(const std::shared_ptr<ZPFileRef>& ref);
  const QHash<QString, std::shared_ptr<ZPFileRef>>& fileRefs() const { return m_fileRefs; }

  // --- Catalogue
  // Reads a catalogue file. On failure answers false, fills alert (when given) with the alert's
  // title and text and shows it through KXAlertHook; what was read stays in the library. The
  // file read becomes the one a save may make the backup (saveLibrary).
  bool readLibrary(const QString& path, ZPAlertText* alert = nullptr);
  // The same for a catalogue already in memory (pasted or generated text).
  bool readLibraryText(const QString& xml, ZPAlertText* alert = nullptr);
  // Numbers everything for a save: signals saving(), clears every save index, then
  // numbers groups, folders, photos, references and keywords in catalogue order.
  void scanPhotos(ZPSaveSequencer& sequencer);
  // The whole catalogue text of the library as it is now.
  QString catalogueText();
  // Writes the catalogue into the folder (ZPCatalogueFile: the previous one stays as the backup,
  // a failed write leaves the previous one in place). A "Photo.xml" that is not the catalogue
  // this library read or wrote last (one that failed to read) is kept aside instead of
  // becoming the backup.
  bool saveLibrary(const QString& folder, bool inPlace, KXError* error);
  // Identifies this library object in the photo copy form ("source").
  QString sourceText() const;

  // What the library's window shows, as the catalogue's "window" element keeps it.
  struct WindowState {
    std::optional<QRectF> frame;  // none: not kept (a zoomed window)
    std::shared_ptr<ZPFolder> folder;
    std::shared_ptr<ZPPhoto> photo;
    ZPIndexSet selection;  // in the folder
    quint64 split0 = 0;
    quint64 split1 = 0;
  };
  // The window showing the library supplies its state; without one the library writes the
  // state it holds (as read from the catalogue).
  using WindowStateSource = std::function<WindowState()>;
  void setWindowStateSource(WindowStateSource source) { m_windowStateSource = std::move(source); }
  // Writes the "window" element (the only writer of it). A folder or photo no longer in the tree
  // has no save number and is left out, with the selection that belongs to it.
  void writeWindowState(KXXmlEncoder& encoder) const;

  // Clears every object's pointer to this library (the library is closing).
  void shutDownContents();

  // --- State the catalogue carries
  const QString& cacheFolderName() const { return m_cacheFolderName; }
  void setCacheFolderName(const QString& name) { m_cacheFolderName = name; }
  bool thumbnailsInPackage() const { return m_thumbnailsInPackage; }
  void setThumbnailsInPackage(bool inPackage) { m_thumbnailsInPackage = inPackage; }
  quint64 split0Position() const { return m_split0Position; }
  void setSplit0Position(quint64 p) { m_split0Position = p; }
  quint64 split1Position() const { return m_split1Position; }
  void setSplit1Position(quint64 p) { m_split1Position = p; }
  const std::optional<QRectF>& windowFrame() const { return m_windowFrame; }
  void setWindowFrame(const std::optional<QRectF>& frame) { m_windowFrame = frame; }
  qint64 selectedFolderIndex() const { return m_selectedFolderIndex; }
  void setSelectedFolderIndex(qint64 index) { m_selectedFolderIndex = index; }
  const std::shared_ptr<ZPFolder>& selectedFolder() const { return m_selectedFolder; }
  void setSelectedFolder(std::shared_ptr<ZPFolder> folder) { m_selectedFolder = std::move(folder); }
  qint64 selectedPhotoIndex() const { return m_selectedPhotoIndex; }
  void setSelectedPhotoIndex(qint64 index) { m_selectedPhotoIndex = index; }
  const std::shared_ptr<ZPPhoto>& selectedPhoto() const { return m_selectedPhoto; }
  void setSelectedPhoto(std::shared_ptr<ZPPhoto> photo) { m_selectedPhoto = std::move(photo); }
  const ZPIndexSet& selection() const { return m_selection; }
  void setSelection(const ZPIndexSet& selection) { m_selection = selection; }
  // GUIDs of the photos read by the last catalogue read (for the thumbnail cleaner).
  const QStringList& photoGuids() const { return m_photoGuids; }
  void clearPhotoGuids() { m_photoGuids.clear(); }
  // References in catalogue order, present only during and right after a read.
  const ZPFileRefList& orderedFileRefs() const { return m_orderedFileRefs; }
  void clearOrderedFileRefs() { m_orderedFileRefs.clear(); }

 private:
  bool readCatalogue(KXXmlDecoder& decoder, ZPAlertText* alert);
  bool readSelectionState(KXXmlDecoder& decoder);
  bool readFileRefs(KXXmlDecoder& decoder);
  // Waits for the references of "files" being checked side by side, registers them in catalogue
  // order and points the photos read meanwhile at the registered ones.
  void finishFileRefs(ZPPhotoList& photos);
  // One log line for the references that found no file: how many, and the first few paths.
  static void logLostFileRefs(const ZPFileRefList& refs);
  // sameAs: for each keyword read, the id of the keyword it is (its own, or an earlier one's when
  // trimming its invisible edges made it that keyword).
  bool readKeyWords(KXXmlDecoder& decoder, std::vector<qint64>* sameAs);
  // Keywords that trimming made another keyword leave the list; the photos read take that one.
  void joinTrimmedKeywords(const std::vector<qint64>& sameAs, const ZPPhotoList& photos);
  bool readPhotos(KXXmlDecoder& decoder, ZPPhotoList& photos);
  bool readStructure(KXXmlDecoder& decoder, const ZPPhotoList& photos);
  void saveFileRefs(KXXmlEncoder& encoder, const ZPSaveSequencer& sequencer) const;
  void saveKeywords(KXXmlEncoder& encoder, const ZPSaveSequencer& sequencer) const;

  // First, so it outlives everything else the library holds while the library goes.
  std::unique_ptr<ZPLibraryNotifier> m_notifier = std::make_unique<ZPLibraryNotifier>(this);
  ZPGroupList m_groups;
  QStringList m_keywords;
  // Case-folded keyword -> id of its first occurrence, so typed and pasted keywords are found
  // without comparing against the whole list.
  QHash<QString, qint64> m_keywordIndex;
  bool m_keywordIndexValid = false;
  qsizetype m_keywordIndexedCount = 0;                                  // the list's length the index describes
  QHash<QString, std::shared_ptr<ZPFileRef>> m_fileRefs;                // by path
  mutable QHash<QString, std::shared_ptr<ZPFileRef>> m_fileRefsByGuid;  // first registered per GUID
  mutable bool m_fileRefsByGuidBuilt = false;
  // Registered references by their file's place (the device and inode of the folder that holds it
  // once every link on the way is followed, and its own name there, a last link not followed), and
  // by the file itself (its device and inode), built when first asked (each file looked at once)
  // and again after the program changed any file's identity; an entry is checked again before
  // use, for what changed outside the program.
  using FileIdentity = QPair<QPair<quint64, quint64>, QByteArray>;
  using FileId = QPair<quint64, quint64>;
  mutable QMultiHash<FileIdentity, std::shared_ptr<ZPFileRef>> m_fileRefsByIdentity;
  mutable QMultiHash<FileId, std::shared_ptr<ZPFileRef>> m_fileRefsByFile;
  mutable bool m_fileRefsByIdentityBuilt = false;
  // The program's count of identity changes (fileIdentitiesChanged) the index was built at.
  mutable quint64 m_fileRefsByIdentityGeneration = 0;
  static quint64 fileIdentityGeneration();
  static bool fileIdentity(const QString& path, FileIdentity* identity, FileId* file = nullptr,
                           FolderIds* folders = nullptr);
  void buildIdentityIndex() const;
  void indexIsCurrent() const;
  // The registered references of the place, each checked against the file as it is now.
  std::vector<std::shared_ptr<ZPFileRef>> fileRefsAt(const FileIdentity& identity) const;
  // The registered references whose file is `file` now, by any name.
  std::vector<std::shared_ptr<ZPFileRef>> fileRefsOfFile(const FileId& file) const;
  ZPFileRefList m_orderedFileRefs;
  ZPFileRefList m_pendingFileRefs;            // read, being checked, not registered yet
  std::shared_ptr<WorkQueue> m_fileRefQueue;  // checks them while the photos are read
  QStringList m_photoGuids;
  QString m_cacheFolderName;
  bool m_thumbnailsInPackage = false;
  quint64 m_split0Position = 0;
  quint64 m_split1Position = 0;
  std::optional<QRectF> m_windowFrame;
  qint64 m_selectedFolderIndex = -1;
  std::shared_ptr<ZPFolder> m_selectedFolder;
  qint64 m_selectedPhotoIndex = -1;
  std::shared_ptr<ZPPhoto> m_selectedPhoto;
  ZPIndexSet m_selection;
  WindowStateSource m_windowStateSource;
  quint64 m_sourceToken = newSourceToken();
  static quint64 newSourceToken();

  // Document state (ZPLibraryDocument.cpp).
  void resetContents();
  // Swaps the locator store while no worker uses it; the old one is saved and closed afterwards.
  void replaceLocatorManager(std::unique_ptr<ZPLocatorManager> store);
  std::shared_ptr<ZPLibraryLink> m_link = std::make_shared<ZPLibraryLink>(this);
  std::unique_ptr<ZPLocatorManager> m_locatorManager;
  ZPImageCache m_imageCache;
  QString m_cacheFolder;
  bool m_builtin = false;
  bool m_removeBuiltin = false;
  // The catalogue file this library was read from or written to last: the only one a save
  // may turn into the backup.
  ZPCatalogueFile::Stamp m_catalogueStamp;
  QString m_builtinFolderSaved;  // the built-in folder while a Save As of it runs
  // Where the library keeps its thumbnails, and the catalogue it wrote last. A Save As chooses
  // them for the new place and holds them in m_saveAsOutcome until the saved package is the
  // library's own.
  struct SaveAsOutcome {
    QString cacheFolder;
    QString cacheFolderName;
    bool thumbnailsInPackage = false;
    bool privateDocument = false;
    ZPCatalogueFile::Stamp catalogueStamp;
  };
  std::optional<SaveAsOutcome> m_saveAsOutcome;
  void takeSaveAsOutcome(const SaveAsOutcome& outcome);
};
