#include "ZPWindowController.h"

#include "Defaults.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXNotifications.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "KXView.h"
#include "KXXmlEncoder.h"
#include "NotificationCenter.h"
#include "ZPAppController.h"
#include "ZPAppSettings.h"
#include "ZPCatalogueTags.h"
#include "ZPDetailController.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGeometryText.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPPictureRequest.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPWindowDetail.h"
#include "ZPWindowEmail.h"
#include "ZPWindowFind.h"
#include "ZPWindowImport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowPicture.h"
#include "ZPWindowPrint.h"
#include "ZPWindowSave.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProgressDialog>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <limits>
#include <unordered_map>

ZPWindowController::ZPWindowController() : KXDocumentWC(std::make_unique<ZPLibrary>()), m_parts(*this) {
  // What the parts tell the window: an import ended (passed on as the window's own signal), a
  // print job ended (for a pending open-or-print request), and an undo or redo swapped part of the
  // tree (the window finds again what it remembers; after a change of the tree's structure the
  // grid shows the navigator's selection again).
  connect(m_parts.import.get(), &ZPWindowImport::finished, this, &ZPWindowController::importFinished);
  connect(m_parts.undo.get(), &ZPWindowUndo::swapped, this, &ZPWindowController::refindAfterUndo);
  connect(m_parts.undo.get(), &ZPWindowUndo::structureSwapped, this, &ZPWindowController::outlineSelectionDidChange);
  connect(m_parts.print.get(), &ZPWindowPrint::printEnded, this, [this](bool ok) {
    if (appDelegate()) appDelegate()->replyToOpenOrPrint(ok ? KXPrintReply::Success : KXPrintReply::Failure);
  });
  buildWindow();
  library()->setWindowStateSource([this] { return windowState(); });
  connect(library()->notifier(), &ZPLibraryNotifier::photoSelected, this, &ZPWindowController::photoWasSelected);
  connect(library()->notifier(), &ZPLibraryNotifier::photoForced, this, &ZPWindowController::forcePhotoSelected);
  NotificationCenter::defaultCenter().addObserver(
      KXNotification::kDocumentRename, doc(), [this](const Notification&) { updateTitle(); }, this);
}

ZPWindowController::~ZPWindowController() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  shutDown();
}

ZPLibrary* ZPWindowController::library() const { return static_cast<ZPLibrary*>(doc()); }

// ---- Window

void ZPWindowController::buildWindow() {
  KXDocumentWindow* w = window();
  w->setObjectName(QStringLiteral("MainWindow"));
  w->setMinimumSize(kNavigatorMin + kGridMin + kImageMin + 40, 360);

  m_paneSplitter = new QSplitter(Qt::Horizontal, w);
  m_paneSplitter->setObjectName(QStringLiteral("paneSplitter"));
  m_paneSplitter->setChildrenCollapsible(false);

  // Navigator pane: the back/forward control centred above the outline.
  auto* navigatorPane = new QWidget(m_paneSplitter);
  navigatorPane->setMinimumWidth(kNavigatorMin);
  navigatorPane->setMaximumWidth(kNavigatorMax);
  auto* navigatorLayout = new QVBoxLayout(navigatorPane);
  navigatorLayout->setContentsMargins(0, 4, 0, 0);
  navigatorLayout->setSpacing(4);
  m_folderNavigator = new QWidget(navigatorPane);
  auto* historyLayout = new QHBoxLayout(m_folderNavigator);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  historyLayout->setSpacing(0);
  m_backButton = new QToolButton(m_folderNavigator);
  m_backButton->setArrowType(Qt::LeftArrow);
  m_backButton->setToolTip(QStringLiteral("Back"));
  m_forwardButton = new QToolButton(m_folderNavigator);
  m_forwardButton->setArrowType(Qt::RightArrow);
  m_forwardButton->setToolTip(QStringLiteral("Forward"));
  historyLayout->addStretch(1);
  historyLayout->addWidget(m_backButton);
  historyLayout->addWidget(m_forwardButton);
  historyLayout->addStretch(1);
  navigatorLayout->addWidget(m_folderNavigator);
  connect(m_backButton, &QToolButton::clicked, this, [this] { navigateFolders(0); });
  connect(m_forwardButton, &QToolButton::clicked, this, [this] { navigateFolders(1); });

  m_navigatorModel = new ZPNavigatorModel(this);
  m_navigatorModel->setLibrary(library());
  m_navigatorModel->setRenameHandler([this](ZPGroup* item, const QString& name) { return renameItem(item, name); });
  m_outline = new ZPOutlineView(this, navigatorPane);
  m_outline->setObjectName(QStringLiteral("outline"));
  m_outline->setModel(m_navigatorModel);
  m_outline->setFrameShape(QFrame::NoFrame);
  m_outline->header()->setStretchLastSection(false);
  m_outline->header()->setSectionResizeMode(ZPNavigatorModel::NameColumn, QHeaderView::Stretch);
  m_outline->header()->setSectionResizeMode(ZPNavigatorModel::CountColumn, QHeaderView::ResizeToContents);
  navigatorLayout->addWidget(m_outline, 1);
  applyNavigatorColors();
  NotificationCenter::defaultCenter().addObserver(
      KXNotification::kDarkMode, nullptr, [this](const Notification&) { applyNavigatorColors(); }, this);
  connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { outlineSelectionDidChange(); });
  connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex& i) { itemCollapsedOrExpanded(i, true); });
  connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex& i) { itemCollapsedOrExpanded(i, false); });

  // The thumbnail grid and the image view come with their own views; these panes hold their places.
  m_thumbnailScroll = new QScrollArea(m_paneSplitter);
  m_thumbnailScroll->setObjectName(QStringLiteral("thumbnailScroll"));
  m_thumbnailScroll->setWidgetResizable(true);
  m_thumbnailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_thumbnailScroll->setMinimumWidth(kGridMin);
  m_thumbnailScroll->setMaximumWidth(kGridMax);
  m_thumbnailView = new ZPThumbnailView;
  m_thumbnailView->setObjectName(QStringLiteral("thumbnailView"));
  m_thumbnailScroll->setWidget(m_thumbnailView);
  m_thumbnailView->awakeFromNib();
  m_thumbnailView->setLibrary(library());
  m_thumbnailView->croppingKeyHandler = [this](QKeyEvent* event) { return HandleCroppingKey(m_thumbnailView, event); };
  connect(m_thumbnailView, &ZPThumbnailView::photoSelectionChanged, this,
          [this](std::shared_ptr<ZPPhoto> first) { postSelectionChange(first); });
  connect(m_thumbnailView, &ZPThumbnailView::deleteRequested, this, [this] { m_parts.photos->deletePhotos(false); });
  connect(m_thumbnailView, &ZPThumbnailView::previewRequested, this, [this] { m_parts.photos->previewSelection(); });
  showFilesAsTheyAre(m_thumbnailView);

  m_imageView = new ZPImageView(m_paneSplitter);
  m_imageView->setObjectName(QStringLiteral("imageView"));
  m_imageView->setMinimumWidth(kImageMin);
  m_imageView->setHooks({[this](const std::shared_ptr<ZPPhoto>& photo) { return m_parts.picture->recordCrop(photo); },
                         [this] { return m_constrainingSplits; }});
  m_imageView->setLibrary(library());
  connect(m_imageView, &ZPImageView::photoDrawn, this,
          [this](const std::shared_ptr<ZPPhoto>& photo) { ZPPictureRequest::freshen({photo}); });

  m_paneSplitter->setStretchFactor(0, 0);
  m_paneSplitter->setStretchFactor(1, 0);
  m_paneSplitter->setStretchFactor(2, 1);
  connect(m_paneSplitter, &QSplitter::splitterMoved, this, [this] { splitsChanged(); });
  m_paneSplitter->installEventFilter(this);
  m_parts.detail->buildDetailPanel(w, m_paneSplitter);
  m_parts.pasteboard->installDropHandlers(*m_navigatorModel, *m_outline);
  // Photos dropped on the grid are moved or copied by the pasteboard; files are imported.
  m_thumbnailView->photoDropHandler = [this](const ZPPhotoList& photos, bool copyFlag, std::int64_t index) {
    return m_parts.pasteboard->dropPhotosOnGrid(photos, copyFlag, index);
  };
  m_thumbnailView->fileDropHandler = [this](const QStringList& paths, std::int64_t index) {
    m_parts.import->openFiles(paths, shownFolder(), index, kAddPhoto);
  };
  enableNavigator();
}

// The navigator is a side bar: its own tint in the light appearance, the panel colour in the dark.
void ZPWindowController::applyNavigatorColors() {
  KXKernel::sharedInstance().evaluateAppearance();
  for (QWidget* pane : {static_cast<QWidget*>(m_outline), m_outline->parentWidget()}) {
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Base, g_outlineViewBackground);
    palette.setColor(QPalette::Window, g_outlineViewBackground);
    pane->setPalette(palette);
    pane->setAutoFillBackground(true);
  }
}

bool ZPWindowController::eventFilter(QObject* watched, QEvent* event) {
  // A window resize moves the panes too; their new places are kept like a drag's.
  if (watched == m_paneSplitter && event->type() == QEvent::Resize)
    QTimer::singleShot(0, this, [this] { splitsChanged(); });
  if (watched == m_parts.detail->detailHost() && event->type() == QEvent::Resize) m_parts.detail->layoutDetailHost();
  return KXDocumentWC::eventFilter(watched, event);
}

// ---- Hooks

QString ZPWindowController::defaultFileName() { return QStringLiteral("Untitled.ZVphoto"); }

QString ZPWindowController::nameForSave() {
  ZPLibrary* lib = library();
  return lib && lib->isBuiltin() ? QStringLiteral("the built-in photo library") : baseWindowTitle();
}

QString ZPWindowController::preferredExtension() { return QStringLiteral("ZVphoto"); }

void ZPWindowController::printOperationWasRun() {}

bool ZPWindowController::makeRoomToSave(const QString& path) {
  // Saved onto its own package, the library replaces itself as a save does.
  if (!QFileInfo(path).isSymLink() && IsSameItem(path, filePath())) return true;
  // What is there stays until the saved library takes its place, which then lets it go.
  return ZPAppController::mayReplaceForLibrary(path, window());
}

bool ZPWindowController::windowShouldClose(QObject* sender) {
  // A photo still being written holds the close, not the window: the close goes on once the file
  // has landed and the library has heard of it, unless the person stops waiting.
  if (m_parts.save->hasPendingSaves()) {
    QPointer<KXDocumentWindow> shown(window());
    m_parts.save->whenSavesLanded([shown] {
      if (shown) shown->close();
    });
    return false;
  }
  return KXDocumentWC::windowShouldClose(sender);
}

void ZPWindowController::windowWillClose() {
  // A save still being written lands before the library goes.
  m_parts.save->finishSaves();
  // The library goes with the window: nothing may reach this controller under its address.
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (ZPLibrary* lib = library()) disconnect(lib->notifier(), nullptr, this, nullptr);
  shutDown();
  KXDocumentWC::windowWillClose();
}

void ZPWindowController::shutDown() {
  if (ZPDetailController* detail = m_parts.detail->detailController()) detail->shutDown();
  m_parts.import->shutDown();
  m_backFolders.clear();
  m_forwardFolders.clear();
  m_shownFolder.reset();
  m_detailPhoto.reset();
  if (m_navigatorModel) m_navigatorModel->setLibrary(nullptr);
  if (m_thumbnailView) {
    m_thumbnailView->setFolder(nullptr);
    m_thumbnailView->setLibrary(nullptr);
  }
  if (library()) library()->setWindowStateSource({});
  if (m_imageView) m_imageView->setLibrary(nullptr);
}

bool ZPWindowController::isCropping() const { return m_imageView && m_imageView->isCropping(); }

void ZPWindowController::cancelCrop() {
  if (m_imageView) m_imageView->cancelCrop();
}

void ZPWindowController::acceptCrop() {
  if (m_imageView) m_imageView->acceptCrop(true);
}

ZPWindowContext::Viewed ZPWindowController::viewed() const {
  Viewed viewed;
  if (!m_imageView) return viewed;
  viewed.photo = m_imageView->photo();
  if (m_imageView->isCropping()) viewed.crop = m_imageView->cropRect();
  return viewed;
}

void ZPWindowController::endCrop(bool keep) {
  if (keep)
    acceptCrop();
  else
    cancelCrop();
}

void ZPWindowController::startCrop(bool fromStored) {
  if (m_imageView) m_imageView->startCrop(fromStored);
}

// ---- Showing and the stored state

// The frame comes from the catalogue: numbers no screen arrangement comes near (or that a
// window's integer geometry can't even hold) are damage, and the window opens zoomed instead.
static bool wcFrameFitsScreens(const QRectF& frame) {
  constexpr double limit = 1000000;
  for (double v : {frame.x(), frame.y(), frame.width(), frame.height()})
    if (!(v > -limit && v < limit)) return false;
  return true;
}

void ZPWindowController::prepareToShow() {
  m_thumbnailView->setLibraryLocked(doc()->isLocked());
  m_thumbnailView->prepareToShow();
  // Only now is the library read: a locked one shows no panes.
  if (ZPDetailController* detail = m_parts.detail->detailController(); detail && detail->propertyView())
    detail->propertyView()->reloadProperties();
  resetList(nullptr);
  m_outline->setCurrentIndex(QModelIndex());
  updateTitle();
  KXDocumentWindow* w = window();
  const std::optional<QRectF>& frame = library()->windowFrame();
  if (!frame || frame->isEmpty() || !wcFrameFitsScreens(*frame)) {
    // Zoomed: the screen's whole work area (also where no window manager maximizes windows).
    if (QScreen* screen = QGuiApplication::primaryScreen())
      w->setGeometry(screen->availableGeometry());
    else
      w->resize(1100, 720);
    w->setWindowState(w->windowState() | Qt::WindowMaximized);
  } else {
    w->setGeometry(frame->toAlignedRect());
  }
  // The panes take the library's stored positions on the next pass of the event loop: only now
  // is the library loaded. Placed any earlier, an event loop run while loading (an alert about
  // the catalogue) would find no stored positions and keep the defaults, which the next save
  // would then write over the stored ones.
  QPointer<ZPWindowController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->setInitialSplit();
  });
  m_restoringState = true;
  QTimer::singleShot(200, this, [self] {
    if (self) self->restoreState();
  });
  fitCropsToFiles();
}

void ZPWindowController::fitCropsToFiles() {
  ZPLibrary* lib = library();
  if (!lib) return;
  // The cropped photos of each file found, by file.
  std::unordered_map<const ZPFileRef*, std::pair<std::shared_ptr<ZPFileRef>, std::vector<std::weak_ptr<ZPPhoto>>>>
      byFile;
  std::function<void(const ZPFolderList&)> collect = [&](const ZPFolderList& folders) {
    for (const std::shared_ptr<ZPFolder>& folder : folders) {
      if (!folder) continue;
      for (const std::shared_ptr<ZPPhoto>& photo : folder->photos()) {
        const std::shared_ptr<ZPFileRef>& ref = photo ? photo->fileRef() : nullptr;
        if (!ref || ref->isFileLost() || photo->cropRect().isEmpty()) continue;
        auto& entry = byFile[ref.get()];
        entry.first = ref;
        entry.second.push_back(photo);
      }
      collect(folder->folders());
    }
  };
  for (const std::shared_ptr<ZPGroup>& group : lib->groups())
    if (group) collect(group->folders());
  if (byFile.empty()) return;
  // What the fit did to the crops, one line per kind for the whole library.
  struct Kind {
    qsizetype count = 0;
    QStringList named;
    void note(const ZPPhoto& photo) {
      if (++count <= 3) named << QLatin1Char('"') + photo.fileRef()->path() + QLatin1Char('"');
    }
    void log(KXLogFormat<QString> one, KXLogFormat<qsizetype, QString> many) {
      if (count == 0) return;
      if (count > 3) named << QStringLiteral("…");
      const QString names = named.join(QStringLiteral(", "));
      if (count == 1)
        LogString(one, names);
      else
        LogString(many, count, names);
    }
  };
  struct Pass {
    std::size_t pending = 0;
    Kind cut, moved, turned;
    // One fit ended (a crop whose picture's pixels turned may wait for a look at its thumbnail).
    void fitted(const ZPPhoto& photo, ZPPhoto::CropFit fit) {
      if (fit == ZPPhoto::CropFit::Cut) cut.note(photo);
      if (fit == ZPPhoto::CropFit::Scaled) moved.note(photo);
      if (fit == ZPPhoto::CropFit::Turned) turned.note(photo);
      ended();
    }
    // A file's fits or one photo's ended: the last logs the pass.
    void ended() {
      if (--pending != 0) return;
      cut.log("1 crop lay outside its photo's picture and was cut to it: %@",
              "%d crops lay outside their photos' pictures and were cut to them: %@");
      moved.log("1 crop was fitted to its photo's picture of another size: %@",
                "%d crops were fitted to their photos' pictures of another size: %@");
      turned.log("1 crop was turned with its photo's picture: %@",
                 "%d crops were turned with their photos' pictures: %@");
    }
  };
  auto pass = std::make_shared<Pass>();
  pass->pending = byFile.size();
  for (auto& [key, entry] : byFile) {
    ZPFileRef::requestPhotoSize(
        entry.first,
        [pass, photos = std::move(entry.second)](QSizeF size) {
          for (const std::weak_ptr<ZPPhoto>& weak : photos) {
            const std::shared_ptr<ZPPhoto> photo = weak.lock();
            if (!photo || !photo->fileRef() || photo->fileRef()->isBeingRewritten()) continue;
            ++pass->pending;
            ZPPhoto::fitCropLooking(photo, size, false,
                                    [pass, photo](ZPPhoto::CropFit fit) { pass->fitted(*photo, fit); });
          }
          pass->ended();
        },
        this);
  }
}

void ZPWindowController::restoreState() {
  if (ZPLibrary* lib = library()) {
    if (doc()->isDirty()) doc()->setWindowEdited(true);
    if (std::shared_ptr<ZPFolder> folder = lib->selectedFolder()) {
      resetList(folder.get());
      lib->setSelectedFolder(nullptr);
      if (!lib->selection().isEmpty()) {
        selectInGrid(lib->selection());
        lib->setSelection(ZPIndexSet());
      }
    }
    if (std::shared_ptr<ZPPhoto> photo = lib->selectedPhoto()) {
      postSelectionChange(photo);
      lib->setSelectedPhoto(nullptr);
    }
  }
  m_restoringState = false;
  Q_EMIT stateRestored();
}

ZPLibrary::WindowState ZPWindowController::windowState() const {
  ZPLibrary::WindowState state;
  KXDocumentWindow* w = window();
  if (w && !w->isMaximized()) state.frame = QRectF(w->geometry());
  state.folder = m_shownFolder;
  state.photo = m_detailPhoto;
  if (m_shownFolder) state.selection = m_shownFolder->selection();
  if (ZPLibrary* lib = library()) {
    state.split0 = lib->split0Position();
    state.split1 = lib->split1Position();
  }
  return state;
}

// ---- Title and selection

QString ZPWindowController::baseWindowTitle() const {
  ZPLibrary* lib = library();
  if (!lib || lib->isBuiltin()) return QStringLiteral("Photo");
  const QString base = KXString::fileNameMinusExtension(lib->filePath());
  return base.isEmpty() ? QStringLiteral("Photo") : base;
}

void ZPWindowController::updateTitle() {
  const QString base = baseWindowTitle();
  if (!m_detailPhoto) {
    setWindowTitleText(base);
    return;
  }
  QString fileName;
  if (const std::shared_ptr<ZPFileRef>& ref = m_detailPhoto->fileRef())
    fileName = KXString::fileNameMinusExtension(ref->path());
  const bool locked = doc() && doc()->isLocked();
  setWindowTitleText(QStringLiteral("%1 — %2 — %3%4")
                         .arg(base, m_shownFolder ? m_shownFolder->name() : QString(), fileName,
                              locked ? QStringLiteral(" — [Locked]") : QString()));
}

// The photo announced for this library becomes the one the window shows; the title follows.
void ZPWindowController::photoWasSelected(ZPPhoto* photo) {
  m_detailPhoto.reset();
  auto takeFrom = [this, photo](ZPFolder* folder) {
    if (!folder || m_detailPhoto) return;
    for (const std::shared_ptr<ZPPhoto>& p : folder->photos())
      if (p.get() == photo) m_detailPhoto = p;
  };
  if (photo) {
    takeFrom(m_shownFolder.get());
    takeFrom(ZPLibraryTree::folderForPhoto(library(), photo));
  }
  updateTitle();
}

void ZPWindowController::postSelectionChange(const std::shared_ptr<ZPPhoto>& photo) {
  m_detailPhoto = photo;
  // A file deleted or moved since it was last looked at shows so from the moment its photo is
  // selected (the panes read the flag now); a picture in a cache would otherwise hide it. The
  // size and date the panes show are the file's as it is now, not what was learnt of another
  // one that had the place before (a pipe or a link to a device put there has none), and the
  // thumbnails of the old picture go with it.
  if (photo && photo->fileRef()) {
    const bool wasLost = photo->isFileLost();
    photo->fileRef()->verifyFile();
    if (photo->fileRef()->setFileAttributes()) ZPThumbnails::fileHoldsNoPicture(library(), photo->fileRef().get());
    if (photo->isFileLost() != wasLost && m_thumbnailView) m_thumbnailView->update();
    ZPPictureRequest::freshen({photo});
    // At the first look, the crop is fitted to the picture the file holds (learnt off the main
    // thread when it was never learnt).
    if (!photo->cropRect().isEmpty() && !photo->isFileLost()) {
      std::weak_ptr<ZPPhoto> weak = photo;
      ZPFileRef::requestPhotoSize(
          photo->fileRef(),
          [weak](QSizeF size) {
            const std::shared_ptr<ZPPhoto> shown = weak.lock();
            if (shown && shown->fileRef() && !shown->fileRef()->isBeingRewritten())
              ZPPhoto::fitCropLooking(shown, size, true, [](ZPPhoto::CropFit) {});
          },
          this);
    }
  }
  if (ZPLibrary* lib = library()) Q_EMIT lib->notifier()->photoSelected(photo.get());
}

void ZPWindowController::forcePhotoSelected(ZPPhoto* photo) {
  ZPFolder* folder = ZPLibraryTree::folderForPhoto(library(), photo);
  if (!folder) return;
  folder->enforceVisibility();
  resetList(folder);
  if (m_thumbnailView) m_thumbnailView->setFocus();
  const ZPPhotoList& photos = folder->photos();
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (photos[i].get() == photo) {
      ZPIndexSet selection;
      selection.addIndex(i);
      selectInGrid(selection);
      postSelectionChange(photos[i]);
      break;
    }
}

QObject* ZPWindowController::controllerForView(QWidget* view) { return KXDocumentWC::controllerForWidget(view); }

ZPLibrary* ZPWindowController::libraryForView(QWidget* view) {
  ZPWindowContext* window = ZPWindowContext::forView(view);
  return window ? window->library() : nullptr;
}

ZPGroup* ZPWindowController::groupForFolder(ZPGroup* item) {
  while (item && item->isFolder() && item->parentContainer()) item = item->parentContainer();
  return item;
}

std::shared_ptr<ZPFolder> ZPWindowController::sharedFolder(ZPGroup* item) const {
  if (!item || !item->isFolder() || !item->parentContainer()) return nullptr;
  for (const std::shared_ptr<ZPFolder>& folder : item->parentContainer()->folders())
    if (folder.get() == item) return folder;
  return nullptr;
}

ZPGroup* ZPWindowController::selectedNavigatorItem() const {
  if (!m_outline || !m_outline->selectionModel()) return nullptr;
  const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
}

// ---- Navigator

// A closed container is collapsed; an open one is expanded and its folders follow, last to first.
void ZPWindowController::applyOpenState(ZPGroup* item) {
  const QModelIndex index = m_navigatorModel->indexForItem(item);
  if (item->isClosed()) {
    m_outline->collapse(index);
    return;
  }
  m_outline->expand(index);
  const ZPFolderList& folders = item->folders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) applyOpenState(it->get());
}

void ZPWindowController::selectAndCenter(ZPGroup* item) {
  const QModelIndex index = m_navigatorModel->indexForItem(item);
  if (!index.isValid()) return;
  m_outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_outline->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ZPWindowController::resetList(ZPGroup* item) {
  if (!library()) return;
  m_resettingList = true;
  m_navigatorModel->reload();
  const ZPGroupList& groups = library()->groups();
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) applyOpenState(it->get());
  m_resettingList = false;
  if (item) selectAndCenter(item);
  if (m_thumbnailView) m_thumbnailView->reloadData();
}

void ZPWindowController::itemCollapsedOrExpanded(const QModelIndex& index, bool closed) {
  ZPGroup* item = m_navigatorModel->itemForIndex(index);
  if (!item || m_resettingList || item->isClosed() == closed) return;
  item->setClosed(closed);
  // A collapsed folder's count includes its subfolders.
  m_navigatorModel->dataChanged(m_navigatorModel->indexForItem(item, 1), m_navigatorModel->indexForItem(item, 1));
  markDirty();
}

void ZPWindowController::outlineSelectionDidChange() {
  const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
  ZPGroup* item = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
  std::shared_ptr<ZPFolder> folder = item && item->isFolder() ? sharedFolder(item) : nullptr;
  const bool changed = folder != m_shownFolder;
  m_shownFolder = folder;
  if (m_thumbnailView && (changed || !folder)) m_thumbnailView->setFolder(folder);
  if (!folder) return;
  // A folder the window shows by itself while the navigator has the keys hands them to the grid;
  // one the person chooses there keeps them: Delete is then Delete Folder, not Delete Photo.
  if (!folder->photos().empty() && m_outline->hasFocus() && !m_outline->choosingRow() && m_thumbnailView)
    m_thumbnailView->setFocus();
  addFolderToNavigator(folder);
}

void ZPWindowController::addFolderToNavigator(const std::shared_ptr<ZPFolder>& folder) {
  if (!m_preserveForwardStack) m_forwardFolders.clear();
  if (m_backFolders.empty() || m_backFolders.back() != folder) m_backFolders.push_back(folder);
  enableNavigator();
}

void ZPWindowController::enableNavigator() {
  m_backButton->setEnabled(m_backFolders.size() >= 2);
  m_forwardButton->setEnabled(!m_forwardFolders.empty());
}

void ZPWindowController::navigateFolders(int segment) {
  std::shared_ptr<ZPFolder> target;
  if (segment == 1) {
    if (m_forwardFolders.empty()) return;
    target = m_forwardFolders.back();
    m_forwardFolders.pop_back();
    m_backFolders.push_back(target);
  } else {
    if (m_backFolders.size() < 2) return;
    m_forwardFolders.push_back(m_backFolders.back());
    m_backFolders.pop_back();
    target = m_backFolders.back();
  }
  m_preserveForwardStack = true;
  const ZPIndexSet selection = target->selection();
  target->enforceVisibility();
  resetList(target.get());
  if (m_thumbnailView) m_thumbnailView->setFocus();
  selectInGrid(selection);
  m_preserveForwardStack = false;
  enableNavigator();
}

void ZPWindowController::deleteFolderFromNavigator(ZPGroup* folder, bool topLevel) {
  if (!folder) return;
  std::erase_if(m_backFolders, [folder](const std::shared_ptr<ZPFolder>& f) { return f.get() == folder; });
  m_forwardFolders.clear();
  for (const std::shared_ptr<ZPFolder>& sub : folder->folders()) deleteFolderFromNavigator(sub.get(), false);
  if (!topLevel) return;
  auto last = std::unique(m_backFolders.begin(), m_backFolders.end());
  m_backFolders.erase(last, m_backFolders.end());
  enableNavigator();
}

bool ZPWindowController::renameItem(ZPGroup* item, const QString& name) {
  if (!ZPNavigatorModel::isRenamable(item) || !doc() || doc()->isLocked()) return false;
  if (!m_parts.undo->registerUndo(UndoContainer{item}, item->isFolder() ? kRenameFolder : kRenameGroup)) return false;
  item->setName(name);
  if (m_parts.undo->withdrawIfUnchanged()) return true;
  if (item == m_shownFolder.get()) updateTitle();
  return true;
}

void ZPWindowController::deleteSelectedNavigatorItem() {
  const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
  ZPGroup* item = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
  if (!item || !library()) return;
  const bool isFolder = item->isFolder();
  const bool needsQuestion = !isFolder || !static_cast<ZPFolder*>(item)->photos().empty() || !item->folders().empty();
  // Return and Escape both keep the item: a Return meant for the navigator loses nothing.
  if (needsQuestion &&
      !OkToReplace(QStringLiteral("Delete %1?").arg(item->name()),
                   QStringLiteral("Are you sure you want to delete the %1 \"%2\"? All the folders and photos it "
                                  "contains will also be deleted.")
                       .arg(isFolder ? QStringLiteral("folder") : QStringLiteral("group"), item->name()),
                   window()))
    return;
  if (ZPGroup* parent = item->parentContainer()) {
    if (!m_parts.undo->registerUndo(UndoContainerFolders{parent}, kDeleteFolder)) return;
  } else if (!m_parts.undo->registerUndo(UndoAllGroupsShallow{}, kDeleteGroup)) {
    return;
  }
  deleteFolderFromNavigator(item, true);
  if (m_shownFolder.get() == item || (m_shownFolder && groupForFolder(m_shownFolder.get()) == item))
    m_shownFolder.reset();
  // The tree holds the item; keep it alive until the outline has let go of it.
  std::shared_ptr<ZPGroup> keep;
  if (ZPGroup* parent = item->parentContainer()) {
    ZPFolderList& list = parent->folders();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == item) {
        keep = *it;
        list.erase(it);
        break;
      }
  } else {
    ZPGroupList& list = library()->groups();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == item) {
        keep = *it;
        list.erase(it);
        break;
      }
  }
  resetList(nullptr);
  outlineSelectionDidChange();
}

bool ZPWindowController::validateDeleteCommand(QAction* item) const {
  if (window() && window()->focusWidget() == m_outline) return m_outline->validateDelete(item);
  if (item) item->setText(QStringLiteral("Delete Photo"));
  return !selectedIndexes().empty() && library() && !library()->isLocked();
}

void ZPWindowController::deleteCommand() {
  // Checked again here: the focus may have moved since the menu was validated.
  if (window() && window()->focusWidget() == m_outline) {
    if (m_outline->validateDelete(nullptr)) m_outline->deleteSelected();
    return;
  }
  m_parts.photos->deletePhotos(false);
}

void ZPWindowController::selectInGrid(const ZPIndexSet& selection) {
  if (!m_shownFolder) return;
  m_shownFolder->setSelection(selection);
  if (!m_thumbnailView || m_thumbnailView->folder() != m_shownFolder) return;
  KXPictureCollection::IndexSet indexes;
  for (const ZPIndexSet::Range& r : selection.ranges())
    for (quint64 i = r.first; i <= r.last && i < m_shownFolder->photos().size(); ++i) indexes.insert(std::uint32_t(i));
  m_thumbnailView->selectIndexes(indexes);
}

void ZPWindowController::focusGrid() {
  if (m_thumbnailView) m_thumbnailView->setFocus();
}

void ZPWindowController::photosChanged() {
  if (m_thumbnailView) m_thumbnailView->reloadData();
  // The navigator shows the folder's new count, and that of every folder counting it (collapsed).
  if (!m_navigatorModel) return;
  for (ZPGroup* item = m_shownFolder.get(); item; item = item->parentContainer()) {
    const QModelIndex count = m_navigatorModel->indexForItem(item, ZPNavigatorModel::CountColumn);
    if (count.isValid()) Q_EMIT m_navigatorModel->dataChanged(count, count);
  }
}

void ZPWindowController::redrawGrid() {
  if (m_thumbnailView) m_thumbnailView->update();
}

void ZPWindowController::showGridSelection() {
  if (m_thumbnailView) m_thumbnailView->ensureSelectionVisible();
}

void ZPWindowController::clearGridSelection() {
  if (!m_shownFolder) return;
  m_shownFolder->setSelection(ZPIndexSet());
  if (m_thumbnailView && m_thumbnailView->folder() == m_shownFolder) {
    m_thumbnailView->selection.clear();
    m_thumbnailView->update();
    m_thumbnailView->pictureCollectionSelectionChanged(m_thumbnailView);
  }
}

void ZPWindowController::markDirty() {
  if (ZPLibrary* lib = library()) lib->markChanged();
}

void ZPWindowController::menuNeedsUpdate(QMenu* menu) {
  const QList<QAction*> actions = menu->actions();
  const bool flags[3] = {ZPAppSettings::showCaptions(), ZPAppSettings::showDates(), ZPAppSettings::showFileNames()};
  for (int i = 1; i <= 3 && i < actions.size(); ++i) actions[i]->setChecked(flags[i - 1]);
}

// ---- Panes

int ZPWindowController::split0() const {
  const QList<int> sizes = m_paneSplitter->sizes();
  return sizes.value(0);
}

int ZPWindowController::split1() const {
  const QList<int> sizes = m_paneSplitter->sizes();
  return sizes.value(0) + m_paneSplitter->handleWidth() + sizes.value(1);
}

void ZPWindowController::setInitialSplit() {
  ZPLibrary* lib = library();
  if (!lib || !window()) return;
  if (m_parts.detail->isDetailShown() &&
      !Defaults::standard().boolValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true))
    m_parts.detail->toggleDetail(false);
  const Defaults& d = Defaults::standard();
  qint64 p0 = lib->split0Position() >= 1 ? qint64(lib->split0Position())
                                         : (d.integerValue(ZPAppSettings::key(ZPAppSettings::kSplit0), 0) > 0
                                                ? d.integerValue(ZPAppSettings::key(ZPAppSettings::kSplit0), 0)
                                                : kNavigatorMin);
  qint64 p1 = lib->split1Position() >= 1 ? qint64(lib->split1Position())
                                         : (d.integerValue(ZPAppSettings::key(ZPAppSettings::kSplit1), 0) >= 1
                                                ? d.integerValue(ZPAppSettings::key(ZPAppSettings::kSplit1), 0)
                                                : p0 + kDefaultGridWidth);
  p0 = qBound(qint64(kNavigatorMin), p0, qint64(kNavigatorMax));
  // A damaged catalogue can hold any 64-bit number here: bounded before it is subtracted from.
  p1 = qBound(qint64(0), p1, qint64(std::numeric_limits<int>::max()));
  const int handle = m_paneSplitter->handleWidth();
  const qint64 grid = qBound(qint64(kGridMin), p1 - p0 - handle, qint64(kGridMax));
  const int total = qMax(m_paneSplitter->width(), int(p0 + grid + 2 * handle + kImageMin));
  m_constrainingSplits = true;
  m_paneSplitter->setSizes({int(p0), int(grid), int(total - p0 - grid - 2 * handle)});
  m_constrainingSplits = false;
  m_splitSet = true;
}

void ZPWindowController::constrainSplits() {
  const QList<int> sizes = m_paneSplitter->sizes();
  if (sizes.size() < 3) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  int w0 = qBound(kNavigatorMin, sizes[0], kNavigatorMax);
  int w1 = qBound(kGridMin, sizes[1], kGridMax);
  int w2 = total - w0 - w1;
  if (w2 < kImageMin) w1 = qMax(kGridMin, w1 - (kImageMin - w2));
  w2 = total - w0 - w1;
  if (w2 < kImageMin) w0 = qMax(kNavigatorMin, w0 - (kImageMin - w2));
  w2 = total - w0 - w1;
  const QList<int> wanted{w0, w1, w2};
  if (wanted == sizes) return;
  m_constrainingSplits = true;
  m_paneSplitter->setSizes(wanted);
  m_constrainingSplits = false;
}

// The widgets' own minimum and maximum widths keep a dragged divider within the limits; here the
// panes are checked once more and their positions remembered, in the library and as the
// defaults for new windows.
void ZPWindowController::splitsChanged() {
  if (m_constrainingSplits) return;
  constrainSplits();
  if (!m_splitSet || !library() || !m_paneSplitter->isVisible()) return;
  const int p0 = split0();
  const int p1 = split1();
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kSplit0), p0);
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kSplit1), p1);
  library()->setSplit0Position(quint64(p0));
  library()->setSplit1Position(quint64(p1));
}

// ---- Detail panel (ZPWindowDetail)

void ZPWindowController::windowDidResignMain() {
  KXDocumentWC::windowDidResignMain();
  m_parts.detail->windowDidResignMain();
}

void ZPWindowController::windowDidBecomeMain() {
  KXDocumentWC::windowDidBecomeMain();
  // Another program may have changed files while the window was behind: the photos in sight (the
  // one shown and the grid's cells in view) are looked at, the rest when they are shown.
  ZPPhotoList inSight;
  if (m_detailPhoto) inSight.push_back(m_detailPhoto);
  if (m_thumbnailView && m_shownFolder) {
    const QRect seen = m_thumbnailView->visibleRegion().boundingRect();
    const ZPPhotoList& photos = m_shownFolder->photos();
    for (std::size_t i = 0; !seen.isEmpty() && i < photos.size(); ++i) {
      const QRect cell = m_thumbnailView->rectForPicture(std::uint32_t(i)).toAlignedRect();
      if (cell.top() > seen.bottom()) break;
      if (cell.intersects(seen) && photos[i] != m_detailPhoto) inSight.push_back(photos[i]);
    }
  }
  ZPPictureRequest::freshen(inSight);
}

// ---- Undo (ZPWindowUndo)

// The window's navigation state is its own: only the history's swaps make it find its objects again.
void ZPWindowController::refindAfterUndo(const ZPWindowUndo::Refind& refind) {
  refind.folders(m_backFolders);
  refind.folders(m_forwardFolders);
  const std::shared_ptr<ZPFolder> shown = refind.folder(m_shownFolder);
  if (shown != m_shownFolder) {
    m_shownFolder = shown;
    if (m_thumbnailView) m_thumbnailView->setFolder(shown);
  }
  if (m_detailPhoto) m_detailPhoto = refind.photo(m_detailPhoto);
  if (m_backButton) enableNavigator();
}

// ---- The folder history, for a part that moves a folder (the pasteboard)

void ZPWindowController::forgetFolderHistory(ZPGroup* folder) { deleteFolderFromNavigator(folder, true); }
