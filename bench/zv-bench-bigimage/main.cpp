// zv-bench-bigimage: how much memory a very large photo costs in the preview window and when it
// is saved, and how much stays afterwards.
//
//   zv-bench-bigimage [--side N] [--alpha] [--screen WxH] [--edited] [--text-chunk MB]
//                     [--drawing poster|circles|labels] [FILE]
//
// Without FILE a N x N PNG (default 16384, the largest square the reader accepts) is generated
// in a temporary folder first (with --alpha, one with a translucent alpha channel; with
// --text-chunk, a 64 x 64 PNG carrying a text chunk of MB MiB, the shape of a hostile file).
// A large drawing to give as FILE is written by make-drawing.py beside this file (by default
// 374,000 small squares on 2000 x 2000, 22 MB of text).
// Then, in this process:
//   header:  the photo's size is read from its file, as the library asks for it;
//   preview: a preview window of the screen's size (default 2560x1440) shows the photo, until
//            its picture is there; then the window closes;
//   save:    with the library's picture cache emptied, the photo's rendering is saved as a JPEG
//            copy at full size, as Save Photo As does; save_cropped: the same with a crop of
//            nine tenths of each side;
//   edited_save (with --edited): with the cache emptied again, the whole photo gets an effect
//            (Color Invert) and its rendering is saved as a JPEG copy at full size.
// For each it prints the peak resident memory during the step (peak_mb) and the resident memory
// after it (after_mb), both in MiB, with the resident memory before the step (before_mb). The peak
// is the larger of this process's (VmHWM, reset before the step) and that of the largest drawing
// child (zvphoto-draw) that ended during the step (its ru_maxrss from wait4): a drawing is read and
// drawn in a child of the program, whose memory is not this process's but is what the drawing
// costs. The time of each step is printed too (_s).
//
// Drawings to give as FILE, costly in other ways, are written by make-drawing.py as well:
// --kind turbulence, --kind blur, and --rects 1000000 --bare --utf16. Ordinary drawings that take
// some memory and seconds at full size are written with --drawing, as the tests make them: a
// poster of 300 shapes and captions under one drop shadow (4000 x 3000), 150 softly blurred
// circles (3000 x 2000), a map of 24,000 labels (4000 x 3000).

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "CostlyDrawings.h"
#include "DrawingChild.h"
#include "ImageIO.h"
#include "ZPFilterEntry.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPreview.h"
#include "ZPSaveImage.h"

namespace {

// A field of /proc/self/status in MiB.
double BenchStatusMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// Starts a new peak: writing 5 to clear_refs resets VmHWM to the current resident size.
void BenchResetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct BenchStep {
  double before = 0, peak = 0, after = 0, seconds = 0;
};

template <typename Work>
BenchStep BenchMeasure(Work work) {
  BenchStep step;
  step.before = BenchStatusMb("VmRSS:");
  BenchResetPeak();
  DrawingChild::takePeakKb();
  QElapsedTimer clock;
  clock.start();
  work();
  step.seconds = double(clock.nsecsElapsed()) / 1e9;
  step.peak = std::max(BenchStatusMb("VmHWM:"), double(DrawingChild::takePeakKb()) / 1024.0);
  step.after = BenchStatusMb("VmRSS:");
  return step;
}

void BenchPrint(const char* name, const BenchStep& step) {
  std::printf("%s_before_mb: %.0f\n%s_peak_mb: %.0f\n%s_after_mb: %.0f\n%s_s: %.2f\n", name, step.before, name,
              step.peak, name, step.after, name, step.seconds);
}

// A chunk of a PNG: length, type, data and the CRC of type and data.
QByteArray BenchPngChunk(const char* type, const QByteArray& data) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  QByteArray out(4, Qt::Uninitialized);
  qToBigEndian(quint32(data.size()), out.data());
  const QByteArray body = QByteArray(type, 4) + data;
  quint32 crc = 0xFFFFFFFFu;
  for (char ch : body) crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
  QByteArray tail(4, Qt::Uninitialized);
  qToBigEndian(crc ^ 0xFFFFFFFFu, tail.data());
  return out + body + tail;
}

// A 64 x 64 PNG whose text chunk (before the pixels, where a reader meets it first) holds mb MiB.
bool BenchMakeTextChunkPng(const QString& path, int mb) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "png")) return false;
  // The signature and the header chunk (8 + 25 bytes), then the text, then the rest.
  const QByteArray text = BenchPngChunk("tEXt", QByteArray("Comment", 8) + QByteArray(qsizetype(mb) << 20, 'x'));
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(png.left(33) + text + png.mid(33)) > 0;
}

bool BenchMakePng(const QString& path, int side, bool alpha) {
  QImage image(side, side, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return false;
  image.fill(alpha ? QColor(0, 139, 139, 200) : QColor(Qt::darkCyan));
  QPainter painter(&image);
  painter.setPen(QPen(Qt::yellow, 40));
  for (int i = 0; i < side; i += side / 16) painter.drawLine(0, i, side, side - i);
  painter.end();
  QImageWriter writer(path, "png");
  writer.setCompression(1);
  return writer.write(image);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  DrawingChild::setProgramForTests(QStringLiteral(ZV_DRAW_PROGRAM));
  QStringList args = app.arguments().mid(1);
  int side = 16384;
  QSize screen(2560, 1440);
  if (const qsizetype at = args.indexOf(QStringLiteral("--side")); at >= 0) {
    side = args.value(at + 1).toInt();
    args.remove(at, 2);
  }
  const bool alpha = args.removeAll(QStringLiteral("--alpha")) > 0;
  const bool edited = args.removeAll(QStringLiteral("--edited")) > 0;
  int textChunkMb = 0;
  if (const qsizetype at = args.indexOf(QStringLiteral("--text-chunk")); at >= 0) {
    textChunkMb = args.value(at + 1).toInt();
    args.remove(at, 2);
    if (textChunkMb <= 0) {
      std::fprintf(stderr, "--text-chunk wants a size in MiB\n");
      return 2;
    }
  }
  if (const qsizetype at = args.indexOf(QStringLiteral("--screen")); at >= 0) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.value(at + 1));
    if (!m.hasMatch()) {
      std::fprintf(stderr, "--screen wants WxH, for example 2560x1440\n");
      return 2;
    }
    screen = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    args.remove(at, 2);
  }
  QByteArray drawing;
  if (const qsizetype at = args.indexOf(QStringLiteral("--drawing")); at >= 0) {
    const QString kind = args.value(at + 1);
    args.remove(at, 2);
    if (kind == QLatin1String("poster"))
      drawing = zvtest::posterDrawing();
    else if (kind == QLatin1String("circles"))
      drawing = zvtest::blurredCirclesDrawing();
    else if (kind == QLatin1String("labels"))
      drawing = zvtest::labelMapDrawing();
    if (drawing.isEmpty()) {
      std::fprintf(stderr, "--drawing wants poster, circles or labels\n");
      return 2;
    }
  }
  if (side <= 0 || args.size() > 1 || (!drawing.isEmpty() && !args.isEmpty())) {
    std::fprintf(stderr,
                 "usage: zv-bench-bigimage [--side N] [--alpha] [--screen WxH] [--edited] [--text-chunk MB]\n"
                 "                         [--drawing poster|circles|labels] [FILE]\n");
    return 2;
  }
  QTemporaryDir folder;
  if (!folder.isValid()) return 1;
  QString file = args.value(0);
  if (!drawing.isEmpty()) {
    file = folder.filePath(QStringLiteral("drawing.svg"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(drawing) != drawing.size()) {
      std::fprintf(stderr, "Can't make %s\n", qPrintable(file));
      return 1;
    }
  }
  if (file.isEmpty() && textChunkMb > 0) {
    file = folder.filePath(QStringLiteral("text-chunk.png"));
    if (!BenchMakeTextChunkPng(file, textChunkMb)) {
      std::fprintf(stderr, "Can't make %s\n", qPrintable(file));
      return 1;
    }
  } else if (file.isEmpty()) {
    file = folder.filePath(QStringLiteral("big.png"));
    if (!BenchMakePng(file, side, alpha)) {
      std::fprintf(stderr, "Can't make %s\n", qPrintable(file));
      return 1;
    }
  }

  ZPLibrary library;
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(file));
  QSize full;
  const BenchStep header = BenchMeasure([&] { full = photo->renderedSize(); });
  std::printf("photo: %dx%d\nscreen: %dx%d\n", full.width(), full.height(), screen.width(), screen.height());

  QSize shown;
  const BenchStep preview = BenchMeasure([&] {
    auto* window = new ZPPreview;
    window->resize(screen);
    window->show();
    window->setPhotos({photo}, nullptr);
    QElapsedTimer waited;
    waited.start();
    // A file refused as it is read shows no picture: the window stops waiting for it all the same.
    do {
      ZPPreview::waitForRenders();
      QCoreApplication::processEvents();
    } while (window->isWaitingForImage() && waited.elapsed() < 600000);
    shown = window->image().size();
    delete window;
    QCoreApplication::processEvents();
  });
  BenchPrint("header", header);
  std::printf("preview_picture: %dx%d\n", shown.width(), shown.height());
  BenchPrint("preview", preview);

  // The save starts as from a fresh start: nothing of the preview kept.
  library.imageCache().removeAll();
  bool saved = false;
  const BenchStep save = BenchMeasure([&] {
    // As Save Photo As draws a drawing: at full size, with its generous time.
    DrawingChild::FullSize fullSize;
    const QImage image = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, full));
    KXError error;
    saved = !ZPSaveImage::write(image, folder.filePath(QStringLiteral("copy.jpg")), 0, 7, QSizeF(full), false, &error)
                 .isEmpty();
  });
  std::printf("saved: %s\n", saved ? "yes" : "no");
  BenchPrint("save", save);

  // The same with a crop of nine tenths of each side.
  library.imageCache().removeAll();
  photo->setCropRect(QRectF(full.width() * 0.05, full.height() * 0.05, full.width() * 0.9, full.height() * 0.9));
  const QSize cropped = photo->renderedSize();
  const BenchStep saveCropped = BenchMeasure([&] {
    // As Save Photo As draws a drawing: at full size, with its generous time.
    DrawingChild::FullSize fullSize;
    const QImage image = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, cropped));
    KXError error;
    saved =
        !ZPSaveImage::write(image, folder.filePath(QStringLiteral("crop.jpg")), 0, 7, QSizeF(cropped), false, &error)
             .isEmpty();
  });
  std::printf("cropped: %dx%d\nsaved_cropped: %s\n", cropped.width(), cropped.height(), saved ? "yes" : "no");
  BenchPrint("save_cropped", saveCropped);
  if (!edited) return 0;

  // The whole photo with an effect, saved at full size: the render runs the effect over every
  // pixel, so what it holds beside the decoded picture shows here.
  library.imageCache().removeAll();
  photo->setCropRect(QRectF());
  photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
  photo->updateForFilters();
  const QSize editedSize = photo->renderedSize();
  const BenchStep editedSave = BenchMeasure([&] {
    DrawingChild::FullSize fullSize;
    const QImage image = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, editedSize));
    KXError error;
    saved = !ZPSaveImage::write(image, folder.filePath(QStringLiteral("edited.jpg")), 0, 7, QSizeF(editedSize), false,
                                &error)
                 .isEmpty();
  });
  std::printf("edited: %dx%d\nsaved_edited: %s\n", editedSize.width(), editedSize.height(), saved ? "yes" : "no");
  BenchPrint("edited_save", editedSave);
  return 0;
}
