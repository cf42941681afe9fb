#pragma once

#include "KXDocumentWC.h"
#include "ZPImageView.h"
#include "ZPLibrary.h"
#include "ZPThumbnailView.h"
#include "ZPWindowContext.h"
#include "ZPWindowDetail.h"
#include "ZPWindowEffects.h"
#include "ZPWindowParts.h"
#include "ZPWindowUndo.h"

#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class KXView;
class KXXmlEncoder;
class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QScrollArea;
class QSplitter;
class QToolButton;
class ZPDetailController;
class ZPFileRef;
class ZPFolder;
class ZPGroup;
class ZPIndexSet;
class ZPNavigatorModel;
class ZPOutlineView;
class ZPPhoto;

// The window of one library: left to right in one splitter the navigator (groups and folders),
// the thumbnail grid of the selected folder and the image view of the selected photo, with a
// back/forward control above the navigator that walks the history of shown folders. It keeps
// the pane sizes within their limits, the title, the selection announcement, and writes the
// window's state into the library's catalogue and restores it from there.
class ZPWindowController : public KXDocumentWC, public ZPWindowContext {
  Q_OBJECT
 public:
  // Pane limits, in pixels.
  static constexpr int kNavigatorMin = 200;
  static constexpr int kNavigatorMax = 320;
  static constexpr int kGridMin = 153;
  static constexpr int kGridMax = 1000;
  static constexpr int kImageMin = 120;
  static constexpr int kDefaultGridWidth = 333;

  ZPWindowController();
  ~ZPWindowController() override;

  ZPLibrary* library() const override;
  KXDocumentWindow* window() const override { return KXDocumentWC::window(); }
  ZPWindowUndo& undo() const override { return *m_parts.undo; }
  QObject* lifetime() const override { return const_cast<ZPWindowController*>(this); }

  QSplitter* paneSplitter() const { return m_paneSplitter; }
  ZPOutlineView* outline() const { return m_outline; }
  ZPNavigatorModel* navigatorModel() const { return m_navigatorModel; }
  QToolButton* backButton() const { return m_backButton; }
  QToolButton* forwardButton() const { return m_forwardButton; }
  ZPThumbnailView* thumbnailView() const { return m_thumbnailView; }
  ZPImageView* imageView() const { return m_imageView; }

  // Hooks of the document window.
  QString defaultFileName() override;
  QString nameForSave() override;
  QString preferredExtension() override;
  void printOperationWasRun() override;
  // Save As over something that is not a library asks first and puts it in the Trash.
  bool makeRoomToSave(const QString& path) override;
  // A photo still being saved is written and finished first: the library hears of it before
  // it is asked whether it has changes.
  bool windowShouldClose(QObject* sender) override;
  void windowWillClose() override;
  // The keyboard focus doesn't stay in the detail panel while the window is in the background:
  // coming back, keys go to the grid.
  void windowDidResignMain() override;
  // Coming to the front: the photos in sight show their files as they are now (ZPPictureRequest::freshen).
  void windowDidBecomeMain() override;

  // Called once the library is loaded: fills the navigator, sets the window frame (or zooms
  // the window) and restores the stored state 0.2 s later.
  void prepareToShow();
  void restoreState();
  // Whether the window, just shown, has still to restore its stored state: until then it shows
  // no folder yet, so what is handed to it waits for stateRestored().
  bool isRestoringState() const { return m_restoringState; }
  // What the window shows, for the catalogue's "window" element.
  ZPLibrary::WindowState windowState() const;
  void shutDown();

  // Reloads the navigator with each container's open or closed state, then selects the item.
  void resetList(ZPGroup* item) override;
  void postSelectionChange(const std::shared_ptr<ZPPhoto>& photo) override;
  // Once the library is read: the files of its cropped photos may hold pictures of other sizes
  // than the crops were cut on (changed while the library was closed). Their sizes are read off
  // the main thread, files that are lost not at all, and each crop is fitted to its file's picture
  // (ZPPhoto::fitCropToFile); crops of older catalogues cut to their pictures are logged in one line.
  void fitCropsToFiles();
  // The library's photoForced: shows the folder holding the photo and selects the photo in it.
  void forcePhotoSelected(ZPPhoto* photo);
  // The library's photoSelected: the photo (or none) the window shows, and the title.
  void photoWasSelected(ZPPhoto* photo);
  const std::shared_ptr<ZPPhoto>& detailPhoto() const override { return m_detailPhoto; }
  QString baseWindowTitle() const;
  void updateTitle() override;
  static QObject* controllerForView(QWidget* view);
  // The library of the photo window holding the view, or null when the view is in no photo window.
  static ZPLibrary* libraryForView(QWidget* view);
  static ZPGroup* groupForFolder(ZPGroup* folderOrGroup);

  // The folder the grid shows, or null.
  ZPFolder* shownFolder() const override { return m_shownFolder.get(); }
  const std::shared_ptr<ZPFolder>& sharedShownFolder() const override { return m_shownFolder; }
  ZPGroup* selectedNavigatorItem() const override;
  // The navigator's selection changed: the grid follows and the folder joins the history.
  void outlineSelectionDidChange();
  bool renameItem(ZPGroup* item, const QString& name);
  void deleteSelectedNavigatorItem();
  // Edit > Delete acts on the pane that has the keyboard focus: the navigator deletes its selected
  // group or folder; anywhere else it is Delete Photo of the grid's selection.
  bool validateDeleteCommand(QAction* item) const;
  void deleteCommand();
  void deleteFolderFromNavigator(ZPGroup* folder, bool topLevel);
  // Back (0) or Forward (1).
  void navigateFolders(int segment);
  const std::vector<std::shared_ptr<ZPFolder>>& backFolders() const { return m_backFolders; }
  const std::vector<std::shared_ptr<ZPFolder>>& forwardFolders() const { return m_forwardFolders; }
  // Shows the indexes as the grid's selection (and the folder's remembered one).
  void selectInGrid(const ZPIndexSet& selection) override;
  void focusGrid() override;
  void photosChanged() override;
  void redrawGrid() override;
  void showGridSelection() override;
  void clearGridSelection() override;
  void editNavigatorName(ZPGroup* item) override;

  // The crop of the image view.
  bool isCropping() const;
  void cancelCrop();
  void acceptCrop();
  Viewed viewed() const override;
  void endCrop(bool keep) override;
  void startCrop(bool fromStored) override;

  // Pane positions: the navigator's right edge and the grid's right edge.
  int split0() const;
  int split1() const;
  void setInitialSplit();
  // Brings the panes back within their limits: navigator 200 to 320, grid 153 to 1000, image view
  // at least 120 (the grid, then the navigator, give way to it).
  void constrainSplits();

  // The library changed: it is dirty and the window shows it.
  void markDirty() override;

  // The View menu's three toggles (captions, dates, file names) follow the process-wide flags.
  void menuNeedsUpdate(QMenu* menu);

 private:
  void buildWindow();
  void itemCollapsedOrExpanded(const QModelIndex& index, bool closed);
  void applyOpenState(ZPGroup* item);
  void applyNavigatorColors();
  void selectAndCenter(ZPGroup* item);
  void addFolderToNavigator(const std::shared_ptr<ZPFolder>& folder);
  void enableNavigator();
  void splitsChanged();
  std::shared_ptr<ZPFolder> sharedFolder(ZPGroup* item) const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QSplitter* m_paneSplitter = nullptr;
  ZPOutlineView* m_outline = nullptr;
  ZPNavigatorModel* m_navigatorModel = nullptr;
  QWidget* m_folderNavigator = nullptr;
  QToolButton* m_backButton = nullptr;
  QToolButton* m_forwardButton = nullptr;
  QScrollArea* m_thumbnailScroll = nullptr;
  QPointer<ZPThumbnailView> m_thumbnailView;
  QPointer<ZPImageView> m_imageView;
  std::shared_ptr<ZPFolder> m_shownFolder;
  std::shared_ptr<ZPPhoto> m_detailPhoto;
  std::vector<std::shared_ptr<ZPFolder>> m_backFolders;
  std::vector<std::shared_ptr<ZPFolder>> m_forwardFolders;
  bool m_constrainingSplits = false;
  bool m_splitSet = false;
  bool m_preserveForwardStack = false;
  bool m_resettingList = false;
  bool m_restoringState = false;

 public:
  // ---- The parts: each performs its own commands (the command table's rows name their members)
  // and works with its peers through these. Made in the constructor, they live as long as the
  // window's controller; the window lays them out and routes the menus to them.
  const ZPWindowParts& parts() const { return m_parts; }

 Q_SIGNALS:
  // An import ended: whether the library changed.
  void importFinished(bool imported);
  // The folder and photo the window was left on are shown again (or there were none).
  void stateRestored();

 public:
  // ---- Undo (ZPWindowUndo, the context's undo(): its history, the kinds and names of its steps,
  // and its logic). Every change a person makes to the library's structure or to a photo's own
  // settings is undoable; the step types are ZPWindowUndo's, named here too for the window's callers.
  using UndoKind = ZPWindowUndo::UndoKind;
  using UndoName = ZPWindowUndo::UndoName;
  using enum ZPWindowUndo::UndoKind;
  using enum ZPWindowUndo::UndoName;
  using UndoPhoto = ZPWindowUndo::UndoPhoto;
  using UndoAllGroupsDeep = ZPWindowUndo::UndoAllGroupsDeep;
  using UndoContainerFolders = ZPWindowUndo::UndoContainerFolders;
  using UndoAllGroupsShallow = ZPWindowUndo::UndoAllGroupsShallow;
  using UndoFolderPhotos = ZPWindowUndo::UndoFolderPhotos;
  using UndoContainer = ZPWindowUndo::UndoContainer;
  using UndoStep = ZPWindowUndo::UndoStep;
  static QString undoNameText(qint32 name) { return ZPWindowUndo::undoNameText(name); }

 private:
  // The window's context, given to every part as it is made; the parts' one owner. The history
  // among them holds model objects: it is destroyed before the library the window owns.
  ZPWindowParts m_parts;

  // After an undo or redo swapped part of the tree: the history, the shown folder and the detail
  // photo name objects in the tree again (found by GUID, or dropped).
  void refindAfterUndo(const ZPWindowUndo::Refind& refind);

 public:
  // ---- The command table (ZPWindowControllerCommands.cpp)
  //
  // One row per command: its name, menu title, shortcut, enabling rule, the member that performs
  // it (the window's, or a part's: the row runs it on that part) and its place in the menus; a new
  // command adds its row there, and a new command of a part is that row and the part's member. A
  // menu item names its
  // command by objectName ("toggleMark:", "sortFolder:") and carries its variant, where it has
  // one, in the property "tag" (sort key, crop size, column count, extract mode, marked or
  // unmarked).
  //
  // The menus a row can place its items in; the application makes the menus and its own items.
  enum class CommandMenu { None, File, Edit, Photos, Folder, View, Effects };
  static constexpr int kAllCommandGroups = -1;
  // Adds the items of the rows placed in the menu, of all its groups or only of `group`, as the
  // rows give them (one per variant, tagged in order), in the table's order: a separator goes
  // between groups and before the first when the menu already has items, and a row naming a
  // submenu goes into one of that title. A row of the advanced mode only is left out of the
  // other; items the application makes (the effect sets) are left to it. They run through the
  // window.
  void addCommandItems(QMenu* menu, CommandMenu place, int group = kAllCommandGroups);
  // The table's command names, in its order; whether a command has menu items (the rest are
  // asked for by name only).
  static QStringList commandNames();
  static bool commandHasMenuItems(const QString& name);
  // Enables the item by its command's rule and sets its title and check mark; true for a name
  // the table lacks.
  bool validateMenuItem(QAction* item);
  // Runs the item's command (by objectName and tag) when its rule allows; false for a command
  // this window lacks or doesn't perform.
  bool performMenuItem(QAction* item);

  // ---- What the commands act on (ZPWindowControllerActions.cpp): the parts read them through
  // the context. The grid's selected indexes in the shown folder, ascending; the photos at them.
  std::vector<std::size_t> selectedIndexes() const override;
  ZPPhotoList selectedPhotos() const override;

  // Widens the grid pane to show that many columns: the window lays out its panes.
  void setColumnCount(int columns);
  // Refused commands beep, as does a search that finds nothing, through the window's beeper.
  void commandBeep() override;
  bool photosMayChange(const ZPPhotoList& photos) override;

 public:
  // The document window's own answer, for the parts and their sheets.
  bool isClosing() const override { return KXDocumentWC::isClosing(); }
  // A folder moved in the tree leaves the back and forward history (deleteFolderFromNavigator).
  void forgetFolderHistory(ZPGroup* folder) override;

  // ---- What the window does outside itself (ZPWindowEffects.h): one object of each kind does the
  // real thing; a headless run puts its own in (null puts the real one back). The print panels are
  // the print part's (ZPWindowPrint::setPanels), Cut's copier the photos part's.
  void setBeeper(ZPBeeper* beeper);
  void setCopier(ZPCopier* copier);

 private:
  ZPBeeper* m_beeper = &ZPBeeper::system();
};
