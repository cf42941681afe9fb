#pragma once

#include "KXImage.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>

class QPainter;

// Fits the rectangle's size (its origin is ignored) into the frame without ever enlarging it,
// keeping its proportions, centred; the four results are rounded down to whole numbers.
void CenterRectangle(QRectF& rect, const QRectF& frame);
// A rectangle CenterRectangle fitted into the frame, with a side that fitting brought below one
// point made one point, centred where it goes: a picture too thin for its frame (1 x 100,000
// pixels) still shows, as a line, wherever it is drawn.
QRectF AtLeastOnePoint(QRectF rect, const QRectF& frame);

// Flips the painter vertically within the rectangle, so that drawing with y growing upward
// lands upright in a view whose y grows downward.
void FlipContext(QPainter& painter, const QRectF& rect);

// A zeroed bitmap of width x height: 8 bits per channel, premultiplied alpha, each pixel one
// native 32-bit word 0xAARRGGBB (QImage::Format_ARGB32_Premultiplied: read pixels with
// qRed/qGreen/qBlue/qAlpha). Null, after logging, when it can't be allocated.
QImage CreateQuartzBitmap(std::uint32_t width, std::uint32_t height);

// MIME types of images that can come from the clipboard or a drop: JPEG, JPEG 2000, TIFF,
// GIF, PNG and BMP first, then every type that can be read (duplicates kept). Made once.
const QStringList& PasteboardImageTypes();

// The named images (KXImage::imageNamed) in the order of the names: an application image (resource
// ":/images/<name>.png"), or one of the platform's template images ("NSGoLeftTemplate",
// "NSGoRightTemplate", "NSStopProgressTemplate"); a name without an image gives the
// stop-progress template in its place.
QList<KXImage> ImagesFromNames(const QStringList& names);
