#include "ZPMetadataSource.h"

#include <QBuffer>
#include <QFile>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "ImageChunks.h"
#include "RegularFile.h"
#include "TiffWithoutLayers.h"

namespace {

// Resources are walked by their headers up to these bounds; an IPTC record larger than this is
// no caption.
constexpr int kSourceMaxResources = 1 << 14;
constexpr std::uint64_t kSourceMaxIptcBytes = std::uint64_t(16) << 20;
// The resource that holds the IPTC record.
constexpr std::uint32_t kSourceIptcResource = 0x0404;
// A JPEG's segments before its picture are gone through up to this many.
constexpr int kSourceMaxSegments = 1 << 16;

std::uint32_t sourceBig32(const uchar* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// The file's bytes as exiv2 reads them: a private mapping of the file (or, for bytes in memory,
// of anonymous memory holding all but the blocks), with the directories that named the blocks
// written again in it. Pages nobody reads are never loaded.
struct ZPMetadataSource::View {
  uchar* data = nullptr;
  std::size_t size = 0;
  const uchar* original = nullptr;  // the bytes as the file holds them (for the resources)
  std::vector<ImageChunks::TiffBlock> blocks;
  std::uint64_t hidden = 0;
  ~View() {
    if (data) ::munmap(data, size);
  }
};

// A file as it is, mapped privately for reading.
struct ZPMetadataSource::Mapping {
  void* data = nullptr;
  std::size_t size = 0;
  ~Mapping() {
    if (data) ::munmap(data, size);
  }
};

ZPMetadataSource::ZPMetadataSource() = default;
ZPMetadataSource::~ZPMetadataSource() = default;

namespace {

// Makes the view of `device` (the file open as `fd`, or the bytes `bytes`) when its directories
// name editor blocks; leaves *view empty for any other file. False with *refusal set when the
// file can't be read without them.
bool sourceMakeView(QIODevice* device, int fd, const QByteArray* bytes, std::unique_ptr<ZPMetadataSource::View>* view,
                    QString* refusal);

}  // namespace

bool ZPMetadataSource::openFile(const QString& path, QString* refusal) {
  // exiv2 would open the file by its name, and wait for ever on a named pipe put in its place
  // meanwhile; and it loads every chunk whole, however large.
  RegularFile file(path);
  if (!file.openForReading(refusal) || !ImageChunks::check(&file, ImageChunks::Extent::Metadata, refusal)) return false;
  if (!sourceMakeView(&file, file.handle(), nullptr, &m_view, refusal)) return false;
  if (m_view) return true;
  // exiv2 reads the file that was opened here: mapped, it loads only what it reads.
  const qint64 size = file.size();
  if (size <= 0) return true;
  void* memory = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, file.handle(), 0);
  if (memory != MAP_FAILED) {
    m_mapping = std::make_unique<Mapping>();
    m_mapping->data = memory;
    m_mapping->size = std::size_t(size);
    return true;
  }
  // A file system that can't map: the file read as it is (one that keeps an editor's layers has
  // its view above, which never reads them).
  if (!file.seek(0)) return true;
  m_bytes = file.read(size);
  return true;
}

bool ZPMetadataSource::openData(const QByteArray& bytes, QString* refusal) {
  m_bytes = bytes;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  if (!ImageChunks::check(&buffer, ImageChunks::Extent::Metadata, refusal)) return false;
  return sourceMakeView(&buffer, -1, &m_bytes, &m_view, refusal);
}

namespace {

bool sourceMakeView(QIODevice* device, int fd, const QByteArray* bytes, std::unique_ptr<ZPMetadataSource::View>* out,
                    QString* refusal) {
  std::vector<ImageChunks::TiffBlock> blocks = ImageChunks::tiffBlocks(device);
  if (blocks.empty()) return true;
  std::vector<TiffWithoutLayers::Patch> patches;
  if (!TiffWithoutLayers::patches(device, blocks, &patches, refusal)) return false;
  const qint64 size = device->size();
  auto view = std::make_unique<ZPMetadataSource::View>();
  // The file mapped privately: exiv2 loads only the pages it reads.
  void* memory = bytes ? MAP_FAILED : ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  const bool mapped = memory != MAP_FAILED;
  // Otherwise (bytes in memory, a file system that can't map) memory that holds everything but
  // the blocks, whose pages stay untouched and cost nothing.
  if (!mapped)
    memory =
        ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    if (refusal) *refusal = TiffWithoutLayers::refusal(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  view->data = static_cast<uchar*>(memory);
  view->size = std::size_t(size);
  const auto extents = TiffWithoutLayers::extents(blocks, std::uint64_t(size));
  if (!mapped) {
    std::uint64_t from = 0;
    const auto take = [&](std::uint64_t to) {
      char* into = reinterpret_cast<char*>(view->data + from);
      const qint64 n = qint64(to - from);
      if (bytes) {
        std::memcpy(into, bytes->constData() + from, std::size_t(n));
        return true;
      }
      return device->seek(qint64(from)) && device->read(into, n) == n;
    };
    for (const auto& [start, end] : extents) {
      if (!take(start)) break;
      from = end;
    }
    if (!take(std::uint64_t(size))) {
      if (refusal) *refusal = TiffWithoutLayers::refusal(device->errorString());
      return false;
    }
  }
  for (const TiffWithoutLayers::Patch& patch : patches)
    std::memcpy(view->data + patch.at, patch.bytes.constData(), std::size_t(patch.bytes.size()));
  // A mapped file keeps its blocks in the view (only the directories changed): the resources'
  // headers are read there.
  view->original = bytes ? reinterpret_cast<const uchar*>(bytes->constData()) : mapped ? view->data : nullptr;
  for (const auto& [start, end] : extents) view->hidden += end - start;
  // What exiv2 will see names no block any more, or the file is not read at all.
  QBuffer check;
  check.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(view->data), qsizetype(size)));
  check.open(QIODevice::ReadOnly);
  if (!ImageChunks::tiffBlocks(&check).empty()) {
    if (refusal) *refusal = TiffWithoutLayers::refusal(QStringLiteral("its directories name them again"));
    return false;
  }
  view->blocks = std::move(blocks);
  *out = std::move(view);
  return true;
}

}  // namespace

QByteArray ZPMetadataSource::bytes() const {
  if (m_view) return QByteArray::fromRawData(reinterpret_cast<const char*>(m_view->data), qsizetype(m_view->size));
  if (m_mapping) return QByteArray::fromRawData(static_cast<const char*>(m_mapping->data), qsizetype(m_mapping->size));
  return m_bytes;
}

std::unique_ptr<Exiv2::Image> ZPMetadataSource::image() const {
  const QByteArray data = bytes();
  return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
}

namespace {

// The Exif, XMP and IPTC segments of a JPEG read straight from its bytes, into those of the
// blocks still empty, for when exiv2 gave up on the file at an earlier segment: the walk goes
// through every segment before the picture, checking each against the bytes there are, and
// copies out only the metadata segments. Each block that is there and can't be read is noted
// in *unread. False when the segments can't be gone through to the picture (what follows the
// damage is not known).
bool sourceJpegSegments(const QByteArray& bytes, ZPMetadataSource::Metadata* read, QStringList* unread) {
  if (!bytes.startsWith("\xFF\xD8")) return false;
  static const QByteArray exifId("Exif\0\0", 6);
  static const QByteArray xmpId("http://ns.adobe.com/xap/1.0/\0", 29);
  static const QByteArray photoshopId("Photoshop 3.0\0", 14);
  const bool wantExif = read->exif.empty(), wantXmp = read->xmp.empty(), wantIptc = read->iptc.empty();
  QByteArray resources;  // the image resources, which may run over several segments
  qsizetype at = 2;
  bool walked = false;
  for (int segments = 0; segments < kSourceMaxSegments && at + 4 <= bytes.size(); ++segments) {
    if (uchar(bytes[at]) != 0xFF) break;
    const uchar code = uchar(bytes[at + 1]);
    if (code == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (code == 0xDA || code == 0xD9) {  // the picture: no metadata after it
      walked = true;
      break;
    }
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
      at += 2;
      continue;
    }
    const int length = uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
    if (length < 2 || at + 2 + length > bytes.size()) break;
    const char* data = bytes.constData() + at + 4;
    const qsizetype size = length - 2;
    at += 2 + length;
    const auto startsWith = [&](const QByteArray& id) {
      return size >= id.size() && std::memcmp(data, id.constData(), std::size_t(id.size())) == 0;
    };
    if (code == 0xED && wantIptc && startsWith(photoshopId)) {
      resources.append(data + photoshopId.size(), size - photoshopId.size());
      continue;
    }
    if (code != 0xE1) continue;
    try {
      if (wantExif && read->exif.empty() && startsWith(exifId)) {
        Exiv2::ExifParser::decode(read->exif, reinterpret_cast<const Exiv2::byte*>(data) + exifId.size(),
                                  std::uint32_t(size - exifId.size()));
      } else if (wantXmp && read->xmp.empty() && startsWith(xmpId)) {
        const std::string packet(data + xmpId.size(), std::size_t(size - xmpId.size()));
        if (Exiv2::XmpParser::decode(read->xmp, packet) != 0) {
          read->xmp.clear();
          *unread << QStringLiteral("XMP: its packet can't be read");
        }
      }
    } catch (const Exiv2::AnyError& e) {
      const QString why = QString::fromUtf8(e.what()).trimmed();
      read->problems << why;
      *unread << QStringLiteral("%1: %2").arg(startsWith(exifId) ? QStringLiteral("Exif") : QStringLiteral("XMP"), why);
    }
  }
  if (!resources.isEmpty()) {
    const auto* ps = reinterpret_cast<const Exiv2::byte*>(resources.constData());
    const Exiv2::byte* record = nullptr;
    std::uint32_t header = 0, size = 0;
    try {
      if (Exiv2::Photoshop::locateIptcIrb(ps, long(resources.size()), &record, &header, &size) == 0 &&
          Exiv2::IptcParser::decode(read->iptc, record + header, size) != 0) {
        read->iptc.clear();
        *unread << QStringLiteral("IPTC: its record is damaged");
      }
    } catch (const Exiv2::AnyError& e) {
      read->iptc.clear();
      read->problems << QString::fromUtf8(e.what()).trimmed();
      *unread << QStringLiteral("IPTC: %1").arg(QString::fromUtf8(e.what()).trimmed());
    }
  }
  return walked;
}

bool sourceUnknownType(const Exiv2::AnyError& e) {
  return e.code() == Exiv2::kerFileContainsUnknownImageType || e.code() == Exiv2::kerMemoryContainsUnknownImageType;
}

}  // namespace

ZPMetadataSource::Metadata ZPMetadataSource::read() const {
  Metadata read;
  try {
    std::unique_ptr<Exiv2::Image> image;
    try {
      image = this->image();
    } catch (const Exiv2::AnyError& e) {
      read.problems << QString::fromUtf8(e.what()).trimmed();
      // A file exiv2 doesn't know (a drawing) carries no metadata the program can read.
      if (!sourceUnknownType(e)) {
        read.known = true;
        read.refused = read.problems.last();
      }
      return read;
    }
    if (!image.get()) return read;
    read.known = true;
    QString refused;
    try {
      image->readMetadata();
    } catch (const Exiv2::AnyError& e) {
      refused = QString::fromUtf8(e.what()).trimmed();
      read.problems << refused;
    }
    read.width = long(image->pixelWidth());
    read.height = long(image->pixelHeight());
    read.exif = image->exifData();
    read.xmp = image->xmpData();
    read.iptc = image->iptcData();
    // exiv2 stopped at the part it refused: what comes after it is read on its own.
    if (refused.isEmpty() || !(read.exif.empty() || read.xmp.empty() || read.iptc.empty())) return read;
    if (!sourceJpegSegments(bytes(), &read, &read.unread)) read.refused = refused;
  } catch (const std::exception& e) {
    read.problems << QString::fromUtf8(e.what()).trimmed();
    read.refused = read.problems.last();
  }
  return read;
}

bool ZPMetadataSource::leavesOutLayers() const { return m_view != nullptr; }

std::uint64_t ZPMetadataSource::layerBytes() const { return m_view ? m_view->hidden : 0; }

bool ZPMetadataSource::hiddenIptc(Exiv2::IptcData* iptc, QString* reason) const {
  if (!m_view || m_view->size < 8) return true;
  // exiv2 takes the IPTC from the resources of the first directory alone.
  const uchar* header = m_view->data;
  const bool little = header[0] == 'I';
  const std::uint64_t first = little ? std::uint64_t(header[4]) | std::uint64_t(header[5]) << 8 |
                                           std::uint64_t(header[6]) << 16 | std::uint64_t(header[7]) << 24
                                     : sourceBig32(header + 4);
  const auto resources =
      std::find_if(m_view->blocks.begin(), m_view->blocks.end(), [first](const ImageChunks::TiffBlock& block) {
        return block.tag == ImageChunks::kTiffResourcesTag && block.directory == first;
      });
  if (resources == m_view->blocks.end()) return true;
  const auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  const uchar* file = m_view->original;
  if (!file) return fail(QStringLiteral("the image editor's resources that hold it were not read"));
  if (resources->offset > m_view->size || resources->bytes > m_view->size - resources->offset)
    return fail(QStringLiteral("the image editor's resources that hold it lie beyond the end of the file"));
  // Each resource: a signature, its number, a name (a length and its text, padded to an even
  // size), the data's size and the data (padded to an even size). Only the headers are read.
  std::uint64_t at = resources->offset;
  const std::uint64_t end = resources->offset + resources->bytes;
  for (int step = 0; step < kSourceMaxResources && at + 8 <= end; ++step) {
    const uchar* head = file + at;
    if (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "PHUT", 4) != 0 && std::memcmp(head, "AgHg", 4) != 0 &&
        std::memcmp(head, "DCSR", 4) != 0)
      return true;  // no more resources: no IPTC among them
    const std::uint32_t id = std::uint32_t(head[4]) << 8 | head[5];
    const std::uint64_t name = (std::uint64_t(head[6]) + 2) & ~std::uint64_t(1);
    if (at + 6 + name + 4 > end) break;
    const std::uint64_t bytes = sourceBig32(file + at + 6 + name);
    const std::uint64_t data = at + 6 + name + 4;
    if (bytes > end - data) break;
    if (id == kSourceIptcResource) {
      if (bytes > kSourceMaxIptcBytes)
        return fail(QStringLiteral("the IPTC record among the image editor's resources takes %1 MB")
                        .arg(QString::number(double(bytes) / (1 << 20), 'f', 0)));
      if (Exiv2::IptcParser::decode(*iptc, file + data, std::uint32_t(bytes)) != 0) {
        iptc->clear();
        return fail(QStringLiteral("the IPTC record among the image editor's resources is damaged"));
      }
      return true;
    }
    at = data + bytes + (bytes & 1);
  }
  return fail(QStringLiteral("the image editor's resources that would hold it can't be gone through"));
}
