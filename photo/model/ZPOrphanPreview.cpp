/*
 * Fits a picture into a square for a preview, reading its size first so that unreadable, empty or
 * oversized files give a null image, and counts calls made on the main thread.
 */
#include "ZPOrphanPreview.h"

#include "ImageIO.h"

#include <QCoreApplication>
#include <QSize>
#include <QThread>

std::atomic<int> ZPOrphanPreview::s_mainThreadDecodes{0};

QImage ZPOrphanPreview::make(const QString& path, int side) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) ++s_mainThreadDecodes;
  QSize size;
  // The product is taken in 64 bits so it cannot overflow int: 20000 x 12000 is 240 million
  // pixels, over kMaxPixels, so the file gets a null image.
  if (side <= 0 || !ImageIO::readSize(path, &size) || size.isEmpty() ||
      qint64(size.width()) * size.height() > kMaxPixels)
    return {};
  return ImageIO::readAtSize(path, size.scaled(side, side, Qt::KeepAspectRatio));
}
