#include "ImageSignature.h"

#include "ImageIO.h"
#include "RegularFile.h"
#include "XmlTextEncoding.h"

#include <QByteArrayView>
#include <QImageReader>
#include <QList>

namespace {

quint32 signatureLittle32(const QByteArray& head, int at) {
  const auto* b = reinterpret_cast<const unsigned char*>(head.constData()) + at;
  return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 signatureLittle16(const QByteArray& head, int at) {
  const auto* b = reinterpret_cast<const unsigned char*>(head.constData()) + at;
  return quint16(b[0] | b[1] << 8);
}

bool signatureIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A bitmap's own header says how long it is: only the sizes its readers take.
bool signatureIsBmp(const QByteArray& head) {
  if (head.size() < 18 || !head.startsWith("BM")) return false;
  switch (signatureLittle32(head, 14)) {
    case 12:   // OS/2 1.x
    case 40:   // Windows 3
    case 52:   // with colour masks
    case 56:   // with an alpha mask
    case 64:   // OS/2 2.x
    case 108:  // Windows 4
    case 124:  // Windows 5
      return true;
    default:
      return false;
  }
}

// An icon or cursor file: reserved zero, its type, and at least one picture in it.
bool signatureIsIcon(const QByteArray& head, char type) {
  return head.size() >= 6 && head[0] == 0 && head[1] == 0 && head[2] == type && head[3] == 0 &&
         signatureLittle16(head, 4) > 0;
}

// A portable bitmap, grey map or pixmap: "P1" to "P6", then white space or a comment.
QByteArray signatureNetpbm(const QByteArray& head) {
  if (head.size() < 3 || head[0] != 'P' || !(signatureIsSpace(head[2]) || head[2] == '#')) return {};
  switch (head[1]) {
    case '1':
    case '4':
      return QByteArrayLiteral("pbm");
    case '2':
    case '5':
      return QByteArrayLiteral("pgm");
    case '3':
    case '6':
      return QByteArrayLiteral("ppm");
    default:
      return {};
  }
}

// An X bitmap is C source: its first line defines the picture's width.
bool signatureIsXbm(const QByteArray& head) {
  if (!head.startsWith("#define ")) return false;
  const qsizetype end = head.indexOf('\n');
  return head.left(end < 0 ? head.size() : end).contains("_width ");
}

// A scalable drawing: compressed (gzip), or text that opens as XML or with the drawing itself,
// after white space, in whatever units its first bytes show (UTF-8, UTF-16 or UTF-32, with a
// byte-order mark or without).
QByteArray signatureSvg(const QByteArray& head) {
  if (head.startsWith("\x1f\x8b")) return QByteArrayLiteral("svgz");
  const QByteArray opening = XmlTextEncoding::asciiOpening(head);
  qsizetype at = 0;
  while (at < opening.size() && signatureIsSpace(opening[at])) ++at;
  const QByteArrayView text = QByteArrayView(opening).sliced(at);
  for (const char* start : {"<?xml", "<svg", "<!--", "<!DOCTYPE svg"})
    if (text.startsWith(start)) return QByteArrayLiteral("svg");
  return {};
}

// A Targa file has no signature: its header must describe an uncompressed true-colour picture
// (the only kind its reader takes) of some size.
bool signatureIsTga(const QByteArray& head) {
  if (head.size() < 18) return false;
  const unsigned colourMap = static_cast<unsigned char>(head[1]);
  const unsigned imageType = static_cast<unsigned char>(head[2]);
  const unsigned depth = static_cast<unsigned char>(head[16]);
  return colourMap <= 1 && imageType == 2 && (depth == 16 || depth == 24 || depth == 32) &&
         signatureLittle16(head, 12) > 0 && signatureLittle16(head, 14) > 0;
}

// A wireless bitmap has no signature either: type 0, a zero header byte, its width and height
// (seven bits a byte, the top bit saying another follows), then one bit a pixel, each row
// rounded up to whole bytes, and nothing after.
bool signatureIsWbmp(const QByteArray& head, qint64 fileSize) {
  if (head.size() < 4 || head[0] != 0 || head[1] != 0) return false;
  qsizetype at = 2;
  const auto number = [&](quint64* value) {
    *value = 0;
    for (int bytes = 0; bytes < 4 && at < head.size(); ++bytes) {
      const auto b = static_cast<unsigned char>(head[at++]);
      *value = (*value << 7) | (b & 0x7f);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  quint64 width = 0;
  quint64 height = 0;
  if (!number(&width) || !number(&height) || width == 0 || height == 0) return false;
  return quint64(fileSize) == quint64(at) + height * ((width + 7) / 8);
}

const QList<QByteArray>& signatureReadable() {
  static const QList<QByteArray> formats = [] {
    QList<QByteArray> out = QImageReader::supportedImageFormats();
    out << QByteArrayLiteral("heif");  // through libheif, whatever Qt's plugins are
    return out;
  }();
  return formats;
}

}  // namespace

QByteArray ImageSignature::format(const QByteArray& head, qint64 fileSize) {
  if (head.startsWith("\xff\xd8\xff")) return QByteArrayLiteral("jpeg");
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return QByteArrayLiteral("png");
  if (head.startsWith("\x8aMNG\r\n\x1a\n")) return QByteArrayLiteral("mng");
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return QByteArrayLiteral("gif");
  // Classic TIFF, and BigTIFF (version 43, then the size of its offsets, 8, and a zero), which
  // the same reader takes.
  if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)) ||
      head.startsWith(QByteArrayView("II+\0\x08\0\0\0", 8)) || head.startsWith(QByteArrayView("MM\0+\0\x08\0\0", 8)))
    return QByteArrayLiteral("tiff");
  if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return QByteArrayLiteral("webp");
  if (ImageIO::isHeif(head)) return QByteArrayLiteral("heif");
  if (signatureIsBmp(head)) return QByteArrayLiteral("bmp");
  if (signatureIsIcon(head, 1)) return QByteArrayLiteral("ico");
  if (signatureIsIcon(head, 2)) return QByteArrayLiteral("cur");
  if (head.startsWith("icns")) return QByteArrayLiteral("icns");
  if (head.startsWith("/* XPM */")) return QByteArrayLiteral("xpm");
  if (signatureIsXbm(head)) return QByteArrayLiteral("xbm");
  if (QByteArray netpbm = signatureNetpbm(head); !netpbm.isEmpty()) return netpbm;
  if (QByteArray svg = signatureSvg(head); !svg.isEmpty()) return svg;
  if (signatureIsTga(head)) return QByteArrayLiteral("tga");
  if (signatureIsWbmp(head, fileSize)) return QByteArrayLiteral("wbmp");
  return {};
}

bool ImageSignature::isPicture(const QByteArray& head, qint64 fileSize) {
  const QByteArray name = format(head, fileSize);
  return !name.isEmpty() && signatureReadable().contains(name);
}

bool ImageSignature::fileIsPicture(const QString& path) {
  char head[kBytes];
  qint64 size = 0;
  const qint64 got = RegularFile::readHead(path, head, kBytes, &size);
  return got >= 0 && isPicture(QByteArray::fromRawData(head, qsizetype(got)), size);
}
