#pragma once

#include "KXView.h"
#include "ZPEditControlView.h"
#include "ZPPhoto.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ZPFolder;
class ZPWindowContext;

// The view of the preview window: one photo of a list at a time, as large as the window allows
// (never enlarged) on black, with an eight-button strip of controls near the bottom that hides
// while the keyboard is used and comes back when the pointer moves over its place.
//
// Pictures are rendered and fitted to the view on a worker: stepping never waits for a decode.
// Until the picture of the photo on show arrives the view stays black; a picture that arrives
// for a photo no longer on show is dropped. At most one picture is in the making at a time, so
// holding an arrow key through large photos renders only the ones actually looked at.
class ZPPreview : public KXView, public EditControlDelegate {
  Q_OBJECT
 public:
  // Where a stepping command came from: the keyboard hides the strip, the strip does not.
  enum class Sender { Keyboard, Preview };

  explicit ZPPreview(QWidget* parent = nullptr);
  ~ZPPreview() override;

  // Keeps the folder, takes its own copy of the list and shows the first photo when there is one.
  void setPhotos(const ZPPhotoList& photos, ZPFolder* folder);
  void showPhoto(std::uint64_t index);

  const QImage& image() const { return m_image; }
  void setImage(const QImage& image);
  ZPPhoto* photo() const { return m_photo.get(); }
  ZPWindowContext* parentController() const { return m_parentController; }
  void setParentController(ZPWindowContext* controller);
  const ZPPhotoList& photos() const { return m_photos; }
  std::uint64_t currentIndex() const { return m_currentIndex; }
  std::uint64_t count() const { return m_count; }
  ZPEditControlView* controlView() const { return m_controlView; }
  // True while the picture of the photo on show is still being made.
  bool isWaitingForImage() const { return m_waiting; }
  // Why the photo on show has no picture ("Missing Image" says it under its title); empty while
  // it has one or none is known.
  const QString& missingReason() const { return m_reason; }

  // "<folder>  —  <file name without extension>  —  <n> of <count>[ — Marked]"
  static QString titleFor(const QString& folderName, const ZPPhoto* photo, std::uint64_t position, std::uint64_t count);
  QString windowTitleText() const;

  // Commands (the keys and the strip reach them).
  void moveLeft(Sender sender = Sender::Keyboard);
  void moveRight(Sender sender = Sender::Keyboard);
  void moveToBeginningOfDocument(Sender sender = Sender::Keyboard);
  void moveToEndOfDocument(Sender sender = Sender::Keyboard);
  void deleteBackward(Sender sender = Sender::Keyboard);
  void toggleMark();
  // Asks the library window to select the photo on show, then closes.
  void selectAndClose();
  void closeWindow();

  // EditControlDelegate
  std::uint64_t numberOfControls() override { return 8; }
  std::int32_t controlForIndex(std::uint64_t index) override;
  QString toolTipForControlIndex(std::uint64_t index) override;
  void controlClicked(std::int32_t controlId) override;

  // How the preview beeps; replaceable for tests (null: the system beep).
  static inline void (*beep)() = nullptr;
  // Waits until no picture is being made for any preview (tests, shutting down).
  static void waitForRenders();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(std::uint64_t index, Sender sender);
  bool refuseWhenEmpty();
  void hideStripFor(Sender sender);
  void placeStrip();
  void updateTitle();
  void requestImage();
  // Makes the picture of the photo on show, its size known (or unknowable).
  void renderImage();
  // A file changed (another program wrote it and its photos were brought to it): the photo on show
  // of it is made again.
  void fileChanged(const ZPFileRef* file);
  // `reason`: why the file gives no picture (empty when it gives one, or is lost).
  void imageArrived(const std::shared_ptr<ZPPhoto>& photo, const QImage& image, const QSize& fullSize,
                    const QSize& target, const QString& reason);
  QSize targetPixelSize() const;

  QPointer<ZPEditControlView> m_controlView;
  ZPWindowContext* m_parentController = nullptr;
  ZPPhotoList m_photos;
  ZPFolder* m_folder = nullptr;
  std::shared_ptr<ZPPhoto> m_photo;
  QImage m_image;
  QSize m_imageFullSize;  // the rendering's own size, which the fitting never exceeds
  QString m_reason;       // why the photo on show has no picture
  std::uint64_t m_currentIndex = 0;
  std::uint64_t m_count = 0;
  std::uint32_t m_undoID = 0;
  bool m_waiting = false;      // the photo on show has no picture yet
  bool m_inFlight = false;     // a picture is being made
  QSize m_renderedFor;         // the pixel size the picture on show was fitted to
  bool m_renderAgain = false;  // the file on show changed while its picture was being made
  QMetaObject::Connection m_fileChanges;
  // The serial of the photo on show, read by the worker making a picture to learn whether it is
  // still wanted (0: nothing is).
  std::shared_ptr<std::atomic<std::uint64_t>> m_wanted = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t m_serial = 0;
};
