#include "ImageIO.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QMarginsF>
#include <QMutex>
#include <QMutexLocker>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTransform>

#include <libheif/heif.h>

#include "ColourProfile.h"
#include "DrawingChild.h"
#include "HeifCodedSize.h"
#include "ImageChunks.h"
#include "ImageSignature.h"
#include "PngWithoutText.h"
#include "RegularFile.h"
#include "SvgDrawing.h"
#include "TiffWithoutLayers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

namespace {

enum class ImageIOMode { Whole, Exact, Fit };

const char* const imageIOUnknownFormat = "I don't understand the file format";

void imageIOSetError(QString* error, const QString& text) {
  if (error) *error = text;
}

bool imageIOSizeAllowed(const QSize& size, QString* error) {
  const std::int64_t pixels = std::int64_t(size.width()) * std::int64_t(size.height());
  if (pixels <= ImageIO::kMaxPixels) return true;
  imageIOSetError(error, QStringLiteral("The image is too big to open: %1 × %2 pixels (the limit is %3 megapixels).")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(ImageIO::kMaxPixels / 1000000));
  return false;
}

// Scales down only, keeping proportions; never below one pixel on a side.
QSize imageIOFit(const QSize& source, const QSize& bounds) {
  if (source.isEmpty() || bounds.isEmpty()) return source;
  if (source.width() <= bounds.width() && source.height() <= bounds.height()) return source;
  QSize fitted = source.scaled(bounds, Qt::KeepAspectRatio);
  return fitted.expandedTo(QSize(1, 1));
}

QSize imageIOTarget(ImageIOMode mode, const QSize& oriented, const QSize& requested) {
  switch (mode) {
    case ImageIOMode::Whole:
      return oriented;
    case ImageIOMode::Exact:
      return requested.isEmpty() ? oriented : requested;
    case ImageIOMode::Fit:
      return imageIOFit(oriented, requested);
  }
  return oriented;
}

void imageIOEnsureHeifInit() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

void imageIOReleaseHeifImage(void* image) { heif_image_release(static_cast<heif_image*>(image)); }

// The colour space an nclx box describes; invalid for transfer curves a QColorSpace can't hold
// (PQ and HLG high dynamic range, logarithmic), which are then shown as sRGB.
QColorSpace imageIONclxSpace(const heif_color_profile_nclx& nclx) {
  QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::SRgb;
  float gamma = 0;
  switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_unspecified:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
      // Video curves are meant for displays that look like sRGB ones.
      break;
    case heif_transfer_characteristic_linear:
      transfer = QColorSpace::TransferFunction::Linear;
      break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
      transfer = QColorSpace::TransferFunction::Gamma;
      gamma = 2.2f;
      break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
      transfer = QColorSpace::TransferFunction::Gamma;
      gamma = 2.8f;
      break;
    default:
      return {};
  }
  switch (nclx.color_primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
    case heif_color_primaries_unspecified:
      return QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
    case heif_color_primaries_SMPTE_EG_432_1:
      return QColorSpace(QColorSpace::Primaries::DciP3D65, transfer, gamma);
    default:
      // libheif spells out the chromaticities of every other set of primaries.
      return QColorSpace(QPointF(nclx.color_primary_white_x, nclx.color_primary_white_y),
                         QPointF(nclx.color_primary_red_x, nclx.color_primary_red_y),
                         QPointF(nclx.color_primary_green_x, nclx.color_primary_green_y),
                         QPointF(nclx.color_primary_blue_x, nclx.color_primary_blue_y), transfer, gamma);
  }
}

// No real profile comes near this; a larger one is refused before it is copied out.
constexpr size_t kImageIOMaxIccBytes = 16u << 20;

// The colour space the HEIF image declares: its ICC profile or its nclx box. Invalid when it
// declares none (the image is then sRGB) or one that can't be used (logged once).
QColorSpace imageIOHeifSpace(const heif_image_handle* handle) {
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
      if (size == 0 || size > kImageIOMaxIccBytes) {
        ColourProfile::noteUnreadableProfile();
        return {};
      }
      QByteArray icc(qsizetype(size), Qt::Uninitialized);
      if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
        ColourProfile::noteUnreadableProfile();
        return {};
      }
      return ColourProfile::fromIcc(icc);
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* nclx = nullptr;
      if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return {};
      const QColorSpace space = imageIONclxSpace(*nclx);
      heif_nclx_color_profile_free(nclx);
      if (!space.isValid()) ColourProfile::noteUnreadableProfile();
      return space;
    }
    default:
      return {};
  }
}

// ---- The decoders' complaints
//
// Qt's decoders say what is wrong with a file (libjpeg's "Premature end of JPEG file") through
// Qt's warnings, without saying which file. While a reader decodes on a thread, what its
// decoders say there is gathered and then reported once, with the file's name.

std::atomic<ImageIO::MessageSink> g_imageIOSink{nullptr};
QtMessageHandler g_imageIOPreviousHandler = nullptr;
thread_local QStringList* t_imageIOHeard = nullptr;

bool imageIODecoderCategory(const char* category) {
  return category &&
         (std::strncmp(category, "qt.gui.imageio", 14) == 0 || std::strncmp(category, "qt.imageformats", 15) == 0);
}

void imageIOMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (t_imageIOHeard && type == QtWarningMsg && imageIODecoderCategory(context.category)) {
    // A damaged file can repeat itself for every row: a few different lines say it all.
    if (t_imageIOHeard->size() < 8 && !t_imageIOHeard->contains(message)) t_imageIOHeard->append(message);
    return;
  }
  if (g_imageIOPreviousHandler) {
    g_imageIOPreviousHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Installed before main(), so that a handler installed later (a test's) hands back to it.
const bool g_imageIOHandlerInstalled = [] {
  g_imageIOPreviousHandler = qInstallMessageHandler(imageIOMessageHandler);
  return true;
}();

void imageIOReport(const QString& file, const QStringList& heard, bool oncePerRun) {
  static QMutex lock;
  static QSet<QString> reported;
  if (oncePerRun) {
    QMutexLocker guard(&lock);
    // Every view of a photo decodes it again (each at its own scale, each with its own words for
    // the same damage): one line per file and run says it.
    if (reported.contains(file) || reported.size() >= 10000) return;
    reported.insert(file);
  }
  QStringList messages;
  for (const QString& message : heard) messages << message.trimmed();
  const QString line = QStringLiteral("Reading the image %1: %2").arg(file, messages.join(QStringLiteral("; ")));
  if (const ImageIO::MessageSink sink = g_imageIOSink.load())
    sink(line);
  else
    qWarning("%s", qUtf8Printable(line));
}

// The file a device reads, for what is said about it; empty for bytes in memory.
QString imageIODeviceName(const QIODevice* device) {
  if (const auto* file = qobject_cast<const QFile*>(device)) return file->fileName();
  if (const auto* view = dynamic_cast<const TiffWithoutLayers*>(device)) return view->name();
  if (const auto* view = dynamic_cast<const PngWithoutText*>(device)) return view->name();
  return {};
}

// A file refused before any decoder reads it: the reason goes to the caller and to the log,
// once per file.
void imageIORefuse(const QIODevice* device, const QString& reason, QString* error) {
  imageIOSetError(error, reason);
  const QString name = imageIODeviceName(device);
  if (!name.isEmpty())
    imageIOReport(QLatin1Char('"') + name + QLatin1Char('"'), {reason}, true);
  else
    imageIOReport(QStringLiteral("in memory"), {reason}, false);
}

// Pixels that are indexes into a colour table.
bool imageIOIsPalette(QImage::Format format) {
  return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

// libheif reads a file through the device it was opened as (a RegularFile), never by its name
// again: what it reads is what was looked at, and no more than the file holds.
int64_t imageIOHeifPosition(void* device) { return static_cast<QIODevice*>(device)->pos(); }

int imageIOHeifRead(void* data, size_t size, void* device) {
  auto* d = static_cast<QIODevice*>(device);
  return d->read(static_cast<char*>(data), qint64(size)) == qint64(size) ? 0 : 1;
}

int imageIOHeifSeek(int64_t position, void* device) { return static_cast<QIODevice*>(device)->seek(position) ? 0 : 1; }

heif_reader_grow_status imageIOHeifWait(int64_t targetSize, void* device) {
  return targetSize <= static_cast<QIODevice*>(device)->size() ? heif_reader_grow_status_size_reached
                                                               : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kImageIOHeifReader = {1, imageIOHeifPosition, imageIOHeifRead, imageIOHeifSeek, imageIOHeifWait};

// Opens the HEIF held by `device` (open, random access, outliving the context) or by `bytes`
// (outliving the context).
heif_error imageIOHeifOpen(heif_context* ctx, QIODevice* device, const QByteArray* bytes) {
  if (bytes) return heif_context_read_from_memory_without_copy(ctx, bytes->constData(), size_t(bytes->size()), nullptr);
  device->seek(0);
  return heif_context_read_from_reader(ctx, &kImageIOHeifReader, device, nullptr);
}

// The size a full read of the HEIF gives: the picture its stream codes, turned as its rotation
// says, whatever the image's spatial extent (ispe) claims (smaller, larger or nothing at all):
// the decoder hands over the coded picture, and that is the photo's size. The coded size comes
// from the decoder configuration or a grid's data, so no pixel is decoded to learn it. Where that
// can't be read (an AV1 picture) the handle's size stands, which libheif takes from the extent;
// where a clean aperture cuts the picture, the handle's size made no larger than the coded one.
QSize imageIOHeifPictureSize(QIODevice* file, const heif_image_handle* handle) {
  const QSize declared(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
  const QSize extent(heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle));
  QSize coded;
  HeifCodedSize::Layout layout;
  if (!file || !HeifCodedSize::read(file, &coded, &layout) || coded.isEmpty()) return declared;
  if (!layout.clipped) return layout.quarterTurns % 2 ? coded.transposed() : coded;
  if (coded.width() >= extent.width() && coded.height() >= extent.height()) return declared;
  const QSize picture = extent.boundedTo(coded);
  const bool turned = declared != extent && declared == extent.transposed();
  return declared.boundedTo(turned ? picture.transposed() : picture);
}

// HEIF through libheif: from an opened file, or from bytes that outlive the call.
QImage imageIOReadHeif(QIODevice* device, const QByteArray* bytes, ImageIOMode mode, const QSize& requested,
                       QString* error) {
  imageIOEnsureHeifInit();
  heif_context* ctx = heif_context_alloc();
  if (!ctx) {
    imageIOSetError(error, QStringLiteral("The HEIF decoder is not available."));
    return {};
  }
  heif_error err = imageIOHeifOpen(ctx, device, bytes);
  heif_image_handle* handle = nullptr;
  if (err.code == heif_error_Ok) err = heif_context_get_primary_image_handle(ctx, &handle);
  if (err.code != heif_error_Ok || !handle) {
    imageIOSetError(error, QString::fromUtf8(err.message ? err.message : imageIOUnknownFormat));
    heif_context_free(ctx);
    return {};
  }
  // The picture's own size is what is allocated, whatever the header claims.
  QSize declared;
  if (bytes) {
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    declared = imageIOHeifPictureSize(&buffer, handle);
  } else {
    declared = imageIOHeifPictureSize(device, handle);
  }
  if (!imageIOSizeAllowed(declared, error)) {
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return {};
  }
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  const QColorSpace space = imageIOHeifSpace(handle);
  heif_image* decoded = nullptr;
  err = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  if (err.code != heif_error_Ok || !decoded) {
    imageIOSetError(error, QString::fromUtf8(err.message ? err.message : "The image cannot be decoded."));
    return {};
  }
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(decoded, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(decoded, heif_channel_interleaved);
  const int h = heif_image_get_height(decoded, heif_channel_interleaved);
  if (!plane || w <= 0 || h <= 0) {
    heif_image_release(decoded);
    imageIOSetError(error, QStringLiteral("The image cannot be decoded."));
    return {};
  }
  // The QImage takes the decoded planes over without copying them.
  QImage image(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888, imageIOReleaseHeifImage,
               decoded);
  const QSize target = imageIOTarget(mode, image.size(), requested);
  if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image.setColorSpace(space);
  ColourProfile::toSRgb(&image);
  return image;
}

// A drawing read from its own bytes, refused with the reason (logged once per file) when it
// can't be.
bool imageIOLoadDrawing(QIODevice* device, SvgDrawing* drawing, QString* error) {
  QString reason;
  if (drawing->load(device, &reason)) return true;
  imageIORefuse(device, reason, error);
  return false;
}

// A drawing is drawn by SvgDrawing at the size wanted, never by Qt's reader: its drawing engine
// opens every file the drawing names. The size it declares is held to the same bound as a
// picture's, though only the size drawn is allocated.
QImage imageIOReadDrawing(QIODevice* device, ImageIOMode mode, const QSize& requested, QString* error) {
  SvgDrawing drawing;
  if (!imageIOLoadDrawing(device, &drawing, error) || !imageIOSizeAllowed(drawing.size(), error)) return {};
  const QSize target = imageIOTarget(mode, drawing.size(), requested);
  if (!imageIOSizeAllowed(target, error)) return {};
  QString reason;
  QImage image = drawing.render(target, &reason);
  if (image.isNull()) {
    // A drawing refused as it is drawn (damaged past its opening, too costly) is logged like one
    // refused as it is read; a picture nobody wants any more is no fault of the file.
    if (reason == DrawingChild::noLongerWanted())
      imageIOSetError(error, reason);
    else
      imageIORefuse(device, reason, error);
    return {};
  }
  ColourProfile::toSRgb(&image);
  return image;
}

QImage imageIOReadQt(QIODevice* file, ImageIOMode mode, const QSize& requested, QString* error) {
  std::unique_ptr<QIODevice> view;
  QIODevice* device = ImageIO::decoderInput(file, false, &view, error);
  if (!device) return {};
  ImageIO::ensureAllocationLimit();
  ColourProfile::quietDecoderWarnings();
  QImageReader reader(device);
  if (ImageIO::isDrawing(&reader)) return imageIOReadDrawing(device, mode, requested, error);
  reader.setAutoTransform(true);
  if (!reader.canRead()) {
    imageIOSetError(error, QString::fromUtf8(imageIOUnknownFormat));
    return {};
  }
  // size() is the stored size, before the EXIF orientation turns it.
  const QSize stored = reader.size();
  if (stored.isValid() && !imageIOSizeAllowed(stored, error)) return {};
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (stored.isValid() && mode != ImageIOMode::Whole) {
    const QSize oriented = turned ? stored.transposed() : stored;
    const QSize target = imageIOTarget(mode, oriented, requested);
    // The scaled size applies before the rotation.
    if (target != oriented) reader.setScaledSize(turned ? target.transposed() : target);
  }
  QImage image;
  if (!ImageIO::readOriented(&reader, &image)) {
    imageIOSetError(error, reader.errorString());
    return {};
  }
  if (!stored.isValid() && mode != ImageIOMode::Whole) {
    const QSize target = imageIOTarget(mode, image.size(), requested);
    if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

// What the reads of this thread are for (ImageIO::ReadWhileWanted), null when nobody said.
thread_local const std::function<bool()>* t_imageIOReadWanted = nullptr;

// A file or bytes read only while the picture is wanted: a refused piece ends the decoder's
// input there.
template <class Device>
class ImageIOWanted final : public Device {
 public:
  template <class... Args>
  explicit ImageIOWanted(const std::function<bool()>* wanted, Args&&... args)
      : Device(std::forward<Args>(args)...), m_wanted(wanted) {}
  bool refused() const { return m_refused; }
  bool stillWanted() {
    if (m_wanted && !m_refused && !(*m_wanted)()) m_refused = true;
    return !m_refused;
  }

 protected:
  qint64 readData(char* data, qint64 length) override {
    if (!stillWanted()) return -1;
    return Device::readData(data, length);
  }

 private:
  const std::function<bool()>* m_wanted;
  bool m_refused = false;
};

QImage imageIOReadPath(const QString& path, ImageIOMode mode, const QSize& requested, QString* error) {
  ImageIOWanted<RegularFile> file(t_imageIOReadWanted, path);
  if (!file.openForReading()) {
    imageIOSetError(error, file.errorString());
    return {};
  }
  QImage image;
  if (ImageIO::isHeif(file.peek(32))) {
    if (!ImageIO::checkChunks(&file, false, error)) return {};
    image = imageIOReadHeif(&file, nullptr, mode, requested, error);
  } else {
    image = imageIOReadQt(&file, mode, requested, error);
  }
  // A decoder may finish a picture whose input ended early (filled in): it is not the picture.
  if (file.refused()) {
    imageIOSetError(error, QStringLiteral("The picture is no longer wanted."));
    return {};
  }
  return image;
}

QImage imageIOReadBytes(const QByteArray& bytes, ImageIOMode mode, const QSize& requested, QString* error) {
  ImageIOWanted<QBuffer> buffer(t_imageIOReadWanted);
  buffer.setData(bytes);  // shares the bytes, no copy
  buffer.open(QIODevice::ReadOnly);
  QImage image;
  if (ImageIO::isHeif(bytes.left(32))) {
    // libheif reads the bytes themselves: they are wanted or not as a whole.
    if (buffer.stillWanted()) {
      if (!ImageIO::checkChunks(&buffer, false, error)) return {};
      image = imageIOReadHeif(nullptr, &bytes, mode, requested, error);
    }
  } else {
    image = imageIOReadQt(&buffer, mode, requested, error);
  }
  if (buffer.refused()) {
    imageIOSetError(error, QStringLiteral("The picture is no longer wanted."));
    return {};
  }
  return image;
}

heif_error imageIOHeifWrite(heif_context*, const void* data, size_t size, void* userdata) {
  auto* device = static_cast<QIODevice*>(userdata);
  if (device->write(static_cast<const char*>(data), qint64(size)) == qint64(size))
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
  return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
}

bool imageIOWriteHeic(const QImage& image, QIODevice* device, int quality, QString* error) {
  imageIOEnsureHeifInit();
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (!ctx || heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    if (ctx) heif_context_free(ctx);
    imageIOSetError(error, QStringLiteral("The HEIC encoder is not available."));
    return false;
  }
  if (quality >= 0) heif_encoder_set_lossy_quality(encoder, qBound(0, quality, 100));
  const bool alpha = image.hasAlphaChannel();
  // libheif owns its planes, so one conversion into them is unavoidable.
  const QImage source = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  heif_image* heifImage = nullptr;
  heif_error err = heif_image_create(source.width(), source.height(), heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &heifImage);
  if (err.code == heif_error_Ok)
    err = heif_image_add_plane(heifImage, heif_channel_interleaved, source.width(), source.height(), 8);
  if (err.code == heif_error_Ok) {
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heifImage, heif_channel_interleaved, &stride);
    const size_t rowBytes = size_t(source.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < source.height(); ++y)
      std::memcpy(plane + size_t(y) * size_t(stride), source.constScanLine(y), rowBytes);
    // The profile goes with the pixels, so other programs show them as we do.
    const QColorSpace space = image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    const QByteArray icc = space.iccProfile();
    if (!icc.isEmpty()) err = heif_image_set_raw_color_profile(heifImage, "prof", icc.constData(), size_t(icc.size()));
  }
  if (err.code == heif_error_Ok) {
    heif_image_handle* handle = nullptr;
    err = heif_context_encode_image(ctx, heifImage, encoder, nullptr, &handle);
    if (handle) heif_image_handle_release(handle);
  }
  if (err.code == heif_error_Ok) {
    heif_writer writer;
    writer.writer_api_version = 1;
    writer.write = imageIOHeifWrite;
    err = heif_context_write(ctx, &writer, device);
  }
  if (err.code != heif_error_Ok)
    imageIOSetError(error, QString::fromUtf8(err.message ? err.message : "HEIC encoding failed"));
  if (heifImage) heif_image_release(heifImage);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return err.code == heif_error_Ok;
}

bool imageIOWritePdf(const QImage& image, QIODevice* device, const QSizeF& pageSize, QString* error) {
  const QSizeF page = pageSize.isEmpty() ? QSizeF(image.size()) : pageSize;
  QPdfWriter pdf(device);
  ColourProfile::declareSRgb(&pdf);
  pdf.setResolution(72);  // one device unit per point
  pdf.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  if (!painter.begin(&pdf)) {
    imageIOSetError(error, QStringLiteral("The PDF cannot be made."));
    return false;
  }
  const QRectF box(QPointF(0, 0), page);
  painter.setClipRect(box);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The page says sRGB, so the pixels drawn on it must be sRGB too.
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
    QImage converted = image;
    ColourProfile::toSRgb(&converted);
    painter.drawImage(box, converted);
  } else {
    painter.drawImage(box, image);
  }
  return painter.end();
}

}  // namespace

bool ImageIO::isDrawing(QImageReader* reader) {
  // The reader names the format of the handler it has chosen, which looks at the first bytes
  // only; the drawing engine reads the drawing when the size or the picture is asked for. Its
  // handler doesn't know a drawing in every encoding a drawing may be in (UTF-16 without a
  // byte-order mark, UTF-32): the first bytes tell those, as they do for every search.
  const QByteArray format = reader->format();
  if (!format.isEmpty()) return SvgDrawing::isDrawingFormat(format);
  QIODevice* device = reader->device();
  return device &&
         SvgDrawing::isDrawingFormat(ImageSignature::format(device->peek(ImageSignature::kBytes), device->size()));
}

bool ImageIO::readOriented(QImageReader* reader, QImage* image) {
  // A drawing read by the reader would open whatever it names.
  if (isDrawing(reader)) return false;
  // Qt's own orientation step makes a new image without the colour profile, so the pixels are
  // decoded as stored, converted while the profile is known, and turned here.
  ColourProfile::quietDecoderWarnings();
  const QImageIOHandler::Transformations orientation = reader->transformation();
  reader->setAutoTransform(false);
  // The decoders reduce a palette picture within its palette: a two-colour map comes out as
  // black and white noise. Such pictures are decoded whole and reduced here, in colour; they
  // are small on disk and rare among photos.
  const QSize reduced = reader->scaledSize();
  const bool reduceHere = reduced.isValid() && imageIOIsPalette(reader->imageFormat());
  if (reduceHere) reader->setScaledSize(QSize());
  QStringList heard;
  QStringList* const outer = t_imageIOHeard;
  t_imageIOHeard = &heard;
  const bool read = reader->read(image);
  t_imageIOHeard = outer;
  if (reduceHere) reader->setScaledSize(reduced);
  if (!heard.isEmpty()) {
    const QString name = imageIODeviceName(reader->device());
    if (name.isEmpty())
      imageIOReport(QStringLiteral("in memory"), heard, false);
    else
      imageIOReport(QLatin1Char('"') + name + QLatin1Char('"'), heard, true);
  }
  if (!read) return false;
  // Every later scaling (a thumbnail's fit, the view's zoom, a print) blends colours; within a
  // palette it would dither them.
  if (imageIOIsPalette(image->format()))
    *image =
        image->convertToFormat(image->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (reduceHere && image->size() != reduced)
    *image = image->scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Converted at the size decoded, so a thumbnail pays for its own pixels only.
  ColourProfile::toSRgb(image, reader->device());
  if (orientation == QImageIOHandler::TransformationNone) return true;
  QImage turned;
  if (orientation == QImageIOHandler::TransformationRotate270) {
    turned = image->transformed(QTransform().rotate(270));
  } else {
    turned = image->mirrored(orientation & QImageIOHandler::TransformationMirror,
                             orientation & QImageIOHandler::TransformationFlip);
    if (orientation & QImageIOHandler::TransformationRotate90) turned = turned.transformed(QTransform().rotate(90));
  }
  turned.setColorSpace(image->colorSpace());
  *image = std::move(turned);
  return true;
}

void ImageIO::setMessageSink(MessageSink sink) {
  (void)g_imageIOHandlerInstalled;
  g_imageIOSink.store(sink);
}

bool ImageIO::checkChunks(QIODevice* device, bool headerOnly, QString* error) {
  QString reason;
  if (ImageChunks::check(device, headerOnly ? ImageChunks::Extent::Header : ImageChunks::Extent::Whole, &reason))
    return true;
  imageIORefuse(device, reason, error);
  return false;
}

QIODevice* ImageIO::decoderInput(QIODevice* file, bool headerOnly, std::unique_ptr<QIODevice>* view, QString* error) {
  if (!checkChunks(file, headerOnly, error)) return nullptr;
  QString reason;
  std::unique_ptr<TiffWithoutLayers> layerless = TiffWithoutLayers::open(file, imageIODeviceName(file), &reason);
  if (!layerless) {
    if (!reason.isEmpty()) {
      imageIORefuse(file, reason, error);
      return nullptr;
    }
    // A PNG's text is read by the metadata reader when it is wanted, never by a decoder.
    std::unique_ptr<PngWithoutText> textless = PngWithoutText::open(file, imageIODeviceName(file));
    if (!textless) return file;
    QIODevice* input = textless.get();
    *view = std::move(textless);
    return input;
  }
  QIODevice* input = layerless.get();
  *view = std::move(layerless);
  return input;
}

void ImageIO::ensureAllocationLimit() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMB); });
}

QImage ImageIO::read(const QString& path, QString* error) {
  return imageIOReadPath(path, ImageIOMode::Whole, QSize(), error);
}

ImageIO::ReadWhileWanted::ReadWhileWanted(std::function<bool()> wanted)
    : m_wanted(std::move(wanted)), m_outer(t_imageIOReadWanted) {
  t_imageIOReadWanted = m_wanted ? &m_wanted : m_outer;
  // A drawing's child is ended as soon as its picture is no longer wanted.
  DrawingChild::setThreadWanted(t_imageIOReadWanted);
}

ImageIO::ReadWhileWanted::~ReadWhileWanted() {
  t_imageIOReadWanted = m_outer;
  DrawingChild::setThreadWanted(m_outer);
}

QImage ImageIO::readData(const QByteArray& bytes, QString* error) {
  return imageIOReadBytes(bytes, ImageIOMode::Whole, QSize(), error);
}

QImage ImageIO::readAtSize(const QString& path, const QSize& size, QString* error) {
  return imageIOReadPath(path, ImageIOMode::Exact, size, error);
}

QImage ImageIO::readDataAtSize(const QByteArray& bytes, const QSize& size, QString* error) {
  return imageIOReadBytes(bytes, ImageIOMode::Exact, size, error);
}

QImage ImageIO::readScaled(const QString& path, const QSize& bounds, QString* error) {
  return imageIOReadPath(path, ImageIOMode::Fit, bounds, error);
}

bool ImageIO::readSize(const QString& path, QSize* size, QString* error, int* orientation) {
  if (orientation) *orientation = 0;
  ImageIOWanted<RegularFile> file(t_imageIOReadWanted, path);
  if (!file.openForReading()) {
    imageIOSetError(error, file.errorString());
    return false;
  }
  if (isHeif(file.peek(32))) {
    if (!checkChunks(&file, true, error)) return false;
    imageIOEnsureHeifInit();
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_error err = imageIOHeifOpen(ctx, &file, nullptr);
    if (err.code == heif_error_Ok) err = heif_context_get_primary_image_handle(ctx, &handle);
    const bool ok = err.code == heif_error_Ok && handle;
    if (ok && size) *size = imageIOHeifPictureSize(&file, handle);
    // The container's own turns are part of the picture libheif hands over: it stands as stored.
    if (ok && orientation) *orientation = 1;
    if (!ok) imageIOSetError(error, QString::fromUtf8(imageIOUnknownFormat));
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok;
  }
  std::unique_ptr<QIODevice> view;
  QIODevice* input = decoderInput(&file, true, &view, error);
  if (!input) return false;
  ensureAllocationLimit();
  QImageReader reader(input);
  if (isDrawing(&reader)) {
    // Read from the drawing's opening: the drawing itself is built only when it is drawn.
    QString reason;
    if (SvgDrawing::readSize(input, size, &reason)) {
      if (orientation) *orientation = 1;
      return true;
    }
    imageIORefuse(input, reason, error);
    return false;
  }
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid()) {
    imageIOSetError(error, QString::fromUtf8(imageIOUnknownFormat));
    return false;
  }
  const QImageIOHandler::Transformations transformation = reader.transformation();
  const bool turned = transformation & QImageIOHandler::TransformationRotate90;
  if (size) *size = turned ? stored.transposed() : stored;
  if (orientation) {
    // The reader's transformation for each of the eight orientation numbers, in their order.
    static constexpr QImageIOHandler::Transformations kByOrientation[] = {
        QImageIOHandler::TransformationNone,
        QImageIOHandler::TransformationMirror,
        QImageIOHandler::TransformationRotate180,
        QImageIOHandler::TransformationFlip,
        QImageIOHandler::TransformationFlipAndRotate90,
        QImageIOHandler::TransformationRotate90,
        QImageIOHandler::TransformationMirrorAndRotate90,
        QImageIOHandler::TransformationRotate270};
    *orientation = 1;
    for (int i = 0; i < 8; ++i)
      if (kByOrientation[i] == transformation) *orientation = i + 1;
  }
  return true;
}

bool ImageIO::isHeif(const QByteArray& head) {
  if (head.size() < 12) return false;
  const heif_filetype_result r =
      heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(qMin<qsizetype>(head.size(), 64)));
  return r == heif_filetype_yes_supported;
}

QStringList ImageIO::readableExtensions() {
  QSet<QString> seen;
  QStringList out;
  const auto add = [&](const QString& ext) {
    if (!seen.contains(ext)) {
      seen.insert(ext);
      out << ext;
    }
  };
  for (const QByteArray& f : QImageReader::supportedImageFormats()) add(QString::fromLatin1(f).toLower());
  add(QStringLiteral("heic"));
  add(QStringLiteral("heif"));
  return out;
}

QStringList ImageIO::readableMimeTypes() {
  QStringList out;
  for (const QByteArray& m : QImageReader::supportedMimeTypes()) out << QString::fromLatin1(m);
  for (const char* m : {"image/heic", "image/heif"})
    if (!out.contains(QLatin1String(m))) out << QString::fromLatin1(m);
  return out;
}

bool ImageIO::write(const QImage& image, QIODevice* device, Format format, const WriteOptions& options,
                    QString* error) {
  if (image.isNull() || !device) {
    imageIOSetError(error, QStringLiteral("There is no image to write."));
    return false;
  }
  switch (format) {
    case Format::Heic:
      return imageIOWriteHeic(image, device, options.quality, error);
    case Format::Pdf:
      return imageIOWritePdf(image, device, options.pdfPageSize, error);
    case Format::Png:
      // Untagged images are sRGB: say so in the file.
      return PngEncoder::write(ColourProfile::taggedForWriting(image), device, options.png, error);
    case Format::Jpeg:
    case Format::Tiff:
      break;
  }
  const char* name = format == Format::Jpeg ? "jpeg" : "tiff";
  QImageWriter writer(device, name);
  if (format == Format::Jpeg && options.quality >= 0) writer.setQuality(qBound(0, options.quality, 100));
  // Qt's TIFF writer: compression 1 is LZW, 0 none.
  if (format == Format::Tiff) writer.setCompression(options.tiffLzw ? 1 : 0);
  // Untagged images are sRGB: say so in the file.
  if (!writer.write(ColourProfile::taggedForWriting(image))) {
    imageIOSetError(error, writer.errorString());
    return false;
  }
  return true;
}
