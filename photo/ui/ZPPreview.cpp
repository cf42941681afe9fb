#include "ZPPreview.h"
#include "ZPPictureRequest.h"

#include "ImageIO.h"
#include "KXDrawing.h"
#include "KXPopoverBaseVC.h"
#include "KXStringDrawing.h"
#include "KXStringOps.h"
#include "KXUndoManager.h"
#include "Kolor.h"
#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPLibraryNotifier.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailMaker.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Pictures for previews are made one at a time on a queue of their own, so that a preview never
// competes with itself for the render queue.
WorkQueue& ZpvQueue() { return WorkQueue::programQueue(QStringLiteral("zvphoto.preview")); }

// The picture scaled down to fit the target pixel size (never enlarged), proportions kept.
QImage ZpvFitted(const QImage& image, const QSize& target) {
  if (image.isNull() || target.isEmpty()) return image;
  if (image.width() <= target.width() && image.height() <= target.height()) return image;
  return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

struct ZpvControl {
  std::int32_t id;
  const char* toolTip;
};

constexpr ZpvControl kZpvControls[8] = {
    {ZPEditControlView::PreviewRewind, "Jump to first photo; or type home"},
    {ZPEditControlView::PreviewBack, "Jump to previous photo; or type ←"},
    {ZPEditControlView::PreviewStop, "Close preview window; or type ESC"},
    {ZPEditControlView::PreviewToggle, "Toggle mark; or type spacebar"},
    {ZPEditControlView::PreviewRemove, "Remove from preview; or type delete"},
    {ZPEditControlView::PreviewDown, "Close preview window and select this photo; or type return"},
    {ZPEditControlView::PreviewForward, "Jump to next photo; or type →"},
    {ZPEditControlView::PreviewUnwind, "Jump to last photo; or type end"},
};

constexpr int kZpvStripGap = 12;
constexpr int kZpvStripHeight = 48;
constexpr int kZpvStripBottom = 20;

}  // namespace

ZPPreview::ZPPreview(QWidget* parent) : KXView(parent) {
  setObjectName(QStringLiteral("preview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  m_controlView = new ZPEditControlView(this);
  m_controlView->setObjectName(QStringLiteral("controlView"));
  const int count = int(numberOfControls());
  m_controlView->resize(count * int(ZPEditControlView::kControlSide) + (count + 1) * kZpvStripGap, kZpvStripHeight);
  m_controlView->setMouseTracking(true);
  m_controlView->setDelegate(this);
  // The pointer over the hidden strip's place reaches this view; over the shown strip, the strip.
  m_controlView->installEventFilter(this);
  placeStrip();
}

ZPPreview::~ZPPreview() {
  // A picture still being made is for nobody now.
  m_wanted->store(0);
  if (m_controlView) m_controlView->setDelegate(nullptr);
}

void ZPPreview::waitForRenders() { WorkQueue::waitForProgramQueue(QStringLiteral("zvphoto.preview")); }

void ZPPreview::setParentController(ZPWindowContext* controller) {
  m_parentController = controller;
  disconnect(m_fileChanges);
  if (ZPLibrary* library = controller ? controller->library() : nullptr)
    m_fileChanges = connect(library->notifier(), &ZPLibraryNotifier::fileChanged, this, &ZPPreview::fileChanged);
}

void ZPPreview::setPhotos(const ZPPhotoList& photos, ZPFolder* folder) {
  m_folder = folder;
  m_photos = photos;
  m_count = m_photos.size();
  if (m_count > 0) showPhoto(0);
}

void ZPPreview::showPhoto(std::uint64_t index) {
  if (index >= m_count) return;
  m_currentIndex = index;
  m_photo = m_photos[std::size_t(index)];
  m_image = QImage();
  m_imageFullSize = QSize();
  m_reason.clear();
  m_waiting = true;
  m_wanted->store(++m_serial);
  // The photo is shown of its file as it is now.
  ZPPictureRequest::freshen({m_photo});
  requestImage();
  update();
  updateTitle();
}

void ZPPreview::setImage(const QImage& image) {
  m_image = image;
  m_reason.clear();
  m_imageFullSize = image.size();
  m_waiting = false;
  update();
}

// ---- Pictures

QSize ZPPreview::targetPixelSize() const {
  const double ratio = devicePixelRatioF();
  return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void ZPPreview::requestImage() {
  if (!m_photo || m_inFlight) return;
  m_inFlight = true;
  if (!m_photo->knownRenderedSize().isEmpty() || !m_photo->fileRef()) {
    renderImage();
    return;
  }
  // A size never learnt is read from the file's header on the queue first: stepping onto a photo
  // never waits for its file (a slow disk, a drawing's opening).
  QPointer<ZPPreview> guard(this);
  ZpvQueue().async([ref = m_photo->fileRef(), photo = m_photo, guard, wanted = m_wanted, serial = m_serial] {
    {
      // Stepped past meanwhile: a drawing being measured for it is ended.
      ImageIO::ReadWhileWanted reading([&wanted, serial] { return wanted->load() == serial; });
      if (wanted->load() == serial) ref->photoSize();
    }
    WorkQueue::runOnMain([photo, guard] {
      if (!guard) return;
      if (photo == guard->m_photo) {
        guard->renderImage();
        return;
      }
      guard->m_inFlight = false;
      guard->requestImage();
    });
  });
}

void ZPPreview::renderImage() {
  const QSize target = targetPixelSize();
  // Made at the size it is shown at: a photo larger than the screen is decoded reduced, and
  // neither the whole picture nor a second copy of it is ever held for the preview.
  const QSize rendered = m_photo->knownRenderedSize();
  const QSize pixels =
      rendered.isEmpty() || target.isEmpty() ? QSize() : ZPThumbnailMaker::fittedSize(rendered, target);
  QPointer<ZPPreview> guard(this);
  ZpvQueue().async([request = ZPSaveImage::renderRequest(*m_photo, pixels), photo = m_photo, target, guard,
                    wanted = m_wanted, serial = m_serial]() mutable {
    QImage picture;
    QString reason;
    {
      // Only the photo on show is worth its picture: once the person steps past it (or closes the
      // preview), its file stops being read and a drawing being drawn for it is ended.
      ImageIO::ReadWhileWanted reading([&wanted, serial] { return wanted->load() == serial; });
      if (wanted->load() == serial) picture = ZPSaveImage::renderAtSize(request, &reason);
    }
    QImage fitted = ZpvFitted(picture, target);
    const QSize fullSize =
        request.fullSize.isEmpty() || picture.size() == request.fullSize ? picture.size() : request.fullSize;
    // A file that gives no picture says why, as the image view says it; a file that is gone is
    // only missing.
    if (!picture.isNull() || !QFileInfo::exists(request.imagePath)) reason.clear();
    WorkQueue::runOnMain([photo = std::move(photo), fitted = std::move(fitted), fullSize, target, reason, guard] {
      if (guard) guard->imageArrived(photo, fitted, fullSize, target, reason);
    });
  });
}

void ZPPreview::imageArrived(const std::shared_ptr<ZPPhoto>& photo, const QImage& image, const QSize& fullSize,
                             const QSize& target, const QString& reason) {
  m_inFlight = false;
  if (photo == m_photo) {
    m_image = image;
    m_reason = image.isNull() ? reason : QString();
    m_imageFullSize = fullSize;
    m_renderedFor = target;
    m_waiting = false;
    update();
  }
  // Another photo came on show meanwhile, its file changed, or the view changed size: make the
  // picture it needs now.
  if (m_photo && (std::exchange(m_renderAgain, false) || photo != m_photo || target != targetPixelSize()))
    requestImage();
}

void ZPPreview::fileChanged(const ZPFileRef* file) {
  if (!m_photo || !file || m_photo->fileRef().get() != file) return;
  if (m_inFlight) {
    m_renderAgain = true;
    return;
  }
  requestImage();
}

// ---- Drawing and layout

void ZPPreview::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
  const QRectF bounds = rect();
  if (!m_image.isNull()) {
    const double ratio = devicePixelRatioF();
    QRectF target(QPointF(), QSizeF(m_imageFullSize) / ratio);
    CenterRectangle(target, bounds);
    target = AtLeastOnePoint(target, bounds);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
  } else if (!m_waiting) {
    DrawEmptySelectionString(painter, QStringLiteral("Missing Image"), m_reason, GrayColor(5), bounds);
  }
}

void ZPPreview::placeStrip() {
  if (!m_controlView) return;
  const QSize strip = m_controlView->size();
  m_controlView->move(int(std::floor((width() - strip.width()) / 2.0)), height() - strip.height() - kZpvStripBottom);
}

void ZPPreview::resizeEvent(QResizeEvent* event) {
  KXView::resizeEvent(event);
  placeStrip();
  if (m_photo && !m_waiting && targetPixelSize() != m_renderedFor) requestImage();
}

void ZPPreview::hideStripFor(Sender sender) {
  if (sender == Sender::Keyboard && m_controlView && m_controlView->isVisible()) m_controlView->hide();
}

void ZPPreview::mouseMoveEvent(QMouseEvent* event) {
  if (m_controlView && m_controlView->isHidden() && m_controlView->geometry().contains(event->position().toPoint()))
    m_controlView->show();
  KXView::mouseMoveEvent(event);
}

bool ZPPreview::eventFilter(QObject* watched, QEvent* event) {
  // The strip never takes the keyboard: keep it with this view after a click on it.
  if (watched == m_controlView && event->type() == QEvent::MouseButtonRelease) setFocus(Qt::OtherFocusReason);
  return KXView::eventFilter(watched, event);
}

// ---- Title

QString ZPPreview::titleFor(const QString& folderName, const ZPPhoto* photo, std::uint64_t position,
                            std::uint64_t count) {
  QString name;
  if (photo && photo->fileRef()) name = KXString::fileNameMinusExtension(photo->fileRef()->path());
  const bool marked = photo && photo->isMarked();
  // One substitution: a "%2" in a folder or file name stays as it is.
  return QStringLiteral("%1  —  %2  —  %3 of %4%5")
      .arg(folderName, name, QString::number(position), QString::number(count),
           marked ? QStringLiteral(" — Marked") : QString());
}

QString ZPPreview::windowTitleText() const {
  std::uint64_t position = 0;
  const auto found = std::find(m_photos.begin(), m_photos.end(), m_photo);
  if (found != m_photos.end()) position = std::uint64_t(found - m_photos.begin()) + 1;
  return titleFor(m_folder ? m_folder->name() : QString(), m_photo.get(), position, m_count);
}

void ZPPreview::updateTitle() {
  if (QWidget* w = window(); w && w != this) w->setWindowTitle(windowTitleText());
}

// ---- Commands

bool ZPPreview::refuseWhenEmpty() {
  if (m_count > 0) return false;
  if (beep)
    beep();
  else
    QApplication::beep();
  return true;
}

void ZPPreview::step(std::uint64_t index, Sender sender) {
  showPhoto(index);
  hideStripFor(sender);
}

void ZPPreview::moveLeft(Sender sender) {
  if (refuseWhenEmpty()) return;
  step(m_currentIndex == 0 ? m_count - 1 : m_currentIndex - 1, sender);
}

void ZPPreview::moveRight(Sender sender) {
  if (refuseWhenEmpty()) return;
  step(m_currentIndex + 1 >= m_count ? 0 : m_currentIndex + 1, sender);
}

void ZPPreview::moveToBeginningOfDocument(Sender sender) {
  if (refuseWhenEmpty()) return;
  step(0, sender);
}

void ZPPreview::moveToEndOfDocument(Sender sender) {
  if (refuseWhenEmpty()) return;
  step(m_count - 1, sender);
}

void ZPPreview::deleteBackward(Sender sender) {
  if (refuseWhenEmpty()) return;
  if (m_count == 1) {
    closeWindow();
    return;
  }
  // Only the preview's own list changes; the library keeps the photo.
  m_photos.erase(m_photos.begin() + std::ptrdiff_t(m_currentIndex));
  --m_count;
  step(std::min(m_currentIndex, m_count - 1), sender);
}

void ZPPreview::toggleMark() {
  if (!m_photo) return;
  ZPLibrary* library = m_parentController ? m_parentController->library() : m_photo->library();
  if (library && !library->isLocked() && m_parentController && m_folder) {
    // Every mark made while this preview is open joins one undo step, as long as nothing else
    // was recorded in between.
    ZPWindowUndo& history = m_parentController->undo();
    KXUndoManager* undo = history.manager();
    if (!undo->isUndoIDActive(m_undoID)) m_undoID = undo->newUndoID();
    if (!history.registerUndoInGroup(m_undoID, ZPWindowUndo::kMark, m_folder)) return;
  }
  m_photo->setMarked(!m_photo->isMarked());
  if (library) Q_EMIT library->notifier()->thumbnailChanged(m_photo.get());
  updateTitle();
}

void ZPPreview::selectAndClose() {
  ZPLibrary* library = m_parentController ? m_parentController->library() : nullptr;
  if (library) Q_EMIT library->notifier()->photoForced(m_photo.get());
  closeWindow();
}

void ZPPreview::closeWindow() {
  if (QWidget* w = window(); w && w != this) w->close();
}

// ---- The strip

std::int32_t ZPPreview::controlForIndex(std::uint64_t index) { return index < 8 ? kZpvControls[index].id : -1; }

QString ZPPreview::toolTipForControlIndex(std::uint64_t index) {
  return index < 8 ? QString::fromUtf8(kZpvControls[index].toolTip) : QString();
}

void ZPPreview::controlClicked(std::int32_t controlId) {
  switch (controlId) {
    case ZPEditControlView::PreviewRewind:
      moveToBeginningOfDocument(Sender::Preview);
      break;
    case ZPEditControlView::PreviewBack:
      moveLeft(Sender::Preview);
      break;
    case ZPEditControlView::PreviewStop:
      closeWindow();
      break;
    case ZPEditControlView::PreviewToggle:
      toggleMark();
      break;
    case ZPEditControlView::PreviewRemove:
      deleteBackward(Sender::Preview);
      break;
    case ZPEditControlView::PreviewDown:
      selectAndClose();
      break;
    case ZPEditControlView::PreviewForward:
      moveRight(Sender::Preview);
      break;
    case ZPEditControlView::PreviewUnwind:
      moveToEndOfDocument(Sender::Preview);
      break;
    default:
      break;
  }
}

// ---- Keys

void ZPPreview::keyPressEvent(QKeyEvent* event) {
  KXPopoverBaseVC::closePopovers();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      selectAndClose();
      return;
    case Qt::Key_Escape:
      closeWindow();
      return;
    case Qt::Key_Left:
      moveLeft();
      return;
    case Qt::Key_Right:
      moveRight();
      return;
    case Qt::Key_Home:
    case Qt::Key_Up:
      moveToBeginningOfDocument();
      return;
    case Qt::Key_End:
    case Qt::Key_Down:
      moveToEndOfDocument();
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      deleteBackward();
      return;
    default:
      break;
  }
  if (event->text().startsWith(QLatin1Char(' '))) {
    toggleMark();
    return;
  }
  // Other typing does nothing, and key equivalents go on to the window.
  event->ignore();
}
