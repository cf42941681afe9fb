#include "KXImageFocus.h"

#include "KXImage.h"
#include "KXLogger.h"
#include "KXMemory.h"

#include <QPainter>

#include <climits>
#include <memory>
#include <vector>

namespace {

// Held by pointer: the painter keeps the address of the image it paints on.
struct FocusEntry {
  std::unique_ptr<QImage> canvas;
  std::unique_ptr<QPainter> painter;
};

// The thread's open locks; the thread's focus flag (byte 0 of its scratch block) tells
// whether any is open.
thread_local std::vector<FocusEntry> focusStack;

void focusSetFlag(bool open) {
  if (std::uint8_t* storage = GetKXThreadStorage()) storage[0] = open ? 1 : 0;
}

}  // namespace

QImage GraphicsContextForImage(const KXImage& image) {
  if (image.isNull()) return {};
  const QSizeF size = image.size();
  // Sizes no bitmap can have (and NaN) are refused before they become whole pixels.
  if (!(size.width() >= 1 && size.height() >= 1 && size.width() <= INT_MAX && size.height() <= INT_MAX)) return {};
  const int w = int(size.width());
  const int h = int(size.height());
  QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  canvas.fill(Qt::transparent);
  return canvas;
}

bool LockImageFocus(KXImage& image) {
  QImage canvas = GraphicsContextForImage(image);
  if (canvas.isNull()) {
    if (!image.isNull())
      LogException(QStringLiteral("no bitmap of %1 x %2").arg(image.size().width()).arg(image.size().height()),
                   QStringLiteral("Image lock failed"));
    return false;
  }
  FocusEntry entry;
  entry.canvas = std::make_unique<QImage>(std::move(canvas));
  entry.painter = std::make_unique<QPainter>();
  if (!entry.painter->begin(entry.canvas.get())) {
    LogException(QStringLiteral("the painter could not start"), QStringLiteral("Image lock failed"));
    return false;
  }
  // Drawing goes over the picture the image already has.
  image.drawInRectNormally(*entry.painter, QRectF(entry.canvas->rect()));
  focusStack.push_back(std::move(entry));
  focusSetFlag(true);
  return true;
}

void UnlockImageFocus(KXImage& image) {
  if (focusStack.empty()) return;
  FocusEntry entry = std::move(focusStack.back());
  focusStack.pop_back();
  focusSetFlag(!focusStack.empty());
  entry.painter->end();
  entry.painter.reset();
  image.setRepresentations({*entry.canvas});
}

KXImage LockImageFocusCopy(const KXImage& image) {
  if (image.isNull()) return {};
  KXImage copy = image;
  if (!LockImageFocus(copy)) return {};
  return copy;
}

QPainter* CurrentQuartzContext() { return focusStack.empty() ? nullptr : focusStack.back().painter.get(); }
