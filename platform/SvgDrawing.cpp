#include "SvgDrawing.h"

#include <QIODevice>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
namespace ZV_UNITY_ID {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString tooLarge() {
  return QStringLiteral("The drawing is too large to open (more than %1 MB of text).").arg(SvgDrawing::kMaxBytes >> 20);
}

// Takes the message out of a library's error and frees it.
QString takeMessage(GError* gerror) {
  QString message = QString::fromUtf8(gerror && gerror->message ? gerror->message : "unknown error").trimmed();
  if (gerror) g_error_free(gerror);
  return message;
}

bool isGzip(const QByteArray& bytes) { return bytes.startsWith("\x1f\x8b"); }

// The whole device from its start, in pieces: a device that stops giving bytes (a picture no
// longer wanted) ends the read.
bool readAll(QIODevice* device, QByteArray* bytes, QString* error) {
  const qint64 size = device->size();
  if (size > SvgDrawing::kMaxBytes) {
    setError(error, tooLarge());
    return false;
  }
  if (!device->seek(0)) {
    setError(error, QStringLiteral("The file can't be read."));
    return false;
  }
  bytes->resize(qsizetype(size));
  constexpr qint64 kPiece = qint64(1) << 20;
  qint64 got = 0;
  while (got < size) {
    const qint64 n = device->read(bytes->data() + got, std::min(kPiece, size - got));
    if (n <= 0) break;
    got += n;
  }
  if (got != size) {
    setError(error, QStringLiteral("The file can't be read."));
    return false;
  }
  return true;
}

// Inflates a compressed drawing, never past kMaxBytes: librsvg would inflate it itself without
// any bound, and a few megabytes can stand for many gigabytes of text.
bool inflateDrawing(const QByteArray& compressed, QByteArray* out, QString* error) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    setError(error, QStringLiteral("The drawing can't be read: its compression is not understood."));
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = uInt(compressed.size());
  out->clear();
  constexpr qsizetype kPiece = qsizetype(1) << 20;
  int status = Z_OK;
  while (status == Z_OK && out->size() < SvgDrawing::kMaxBytes) {
    const qsizetype at = out->size();
    const qsizetype room = std::min<qsizetype>(kPiece, qsizetype(SvgDrawing::kMaxBytes) - at);
    out->resize(at + room);
    stream.next_out = reinterpret_cast<Bytef*>(out->data() + at);
    stream.avail_out = uInt(room);
    status = inflate(&stream, Z_NO_FLUSH);
    out->resize(at + room - qsizetype(stream.avail_out));
  }
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return true;
  // Still going at the bound: more text than a drawing may hold. Otherwise the data ends short
  // (no progress is possible) or is damaged.
  if (status == Z_OK) {
    setError(error, tooLarge());
    return false;
  }
  setError(error, QStringLiteral("The drawing can't be read: its compressed data is damaged."));
  return false;
}

bool frameIsUsable(const RsvgRectangle& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

// The size a drawing declares, in pixels: its width and height, or for a drawing that gives
// them as parts of the page around it (or not at all), its view box taken as its page; the
// picture shows that page. A drawing with neither is shown as far as it draws. In the drawing's
// own units: `viewport`, where it is given to draw itself, and `shown`, what the picture holds.
bool drawingFrame(RsvgHandle* handle, RsvgRectangle* viewport, RsvgRectangle* shown) {
  double width = 0;
  double height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean hasWidth = FALSE;
    gboolean hasHeight = FALSE;
    gboolean hasViewBox = FALSE;
    RsvgLength w{};
    RsvgLength h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (!hasViewBox) {
      // Lengths given as parts of the page are taken of a page of a hundred units.
      *viewport = RsvgRectangle{0, 0, 100, 100};
      RsvgRectangle logical{};
      GError* gerror = nullptr;
      const bool measured = rsvg_handle_get_geometry_for_layer(handle, nullptr, viewport, shown, &logical, &gerror);
      if (gerror) g_error_free(gerror);
      return measured && frameIsUsable(*shown);
    }
    width = viewBox.width;
    height = viewBox.height;
    if (hasWidth && w.unit == RSVG_UNIT_PERCENT) width *= w.length;
    if (hasHeight && h.unit == RSVG_UNIT_PERCENT) height *= h.length;
  }
  *viewport = RsvgRectangle{0, 0, width, height};
  *shown = *viewport;
  return frameIsUsable(*shown);
}

// Parts of a pixel are dropped, which is the size catalogues hold for a drawing, but a drawing
// is never less than one pixel.
int wholePixels(double length) {
  if (length >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return std::max(1, int(length));
}

// Cairo draws into pictures of at most 32767 pixels a side: a larger one is drawn in parts.
constexpr int kTileSide = 16384;

}  // namespace ZV_UNITY_ID
}  // namespace

struct SvgDrawing::Handle {
  explicit Handle(RsvgHandle* h) : handle(h) {}
  ~Handle() { g_object_unref(handle); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  RsvgHandle* handle;
  RsvgRectangle viewport{};  // where the drawing is given to draw itself, in its own units
  RsvgRectangle shown{};     // what of it the picture holds
};

SvgDrawing::SvgDrawing() = default;
SvgDrawing::~SvgDrawing() = default;

bool SvgDrawing::isDrawingFormat(const QByteArray& format) { return format == "svg" || format == "svgz"; }

bool SvgDrawing::load(QIODevice* device, QString* error) {
  m_handle.reset();
  m_size = QSize();
  QByteArray bytes;
  if (!device || !ZV_UNITY_ID::readAll(device, &bytes, error)) return false;
  if (ZV_UNITY_ID::isGzip(bytes)) {
    QByteArray inflated;
    if (!ZV_UNITY_ID::inflateDrawing(bytes, &inflated, error)) return false;
    bytes = std::move(inflated);
    // librsvg would inflate a second layer itself, without a bound.
    if (ZV_UNITY_ID::isGzip(bytes)) {
      ZV_UNITY_ID::setError(error, QStringLiteral("The drawing can't be read: it is compressed twice."));
      return false;
    }
  }
  // No base file and no flags: librsvg then loads nothing the drawing names (only data:
  // addresses, which are the drawing's own bytes), refuses external XML entities, and keeps the
  // XML parser's own limits on hostile text.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.constData(), gssize(bytes.size()), nullptr);
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &gerror);
  g_object_unref(stream);
  if (!handle) {
    ZV_UNITY_ID::setError(error, QStringLiteral("The drawing can't be read: %1").arg(ZV_UNITY_ID::takeMessage(gerror)));
    return false;
  }
  if (gerror) g_error_free(gerror);
  auto owned = std::make_unique<Handle>(handle);
  if (!ZV_UNITY_ID::drawingFrame(handle, &owned->viewport, &owned->shown)) {
    ZV_UNITY_ID::setError(error, QStringLiteral("The drawing doesn't say how large it is."));
    return false;
  }
  m_handle = std::move(owned);
  const RsvgRectangle& shown = m_handle->shown;
  m_size = QSize(ZV_UNITY_ID::wholePixels(shown.width), ZV_UNITY_ID::wholePixels(shown.height));
  return true;
}

QImage SvgDrawing::render(const QSize& size, QString* error) const {
  if (!m_handle || size.isEmpty()) {
    ZV_UNITY_ID::setError(error, QStringLiteral("There is no drawing to draw."));
    return {};
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    ZV_UNITY_ID::setError(error, QStringLiteral("There is not enough memory for a picture of %1 × %2 pixels.")
                                     .arg(size.width())
                                     .arg(size.height()));
    return {};
  }
  image.fill(Qt::transparent);
  // Cairo's 32-bit pixels with premultiplied alpha are Qt's, word for word.
  const RsvgRectangle& viewport = m_handle->viewport;
  const RsvgRectangle& shown = m_handle->shown;
  const double scaleX = size.width() / shown.width;
  const double scaleY = size.height() / shown.height;
  for (int y = 0; y < size.height(); y += ZV_UNITY_ID::kTileSide) {
    for (int x = 0; x < size.width(); x += ZV_UNITY_ID::kTileSide) {
      const int w = std::min(ZV_UNITY_ID::kTileSide, size.width() - x);
      const int h = std::min(ZV_UNITY_ID::kTileSide, size.height() - y);
      uchar* bits = image.bits() + qsizetype(y) * image.bytesPerLine() + qsizetype(x) * 4;
      cairo_surface_t* surface =
          cairo_image_surface_create_for_data(bits, CAIRO_FORMAT_ARGB32, w, h, int(image.bytesPerLine()));
      cairo_t* cr = cairo_create(surface);
      cairo_translate(cr, -x, -y);
      cairo_scale(cr, scaleX, scaleY);
      cairo_translate(cr, -shown.x, -shown.y);
      GError* gerror = nullptr;
      const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                         rsvg_handle_render_document(m_handle->handle, cr, &viewport, &gerror);
      cairo_destroy(cr);
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      if (!drawn) {
        ZV_UNITY_ID::setError(error,
                              QStringLiteral("The drawing can't be drawn: %1").arg(ZV_UNITY_ID::takeMessage(gerror)));
        return {};
      }
    }
  }
  return image;
}
