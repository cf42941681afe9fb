#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KXView.h"
#include "ZPDisplayImages.h"
#include "ZPEditControlView.h"

class ZPLibrary;
class ZPPhoto;

// The large view beside the thumbnail grid: the selected photo as rendered (crop and effects
// applied) with its caption in a translucent bubble, and the crop editor. While cropping it
// shows the whole unprocessed picture, darkens what lies outside the crop, draws a frame with
// eight round handles, lets the crop be moved or its edges and corners dragged, keeps the chosen
// print proportion, and shows a strip of four controls (accept, remove, flip tall/wide, cancel).
//
// Crops are in pixels of the picture as it is seen (EXIF orientation applied), origin top left,
// the same numbers thumbnails use. Nothing is decoded on the main thread: on selection the
// thumbnail shows at once, and a picture decoded on a worker at the view's size in device
// pixels replaces it. Nor is a header read there: a size the reference has not learnt yet is
// read on a worker, the thumbnail standing in until it comes.
class ZPImageView : public KXView, public EditControlDelegate {
  Q_OBJECT
 public:
  static constexpr double kMargin = 12;
  static constexpr double kDragZone = 27;
  static constexpr double kHandleReach = 9;
  static constexpr QSize kStripSize{200, 40};
  static constexpr double kStripBottomGap = 20;

  // What a drag moves: one horizontal and one vertical bit; ZoneMove moves the whole crop.
  enum Zone : std::uint64_t {
    ZoneLeft = 0x01,
    ZoneNoX = 0x02,
    ZoneRight = 0x04,
    ZoneTop = 0x10,
    ZoneNoY = 0x20,
    ZoneBottom = 0x40,
    ZoneMove = 0x22,
  };

  // Print sizes in inches, the width never smaller than the height; index 0 is the free crop.
  struct CropSize {
    double width;
    double height;
  };
  static constexpr int kCropSizeCount = 7;
  // The size of an index; a free crop (0 x 0) for 0 and for any index outside the table.
  static CropSize cropSize(qint64 index);

  // What the view asks of its window. Unset: accepting always goes through.
  struct Hooks {
    // Records the crop about to change (for undo); false refuses the change.
    std::function<bool(const std::shared_ptr<ZPPhoto>& photo)> recordCrop;
    // True while the window lays its panes out; a crop is not accepted meanwhile.
    std::function<bool()> layingOut;
  };

  explicit ZPImageView(QWidget* parent = nullptr);
  ~ZPImageView() override;

  void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  // The library whose photoSelected, photoChanged and normalizeEdits signals the view
  // follows. Null lets go of the photo without storing anything.
  void setLibrary(ZPLibrary* library);
  ZPLibrary* library() const { return m_library; }
  ZPEditControlView* controlView() const { return m_controlView; }

  // The photo to show (null: none). A crop being edited is stored first, and editing goes on
  // with the new photo.
  void photoWasSelected(const std::shared_ptr<ZPPhoto>& photo);
  const std::shared_ptr<ZPPhoto>& photo() const { return m_photo; }
  // Before commands that need a settled photo: a crop being edited is stored.
  void normalize();

  // Starts editing from the photo's stored crop, or (fromStored false, or none stored) from a crop
  // of the chosen proportion; the stored crop changes only when the edit is accepted. While the
  // picture's size is on its way, editing starts when it comes. Nothing starts while a save writes
  // over the photo's own file.
  void startCrop(bool fromStored = true);
  // keep: stores the crop being edited in the photo; otherwise removes the photo's crop. A crop
  // begun before the photo's file was written over (or replaced) is dropped instead: the editor
  // ends and nothing is stored.
  void acceptCrop(bool keep);
  void cancelCrop();
  void rotateCrop();
  bool isCropping() const { return m_cropping; }
  bool isPortrait() const { return m_portrait; }
  const QRectF& cropRect() const { return m_cropRect; }
  std::uint64_t trackZone() const { return m_trackZone; }
  // The photo's picture size in pixels (oriented); empty when unknown.
  QSizeF imageSize() const { return m_size; }

  // Where the picture is drawn; while cropping also the crop frame in view coordinates and the
  // scale (view points per picture pixel), else an empty frame and 0.
  QRectF imageRect(QRectF* cropFrame = nullptr, double* scale = nullptr) const;
  // Applies the proportion (height per width) to a candidate crop made by a drag of `zone`
  // from `previous`, inside `bounds`. False when it can't be kept (the dragged side is gone).
  static bool enforceCropAspect(QRectF& candidate, const QRectF& bounds, std::uint64_t zone, const QRectF& previous,
                                double heightPerWidth);
  // Signals the library's cropChanged for the photo shown (null when there is none).
  void updateDetail();

  // The picture drawn now (the display picture, or null while it is on its way).
  const QImage& displayImage() const { return m_display; }
  bool isDisplayRaw() const { return m_displayRaw; }
  // Whether the picture's size is being read or a picture decoded for the view.
  bool isLoading() const { return m_sizePending || m_loader.pendingToken() != 0; }
  // Whether the picture's size is being read (the thumbnail stands in meanwhile).
  bool isSizePending() const { return m_sizePending; }
  // Why the picture can't be shown ("Can't Load Image"); empty otherwise.
  bool loadFailed() const { return m_loadFailed; }
  const QString& loadError() const { return m_loadError; }
  // The caption bubble's rectangle, or empty when no bubble is drawn.
  QRectF captionBubbleRect() const;

  // Full-size pictures for printing and saving (decoded when asked, on the calling thread).
  QImage rawImage() const;
  QImage renderedImage() const;

  // The edit controls: accept, remove, flip, cancel.
  std::uint64_t numberOfControls() override { return 4; }
  std::int32_t controlForIndex(std::uint64_t index) override;
  QString toolTipForControlIndex(std::uint64_t index) override;
  void controlClicked(std::int32_t controlId) override;

 Q_SIGNALS:
  // The photo shown was drawn: its window looks whether its file changed since its picture was
  // made (one stat).
  void photoDrawn(const std::shared_ptr<ZPPhoto>& photo);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void observe();
  void disconnectLibrary();
  void notePhotoPointer(const void* pointer, bool effectsChanged);
  void placeStrip();
  QSize neededPixels() const;
  bool displaySatisfies(const QSize& pixels, bool raw) const;
  void refreshDisplay();
  void askForSize();
  void sizeArrived(quint64 asked, const QSizeF& size);
  void displayArrived(quint64 token, const ZPDisplayResult& result);
  QRectF fittedCrop() const;
  // The photo's crop fitted to the picture shown, as the pixels its rendering is cut to; empty
  // without a crop, or when it takes the whole picture.
  QRect storedCropPixels() const;
  QSizeF standInSize(const QSizeF& area) const;
  QRectF imageBounds() const { return QRectF(QPointF(0, 0), m_size); }
  void drawCropping(QPainter& painter, const QRectF& imageRect, const QRectF& frame);
  void updateCursor(const QPointF& point);
  void endEditing();

  ZPEditControlView* m_controlView = nullptr;
  ZPLibrary* m_library = nullptr;
  // To the library's notifier; cut when the view is given another library.
  std::vector<QMetaObject::Connection> m_libraryConnections;
  std::shared_ptr<ZPPhoto> m_photo;
  QString m_caption;
  QSizeF m_size;
  QRectF m_cropRect{0, 0, 0, 0};
  QPointF m_dragOffset;
  std::uint64_t m_trackZone = 0;
  bool m_cropping = false;
  quint64 m_cropFile = 0;     // the photo's file stamp when the crop being edited was started
  quint64 m_cropLanding = 0;  // when it was started, as saves over files are stamped (ZPFileRef::stampNow)
  // A crop being drawn that editing goes on with once the picture's size is known, and the size
  // of the picture it was drawn on (empty: none).
  QRectF m_resumeCrop;
  QSizeF m_resumeOn;
  bool m_portrait = false;

  Hooks m_hooks;
  ZPDisplayImageLoader m_loader;
  QImage m_display;
  bool m_displayRaw = false;
  QString m_displayKey;       // the cache key of the picture shown
  quint64 m_displayFile = 0;  // the photo's file stamp when that picture was asked for
  bool m_requestRaw = false;  // what the outstanding request asks for
  QSize m_requestPixels;
  QString m_requestKey;
  quint64 m_requestFile = 0;
  bool m_loadFailed = false;
  QString m_loadError;
  bool m_reasonAsked = false;  // the display loader was asked why the picture's size can't be read
  // The size read for the photo shown: the latest request counts, earlier answers are dropped.
  quint64 m_sizeRequest = 0;
  bool m_sizePending = false;
  bool m_cropWhenSized = false;  // startCrop() was asked for while the size was on its way
  bool m_cropFromStored = true;
};
