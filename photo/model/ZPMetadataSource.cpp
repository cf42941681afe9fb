#include "ZPMetadataSource.h"

#include <QBuffer>
#include <QFileDevice>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageChunks.h"
#include "ImageSignature.h"
#include "RegularFile.h"
#include "SvgDrawing.h"
#include "TestSeam.h"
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

// The file's bytes as exiv2 reads them: memory of the file's size, anonymous and untouched but
// for what exiv2 needs of the file (ImageChunks), read into it; the directories that named the
// editor's blocks are written again in it and a TIFF's first page names no next page. Pages
// nobody writes cost nothing.
struct ZPMetadataSource::View {
  uchar* data = nullptr;
  std::size_t size = 0;
  std::vector<ImageChunks::TiffBlock> blocks;
  std::uint64_t hidden = 0;
  ~View() {
    if (data) ::munmap(data, size);
  }
};

ZPMetadataSource::ZPMetadataSource() = default;
ZPMetadataSource::~ZPMetadataSource() = default;

namespace {

TestSeam<ZPMetadataSource::ReadHook>& sourceReadHook() {
  static TestSeam<ZPMetadataSource::ReadHook> seam;
  return seam;
}

// What is said of a file that changed while it was read.
QString sourceChanged() {
  return QStringLiteral(
      "The file changed while it was read (another program shortened or rewrote it); it is not read.");
}

// Reads exactly n bytes at pos of the device (through its descriptor when it has one, past any
// buffer of what was read before). False with *why set when they can't be read: the file ends
// before them (it was shortened since it was weighed), or the system's reason.
bool sourceReadAt(QIODevice* device, std::uint64_t pos, char* out, std::uint64_t n, QString* why = nullptr) {
  const auto* file = dynamic_cast<QFileDevice*>(device);
  const int fd = file ? file->handle() : -1;
  if (fd < 0) {
    if (device->seek(qint64(pos)) && device->read(out, qint64(n)) == qint64(n)) return true;
    if (why) *why = sourceChanged();
    return false;
  }
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, std::min<std::uint64_t>(n, 1 << 30), off_t(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (why)
        *why = got == 0 ? sourceChanged()
                        : QStringLiteral("The file can't be read (%1); it is not read.")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
    out += got;
    pos += std::uint64_t(got);
    n -= std::uint64_t(got);
  }
  return true;
}

// The size and time of change of the file open as `fd`, to tell whether it changed meanwhile.
bool sourceStat(int fd, struct stat* st) { return fd < 0 || ::fstat(fd, st) == 0; }

bool sourceSame(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Zeroes the offset of the page after a TIFF's first one in the view: exiv2 takes the second
// page's strips (or a JPEG it names) for a thumbnail and copies them whole, and reads two pages
// more; nothing shown comes from them.
void sourceFirstPageOnly(ZPMetadataSource::View* view) {
  if (view->size < 16) return;
  const uchar* d = view->data;
  const bool little = d[0] == 'I' && d[1] == 'I';
  if (!little && !(d[0] == 'M' && d[1] == 'M')) return;
  const auto get = [&](std::uint64_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(d[at + std::uint64_t(little ? i : n - 1 - i)]) << (8 * i);
    return v;
  };
  const std::uint64_t version = get(2, 2);
  if (version != 42 && version != 43) return;
  const bool big = version == 43;
  const std::uint64_t first = big ? get(8, 8) : get(4, 4);
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, nextBytes = big ? 8 : 4;
  if (first < 8 || first > view->size - std::uint64_t(countBytes)) return;
  const std::uint64_t count = get(first, countBytes);
  if (count > (view->size - first - std::uint64_t(countBytes)) / std::uint64_t(entryBytes)) return;
  const std::uint64_t next = first + std::uint64_t(countBytes) + count * std::uint64_t(entryBytes);
  if (next + std::uint64_t(nextBytes) <= view->size) std::memset(view->data + next, 0, std::size_t(nextBytes));
}

}  // namespace

void ZPMetadataSource::setReadHookForTesting(ReadHook hook) { sourceReadHook().set(std::move(hook)); }

bool ZPMetadataSource::openFile(const QString& path, QString* refusal) {
  // exiv2 would open the file by its name, and wait for ever on a named pipe put in its place
  // meanwhile; and it loads every chunk whole, however large.
  auto file = std::make_unique<RegularFile>(path);
  if (!file->openForReading(refusal)) return false;
  struct stat before = {}, after = {};
  if (!sourceStat(file->handle(), &before)) {
    if (refusal) *refusal = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (!take(file.get(), path, refusal)) return false;
  // What was read is one file's: another program writing it meanwhile would have mixed two.
  if (!sourceStat(file->handle(), &after) || !sourceSame(before, after)) {
    m_view.reset();
    if (refusal) *refusal = sourceChanged();
    return false;
  }
  m_device = std::move(file);
  return true;
}

bool ZPMetadataSource::openData(const QByteArray& bytes, QString* refusal) {
  m_bytes = bytes;
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(m_bytes);
  buffer->open(QIODevice::ReadOnly);
  if (!take(buffer.get(), QString(), refusal)) return false;
  m_device = std::move(buffer);
  return true;
}

bool ZPMetadataSource::take(QIODevice* device, const QString& path, QString* refusal) {
  std::vector<ImageChunks::Stretch> read;
  if (!ImageChunks::check(device, ImageChunks::Extent::Metadata, refusal, &read)) return false;
  std::vector<ImageChunks::TiffBlock> blocks = ImageChunks::tiffBlocks(device);
  std::vector<TiffWithoutLayers::Patch> patches;
  if (!blocks.empty() && !TiffWithoutLayers::patches(device, blocks, &patches, refusal)) return false;
  const qint64 size = device->size();
  if (size <= 0) return true;
  if (!path.isEmpty()) sourceReadHook().pass(path);
  auto view = std::make_unique<View>();
  void* memory =
      ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    if (refusal) *refusal = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  view->data = static_cast<uchar*>(memory);
  view->size = std::size_t(size);
  // What exiv2 goes through, but for the editor's blocks (which a hostile file may have named
  // among the rest): those are never read.
  const auto extents = TiffWithoutLayers::extents(blocks, std::uint64_t(size));
  for (const ImageChunks::Stretch& stretch : read) {
    std::uint64_t from = std::min<std::uint64_t>(stretch.start, std::uint64_t(size));
    const std::uint64_t to = std::min<std::uint64_t>(stretch.end, std::uint64_t(size));
    for (auto block = extents.begin(); from < to; ++block) {
      const std::uint64_t until = block == extents.end() ? to : std::clamp(block->first, from, to);
      if (until > from &&
          !sourceReadAt(device, from, reinterpret_cast<char*>(view->data + from), until - from, refusal))
        return false;
      if (block == extents.end()) break;
      from = std::max(from, block->second);
    }
  }
  for (const TiffWithoutLayers::Patch& patch : patches)
    std::memcpy(view->data + patch.at, patch.bytes.constData(), std::size_t(patch.bytes.size()));
  sourceFirstPageOnly(view.get());
  for (const auto& [start, end] : extents) view->hidden += end - start;
  // What exiv2 will see names no block any more, or the file is not read at all.
  if (!blocks.empty()) {
    QBuffer check;
    check.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(view->data), qsizetype(size)));
    check.open(QIODevice::ReadOnly);
    if (!ImageChunks::tiffBlocks(&check).empty()) {
      if (refusal) *refusal = TiffWithoutLayers::refusal(QStringLiteral("its directories name them again"));
      return false;
    }
  }
  view->blocks = std::move(blocks);
  m_view = std::move(view);
  return true;
}

bool ZPMetadataSource::holdsDrawing() const {
  const QByteArray data = bytes();
  return SvgDrawing::isDrawingFormat(ImageSignature::format(data.left(ImageSignature::kBytes), data.size()));
}

QByteArray ZPMetadataSource::bytes() const {
  if (m_view) return QByteArray::fromRawData(reinterpret_cast<const char*>(m_view->data), qsizetype(m_view->size));
  return {};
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
      const QString said = QString::fromUtf8(e.what()).trimmed();
      // A file exiv2 doesn't know carries no metadata the program can read. A drawing never
      // holds a camera's: that it has none is no problem worth saying.
      if (!sourceUnknownType(e)) {
        read.problems << said;
        read.known = true;
        read.refused = said;
      } else if (!holdsDrawing()) {
        read.problems << said;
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

bool ZPMetadataSource::leavesOutLayers() const { return m_view && !m_view->blocks.empty(); }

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
  if (!m_device) return fail(QStringLiteral("the image editor's resources that hold it were not read"));
  if (resources->offset > m_view->size || resources->bytes > m_view->size - resources->offset)
    return fail(QStringLiteral("the image editor's resources that hold it lie beyond the end of the file"));
  // Each resource: a signature, its number, a name (a length and its text, padded to an even
  // size), the data's size and the data (padded to an even size). Only the headers are read,
  // from the file (the view leaves the resources out).
  const auto unread = [&fail] {
    return fail(QStringLiteral("the image editor's resources that hold it can't be read"));
  };
  std::uint64_t at = resources->offset;
  const std::uint64_t end = resources->offset + resources->bytes;
  for (int step = 0; step < kSourceMaxResources && at + 8 <= end; ++step) {
    uchar head[8];
    if (!sourceReadAt(m_device.get(), at, reinterpret_cast<char*>(head), 8)) return unread();
    if (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "PHUT", 4) != 0 && std::memcmp(head, "AgHg", 4) != 0 &&
        std::memcmp(head, "DCSR", 4) != 0)
      return true;  // no more resources: no IPTC among them
    const std::uint32_t id = std::uint32_t(head[4]) << 8 | head[5];
    const std::uint64_t name = (std::uint64_t(head[6]) + 2) & ~std::uint64_t(1);
    if (at + 6 + name + 4 > end) break;
    uchar length[4];
    if (!sourceReadAt(m_device.get(), at + 6 + name, reinterpret_cast<char*>(length), 4)) return unread();
    const std::uint64_t bytes = sourceBig32(length);
    const std::uint64_t data = at + 6 + name + 4;
    if (bytes > end - data) break;
    if (id == kSourceIptcResource) {
      if (bytes > kSourceMaxIptcBytes)
        return fail(QStringLiteral("the IPTC record among the image editor's resources takes %1 MB")
                        .arg(QString::number(double(bytes) / (1 << 20), 'f', 0)));
      QByteArray record(qsizetype(bytes), Qt::Uninitialized);
      if (!sourceReadAt(m_device.get(), data, record.data(), bytes)) return unread();
      if (Exiv2::IptcParser::decode(*iptc, reinterpret_cast<const Exiv2::byte*>(record.constData()),
                                    std::uint32_t(bytes)) != 0) {
        iptc->clear();
        return fail(QStringLiteral("the IPTC record among the image editor's resources is damaged"));
      }
      return true;
    }
    at = data + bytes + (bytes & 1);
  }
  return fail(QStringLiteral("the image editor's resources that would hold it can't be gone through"));
}
