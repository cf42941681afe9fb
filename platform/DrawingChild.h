#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

// A drawing (SVG) read and drawn by the drawing program, zvphoto-draw, a child process of this
// one. What librsvg spends on a drawing depends on what the drawing holds, not on its size in
// bytes (a filter of a million octaves, fifty chained blurs of a large picture, references of
// references), and librsvg can be neither interrupted nor held to a bound from inside. A child
// can: its memory is limited (RLIMIT_DATA), its processor time too (RLIMIT_CPU), and this side
// ends it at a wall-clock deadline, when the picture is no longer wanted, or when the program
// quits; it dies with the program (PR_SET_PDEATHSIG). A drawing past its bound is refused with
// the reason, and the thread that asked is free again at once.
//
// The child is started with no file of its own: the drawing's text comes on its standard input,
// the size wanted and its bounds as arguments, and it opens no file the drawing names. Its answer
// on its standard output is checked to the byte: a child that dies, says nothing, says too little
// or too much, or says something else is a refusal, never a picture.
//
// Each picture of a drawing costs a start of the child (some tens of milliseconds, most of it
// loading librsvg's libraries), and one more where the drawing's opening doesn't settle its size;
// it is drawn with the bounds its text, its elements and the picture asked for warrant. Any thread.
class DrawingChild {
 public:
  // The size of the drawing, as the child reads it. False with *error set.
  static bool measure(const QByteArray& text, std::int64_t elements, QSize* size, QString* error);
  // The drawing drawn over exactly `size` pixels (premultiplied ARGB, transparent background).
  // Null with *error set.
  static QImage draw(const QByteArray& text, std::int64_t elements, const QSize& size, QString* error);

  // What reading a drawing of `elements` elements and `bytes` bytes of text may cost in memory,
  // and drawing it over a picture of `size` pixels on top of that.
  static std::int64_t memoryBound(std::int64_t bytes, std::int64_t elements, const QSize& size);
  // The processor time, in seconds, that reading and drawing it at `size` may take.
  static int secondsBound(const QSize& size);

  // What drawings of this thread are for: while `wanted` says no, a child drawing one is ended
  // and the drawing refused. Null: wanted as long as the program runs. ImageIO::ReadWhileWanted
  // sets it.
  static void setThreadWanted(const std::function<bool()>* wanted);

  // At quit: every drawing being drawn, and every one asked for later, is abandoned, except those
  // of a thread that keeps its drawings through the quit (a copy the user asked to save).
  static void abandonAll();
  class KeepThroughQuit {
   public:
    KeepThroughQuit();
    ~KeepThroughQuit();
    KeepThroughQuit(const KeepThroughQuit&) = delete;
    KeepThroughQuit& operator=(const KeepThroughQuit&) = delete;

   private:
    bool m_outer;
  };

  // The largest resident memory (KiB) a child reached, of those that ended since the last call.
  static std::int64_t takePeakKb();

  // The drawing program a test puts in place of the real one (empty: the real one).
  static void setProgramForTests(const QString& path);

  // The reasons a drawing past its bounds is refused with.
  static QString needsMoreMemory();
  static QString needsMoreTime();
  // What a drawing no longer wanted (or abandoned at quit) fails with.
  static QString noLongerWanted();

  // The child's side: zvphoto-draw's main().
  static int runChild(int argc, char** argv);
};
