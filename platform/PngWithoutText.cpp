/*
 * Presents a PNG file as a read-only device with its tEXt, zTXt and iTXt chunks left out, reading
 * every other byte from the source as it is asked for. The view is a list of pieces, each mapping
 * a stretch of view offsets to a stretch of the source; keep appends to it and walkOne extends it
 * one chunk header at a time, so reads and size walk only as far as they need. From a missing, cut
 * or oversized header, or IEND, the rest of the file is kept as it is.
 */
#include "PngWithoutText.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kPngWithoutTextSignature[] = "\x89PNG\r\n\x1a\n";

quint32 pngWithoutTextBig32(const char* b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

bool pngWithoutTextIsText(const char* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

bool pngWithoutTextReadAt(QIODevice* device, qint64 at, char* out, qint64 n) {
  return device->seek(at) && device->read(out, n) == n;
}

}  // namespace

std::unique_ptr<PngWithoutText> PngWithoutText::open(QIODevice* source, const QString& name) {
  // peek reads the signature without moving the source's position; a sequential source is refused
  // because every read seeks.
  if (!source || source->isSequential() || source->peek(8) != QByteArray(kPngWithoutTextSignature, 8)) return nullptr;
  return std::make_unique<PngWithoutText>(source, name);
}

PngWithoutText::PngWithoutText(QIODevice* source, const QString& name)
    : m_source(source), m_name(name), m_sourceSize(std::max<qint64>(source->size(), 0)) {
  keep(0, std::min<qint64>(8, m_sourceSize));
  // Unbuffered, so each read goes straight to readData.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void PngWithoutText::keep(qint64 from, qint64 length) const {
  if (length <= 0) return;
  // Pieces that continue each other in the source merge: the signature and IHDR make one 33-byte
  // piece; after a 40-byte tEXt at 33 is skipped, the chunk at 73 starts a new piece at view
  // offset 33.
  if (!m_pieces.empty() && m_pieces.back().from + m_pieces.back().length == from)
    m_pieces.back().length += length;
  else
    m_pieces.push_back({m_end, from, length});
  m_end += length;
}

bool PngWithoutText::walkOne() const {
  if (m_walked) return false;
  char head[8];
  // A chunk takes at least 12 bytes: length, type and CRC.
  if (m_next + 12 > m_sourceSize || !pngWithoutTextReadAt(m_source, m_next, head, 8)) {
    keep(m_next, m_sourceSize - m_next);
    m_walked = true;
    return false;
  }
  const quint32 length = pngWithoutTextBig32(head);
  const qint64 chunkEnd = m_next + 12 + qint64(length);
  // A chunk that reaches exactly the end of the file is kept with the rest, even a text chunk.
  if (length > 0x7FFFFFFFu || chunkEnd >= m_sourceSize || std::memcmp(head + 4, "IEND", 4) == 0) {
    // The end, or a chunk the file cuts short: the decoder reads the rest as it is.
    keep(m_next, m_sourceSize - m_next);
    m_walked = true;
    return false;
  }
  if (pngWithoutTextIsText(head + 4))
    m_skipped += chunkEnd - m_next;
  else
    keep(m_next, chunkEnd - m_next);
  m_next = chunkEnd;
  return true;
}

qint64 PngWithoutText::size() const {
  while (walkOne()) {
  }
  return m_end;
}

qint64 PngWithoutText::readData(char* data, qint64 maxSize) {
  const qint64 at = pos();
  if (maxSize <= 0) return 0;
  while (m_end < at + maxSize && walkOne()) {
  }
  // The piece holding `at`: the last one starting at or before it.
  auto piece =
      std::upper_bound(m_pieces.begin(), m_pieces.end(), at, [](qint64 value, const Piece& p) { return value < p.at; });
  // No piece starts at or before the offset only when there are no pieces, as with an empty
  // source.
  if (piece == m_pieces.begin()) return 0;
  --piece;
  qint64 done = 0;
  for (; piece != m_pieces.end() && done < maxSize; ++piece) {
    const qint64 into = at + done - piece->at;
    if (into >= piece->length) continue;
    const qint64 want = std::min(maxSize - done, piece->length - into);
    // Each piece needs its own seek, as consecutive pieces lie apart in the source; an error after
    // some bytes returns those bytes, and a short read ends the call.
    if (!m_source->seek(piece->from + into)) return done > 0 ? done : -1;
    const qint64 got = m_source->read(data + done, want);
    if (got < 0) return done > 0 ? done : -1;
    done += got;
    if (got < want) break;
  }
  return done;
}
