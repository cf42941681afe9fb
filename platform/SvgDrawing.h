#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

#include "DrawingChild.h"

class QIODevice;

// A scalable drawing (SVG, or SVG compressed with gzip) drawn from its own bytes alone: no other
// file is ever opened for it. A drawing may name other files (a picture in an <image>, a style
// sheet, another drawing, an XML entity or include); Qt's drawing engine opens them even when it
// is handed bytes, so a drawing that names itself reads itself for ever, one that names a named
// pipe waits for ever, and one that names a picture of the user's carries that picture into
// every copy made of it. Here the drawing is read by librsvg without a location of its own, which
// loads nothing it names: what it names is left out, and only pictures held in the drawing itself
// (data: addresses) are drawn.
//
// What is read is bounded: the file, and a compressed drawing once inflated, may not exceed
// kMaxBytes, and a drawing of more than kMaxElements elements is refused before librsvg builds
// it (librsvg keeps a few kilobytes for every element: a 22 MB drawing of 374,000 small squares
// took more than 800 MB, where its picture takes 16). What drawing it costs is bounded too,
// whatever it holds: librsvg reads and draws it in a child process held to a memory and a time
// bound (DrawingChild), and a drawing past them is refused with the reason. Any thread; each
// object is used by one thread at a time.
class SvgDrawing {
 public:
  // No drawing a person keeps as a photo comes near this; XML of that size takes seconds to read.
  static constexpr std::int64_t kMaxBytes = std::int64_t(64) << 20;
  // A detailed map or plot stays below this; built, it costs librsvg a few hundred megabytes.
  static constexpr std::int64_t kMaxElements = 100'000;
  // What readSize() reads at most before the root element has opened: a drawing's opening (its
  // declaration, comments, document type) is a few kilobytes.
  static constexpr std::int64_t kMaxOpeningBytes = std::int64_t(1) << 20;

  SvgDrawing();
  ~SvgDrawing();
  SvgDrawing(const SvgDrawing&) = delete;
  SvgDrawing& operator=(const SvgDrawing&) = delete;

  // Whether a reader's name of a format ("svg", "svgz") is a drawing's.
  static bool isDrawingFormat(const QByteArray& format);

  // From now on, drawings of this process are read and drawn by librsvg in this process: for the
  // drawing program itself, and for a fuzz target that drives librsvg.
  static void drawInThisProcess();

  // Reads the drawing the device holds from its start to its end (the device must be open and
  // random access; it is read in pieces, so a device that stops giving bytes stops the read).
  // False with *error set when it can't be read, is not a drawing, is too large or doesn't say
  // how large it is to be drawn. Drawn in a child, a drawing whose opening settles its size is
  // built only by render(): one damaged further on is refused there, with the same reason.
  bool load(QIODevice* device, QString* error = nullptr);

  // The size load() would give, read from the drawing's opening alone (the width, height and
  // view box of its root <svg> element) without building the drawing, so learning the size of a
  // large drawing costs no more than that of a photo. An opening that doesn't settle the size (no
  // view box beside a size given as a part of the page, units that depend on the drawing's
  // styles) has the drawing loaded for it. False with *error set when the drawing can't be read:
  // a hostile opening (entities that expand beyond reason, an element or attribute longer than
  // kMaxOpeningBytes, no root element) is refused as soon as it shows.
  static bool readSize(QIODevice* device, QSize* size, QString* error = nullptr);

  // The size the drawing declares, in whole pixels (parts dropped, at least one); valid after
  // load(). A size beyond what an int holds is given as the largest one.
  QSize size() const { return m_size; }

  // The drawing drawn over exactly `size` pixels (stretched as need be), premultiplied ARGB with
  // a transparent background. Null with *error set when the picture can't be made.
  QImage render(const QSize& size, QString* error = nullptr) const;

 private:
  void release();

  struct Handle;
  std::unique_ptr<Handle> m_handle;   // in this process
  QByteArray m_text;                  // in a child: the drawing's text, inflated
  DrawingChild::Contents m_contents;  // in a child: what its cost grows with
  QSize m_size;
  bool m_large = false;  // what librsvg took for it is worth handing back to the system
};
