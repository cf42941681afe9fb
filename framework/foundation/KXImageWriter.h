#pragma once

#include "ImageIO.h"
#include "KXError.h"
#include "KXImage.h"

#include <QByteArray>
#include <QColorSpace>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Image file format codes.
enum : std::uint32_t {
  kImageFormatAutomatic = 0,  // JPEG or PNG/TIFF, chosen from the image's alpha and the path
  kImageFormatHEIC = 1,
  kImageFormatJPEG = 2,
  kImageFormatPDF = 3,
  kImageFormatPNG = 4,
  kImageFormatTIFF = 5,  // and every code above
};

// The code of SaveImage's error for an image that can't be encoded or written.
inline constexpr int kSaveImageFailedCode = -50;
// The code of SaveImage's error when it kept a different file that already has the final
// path (the framework's "A new file already exists, or an old file doesn't exist").
inline constexpr int kSaveImageExistsCode = 4;

// A finished image file that has not taken its final name yet: what a caller may add to it
// before it does (the metadata of the photo it was made from), and what the file holds.
struct ImageFileFinish {
  QString temporaryPath;   // the complete file, beside the final path
  QString finalPath;       // the name it takes next (an earlier file there still stands)
  std::uint32_t format;    // the resolved format code
  QSize pixelSize;         // the pixels written
  QColorSpace colorSpace;  // the colour space of those pixels (the file's profile)
};
// Called on the writing thread; whatever it can't add is its own to log: the file is written
// either way.
using ImageFileFinisher = std::function<void(const ImageFileFinish&)>;

// The request and results of one image encoding. A caller fills path, format, quality and the
// flags; the rest is filled by SetImageFileInfo and SaveImageCore.
struct ImageSaveInfo {
  QString path;     // in: the requested path; out: the final path (extension fitted to the format
                    // unless it is one of the format's own, which stays as typed).
                    // Empty: the image is encoded into `data` only.
  QByteArray data;  // out: the encoded bytes when there is no path
  std::uint32_t format = kImageFormatAutomatic;  // in: a format code; automatic is resolved
  ImageIO::WriteOptions options;                 // the encoder settings chosen for the format
  QString typeIdentifier;                        // the format's type identifier ("public.jpeg")
  QString extension;                             // the format's file extension ("jpg")
  QRectF bounds;                // (0, 0, output width, output height) in pixels; also the PDF media box
  double quality = 0;           // in: 0..1 (see SetImageFileInfo); out: the value used
  bool keepExisting = false;    // in: never replace a file: pick a free name in the same folder
  bool replaceRenamed = false;  // in: when fitting the extension leads to another file that
                                // exists, replace it (the caller has asked the user)
  bool rebuildable = false;     // in: a file the program makes again when it is missing or
                                // unreadable (a cached thumbnail): it still takes its name by a
                                // rename, but is not flushed to the disk
  bool replaceLink = false;     // in: the path is in a folder of the program's own files (a
                                // cache): a link there is replaced by the new file, and what it
                                // names is never written
  bool writeFailed = false;     // out: the file itself could not be written
  KXError writeError;           // out: why, when the system said (a full disk)
  bool existingKept = false;    // out: refused because a different file has the final path

  // in: called on the complete file, under a temporary name, before it takes its final name
  ImageFileFinisher finish;
};

// Writes the image as a file at width x height pixels (either 0: the image's own size) and
// answers the final path, or an empty string after filling *error. The caller must use the
// returned path: its extension is the format's (an extension the format owns stays as typed). The file is written to a
// temporary file beside it and renamed into place, so an earlier file survives a failed write. When the extension was
// changed and a different file already has that name, nothing is written and the error (code kSaveImageExistsCode) says
// so: replacing it is the caller's decision (pass replaceRenamed once the user agreed).
//
// Quality: JPEG 0..1 (clamped); HEIC 0..1 (0 becomes 2e-7, above 1 becomes 1); TIFF is LZW
// compressed at quality >= 1, uncompressed below; PNG and PDF ignore it.
//
// finish: called on the complete file under a temporary name beside the final path, before it
// replaces anything there (a replaced file's permissions carry over).
QString SaveImage(const KXImage& image, const QString& path, std::uint32_t format, KXError* error, double width,
                  double height, double quality, bool replaceRenamed = false, const ImageFileFinisher& finish = {});

// SaveImage on a filled record (path, format, quality and the flags): the final path, or an
// empty string after filling *error with SaveImage's reasons.
QString SaveImageFile(const KXImage& image, ImageSaveInfo& info, KXError* error, double width, double height);

// Does the work for SaveImage on a filled record; without a path it encodes into info.data.
bool SaveImageCore(const KXImage& image, ImageSaveInfo& info, double width, double height);

// Fills extension, type identifier, encoder options and the used quality from the (resolved)
// format, and fits the path's extension to it (keepExisting: a free name in the same folder).
void SetImageFileInfo(ImageSaveInfo& info);

// The extensions a format's files go by (lower case, the format's own first): JPEG "jpg",
// "jpeg", "jpe"; TIFF "tiff", "tif"; PNG "png"; PDF "pdf"; HEIC "heic", "heif".
QStringList ImageFormatExtensions(std::uint32_t format);
// Whether a file named with `extension` (in any case) is one of the format's files: such a name
// is kept as it is.
bool ImageFormatOwnsExtension(std::uint32_t format, const QString& extension);

// The image's TIFF data at its own size (uncompressed), or empty.
QByteArray TiffFromImage(const KXImage& image);
