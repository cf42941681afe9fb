#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What exiv2 reads a file's metadata from. exiv2 loads every tag's data whole and copies it at
// least twice more, so what a file carries beyond its metadata is never shown to it:
// - the layers and resources an image editor keeps in a TIFF beside the flattened picture (a
//   250 MB block cost a gigabyte and seconds at every look): the directories that name them are
//   written again without them, and the IPTC an editor keeps among its resources is read from
//   there on its own (hiddenIptc);
// - a TIFF's later pages: exiv2 takes the second page's strips for a thumbnail and copies them
//   (a scan's second page cost four times its size), so it sees the first page alone. Nothing the
//   detail panel shows or a copy carries comes from the later pages.
//
// Before anything is handed over, the file must be a regular file and what a metadata reader
// loads of it within what a picture needs (ImageChunks, the maker note's entries included).
// exiv2 never opens the file by its name (it would map a TIFF, and wait for ever on a named pipe
// put in its place meanwhile): the bytes it reads are read from the very file that was looked
// at, into memory of the source's own, and only those a metadata reader goes through (the
// picture's own data stays unread). No part of the file is mapped, so a file shortened or
// rewritten by another program while it is read gives a read error (openFile refuses it), never
// a signal. One source for one reader, on any thread.
class ZPMetadataSource {
 public:
  ZPMetadataSource();
  ~ZPMetadataSource();
  ZPMetadataSource(const ZPMetadataSource&) = delete;
  ZPMetadataSource& operator=(const ZPMetadataSource&) = delete;

  // False with *refusal set when the file (or the bytes) must not be handed to exiv2, or when
  // the file changed while its bytes were read.
  bool openFile(const QString& path, QString* refusal);
  bool openData(const QByteArray& bytes, QString* refusal);

  // Called with the path once the file is open and weighed, before the bytes exiv2 reads are
  // taken from it, on the reading thread: a test shortens the file there, as another program
  // would. Empty: none.
  using ReadHook = std::function<void(const QString& path)>;
  static void setReadHookForTesting(ReadHook hook);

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

  // The bytes exiv2 reads (opaque).
  struct View;

 private:
  // Weighs the open `device` and reads what exiv2 needs of it into the view.
  bool take(QIODevice* device, const QString& path, QString* refusal);
  // The bytes exiv2 reads (no copy: valid while the source lives).
  QByteArray bytes() const;
  // Whether they begin like a drawing (SVG, plain or compressed).
  bool holdsDrawing() const;

  QByteArray m_bytes;                   // the bytes openData was given
  std::unique_ptr<QIODevice> m_device;  // the file or those bytes, open for hiddenIptc
  std::unique_ptr<View> m_view;
};
