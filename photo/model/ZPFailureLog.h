#pragma once

#include <QString>

// Pictures the program could not make from an image file: a thumbnail, the image view's picture,
// a picture at a size (the preview, printing, e-mail), the file's image itself. Each is asked for
// again and again (every look at the grid, every selection, every step through the preview,
// every resize), and each answer would say the same: a file is logged once per kind of picture
// and reason in a run, and again only when the reason changes. Main thread or any other.
class ZPFailureLog {
 public:
  enum class Kind { Thumbnail, Display, Picture, Image };
  static void note(Kind kind, const QString& path, const QString& reason);
};
