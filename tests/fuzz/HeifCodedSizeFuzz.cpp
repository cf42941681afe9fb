// fuzz-links: platform
// fuzz-corpus: corpus-metadata
// The coded picture size of a HEIF from arbitrary bytes: the file walk, the meta box's tables and
// the sequence parameter set read by themselves. No input may crash, hang, read past what it
// holds, or give a size that isn't a picture's.
#include "HeifCodedSize.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto checked = [](bool found, QSize picture) {
    if (found && (picture.width() <= 0 || picture.height() <= 0)) std::abort();
  };
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  QSize picture;
  checked(HeifCodedSize::read(&buffer, &picture), picture);
  if (buffer.pos() != 0) std::abort();  // the reader's position is kept
  picture = QSize();
  checked(HeifCodedSize::readMeta(bytes, &picture), picture);
  picture = QSize();
  checked(HeifCodedSize::spsPictureSize(bytes, &picture), picture);
  return 0;
}
