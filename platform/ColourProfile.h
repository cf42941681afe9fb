#pragma once

#include <QByteArray>
#include <QImage>
#include <QPagedPaintDevice>

class QColorSpace;
class QIODevice;

// Colour management for images coming from and going to files. Everything the program draws,
// analyses, prints or writes works in sRGB: an image is converted once, right after it is
// decoded (at the size it was decoded at), and written files say which space they are in, so
// other programs show them as we do.
class ColourProfile {
 public:
  // Converts a freshly decoded image to sRGB in place. An image without a colour space (no
  // embedded profile, or one that could not be read) is taken as sRGB and tagged so. When
  // `source` is given (the device it was decoded from, seekable) and the image came without a
  // colour space, the device is checked for an embedded profile the decoder refused; that is
  // logged once per run, and the image is used as sRGB all the same.
  static void toSRgb(QImage* image, QIODevice* source = nullptr);

  // The colour space an ICC profile describes; invalid when the profile is damaged, hostile or
  // of a kind that can't be used (which is logged once per run).
  static QColorSpace fromIcc(const QByteArray& icc);

  // The image as it should be encoded: untagged images are tagged sRGB (they are sRGB), so every
  // written file carries its profile. Shares the pixels; `image` must outlive the result.
  static QImage taggedForWriting(const QImage& image);

  // Makes a PDF writer or a printer declare that its colours are sRGB (an output intent with the
  // sRGB profile), so images drawn into it keep their colours instead of becoming raw numbers.
  // The archival PDF form is the only one in which the writer embeds an output intent.
  template <class PdfDevice>
  static void declareSRgb(PdfDevice* device) {
    if (device) device->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  }

  // Whether the bytes at the start of the device (JPEG or PNG) embed a colour profile. The
  // device's position is kept.
  static bool embedsProfile(QIODevice* device);

  // Logs, once per run, that a colour profile could not be used and the image is shown as sRGB.
  static void noteUnreadableProfile();

  // Keeps the decoders' own per-image complaints about profiles out of the log: a damaged
  // profile is reported once, by noteUnreadableProfile.
  static void quietDecoderWarnings();
};
