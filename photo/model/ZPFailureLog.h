#pragma once

#include <QString>

// Pictures the program could not make from an image file: a thumbnail, the image view's picture.
// Each is asked for again and again (every look at the grid, every selection, every resize of
// the view), and each answer would say the same: a file is logged once per kind of picture and
// reason in a run, and again only when the reason changes. Main thread or any other.
class ZPFailureLog {
 public:
  enum class Kind { Thumbnail, Display };
  static void note(Kind kind, const QString& path, const QString& reason);
};
