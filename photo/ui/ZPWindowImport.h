#pragma once

#include "KXJobProgress.h"
#include "ZPImportOperation.h"
#include "ZPWindowUndo.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class ZPFolder;
class ZPGroup;
class ZPPhoto;
class ZPWindowContext;

// The imports of one library window. Image files and folders enter the library through one
// path: the paths are listed and their headers read on a worker, behind a window-modal progress
// dialog with Cancel (which changes nothing); then the library changes once, on the main thread,
// as one undo step, and the new photos are selected. A request made while another import runs
// waits for it. The window owns it and hands it its context; the command table's import rows, and
// the pasteboard and trash when they add photos, come here. An import that ends tells the window
// through `finished`, which the window passes on as its own signal.
class ZPWindowImport : public QObject {
  Q_OBJECT
 public:
  explicit ZPWindowImport(ZPWindowContext& context);
  ~ZPWindowImport() override;
  ZPWindowImport(const ZPWindowImport&) = delete;
  ZPWindowImport& operator=(const ZPWindowImport&) = delete;

  // Add Files and Add Folder: an open panel as a sheet, then the import.
  void addFiles();
  void addFolder();
  // Files and folders (paths or file URLs) into the folder (null: the shown folder, else one
  // chosen or made) after the index (-1: at the end); folders become subfolders. False when
  // nothing was started (no paths, a locked library).
  bool openFiles(const QStringList& paths, ZPGroup* folder, qint64 index, qint32 undoName);
  // A directory as a new folder of the parent (group or folder; null: chosen or made).
  bool importFolder(const QString& path, ZPGroup* parent, qint32 undoName, bool alertIfEmpty);
  // Inserts photos into the folder (null: chosen or made) after the index (-1: at the end) as
  // one step; the inserted range is selected. False when refused.
  bool addPhotos(const ZPPhotoList& photos, ZPFolder* folder, qint64 index, qint32* undoName);
  // The folder new photos go to when none is given: the shown folder (the index becomes its
  // first selected photo), the navigator's folder, else the last folder of the selected or last
  // group, made as "New Folder" in a "New Group" as needed (each registered under the name,
  // which then becomes kUndoAlreadyRegistered). Null when refused.
  ZPFolder* selectOrCreateFolder(bool* created, qint64* index, qint32* undoName);
  bool isImporting() const { return m_import != nullptr; }
  void cancelImport();
  QProgressDialog* progressDialog() const { return m_importProgress; }
  // The window is closing: an import under way ends unseen and queued ones are dropped.
  void shutDown();
  // How long a walk runs before its progress sheet appears (tests show it at once with 0).
  static void setSheetDelay(int ms);

 Q_SIGNALS:
  // An import ended: whether the library changed.
  void finished(bool imported);

 private:
  using enum ZPWindowUndo::UndoName;
  using UndoName = ZPWindowUndo::UndoName;
  using UndoAllGroupsDeep = ZPWindowUndo::UndoAllGroupsDeep;
  using UndoAllGroupsShallow = ZPWindowUndo::UndoAllGroupsShallow;
  using UndoContainerFolders = ZPWindowUndo::UndoContainerFolders;
  using UndoFolderPhotos = ZPWindowUndo::UndoFolderPhotos;

  struct Request {
    bool asFolder = false;
    QStringList paths;
    std::weak_ptr<ZPGroup> target;  // the folder (files) or the parent (a folder import)
    qint64 index = -1;
    qint32 undoName = kAddPhoto;
    bool alertIfEmpty = true;
  };
  bool queueImport(Request request);
  void startNextImport();
  void finishImport(const Request& request, const ZPImportScanResult& result);
  std::shared_ptr<ZPFolder> buildImportedFolder(const ZPImportDirectory& directory, ZPGroup* parent);
  void fillImportedFolder(ZPFolder& folder, const ZPImportDirectory& directory);
  std::shared_ptr<ZPPhoto> importedPhoto(const ZPImportItem& item);
  void showImportResult(ZPFolder* folder, std::size_t first, std::size_t count);
  qint64 gridFirstSelected() const;
  bool libraryLocked() const;

  ZPWindowContext& m_context;
  std::unique_ptr<ZPImportOperation> m_import;
  Request m_importRequest;
  std::deque<Request> m_importQueue;
  QPointer<KXJobProgress> m_importProgress;
};
