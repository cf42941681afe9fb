/*
 * Test support for giving each test and test binary a private home (HOME, the XDG folders and
 * TMPDIR) and for building image files byte by byte, including PNG, JPEG, HEIF, TIFF and BigTIFF
 * files with chosen headers, sizes and blocks. ScopedHome and installProcessHome both go through
 * pointAt, which creates the folders and points the variables at them. The picture builders share
 * small big-endian (PNG) and little-endian (TIFF) writers. Helpers that wait for the event loop or
 * run work in a memory-bounded child process let tests check slow or allocation-heavy code without
 * hanging or exhausting the machine.
 */
#include "TestEnv.h"

#include "Defaults.h"
#include "DrawingChild.h"
#include "DrawingRefusals.h"
#include "ImageIO.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

namespace {
// The variables pointAt sets. ScopedHome saves and restores exactly these, so this list and
// pointAt's table must name the same variables.
const char* const kVars[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

void pointAt(const QString& root) {
  QDir().mkpath(root);
  // Each pair is a variable and the suffix appended to root. HOME's empty suffix makes it root
  // itself, so the XDG folders sit where a real home keeps them.
  const QString pairs[][2] = {{QStringLiteral("HOME"), QString()},
                              {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config")},
                              {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share")},
                              {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/.cache")},
                              {QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/.local/state")},
                              {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/.run")},
                              // QDir::tempPath() and QTemporaryDir follow TMPDIR: what a test (or
                              // the program under test) puts in "the temporary folder" stays in
                              // the test's own folder.
                              {QStringLiteral("TMPDIR"), QStringLiteral("/tmp")}};
  for (const auto& p : pairs) {
    QString dir = root + p[1];
    QDir().mkpath(dir);
    // The path goes through QFile::encodeName, so non-ASCII folder names reach the environment in
    // the local file name encoding.
    qputenv(p[0].toLatin1().constData(), QFile::encodeName(dir));
  }
  // The runtime folder is limited to its owner (0700), as the XDG runtime folder must be.
  QFile::setPermissions(root + QStringLiteral("/.run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // This comes last, once every variable names the new folders.
  Defaults::resetForTesting();
}
}  // namespace

ScopedHome::ScopedHome() {
  // An unset variable is kept as nullopt rather than an empty value, so the destructor can unset
  // it again instead of leaving it set to empty.
  for (const char* v : kVars) {
    if (qEnvironmentVariableIsSet(v))
      m_saved[v] = qgetenv(v);
    else
      m_saved[v] = std::nullopt;
  }
  // m_dir is a member, so the temporary folder already exists before this body runs.
  pointAt(m_dir.path());
  // A test meets the drawings it makes as a fresh program does: none refused before it.
  DrawingRefusals::clear();
}

ScopedHome::~ScopedHome() {
  for (const auto& [k, v] : m_saved) {
    // The saved variables come back first. m_dir is destroyed after this body, so the temporary
    // folder is removed only once nothing points at it.
    if (v)
      qputenv(k.constData(), *v);
    else
      qunsetenv(k.constData());
  }
  Defaults::resetForTesting();
}

QString ScopedHome::file(const QString& relative) const {
  // For example, "a/b/c.jpg" creates <home>/a/b, but not the file c.jpg itself.
  QString p = m_dir.path() + QLatin1Char('/') + relative;
  QDir().mkpath(QFileInfo(p).absolutePath());
  return p;
}

namespace {

// The single process-wide home: null before installProcessHome and after removal. It is returned
// by reference so both functions can assign it.
QTemporaryDir*& processHome() {
  static QTemporaryDir* dir = nullptr;
  return dir;
}

void removeProcessHome() {
  // Settings still held are written now, while the home stands: a settings object destroyed
  // after it would make the folder again.
  Defaults::resetForTesting();
  delete processHome();
  // Resetting to null makes a second run of this handler delete nothing, since deleting a null
  // pointer does nothing. This matters because removeProcessHomeAtExitFromHere can register it
  // twice.
  processHome() = nullptr;
}

}  // namespace

void installProcessHome() {
  // Lives for the whole test binary; removed at exit. Named for the tests, so that one left
  // behind in the temporary folder tells whose it is.
  if (processHome()) return;
  // QDir::tempPath() is read before pointAt moves TMPDIR, so this folder lives in the machine's
  // temporary folder. QTemporaryDir replaces the XXXXXX with a unique name.
  processHome() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zvtest-XXXXXX"));
  pointAt(processHome()->path());
  std::atexit(removeProcessHome);
  // The test program isn't beside the drawing program as the installed program is.
  DrawingChild::setProgramForTests(QStringLiteral(ZV_DRAW_PROGRAM));
}

// atexit handlers run in reverse order of registration, so this one runs before handlers
// registered earlier.
void removeProcessHomeAtExitFromHere() { std::atexit(removeProcessHome); }

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // A short write counts as failure even though the file was opened and truncated.
  return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QString trashedFrom(const QString& name) {
  // The record lives where the home Trash keeps it: $XDG_DATA_HOME/Trash/info/<name>.trashinfo.
  const QByteArray record = readFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info/") + name +
                                     QStringLiteral(".trashinfo"));
  for (const QByteArray& line : record.split('\n'))
    if (line.startsWith("Path=")) return QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
  return {};
}

namespace {

// Bitwise reflected CRC-32, as PNG chunk checksums use. (0u - (crc & 1u)) is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in without a branch.
quint32 TestEnvCrc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= quint8(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its lengths, sizes and checksums.
void TestEnvAppend32(QByteArray& out, quint32 v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

}  // namespace

QByteArray smallPicture(const char* format) {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Only "HEIC" goes through ImageIO; any other name goes to Qt's own writers.
  const bool written = qstrcmp(format, "HEIC") == 0 ? ImageIO::write(image, &buffer, ImageIO::Format::Heic, {})
                                                    : image.save(&buffer, format);
  // Streaming the format names the failing format in the test output. The caller still gets an
  // empty array to carry on with.
  EXPECT_TRUE(written) << format;
  return written ? bytes : QByteArray();
}

QByteArray onePng(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray out;
  // The length counts only the data, while the checksum covers type and data. For example, IEND
  // with no data is 0, "IEND" and its CRC: 12 bytes.
  TestEnvAppend32(out, quint32(data.size()));
  const QByteArray body = QByteArray(type) + data;
  out.append(body);
  TestEnvAppend32(out, TestEnvCrc32(body));
  return out;
}

QByteArray pngClaiming(quint32 width, quint32 height) {
  QByteArray ihdr;
  TestEnvAppend32(ihdr, width);
  TestEnvAppend32(ihdr, height);
  // IHDR's 13 bytes: width, height, bit depth 8, colour type 6, then zero compression, filter and
  // interlace.
  ihdr.append(char(8)).append(char(6)).append(3, '\0');  // 8-bit RGBA
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
         pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

QByteArray pngOfHalves(int width, int height, const PngHalves& form) {
  QByteArray ihdr;
  TestEnvAppend32(ihdr, quint32(width));
  TestEnvAppend32(ihdr, quint32(height));
  // Colour type 0 is grey and colour type 3 is a colour map. The three zeros are compression,
  // filter and interlace.
  ihdr.append(char(form.bits)).append(char(form.grey ? 0 : 3)).append(3, '\0');
  QByteArray chunks = pngChunk("IHDR", ihdr);
  if (!form.grey) {
    QByteArray plte;
    for (QRgb c : {form.left, form.right}) plte.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    chunks += pngChunk("PLTE", plte);
  }
  // With a colour map, entry 0 is the left colour and entry 1 the right one. Grey pixels carry
  // their levels directly.
  const int leftIndex = form.grey ? form.leftLevel : 0;
  const int rightIndex = form.grey ? form.rightLevel : 1;
  // Rows are padded to whole bytes. For example, width 5 at 2 bits needs (10 + 7) / 8 = 2 bytes.
  const int rowBytes = (width * form.bits + 7) / 8;
  QByteArray raw;
  for (int y = 0; y < height; ++y) {
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
      const int value = x < width / 2 ? leftIndex : rightIndex;
      const int bit = x * form.bits;
      // Pixels fill each byte from its most significant bits. For example, at 2 bits, x = 3 gives
      // bit 6, byte 0 and shift 8 - 2 - 6 = 0, the lowest two bits.
      row[bit / 8] = char(uchar(row[bit / 8]) | (value << (8 - form.bits - bit % 8)));
    }
    raw.append('\0').append(row);  // filter type none
  }
  // qCompress puts a 4-byte length before the zlib stream PNG wants.
  chunks += pngChunk("IDAT", qCompress(raw).mid(4));
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunks + pngChunk("IEND", {});
}

QRgb pngHalfColour(const PngHalves& form, bool right) {
  if (!form.grey) return right ? form.right : form.left;
  const int level = right ? form.rightLevel : form.leftLevel;
  // Levels are scaled to 0..255. For example, level 1 of 2 bits gives 1 * 255 / 3 = 85.
  const int grey = level * 255 / ((1 << form.bits) - 1);
  return qRgb(grey, grey, grey);
}

std::vector<std::pair<std::string, PngHalves>> pngHalvesForms() {
  const QRgb teal = qRgb(0, 128, 128), orange = qRgb(240, 140, 20);
  std::vector<std::pair<std::string, PngHalves>> forms;
  for (int bits : {1, 2, 4, 8})
    forms.emplace_back("colour map of " + std::to_string(bits) + " bits", PngHalves{bits, false, teal, orange, 0, 1});
  forms.emplace_back("grey of 1 bit", PngHalves{1, true, 0, 0, 0, 1});
  forms.emplace_back("grey of 2 bits", PngHalves{2, true, 0, 0, 1, 2});
  forms.emplace_back("grey of 8 bits", PngHalves{8, true, 0, 0, 64, 192});
  return forms;
}

bool coloursNear(QRgb a, QRgb b, int tolerance) {
  // Alpha is not compared.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QByteArray heicWithExtent(QByteArray heic, QSize extent) {
  int changed = 0;
  // Each ispe box type is preceded by its four-byte size, so a match at 0 is skipped. The loop
  // needs 16 bytes from the match to hold the type, version and flags, width and height.
  for (qsizetype at = heic.indexOf("ispe"); at > 0 && at + 16 <= heic.size(); at = heic.indexOf("ispe", at + 4)) {
    qToBigEndian(quint32(extent.width()), heic.data() + at + 8);  // after the version and flags
    qToBigEndian(quint32(extent.height()), heic.data() + at + 12);
    ++changed;
  }
  // A HEIF with no ispe box fails the test instead of silently returning an unchanged file.
  EXPECT_GT(changed, 0);
  return heic;
}

QByteArray jpegWithOrientation(const QByteArray& jpeg, int orientation) {
  static const unsigned char tiffHead[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0};
  QByteArray exif("Exif\0\0", 6);
  exif.append(reinterpret_cast<const char*>(tiffHead), sizeof tiffHead);
  // The orientation is the first byte of the entry's four-byte value, little-endian as the "II"
  // head says. Four zero bytes then say there is no next directory.
  exif.append(char(orientation)).append(3, '\0').append(4, '\0');
  // A JPEG segment length counts its own two bytes. The EXIF payload is 6 + 18 + 8 = 32 bytes, so
  // length is 34.
  const int length = int(exif.size()) + 2;
  QByteArray out = jpeg.left(2);
  out.append('\xFF').append('\xE1').append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
  // The APP1 segment goes right after the two-byte start marker, ahead of every other segment.
  return out + exif + jpeg.mid(2);
}

QByteArray pngWithTextAfterPixels(int width, int height, qint64 bytes) {
  QByteArray png = pngOfHalves(width, height, PngHalves{});
  // The explicit size 8 keeps the terminating zero inside the QByteArray.
  const QByteArray keyword("Comment", 8);  // the keyword and its ending zero
  // The end chunk takes the last 12 bytes.
  png.insert(png.size() - 12, pngChunk("tEXt", keyword + QByteArray(std::max<qint64>(0, bytes - 8), 'x')));
  return png;
}

QByteArray bigTiff(int width, int height, QRgb colour, bool bigEndian) {
  QByteArray out;
  const auto put = [&out, bigEndian](quint64 value, int size) {
    for (int i = 0; i < size; ++i) {
      // The byte order of every number follows the header mark chosen below.
      const int shift = bigEndian ? (size - 1 - i) * 8 : i * 8;
      out.append(char((value >> shift) & 0xff));
    }
  };
  out.append(bigEndian ? "MM" : "II", 2);
  put(43, 2);  // BigTIFF
  put(8, 2);   // offsets of eight bytes
  put(0, 2);
  // The header is 2 + 2 + 2 + 2 + 8 = 16 bytes, so the first directory begins at offset 16.
  put(16, 8);  // the directory right after the header
  const quint64 pixels = quint64(width) * quint64(height) * 3;
  struct Entry {
    quint16 tag, type;
    quint64 count;
    std::array<quint64, 3> values;
  };
  const std::vector<Entry> entries = {
      {256, 4, 1, {quint64(width)}},   // width
      {257, 4, 1, {quint64(height)}},  // height
      {258, 3, 3, {8, 8, 8}},          // bits per sample
      {259, 3, 1, {1}},                // no compression
      {262, 3, 1, {2}},                // RGB
      {273, 16, 1, {0}},               // where the strip starts: filled in below
      {277, 3, 1, {3}},                // samples per pixel
      {278, 4, 1, {quint64(height)}},  // rows per strip
      {279, 16, 1, {pixels}},          // strip bytes
      {284, 3, 1, {1}},                // samples side by side
  };
  // Directory count (8), ten 20-byte entries (2 + 2 + 8 + 8) and the next offset (8) put the
  // pixels at 16 + 8 + 200 + 8 = 232.
  const quint64 pixelsAt = 16 + 8 + entries.size() * 20 + 8;
  put(entries.size(), 8);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 8);
    // The value field holds eight bytes, filled from its start.
    const int each = e.type == 3 ? 2 : e.type == 4 ? 4 : 8;
    for (quint64 i = 0; i < e.count; ++i) put(e.tag == 273 ? pixelsAt : e.values[size_t(i)], each);
    // Pads the value field to eight bytes. For example, bits per sample writes 3 * 2 = 6 bytes,
    // then 2 zeros.
    put(0, int(8 - e.count * quint64(each)));
  }
  put(0, 8);  // no next directory
  for (quint64 i = 0; i < quint64(width) * quint64(height); ++i)
    out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
  return out;
}

bool addTiffBlock(const QString& path, quint16 tag, qint64 bytes, qint64 stored) {
  QByteArray tiff = readFile(path);
  // The size is capped because the entry stores it in 32 bits.
  if (tiff.size() < 8 || bytes < 0 || bytes > 0xFFFFFFFFll) return false;
  const bool little = tiff.startsWith("II*");
  if (!little && !tiff.startsWith(QByteArray("MM\0*", 4))) return false;
  const auto* u = reinterpret_cast<const uchar*>(tiff.constData());
  auto get = [&](qint64 at, int n) {
    quint32 v = 0;
    // little chooses which end carries the most significant byte. For example, bytes 0x10 0x00
    // read 16 in "II" order and 4096 in "MM".
    for (int i = 0; i < n; ++i) v |= quint32(u[at + i]) << (8 * (little ? i : n - 1 - i));
    return v;
  };
  auto put = [little](QByteArray& out, quint32 v, int n) {
    for (int i = 0; i < n; ++i) out.append(char(v >> (8 * (little ? i : n - 1 - i)) & 0xFF));
  };
  const qint64 directory = get(4, 4);
  if (directory + 2 > tiff.size()) return false;
  const int count = int(get(directory, 2));
  if (directory + 2 + count * 12 + 4 > tiff.size()) return false;
  // The old directory stays in the file unreferenced; only the header's offset moves to the copy
  // written at the end.
  if (tiff.size() % 2) tiff.append('\0');  // a directory starts on a word boundary
  const qint64 moved = tiff.size();
  // The new directory has count + 1 twelve-byte entries between its 2-byte count and 4-byte next
  // offset, and the block follows it. For example, a 1001-byte file with 10 entries gives moved
  // 1002 and block 1002 + 2 + 132 + 4 = 1140.
  const qint64 block = moved + 2 + (count + 1) * 12 + 4;
  QByteArray entries;
  put(entries, quint32(count + 1), 2);
  bool placed = false;
  auto addBlock = [&] {
    put(entries, tag, 2);
    put(entries, 7, 2);  // undefined
    put(entries, quint32(bytes), 4);
    put(entries, quint32(block), 4);
    placed = true;
  };
  for (int i = 0; i < count; ++i) {
    const qint64 at = directory + 2 + i * 12;
    // Entries go in the order of their tags.
    if (!placed && get(at, 2) > tag) addBlock();
    entries += tiff.mid(at, 12);
  }
  if (!placed) addBlock();
  entries += tiff.mid(directory + 2 + count * 12, 4);  // the next directory
  tiff += entries;
  QByteArray head;
  put(head, quint32(moved), 4);
  tiff.replace(4, 4, head);
  if (!writeFile(path, tiff)) return false;
  // resize extends the file with zeros up to the block's stored part, or cuts it shorter when
  // stored is smaller.
  return QFile::resize(path, block + (stored < 0 ? bytes : stored));
}

// The old folder is captured in the initializer list, before setCurrent changes it.
ScopedWorkingFolder::ScopedWorkingFolder(const QString& path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }

ScopedWorkingFolder::~ScopedWorkingFolder() { QDir::setCurrent(m_old); }

bool waitUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Objects given to deleteLater are deleted here, which processEvents alone does not do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    // done() is checked before the clock, so a condition that holds on the last pass still counts
    // as success.
    if (clock.elapsed() > limitMs) return false;
    QThread::msleep(1);
  }
}

namespace {

// A number of n bytes, little-endian.
void tiffPut(QByteArray& out, quint32 v, int n) {
  // Only the low n bytes of v are written. For example, tiffPut(out, 0x12345678, 2) appends 0x78
  // 0x34.
  for (int i = 0; i < n; ++i) out.append(char(v >> (8 * i) & 0xFF));
}

// A classic TIFF directory: its entries (tag, type, count, value; a short value sits in the low
// half), then the offset of the next one.
void tiffPutDirectory(QByteArray& out, const std::vector<std::array<quint32, 4>>& entries, quint32 next) {
  // Each entry is 2 + 2 + 4 + 4 = 12 bytes. Little-endian order puts a short value in the low half
  // of the 4-byte field.
  tiffPut(out, quint32(entries.size()), 2);
  for (const auto& e : entries) {
    tiffPut(out, e[0], 2);
    tiffPut(out, e[1], 2);
    tiffPut(out, e[2], 4);
    tiffPut(out, e[3], 4);
  }
  tiffPut(out, next, 4);
}

}  // namespace

std::vector<qint64> writeLayeredTiff(const QString& path, int width, int height, QRgb colour,
                                     const std::vector<TiffBlockSpec>& blocks,
                                     const std::vector<std::vector<TiffNaming>>& directories) {
  // The first-directory offset stays zero here; it is written once the directories' place is
  // known.
  QByteArray head("II*\0\0\0\0\0", 8);
  const qint64 pixelsAt = head.size();
  for (int i = 0; i < width * height; ++i)
    head.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
  if (head.size() % 2) head.append('\0');
  const qint64 makeAt = head.size();
  const QByteArray make("Zarvo Test", 11);
  head += make;
  // The bits-per-sample value is three shorts, too many for an entry's field, so it is stored here
  // and named by offset.
  if (head.size() % 2) head.append('\0');
  const qint64 bitsAt = head.size();
  tiffPut(head, 8, 2);
  tiffPut(head, 8, 2);
  tiffPut(head, 8, 2);
  QFile file(path);
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size()) return {};
  std::vector<qint64> where;
  const qint64 blocksAt = head.size();
  qint64 at = blocksAt;
  for (const TiffBlockSpec& block : blocks) {
    // Any negative start places the block right after the furthest end so far. A non-negative
    // start is counted from blocksAt and may overlap blocks before it.
    const qint64 start = block.start >= 0 ? blocksAt + block.start : at;
    where.push_back(start);
    // Only the head, cut to the block's length, is written. The rest of the block stays a hole
    // until resize below.
    if (!file.seek(start) ||
        file.write(block.head.left(block.bytes)) != std::min<qint64>(block.head.size(), block.bytes))
      return {};
    // Block ends are rounded up to even offsets, so the next block and the directories start on a
    // word boundary.
    at = std::max(at, start + block.bytes + (block.bytes % 2));
  }
  if (!file.resize(at) || !file.seek(at)) return {};
  QByteArray tables;
  for (std::size_t d = 0; d < directories.size(); ++d) {
    std::vector<std::array<quint32, 4>> entries = {{256, 4, 1, quint32(width)},
                                                   {257, 4, 1, quint32(height)},
                                                   {258, 3, 3, quint32(bitsAt)},
                                                   {259, 3, 1, 1},
                                                   {262, 3, 1, 2},
                                                   {271, 2, quint32(make.size()), quint32(makeAt)},
                                                   {273, 4, 1, quint32(pixelsAt)},
                                                   {277, 3, 1, 3},
                                                   {278, 4, 1, quint32(height)},
                                                   {279, 4, 1, quint32(width * height * 3)}};
    for (const TiffNaming& naming : directories[d]) {
      // A naming of a block that does not exist fails the whole call with an empty answer.
      if (naming.block < 0 || std::size_t(naming.block) >= blocks.size()) return {};
      // Tag 34377 is given type 1 (bytes); every other named block gets type 7 (undefined).
      entries.push_back({naming.tag, naming.tag == 34377 ? 1u : 7u, quint32(blocks[std::size_t(naming.block)].bytes),
                         quint32(where[std::size_t(naming.block)])});
    }
    // stable_sort keeps entries with equal tags in the order given, so repeated namings stay in
    // order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    const quint32 size = quint32(2 + entries.size() * 12 + 4);
    // tables.size() is read before this directory is appended, so at + tables.size() + size is the
    // offset right after it: the next directory in the chain.
    tiffPutDirectory(tables, entries, d + 1 < directories.size() ? quint32(at + tables.size() + size) : 0u);
  }
  if (file.write(tables) != tables.size() || !file.seek(4)) return {};
  QByteArray first;
  tiffPut(first, quint32(at), 4);
  if (file.write(first) != 4) return {};
  file.close();
  return where;
}

bool writeTiffPages(const QString& path, int pages, int width, int height, QRgb colour) {
  QByteArray t("II*\0\0\0\0\0", 8);
  const quint32 pixelsAt = quint32(t.size());
  // All pages point at these same pixel bytes; the 1 x 1 pages read just the first three.
  for (int i = 0; i < width * height; ++i)
    t.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
  if (t.size() % 2) t.append('\0');
  const quint32 bitsAt = quint32(t.size());
  for (int i = 0; i < 3; ++i) tiffPut(t, 8, 2);
  QByteArray first;
  tiffPut(first, quint32(t.size()), 4);
  t.replace(4, 4, first);
  for (int page = 0; page < pages; ++page) {
    const quint32 w = page == 0 ? quint32(width) : 1, h = page == 0 ? quint32(height) : 1;
    const std::vector<std::array<quint32, 4>> entries = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 3, bitsAt},
                                                         {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, pixelsAt},
                                                         {277, 3, 1, 3}, {278, 4, 1, h}, {279, 4, 1, w * h * 3}};
    const quint32 size = quint32(2 + entries.size() * 12 + 4);
    // Each directory is appended to t, so t.size() + size is where the following directory will
    // start.
    tiffPutDirectory(t, entries, page + 1 < pages ? quint32(t.size()) + size : 0u);
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  return writeFile(path, t);
}

int runInBoundedChild(const std::function<int()>& work, qint64 moreBytes, int limitMs) {
  const pid_t child = ::fork();
  if (child == 0) {
    long usedKB = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %ld kB", &usedKB) == 1) break;
      std::fclose(status);
    }
    // Without a reading of the current size no bound can be set, so the child exits with 125
    // instead of running unbounded.
    if (usedKB <= 0) ::_exit(125);
    // For example, 200000 kB in use and 64 MiB more gives 204800000 + 67108864 bytes of address
    // space.
    const rlim_t bound = rlim_t(usedKB) * 1024 + rlim_t(moreBytes);
    const rlimit limit{bound, bound};
    // The soft and hard limits are equal, so work() cannot raise its own limit.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    // Whatever happens, the child ends here and never goes on with the tests.
    int answer = 126;
    try {
      answer = work();
    } catch (...) {
      answer = 126;
    }
    ::_exit(answer);
  }
  if (child < 0) return -1;
  int status = 0;
  // WNOHANG keeps the parent polling every 10 ms. waited counts only the sleeps, so the real wait
  // can run somewhat past limitMs.
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
    if (waited > limitMs) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // The killed child is reaped first, so it does not stay a zombie.
      return -2;
    }
    ::usleep(10000);
  }
  // For example, a child killed by SIGSEGV (11) answers 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zvtest
