/*
 * Reads what an image file's header tells: the format from its leading bytes and size, a TIFF's
 * layer bytes from its directories, then the pixel size through ImageIO once the file is closed.
 */
#include "ZPFileHeader.h"

#include "ImageChunks.h"
#include "ImageIO.h"
#include "ImageSignature.h"
#include "RegularFile.h"
#include "TiffWithoutLayers.h"

#include <algorithm>
#include <vector>

ZPFileHeader ZPFileHeader::read(const QString& path) {
  ZPFileHeader header;
  {
    RegularFile file(path);
    // A file that can't be opened gives an empty header: no format, no size, no layer bytes.
    if (!file.openForReading()) return header;
    header.format = ImageSignature::format(file.peek(ImageSignature::kBytes), file.size());
    if (header.format == "tiff") {
      // The blocks as the directories describe them: sizes and offsets only.
      std::vector<ImageChunks::TiffBlock> layers = ImageChunks::tiffBlocks(&file);
      std::erase_if(layers,
                    [](const ImageChunks::TiffBlock& block) { return block.tag != ImageChunks::kTiffLayersTag; });
      // A negative file size counts as 0; each extent adds its end minus its start.
      for (const auto& [from, to] : TiffWithoutLayers::extents(layers, std::uint64_t(std::max<qint64>(file.size(), 0))))
        header.layerBytes += to - from;
    }
  }
  QSize size;
  if (ImageIO::readSize(path, &size)) header.size = size;
  return header;
}
