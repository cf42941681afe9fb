#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ImageChunks.h"

// A TIFF as readers are to see it when its directories name the layers or resources an image
// editor keeps beside the flattened picture (ImageChunks::tiffBlocks): each directory that names
// one is given again without those entries, so no decoder or metadata reader loads a block
// (libtiff and exiv2 load every tag's data whole, and copy it again, when they read a
// directory: a 250 MB block cost a gigabyte at every look). Everything else reads as the file
// holds it, from the file itself, as it is asked for.
//
// The view is no file device: a decoder can't map the file and reach the blocks that way. Any
// thread; one view for one reader.
class TiffWithoutLayers : public QIODevice {
 public:
  // A directory written again without the blocks' entries: its bytes in the file from `at` on.
  struct Patch {
    qint64 at = 0;
    QByteArray bytes;
  };

  // The directories of the TIFF in `source` rewritten without the entries of `blocks`. False with
  // *reason set when a directory can't be read again, or when two rewritten directories overlap
  // (a hostile file whose entries would name a block again through the other).
  static bool patches(QIODevice* source, const std::vector<ImageChunks::TiffBlock>& blocks, std::vector<Patch>* out,
                      QString* reason);

  // Where the blocks lie in a file of `fileSize` bytes, each byte once: sorted, apart, within
  // the file.
  static std::vector<std::pair<std::uint64_t, std::uint64_t>> extents(const std::vector<ImageChunks::TiffBlock>& blocks,
                                                                      std::uint64_t fileSize);
  // What is said of a file that can't be read without its blocks, for the reason `why`.
  static QString refusal(const QString& why);

  // A view of `source` (open, random access, outliving the view) with `patches` laid over it;
  // `name` is the file's name for what readers say about it.
  TiffWithoutLayers(QIODevice* source, std::vector<Patch> patches, const QString& name);

  // Makes the view for a TIFF whose directories name editor blocks; null (and nothing set) for
  // any other file. Null with *reason set when the file can't be read without its blocks.
  static std::unique_ptr<TiffWithoutLayers> open(QIODevice* source, const QString& name, QString* reason);

  const QString& name() const { return m_name; }
  // The blocks the view leaves out, and their bytes together (each block once).
  std::uint64_t hiddenBytes() const { return m_hiddenBytes; }

  bool isSequential() const override { return false; }
  qint64 size() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QIODevice* m_source;
  std::vector<Patch> m_patches;
  QString m_name;
  std::uint64_t m_hiddenBytes = 0;
};
