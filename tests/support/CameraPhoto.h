#pragma once

// Photos as a camera writes them (Exif with a thumbnail, XMP, IPTC), and what an Exif reader
// finds in a file, for tests of the copies the program writes. Read and written with exiv2.

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QSize>
#include <QString>

#include <exiv2/exiv2.hpp>

namespace zvtest {

// The values the camera wrote, as an Exif reader prints them.
inline const char* const kCameraMake = "Zarvo Optics";
inline const char* const kCameraModel = "ZX-100";
inline const char* const kCameraLens = "ZX 24-70mm f/2.8";
inline const char* const kCameraTaken = "2019:05:17 14:30:12";
inline const char* const kCameraExposure = "1/250";
inline const char* const kCameraLatitude = "48/1 51/1 2400/100";
inline const char* const kCameraCaption = "Evening by the river";
inline const char* const kCameraKeyword = "Paris";

// A JPEG of `size` stored pixels with camera metadata: orientation `orientation` (6: to be
// turned a quarter clockwise), the pixel size, a 160 x 120 Exif thumbnail, GPS, XMP keywords
// and rating, IPTC keywords and caption. Empty on failure.
inline QString writeCameraPhoto(const QString& path, QSize size, QColor colour, int orientation = 1,
                                const char* format = "jpeg") {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  if (!QImageWriter(path, format).write(image)) return {};
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    file->readMetadata();
    Exiv2::ExifData exif = file->exifData();
    exif["Exif.Image.Make"] = std::string(kCameraMake);
    exif["Exif.Image.Model"] = std::string(kCameraModel);
    exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    exif["Exif.Image.DateTime"] = std::string(kCameraTaken);
    exif["Exif.Photo.DateTimeOriginal"] = std::string(kCameraTaken);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.LensModel"] = std::string(kCameraLens);
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(1);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(size.height());
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    Exiv2::URationalValue latitude;
    latitude.read(kCameraLatitude);
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    Exiv2::URationalValue longitude;
    longitude.read("2/1 21/1 600/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
    QImage thumbnail(160, 120, QImage::Format_RGB32);
    thumbnail.fill(Qt::magenta);
    QByteArray thumbBytes;
    QBuffer buffer(&thumbBytes);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "JPEG");
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbBytes.constData()),
                                            long(thumbBytes.size()));
    file->setExifData(exif);
    Exiv2::XmpData xmp;
    std::unique_ptr<Exiv2::Value> bag = Exiv2::Value::create(Exiv2::xmpBag);
    bag->read(kCameraKeyword);
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
    xmp["Xmp.xmp.Rating"] = std::string("4");
    xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
    file->setXmpData(xmp);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = std::string(kCameraKeyword);
    iptc["Iptc.Application2.Caption"] = std::string(kCameraCaption);
    file->setIptcData(iptc);
    file->writeMetadata();
  } catch (const Exiv2::AnyError&) {
    return {};
  }
  return path;
}

// Puts a colour profile exiv2 refuses (one chunk declaring 100000 bytes in a segment of 60) into
// the JPEG at `path`, as some editors and phones leave one: right after the file's start, before
// the camera's data, or (`afterExif`) right after the camera's Exif, before its XMP and IPTC.
// Answers success.
inline bool putRefusedProfile(const QString& path, bool afterExif) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  file.close();
  if (!bytes.startsWith("\xFF\xD8")) return false;
  qsizetype at = 2;
  if (afterExif) {
    // The Exif segment: its marker and length, then its signature.
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6)) - 4;
    if (exif < 2 || uchar(bytes[exif]) != 0xFF || uchar(bytes[exif + 1]) != 0xE1) return false;
    at = exif + 2 + (uchar(bytes[exif + 2]) << 8 | uchar(bytes[exif + 3]));
  }
  const QByteArray icc =
      QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01\x00\x01\x86\xA0", 6) + QByteArray(40, '\0');
  QByteArray segment("\xFF\xE2", 2);
  segment.append(char((icc.size() + 2) >> 8)).append(char((icc.size() + 2) & 0xFF)).append(icc);
  bytes.insert(at, segment);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline bool putRefusedProfileFirst(const QString& path) { return putRefusedProfile(path, false); }

// What an Exif reader finds in a file: every Exif, XMP and IPTC key with its value, plus
// "thumbnail" when the Exif holds one and "icc" when the file has a colour profile.
inline QMap<QString, QString> readMetadata(const QString& path) {
  QMap<QString, QString> out;
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    file->readMetadata();
    for (const Exiv2::Exifdatum& d : file->exifData())
      out.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
    for (const Exiv2::Xmpdatum& d : file->xmpData())
      out.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
    for (const Exiv2::Iptcdatum& d : file->iptcData())
      out.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
    if (Exiv2::ExifThumbC(file->exifData()).copy().size_ > 0) out.insert(QStringLiteral("thumbnail"), QString());
    if (file->iccProfileDefined()) out.insert(QStringLiteral("icc"), QString());
  } catch (const Exiv2::AnyError&) {
  }
  return out;
}

}  // namespace zvtest
