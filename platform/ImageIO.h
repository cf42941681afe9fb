#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "PngEncoder.h"

class QIODevice;
class QImageReader;

// Reading and writing image files. Reading goes through QImageReader with an explicit
// allocation limit and EXIF orientation applied; HEIC/HEIF goes through libheif because Qt
// cannot read it on Linux, and drawings (SVG) through librsvg from their own bytes alone
// (SvgDrawing), because Qt's drawing engine opens every file a drawing names. Every image read
// is handed over in sRGB: an embedded profile (ICC, or HEIF's nclx) is honoured, and an image
// without one is taken as sRGB. Written files carry the profile of the image's colour space
// (sRGB for untagged images). Every entry is safe to call from worker threads: each call uses
// readers, writers and libheif contexts of its own.
//
// Images whose declared size exceeds kMaxPixels are refused before anything is decoded, so a
// small hostile file that claims an enormous size (a decompression bomb) never allocates; so are
// files whose text, profiles and metadata are far larger than a picture needs (ImageChunks).
class ImageIO {
 public:
  // Enough for medium-format photos (150 MP and more), far below what a bomb claims.
  static constexpr std::int64_t kMaxPixels = 268'435'456;  // 2^28, e.g. 16384 x 16384
  // QImageReader's own limit, in MB: the largest allowed image at 8 bytes per pixel (16-bit
  // RGBA), so the reader never refuses an image that passed the pixel check.
  static constexpr int kAllocationLimitMB = int(kMaxPixels * 8 / (1024 * 1024));

  enum class Format { Heic, Jpeg, Pdf, Png, Tiff };

  struct WriteOptions {
    int quality = -1;                                 // 0..100 for JPEG and HEIC; -1: the encoder's default
    bool tiffLzw = false;                             // TIFF: LZW compression, else uncompressed
    QSizeF pdfPageSize;                               // PDF: the media box in points; empty: the image's pixel size
    PngEncoder::Options png = PngEncoder::forFile();  // PNG: compression level and row filter
  };

  // The whole image, EXIF orientation applied. Null on failure with *error set.
  static QImage read(const QString& path, QString* error = nullptr);
  static QImage readData(const QByteArray& bytes, QString* error = nullptr);

  // The image at exactly `size` (the size after orientation), decoded at that size where the
  // format allows it (JPEG decodes at a reduced scale and never makes the full image).
  static QImage readAtSize(const QString& path, const QSize& size, QString* error = nullptr);
  static QImage readDataAtSize(const QByteArray& bytes, const QSize& size, QString* error = nullptr);

  // The image scaled down to fit in `bounds` keeping its proportions, never enlarged; decoded
  // at the reduced size where the format allows it. This is what thumbnails use.
  static QImage readScaled(const QString& path, const QSize& bounds, QString* error = nullptr);

  // The size of the image after orientation, read from its header without decoding pixels.
  // `orientation`, when given, is the EXIF orientation (1 to 8) the reader applies to the stored
  // pixels: 1 for a picture without one, and for those whose format turns them itself (HEIF).
  static bool readSize(const QString& path, QSize* size, QString* error = nullptr, int* orientation = nullptr);

  // Whether the bytes start like a HEIF file (HEIC, AVIF... that libheif can read).
  static bool isHeif(const QByteArray& head);

  // Extensions (lower case, no dot) and MIME types of every readable format.
  static QStringList readableExtensions();
  static QStringList readableMimeTypes();

  // Encodes the image into the device, which must be open for writing. The image is written
  // as it is: scaling is the caller's job. False with *error set when encoding fails.
  static bool write(const QImage& image, QIODevice* device, Format format, const WriteOptions& options,
                    QString* error = nullptr);

  // Whether the reader has met a drawing (SVG): a drawing is drawn by read(), readScaled() and
  // the rest from its own bytes alone, never by a QImageReader, whose drawing engine opens every
  // file the drawing names (the drawing itself, a named pipe, a picture of the user's).
  // Callers that set up a QImageReader of their own ask this before anything else, and read a
  // drawing through the entries above; readOriented() refuses one.
  static bool isDrawing(QImageReader* reader);

  // Reads through a reader the caller has set up (scaled size, clip): the image comes out in
  // sRGB and turned by its EXIF orientation. Callers that use QImageReader themselves read
  // through this, so every image the program handles is colour managed. False on failure (the
  // reader's errorString() says why).
  static bool readOriented(QImageReader* reader, QImage* image);

  // Where the decoders' complaints about a file go (a truncated JPEG, a damaged chunk): one line
  // per file and complaint, naming the file, once per run. The program's log installs itself
  // here; without a sink the lines go to Qt's warning output.
  using MessageSink = void (*)(const QString& line);
  static void setMessageSink(MessageSink sink);

  // Refuses a file whose chunks beside the pixels (text, colour profiles, metadata, unknown
  // ones) hold far more than a picture needs, before any decoder loads them: false with *error
  // set and the reason logged once per file. Every read entry and readSize() check (through
  // decoderInput(), which callers that set up a QImageReader of their own call before asking it
  // anything). headerOnly: only what a reader goes through to learn the size. The device's
  // position is kept.
  static bool checkChunks(QIODevice* device, bool headerOnly, QString* error = nullptr);

  // What a decoder is to read a picture from: checkChunks(), then `file` itself, or for a TIFF
  // whose directories name the layers an image editor keeps beside the picture, a view of it
  // without them (TiffWithoutLayers, kept in *view), so no decoder loads them, and for a PNG a
  // view of it without its text chunks (PngWithoutText, kept in *view). Null with *error
  // set and the reason logged once per file when the file is refused. Callers that set up a
  // QImageReader of their own read from what this answers.
  static QIODevice* decoderInput(QIODevice* file, bool headerOnly, std::unique_ptr<QIODevice>* view,
                                 QString* error = nullptr);

  // Sets QImageReader's process-wide allocation limit; every read entry calls it.
  static void ensureAllocationLimit();

  // While one stands, the files and bytes read on this thread are read only as long as `wanted`
  // answers true (asked before each piece the decoder takes): once it answers false the rest of
  // the file or bytes is not read, and the read fails. A picture nobody waits for any more (the
  // clipboard's, dropped at quit) then stops being decoded instead of being decoded to its end;
  // a drawing's child (DrawingChild) is ended at once.
  class ReadWhileWanted {
   public:
    explicit ReadWhileWanted(std::function<bool()> wanted);
    ~ReadWhileWanted();
    ReadWhileWanted(const ReadWhileWanted&) = delete;
    ReadWhileWanted& operator=(const ReadWhileWanted&) = delete;

   private:
    std::function<bool()> m_wanted;
    const std::function<bool()>* m_outer;
  };
};
