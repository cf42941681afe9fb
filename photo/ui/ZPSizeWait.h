#pragma once

#include "ZPPhoto.h"

#include <functional>

class QObject;
class QWidget;

// A command that needs the pictures of its photos and their sizes (printing lays out its pages by
// them, the effect editor draws its position pads by them) asks the model's one request for them
// (ZPPictureRequest: files as they are now, crops fitted, sizes known) and waits for its answer:
// the window never waits on a file, which for a drawing whose opening doesn't say its size means
// building it. A progress window holds the window once a wait for sizes never learnt has lasted
// KXJobProgress::kDelayMs.
class ZPSizeWait {
 public:
  // Calls `then` on the main thread once the model has answered for every photo (its size known,
  // or found unknowable: a lost file, a header that can't be read). Dropped when `context` has
  // gone by then.
  static void whenMeasured(const ZPPhotoList& photos, QWidget* window, QObject* context, std::function<void()> then);
};
