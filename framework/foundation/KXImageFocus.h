#pragma once

#include <QImage>

class KXImage;
class QPainter;

// Drawing into images on any thread. LockImageFocus opens a bitmap of the image's size (with
// the image's picture already in it) and makes a painter on it the calling thread's current
// drawing context; the caller draws through CurrentQuartzContext() and must then call
// UnlockImageFocus, which makes that bitmap the image's only representation. All state lives
// in the calling thread, so worker threads draw while the main thread paints its views.
//
//   KXImage image = KXImage::emptyImage(QSizeF(240, 160));
//   if (LockImageFocus(image)) {
//     photo.drawInRectNormally(*CurrentQuartzContext(), QRectF(0, 0, 240, 160));
//     UnlockImageFocus(image);
//   }

// A transparent premultiplied ARGB bitmap of the image's size (each part truncated to a whole
// number); null for a null image or a size below one pixel, or when it can't be allocated.
QImage GraphicsContextForImage(const KXImage& image);

bool LockImageFocus(KXImage& image);
// Ends the thread's innermost open lock into `image`; without an open lock it does nothing.
void UnlockImageFocus(KXImage& image);
// A copy of the image with focus locked on it; null (and nothing locked) on failure.
KXImage LockImageFocusCopy(const KXImage& image);

// The painter of the calling thread's innermost open focus lock, or null.
QPainter* CurrentQuartzContext();
