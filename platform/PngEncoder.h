#pragma once

#include <QString>

#include <functional>

class QIODevice;
class QImage;

// The program's PNG encoder. A big picture is cut into strips of rows that are filtered and
// deflated on several threads at once, each strip primed with the end of the one before it (so
// the file is hardly larger than one made in one piece), and written in order as one zlib stream.
// The calling thread takes strips too, so an encoding always finishes even when no helper thread
// can start. The output is the same whatever the number of threads.
//
// What goes into the file besides the pixels is what the program's files always carried: the
// colour profile of the image's colour space (iCCP), its resolution (pHYs), its offset (oFFs)
// and its text entries. Eight-bit images are written as 8-bit RGB, RGBA or grey, deeper ones as
// 16-bit; alpha is written only for images that have an alpha channel.
class PngEncoder {
 public:
  // How each row is filtered before it is deflated: as it is, as the difference from the pixel
  // to its left, or from the pixel above it.
  enum class Filter { None, Sub, Up };

  struct Options {
    int level = 6;  // zlib's compression level, 0..9
    Filter filter = Filter::Sub;
    int threads = 0;  // 0: one per core
  };

  // A PNG file the user keeps (Save Photo As, e-mail).
  static Options forFile();
  // The clipboard's picture: someone is waiting to paste it, and it never reaches a disk.
  static Options forClipboard();

  // Encodes the image into the device (open for writing). False with *error set when the image
  // is null or the device refuses a write.
  static bool write(const QImage& image, QIODevice* device, const Options& options, QString* error = nullptr);

  // Told, on the thread concerned, as an encoding's thread is about to make the strip `strip`
  // (it may block there, holding that thread back), and with -1 as a thread finds no strip it may
  // take yet and waits for the others (then under the encoder's lock: it must not block). A test
  // holds the writing thread back with it, whatever the speed of the machine. Empty removes it;
  // an encoding keeps the one it started with.
  using StripObserver = std::function<void(int strip)>;
  static void setStripObserverForTesting(StripObserver observer);
};
