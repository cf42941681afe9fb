#include "KXImageWriter.h"

#include "KXFileOps.h"
#include "KXPaths.h"
#include "KXStringOps.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cerrno>
#include <climits>
#include <cmath>

#include <sys/stat.h>

namespace {

// The automatic format, from the bitmap's alpha and the path's extension.
std::uint32_t writerResolveAutomatic(const KXImage& image, const QString& path) {
  const QString ext = KXString::pathExtension(path).toLower();
  const bool alpha = image.hasAlpha();
  if (ext.isEmpty()) return alpha ? kImageFormatPNG : kImageFormatJPEG;
  if (ext == QLatin1String("png")) return kImageFormatPNG;
  if (!alpha) return kImageFormatJPEG;
  return ext == QLatin1String("jpg") ? kImageFormatJPEG : kImageFormatTIFF;
}

ImageIO::Format writerIOFormat(std::uint32_t format) {
  switch (format) {
    case kImageFormatHEIC:
      return ImageIO::Format::Heic;
    case kImageFormatJPEG:
      return ImageIO::Format::Jpeg;
    case kImageFormatPDF:
      return ImageIO::Format::Pdf;
    case kImageFormatPNG:
      return ImageIO::Format::Png;
    default:
      return ImageIO::Format::Tiff;
  }
}

// A format without transparency shows a picture that has some over white, as image editors
// flatten it: a soft edge fades into white, never into black, whatever route the picture came by.
QImage writerOpaqueFor(std::uint32_t format, QImage bitmap) {
  if (format != kImageFormatJPEG || !bitmap.hasAlphaChannel()) return bitmap;
  QImage flat(bitmap.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  flat.setColorSpace(bitmap.colorSpace());
  flat.setDotsPerMeterX(bitmap.dotsPerMeterX());
  flat.setDotsPerMeterY(bitmap.dotsPerMeterY());
  QPainter painter(&flat);
  painter.drawImage(0, 0, bitmap);
  painter.end();
  return flat;
}

QString writerPathWithExtension(const QString& path, std::uint32_t format, const QString& extension) {
  if (ImageFormatOwnsExtension(format, KXString::pathExtension(path))) return path;
  const QString name = KXString::fileNameMinusExtension(path);
  const QString folder =
      path.contains(QLatin1Char('/')) ? path.left(path.lastIndexOf(QLatin1Char('/')) + 1) : QString();
  return folder + name + QLatin1Char('.') + extension;
}

// The file written by the framework's durable write: under a temporary name in the final folder,
// finished by the caller, flushed to the disk, renamed into place and the folder flushed, so an
// earlier file stands until the new one is complete and a crash leaves one or the other.
bool writerWriteFinished(const QImage& bitmap, ImageIO::Format format, ImageSaveInfo& info) {
  // As with a safe save, a link is followed: the file it names is replaced, the link stays. In a
  // folder of the program's own files the item at the path itself is replaced.
  QFileInfo target(info.path);
  for (int depth = 0; !info.replaceLink && depth < 128 && target.isSymLink(); ++depth)
    target.setFile(target.symLinkTarget());
  const QString finalPath = target.isSymLink() ? info.path : target.filePath();
  struct stat own;
  const bool present = info.replaceLink
                           ? ::lstat(QFile::encodeName(finalPath).constData(), &own) == 0 && S_ISREG(own.st_mode)
                           : target.exists();
  // A file the user may not change is not replaced behind their back.
  if (present && !KXFileOps::mayChange(finalPath)) {
    info.writeFailed = true;
    info.writeError = KXFileOps::errorFromErrno(errno ? errno : EACCES, kKXFileOperationWrite);
    return false;
  }
  bool encoded = true;
  KXFileOps::DurableWrite how;
  how.flush = !info.rebuildable;
  how.content = [&](QIODevice& file, KXError* error) {
    errno = 0;
    encoded = ImageIO::write(bitmap, &file, format, info.options);
    // An encoder that gave up on its own (not on a write error) wrote no file worth keeping, and
    // the failure is the format's, not the disk's.
    const auto* device = qobject_cast<const QFileDevice*>(&file);
    if (!encoded && device && device->error() != QFileDevice::NoError) {
      info.writeFailed = true;
      // Qt says "resource error" for a full disk.
      const int cause = device->error() == QFileDevice::ResourceError ? ENOSPC : errno ? errno : EIO;
      KXSetError(error, KXFileOps::errorFromErrno(cause, kKXFileOperationWrite));
    }
    return encoded;
  };
  if (info.finish) {
    how.finish = [&](const QString& temporaryPath, KXError*) {
      info.finish(ImageFileFinish{temporaryPath, finalPath, info.format, bitmap.size(), bitmap.colorSpace()});
      return true;
    };
  }
  if (KXFileOps::writeDurably(finalPath, how, &info.writeError)) return true;
  if (encoded) info.writeFailed = true;
  return false;
}

}  // namespace

void SetImageFileInfo(ImageSaveInfo& info) {
  info.options = ImageIO::WriteOptions();
  switch (info.format) {
    case kImageFormatHEIC:
      info.extension = QStringLiteral("heic");
      info.typeIdentifier = QStringLiteral("public.heic");
      if (info.quality == 0) info.quality = 2e-7;
      if (info.quality > 1) info.quality = 1;
      info.options.quality = qBound(0, int(std::lround(info.quality * 100)), 100);
      break;
    case kImageFormatJPEG:
      info.extension = QStringLiteral("jpg");
      info.typeIdentifier = QStringLiteral("public.jpeg");
      info.quality = qBound(0.0, info.quality, 1.0);
      info.options.quality = int(std::lround(info.quality * 100));
      break;
    case kImageFormatPDF:
      info.extension = QStringLiteral("pdf");
      info.typeIdentifier = QStringLiteral("com.adobe.pdf");
      info.options.pdfPageSize = info.bounds.size();
      break;
    case kImageFormatPNG:
      info.extension = QStringLiteral("png");
      info.typeIdentifier = QStringLiteral("public.png");
      break;
    default:
      info.extension = QStringLiteral("tiff");
      info.typeIdentifier = QStringLiteral("public.tiff");
      info.options.tiffLzw = info.quality >= 1;
      break;
  }
  if (info.path.isEmpty()) return;
  info.path = writerPathWithExtension(info.path, info.format, info.extension);
  if (info.keepExisting && QFileInfo::exists(info.path)) {
    const QFileInfo target(info.path);
    info.path = UniqueFileName(target.absolutePath(), KXString::fileNameMinusExtension(info.path), info.extension);
  }
}

bool SaveImageCore(const KXImage& image, ImageSaveInfo& info, double width, double height) {
  info.writeFailed = false;
  info.writeError = KXError();
  info.existingKept = false;
  if (image.isNull()) return false;
  if (width == 0 || height == 0) {
    width = image.size().width();
    height = image.size().height();
  }
  info.bounds = QRectF(0, 0, width, height);
  // Sizes no bitmap can have (and NaN) are refused before they become whole pixels.
  if (!(width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX)) return false;
  const QSize pixels{int(width), int(height)};

  const QString requested = info.path;
  if (info.format == kImageFormatAutomatic) info.format = writerResolveAutomatic(image, requested);
  SetImageFileInfo(info);

  // A PDF page holds the picture at its full detail; every other format gets the pixels asked.
  const QImage bitmap =
      writerOpaqueFor(info.format, info.format == kImageFormatPDF ? image.bitmap() : image.bitmapOfSize(pixels));
  if (bitmap.isNull()) return false;
  const ImageIO::Format format = writerIOFormat(info.format);

  if (info.path.isEmpty()) {
    info.data.clear();
    QBuffer buffer(&info.data);
    buffer.open(QIODevice::WriteOnly);
    return ImageIO::write(bitmap, &buffer, format, info.options);
  }

  // Fitting the extension must not quietly replace some other file of the new name.
  if (info.path != requested && !info.replaceRenamed && QFileInfo::exists(info.path)) {
    info.existingKept = true;
    return false;
  }

  return writerWriteFinished(bitmap, format, info);
}

QString SaveImage(const KXImage& image, const QString& path, std::uint32_t format, KXError* error, double width,
                  double height, double quality, bool replaceRenamed, const ImageFileFinisher& finish) {
  ImageSaveInfo info;
  info.finish = finish;
  info.path = path;
  info.format = format;
  info.quality = quality;
  info.replaceRenamed = replaceRenamed;
  return SaveImageFile(image, info, error, width, height);
}

QString SaveImageFile(const KXImage& image, ImageSaveInfo& info, KXError* error, double width, double height) {
  if (image.isNull()) return QString();
  if (SaveImageCore(image, info, width, height)) return info.path;
  if (info.existingKept) {
    KXSetError(error, KXError::withReason(
                          QStringLiteral("The image cannot be saved to \"%1\" because a different file of that name "
                                         "already exists.")
                              .arg(info.path),
                          kSaveImageExistsCode));
  } else if (info.writeFailed && info.writeError.failed) {
    // What the system said (a full disk, no permission) is what the user can act on.
    KXSetError(error, info.writeError);
  } else if (info.writeFailed) {
    KXSetError(error, KXError::withReason(QStringLiteral("The image cannot be saved to \"%1\".").arg(info.path),
                                          kSaveImageFailedCode));
  } else {
    KXSetError(error, KXError::withReason(QStringLiteral("The image cannot be saved to the requested format."),
                                          kSaveImageFailedCode));
  }
  return QString();
}

QStringList ImageFormatExtensions(std::uint32_t format) {
  switch (format) {
    case kImageFormatAutomatic:
      return {};
    case kImageFormatHEIC:
      return {QStringLiteral("heic"), QStringLiteral("heif")};
    case kImageFormatJPEG:
      return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe")};
    case kImageFormatPDF:
      return {QStringLiteral("pdf")};
    case kImageFormatPNG:
      return {QStringLiteral("png")};
    default:
      return {QStringLiteral("tiff"), QStringLiteral("tif")};
  }
}

bool ImageFormatOwnsExtension(std::uint32_t format, const QString& extension) {
  return !extension.isEmpty() && ImageFormatExtensions(format).contains(extension.toLower());
}

QByteArray TiffFromImage(const KXImage& image) {
  ImageSaveInfo info;
  info.format = kImageFormatTIFF;
  info.quality = 0;
  if (!SaveImageCore(image, info, 0, 0)) return QByteArray();
  return info.data;
}
