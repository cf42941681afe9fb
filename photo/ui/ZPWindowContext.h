#pragma once

#include "ZPPhoto.h"

#include <QRectF>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KXDocumentWindow;
class KXFilePanel;
struct KXFilePanelRequest;
class QObject;
class QString;
class QWidget;
class ZPFolder;
class ZPGroup;
class ZPIndexSet;
class ZPLibrary;
class ZPThumbnailView;
class ZPWindowUndo;

// What the parts of a library window (import, pasteboard, trash, undo, print, find, detail,
// e-mail, folders, photos, picture, files, and the sheets they open) see of the window: the
// library, the folder shown and the photos selected in it, the undo history, the window sheets go
// on, and the few ways to show a change. The window implements it. A part holds this and the peers it works with, never
// the window itself nor its views: what a part may read or ask of the window is written here, and the window decides
// how its grid and image view show it.
class ZPWindowContext {
 public:
  // The library the window shows; never null while the window is open.
  virtual ZPLibrary* library() const = 0;
  // The window sheets and alerts go on; null before the window is made.
  virtual KXDocumentWindow* window() const = 0;
  // The undo history every change registers with first.
  virtual ZPWindowUndo& undo() const = 0;
  // The window's controller object: a part, sheet or queued call that may outlive the window keeps
  // a QPointer to it and does nothing once it is gone.
  virtual QObject* lifetime() const = 0;
  // A file panel as a sheet on the window: `prepare` sets the panel up before it shows, and
  // `chosen` gets the chosen paths (none for Cancel) only while the window is still there.
  void beginFileSheet(const KXFilePanelRequest& request, const std::function<void(KXFilePanel& panel)>& prepare,
                      std::function<void(const QStringList& paths)> chosen);

  // ---- What is shown and selected
  // The folder the grid shows, or null.
  virtual ZPFolder* shownFolder() const = 0;
  virtual const std::shared_ptr<ZPFolder>& sharedShownFolder() const = 0;
  // The photo the image view and the detail panel show, or null.
  virtual const std::shared_ptr<ZPPhoto>& detailPhoto() const = 0;
  // The grid's selected indexes in the shown folder, ascending; the photos at them.
  virtual std::vector<std::size_t> selectedIndexes() const = 0;
  virtual ZPPhotoList selectedPhotos() const = 0;
  // Shows the indexes as the grid's selection (and the folder's remembered one).
  virtual void selectInGrid(const ZPIndexSet& selection) = 0;
  // The grid takes the keyboard focus: what a command found or added is shown there.
  virtual void focusGrid() = 0;
  // The photos of a folder changed in place (inserted or moved without a new tree): the grid shows
  // them again.
  virtual void photosChanged() = 0;
  // The photo the window now shows (the library signals photoSelected for it).
  virtual void postSelectionChange(const std::shared_ptr<ZPPhoto>& photo) = 0;
  // Every grid that shows the library's photos (the window's, a dialog's) shows their files as
  // they are now: the cells it draws are freshened as they are drawn. The connection lasts while
  // both the grid and the window do.
  void showFilesAsTheyAre(ZPThumbnailView* grid);
  // Photos are selected and the library can be changed: the rule of the commands that change the
  // selected photos.
  bool canChangeSelectedPhotos() const;
  // The grid draws its photos again (a mark, crop or effect changed), without reloading them.
  virtual void redrawGrid() = 0;
  // The grid scrolls its selection into view.
  virtual void showGridSelection() = 0;
  // The grid shows no photo selected (selectInGrid with none would keep the first).
  virtual void clearGridSelection() = 0;

  // ---- The image view
  // What it shows: its photo (or null) and, while a crop is drawn on it, the rectangle so far.
  struct Viewed {
    std::shared_ptr<ZPPhoto> photo;
    std::optional<QRectF> crop;
  };
  virtual Viewed viewed() const = 0;
  // Ends a crop drawn on it: keep stores the rectangle (as an undo step) when one is under way;
  // otherwise the view shows the photo's own crop again.
  virtual void endCrop(bool keep) = 0;
  // Starts a crop on its photo: of the photo's stored rectangle, or (fromStored false) of the chosen
  // proportion.
  virtual void startCrop(bool fromStored) = 0;

  // ---- The navigator and the tree
  // Reloads the navigator, then selects the item (null: keeps the selection where it can).
  virtual void resetList(ZPGroup* item) = 0;
  // The navigator's selected group or folder, or null.
  virtual ZPGroup* selectedNavigatorItem() const = 0;
  // The navigator starts editing the item's name (a new group or folder is named at once).
  virtual void editNavigatorName(ZPGroup* item) = 0;
  // (Lookups in the library's tree need only the library: ZPLibraryTree.)

  // ---- The window's state the import, pasteboard, trash and find parts also read or keep
  // True once the window's close handling has run: no new sheet opens on it, and the panes
  // register no more steps.
  virtual bool isClosing() const = 0;
  // The folder left its place in the tree: the back and forward history forget it and its subfolders.
  virtual void forgetFolderHistory(ZPGroup* folder) = 0;

  // ---- Marks of a change
  // The library changed outside the undo history: it is dirty and the window shows it.
  virtual void markDirty() = 0;
  // A refused command, or a search that found nothing.
  virtual void commandBeep() = 0;
  // The window's title names the library, the folder shown and the photo (and the lock) again:
  // after the library's own title was set (its lock read again), which names the library alone.
  virtual void updateTitle() = 0;

  // ---- A photo whose own file is being written
  // Whether the photos' crops and effects, their files (names, dates, the Trash) and copies of
  // them may change or be made now: not while a save is writing over the file of one of them
  // (ZPFileRef::isBeingRewritten). The window then holds until the file has landed, saying so,
  // and the caller changes nothing.
  virtual bool photosMayChange(const ZPPhotoList& photos) = 0;

  // The library window holding the view, or the window itself (a tab group stands for its current
  // page); null when it is in no library window.
  static ZPWindowContext* forView(QWidget* view);

 protected:
  ~ZPWindowContext() = default;
};
