#include "ZPPrintView.h"
#include "KXInterfaceHelpers.h"
#include "KXJobProgress.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

#include "KXDrawing.h"
#include "KXJobStep.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnails.h"

namespace {

// Short marks outside each corner of a print, in the gutter, showing where to cut.
void printDrawCropMarks(QPainter& painter, const QRectF& r) {
  constexpr double gap = 3, length = 9;
  painter.save();
  QPen pen(Qt::black);
  pen.setWidthF(0.25);
  painter.setPen(pen);
  for (const double x : {r.left(), r.right()}) {
    const double out = x == r.left() ? -1 : 1;
    for (const double y : {r.top(), r.bottom()}) {
      const double down = y == r.top() ? -1 : 1;
      painter.drawLine(QPointF(x + out * gap, y), QPointF(x + out * (gap + length), y));
      painter.drawLine(QPointF(x, y + down * gap), QPointF(x, y + down * (gap + length)));
    }
  }
  painter.restore();
}

// The page area of the printer in points and its painter transform from points to device pixels.
QRectF printPageArea(QPrinter* printer) {
  if (!printer) return {};
  const QRectF paint = printer->pageLayout().paintRect(QPageLayout::Point);
  return QRectF(0, 0, std::max(0.0, paint.width()), std::max(0.0, paint.height()));
}

void printScaleToPoints(QPainter& painter, QPrinter* printer) {
  const double scale = printer->resolution() / 72.0;
  painter.scale(scale, scale);
}

}  // namespace

struct ZPPrintView::PrintState {
  QPrinter* printer = nullptr;
  QPainter painter;
  std::function<void(bool)> done;
  std::shared_ptr<WorkQueue> queue;
  QPointer<KXJobProgress> progress;
  // The photos of the pages asked for, [nextPhoto, endPhoto) still to go.
  quint64 nextPhoto = 0;
  quint64 endPhoto = 0;
  // The cells of one page; every page has the same. Photos that print fill them in order, so a
  // photo left out takes no place and a page is begun only for a photo that prints on it.
  std::vector<Cell> pageCells;
  quint64 placed = 0;
  int photosDone = 0;
  bool proofSheet = false;
  bool measured = false;  // the size of the photo at nextPhoto was asked for
  // The print settings as the job began: a change while it runs never reaches its pages.
  ZPPrintSettings settings;
};

ZPPrintView::Layout ZPPrintView::layoutFor(const QSizeF& page, qint64 printLayout, qint64 cropSizeIndex,
                                           quint64 photoCount) {
  Layout layout;
  layout.page = page;
  const double pw = page.width(), ph = page.height();
  if (!(pw > 0) || !(ph > 0)) return layout;
  // A stored code the accessory never offers (below the proof sheet) reads as fill page.
  qint64 code = printLayout < kProofSheet ? kFillPage : printLayout;
  quint64 columns = 1, rows = 1;
  if (code > 0) {
    const quint64 n = quint64(code);
    columns = n < 4 ? 1 : (n < 9 ? 2 : 3);
    rows = n / columns;
    if (pw > ph) std::swap(columns, rows);
    // So many per page that a cell would have no size left: one photo per page instead.
    const double cellW = columns > 1 ? std::floor((pw + kGutter) / double(columns)) - kGutter : pw;
    const double cellH = rows > 1 ? std::floor((ph + kGutter) / double(rows)) - kGutter : ph;
    if (!(cellW >= 1) || !(cellH >= 1)) {
      code = kFillPage;
      columns = rows = 1;
    }
  }
  if (code == kProofSheet) {
    const quint64 minimum = ph <= pw ? 8 : 4;
    columns = std::max<quint64>(minimum, quint64((pw + kProofSpacing) / kProofPitch));
    const double pitch = std::floor((pw + kProofSpacing) / double(columns));
    rows = std::max<quint64>(1, quint64((ph + kProofSpacing) / pitch));
  } else if (code == kFillPage) {
    columns = rows = 1;
    const ZPImageView::CropSize size = ZPImageView::cropSize(cropSizeIndex);
    const double tw = std::max(size.width, size.height) * 72, th = std::min(size.width, size.height) * 72;
    if (tw > 0 && tw <= std::min(pw, ph)) {
      columns = quint64((pw + kGutter) / (tw + kGutter));
      rows = quint64((ph + kGutter) / (th + kGutter));
      const quint64 turnedColumns = quint64((pw + kGutter) / (th + kGutter));
      const quint64 turnedRows = quint64((ph + kGutter) / (tw + kGutter));
      if (turnedColumns * turnedRows > columns * rows) {
        columns = turnedColumns;
        rows = turnedRows;
      }
      columns = std::max<quint64>(1, columns);
      rows = std::max<quint64>(1, rows);
    }
  }
  layout.printLayout = code;
  layout.columnCount = columns;
  layout.rowCount = rows;
  // A page holds columns x rows cells, whatever count was asked for: the next page starts
  // after the last cell, so no photo is skipped.
  layout.photosPerPage = columns * rows;
  layout.totalPages = photoCount == 0 ? 0 : (photoCount + layout.photosPerPage - 1) / layout.photosPerPage;
  return layout;
}

std::vector<ZPPrintView::Cell> ZPPrintView::cellsForPage(const Layout& layout, const QRectF& pageRect, quint64 page,
                                                         quint64 photoCount) {
  std::vector<Cell> cells;
  if (layout.photosPerPage == 0) return cells;
  const quint64 first = layout.photosPerPage * page;
  if (first >= photoCount) return cells;
  if (layout.photosPerPage == 1) {
    cells.push_back({first, pageRect});
    return cells;
  }
  const double cellW = layout.columnCount >= 2
                           ? std::floor((pageRect.width() + kGutter) / double(layout.columnCount)) - kGutter
                           : pageRect.width();
  const double cellH = layout.rowCount >= 2
                           ? std::floor((pageRect.height() + kGutter) / double(layout.rowCount)) - kGutter
                           : pageRect.height();
  quint64 index = first;
  for (quint64 r = 0; r < layout.rowCount && index < photoCount; ++r)
    for (quint64 c = 0; c < layout.columnCount && index < photoCount; ++c, ++index)
      cells.push_back({index, QRectF(pageRect.x() + double(c) * (cellW + kGutter),
                                     pageRect.y() + double(r) * (cellH + kGutter), cellW, cellH)});
  return cells;
}

QSizeF ZPPrintView::printSize(const QSize& renderedPixels, bool cropFits, qint64 cropSizeIndex) {
  if (renderedPixels.isEmpty()) return {};
  QSizeF size(renderedPixels.width(), renderedPixels.height());
  const ZPImageView::CropSize crop = ZPImageView::cropSize(cropSizeIndex);
  if (cropSizeIndex > 0 && crop.width > 0 && cropFits) {
    size = QSizeF(crop.width * 72, crop.height * 72);
    if (renderedPixels.height() > renderedPixels.width()) size.transpose();
  }
  return size;
}

ZPPrintView::Placement ZPPrintView::placePhoto(const QSizeF& size, const QRectF& cell, bool proofSheet) {
  Placement placement;
  if (size.isEmpty() || cell.isEmpty()) return placement;
  const bool fits = size.width() <= cell.width() && size.height() <= cell.height();
  const bool fitsTurned = cell.width() >= size.height() && cell.height() >= size.width();
  bool turned;
  if (fits) {
    turned = false;
  } else if (fitsTurned) {
    turned = true;
  } else {
    const bool photoTall = size.height() > size.width();
    const bool cellTall = cell.height() > cell.width();
    turned = !(photoTall == cellTall || proofSheet);
  }
  if (!turned) {
    QRectF r(QPointF(0, 0), size);
    CenterRectangle(r, cell);
    r = AtLeastOnePoint(r, cell);
    placement.rect = r;
    placement.drawSize = r.size();
    return placement;
  }
  QRectF r(0, 0, size.height(), size.width());
  CenterRectangle(r, cell);
  r = AtLeastOnePoint(r, cell);
  // Turned about the cell's centre.
  placement.turned = true;
  placement.drawSize = r.size().transposed();
  placement.rect = QRectF(cell.center().x() - r.width() / 2, cell.center().y() - r.height() / 2, r.width(), r.height());
  return placement;
}

QSize ZPPrintView::pixelsFor(const QSizeF& drawSize, double dpi) {
  const double scale = std::min(dpi > 0 ? dpi : 72.0, kMaxImageDpi) / 72.0;
  return QSize(std::max(1, int(std::ceil(drawSize.width() * scale))),
               std::max(1, int(std::ceil(drawSize.height() * scale))));
}

void ZPPrintView::drawImage(QPainter& painter, const QImage& image, const Placement& placement, bool cropMarks) {
  if (placement.rect.isEmpty()) return;
  if (!image.isNull()) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (placement.turned) {
      const QSizeF d = placement.drawSize;
      painter.translate(placement.rect.center());
      painter.rotate(90);
      painter.translate(-d.width() / 2, -d.height() / 2);
      painter.drawImage(QRectF(QPointF(0, 0), d), image);
    } else {
      painter.drawImage(placement.rect, image);
    }
    painter.restore();
  }
  if (cropMarks) printDrawCropMarks(painter, placement.rect);
}

ZPPrintView::ZPPrintView(QObject* parent) : QObject(parent) {}

ZPPrintView::~ZPPrintView() {
  if (m_printing) {
    // The window went away mid-job: what was drawn is dropped.
    if (m_printing->queue) m_printing->queue->cancelPending();
    if (m_printing->printer) m_printing->printer->abort();
    if (m_printing->painter.isActive()) m_printing->painter.end();
    if (m_printing->progress) m_printing->progress->end();
  }
}

quint64 ZPPrintView::knowsPageRange(QPrinter* printer, const ZPPrintSettings& settings) {
  m_pageRect = printPageArea(printer);
  // Qt's print system has no scaling factor of its own.
  m_pageScale = 1;
  m_layout = layoutFor(m_pageRect.size(), settings.printLayout, settings.cropSize, m_photos.size());
  return m_layout.totalPages;
}

QRectF ZPPrintView::rectForPage(quint64 page) const {
  if (page == 0) return {};
  return QRectF(0, double(page - 1) * m_pageRect.height(), m_pageRect.width(), m_pageRect.height());
}

void ZPPrintView::drawPreview(QPrinter* printer) {
  // The preview follows the options as they are changed.
  const ZPPrintSettings settings = ZPPrintSettings::current();
  if (!printer || knowsPageRange(printer, settings) == 0) return;
  QPainter painter;
  if (!painter.begin(printer)) return;
  printScaleToPoints(painter, printer);
  const bool proof = m_layout.printLayout == kProofSheet;
  for (quint64 page = 0; page < m_layout.totalPages; ++page) {
    if (page > 0) printer->newPage();
    for (const Cell& cell : cellsForPage(m_layout, m_pageRect, page, m_photos.size())) {
      const std::shared_ptr<ZPPhoto>& photo = m_photos[cell.index];
      const QSizeF size =
          printSize(photo->knownRenderedSize(), photo->goodCrop(int(settings.cropSize)), settings.cropSize);
      const Placement placement = placePhoto(size, cell.rect, proof);
      if (placement.rect.isEmpty()) continue;
      const KXImage thumbnail = ZPThumbnails::thumbnail(photo);
      if (ZPThumbnails::isPlaceholder(thumbnail) || thumbnail.isNull()) {
        painter.fillRect(placement.rect, QColor(220, 220, 220));
        if (settings.cropMarks) printDrawCropMarks(painter, placement.rect);
      } else {
        drawImage(painter, thumbnail.bitmap(), placement, settings.cropMarks);
      }
    }
  }
  painter.end();
}

void ZPPrintView::print(QPrinter* printer, std::function<void(bool ok)> done, QWidget* progressParent) {
  m_printedPhotos = m_failedPhotos = 0;
  m_leftOutNames.clear();
  m_largestImage = QSize();
  m_completed = false;
  const ZPPrintSettings settings = ZPPrintSettings::current();
  if (m_printing || !printer || knowsPageRange(printer, settings) == 0) {
    if (done) done(false);
    return;
  }
  auto state = std::make_unique<PrintState>();
  state->printer = printer;
  state->done = std::move(done);
  state->proofSheet = m_layout.printLayout == kProofSheet;
  state->settings = settings;
  // The page range counts the pages as laid out for every photo (as the preview shows them): it
  // picks the photos on those pages.
  quint64 firstPage = 0, lastPage = m_layout.totalPages - 1;
  if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
    firstPage = quint64(printer->fromPage() - 1);
    if (printer->toPage() > 0) lastPage = std::min(lastPage, quint64(printer->toPage() - 1));
  }
  if (firstPage > lastPage) {
    if (state->done) state->done(false);
    return;
  }
  const quint64 perPage = m_layout.photosPerPage;
  state->nextPhoto = firstPage * perPage;
  state->endPhoto = std::min<quint64>((lastPage + 1) * perPage, m_photos.size());
  state->pageCells = cellsForPage(m_layout, m_pageRect, 0, perPage);
  state->queue = WorkQueue::createSerial(QStringLiteral("zvphoto.print"));
  if (progressParent) {
    auto* progress = new KXJobProgress(QStringLiteral("Printing…"), QStringLiteral("Cancel"),
                                       int(state->endPhoto - state->nextPhoto), progressParent, kProgressDelayMs);
    QPointer<ZPPrintView> self(this);
    OnProgressCancel(progress, this, [self] {
      if (self && self->m_printing) self->finishPrint(false);
    });
    state->progress = progress;
  }
  m_printing = std::move(state);
  printNext();
}

void ZPPrintView::printNext() {
  PrintState& state = *m_printing;
  if (state.nextPhoto >= state.endPhoto) {
    finishPrint(true);
    return;
  }
  const std::shared_ptr<ZPPhoto> photo = m_photos[state.nextPhoto];
  // A photo flagged lost is looked for first: its file may be back.
  photo->lookForLostFile();
  if (!std::exchange(state.measured, true) && photo->knownRenderedSize().isEmpty() && !photo->isFileLost() &&
      photo->fileRef()) {
    // Its place on the page depends on its size: one never learnt is read on the header worker,
    // never here.
    QPointer<ZPPrintView> self(this);
    ZPFileRef::requestPhotoSize(
        photo->fileRef(),
        [self, job = &state](QSizeF) {
          if (self && self->m_printing.get() == job) self->printNext();
        },
        this);
    return;
  }
  state.measured = false;
  ++state.nextPhoto;
  const QSizeF size =
      printSize(photo->knownRenderedSize(), photo->goodCrop(int(state.settings.cropSize)), state.settings.cropSize);
  // Every cell has the same size: the picture is made for it before it is known which cell it
  // goes to.
  const Placement shape =
      state.pageCells.empty() ? Placement() : placePhoto(size, state.pageCells.front().rect, state.proofSheet);
  // The picture at the pixels its place needs (never more than the photo has).
  const QSize pixels = shape.rect.isEmpty()
                           ? QSize()
                           : ZPThumbnailMaker::fittedSize(photo->knownRenderedSize(),
                                                          pixelsFor(shape.drawSize, state.printer->resolution()));
  ZPSaveImage::RenderRequest job = ZPSaveImage::renderRequest(*photo, pixels);
  const QString name = photo->fileRef() ? QFileInfo(photo->fileRef()->path()).fileName() : QString();
  QPointer<ZPPrintView> self(this);
  state.queue->async([self, job = std::move(job), size, name, step = qint64(state.photosDone)]() {
    KXJobStep::pass("print", step);
    QImage image = job.size.isEmpty() ? QImage() : ZPSaveImage::renderAtSize(job);
    WorkQueue::runOnMain([self, image = std::move(image), size, name]() {
      if (!self || !self->m_printing) return;
      PrintState& s = *self->m_printing;
      if (image.isNull()) {
        ++self->m_failedPhotos;
        self->m_leftOutNames << name;
      } else if (!self->placePicture(image, size)) {
        return;
      }
      ++s.photosDone;
      if (s.progress) s.progress->setValue(s.photosDone);
      self->printNext();
    });
  });
}

bool ZPPrintView::placePicture(const QImage& image, const QSizeF& size) {
  PrintState& state = *m_printing;
  const quint64 perPage = state.pageCells.size();
  const quint64 at = state.placed % perPage;
  // The printer is opened with the first picture and given a new page with the first picture of
  // each further page: a job whose photos all fail prints no page at all.
  if (state.placed == 0) {
    if (!state.painter.begin(state.printer)) {
      finishPrint(false);
      return false;
    }
    printScaleToPoints(state.painter, state.printer);
  } else if (at == 0 && !state.printer->newPage()) {
    finishPrint(false);
    return false;
  }
  ++state.placed;
  drawImage(state.painter, image, placePhoto(size, state.pageCells[at].rect, state.proofSheet),
            state.settings.cropMarks);
  ++m_printedPhotos;
  m_largestImage = m_largestImage.expandedTo(image.size());
  return true;
}

void ZPPrintView::finishPrint(bool ok) {
  std::unique_ptr<PrintState> state = std::move(m_printing);
  if (state->queue) state->queue->cancelPending();
  m_completed = ok;
  bool printed = false;
  if (state->painter.isActive()) {
    if (!ok) state->printer->abort();
    printed = state->painter.end();
  }
  // The progress window goes before whatever follows the job (an alert runs its own event loop,
  // in which a window only marked for deletion would stay up at 100%), and stays away.
  if (state->progress) state->progress->end();
  if (state->done) state->done(ok && printed);
}
