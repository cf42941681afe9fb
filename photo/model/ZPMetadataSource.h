#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace Exiv2 {
class Image;
class IptcData;
}  // namespace Exiv2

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
// picture needs (ImageChunks). One source for one reader, on any thread.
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

 private:
  QString m_path;
  QByteArray m_bytes;
  std::unique_ptr<View> m_view;
};
