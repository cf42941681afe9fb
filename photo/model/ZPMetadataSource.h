#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

// What exiv2 reads a file's metadata from. exiv2 loads every tag's data whole and copies it at
// least twice more, so the layers and resources an image editor keeps in a TIFF beside the
// flattened picture (a 250 MB block cost a gigabyte and seconds at every look) are never handed
// to it: such a TIFF is read through a view in which its directories no longer name them (the
// file mapped privately, so only the pages exiv2 reads are loaded, with those directories
// written again in memory). Nothing the detail panel shows comes from them; the IPTC an editor
// keeps among its resources is read from there on its own (hiddenIptc). Any other file is
// handed over as it is.
//
// Before anything is handed over, the file must be a regular file and its chunks within what a
// picture needs (ImageChunks). exiv2 never opens the file by its name: it reads the very file
// that was looked at (mapped privately, so only the pages it reads are loaded), so nothing put
// under the name since (a named pipe that would hold a worker for ever) is ever opened. One
// source for one reader, on any thread.
class ZPMetadataSource {
 public:
  ZPMetadataSource();
  ~ZPMetadataSource();
  ZPMetadataSource(const ZPMetadataSource&) = delete;
  ZPMetadataSource& operator=(const ZPMetadataSource&) = delete;

  // False with *refusal set when the file (or the bytes) must not be handed to exiv2.
  bool openFile(const QString& path, QString* refusal);
  bool openData(const QByteArray& bytes, QString* refusal);

  // The image for exiv2 to read, after a successful open; it reads from this source, which must
  // outlive it. Throws what exiv2 throws.
  std::unique_ptr<Exiv2::Image> image() const;

  // The file's Exif, XMP and IPTC, as far as they can be read: the metadata pane and every copy
  // of a photo read them here, so a copy carries all the pane shows. exiv2 stops at the first
  // part of a file it refuses (a damaged colour profile before a camera's Exif) and keeps only
  // what came before it: a JPEG's Exif, XMP and IPTC segments are then read on their own, past
  // it, through all the segments before its picture (which ImageChunks has weighed). Nothing
  // here throws.
  struct Metadata {
    bool known = false;  // exiv2 knows the file's type; without it there is no metadata
    long width = 0;      // the picture's size as exiv2 tells it
    long height = 0;
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QStringList problems;  // what exiv2 said while it read, in its own words
    // The blocks the file holds that could not be read ("Exif: the reason").
    QStringList unread;
    // exiv2's reason when it refused a part of the file and what followed is not known (no
    // JPEG, or segments that can't be gone through); empty when nothing was left unread there.
    QString refused;
  };
  Metadata read() const;

  // Whether the editor's blocks are left out of what exiv2 reads, and how many bytes they take
  // (each byte once).
  bool leavesOutLayers() const;
  std::uint64_t layerBytes() const;

  // The IPTC record an image editor keeps among its resources (exiv2 reads it from there when
  // the file has no IPTC tag of its own, which the view no longer shows it): found by the
  // resources' headers and read alone. False with *reason set when there are resources but
  // their IPTC can't be read without the rest; true with nothing added when there is none.
  bool hiddenIptc(Exiv2::IptcData* iptc, QString* reason) const;

  // The bytes exiv2 reads when the file's blocks are left out (opaque).
  struct View;

  // The file mapped as it is (opaque).
  struct Mapping;

 private:
  // The bytes exiv2 reads (no copy: valid while the source lives).
  QByteArray bytes() const;

  QByteArray m_bytes;
  std::unique_ptr<Mapping> m_mapping;
  std::unique_ptr<View> m_view;
};
