#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ZPPhoto.h"

class QObject;

// The model's one request for a photo's picture. Whatever uses a photo's picture (a saved copy,
// the clipboard, a print, a mail) asks here and repeats none of these steps; for each photo:
// - an edit in progress is settled first (a crop being drawn is accepted: normalizeEdits);
// - a file flagged lost is looked for again (it may be back);
// - the file's freshness is checked: a file another program changed since its pictures were made
//   is brought to its photos (freshen);
// - a pixel size never learnt is read, on the header worker (the main thread never waits on a
//   file, and quitting never waits for the read);
// - the crop is fitted to the picture the file holds (ZPPhoto::cropOnPicture).
// The answer, on the main thread, is the photo ready to render: its picture is of the file as it
// is now, its crop fitted and its rendered size known; or why its picture can't be had.
class ZPPictureRequest {
 public:
  struct Answer {
    enum class Failure { None, Lost, Unreadable };
    std::shared_ptr<ZPPhoto> photo;
    Failure failure = Failure::None;
    // The rendered size (crop, orientation and effects); known when the picture can be had.
    QSize size;
    bool ready() const { return failure == Failure::None; }
    // The name of the photo's file, as the alerts name it.
    QString fileName() const;
    // Why the picture can't be had, in the alerts' words: "The image file "name" is lost." or
    // "The image file "name" can't be read."; empty when it can.
    QString reason() const;
  };
  using Done = std::function<void(const std::vector<Answer>& answers)>;

  // Answers for the photos, in their order, always by queued call on the main thread; dropped
  // when `context` is given and has gone by then. Main thread.
  static void request(const ZPPhotoList& photos, Done done, QObject* context = nullptr);

  // The freshness step alone, for what draws pictures as it goes (the grid's cells, the image
  // view, a preview, a comparison): the photos whose files another program changed since their
  // pictures were made (one stat each) are brought to the files as they are now: what was decoded
  // of the old file is dropped at once, so a picture made for them from here on is of the file as
  // it is; the new size is read on the header worker and a crop of a picture of another size is
  // fitted to the new one (ZPSaveImage::fileChangedOutside), which marks the library changed
  // unless it is locked. A change of status alone has the bytes compared first. `then`, when
  // given, runs on the main thread once every change found (by this call or one still on its
  // way) has been brought, at once when there was none. Main thread.
  static void freshen(const ZPPhotoList& photos, std::function<void()> then = {});
};
