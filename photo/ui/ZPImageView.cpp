#include "ZPImageView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

#include "KXDrawing.h"
#include "KXImage.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXStringDrawing.h"
#include "Kolor.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

namespace {

constexpr ZPImageView::CropSize kImageViewCropSizes[ZPImageView::kCropSizeCount] = {{0, 0}, {3.5, 2}, {4, 3.5}, {6, 4},
                                                                                    {7, 5}, {10, 8},  {14, 11}};

const QColor& ImageViewCasingColor() {
  static const QColor colour(97, 155, 235);
  return colour;
}

bool ImageViewFinite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The largest rectangle of the print size's proportion (tall when asked), centred in the
// picture, its numbers whole.
QRectF ImageViewFittedSize(const ZPImageView::CropSize& size, bool portrait, const QSizeF& image) {
  QRectF r(0, 0, (portrait ? size.height : size.width) * 10000, (portrait ? size.width : size.height) * 10000);
  CenterRectangle(r, QRectF(QPointF(0, 0), image));
  return r;
}

// A crop cut to the picture; empty when it holds numbers that are no rectangle or misses it.
QRectF ImageViewCutToImage(const QRectF& crop, const QSizeF& size) {
  if (!ImageViewFinite(crop) || !(crop.width() > 0) || !(crop.height() > 0)) return QRectF(0, 0, 0, 0);
  const QRectF part = crop & QRectF(QPointF(0, 0), size);
  return part.width() > 0 && part.height() > 0 ? part : QRectF(0, 0, 0, 0);
}

ZPPhoto* ImageViewFindIn(const ZPFolderList& folders, const void* pointer, std::shared_ptr<ZPPhoto>* found) {
  for (const std::shared_ptr<ZPFolder>& folder : folders) {
    for (const std::shared_ptr<ZPPhoto>& p : folder->photos())
      if (p.get() == pointer) {
        *found = p;
        return p.get();
      }
    if (ImageViewFindIn(folder->folders(), pointer, found)) return found->get();
  }
  return nullptr;
}

// Black or white, whichever stands out more from the ground: one of the two always differs from
// any grey by a contrast ratio of at least 4.5, in the light appearance and in the dark.
QColor ImageViewInkOn(const QColor& ground) {
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double luminance =
      0.2126 * linear(ground.redF()) + 0.7152 * linear(ground.greenF()) + 0.0722 * linear(ground.blueF());
  return (luminance + 0.05) / 0.05 >= 1.05 / (luminance + 0.05) ? GrayColor(7) : GrayColor(1);
}

}  // namespace

ZPImageView::CropSize ZPImageView::cropSize(qint64 index) {
  if (index <= 0 || index >= kCropSizeCount) return kImageViewCropSizes[0];
  return kImageViewCropSizes[index];
}

ZPImageView::ZPImageView(QWidget* parent)
    : KXView(parent),
      m_loader([this](quint64 token, const ZPDisplayResult& result) { displayArrived(token, result); }) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The view takes the focus when it is clicked itself (mousePressEvent), never for a click on
  // its control strip: a click focus policy would let a click on the strip, which takes no
  // focus, hand it to this view, and the arrow keys would stop reaching the grid while cropping.
  setFocusPolicy(Qt::NoFocus);
  m_controlView = new ZPEditControlView(this);
  m_controlView->setObjectName(QStringLiteral("cropControls"));
  m_controlView->resize(kStripSize);
  m_controlView->setDelegate(this);
  m_controlView->hide();
  placeStrip();
}

// Nothing the library signals reaches a view that is going.
ZPImageView::~ZPImageView() { disconnectLibrary(); }

void ZPImageView::disconnectLibrary() {
  for (const QMetaObject::Connection& connection : std::exchange(m_libraryConnections, {})) disconnect(connection);
}

void ZPImageView::setLibrary(ZPLibrary* library) {
  if (library == m_library) return;
  disconnectLibrary();
  m_library = library;
  if (m_cropping) endEditing();
  m_photo.reset();
  m_caption.clear();
  m_size = QSizeF();
  ++m_sizeRequest;
  m_sizePending = false;
  m_cropWhenSized = false;
  m_cropRect = QRectF(0, 0, 0, 0);
  m_display = QImage();
  m_loadFailed = false;
  m_loadError.clear();
  m_reasonAsked = false;
  m_loader.cancel();
  if (m_library) observe();
  update();
}

void ZPImageView::observe() {
  ZPLibraryNotifier* notifier = m_library->notifier();
  m_libraryConnections = {connect(notifier, &ZPLibraryNotifier::photoSelected, this,
                                  [this](ZPPhoto* photo) { notePhotoPointer(photo, false); }),
                          connect(notifier, &ZPLibraryNotifier::photoChanged, this,
                                  [this](ZPPhoto* photo) { notePhotoPointer(photo, true); }),
                          connect(notifier, &ZPLibraryNotifier::normalizeEdits, this, &ZPImageView::normalize)};
}

// Signals carry the photo's address; the photo itself is looked up in the library, so an
// address of a photo that has gone is never followed.
void ZPImageView::notePhotoPointer(const void* pointer, bool effectsChanged) {
  if (effectsChanged) {
    // The effects of a photo changed: only the photo shown needs its picture made again.
    if (!m_photo || pointer != m_photo.get()) return;
    ZPDisplayImageLoader::forget(*m_photo);
    if (m_library) m_library->storeImage(QImage(), m_photo->guid());
    if (!m_displayRaw) {
      // The picture shown has the old effects: the thumbnail stands in until the new one is made.
      m_display = QImage();
      m_displayKey.clear();
    }
    // A crop being drawn when the photo's file changed outside (or its crop was fitted to it) is
    // not the user's to lose, nor yet to store: it follows the picture, and editing goes on. One
    // begun before the program's own save over the file landed is dropped (acceptCrop).
    const std::shared_ptr<ZPFileRef>& ref = m_photo->fileRef();
    if (m_cropping && !m_size.isEmpty() && ref && !ref->rewrittenSince(m_cropLanding)) {
      const QRectF drawn = m_cropRect;
      const QSizeF drawnOn = m_size;
      endEditing();
      photoWasSelected(m_photo);
      m_resumeCrop = drawn;
      m_resumeOn = drawnOn;
      startCrop();
      return;
    }
    photoWasSelected(m_photo);
    return;
  }
  std::shared_ptr<ZPPhoto> photo;
  if (pointer && m_photo && pointer == m_photo.get()) photo = m_photo;
  if (pointer && !photo && m_library)
    for (const std::shared_ptr<ZPGroup>& group : m_library->groups())
      if (ImageViewFindIn(group->folders(), pointer, &photo)) break;
  photoWasSelected(photo);
}

void ZPImageView::photoWasSelected(const std::shared_ptr<ZPPhoto>& photo) {
  // Editing asked for while the size was on its way goes on with the new photo as well.
  const bool wasCropping = m_cropping || m_cropWhenSized;
  if (m_cropping) acceptCrop(true);
  if (m_cropping) endEditing();  // the accept was refused: the new photo starts afresh
  const bool samePhoto = photo && photo == m_photo;
  m_photo = photo;
  m_trackZone = 0;
  m_cropRect = photo ? photo->cropRect() : QRectF(0, 0, 0, 0);
  m_caption = photo ? photo->caption() : QString();
  m_size = QSizeF();
  ++m_sizeRequest;
  m_sizePending = false;
  m_cropWhenSized = false;
  m_resumeOn = QSizeF();
  // The size the reference knows already shows at once; one never learnt is read on a worker.
  if (photo && !photo->isFileLost() && photo->fileRef()) {
    m_size = photo->fileRef()->knownPhotoSize();
    if (m_size.isEmpty()) askForSize();
  }
  // A picture of the file shown before (the photo was relinked, or its file written over) is no
  // picture of the photo any more, not even for a moment: the thumbnail stands in meanwhile.
  if (!samePhoto || (photo && m_displayFile != photo->fileStamp())) m_display = QImage();
  m_loadFailed = false;
  m_loadError.clear();
  m_reasonAsked = false;
  refreshDisplay();
  update();
  if (wasCropping && photo) startCrop();
}

void ZPImageView::askForSize() {
  m_sizePending = true;
  const quint64 asked = ++m_sizeRequest;
  ZPFileRef::requestPhotoSize(
      m_photo->fileRef(), [this, asked](QSizeF size) { sizeArrived(asked, size); }, this);
}

void ZPImageView::sizeArrived(quint64 asked, const QSizeF& size) {
  // An answer for a photo left since is no size of the one shown.
  if (asked != m_sizeRequest || !m_sizePending || !m_photo) return;
  m_sizePending = false;
  m_size = size;
  refreshDisplay();
  update();
  if (m_cropWhenSized) {
    m_cropWhenSized = false;
    startCrop(m_cropFromStored);
  }
}

void ZPImageView::normalize() {
  if (m_cropping) acceptCrop(true);
}

// ---- Display pictures

QSize ZPImageView::neededPixels() const {
  const QRectF r = imageRect();
  const double ratio = devicePixelRatioF();
  return QSize(int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio)));
}

bool ZPImageView::displaySatisfies(const QSize& pixels, bool raw) const {
  if (m_display.isNull() || m_displayRaw != raw || !m_photo) return false;
  if (m_displayKey != ZPDisplayImages::cacheKey(*m_photo, raw)) return false;
  // A pixel of slack: fitting rounds down.
  return m_display.text(QStringLiteral("zv-complete")) == QLatin1String("1") ||
         m_display.width() + 1 >= pixels.width() || m_display.height() + 1 >= pixels.height();
}

void ZPImageView::refreshDisplay() {
  if (!m_photo) {
    m_display = QImage();
    m_loader.cancel();
    return;
  }
  if (m_sizePending) {
    // Nothing to ask for before the size is known: what is needed depends on it.
    m_loader.cancel();
    return;
  }
  if (m_photo->isFileLost()) {
    // No picture to decode.
    m_loader.cancel();
    m_display = QImage();
    m_loadFailed = true;
    m_loadError.clear();
    return;
  }
  if (m_size.isEmpty()) {
    // The file's header can't be read (a folder or a text file in the picture's place, a drawing
    // refused as too large): "Can't Load Image" says why. The display loader reads it once more,
    // on its queue, and answers with the reader's reason, or with the picture when the file can
    // be read by then.
    m_display = QImage();
    m_loadFailed = true;
    if (m_reasonAsked) return;
    m_reasonAsked = true;
    const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const double ratio = devicePixelRatioF();
    m_requestRaw = m_cropping;
    m_requestKey = ZPDisplayImages::cacheKey(*m_photo, m_requestRaw);
    m_requestFile = m_photo->fileStamp();
    m_requestPixels =
        QSize(std::max(1, int(std::ceil(area.width() * ratio))), std::max(1, int(std::ceil(area.height() * ratio))));
    m_loader.request(m_photo, m_requestRaw, m_requestPixels);
    return;
  }
  const bool raw = m_cropping;
  const QSize pixels = neededPixels();
  if (pixels.isEmpty()) return;  // nothing is shown at this view size
  if (displaySatisfies(pixels, raw)) return;
  const QString key = ZPDisplayImages::cacheKey(*m_photo, raw);
  const QImage cached = ZPDisplayImageLoader::cached(*m_photo, raw, pixels);
  if (!cached.isNull()) {
    m_loader.cancel();
    m_display = cached;
    m_displayRaw = raw;
    m_displayKey = key;
    m_displayFile = m_photo->fileStamp();
    return;
  }
  // A request already on its way for as many pixels will do.
  if (m_loader.pendingToken() && m_requestRaw == raw && m_requestKey == key &&
      m_requestPixels.width() >= pixels.width() && m_requestPixels.height() >= pixels.height())
    return;
  m_requestRaw = raw;
  m_requestKey = key;
  m_requestFile = m_photo->fileStamp();
  m_requestPixels = pixels;
  m_loader.request(m_photo, raw, pixels);
}

void ZPImageView::displayArrived(quint64, const ZPDisplayResult& result) {
  if (!m_photo) return;
  if (result.image.isNull()) {
    m_display = QImage();
    m_loadFailed = true;
    m_loadError = result.error;
    if (m_cropping) endEditing();
    update();
    return;
  }
  if (result.fullSize.isValid() && QSizeF(result.fullSize) != m_size) {
    // The file changed since its size was learnt: the crop follows the picture as it is now.
    const QSizeF before = m_size;
    m_size = QSizeF(result.fullSize);
    if (m_cropping) {
      m_cropRect = ZPPhoto::cropOnPicture(m_cropRect, before, m_size);
      if (m_cropRect.isEmpty()) m_cropRect = imageBounds();
      updateDetail();
    }
  }
  m_loadFailed = false;
  m_loadError.clear();
  m_display = result.image;
  m_displayRaw = m_requestRaw;
  m_displayKey = m_requestKey;
  m_displayFile = m_requestFile;
  update();
  // The view may have grown while the picture was made; the picture made for the present size
  // is the best there is, so it is never asked for twice.
  if (neededPixels() != m_requestPixels) refreshDisplay();
}

QImage ZPImageView::rawImage() const {
  if (!m_photo || !m_photo->fileRef()) return {};
  return m_photo->fileRef()->image();
}

QImage ZPImageView::renderedImage() const {
  if (!m_photo || !m_photo->fileRef() || m_photo->isFileLost()) return {};
  if (ZPLibrary* library = m_photo->library()) {
    const QImage cached = library->imageForGuid(m_photo->guid());
    if (!cached.isNull()) return cached;
  }
  ZPDisplayRequest whole;
  whole.imagePath = m_photo->fileRef()->path();
  whole.cropRect = m_photo->cropRect();
  whole.effects = ZPThumbnails::effectsFor(*m_photo);
  const ZPDisplayResult result = ZPDisplayImages::render(whole);
  if (!result.image.isNull() && m_photo->library()) m_photo->library()->storeImage(result.image, m_photo->guid());
  return result.image;
}

// ---- Geometry

// The stored crop as shown when not editing: the rendered picture is already cut to it.
QRectF ZPImageView::fittedCrop() const {
  if (m_cropping || m_size.isEmpty() || !m_photo) return {};
  const QRect inside = ZPDisplayImages::cropInside(m_photo->cropRect(), m_size.toSize());
  return inside.isEmpty() ? QRectF() : QRectF(inside);
}

// While the size is read the thumbnail (the picture as cropped, in its proportions) stands in, as
// large as the view allows: most photos are larger than the view, so the picture lands where the
// thumbnail was.
QSizeF ZPImageView::standInSize(const QSizeF& area) const {
  if (!m_photo || !ZPThumbnails::hasThumbnail(*m_photo)) return {};
  const KXImage thumb = ZPThumbnails::thumbnail(m_photo);
  if (ZPThumbnails::isPlaceholder(thumb) || thumb.size().isEmpty()) return {};
  return thumb.size().scaled(area, Qt::KeepAspectRatio);
}

QRectF ZPImageView::imageRect(QRectF* cropFrame, double* scale) const {
  if (cropFrame) *cropFrame = QRectF();
  if (scale) *scale = 0;
  const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const QRectF crop = fittedCrop();
  const QSizeF fit = crop.isEmpty() ? (m_sizePending ? standInSize(area.size()) : m_size) : crop.size();
  // A view narrower than its margins shows nothing, and no drag can start in it.
  if (!(area.width() > 0) || !(area.height() > 0) || fit.isEmpty()) return QRectF(area.topLeft(), QSizeF(0, 0));
  QRectF r(QPointF(0, 0), fit);
  CenterRectangle(r, area);
  // The scale comes from the side fitting left at least a point long: a side widened to one
  // point for showing says nothing about it.
  const double s =
      r.width() >= 1 ? r.width() / std::max(1.0, m_size.width()) : r.height() / std::max(1.0, m_size.height());
  r = AtLeastOnePoint(r, area);
  if (m_cropping && r.width() > 0 && m_size.width() > 0) {
    if (scale) *scale = s;
    if (cropFrame)
      *cropFrame = QRectF(r.x() + m_cropRect.x() * s, r.y() + m_cropRect.y() * s, m_cropRect.width() * s,
                          m_cropRect.height() * s);
  }
  return r;
}

QRectF ZPImageView::captionBubbleRect() const {
  if (m_cropping || m_caption.isEmpty() || !ZPAppSettings::showCaptions() || !m_photo) return {};
  QFont font = QGuiApplication::font();
  font.setPointSizeF(16);
  const QSizeF text = SizeOfTextInFont(m_caption, font);
  QRectF bubble(40, 20, width() - 80, 40);
  const double wanted = std::max(text.width(), 72.0) + 40;
  if (wanted < bubble.width()) {
    bubble.moveLeft(bubble.left() + std::floor((bubble.width() - wanted) / 2));
    bubble.setWidth(wanted);
  }
  return bubble;
}

void ZPImageView::placeStrip() {
  const QSize strip = m_controlView->size();
  m_controlView->move(int(std::floor((width() - strip.width()) / 2.0)),
                      int(height() - strip.height() - kStripBottomGap));
}

// ---- Drawing

void ZPImageView::paintEvent(QPaintEvent* event) {
  // What is drawn is of the file as it is now: a file another program changed since its picture
  // was made (or that held none then) is found here and its pictures made again.
  if (m_photo) Q_EMIT photoDrawn(std::shared_ptr<ZPPhoto>(m_photo));
  QPainter painter(this);
  const QColor ground = palette().color(QPalette::Mid);
  painter.fillRect(event->rect(), ground);
  painter.setPen(QPen(palette().color(QPalette::Dark), 1));
  painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));

  if (!m_photo || m_loadFailed) {
    const QRectF bounds = rect();
    // An empty view is quietly grey; a photo that can't be shown says so, and why, in ink that
    // reads on the ground: it is the one place that tells.
    const QColor ink = m_photo ? ImageViewInkOn(ground) : GrayColor(g_darkMode ? 5 : 3);
    // Why, in a smaller second line under the first.
    DrawEmptySelectionString(painter, m_photo ? QStringLiteral("Can't Load Image") : QStringLiteral("No Selection"),
                             m_photo ? m_loadError : QString(), ink, bounds);
    return;
  }

  QRectF frame;
  double scale = 0;
  const QRectF r = imageRect(&frame, &scale);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect storedCrop = ZPDisplayImages::cropInside(m_photo->cropRect(), m_size.toSize());
  if (!m_display.isNull() && m_displayRaw == m_cropping) {
    painter.drawImage(r, m_display);
  } else if (!m_display.isNull() && m_displayRaw && m_photo->filterDicts().empty() && m_size.width() > 0) {
    // Just accepted: until the rendered picture arrives, the unprocessed one shows its crop
    // (without effects that is the same picture).
    const double f = m_display.width() / m_size.width();
    const QRectF source = storedCrop.isEmpty() ? QRectF(m_display.rect())
                                               : QRectF(storedCrop.x() * f, storedCrop.y() * f, storedCrop.width() * f,
                                                        storedCrop.height() * f);
    painter.drawImage(r, m_display, source);
  } else if (ZPThumbnails::hasThumbnail(*m_photo)) {
    // The picture is on its way: the thumbnail stands in, scaled to where the picture goes (while
    // cropping, where the photo's stored crop lies in the whole picture).
    const KXImage thumb = ZPThumbnails::thumbnail(m_photo);
    QRectF target = r;
    if (m_cropping && scale > 0 && !storedCrop.isEmpty())
      target = QRectF(r.x() + storedCrop.x() * scale, r.y() + storedCrop.y() * scale, storedCrop.width() * scale,
                      storedCrop.height() * scale);
    // The grey placeholder of a thumbnail being remade is no picture of the photo.
    if (!ZPThumbnails::isPlaceholder(thumb)) painter.drawImage(target, thumb.bitmap());
  }

  if (m_cropping) {
    drawCropping(painter, r, frame);
    return;
  }
  const QRectF bubble = captionBubbleRect();
  if (bubble.isEmpty()) return;
  QFont font = QGuiApplication::font();
  font.setPointSizeF(16);
  const QSizeF text = SizeOfTextInFont(m_caption, font);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath fill;
  fill.addRoundedRect(bubble, 20, 20);
  painter.fillPath(fill, QColor::fromRgbF(1, 1, 1, 0.35));
  QPainterPath edge;
  edge.addRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  painter.strokePath(edge, QPen(QColor::fromRgbF(0, 0, 0, 0.5), 1));
  const double inset = (40 - text.height()) / 2;
  DrawCenteredString(painter, m_caption, font, std::nullopt, false, bubble.adjusted(20, inset, -20, -inset));
}

void ZPImageView::drawCropping(QPainter& painter, const QRectF& r, const QRectF& frame) {
  painter.setRenderHint(QPainter::Antialiasing);
  if (frame != r) {
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(r);
    outside.addRect(frame);
    painter.fillPath(outside, QColor::fromRgbF(0, 0, 0, 0.5));
  }
  const QColor& casing = ImageViewCasingColor();
  painter.setPen(QPen(casing, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(frame.toAlignedRect()).adjusted(-4.5, -4.5, 4.5, 4.5));
  const QRectF g = frame.adjusted(-4.5, -4.5, 4.5, 4.5);
  const QPointF centres[8] = {
      g.topLeft(),     QPointF(g.center().x(), g.top()),    g.topRight(),   QPointF(g.right(), g.center().y()),
      g.bottomRight(), QPointF(g.center().x(), g.bottom()), g.bottomLeft(), QPointF(g.left(), g.center().y())};
  for (const QPointF& c : centres) {
    const QRectF handle(c.x() - 4.5, c.y() - 4.5, 9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(handle);
    painter.setPen(QPen(casing, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(handle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(casing);
    painter.drawEllipse(handle.adjusted(2, 2, -2, -2));
  }
}

void ZPImageView::resizeEvent(QResizeEvent* event) {
  KXView::resizeEvent(event);
  placeStrip();
  // A larger view asks for a larger picture; a smaller one draws the one it has smaller.
  if (m_photo && !m_loadFailed) refreshDisplay();
}

// ---- Crop editing

void ZPImageView::startCrop(bool fromStored) {
  // A photo whose own file a save is writing over has its picture going away: no crop is drawn on
  // it until the new one has landed (the window's commands hold the window and say so).
  if (!m_photo || m_photo->isFileBeingRewritten()) return;
  if (m_sizePending) {
    m_cropWhenSized = true;
    m_cropFromStored = fromStored;
    return;
  }
  if (m_size.isEmpty() || m_loadFailed) {
    // There is no picture to edit a crop on.
    QApplication::beep();
    return;
  }
  // A crop cut on a picture of another size than the file's now covers the same part of it.
  QRectF stored = fromStored ? ZPPhoto::cropOnPicture(m_photo->cropFacts(m_size)) : QRectF();
  if (!m_resumeOn.isEmpty()) {
    // Editing goes on with the crop that was being drawn, fitted to the picture as it is now.
    stored = ZPPhoto::cropOnPicture(m_resumeCrop, m_resumeOn, m_size);
    m_resumeOn = QSizeF();
  }
  const CropSize fixed = cropSize(ZPAppSettings::cropSize());
  if (!stored.isEmpty()) {
    m_cropRect = stored;
    m_portrait = stored.height() > stored.width();
  } else if (fixed.width <= 0) {
    m_cropRect = imageBounds();
  } else {
    m_portrait = m_size.height() > m_size.width();
    m_cropRect = ImageViewFittedSize(fixed, m_portrait, m_size);
  }
  m_cropping = true;
  m_cropFile = m_photo->fileStamp();
  m_cropLanding = ZPFileRef::stampNow();
  m_trackZone = 0;
  setMouseTracking(true);
  refreshDisplay();
  update();
  updateDetail();
  m_controlView->show();
  m_controlView->raise();
}

void ZPImageView::acceptCrop(bool keep) {
  if (!m_cropping || !m_photo) return;
  // A crop drawn on a picture the file no longer holds (it was written over, or the photo was
  // given another file) is no crop of the picture there now: it ends without storing anything.
  if (m_photo->fileStamp() != m_cropFile) {
    cancelCrop();
    return;
  }
  // Accepting while the window lays its panes out would store a crop made mid-layout.
  if (m_hooks.layingOut && m_hooks.layingOut()) return;
  QRectF crop = keep ? ImageViewCutToImage(m_cropRect, m_size) : QRectF(0, 0, 0, 0);
  if (crop.isEmpty()) crop = QRectF(0, 0, 0, 0);
  // The crop accepted as it is stored (of the same picture) changes nothing: it takes no step,
  // and Redo and the saved state stay.
  if (crop == m_photo->cropRect() && (crop.isEmpty() || m_size == m_photo->cropSource())) {
    cancelCrop();
    return;
  }
  if (m_hooks.recordCrop && !m_hooks.recordCrop(m_photo)) return;
  // A render still running for the old crop must not store its picture as current afterwards;
  // the thumbnail is made again for the new crop.
  m_photo->updateForFilters();
  m_photo->setCropRect(crop, m_size);
  ZPThumbnails::thumbnail(m_photo);
  cancelCrop();
}

void ZPImageView::endEditing() {
  m_cropping = false;
  m_cropWhenSized = false;
  m_trackZone = 0;
  setMouseTracking(false);
  unsetCursor();
  m_controlView->hide();
}

void ZPImageView::cancelCrop() {
  endEditing();
  m_cropRect = m_photo ? m_photo->cropRect() : QRectF(0, 0, 0, 0);
  updateDetail();
  refreshDisplay();
  update();
}

void ZPImageView::rotateCrop() {
  const CropSize fixed = cropSize(ZPAppSettings::cropSize());
  if (!m_cropping || fixed.width <= 0 || m_size.isEmpty()) return;
  m_portrait = !m_portrait;
  m_cropRect = ImageViewFittedSize(fixed, m_portrait, m_size);
  update();
  updateDetail();
}

void ZPImageView::updateDetail() {
  if (m_library) Q_EMIT m_library->notifier()->cropChanged(m_photo.get());
}

bool ZPImageView::enforceCropAspect(QRectF& c, const QRectF& bounds, std::uint64_t zone, const QRectF& previous,
                                    double k) {
  if (!(k > 0) || !std::isfinite(k)) return false;
  const double top = bounds.y(), bottom = bounds.y() + bounds.height(), right = bounds.x() + bounds.width();
  const double oldBottom = previous.y() + previous.height();
  const double oldRight = previous.x() + previous.width();
  double x = c.x(), y = c.y(), w = c.width(), h = c.height();
  if (zone & (ZoneLeft | ZoneRight)) {
    if (!(w > 0)) return false;
    h = w * k;
    if (zone & ZoneTop) y = oldBottom - h;
    if (y + h > bottom) {
      h = bottom - y;
      w = h / k;
      if (zone & ZoneLeft) x = oldRight - w;
    } else if (y < top) {
      // A top corner dragged past the picture's top: the bottom edge stays, the top stops at
      // the picture's edge, and the width follows the proportion (the opposite side stays).
      y = top;
      h = oldBottom - top;
      w = h / k;
      if (zone & ZoneLeft) x = oldRight - w;
    }
  } else if (zone & (ZoneTop | ZoneBottom)) {
    if (!(h > 0)) return false;
    w = h / k;
    if (x + w > right) {
      w = right - x;
      h = w * k;
      if (zone & ZoneTop) y = oldBottom - h;
    } else if (y + h > bottom) {
      h = bottom - y;
      w = h / k;
    }
  }
  const QRectF result(x, y, w, h);
  if (!ImageViewFinite(result) || !(w > 0) || !(h > 0)) return false;
  c = result;
  return true;
}

void ZPImageView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (!m_cropping || event->button() != Qt::LeftButton) return;
  QRectF f;
  double scale = 0;
  const QRectF r = imageRect(&f, &scale);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const QPointF p = event->position();
  if (f.contains(p)) {
    // A crop of the whole picture has nowhere to move.
    if (std::abs(f.width() - r.width()) < 0.5 && std::abs(f.height() - r.height()) < 0.5) return;
    m_trackZone = ZoneMove;
    m_dragOffset = p - f.topLeft();
    return;
  }
  const QRectF b = f.adjusted(-kHandleReach, -kHandleReach, kHandleReach, kHandleReach);
  if (!b.contains(p)) return;
  std::uint64_t zone = 0;
  QPointF offset;
  if (p.y() <= b.y() + kDragZone) {
    zone |= ZoneTop;
    offset.setY(p.y() - f.y());
  } else if (p.y() >= b.y() + b.height() - kDragZone) {
    zone |= ZoneBottom;
    offset.setY(p.y() - (f.y() + f.height()));
  } else {
    zone |= ZoneNoY;
  }
  if (p.x() <= b.x() + kDragZone) {
    zone |= ZoneLeft;
    offset.setX(p.x() - f.x());
  } else if (p.x() >= b.x() + b.width() - kDragZone) {
    zone |= ZoneRight;
    offset.setX(p.x() - (f.x() + f.width()));
  } else {
    zone |= ZoneNoX;
  }
  m_trackZone = zone;
  m_dragOffset = offset;
}

void ZPImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_cropping) return;
  if (!m_trackZone) {
    updateCursor(event->position());
    return;
  }
  double scale = 0;
  const QRectF r = imageRect(nullptr, &scale);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const double sw = m_size.width(), sh = m_size.height();
  const QPointF p = event->position() - m_dragOffset - r.topLeft();
  const double qx = std::clamp(std::floor(p.x() / scale), 0.0, sw);
  const double qy = std::clamp(std::floor(p.y() / scale), 0.0, sh);
  double x = m_cropRect.x(), y = m_cropRect.y(), w = m_cropRect.width(), h = m_cropRect.height();
  if (m_trackZone == ZoneMove) {
    x = std::max(0.0, std::min(qx, sw - w));
    y = std::max(0.0, std::min(qy, sh - h));
  } else {
    if (m_trackZone & ZoneBottom) {
      h = std::min(sh - y, std::max(1.0, qy - y));
    } else if (m_trackZone & ZoneTop) {
      const double bottom = y + h;
      const double newTop = std::max(0.0, std::min({qy, sh - 1, bottom - 1}));
      h = bottom - newTop;
      y = newTop;
    }
    if (m_trackZone & ZoneRight) {
      w = std::min(sw - x, std::max(1.0, qx - x));
    } else if (m_trackZone & ZoneLeft) {
      const double right = x + w;
      const double newLeft = std::max(0.0, std::min({qx, sw - 1, right - 1}));
      w = right - newLeft;
      x = newLeft;
    }
  }
  QRectF crop(x, y, w, h);
  const CropSize fixed = cropSize(ZPAppSettings::cropSize());
  if (fixed.width > 0 && m_trackZone != ZoneMove) {
    const double k = m_portrait ? fixed.width / fixed.height : fixed.height / fixed.width;
    if (!enforceCropAspect(crop, imageBounds(), m_trackZone, m_cropRect, k)) return;
  }
  // Whatever the arithmetic gave, no crop outside the picture is kept.
  crop = ImageViewCutToImage(crop, m_size);
  if (crop.isEmpty() || crop == m_cropRect) return;
  m_cropRect = crop;
  update();
  updateDetail();
}

void ZPImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_trackZone) return;
  m_trackZone = 0;
  updateCursor(event->position());
  updateDetail();
}

void ZPImageView::updateCursor(const QPointF& point) {
  QRectF f;
  imageRect(&f);
  if (!m_cropping || f.isEmpty())
    unsetCursor();
  else if (f.contains(point))
    setCursor(Qt::OpenHandCursor);
  else if (f.adjusted(-kHandleReach, -kHandleReach, kHandleReach, kHandleReach).contains(point))
    setCursor(Qt::CrossCursor);
  else
    unsetCursor();
}

void ZPImageView::keyPressEvent(QKeyEvent* event) {
  if (HandleCroppingKey(this, event)) return;
  KXView::keyPressEvent(event);
}

// ---- Edit controls

namespace {
struct ImageViewControl {
  std::int32_t id;
  const char* toolTip;
};
constexpr ImageViewControl kImageViewControls[4] = {{ZPEditControlView::PreviewAccept, "Accept the crop"},
                                                    {ZPEditControlView::PreviewRemove, "Remove cropping"},
                                                    {ZPEditControlView::PreviewRotate, "Flip tall to wide or back"},
                                                    {ZPEditControlView::PreviewStop, "Cancel cropping"}};
}  // namespace

std::int32_t ZPImageView::controlForIndex(std::uint64_t index) { return index < 4 ? kImageViewControls[index].id : -1; }

QString ZPImageView::toolTipForControlIndex(std::uint64_t index) {
  return index < 4 ? QString::fromUtf8(kImageViewControls[index].toolTip) : QString();
}

void ZPImageView::controlClicked(std::int32_t controlId) {
  switch (controlId) {
    case ZPEditControlView::PreviewAccept:
      acceptCrop(true);
      break;
    case ZPEditControlView::PreviewRemove:
      acceptCrop(false);
      break;
    case ZPEditControlView::PreviewRotate:
      rotateCrop();
      break;
    case ZPEditControlView::PreviewStop:
      cancelCrop();
      break;
    default:
      break;
  }
}
