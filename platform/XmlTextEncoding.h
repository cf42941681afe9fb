#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The text of an XML document as UTF-8, whatever encoding it starts with or declares: UTF-8
// (with or without a byte-order mark), UTF-16 and UTF-32 in either byte order (told by a
// byte-order mark, or without one by the units of its first character, "<" or white space, as
// XML tells them), or the encoding its declaration names (encoding="..."), which the system's
// converter knows. The declaration of the result names UTF-8, so whoever reads the result reads
// exactly the characters counted in it: a "<" is counted as the character it is, not as a byte.
// A text that doesn't begin as XML does (white space, then "<") is refused: what a reader would
// make of it is not what was counted.
// One object reads one document, in pieces; any thread, one at a time.
class XmlTextEncoding {
 public:
  // What of a document's start tells its encoding: a byte-order mark, the first character's
  // units and the whole declaration must lie within it.
  static constexpr qsizetype kHeadBytes = 4096;

  XmlTextEncoding();
  ~XmlTextEncoding();
  XmlTextEncoding(const XmlTextEncoding&) = delete;
  XmlTextEncoding& operator=(const XmlTextEncoding&) = delete;

  // Takes the next bytes of the document (`last`: the document ends after them) and appends
  // what they make in UTF-8 to *utf8; the first kHeadBytes are held until the encoding is told.
  // False with *reason set (a clause: "its text is not valid UTF-16LE") when the text can't be
  // read; no more may be taken then.
  bool decode(QByteArrayView bytes, bool last, QByteArray* utf8, QString* reason);

  // The whole document in place as UTF-8. A result longer than `maxBytes` is cut just past the
  // bound, for the caller to refuse. A document in UTF-8 is handed back as it is (without a
  // byte-order mark). False with *reason set as decode() says.
  static bool toUtf8(QByteArray* text, std::int64_t maxBytes, QString* reason);

  // The ASCII characters `head` (a file's first bytes) opens with, after any byte-order mark,
  // read in the units its first bytes show ("<?xml" of a text in UTF-16 or UTF-32 as well): what
  // tells a document's kind by its opening. Ends before the first other character.
  static QByteArray asciiOpening(QByteArrayView head);

 private:
  bool start(QByteArray* utf8, QString* reason);
  bool convert(QByteArrayView bytes, bool last, QByteArray* utf8, QString* reason);
  bool checkOpening(const QByteArray& utf8, qsizetype from, QString* reason);

  QByteArray m_held;  // what was taken before the encoding was told, or of a character cut
  QByteArray m_name;  // the converter's name of the encoding; empty: UTF-8 as it is
  void* m_converter = nullptr;
  bool m_started = false;
  bool m_opened = false;  // the first character that is not white space was seen, and is "<"
  bool m_failed = false;
};
