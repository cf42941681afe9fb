/*
 * Encodes a QImage as PNG into a QIODevice: the chunks before the pixels (IHDR, iCCP, pHYs, oFFs,
 * text) are built and written first, then the rows are put into PNG sample order, filtered and
 * deflated strip by strip, and the strips' IDAT chunks are written in row order. pngLayoutFor
 * picks the colour type and bit depth, PngStripMaker makes any strip on its own, and write runs
 * helper threads plus the calling thread over a ring of finished strips. Each strip's deflate is
 * primed with the 32 KB of filtered data before it, and its Adler-32 is folded into a running
 * checksum that closes the stream in a last IDAT.
 */
#include "PngEncoder.h"

#include <QByteArray>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QPoint>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How the image's rows become PNG rows.
struct PngLayout {
  int colorType = 2;  // 0 grey, 2 RGB, 6 RGBA
  int bitDepth = 8;
  int channels = 3;
  QImage::Format convertTo = QImage::Format_Invalid;  // Invalid: the rows are taken as they are
  bool swap16 = false;                                // 16-bit samples go big-endian
  bool dropFourth = false;                            // RGBX64 rows lose their filler
  // Bytes per pixel, which is also how far back the Sub filter looks: 3 for 8-bit RGB, 8 for
  // 16-bit RGBA.
  int pixelBytes() const { return channels * bitDepth / 8; }
};

// Formats whose bytes already match PNG return with no conversion; RGB32 and ARGB32 are unpacked
// by pngPrepareRows itself; other formats deeper than 32 bits go to 16-bit samples, and the rest
// are converted by Qt to RGB888 or RGBA8888, with alpha decided by hasAlphaChannel.
PngLayout pngLayoutFor(const QImage& image) {
  PngLayout layout;
  const bool alpha = image.hasAlphaChannel();
  switch (image.format()) {
    case QImage::Format_Grayscale8:
      layout.colorType = 0;
      layout.channels = 1;
      return layout;
    case QImage::Format_Grayscale16:
      layout.colorType = 0;
      layout.channels = 1;
      layout.bitDepth = 16;
      layout.swap16 = true;
      return layout;
    case QImage::Format_RGB888:
      return layout;
    case QImage::Format_RGBA8888:
      layout.colorType = 6;
      layout.channels = 4;
      return layout;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      // Converted by our own loop (no copy of the strip).
      layout.colorType = alpha ? 6 : 2;
      layout.channels = alpha ? 4 : 3;
      return layout;
    default:
      break;
  }
  if (image.depth() > 32) {
    layout.bitDepth = 16;
    layout.swap16 = true;
    layout.colorType = alpha ? 6 : 2;
    layout.channels = alpha ? 4 : 3;
    // RGBX64 keeps four 16-bit samples a pixel, the fourth a filler, so without alpha only the
    // first three are copied out.
    layout.dropFourth = !alpha;
    const QImage::Format wanted = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    // An image already in the wanted 64-bit format is read in place; RGBA64_Premultiplied, for
    // instance, is converted to RGBA64 first.
    if (image.format() != wanted) layout.convertTo = wanted;
    return layout;
  }
  layout.colorType = alpha ? 6 : 2;
  layout.channels = alpha ? 4 : 3;
  layout.convertTo = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  return layout;
}

// Writes rows [y0, y0 + count) of the image in PNG's sample order into out, rowBytes apart.
void pngPrepareRows(const QImage& image, const PngLayout& layout, int y0, int count, std::uint8_t* out,
                    std::size_t rowBytes) {
  const int width = image.width();
  QImage converted;
  // Only the converted rows are allocated, count of them; the view itself shares the image's
  // bytes.
  if (layout.convertTo != QImage::Format_Invalid) {
    // A view of the strip (no copy), converted by Qt.
    QImage strip(image.constScanLine(y0), width, count, image.bytesPerLine(), image.format());
    // A view built from raw bits has no colour table, so indexed and mono formats get the image's
    // table before Qt can convert them.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB)
      strip.setColorTable(image.colorTable());
    converted = strip.convertToFormat(layout.convertTo);
  }
  for (int i = 0; i < count; ++i) {
    std::uint8_t* row = out + std::size_t(i) * rowBytes;
    // Converted rows are indexed from 0 within the strip, the image's own rows from y0.
    const uchar* source = converted.isNull() ? image.constScanLine(y0 + i) : converted.constScanLine(i);
    const QImage::Format format = converted.isNull() ? image.format() : converted.format();
    // QRgb packs 0xAARRGGBB into a native integer, so the channels are taken out with qRed and the
    // rest rather than copied, which gives PNG's R, G, B, A byte order on any host.
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) {
      const auto* pixels = reinterpret_cast<const QRgb*>(source);
      if (layout.channels == 4) {
        for (int x = 0; x < width; ++x) {
          const QRgb p = pixels[x];
          row[4 * x] = std::uint8_t(qRed(p));
          row[4 * x + 1] = std::uint8_t(qGreen(p));
          row[4 * x + 2] = std::uint8_t(qBlue(p));
          row[4 * x + 3] = std::uint8_t(qAlpha(p));
        }
      } else {
        for (int x = 0; x < width; ++x) {
          const QRgb p = pixels[x];
          row[3 * x] = std::uint8_t(qRed(p));
          row[3 * x + 1] = std::uint8_t(qGreen(p));
          row[3 * x + 2] = std::uint8_t(qBlue(p));
        }
      }
    } else if (layout.bitDepth == 16) {
      // Samples sit in native order; writing the high byte first gives PNG's big-endian order, so
      // 0x1234 becomes 0x12 then 0x34.
      const auto* samples = reinterpret_cast<const std::uint16_t*>(source);
      // step is the samples per source pixel: 4 for RGBX64 although only 3 are written.
      const int step = layout.dropFourth ? 4 : layout.channels;
      std::size_t o = 0;
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < layout.channels; ++c) {
          const std::uint16_t v = samples[std::size_t(x) * std::size_t(step) + std::size_t(c)];
          row[o++] = std::uint8_t(v >> 8);
          row[o++] = std::uint8_t(v & 0xff);
        }
      }
    } else {
      // Grayscale8, RGB888, RGBA8888 and Qt's conversions to the last two already hold PNG's byte
      // order; copying rowBytes leaves out any padding at the end of a scan line.
      std::memcpy(row, source, rowBytes);
    }
  }
}

// Filters a row into out[0] (the filter type) and out[1..n]; prior is the row above in PNG
// order, or zeros.
void pngFilterLine(PngEncoder::Filter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                   std::size_t bpp, std::uint8_t* out) {
  // The first byte is the filter type the decoder undoes; the differences wrap modulo 256.
  std::uint8_t* filtered = out + 1;
  switch (filter) {
    case PngEncoder::Filter::None:
      out[0] = 0;
      std::memcpy(filtered, row, n);
      return;
    case PngEncoder::Filter::Sub:
      out[0] = 1;
      // The first bpp bytes have no pixel to their left and stay as they are: with bpp 3, the row
      // 10 20 30 15 25 35 becomes 10 20 30 5 5 5.
      for (std::size_t i = 0; i < n && i < bpp; ++i) filtered[i] = row[i];
      for (std::size_t i = bpp; i < n; ++i) filtered[i] = std::uint8_t(row[i] - row[i - bpp]);
      return;
    case PngEncoder::Filter::Up:
      out[0] = 2;
      // For the top row prior is all zeros, so Up leaves it unchanged.
      for (std::size_t i = 0; i < n; ++i) filtered[i] = std::uint8_t(row[i] - prior[i]);
      return;
  }
}

void pngPut32(QByteArray& out, std::uint32_t v) {
  // Big-endian, as PNG stores every integer: 13 becomes 00 00 00 0D.
  const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
  out.append(bytes, 4);
}

// A chunk is its data length, four type bytes, the data and a CRC-32 over the type and data but
// not the length.
void pngAppendChunk(QByteArray& out, const char* type, const char* data, std::size_t length) {
  pngPut32(out, std::uint32_t(length));
  out.append(type, 4);
  if (length) out.append(data, qsizetype(length));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  std::size_t done = 0;
  while (done < length) {
    // zlib's crc32 takes a uInt length, so the data is checksummed in parts of at most 1 GiB,
    // chained through crc.
    const uInt part = uInt(std::min<std::size_t>(length - done, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data) + done, part);
    done += part;
  }
  pngPut32(out, std::uint32_t(crc));
}

void pngAppendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  pngAppendChunk(out, type, data.constData(), std::size_t(data.size()));
}

QByteArray pngCompressed(const QByteArray& data) {
  // compressBound is the largest possible output, so one compress2 call is enough; the result is a
  // whole zlib stream with header and checksum, and an empty array when compression fails.
  uLongf size = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return QByteArray();
  out.truncate(qsizetype(size));
  return out;
}

// A keyword as the format allows it: Latin-1, 1 to 79 characters.
QByteArray pngKeyword(const QString& text) { return text.left(79).toLatin1(); }

QByteArray pngTextChunks(const QImage& image) {
  QByteArray out;
  // Each entry goes into the smallest chunk that can hold it: tEXt for short Latin-1 text, zTXt
  // for Latin-1 of 40 characters or more, iTXt with UTF-8 otherwise. Entries whose keyword or
  // value is empty are left out.
  for (const QString& key : image.textKeys()) {
    const QString value = image.text(key);
    const QByteArray keyword = pngKeyword(key);
    if (keyword.isEmpty() || value.isEmpty()) continue;
    bool latin = true;
    for (const QChar c : value) {
      const ushort u = c.unicode();
      // Latin-1 text chunks may hold only line feeds, 0x20 to 0x7E and 0xA0 to 0xFF; a tab,
      // another control character or anything past U+00FF sends the value to iTXt, so a value
      // holding "€" is written as UTF-8.
      if (u > 0xff || (u < 0x20 && u != '\n') || (u > 0x7e && u < 0xa0)) {
        latin = false;
        break;
      }
    }
    const bool compress = value.size() >= 40;
    QByteArray body = keyword;
    body.append('\0');
    if (latin) {
      if (compress) {
        body.append('\0');  // zlib
        body.append(pngCompressed(value.toLatin1()));
        pngAppendChunk(out, "zTXt", body);
      } else {
        body.append(value.toLatin1());
        pngAppendChunk(out, "tEXt", body);
      }
    } else {
      // iTXt's compression flag comes first: 1 when the text is deflated, 0 when it is stored as
      // it is.
      body.append(compress ? '\1' : '\0');
      body.append('\0');  // zlib
      body.append('\0');  // no language tag
      body.append('\0');  // no translated keyword
      body.append(compress ? pngCompressed(value.toUtf8()) : value.toUtf8());
      pngAppendChunk(out, "iTXt", body);
    }
  }
  return out;
}

// Everything before the image data.
QByteArray pngHeader(const QImage& image, const PngLayout& layout) {
  // The eight-byte PNG signature, then IHDR, which must be the first chunk: width, height, then
  // bit depth and colour type from the layout.
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  pngPut32(ihdr, std::uint32_t(image.width()));
  pngPut32(ihdr, std::uint32_t(image.height()));
  ihdr.append(char(layout.bitDepth));
  ihdr.append(char(layout.colorType));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  pngAppendChunk(out, "IHDR", ihdr);

  const QColorSpace space = image.colorSpace();
  if (space.isValid()) {
    const QByteArray profile = space.iccProfile();
    if (!profile.isEmpty()) {
      // The profile's name is the colour space's description cut to a keyword and trimmed, or
      // "Custom" when nothing remains.
      QByteArray name = pngKeyword(space.description()).trimmed();
      if (name.isEmpty()) name = QByteArrayLiteral("Custom");
      QByteArray iccp = name;
      iccp.append('\0');
      iccp.append('\0');  // zlib
      iccp.append(pngCompressed(profile));
      pngAppendChunk(out, "iCCP", iccp);
    }
  }
  if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
    QByteArray phys;
    // Only one direction may be set; the other is written as 0 rather than as a negative count.
    pngPut32(phys, std::uint32_t(std::max(0, image.dotsPerMeterX())));
    pngPut32(phys, std::uint32_t(std::max(0, image.dotsPerMeterY())));
    phys.append('\1');  // per metre
    pngAppendChunk(out, "pHYs", phys);
  }
  const QPoint offset = image.offset();
  if (offset.x() || offset.y()) {
    QByteArray offs;
    // oFFs positions are signed; converting a negative offset to uint32 keeps its two's-complement
    // bits, which is how the chunk holds them.
    pngPut32(offs, std::uint32_t(offset.x()));
    pngPut32(offs, std::uint32_t(offset.y()));
    offs.append('\0');  // pixels
    pngAppendChunk(out, "oFFs", offs);
  }
  out.append(pngTextChunks(image));
  return out;
}

// The image data cut into strips, each made on any thread.
class PngStripMaker {
 public:
  PngStripMaker(const QImage& image, const PngLayout& layout, const PngEncoder::Options& options)
      : m_image(image), m_layout(layout), m_options(options) {
    m_rowBytes = std::size_t(image.width()) * std::size_t(layout.pixelBytes());
    // About a megabyte of rows a strip: big enough that priming each strip costs little, small
    // enough to keep every core busy on an ordinary photo.
    m_rowsPerStrip = int(std::max<std::size_t>(1, (std::size_t(1) << 20) / (m_rowBytes + 1)));
    m_strips = (image.height() + m_rowsPerStrip - 1) / m_rowsPerStrip;
    // Rows before a strip that hold the 32 KB the strip is primed with.
    m_primeRows = int(std::min<std::size_t>(std::size_t(image.height()), (32768 + m_rowBytes) / (m_rowBytes + 1)));
  }

  int strips() const { return m_strips; }

  struct Strip {
    QByteArray chunk;  // the whole IDAT chunk
    uLong adler = 1;
    std::size_t length = 0;  // filtered bytes
    bool ok = false;
  };

  // Filtering looks only at a row and the one above it, so the prime rows before y0 are filtered
  // again here and come out byte for byte as in the previous strip; firstRaw adds the raw row
  // above them for the Up filter.
  Strip make(int index) const {
    Strip result;
    const int y0 = index * m_rowsPerStrip;
    const int y1 = std::min(m_image.height(), y0 + m_rowsPerStrip);
    const int first = std::max(0, y0 - m_primeRows);  // the first row filtered
    const int firstRaw = std::max(0, first - 1);      // and the row above it
    const int rawCount = y1 - firstRaw;
    std::vector<std::uint8_t> raw(std::size_t(rawCount) * m_rowBytes);
    pngPrepareRows(m_image, m_layout, firstRaw, rawCount, raw.data(), m_rowBytes);
    // A row of zeros stands in for the row above row 0 and is allocated only when the strip
    // reaches row 0.
    const std::vector<std::uint8_t> zeros(first == 0 ? m_rowBytes : 0, 0);
    const std::size_t lineBytes = m_rowBytes + 1;
    std::vector<std::uint8_t> filtered(std::size_t(y1 - first) * lineBytes);
    const std::size_t bpp = std::size_t(m_layout.pixelBytes());
    for (int y = first; y < y1; ++y) {
      const std::uint8_t* row = raw.data() + std::size_t(y - firstRaw) * m_rowBytes;
      const std::uint8_t* prior = y == 0 ? zeros.data() : row - m_rowBytes;
      pngFilterLine(m_options.filter, row, prior, m_rowBytes, bpp,
                    filtered.data() + std::size_t(y - first) * lineBytes);
    }
    // The dictionary is the last 32 KB, deflate's window, of filtered bytes before y0: 32768 of
    // the 36003 in three prime lines in the example above. Matches can then reach back into the
    // previous strip as they would in one stream.
    const std::size_t primeBytes = std::min<std::size_t>(32768, std::size_t(y0 - first) * lineBytes);
    const std::uint8_t* data = filtered.data() + std::size_t(y0 - first) * lineBytes;
    result.length = std::size_t(y1 - y0) * lineBytes;
    // Only this strip's own bytes are checksummed; write joins the strips' checksums.
    result.adler = adler32(1, data, uInt(result.length));

    z_stream zs{};
    const int strategy = m_options.filter == PngEncoder::Filter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    // windowBits -15 gives raw deflate with no zlib header or trailer: strip 0 carries the
    // two-byte header, write appends the Adler-32, and the strips' deflate data joins into one
    // stream. A strip whose deflate cannot start comes back with ok false.
    if (deflateInit2(&zs, std::clamp(m_options.level, 0, 9), Z_DEFLATED, -15, 8, strategy) != Z_OK) return result;
    if (primeBytes) deflateSetDictionary(&zs, data - primeBytes, uInt(primeBytes));
    const bool last = index == m_strips - 1;
    QByteArray body;
    if (index == 0) body.append(zlibHeader());
    const qsizetype start = body.size();
    // deflateBound covers this input; the 64 extra bytes leave room for the flush marker, and the
    // loop doubles the buffer if it still runs short.
    body.resize(start + qsizetype(deflateBound(&zs, uLong(result.length)) + 64));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(result.length);
    int status = Z_OK;
    qsizetype produced = start;
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(body.data() + produced);
      zs.avail_out = uInt(body.size() - produced);
      // Every strip but the last ends with a sync flush, which completes its blocks on a byte
      // boundary without the final-block bit, so the next strip's blocks can follow directly; the
      // last strip finishes the stream.
      status = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
      produced = body.size() - qsizetype(zs.avail_out);
      if (status == Z_STREAM_ERROR) break;
      // A sync flush is complete once all input is taken and output space is left; deflate
      // stopping on a full buffer means more output is pending.
      if (last ? status == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) break;
      body.resize(body.size() * 2);
    }
    deflateEnd(&zs);
    if (status == Z_STREAM_ERROR) return result;
    body.truncate(produced);
    result.chunk.reserve(body.size() + 12);
    pngAppendChunk(result.chunk, "IDAT", body);
    result.ok = true;
    return result;
  }

 private:
  // The header a one-piece stream would have. FLEVEL is 0 for levels 0 and 1, 1 for 2 to 5, 2 for
  // 6, 3 for 7 to 9, and FCHECK makes CMF × 256 + FLG a multiple of 31: at level 3 FLG starts at
  // 64, 30784 mod 31 is 1, 30 is added, giving 78 5E. The preset-dictionary bit stays clear, as
  // the priming bytes are earlier data of the same stream.
  QByteArray zlibHeader() const {
    const int level = std::clamp(m_options.level, 0, 9);
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const int cmf = 0x78;  // deflate, 32 KB window
    int flg = flevel << 6;
    flg += (31 - (cmf * 256 + flg) % 31) % 31;
    const char header[2] = {char(cmf), char(flg)};
    return QByteArray(header, 2);
  }

  // A reference, so the image must outlive the maker, as it does inside write.
  const QImage& m_image;
  PngLayout m_layout;
  PngEncoder::Options m_options;
  std::size_t m_rowBytes = 0;
  int m_rowsPerStrip = 1;
  int m_strips = 0;
  int m_primeRows = 0;
};

// A write may take only part of the bytes: a disk that fills during a large write takes what fits
// and answers that count without an error. The rest is offered again, so the system's refusal
// (ENOSPC) becomes the device's error and the reason the caller gives, not a failure of the format.
bool pngWriteAll(QIODevice* device, const QByteArray& bytes) {
  qint64 done = 0;
  while (done < qint64(bytes.size())) {
    const qint64 n = device->write(bytes.constData() + done, qint64(bytes.size()) - done);
    // A write that takes nothing or fails ends the attempt, and the device's errorString then
    // gives the reason.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The test seam, read once by each encoding.
struct PngObserverSeam {
  std::mutex lock;
  std::shared_ptr<const PngEncoder::StripObserver> observer;
};
PngObserverSeam& pngObserverSeam() {
  static PngObserverSeam seam;
  return seam;
}

void pngSetError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

// zlib's fast levels (up to 3) look for matches without lazy evaluation: on photographs they take
// a fraction of the default level's time, and the rows' differences from their neighbours leave
// the files smaller than an unfiltered default-level file all the same.
PngEncoder::Options PngEncoder::forFile() { return Options{3, Filter::Sub, 0}; }

// Level 1 with the Up filter, and one thread per core.
PngEncoder::Options PngEncoder::forClipboard() { return Options{1, Filter::Up, 0}; }

void PngEncoder::setStripObserverForTesting(StripObserver observer) {
  // An empty function clears the seam by storing null; the shared_ptr keeps a replaced observer
  // alive for an encoding that already copied it.
  auto next = observer ? std::make_shared<const StripObserver>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> guard(pngObserverSeam().lock);
  pngObserverSeam().observer = std::move(next);
}

bool PngEncoder::write(const QImage& image, QIODevice* device, const Options& options, QString* error) {
  if (image.isNull() || !device) {
    pngSetError(error, QStringLiteral("There is no image to write."));
    return false;
  }
  const PngLayout layout = pngLayoutFor(image);
  const QString writeFailed = QStringLiteral("The PNG file cannot be written: %1");
  // The header goes out before any strip is made, so a later failure leaves the device holding the
  // start of a file.
  if (!pngWriteAll(device, pngHeader(image, layout))) {
    pngSetError(error, writeFailed.arg(device->errorString()));
    return false;
  }

  const PngStripMaker maker(image, layout, options);
  const int strips = maker.strips();
  int threads = options.threads > 0 ? options.threads : QThread::idealThreadCount();
  // Never more threads than strips: with 3 strips and 8 cores, 3 threads.
  threads = std::clamp(threads, 1, std::max(1, strips));
  // Strips made ahead of the one being written wait in a window of this many.
  const int window = threads * 2 + 2;

  std::shared_ptr<const StripObserver> observer;
  {
    std::lock_guard<std::mutex> guard(pngObserverSeam().lock);
    // Copied once, so a change to the seam during this encoding does not reach it.
    observer = pngObserverSeam().observer;
  }

  std::mutex mutex;
  std::condition_variable changed;
  // Strip i waits in slot i % window, and next never runs window strips past written, so a slot is
  // reused only after its strip has been moved out. With 4 threads the window is 10: while strip 3
  // is unwritten, strips up to 12 may be made, and strip 13, slot 3, waits.
  std::vector<PngStripMaker::Strip> ready(static_cast<std::size_t>(window));
  std::vector<bool> filled(static_cast<std::size_t>(window), false);
  int next = 0;
  int written = 0;
  bool stop = false;

  // Takes the next strip that fits the window and makes it; false when there is none to take.
  auto takeOne = [&](std::unique_lock<std::mutex>& lock) {
    if (stop || next >= strips || next >= written + window) return false;
    const int index = next++;
    // The strip is made with the lock released, so threads compress in parallel; only claiming the
    // index and storing the result are locked.
    lock.unlock();
    if (observer) (*observer)(index);
    PngStripMaker::Strip strip = maker.make(index);
    lock.lock();
    ready[std::size_t(index % window)] = std::move(strip);
    filled[std::size_t(index % window)] = true;
    // Wakes the writing thread, which may be waiting for this slot, and any thread held back by
    // the window.
    changed.notify_all();
    return true;
  };
  // A thread with nothing it may take waits for the others.
  auto waitForOthers = [&](std::unique_lock<std::mutex>& lock) {
    // Called with the lock held, so the observer runs while the other threads are shut out.
    if (observer) (*observer)(-1);
    changed.wait(lock);
  };

  std::vector<std::thread> helpers;
  helpers.reserve(std::size_t(threads - 1));
  for (int i = 1; i < threads; ++i) {
    helpers.emplace_back([&] {
      std::unique_lock<std::mutex> lock(mutex);
      // A helper leaves once every strip is claimed or stop is set; a strip it is making is still
      // stored, as takeOne stores its result after stop has become true.
      while (!stop && next < strips) {
        if (!takeOne(lock)) waitForOthers(lock);
      }
    });
  }

  bool ok = true;
  uLong adler = 1;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The calling thread writes strips strictly in order; when the next one is not ready it makes
    // a strip itself, so the encoding goes on even when no helper runs.
    while (written < strips) {
      const std::size_t slot = std::size_t(written % window);
      if (filled[slot]) {
        // Moved out and written without the lock, so the helpers go on compressing during the
        // device write.
        PngStripMaker::Strip strip = std::move(ready[slot]);
        filled[slot] = false;
        lock.unlock();
        bool wrote = strip.ok;
        if (wrote) {
          // Starting from 1, the checksum of nothing, each strip's Adler-32 over its length is
          // folded in, giving the checksum of all the filtered data in order.
          adler = adler32_combine(adler, strip.adler, z_off_t(strip.length));
          wrote = pngWriteAll(device, strip.chunk);
          if (!wrote) pngSetError(error, writeFailed.arg(device->errorString()));
        } else {
          pngSetError(error, QStringLiteral("The PNG data cannot be compressed."));
        }
        lock.lock();
        if (!wrote) {
          ok = false;
          // stop keeps helpers from claiming more strips, and the notification wakes waiting ones
          // so they see it and return before the join.
          stop = true;
          changed.notify_all();
          break;
        }
        ++written;
        changed.notify_all();
        continue;
      }
      if (!takeOne(lock)) waitForOthers(lock);
    }
    // Every strip is written; stop and the notification release helpers still waiting on the
    // window.
    stop = true;
    changed.notify_all();
  }
  // Helpers capture this function's locals by reference, so they are joined before any of those go
  // out of scope.
  for (std::thread& helper : helpers) helper.join();
  if (!ok) return false;

  QByteArray tail;
  QByteArray check;
  pngPut32(check, std::uint32_t(adler));
  // The stream's Adler-32 trailer goes in a last four-byte IDAT; IDAT data is read as one
  // concatenated stream, so this closes the zlib stream begun in strip 0. IEND carries no data.
  pngAppendChunk(tail, "IDAT", check);
  pngAppendChunk(tail, "IEND", nullptr, 0);
  if (!pngWriteAll(device, tail)) {
    pngSetError(error, writeFailed.arg(device->errorString()));
    return false;
  }
  return true;
}
