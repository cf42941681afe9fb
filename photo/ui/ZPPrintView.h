#pragma once

#include "KXJobProgress.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "ZPPhoto.h"

class KXJobProgress;
class QPainter;
class QPrinter;
class QWidget;
struct ZPPrintSettings;

// Lays photos out on printed pages and draws them: a proof sheet of many small pictures, one
// photo per page (or, with a chosen crop size, as many prints of that size as fit), or a fixed
// number of photos per page. Every length is in points over the printer's printable area, with
// the origin at its top-left corner and y growing downward.
//
// Printing renders the photos off the main thread, one at a time, each at the pixel size its
// place on the page needs (decoded at a reduced scale), so a sheet of many large photos never
// holds or embeds full-size pictures. The preview draws the photos' thumbnails instead.
class ZPPrintView : public QObject {
  Q_OBJECT
 public:
  // Layout codes.
  static constexpr qint64 kProofSheet = -1;
  static constexpr qint64 kFillPage = 0;
  // Gutter between cells, and the proof sheet's extra spacing, in points.
  static constexpr double kGutter = 18;
  static constexpr double kProofSpacing = 108;
  static constexpr double kProofPitch = 126;
  // Pictures are sent to the printer at most this many pixels per inch: finer detail can't be
  // seen on paper and would only make print jobs huge.
  static constexpr double kMaxImageDpi = 300;

  // The outcome of laying out a page.
  struct Layout {
    QSizeF page;             // pw x ph
    qint64 printLayout = 0;  // the layout code in effect (unknown codes read as fill page)
    quint64 columnCount = 0;
    quint64 rowCount = 0;
    quint64 photosPerPage = 0;  // always the cells a page holds
    quint64 totalPages = 0;
  };
  // Lays out `photoCount` photos on pages of `page` points with the layout code and crop size.
  static Layout layoutFor(const QSizeF& page, qint64 printLayout, qint64 cropSizeIndex, quint64 photoCount);

  // One cell of a page: the photo's index in the job and its rectangle on the page.
  struct Cell {
    quint64 index = 0;
    QRectF rect;
  };
  // The cells of page p (0-based) that hold photos, row by row, left to right. pageRect is the
  // page's rectangle (its origin is where the cells start).
  static std::vector<Cell> cellsForPage(const Layout& layout, const QRectF& pageRect, quint64 page, quint64 photoCount);

  // The size a photo prints at before fitting: its rendered pixels taken as points, or, when a
  // crop size is chosen and the photo's crop fits it, the crop size (72 points an inch) in the
  // photo's orientation. Empty when the photo's size is unknown.
  static QSizeF printSize(const QSize& renderedPixels, bool cropFits, qint64 cropSizeIndex);

  // Where a photo of `size` points goes in a cell. A turned photo is drawn a quarter turn
  // clockwise. `rect` is the area it covers on the page; `drawSize` the size it is drawn at
  // before turning (rect's size swapped when turned). A side that fitting would bring below one
  // point is drawn one point wide, so that even a picture of 1 x 100,000 pixels prints.
  struct Placement {
    QRectF rect;
    QSizeF drawSize{0, 0};
    bool turned = false;
  };
  static Placement placePhoto(const QSizeF& size, const QRectF& cell, bool proofSheet);

  // The pixel size a picture needs to be drawn at drawSize points on a device of `dpi`
  // (capped at kMaxImageDpi), at least 1 x 1.
  static QSize pixelsFor(const QSizeF& drawSize, double dpi);

  explicit ZPPrintView(QObject* parent = nullptr);
  ~ZPPrintView() override;

  const ZPPhotoList& photos() const { return m_photos; }
  void setPhotos(ZPPhotoList photos) { m_photos = std::move(photos); }

  // The page area of the printer (points, origin 0, 0) and the layout for the photos with the
  // given print settings; sets pageRect, pageScale and the counts. Answers the number of pages.
  quint64 knowsPageRange(QPrinter* printer, const ZPPrintSettings& settings);
  QRectF rectForPage(quint64 page) const;
  const QRectF& pageRect() const { return m_pageRect; }
  double pageScale() const { return m_pageScale; }
  quint64 photosPerPage() const { return m_layout.photosPerPage; }
  quint64 totalPages() const { return m_layout.totalPages; }
  quint64 columnCount() const { return m_layout.columnCount; }
  quint64 rowCount() const { return m_layout.rowCount; }
  const Layout& layout() const { return m_layout; }

  // Draws every page of the preview: the photos' thumbnails where their prints go (a grey
  // frame while a thumbnail is on its way). Synchronous; no image file is read.
  void drawPreview(QPrinter* printer);

  // Prints the photos of the pages in the printer's page range. Pictures are rendered on a
  // worker, one at a time, and drawn as they arrive; `done` hears whether the job was printed. A
  // photo whose file is lost or unreadable is left out and takes no place: the photos that print
  // fill the cells in order, so no page is empty; a job without photos, or whose photos all fail,
  // prints no page and fails. With a progress window (shown once the job has run for a moment,
  // never after it ended), Cancel stops the job (and fails it).
  void print(QPrinter* printer, std::function<void(bool ok)> done, QWidget* progressParent = nullptr);
  bool isPrinting() const { return m_printing != nullptr; }
  // Whether the last print went through all its photos (it was neither cancelled nor stopped by
  // the printer), whether or not any of them printed.
  bool lastJobCompleted() const { return m_completed; }
  // How long a job runs before its progress window shows, in milliseconds (every job's rule).
  static constexpr int kProgressDelayMs = KXJobProgress::kDelayMs;

  // Photos drawn by the last print, and pictures that could not be rendered.
  int printedPhotoCount() const { return m_printedPhotos; }
  int failedPhotoCount() const { return m_failedPhotos; }
  // The file names of the photos the last print left out, in print order.
  const QStringList& leftOutNames() const { return m_leftOutNames; }
  // The largest picture (in pixels) the last print sent to the printer.
  QSize largestPrintedImage() const { return m_largestImage; }

  // Draws a picture into a placement (turned when it says so) and, with crop marks on, the
  // marks at the corners of what it covers.
  static void drawImage(QPainter& painter, const QImage& image, const Placement& placement, bool cropMarks);

 private:
  struct PrintState;
  void printNext();
  // Draws a picture of `size` points into the next free cell, beginning the printer or a new page
  // as needed. False when the printer refused (the job has then ended).
  bool placePicture(const QImage& image, const QSizeF& size);
  void finishPrint(bool ok);

  ZPPhotoList m_photos;
  QRectF m_pageRect;
  double m_pageScale = 1;
  Layout m_layout;
  std::unique_ptr<PrintState> m_printing;
  int m_printedPhotos = 0;
  int m_failedPhotos = 0;
  QStringList m_leftOutNames;
  QSize m_largestImage;
  bool m_completed = false;
};
