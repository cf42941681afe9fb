/*
 * Builds a modal dialog with a black background whose only content is the preview view, filling it
 * without margins; the setters fill the dialog's fields and windowDidLoad then passes them on to
 * the view.
 */
#include "ZPPreviewController.h"

#include "ZPPreview.h"

#include <QPalette>
#include <QVBoxLayout>

ZPPreviewController::ZPPreviewController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewWindow"));
  setModal(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_preview = new ZPPreview(this);
  layout->addWidget(m_preview);
  resize(800, 600);
}

void ZPPreviewController::windowDidLoad() {
  // The view gets the photos, folder and parent context the dialog holds at this moment, so the
  // setters must run first.
  m_preview->setParentController(m_parentController);
  m_preview->setPhotos(m_photos, m_folder);
  m_preview->setFocus(Qt::OtherFocusReason);
}
