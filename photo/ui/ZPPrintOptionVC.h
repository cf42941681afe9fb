#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QPrinter;
class QPrintPreviewWidget;

// The "Zarvo Photo" tab of the print dialog: the page layout (proof sheet, fill page, or a
// number of photos per page), the crop-marks switch and a live preview of the pages. Both
// choices are remembered ("zvphoto.printLayout", "zvphoto.cropMarks") and the preview follows
// them at once.
class ZPPrintOptionVC : public QWidget {
  Q_OBJECT
 public:
  // The per-page counts offered: each a multiple of the columns its layout gives it, so every
  // page is full.
  static const QList<int>& perPageChoices();

  explicit ZPPrintOptionVC(QWidget* parent = nullptr);

  QButtonGroup* layoutMatrix() const { return m_layoutMatrix; }
  QCheckBox* cropMarkButton() const { return m_cropMarkButton; }
  QPrintPreviewWidget* preview() const { return m_preview; }

  qint64 printLayout() const { return m_printLayout; }
  bool cropMarks() const { return m_cropMarks; }

  // The layout button with that code, or null.
  QAbstractButton* layoutButton(qint64 code) const;
  // Matrix and check box actions: the setting changes, is stored and the preview redraws.
  void changePrintLayout(qint64 code);
  void changeCropMarks(bool on);

  // The tab's title.
  QString title() const { return QStringLiteral("Zarvo Photo"); }
  // One summary line: "Page layout" and "Proof", "Fill page" or "%d per page".
  QList<QPair<QString, QString>> localizedSummaryItems() const;

  // Shows a preview of the printer's pages drawn by `paint` (the print view's preview).
  void setPreview(QPrinter* printer, std::function<void(QPrinter*)> paint);
  // Redraws the preview (the photos' thumbnails arrived, a setting changed).
  void updatePreview();

 Q_SIGNALS:
  void printLayoutChanged(qint64 code);
  void cropMarksChanged(bool on);

 private:
  QButtonGroup* m_layoutMatrix = nullptr;
  QCheckBox* m_cropMarkButton = nullptr;
  QPrintPreviewWidget* m_preview = nullptr;
  qint64 m_printLayout = 0;
  bool m_cropMarks = false;
  bool m_previewPending = false;
};
