#pragma once

#include <QByteArray>
#include <QColor>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// Gives a test its own HOME, XDG folders (config, data, cache, state, runtime) and temporary
// folder (TMPDIR) in a fresh temporary folder, so nothing a test does reaches the real user's
// settings or files, or the machine's temporary folder.
// The previous environment comes back when it goes out of scope.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  QString path() const { return m_dir.path(); }
  // A path below the temporary home (the folder part is created).
  QString file(const QString& relative) const;

 private:
  QTemporaryDir m_dir;
  std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Sets the process's working folder to `path`, as the program may be started anywhere; the old
// one comes back when it goes out of scope.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const QString& path);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  QString m_old;
};

// Called once by the test mains before the application object exists.
void installProcessHome();
// For a test whose code ends the process from an exit handler of its own, skipping the ones
// registered before it (the speech engine does, once it has spoken): the process home is removed
// by a handler registered now, which runs before those.
void removeProcessHomeAtExitFromHere();

// Runs the event loop (deferred deletions included) until done() holds or limitMs pass; answers
// whether it held. Tests wait for a condition this way instead of sleeping a fixed time.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000);

// Writes bytes to a file, creating folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The place the home Trash's record of its item `name` says the item came from (where restoring
// puts it back); empty when there is no such record.
QString trashedFrom(const QString& name);

// A 16 × 12 picture of one colour encoded as `format`: a name Qt's writer knows ("JPEG", "PNG",
// "BMP"...) or "HEIC" (written through ImageIO). Empty, and a test failure, when it can't be.
QByteArray smallPicture(const char* format);
// A PNG of `size` pixels, all of one colour.
QByteArray onePng(QSize size, QColor colour);

// A PNG chunk: its length, type, data and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data);
// A small PNG whose header claims width x height pixels (the shape of a decompression bomb):
// a header chunk, an empty compressed stream and the end chunk, with correct checksums.
QByteArray pngClaiming(quint32 width, quint32 height);
// A width x height PNG of two halves, stored with `bits` bits per pixel (1, 2, 4 or 8): with a
// colour map (grey false), whose entries 0 and 1 are the left and right colours; or grey, whose
// left and right halves take the levels `left` and `right` (each 0 .. 2^bits - 1). What the
// program's own encoders never make and cameras' scanners and drawing programs do.
struct PngHalves {
  int bits = 1;
  bool grey = false;
  QRgb left = 0, right = 0;           // colour map entries (grey false)
  int leftLevel = 0, rightLevel = 1;  // grey levels (grey true)
};
QByteArray pngOfHalves(int width, int height, const PngHalves& form);
// The colour a person sees in the left (false) or right (true) half of that PNG.
QRgb pngHalfColour(const PngHalves& form, bool right);
// Every stored form worth trying, named: colour maps of 1, 2, 4 and 8 bits (teal and orange),
// grey of 1, 2 and 8 bits.
std::vector<std::pair<std::string, PngHalves>> pngHalvesForms();
// A width x height PNG (two halves, as above) carrying a text chunk of `bytes` bytes after its
// pixels, where a reader meets it only once it decodes: its size reads from its header.
QByteArray pngWithTextAfterPixels(int width, int height, qint64 bytes);
// Whether two colours differ by at most `tolerance` in each of red, green and blue.
bool coloursNear(QRgb a, QRgb b, int tolerance);

// The JPEG with an EXIF block holding only the orientation tag (1-8) right after its start.
QByteArray jpegWithOrientation(const QByteArray& jpeg, int orientation);
// The HEIF with its image extent (ispe) changed to `extent`, as a file may declare any: in every
// box of the type, as libheif's writer may give the picture more than one. Fails the test when
// there is none.
QByteArray heicWithExtent(QByteArray heic, QSize extent);

// A width x height BigTIFF (offsets of 64 bits, as scanners and microscopes write large
// pictures) of one colour, uncompressed RGB in one strip, in the little-endian ("II+") or
// big-endian ("MM\0+") byte order, built byte by byte.
QByteArray bigTiff(int width, int height, QRgb colour, bool bigEndian = false);

// Adds to the first directory of the TIFF file at `path` (as QImageWriter writes one) a tag of
// `bytes` bytes of undefined type, as image editors add their layers (37724) or resources (34377):
// the directory is written again at the end of the file with the new entry in its place, and
// the block after it. Of the block, the file holds `stored` bytes (-1: all of it), left
// unwritten (a sparse stretch of zeros), so a large block costs no disk. Answers success.
bool addTiffBlock(const QString& path, quint16 tag, qint64 bytes, qint64 stored = -1);

// A layered TIFF as an image editor writes one, built byte by byte: a width x height picture of
// one colour (uncompressed RGB in one strip) with the camera's make "Zarvo Test" in each
// directory, then the editor's blocks, then the directories in a chain, each naming blocks
// under the tags given (an editor writes one directory; repeats are a hostile file's). A
// block's bytes start with its head; the rest is left unwritten (a sparse stretch of zeros), so
// a large block costs no disk. Answers where each block starts in the file, empty on failure.
struct TiffBlockSpec {
  qint64 bytes = 0;
  QByteArray head = {};
  // Where the block starts, counted from the first block's start: -1 right after the block
  // before; any other value may make it overlap blocks before it (a hostile file's).
  qint64 start = -1;
};
struct TiffNaming {
  quint16 tag = 0;
  int block = 0;  // the index of the block named
};
std::vector<qint64> writeLayeredTiff(const QString& path, int width, int height, QRgb colour,
                                     const std::vector<TiffBlockSpec>& blocks,
                                     const std::vector<std::vector<TiffNaming>>& directories);

// Writes a TIFF of `pages` pages, as a scanner's stack or a fax: the first of width x height
// pixels of `colour`, each further one a pixel of it. False on failure.
bool writeTiffPages(const QString& path, int pages, int width, int height, QRgb colour);

// Runs work() in a child process whose address space is held to what the process uses now and
// `moreBytes` more: an allocation beyond that fails there (and ends the work or makes it fail)
// where the machine would have lent it. Answers the child's exit status: work()'s answer (0 to
// 127) when it went through, 126 when an exception left it, 128 + the signal that ended it,
// -1 when no child could be started, -2 when it had not ended after limitMs.
int runInBoundedChild(const std::function<int()>& work, qint64 moreBytes, int limitMs = 120000);

}  // namespace zvtest
