#pragma once

#include "ZPPhoto.h"

#include <functional>

class QObject;
class QWidget;

// A command that needs the sizes of its photos (printing lays out its pages by them, the effect
// editor draws its position pads by them) waits for those never learnt, read on the header
// worker: the window never waits on a file, which for a drawing whose opening doesn't say its
// size means building it. A progress window holds the window once the wait has lasted
// KXJobProgress::kDelayMs.
class ZPSizeWait {
 public:
  // Calls `then` on the main thread once every photo's size is known, or found unknowable (a lost
  // file, a header that can't be read): at once when all are known already. Dropped when
  // `context` has gone by then.
  static void whenMeasured(const ZPPhotoList& photos, QWidget* window, QObject* context, std::function<void()> then);
};
