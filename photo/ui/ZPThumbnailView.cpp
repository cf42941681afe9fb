/*
 * Draws one folder's photos as a grid of thumbnail cells and keeps that grid in step with the
 * folder and its library. The grid's size follows from the view's width: columns, rows and cell
 * size come from gridSize, which drives cell rectangles, the view's height and painting. setFolder
 * and setLibrary both go through observeLibrary, which follows exactly one library's
 * notifications; changed photos are found through a cached photo-to-index map and their cells
 * invalidated, some at once and some batched by a single-shot timer. Selection changes are written
 * back into the folder, and keys, double clicks and drawn cells are reported through signals.
 */
#include "ZPThumbnailView.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

#include "KXDrawing.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "KXStringDrawing.h"
#include "KXStringOps.h"
#include "Kolor.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPNotifications.h"
#include "ZPThumbnails.h"

namespace {

// Columns are floor(width / pitch): a 400-point-wide view gets floor(3.07) = 3 columns.
constexpr double thumbViewPitch = 130;  // 120-point picture + 10-point gap
// Base cell height; each shown text line adds textHeight() + thumbViewLineGap to it.
constexpr double thumbViewPictureHeight = 121;
constexpr double thumbViewGap = 10;
constexpr double thumbViewInset = 5;
constexpr double thumbViewLineGap = 4;
// Delay of the batching timer for photoChanged notifications; each new notification restarts it.
constexpr int thumbViewRedrawDelayMs = 250;

// The caption font, its bold twin for captions, and the height of one text line in the caption
// font.
struct ThumbViewFonts {
  QFont caption;
  QFont boldCaption;
  double textHeight = 0;
};

// Made once, when the first view draws or measures.
const ThumbViewFonts& thumbViewFonts() {
  // A function-local static, so it is built once and shared by every view. A font sized in pixels
  // reports a point size of -1, hence the fallback to 10. Captions are one point smaller but at
  // least 8: 13 gives 12, 8 stays 8.
  static const ThumbViewFonts fonts = [] {
    ThumbViewFonts f;
    f.caption = QGuiApplication::font();
    const double base = f.caption.pointSizeF() > 0 ? f.caption.pointSizeF() : 10;
    f.caption.setPointSizeF(std::max(8.0, base - 1));
    f.boldCaption = f.caption;
    f.boldCaption.setBold(true);
    f.textHeight = SizeOfTextInFont(QStringLiteral(" "), f.caption).height() - 1;
    return f;
  }();
  return fonts;
}

// Weighted brightness from 0 to 1; drawCell uses 0.5 as the line between dark and light highlight
// fills.
double thumbViewLuminance(const QColor& c) { return 0.3 * c.redF() + 0.59 * c.greenF() + 0.11 * c.blueF(); }

}  // namespace

ZPThumbnailView::ZPThumbnailView(QWidget* parent) : KXPictureCollection(parent) {
  m_photoTimer = new QTimer(this);
  m_photoTimer->setSingleShot(true);
  m_photoTimer->setInterval(thumbViewRedrawDelayMs);
  connect(m_photoTimer, &QTimer::timeout, this, [this] {
    // The queue is moved out before the loop and then cleared, because a moved-from vector is left
    // in an unspecified state. Indexes are looked up when the timer fires, so photos no longer
    // shown (folder changed meanwhile) give -1 and are skipped.
    const std::vector<const ZPPhoto*> pending = std::move(m_pendingPhotos);
    m_pendingPhotos.clear();
    for (const ZPPhoto* photo : pending) {
      const std::int64_t index = indexOfPhoto(photo);
      if (index >= 0) invalidatePicture(std::uint32_t(index));
    }
  });
}

// NotificationCenter observers must be removed by hand; the Qt connections end with the QObject.
ZPThumbnailView::~ZPThumbnailView() { NotificationCenter::defaultCenter().removeObserversOwnedBy(this); }

// The delegate is set before the base's set-up runs, and dragIndex is reset afterwards so no drop
// cell is marked.
void ZPThumbnailView::awakeFromNib() {
  if (!delegate()) setDelegate(this);
  KXPictureCollection::awakeFromNib();
  dragIndex = -1;
}

void ZPThumbnailView::setLibrary(ZPLibrary* library) {
  m_library = library;
  observeLibrary();
}

// An explicit library wins over the folder's. When the followed library is unchanged nothing is
// redone, so switching folders within one library keeps the connections. Otherwise every observer
// owned by this view and every notifier connection is dropped before new ones are made.
void ZPThumbnailView::observeLibrary() {
  ZPLibrary* library = m_library ? m_library : (m_folder ? m_folder->library() : nullptr);
  if (library == m_observedLibrary) return;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.removeObserversOwnedBy(this);
  for (const QMetaObject::Connection& connection : std::exchange(m_libraryConnections, {})) disconnect(connection);
  m_observingCropSize = false;
  m_observedLibrary = library;
  if (!library) return;
  ZPLibraryNotifier* notifier = library->notifier();
  m_libraryConnections = {connect(notifier, &ZPLibraryNotifier::thumbnailChanged, this, &ZPThumbnailView::photoChanged),
                          connect(notifier, &ZPLibraryNotifier::redrawPhoto, this, &ZPThumbnailView::photoChanged),
                          // Bursts of effect changes are drawn once, a quarter second after the last.
                          connect(notifier, &ZPLibraryNotifier::photoChanged, this, [this](const ZPPhoto* photo) {
                            // Only photos of the folder shown now are queued.
                            if (indexOfPhoto(photo) < 0) return;
                            m_pendingPhotos.push_back(photo);
                            m_photoTimer->start();
                          })};
  // A locked library draws no crop frames, so a crop-size change only needs a repaint when
  // unlocked.
  if (!m_locked) {
    m_observingCropSize = true;
    center.addObserver(
        ZPNotification::kCropSize, nullptr, [this](const Notification&) { update(); }, this);
  }
}

// Invalidates the photo's cell at once; photos not in the folder shown are ignored.
void ZPThumbnailView::photoChanged(const ZPPhoto* photo) {
  const std::int64_t index = indexOfPhoto(photo);
  if (index >= 0) invalidatePicture(std::uint32_t(index));
}

// Out-of-range indexes and a missing folder give null.
std::shared_ptr<ZPPhoto> ZPThumbnailView::photoAtIndex(std::uint32_t index) const {
  if (!m_folder || index >= m_folder->photos().size()) return nullptr;
  return m_folder->photos()[index];
}

// Follows the selection's index order and skips indexes with no photo.
ZPPhotoList ZPThumbnailView::selectedPhotos() const {
  ZPPhotoList photos;
  for (std::uint32_t i : selection)
    if (auto photo = photoAtIndex(i)) photos.push_back(std::move(photo));
  return photos;
}

// A cached entry is trusted only if it is in range and the folder still holds that same photo
// there. Only when the photo is really in the folder is the whole map rebuilt. For example, after
// a photo is inserted at index 0, every cached index is one short; the check fails and one rebuild
// fixes all of them.
std::int64_t ZPThumbnailView::indexOfPhoto(const ZPPhoto* photo) {
  if (!photo || !m_folder) return -1;
  const ZPPhotoList& photos = m_folder->photos();
  const auto it = m_indexOfPhoto.constFind(photo);
  if (it != m_indexOfPhoto.constEnd() && *it < std::int64_t(photos.size()) && photos[size_t(*it)].get() == photo)
    return *it;
  // Photos of other folders (thumbnails still arriving for the folder shown before) are common:
  // a plain scan answers them without making the map again for every one.
  if (std::none_of(photos.cbegin(), photos.cend(),
                   [photo](const std::shared_ptr<ZPPhoto>& p) { return p.get() == photo; }))
    return -1;
  // The folder changed since the map was made: make it again.
  m_indexOfPhoto.clear();
  m_indexOfPhoto.reserve(qsizetype(photos.size()));
  for (size_t i = 0; i < photos.size(); ++i) m_indexOfPhoto.insert(photos[i].get(), std::int64_t(i));
  return m_indexOfPhoto.value(photo, -1);
}

void ZPThumbnailView::setFolder(std::shared_ptr<ZPFolder> folder) {
  // The selection is read from the new folder before anything is reloaded.
  const ZPIndexSet remembered = folder ? folder->selection() : ZPIndexSet();
  m_folder = std::move(folder);
  m_indexOfPhoto.clear();
  // The new folder may belong to another library.
  observeLibrary();
  KXPictureCollection::reloadData();
  fitHeightToWidth();
  // The empty drop cell is never selected.
  dropSelectionPastEnd();
  // The view's own count, whatever delegate is set.
  const unsigned count = numberOfPicturesInCollection(this);
  IndexSet chosen;
  // Ranges are ordered, so the last range's end is the highest index. For example, a remembered
  // {2..4} with 3 photos fails the check (4 ≥ 3), and photo 0 is selected instead.
  if (!remembered.isEmpty() && remembered.ranges().back().last < count) {
    for (const ZPIndexSet::Range& r : remembered.ranges())
      for (quint64 i = r.first; i <= r.last; ++i) chosen.insert(std::uint32_t(i));
  } else if (count > 0) {
    chosen.insert(0);
  }
  // The base's selectIndexes is called, not this class's override, so the delegate hears of the
  // selection once, on the next line.
  if (!chosen.empty()) KXPictureCollection::selectIndexes(chosen);
  if (delegate()) delegate()->pictureCollectionSelectionChanged(this);
}

void ZPThumbnailView::dropSelectionPastEnd() {
  const unsigned count = numberOfPicturesInCollection(this);
  // Removes every index ≥ count: with 5 photos, {1, 5, 7} becomes {1}.
  selection.erase(selection.lower_bound(count), selection.end());
}

// The grid's height follows from its width: the base sizes the view from the width it had
// before, so a new width (first layout, window resize) sets the height again here.
void ZPThumbnailView::fitHeightToWidth() {
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  // Rows times the row pitch plus 1, but never less than the visible height. For example, 3 rows
  // of 121-point cells give 131 × 3 + 1 = 394.
  const float wanted =
      std::max(float(visibleRect().height()), float((cell.height() + thumbViewGap) * grid.height() + 1));
  // Also the minimum height, so a scroll area that resizes its widget keeps the grid's height.
  if (minimumHeight() != int(wanted)) setMinimumHeight(int(wanted));
  // Changes only the height, so the resizeEvent it causes does not refit again.
  if (int(wanted) != height()) resize(width(), int(wanted));
}

void ZPThumbnailView::resizeEvent(QResizeEvent* event) {
  KXPictureCollection::resizeEvent(event);
  // Only a width change can change the column count and so the height.
  if (event->oldSize().width() != event->size().width()) fitHeightToWidth();
}

// Order matters: the height is fitted to the new count before stale selected indexes are dropped
// and the delegate is told.
void ZPThumbnailView::reloadData() {
  KXPictureCollection::reloadData();
  fitHeightToWidth();
  dropSelectionPastEnd();
  if (delegate()) delegate()->pictureCollectionSelectionChanged(this);
}

void ZPThumbnailView::selectIndexes(const IndexSet& indexes) {
  KXPictureCollection::selectIndexes(indexes);
  if (delegate()) delegate()->pictureCollectionSelectionChanged(this);
}

// ---- Geometry

double ZPThumbnailView::textHeight() { return thumbViewFonts().textHeight; }

int ZPThumbnailView::textLineCount() const {
  return int(ZPAppSettings::showCaptions()) + int(ZPAppSettings::showDates()) + int(ZPAppSettings::showFileNames());
}

// A delegate with no answer counts as false.
bool ZPThumbnailView::delegateWantsEmptyLastCell() {
  return delegate() && delegate()->pictureCollectionRequireEmptyLastCell(this).value_or(false);
}

QSize ZPThumbnailView::gridSize(QSizeF* cellSize) {
  const double w = width();
  // The count comes from the delegate, which need not be this view.
  const unsigned count = delegate() ? delegate()->numberOfPicturesInCollection(this) : 0;
  const int columns = std::max(1, int(std::floor(w / thumbViewPitch)));
  int rows = int((count + unsigned(columns) - 1) / unsigned(columns));
  // An extra row is added when the empty drop cell at index count would start a new row. With 3
  // columns, 6 photos give 2 + 1 = 3 rows; 0 photos give 1 row.
  if (delegateWantsEmptyLastCell() && count % unsigned(columns) == 0) ++rows;
  if (cellSize) {
    // The gaps are taken off first: width 400 with 3 columns gives floor(370 / 3) = 123.
    const double cellWidth = std::floor((w - thumbViewGap * columns) / columns);
    *cellSize = QSizeF(cellWidth, thumbViewPictureHeight + textLineCount() * (textHeight() + thumbViewLineGap));
  }
  return QSize(columns, rows);
}

QRectF ZPThumbnailView::rectForPicture(std::uint32_t index) {
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  const int column = int(index % unsigned(grid.width()));
  const int row = int(index / unsigned(grid.width()));
  // Example with 3 columns and 123 × 121 cells: index 4 is column 1, row 1, so x = 133 + 5 = 138
  // and y = 131 + 5 = 136.
  return QRectF((cell.width() + thumbViewGap) * column + thumbViewInset,
                (cell.height() + thumbViewGap) * row + thumbViewInset, cell.width(), cell.height());
}

QRectF ZPThumbnailView::trueImageRect(const QSizeF& thumbnailPixels, const QRectF& imageArea) const {
  // Thumbnails are drawn at half their pixel size, so 240 × 180 pixels become 120 × 90 points.
  QRectF r(QPointF(0, 0), thumbnailPixels.isEmpty() ? QSizeF(120, 120) : thumbnailPixels / 2);
  CenterRectangle(r, imageArea);
  r = AtLeastOnePoint(r, imageArea);
  // Bottoms are aligned to the image area, so pictures of different heights share one base line.
  r.moveBottom(imageArea.bottom());
  return r;
}

QRectF ZPThumbnailView::dragRectForPicture(std::uint32_t index) {
  const QRectF cell = rectForPicture(index);
  QRectF area = cell;
  // The text lines' height is taken off the cell, leaving the picture's area.
  area.setHeight(area.height() - textLineCount() * (textHeight() + thumbViewLineGap));
  const KXImage picture = delegate() ? delegate()->pictureCollectionPictureAtIndex(this, index) : KXImage();
  return trueImageRect(picture.size(), area);
}

int ZPThumbnailView::paneWidthForColumns(int columns, int scrollerWidth) {
  // Example: 3 columns with a 15-point scroller give 360 + 40 + 2 + 15 = 417.
  return 120 * columns + 10 * (columns + 1) + 2 + scrollerWidth;
}

QString ZPThumbnailView::dateText(double creationTime) {
  if (creationTime == 0) return {};
  // Seconds are converted to milliseconds; the formatter is made on first use and then shared.
  const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(creationTime * 1000)).date();
  if (!g_dateFormatter) g_dateFormatter = std::make_unique<ZPDateFormatter>();
  return g_dateFormatter->stringFromDate(date);
}

// ---- Delegate answers

unsigned ZPThumbnailView::numberOfPicturesInCollection(KXPictureCollection*) {
  return m_folder ? unsigned(m_folder->photos().size()) : 0;
}

KXImage ZPThumbnailView::pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned index) {
  const std::shared_ptr<ZPPhoto> photo = photoAtIndex(index);
  return photo ? ZPThumbnails::thumbnail(photo) : KXImage();
}

void ZPThumbnailView::pictureCollectionSelectionChanged(KXPictureCollection*) {
  // The lowest selected index gives the photo announced.
  std::shared_ptr<ZPPhoto> first = selection.empty() ? nullptr : photoAtIndex(*selection.begin());
  Q_EMIT photoSelectionChanged(first);
  if (!m_folder) return;
  // Each folder remembers its own selection.
  ZPIndexSet remembered;
  for (std::uint32_t i : selection) remembered.addIndex(i);
  m_folder->setSelection(remembered);
}

void ZPThumbnailView::pictureCollectionDoubleClick(KXPictureCollection*) { Q_EMIT openRequested(); }

// ---- Drawing

void ZPThumbnailView::paintEvent(QPaintEvent* event) {
  const QRectF dirty(event->rect());
  QPainter painter(this);
  painter.fillRect(dirty, g_darkMode ? palette().color(QPalette::Base) : GrayColor(1));
  const unsigned count = delegate() ? delegate()->numberOfPicturesInCollection(this) : 0;
  // A point past the last cell gives -1. During an outside drag, drawing then starts at count so
  // the empty drop cell is painted.
  std::int64_t first = indexForPoint(dirty.topLeft());
  if (first < 0 && externalDragging) first = count;
  if (first < 0) {
    if (count == 0) {
      // Shown only when there are no photos.
      DrawEmptySelectionString(painter, isOwnDelegate() ? QStringLiteral("No Selection") : QStringLiteral("No Photos"),
                               GrayColor(g_darkMode ? 5 : 3), QRectF(rect()));
    }
    return;
  }
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  const double px = cell.width() + thumbViewGap;
  const double py = cell.height() + thumbViewGap;
  const int columns = grid.width();
  // Row lines: with fractional text heights a line can fall into the pixel row where the dirty
  // area begins, so the line of the row above the first is drawn too; the clip keeps the rest.
  QPainterPath lines;
  const auto addLine = [&lines, py, this](std::int64_t row) {
    // The line lies in the last pixel row of the row's cell: with py = 131, row 0 gives y = 130,
    // stroked at 130.5 so the one-pixel pen covers exactly that row.
    const double y = row * py + py - 1;
    lines.moveTo(0, y + 0.5);
    lines.lineTo(width(), y + 0.5);
  };
  if (first / columns > 0) addLine(first / columns - 1);
  ZPPhotoList drawn;
  for (std::int64_t row = first / columns;; ++row) {
    const std::int64_t rowStart = row * columns;
    const double top = row * py;
    // The row starting at count is still visited, because it holds the drop cell.
    if (rowStart > std::int64_t(count) || top >= dirty.bottom()) break;
    if (rowStart < std::int64_t(count)) addLine(row);
    for (int column = 0; column < columns; ++column) {
      const std::int64_t index = rowStart + column;
      // Index count itself is the empty drop cell.
      if (index > std::int64_t(count)) break;
      // The cell spans the whole pitch, less one pixel row for the line.
      const QRectF rect(column * px, top, px, py - 1);
      if (!rect.intersects(dirty)) continue;
      drawCell(painter, std::uint32_t(index), count, rect);
      // Only real photos are collected, in drawing order, for photosDrawn.
      if (std::shared_ptr<ZPPhoto> photo = index < std::int64_t(count) ? photoAtIndex(std::uint32_t(index)) : nullptr)
        drawn.push_back(std::move(photo));
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A width-0 pen is Qt's cosmetic one-pixel pen.
  painter.strokePath(lines, QPen(GrayColor(g_darkMode ? 5 : 2), 0));
  painter.end();
  // The cells drawn show their files as they are now: those another program changed since their
  // pictures were made (or that held none then) are drawn again once made again.
  if (!drawn.empty()) Q_EMIT photosDrawn(drawn);
}

void ZPThumbnailView::drawCell(QPainter& painter, std::uint32_t index, unsigned count, const QRectF& rect) {
  const bool dropTarget = externalDragging && std::int64_t(index) == dragIndex;
  // A drop target's marking replaces the selection fill.
  const bool highlighted = selection.count(index) != 0 && !dropTarget;
  QColor textColour = palette().color(QPalette::Text);
  if (highlighted) {
    QColor fill = hasFocus() ? palette().color(QPalette::Active, QPalette::Highlight) : QColor(198, 198, 198);
    if (!fill.isValid() || fill.alpha() == 0) fill = Qt::white;
    painter.fillRect(rect, fill);
    // Example: the unfocused fill (198, 198, 198) has brightness about 0.78, so the text uses
    // GrayColor(7).
    textColour = thumbViewLuminance(fill) >= 0.5 ? GrayColor(7) : palette().color(QPalette::Text);
  }
  const std::shared_ptr<ZPPhoto> photo = index < count ? photoAtIndex(index) : nullptr;
  if (index < count) {
    const ThumbViewFonts& fonts = thumbViewFonts();
    const double lineHeight = fonts.textHeight;
    // Only the inner area inside the 5-point margin holds the picture and text; the frame uses the
    // margin.
    const QRectF inner = rect.adjusted(thumbViewInset, thumbViewInset, -thumbViewInset, -thumbViewInset);
    QRectF imageArea = inner;
    imageArea.setHeight(inner.height() - textLineCount() * (lineHeight + thumbViewLineGap));
    const KXImage picture = delegate()->pictureCollectionPictureAtIndex(this, index);
    if (!picture.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      picture.drawInRect(painter, trueImageRect(picture.size(), imageArea), highlighted ? 0.9 : 1.0);
    }
    QRectF line = imageArea;
    // Each line starts 4 points below the one before. Lines come in the order caption, date, file
    // name, each only when its setting is on, matching textLineCount.
    const auto nextLine = [&line, lineHeight, &inner] {
      line = QRectF(inner.x(), line.y() + line.height() + thumbViewLineGap, inner.width(), lineHeight);
    };
    if (photo && ZPAppSettings::showCaptions()) {
      nextLine();
      DrawCenteredString(painter, photo->caption(), fonts.boldCaption, textColour, false, line);
    }
    const std::shared_ptr<ZPFileRef>& ref = photo ? photo->fileRef() : std::shared_ptr<ZPFileRef>();
    if (photo && ZPAppSettings::showDates()) {
      nextLine();
      DrawCenteredString(painter, ref ? dateText(ref->creationTime()) : QString(), fonts.caption, textColour, false,
                         line);
    }
    if (photo && ZPAppSettings::showFileNames()) {
      nextLine();
      const QString name = ref ? KXString::fileNameMinusExtension(ref->path()) : QString();
      DrawCenteredString(painter, name, fonts.caption, photo->isFileLost() ? lostFileColor() : textColour, false, line);
    }
  }
  // Frame colours in priority order: drop target, then lost file, then marked. Locked libraries
  // and good crops get no frame; otherwise the crop frame is shown. The empty cell gets no frame
  // unless it is the drop target.
  QColor frame;
  if (dropTarget)
    frame = dragDestColor();
  else if (!photo)
    frame = QColor();
  else if (photo->isFileLost())
    frame = lostFileColor();
  else if (photo->isMarked())
    frame = markColor();
  else if (m_locked || photo->goodCrop(int(ZPAppSettings::cropSize())))
    frame = QColor();
  else
    frame = badCropColor();
  if (frame.isValid()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(frame, thumbViewInset, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const double half = thumbViewInset / 2;
    // A 5-point pen on a rectangle inset by half its width fills exactly the cell's outer 5
    // points.
    painter.drawRect(rect.adjusted(half, half, -half, -half));
  }
}

// ---- Keys

void ZPThumbnailView::keyPressEvent(QKeyEvent* event) {
  // Popovers close on any key, even one passed on.
  KXPopoverBaseVC::closePopovers();
  if (!isOwnDelegate()) {
    // When another delegate drives the grid, keys go on to the parent.
    event->ignore();
    return;
  }
  if (croppingKeyHandler && croppingKeyHandler(event)) return;
  const int key = event->key();
  // Space is matched by key or by typed text, so layouts that report it differently still preview.
  if (key == Qt::Key_Space || (!event->text().isEmpty() && event->text().startsWith(QLatin1Char(' ')))) {
    Q_EMIT previewRequested();
    return;
  }
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    // The key is used up even when locked, so it never reaches the window.
    if (!m_locked) Q_EMIT deleteRequested();
    return;
  }
  // Arrows, Home/End and paging move the selection; other keys go on to the window.
  KXPictureCollection::keyPressEvent(event);
}
