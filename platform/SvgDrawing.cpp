#include "SvgDrawing.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringView>
#include <QXmlStreamReader>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "DrawingChild.h"
#include "XmlTextEncoding.h"

namespace {
namespace ZV_UNITY_ID {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString tooLarge() {
  return QStringLiteral("The drawing is too large to open (more than %1 MB of text).").arg(SvgDrawing::kMaxBytes >> 20);
}

QString cantRead(const QString& reason) { return QStringLiteral("The drawing can't be read: %1.").arg(reason); }

// The drawing's text in place as UTF-8, whatever encoding it is in: what is counted is what is
// drawn, character for character.
bool inUtf8(QByteArray* text, QString* error) {
  QString reason;
  if (!XmlTextEncoding::toUtf8(text, SvgDrawing::kMaxBytes, &reason)) {
    setError(error, cantRead(reason));
    return false;
  }
  if (text->size() > SvgDrawing::kMaxBytes) {
    setError(error, tooLarge());
    return false;
  }
  return true;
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

// ---- Elements

// Whether a byte can start an element's name after "<" (a letter, "_", ":" or any character
// beyond ASCII).
bool startsName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Every "<" that starts a name, wherever it stands (in a comment too): an upper bound of the
// elements for a text the XML reader can't follow.
std::int64_t tagOpenings(const QByteArray& text) {
  std::int64_t count = 0;
  const char* p = text.constData();
  const char* const end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p))))) {
    ++p;
    if (p < end && startsName(static_cast<unsigned char>(*p))) ++count;
  }
  return count;
}

// The drawing's elements, counted no further than past `bound`. In well-formed text every "<"
// that starts a name opens an element, but in a comment or a character section, and an entity
// that holds elements adds them at every use. So every tag's opening is counted first, quickly;
// that is the count when the text has no comments, character sections nor entities, and never
// too few when it has only the first two. Otherwise, or when the quick count is past the bound,
// an XML reader counts them as it meets them, entities expanded. A text the reader can't follow
// to its end (an encoding it doesn't know) keeps the quick count.
std::int64_t countElements(const QByteArray& text, std::int64_t bound) {
  const std::int64_t openings = tagOpenings(text);
  const bool entities = text.contains("<!ENTITY");
  if (!entities && (openings <= bound || (!text.contains("<!--") && !text.contains("<![CDATA[")))) return openings;
  QXmlStreamReader xml(text);
  xml.setNamespaceProcessing(false);
  std::int64_t count = 0;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && ++count > bound) return count;
  if (!xml.hasError()) return count;
  return std::max(count, openings);
}

QString tooManyElements() {
  return QStringLiteral(
             "I can't open this drawing: it has more than %L1 elements, and drawing that many would take far more "
             "memory than its picture.")
      .arg(SvgDrawing::kMaxElements);
}

// The most pictures of the drawing's size one of its filters holds at once, as far as its text
// tells: its two sources (the picture filtered and its alpha), the result before and the one being
// made, and the results it names for a later step to take up. An estimate, never a promise: a
// filter it misses (one spelt with a prefix) only has the drawing refused sooner.
int filterLayers(const QByteArray& text) {
  static const char* const notSteps[] = {"<feMergeNode", "<feFunc", "<feDistantLight", "<fePointLight", "<feSpotLight"};
  int most = 0;
  qsizetype at = 0;
  while ((at = text.indexOf("<filter", at)) >= 0) {
    at += 7;
    qsizetype end = text.indexOf("</filter", at);
    if (end < 0) end = text.size();
    const QByteArrayView filter = QByteArrayView(text).sliced(at, end - at);
    int steps = 0;
    int named = 0;
    for (qsizetype p = filter.indexOf("<fe"); p >= 0; p = filter.indexOf("<fe", p + 3)) {
      const QByteArrayView tag = filter.sliced(p);
      if (tag.size() > 3 && startsName(static_cast<unsigned char>(tag[3])) &&
          std::none_of(std::begin(notSteps), std::end(notSteps), [&](const char* n) { return tag.startsWith(n); }))
        ++steps;
    }
    for (qsizetype p = filter.indexOf("result="); p >= 0; p = filter.indexOf("result=", p + 7)) ++named;
    if (steps > 0) most = std::max(most, 2 + std::min(steps, named + 2));
    at = end;
  }
  return most;
}

// Past this many elements, what a drawing took is handed back to the system when it is let go.
constexpr std::int64_t kLargeElements = 10'000;

// The memory the allocator keeps for later once a large drawing is let go: librsvg's many small
// blocks of it, freed, stay with the process otherwise.
void handBackMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// ---- The opening

// The drawing's text from its start, inflated when it is compressed, in pieces.
class OpeningText {
 public:
  explicit OpeningText(QIODevice* device) : m_device(device) {}
  ~OpeningText() {
    if (m_inflating) inflateEnd(&m_stream);
  }
  OpeningText(const OpeningText&) = delete;
  OpeningText& operator=(const OpeningText&) = delete;

  // The next piece; empty at the end. False with *error set when the text can't be read.
  bool next(QByteArray* piece, QString* error) {
    constexpr qint64 kPiece = qint64(64) << 10;
    piece->clear();
    if (!m_started) {
      m_started = true;
      if (!m_device->seek(0)) {
        setError(error, QStringLiteral("The file can't be read."));
        return false;
      }
      if (isGzip(m_device->peek(2))) {
        if (inflateInit2(&m_stream, 15 + 16) != Z_OK) {
          setError(error, QStringLiteral("The drawing can't be read: its compression is not understood."));
          return false;
        }
        m_inflating = true;
      }
    }
    if (!m_inflating) {
      piece->resize(qsizetype(kPiece));
      const qint64 n = m_device->read(piece->data(), kPiece);
      if (n < 0) {
        setError(error, QStringLiteral("The file can't be read."));
        return false;
      }
      piece->resize(qsizetype(n));
      return true;
    }
    piece->resize(qsizetype(kPiece));
    m_stream.next_out = reinterpret_cast<Bytef*>(piece->data());
    m_stream.avail_out = uInt(kPiece);
    while (m_stream.avail_out == uInt(kPiece) && !m_ended) {
      if (m_stream.avail_in == 0) {
        const qint64 n = m_device->read(m_compressed.data(), m_compressed.size());
        if (n < 0) {
          setError(error, QStringLiteral("The file can't be read."));
          return false;
        }
        if (n == 0) {
          setError(error, QStringLiteral("The drawing can't be read: its compressed data is damaged."));
          return false;
        }
        m_stream.next_in = reinterpret_cast<Bytef*>(m_compressed.data());
        m_stream.avail_in = uInt(n);
      }
      const int status = inflate(&m_stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        m_ended = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        setError(error, QStringLiteral("The drawing can't be read: its compressed data is damaged."));
        return false;
      }
    }
    piece->resize(qsizetype(kPiece - qint64(m_stream.avail_out)));
    m_inflated += piece->size();
    if (m_inflated > SvgDrawing::kMaxBytes) {
      setError(error, tooLarge());
      return false;
    }
    // librsvg would inflate a second layer itself, without a bound.
    if (!m_firstInflated && !piece->isEmpty()) {
      m_firstInflated = true;
      if (isGzip(*piece)) {
        setError(error, QStringLiteral("The drawing can't be read: it is compressed twice."));
        return false;
      }
    }
    return true;
  }

  // Goes through the rest of a compressed drawing, keeping none of it: it must end where its
  // data does, within the bound. Plain text has been weighed by its file's size.
  bool checkRest(QString* error) {
    QByteArray piece;
    while (m_inflating) {
      if (!next(&piece, error)) return false;
      if (piece.isEmpty()) return true;
    }
    return true;
  }

 private:
  QIODevice* m_device;
  z_stream m_stream{};
  QByteArray m_compressed{qsizetype(1) << 16, Qt::Uninitialized};
  bool m_started = false;
  bool m_inflating = false;
  bool m_ended = false;
  bool m_firstInflated = false;
  std::int64_t m_inflated = 0;
};

// What comes first in a drawing's text and tells nothing of its size: white space, comments and
// processing instructions (the XML declaration among them). They are passed over here, however
// long they are (the file's own bound holds them), so that the XML reader meets only what it
// must read and is held to the opening's bound: from the first other markup on (a document
// type, the root element) everything is handed on.
class OpeningProlog {
 public:
  // Appends to *out what of the next UTF-8 text (`last`: the text ends with it) is for the reader.
  void take(const QByteArray& text, bool last, QByteArray* out) {
    QByteArray buffer = std::exchange(m_pending, QByteArray());
    buffer.append(text);
    qsizetype at = 0;
    while (at < buffer.size()) {
      if (m_state == State::Done) {
        out->append(QByteArrayView(buffer).sliced(at));
        return;
      }
      if (m_state == State::Comment || m_state == State::Instruction) {
        const QByteArrayView close = m_state == State::Comment ? QByteArrayView("-->") : QByteArrayView("?>");
        const qsizetype end = buffer.indexOf(close, at);
        if (end < 0) {
          // The close may be cut by the end of the piece.
          m_pending = buffer.right(std::min(close.size() - 1, buffer.size() - at));
          return;
        }
        at = end + close.size();
        m_state = State::Between;
        continue;
      }
      const char c = buffer[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
        continue;
      }
      if (c == '<' && buffer.size() - at < 4 && !last) {
        m_pending = buffer.mid(at);  // not yet told
        return;
      }
      if (QByteArrayView(buffer).sliced(at).startsWith("<!--")) {
        m_state = State::Comment;
        at += 4;
      } else if (QByteArrayView(buffer).sliced(at).startsWith("<?")) {
        m_state = State::Instruction;
        at += 2;
      } else {
        m_state = State::Done;
      }
    }
  }

  // Whether the text has ended inside a comment or instruction.
  bool inside() const { return m_state == State::Comment || m_state == State::Instruction; }

 private:
  enum class State { Between, Comment, Instruction, Done };
  State m_state = State::Between;
  QByteArray m_pending;  // the end of the last piece, not yet told
};

// A length as a drawing's root gives its width or height.
struct OpeningLength {
  double value = 0;      // in pixels, or the part of the page
  bool percent = false;  // a part of the page (what no length at all, or "auto", stands for)
};

// The pixels to an inch librsvg draws lengths with, across and down (its default: nobody here
// sets another).
QSizeF librsvgDpi() {
  static const QSizeF dpi = [] {
    double x = 0;
    double y = 0;
    RsvgHandle* handle = rsvg_handle_new();
    g_object_get(handle, "dpi-x", &x, "dpi-y", &y, nullptr);
    g_object_unref(handle);
    return QSizeF(x > 0 ? x : 90, y > 0 ? y : 90);
  }();
  return dpi;
}

// A length in units whose size in pixels doesn't depend on the drawing, as librsvg measures
// them at `dpi` pixels to the inch, a part of the page, or "auto"; none for anything else (units
// of the drawing's font, a value librsvg wouldn't take).
std::optional<OpeningLength> openingLength(QStringView text, double dpi) {
  text = text.trimmed();
  if (text.isEmpty() || text.compare(u"auto", Qt::CaseInsensitive) == 0) return OpeningLength{1, true};
  qsizetype end = 0;
  const auto digits = [&] {
    const qsizetype from = end;
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 0x80) ++end;
    return end > from;
  };
  if (end < text.size() && (text[end] == u'+' || text[end] == u'-')) ++end;
  bool any = digits();
  if (end < text.size() && text[end] == u'.') {
    ++end;
    any = digits() || any;
  }
  if (!any) return std::nullopt;
  if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
    qsizetype at = end + 1;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
    const qsizetype mark = end;
    end = at;
    if (!digits()) end = mark;  // "2em": the e starts the unit
  }
  bool ok = false;
  const double number = text.left(end).toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  const QStringView unit = text.mid(end);
  if (unit == u"%") return OpeningLength{number / 100, true};
  const struct {
    const char16_t* name;
    double pixels;
  } units[] = {{u"", 1},          {u"px", 1},      {u"in", dpi}, {u"cm", dpi / 2.54}, {u"mm", dpi / 25.4},
               {u"pt", dpi / 72}, {u"pc", dpi / 6}};
  for (const auto& u : units)
    if (unit.compare(QStringView(u.name), Qt::CaseInsensitive) == 0) return OpeningLength{number * u.pixels, false};
  return std::nullopt;
}

// A view box: four numbers apart by white space or commas.
std::optional<RsvgRectangle> openingViewBox(QStringView text) {
  QString spaced = text.toString();
  spaced.replace(QLatin1Char(','), QLatin1Char(' '));
  const QStringList parts = spaced.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != 4) return std::nullopt;
  double numbers[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    numbers[i] = parts[i].toDouble(&ok);
    if (!ok || !std::isfinite(numbers[i])) return std::nullopt;
  }
  return RsvgRectangle{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The size the root element declares, as load() measures it (drawingFrame()): its width and
// height when neither is a part of the page, else its view box, each side taken as the part of
// it a width or height in parts of the page gives. None when the opening doesn't settle it.
std::optional<QSizeF> openingSize(const QXmlStreamAttributes& attributes) {
  // Width and height may be set by the element's style as well.
  const QStringView style = attributes.value(QLatin1StringView("style"));
  if (style.contains(u"width", Qt::CaseInsensitive) || style.contains(u"height", Qt::CaseInsensitive))
    return std::nullopt;
  const QSizeF dpi = librsvgDpi();
  const std::optional<OpeningLength> width = openingLength(attributes.value(QLatin1StringView("width")), dpi.width());
  const std::optional<OpeningLength> height =
      openingLength(attributes.value(QLatin1StringView("height")), dpi.height());
  if (!width || !height) return std::nullopt;
  QSizeF size;
  if (!width->percent && !height->percent) {
    size = QSizeF(width->value, height->value);
  } else {
    if (!attributes.hasAttribute(QLatin1StringView("viewBox"))) return std::nullopt;
    const std::optional<RsvgRectangle> box = openingViewBox(attributes.value(QLatin1StringView("viewBox")));
    if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
    size =
        QSizeF(box->width * (width->percent ? width->value : 1), box->height * (height->percent ? height->value : 1));
  }
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() > 0) || !(size.height() > 0))
    return std::nullopt;
  return size;
}

// Parts of a pixel are dropped, which is the size catalogues hold for a drawing, but a drawing
// is never less than one pixel.
int wholePixels(double length) {
  if (length >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return std::max(1, int(length));
}

// Cairo draws into pictures of at most 32767 pixels a side: a larger one is drawn in parts.
constexpr int kTileSide = 16384;

// Whether librsvg runs in this process (the drawing program, a fuzz target) rather than in a child.
std::atomic<bool> g_drawsInThisProcess{false};

// Set while load() reads a drawing's opening for its size: a load the opening reader asks for (its
// opening doesn't settle the size) has librsvg measure it, in a child.
thread_local bool t_readingOpening = false;
thread_local bool t_childMeasured = false;

// The size of the drawing's text, as load() gives it: from its opening where that settles it, so
// an ordinary drawing costs a child only once it is drawn; otherwise librsvg measures it, in a
// child, which also has the last word on an opening the opening reader refuses.
bool drawingSize(const QByteArray& text, const DrawingChild::Contents& contents, QSize* size, QString* error) {
  if (t_readingOpening) {
    t_childMeasured = true;
    return DrawingChild::measure(text, contents, size, error);
  }
  QByteArray copy = text;
  QBuffer opening(&copy);
  opening.open(QIODevice::ReadOnly);
  t_readingOpening = true;
  t_childMeasured = false;
  const bool read = SvgDrawing::readSize(&opening, size, error);
  t_readingOpening = false;
  if (read || t_childMeasured) return read;
  return DrawingChild::measure(text, contents, size, error);
}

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
SvgDrawing::~SvgDrawing() { release(); }

void SvgDrawing::release() {
  m_handle.reset();
  m_text.clear();
  m_contents = DrawingChild::Contents();
  m_size = QSize();
  if (m_large) ZV_UNITY_ID::handBackMemory();
  m_large = false;
}

bool SvgDrawing::isDrawingFormat(const QByteArray& format) { return format == "svg" || format == "svgz"; }

void SvgDrawing::drawInThisProcess() { ZV_UNITY_ID::g_drawsInThisProcess = true; }

bool SvgDrawing::load(QIODevice* device, QString* error) {
  release();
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
  if (!ZV_UNITY_ID::inUtf8(&bytes, error)) return false;
  // Counted before librsvg builds anything: what it builds grows with the elements.
  const std::int64_t elements = ZV_UNITY_ID::countElements(bytes, kMaxElements);
  if (elements > kMaxElements) {
    ZV_UNITY_ID::setError(error, ZV_UNITY_ID::tooManyElements());
    return false;
  }
  if (!ZV_UNITY_ID::g_drawsInThisProcess.load()) {
    const DrawingChild::Contents contents{elements, ZV_UNITY_ID::filterLayers(bytes)};
    QSize size;
    if (!ZV_UNITY_ID::drawingSize(bytes, contents, &size, error)) return false;
    m_text = std::move(bytes);
    m_contents = contents;
    m_size = size;
    return true;
  }
  m_large = elements >= ZV_UNITY_ID::kLargeElements;
  // No base file and no flags: librsvg then loads nothing the drawing names (only data:
  // addresses, which are the drawing's own bytes), refuses external XML entities, and keeps the
  // XML parser's own limits on hostile text.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.constData(), gssize(bytes.size()), nullptr);
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &gerror);
  g_object_unref(stream);
  if (!handle) {
    ZV_UNITY_ID::setError(error, QStringLiteral("The drawing can't be read: %1").arg(ZV_UNITY_ID::takeMessage(gerror)));
    release();
    return false;
  }
  if (gerror) g_error_free(gerror);
  auto owned = std::make_unique<Handle>(handle);
  if (!ZV_UNITY_ID::drawingFrame(handle, &owned->viewport, &owned->shown)) {
    ZV_UNITY_ID::setError(error, QStringLiteral("The drawing doesn't say how large it is."));
    owned.reset();
    release();
    return false;
  }
  m_handle = std::move(owned);
  const RsvgRectangle& shown = m_handle->shown;
  m_size = QSize(ZV_UNITY_ID::wholePixels(shown.width), ZV_UNITY_ID::wholePixels(shown.height));
  return true;
}

QImage SvgDrawing::render(const QSize& size, QString* error) const {
  if (!m_text.isEmpty() && !size.isEmpty()) return DrawingChild::draw(m_text, m_contents, size, error);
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

bool SvgDrawing::readSize(QIODevice* device, QSize* size, QString* error) {
  if (!device) {
    ZV_UNITY_ID::setError(error, QStringLiteral("The file can't be read."));
    return false;
  }
  if (device->size() > kMaxBytes) {
    ZV_UNITY_ID::setError(error, ZV_UNITY_ID::tooLarge());
    return false;
  }
  ZV_UNITY_ID::OpeningText text(device);
  // Read as UTF-8 whatever encoding the text is in, as load() reads it.
  XmlTextEncoding encoding;
  ZV_UNITY_ID::OpeningProlog prolog;
  // Internal entities are expanded no further than the reader's own limit, and external ones are
  // never fetched.
  QXmlStreamReader xml;
  std::int64_t read = 0;  // what the reader was given
  QByteArray piece;
  QByteArray utf8;
  QByteArray forReader;
  bool ended = false;
  // A drawing that declares an outside entity is refused by librsvg, wherever it uses it.
  bool outsideEntity = false;
  for (;;) {
    while (!xml.atEnd()) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      if (token == QXmlStreamReader::DTD) {
        for (const QXmlStreamEntityDeclaration& entity : xml.entityDeclarations())
          if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) outsideEntity = true;
      }
      if (token != QXmlStreamReader::StartElement) continue;
      const bool root = xml.name() == u"svg" && xml.namespaceUri() == u"http://www.w3.org/2000/svg";
      const std::optional<QSizeF> declared =
          root && !outsideEntity ? ZV_UNITY_ID::openingSize(xml.attributes()) : std::optional<QSizeF>();
      if (!declared) {
        // librsvg says what such a drawing is (or why it is none).
        SvgDrawing drawing;
        if (!drawing.load(device, error)) return false;
        if (size) *size = drawing.size();
        return true;
      }
      if (!text.checkRest(error)) return false;
      if (size)
        *size = QSize(ZV_UNITY_ID::wholePixels(declared->width()), ZV_UNITY_ID::wholePixels(declared->height()));
      return true;
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
      ZV_UNITY_ID::setError(error, QStringLiteral("The drawing can't be read: %1").arg(xml.errorString()));
      return false;
    }
    if (ended) {
      // Markup begun and never ended is a drawing cut short; no markup at all is no drawing.
      ZV_UNITY_ID::setError(error, read > 0 || prolog.inside()
                                       ? ZV_UNITY_ID::cantRead(QStringLiteral("it is cut short before its first "
                                                                              "element has opened"))
                                       : QStringLiteral("The drawing can't be read: it has no <svg> element."));
      return false;
    }
    if (read >= kMaxOpeningBytes) {
      ZV_UNITY_ID::setError(error, QStringLiteral("The drawing can't be read: more than %1 KB of it come before its "
                                                  "first element has opened.")
                                       .arg(kMaxOpeningBytes >> 10));
      return false;
    }
    if (!text.next(&piece, error)) return false;
    ended = piece.isEmpty();
    utf8.clear();
    QString reason;
    if (!encoding.decode(piece, ended, &utf8, &reason)) {
      ZV_UNITY_ID::setError(error, ZV_UNITY_ID::cantRead(reason));
      return false;
    }
    forReader.clear();
    prolog.take(utf8, ended, &forReader);
    read += forReader.size();
    xml.addData(forReader);
  }
}
