#pragma once

#include "KXImage.h"
#include "KXView.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <set>

class KXPictureCollection;
class QAbstractScrollArea;
class QMimeData;
class QTimer;

// What a picture grid asks of the one who knows its pictures. The grid only knows indexes
// 0 .. count - 1. Optional answers use std::nullopt (or the respondsTo... flags) for "not
// implemented".
class KXPictureCollectionDelegate {
 public:
  virtual ~KXPictureCollectionDelegate() = default;

  virtual unsigned numberOfPicturesInCollection(KXPictureCollection* collection) = 0;
  // The picture at index; a null image leaves the cell empty.
  virtual KXImage pictureCollectionPictureAtIndex(KXPictureCollection* collection, unsigned index) = 0;

  // Pictures dropped or pasted (records such as {"image": ...}); a grid is mutable only when
  // the delegate takes them.
  virtual bool respondsToAddPictures() const { return false; }
  virtual void pictureCollectionAddPictures(KXPictureCollection*, const QList<QVariantMap>&) {}
  virtual std::optional<bool> pictureCollectionAllowsMultipleSelection(KXPictureCollection*) { return std::nullopt; }
  virtual bool respondsToBadges() const { return false; }
  virtual KXImage pictureCollectionBadgeForPictureAtIndex(KXPictureCollection*, unsigned) { return {}; }
  virtual void pictureCollectionDoubleClick(KXPictureCollection*) {}
  // The picture size in points for the grid's geometry; none means 120.
  virtual std::optional<double> pictureCollectionImageSize(KXPictureCollection*) { return std::nullopt; }
  virtual std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) { return std::nullopt; }
  virtual std::optional<bool> pictureCollectionRequireEmptyLastCell(KXPictureCollection*) { return std::nullopt; }
  virtual void pictureCollectionSelectionChanged(KXPictureCollection*) {}
  virtual QString pictureCollectionLabelForPictureAtIndex(KXPictureCollection*, unsigned, int) { return {}; }
};

// The framework's scrolling grid of pictures, row by row, left to right. It is the widget of a
// QScrollArea (vertical scroll bar, no horizontal one) and owns the selection, by mouse
// (click, Shift-click for a range, Ctrl-click to toggle, drag) and keyboard (arrows, Home/End,
// Page Up/Down, with Shift to extend). Only cells that meet the area being painted are drawn,
// and only their pictures are asked for.
//
// Geometry: cells are w x h (gridSize), 10 apart, each 5 from its slot's edge: cell i at
// column c = i mod columns, row r = i div columns has its origin at
// ((w + 10) c + 5, (h + 10) r + 5).
class KXPictureCollection : public KXView {
  Q_OBJECT
 public:
  using IndexSet = std::set<std::uint32_t>;

  explicit KXPictureCollection(QWidget* parent = nullptr);
  ~KXPictureCollection() override;

  KXPictureCollectionDelegate* delegate() const { return m_delegate; }
  void setDelegate(KXPictureCollectionDelegate* delegate) { m_delegate = delegate; }
  // Reads the delegate's settings (mutable, multiple selection, empty last cell); call once the
  // delegate is set and the grid sits in its scroll area.
  void awakeFromNib();

  void reloadData();
  IndexSet selectedIndexes() const { return selection; }
  void selectIndexes(const IndexSet& indexes);
  void selectIndex(std::uint32_t index);
  void extendSelectionFrom(std::uint32_t from, std::uint32_t to);
  void ensureSelectionVisible();
  void invalidatePicture(std::uint32_t index);
  std::int64_t indexForPoint(const QPointF& point);
  double usableWidth() const;

  // Hooks a subclass may replace.
  virtual QSize gridSize(QSizeF* cellSize);
  virtual QRectF rectForPicture(std::uint32_t index);
  virtual QRectF dragRectForPicture(std::uint32_t index) { return rectForPicture(index); }
  virtual KXImage dragPicture(std::uint32_t index);
  QRect focusRingRect() const;

  // Keyboard moves; each does nothing without pictures.
  void moveLeft();
  void moveRight();
  void moveUp();
  void moveDown();
  void moveToBeginningOfDocument();
  void moveToEndOfDocument();
  void scrollToBeginningOfDocument() { moveToBeginningOfDocument(); }
  void scrollToEndOfDocument() { moveToEndOfDocument(); }
  void moveLeftAndModifySelection();
  void moveRightAndModifySelection();
  void moveUpAndModifySelection();
  void moveDownAndModifySelection();
  void moveToBeginningOfDocumentAndModifySelection();
  void moveToEndOfDocumentAndModifySelection();
  void scrollPageDown();
  void scrollPageUp();

  // Fields subclasses read and set directly.
  IndexSet selection;
  bool isMutable = false;
  bool externalDragging = false;

  bool allowMultiple() const { return m_allowMultiple; }
  bool requireEmptyLastCell() const { return m_requireEmptyLastCell; }
  std::int32_t anchor() const { return m_anchor; }
  std::int64_t firstClick() const { return m_firstClick; }
  bool dragPending() const;
  // The enclosing scroll area, if any.
  QAbstractScrollArea* scrollArea() const;
  // The part of the grid shown by the scroll area (empty without one).
  QRectF visibleRect() const;

  // ---- Drag and drop (KXPictureCollectionDrag.cpp)
  // The grid whose drag out is running, null otherwise (or once that grid has gone).
  static KXPictureCollection* dragSource();
  // Outside drops: a mutable grid takes images (unless the drag is mostly text or rich text) and
  // image files (only their headers are checked), never its own drag out. The pictures go to the
  // delegate as records {"image": QImage} or {"file": path, "size": QSize}. An image's bytes are
  // decoded on a worker, never here: its record comes through the event loop once it is read
  // (drops and pastes in the order they were made; one that doesn't decode brings nothing), and a
  // read that takes a while shows its progress window.
  bool acceptsOutsideDrop(const QMimeData* data) const;
  bool performOutsideDrop(const QMimeData* data);
  // Paste: an image on the clipboard goes to the delegate like a drop.
  bool validatePaste() const;
  void paste();

 Q_SIGNALS:
  // The mouse has been held on a picture of a mutable grid for 0.75 s without moving.
  void externalDragRequested(QPointF point);

 protected:
  // Starts the drag out after the hold: the picture (PNG, rendered only when a target asks),
  // what addDragTypes adds, and the drag image.
  virtual void startExternalDrag();
  virtual Qt::DropActions dragActions() const;
  virtual void addDragTypes(QMimeData* data);
  // The picture fitted into its drag rectangle at half opacity; imageRect is where it lies in
  // the grid and dragPoint its bottom-left corner. Null: no drag.
  virtual KXImage createDragImage(std::uint32_t index, QPointF* dragPoint, QRectF* imageRect);
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  unsigned pictureCount();
  void mouseDown(const QPointF& position, int clickCount, Qt::KeyboardModifiers modifiers);
  void cancelDragStart();
  void moveEndTo(std::int64_t n);
  void modifySelection(bool towardsEnd, std::int64_t n);
  void scrollToY(double y);
  void watchScrollArea();
  // Decodes the picture on the grid pictures' worker and hands its record to the delegate.
  void addOfferedPicture(KXImage::Offer offer);

  KXPictureCollectionDelegate* m_delegate = nullptr;
  std::int32_t m_anchor = -1;
  std::int64_t m_firstClick = -1;
  bool m_clickOnSelected = false;
  bool m_allowMultiple = false;
  bool m_requireEmptyLastCell = false;
  bool m_canBadgeImage = false;
  bool m_liveResize = false;
  QTimer* m_dragStartTimer = nullptr;
  std::optional<QPointF> m_dragEvent;
  QPointer<QWidget> m_watchedArea;
};
