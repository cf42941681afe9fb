#pragma once

#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

// A PNG as decoders are to see it: without its text chunks (tEXt, zTXt, iTXt). Qt's PNG reader
// loads every text chunk whole and hands it on as the image's text, copied and widened on the
// way, so a few megabytes of text cost many times their size at every look, although nothing
// that shows, edits or saves a picture uses them (metadata is read by its own reader). Every
// other chunk reads as the file holds it, from the file itself, as it is asked for; the file's
// chunks are walked as far as the decoder goes and no further, one header at a time.
//
// Any thread; one view for one reader.
class PngWithoutText : public QIODevice {
 public:
  // Makes the view for a PNG (told by its signature); null for any other file. `source` is open,
  // random access and outlives the view; `name` is the file's name for what readers say about it.
  static std::unique_ptr<PngWithoutText> open(QIODevice* source, const QString& name);

  PngWithoutText(QIODevice* source, const QString& name);

  const QString& name() const { return m_name; }
  // The bytes of the text chunks passed over so far.
  qint64 skippedBytes() const { return m_skipped; }

  bool isSequential() const override { return false; }
  // Walks every chunk to the end of the file.
  qint64 size() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // A stretch of the view: `length` bytes at `at` that the file holds at `from`.
  struct Piece {
    qint64 at = 0;
    qint64 from = 0;
    qint64 length = 0;
  };

  // Looks at the next chunk's header: a text chunk is passed over, any other chunk joins the
  // view. False once the rest of the file is in the view (the end chunk, a damaged or cut
  // chunk: the decoder sees those as they are).
  bool walkOne() const;
  void keep(qint64 from, qint64 length) const;

  QIODevice* m_source;
  QString m_name;
  qint64 m_sourceSize = 0;
  mutable std::vector<Piece> m_pieces;
  mutable qint64 m_next = 8;  // where the next chunk not looked at starts in the file
  mutable qint64 m_end = 0;   // the view's length so far
  mutable qint64 m_skipped = 0;
  mutable bool m_walked = false;
};
