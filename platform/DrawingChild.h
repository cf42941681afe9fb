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
// can: its memory is limited (RLIMIT_DATA, and its resident memory is watched from here), its
// processor time too (RLIMIT_CPU), and this side ends it at a wall-clock deadline, when the
// picture is no longer wanted, or when the program quits; it dies with the program
// (PR_SET_PDEATHSIG). A drawing past its bound is refused with the reason, and the thread that
// asked is free again at once.
//
// The child opens no file: each drawing's text comes on its standard input after a request that
// gives the size wanted and the drawing's bounds, and it opens no file the drawing names. Its
// answer on its standard output is checked to the byte: a child that dies, says nothing, says too
// little or too much, or says something else is a refusal, never a picture.
//
// Starting the child costs some tens of milliseconds (most of it loading librsvg's libraries), so
// a few children stay and take drawing after drawing, each drawing under bounds of its own. A
// child is ended, and a fresh one started later, after any refusal, when its drawing is no longer
// wanted, and once its memory has grown. Any thread.
class DrawingChild {
 public:
  // What a drawing's text holds that what drawing it costs grows with.
  struct Contents {
    std::int64_t elements = 0;
    // The most pictures of the drawing's size one of its filters holds at once: its sources, the
    // result before and the one being made, and those it names for later. 0 without filters.
    int filterLayers = 0;
  };

  // The size of the drawing, as the child reads it. False with *error set.
  static bool measure(const QByteArray& text, const Contents& contents, QSize* size, QString* error);
  // The drawing drawn over exactly `size` pixels (premultiplied ARGB, transparent background).
  // Null with *error set.
  static QImage draw(const QByteArray& text, const Contents& contents, const QSize& size, QString* error);

  // What reading a drawing of `bytes` bytes of text and drawing it over a picture of `size`
  // pixels may cost in memory: what it needs at that size, no more than the machine's share.
  static std::int64_t memoryBound(std::int64_t bytes, const Contents& contents, const QSize& size);
  // The share of this machine's memory one drawing may take at most.
  static std::int64_t machineShare();
  // The processor time, in seconds, that reading and drawing it at `size` may take on this thread.
  static int secondsBound(const QSize& size);

  // While one stands on a thread, its drawings are pictures a person asked for at full size (a
  // copy saved or put on the clipboard): it shows its progress and can be cancelled, so its time
  // is generous, minutes of processor time rather than seconds.
  class FullSize {
   public:
    FullSize();
    ~FullSize();
    FullSize(const FullSize&) = delete;
    FullSize& operator=(const FullSize&) = delete;

   private:
    bool m_outer;
  };

  // What drawings of this thread are for: while `wanted` says no, a child drawing one is ended
  // and the drawing refused. Null: wanted as long as the program runs. ImageIO::ReadWhileWanted
  // sets it.
  static void setThreadWanted(const std::function<bool()>* wanted);

  // At quit: every drawing being drawn, and every one asked for later, is abandoned, except those
  // of a thread that keeps its drawings through the quit (a copy the user asked to save); the
  // children waiting for drawings are ended.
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

  // Ends the children waiting for drawings.
  static void endIdle();

  // The largest resident memory (KiB) a child reached while drawing, since the last call.
  static std::int64_t takePeakKb();

  // The drawing program for a program that isn't installed beside it (a test or a benchmark,
  // built in another folder); empty: the one beside the running program. Gives the one before.
  static QString setProgramForTests(const QString& path);
  // Every drawing's wall-clock deadline, in milliseconds, in place of its own (0: its own).
  static void setDeadlineForTests(int milliseconds);

  // The reasons a drawing past its bounds is refused with.
  static QString needsMoreMemory();
  static QString needsMoreTime();
  // What a drawing no longer wanted (or abandoned at quit) fails with.
  static QString noLongerWanted();

  // The child's side: zvphoto-draw's main().
  static int runChild(int argc, char** argv);
};
