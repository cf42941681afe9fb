#pragma once

#include <QColorSpace>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

// A copy of a photo is the photo: a file written from one (saved, e-mailed) carries the source
// file's Exif, XMP and IPTC, read and written through exiv2, with what the copy changed set
// right:
// - orientation "normal" (the copy's pixels are upright already);
// - the pixel size of the copy, wherever the metadata states one;
// - no preview or thumbnail of the old picture (Exif's, the maker note's, XMP's);
// - the colour space of the copy's pixels (their profile is the one the encoder wrote; the
//   source's profile and the tags that describe its pixel layout are not carried).
// The camera's dates, model, lens, exposure, GPS, captions and keywords stay as they were.
//
// A block the target format can't hold is left out and the others are still written; a PDF
// and a HEIC file carry none (exiv2 can't write them). Nothing here throws: exiv2's refusals
// are caught at the call and become the outcome, which the caller logs as one line (for many
// copies made together, one line for them all).
class ZPMetadataCopy {
 public:
  struct Outcome {
    bool exif = false;  // each block written into the target
    bool xmp = false;
    bool iptc = false;
    QStringList skipped;  // blocks the source had and the target didn't take, with the reason
    QString readFailure;  // why the source's metadata could not be read in full, or empty

    // What the copy lacks of its photo's metadata, in a few words ("XMP: the file's format can't
    // hold it"), or empty when it lacks nothing.
    QString lacking() const;
  };

  // Copies the metadata of the file at sourcePath into the image file at targetPath (written
  // in `format`, a KXImageWriter format code), whose pixels are `pixels` in `space`. A source
  // without metadata leaves the target untouched. Any thread; logs nothing of its own, and what
  // exiv2 says while it works names the copy (`copyName`, the name the target will take; the
  // target's path when empty).
  static Outcome copy(const QString& sourcePath, const QString& targetPath, std::uint32_t format, const QSize& pixels,
                      const QColorSpace& space, const QString& copyName = {});

  // The one log line for copies that lack some of their photos' metadata (each with the copy's
  // file name); none when every copy carries all of it.
  static void logLacking(const QList<QPair<QString, Outcome>>& copies);
};
