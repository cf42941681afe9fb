#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>

// Drawings refused for what they would cost, remembered for as long as the program runs. A
// drawing past its memory or time bound is refused after its child spent the whole bound on it
// (seconds of processor time, hundreds of megabytes); asked for again, at a size no smaller and
// under bounds no larger, it would only be refused again. Such a request is answered at once,
// with the same reason, as long as the drawing's text is what it was: a file changed by another
// program is a new drawing and is tried afresh. Only refusals for cost are kept: a drawing no
// longer wanted, or one its child failed on for another reason, is tried again when asked for.
// Any thread.
class DrawingRefusals {
 public:
  // What a drawing is asked for: its picture's size and the bounds it is drawn under.
  struct Ask {
    QSize size;
    std::int64_t memory = 0;  // bytes
    std::int64_t seconds = 0;
  };

  // How many refusals are kept (the oldest goes first); each is a few dozen bytes.
  static constexpr int kKept = 256;

  // Whether a drawing of this text was refused for a request that this one can't do better
  // than; *reason then says why, as the refusal said it.
  static bool refused(const QByteArray& text, const Ask& ask, QString* reason);
  // Keeps a refusal of the drawing for `ask`, when `reason` is a refusal for cost.
  static void remember(const QByteArray& text, const Ask& ask, const QString& reason);
  // Forgets every refusal (tests).
  static void clear();
};
