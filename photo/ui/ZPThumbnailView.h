#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMetaObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

#include "KXPictureCollection.h"
#include "NotificationCenter.h"
#include "ZPPhoto.h"

class QKeyEvent;
class QPainter;
class QTimer;
class ZPFolder;
class ZPLibrary;

// The photos of one folder as a grid of thumbnails, each with optional caption, date and
// file-name lines, and a coloured frame for a lost file, a marked photo or a crop that doesn't
// fit the chosen print size. A picture grid that draws its own cells; in a library window it is
// its own delegate and the window controller hands it the folder to show.
//
// Use: put it in a QScrollArea (setWidget, vertical scroll bar), call awakeFromNib(), then
// setFolder(). Painting asks only the visible photos for their thumbnails; those not made yet
// show a placeholder and arrive later through the library's thumbnailChanged, which redraws their cells.
class ZPThumbnailView : public KXPictureCollection, public KXPictureCollectionDelegate {
  Q_OBJECT
 public:
  explicit ZPThumbnailView(QWidget* parent = nullptr);
  ~ZPThumbnailView() override;

  // Makes the view its own delegate unless another was set, then the base's set-up.
  void awakeFromNib();

  // Shows the folder with its remembered selection (the first photo when that no longer fits,
  // nothing for an empty folder), then announces the selection.
  void setFolder(std::shared_ptr<ZPFolder> folder);
  const std::shared_ptr<ZPFolder>& folder() const { return m_folder; }
  // The library whose notifications the view follows (the folder's library when not set).
  void setLibrary(ZPLibrary* library);
  ZPLibrary* library() const { return m_library; }
  // A locked library: no drops, no deleting, no crop frames.
  void setLibraryLocked(bool locked) { m_locked = locked; }
  bool isLibraryLocked() const { return m_locked; }
  // Sets the grid's mutability from the lock (call before the view is shown).
  void prepareToShow() {
    isMutable = !m_locked;
    setAcceptDrops(isMutable);
  }

  // The highest selected index, or -1 when nothing is selected.
  std::int64_t lastSelectedIndex() const { return selection.empty() ? -1 : std::int64_t(*selection.rbegin()); }
  std::shared_ptr<ZPPhoto> photoAtIndex(std::uint32_t index) const;
  ZPPhotoList selectedPhotos() const;
  // The index of the photo in the folder shown, or -1.
  std::int64_t indexOfPhoto(const ZPPhoto* photo);

  // The base's reload; then, unless in a live resize, the delegate hears of the selection.
  void reloadData();
  // The base's selection change; then the delegate hears of it.
  void selectIndexes(const IndexSet& indexes);

  // Geometry: columns = floor(width / 130), cells 121 high plus a text line (text height + 4)
  // for each of caption, date and file name that is shown.
  QSize gridSize(QSizeF* cellSize) override;
  QRectF rectForPicture(std::uint32_t index) override;
  QRectF dragRectForPicture(std::uint32_t index) override;
  // Where a thumbnail of that pixel size is drawn in a cell (half its pixel size, fitted,
  // centred, bottom on the image area's bottom); a 120 x 120 box without one.
  QRectF trueImageRect(const QSizeF& thumbnailPixels, const QRectF& cellFrame) const;
  // The height of one text line: the caption font's height of " " less 1. The lines shown
  // follow the settings showCaptions, showDates and showFileNames (reload after changing them).
  static double textHeight();
  // The width of a grid pane showing `columns` columns: 120·N + 10·(N + 1) + 2 + scroller.
  static int paneWidthForColumns(int columns, int scrollerWidth);

  // The date line's text for a file creation time in seconds since 1970 (empty for 0).
  static QString dateText(double creationTime);

  // Returns true when a window-level handler (a crop in progress) has taken the key.
  std::function<bool(QKeyEvent*)> croppingKeyHandler;

  // ---- Drags (ZPThumbnailViewDrag.cpp)
  // A drop at the index (the photo count: after the last) with the keys held as it lands: photos
  // named by a drag of this process go to photoDropHandler (copy: Ctrl is held); image files from
  // outside go to fileDropHandler. Refused without a folder, in a locked library, and for our
  // own drag types from another process or naming photos that have gone.
  bool performGridDrop(const QMimeData* data, bool fromThisProcess, std::int64_t index,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  std::function<bool(const ZPPhotoList& photos, bool copy, std::int64_t index)> photoDropHandler;
  std::function<void(const QStringList& paths, std::int64_t index)> fileDropHandler;
  std::int64_t dropIndexForPoint(const QPointF& point);
  KXImage dragPicture(std::uint32_t index) override;
  bool respondsToAddPictures() const override { return true; }
  void pictureCollectionAddPictures(KXPictureCollection* collection, const QList<QVariantMap>& pictures) override;

  // Delegate answers while the view is its own delegate.
  unsigned numberOfPicturesInCollection(KXPictureCollection* collection) override;
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection* collection, unsigned index) override;
  std::optional<bool> pictureCollectionAllowsMultipleSelection(KXPictureCollection*) override { return true; }
  std::optional<double> pictureCollectionImageSize(KXPictureCollection*) override { return 120.0; }
  std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) override { return !m_locked; }
  std::optional<bool> pictureCollectionRequireEmptyLastCell(KXPictureCollection*) override { return true; }
  void pictureCollectionSelectionChanged(KXPictureCollection* collection) override;
  void pictureCollectionDoubleClick(KXPictureCollection* collection) override;

  // Frame colours.
  static QColor dragDestColor() { return QColor(255, 234, 145); }
  static QColor lostFileColor() { return QColor(182, 60, 45); }
  static QColor markColor() { return QColor(89, 95, 195); }
  static QColor badCropColor() { return QColor(68, 149, 71); }

  // While a drag from outside is over the view: the cell it would drop into (-1: none).
  std::int64_t dragIndex = -1;

 Q_SIGNALS:
  // The selection changed (own delegate): the first selected photo, or null.
  void photoSelectionChanged(std::shared_ptr<ZPPhoto> firstSelected);
  // Space typed: preview the selection.
  void previewRequested();
  // Delete or Backspace in an unlocked library: delete the selection.
  void deleteRequested();
  // Double click on a selection.
  void openRequested();
  // The photos whose cells were just drawn, in order: the window looks whether their files
  // changed since their pictures were made (one stat each).
  void photosDrawn(const ZPPhotoList& photos);

 protected:
  Qt::DropActions dragActions() const override;
  void addDragTypes(QMimeData* data) override;
  KXImage createDragImage(std::uint32_t index, QPointF* dragPoint, QRectF* imageRect) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool isOwnDelegate() const { return delegate() == this; }
  bool delegateWantsEmptyLastCell();
  void dropSelectionPastEnd();
  void fitHeightToWidth();
  int textLineCount() const;
  void drawCell(QPainter& painter, std::uint32_t index, unsigned count, const QRectF& rect);
  void observeLibrary();
  void photoChanged(const ZPPhoto* photo);

  std::shared_ptr<ZPFolder> m_folder;
  ZPLibrary* m_library = nullptr;
  ZPLibrary* m_observedLibrary = nullptr;
  // To the observed library's notifier; cut when the view turns to another library.
  std::vector<QMetaObject::Connection> m_libraryConnections;
  bool m_locked = false;
  bool m_observingCropSize = false;
  QHash<const ZPPhoto*, std::int64_t> m_indexOfPhoto;
  std::vector<const ZPPhoto*> m_pendingPhotos;
  QTimer* m_photoTimer = nullptr;
};
