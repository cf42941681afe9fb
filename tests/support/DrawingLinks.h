#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringConverter>
#include <QStringEncoder>
#include <QUrl>

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace zvtest {

// Drawings (SVG) that name other files, for tests that a drawing is drawn from its own bytes
// alone. Every drawing is kDrawingWidth × kDrawingHeight pixels of pure blue, and what it names
// is meant to cover its top-left quarter; a picture it names is pure red (linkedPicture()), a
// colour no drawing here holds, so any red in what the program shows or writes came from the
// other file.
constexpr int kDrawingWidth = 64;
constexpr int kDrawingHeight = 48;

// How a drawing names a file.
struct DrawingLink {
  const char* name;
  // The drawing's text, with %1 where the file is named.
  const char* text;
  // How the file is spelt there: as its path, as a file:// address or by its name beside the
  // drawing (which a reader would look for in the drawing's own folder).
  enum class Spelling { Path, Url, Name } spelling;
  // Whether the drawing is refused (with a reason) rather than drawn without the file.
  bool refused;
};

inline const std::vector<DrawingLink>& drawingLinks() {
#define ZV_DRAWING_OPEN                                                                                         \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "                     \
  "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"64\" height=\"48\">\n<rect width=\"64\" height=\"48\" " \
  "fill=\"#0000ff\"/>\n"
  static const std::vector<DrawingLink> links = {
      {"a picture by its path", ZV_DRAWING_OPEN "<image width=\"32\" height=\"24\" xlink:href=\"%1\"/>\n</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"a picture by its address", ZV_DRAWING_OPEN "<image width=\"32\" height=\"24\" href=\"%1\"/>\n</svg>\n",
       DrawingLink::Spelling::Url, false},
      {"a picture by its name beside the drawing",
       ZV_DRAWING_OPEN "<image width=\"32\" height=\"24\" xlink:href=\"%1\"/>\n</svg>\n", DrawingLink::Spelling::Name,
       false},
      {"a picture in a filter",
       ZV_DRAWING_OPEN
       "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feImage xlink:href=\"%1\"/></filter>\n"
       "<rect width=\"32\" height=\"24\" filter=\"url(#f)\"/>\n</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"a part used from another file", ZV_DRAWING_OPEN "<use xlink:href=\"%1#part\"/>\n</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"a paint from another file",
       ZV_DRAWING_OPEN "<rect width=\"32\" height=\"24\" fill=\"url(%1#paint)\"/>\n</svg>\n",
       DrawingLink::Spelling::Url, false},
      {"a style sheet",
       "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"%1\"?>\n" ZV_DRAWING_OPEN "</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"a style sheet imported", ZV_DRAWING_OPEN "<style>@import url(\"%1\");</style>\n</svg>\n",
       DrawingLink::Spelling::Url, false},
      {"an included text",
       ZV_DRAWING_OPEN "<text x=\"40\" y=\"10\"><xi:include href=\"%1\" parse=\"text\"/></text>\n</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg SYSTEM \"%1\">\n" ZV_DRAWING_OPEN "</svg>\n",
       DrawingLink::Spelling::Path, false},
      {"an entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY outside SYSTEM \"%1\">]>\n" ZV_DRAWING_OPEN
       "<text x=\"40\" y=\"10\">&outside;</text>\n</svg>\n",
       DrawingLink::Spelling::Path, true},
  };
#undef ZV_DRAWING_OPEN
  return links;
}

// The drawing that names `target` (a path) as `link` says.
inline QByteArray drawingNaming(const QString& target, const DrawingLink& link) {
  QString spelt = target;
  if (link.spelling == DrawingLink::Spelling::Url) spelt = QUrl::fromLocalFile(target).toString();
  if (link.spelling == DrawingLink::Spelling::Name) spelt = QFileInfo(target).fileName();
  return QString::fromUtf8(link.text).arg(spelt).toUtf8();
}

// A drawing compressed as an .svgz file is (gzip), from the pieces `next` gives until it answers
// false, or from one piece.
inline QByteArray gzipped(const std::function<bool(QByteArray* piece)>& next) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out;
  QByteArray piece;
  bool more = true;
  char buffer[1 << 16];
  while (more) {
    piece.clear();
    more = next(&piece);
    stream.next_in = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_in = uInt(piece.size());
    int status = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      status = deflate(&stream, more ? Z_NO_FLUSH : Z_FINISH);
      out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0 || (!more && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  return out;
}

inline QByteArray gzipped(const QByteArray& bytes) {
  return gzipped([&](QByteArray* piece) {
    *piece = bytes;
    return false;
  });
}

// A drawing's text in another Unicode encoding, with a byte-order mark or without.
inline QByteArray encodedText(const QString& text, QStringConverter::Encoding encoding, bool mark) {
  QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
  return encoder.encode(text);
}

// The plain drawing: blue all over, naming nothing.
inline QByteArray plainDrawing() {
  return QByteArrayLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
      "<rect width=\"64\" height=\"48\" fill=\"#0000ff\"/></svg>\n");
}

// A picture held in the drawing itself (a data: address, the drawing's own bytes): a green
// square over the top-left quarter.
inline QByteArray drawingHoldingAPicture() {
  return QByteArrayLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
             "<rect width=\"64\" height=\"48\" fill=\"#0000ff\"/><image width=\"32\" height=\"24\" "
             "href=\"data:image/png;base64,") +
         onePng({32, 24}, QColor(0, 255, 0)).toBase64() + QByteArrayLiteral("\"/></svg>\n");
}

// The picture that linked drawings name: pure red.
inline QByteArray linkedPicture() { return onePng({40, 30}, QColor(255, 0, 0)); }

inline bool isLinkedRed(QRgb c) { return qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool isDrawingBlue(QRgb c) { return qBlue(c) > 160 && qRed(c) < 90 && qGreen(c) < 90; }

// How many pixels of `image` answer `is`.
inline int pixelsWhere(const QImage& image, bool (*is)(QRgb)) {
  int count = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (is(rgb.pixel(x, y))) ++count;
  return count;
}

// How many pixels of `image` are of the linked picture's red, and of the drawings' blue.
inline int linkedRedPixels(const QImage& image) { return pixelsWhere(image, isLinkedRed); }
inline int drawingBluePixels(const QImage& image) { return pixelsWhere(image, isDrawingBlue); }

}  // namespace zvtest
