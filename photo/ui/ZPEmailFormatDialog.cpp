#include "ZPEmailFormatDialog.h"

#include "ZPAppSettings.h"
#include "ZPSaveFormatViewController.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

ZPEmailFormatDialog::ZPEmailFormatDialog(const QSizeF& imageSize, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EmailFormat"));
  setWindowTitle(QStringLiteral("E-mail Photos"));
  auto* layout = new QVBoxLayout(this);
  m_formatView = new ZPSaveFormatViewController(imageSize, this);
  layout->addWidget(m_formatView);

  // The quality field stands in the JPEG options beside the slider, so it shows only while
  // JPEG is the chosen format.
  QWidget* jpegTab = m_formatView->jpegQualitySlider()->parentWidget();
  m_qualityField = new QLineEdit(jpegTab);
  m_qualityField->setObjectName(QStringLiteral("qualityField"));
  m_qualityField->setMaximumWidth(60);
  m_qualityField->setToolTip(QStringLiteral("JPEG quality (0 to 10)"));
  m_qualityField->setText(QString::number(std::lround(ZPAppSettings::saveJpeg())));
  if (auto* jpegRow = qobject_cast<QHBoxLayout*>(jpegTab->layout())) jpegRow->addWidget(m_qualityField);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });

  connect(m_qualityField, &QLineEdit::textEdited, this, &ZPEmailFormatDialog::qualityTextChanged);
  connect(m_qualityField, &QLineEdit::editingFinished, this, &ZPEmailFormatDialog::qualityEditEnded);
  // The field follows the slider, except while it is being typed into.
  connect(m_formatView->jpegQualitySlider(), &QSlider::valueChanged, this, [this](int value) {
    if (!m_qualityEditing && m_qualityField->text() != QString::number(value))
      m_qualityField->setText(QString::number(value));
  });
}

double ZPEmailFormatDialog::jpegCompression() const { return m_formatView->jpegCompression(); }

void ZPEmailFormatDialog::qualityTextChanged(const QString& text) {
  if (!m_qualityEditing) {
    m_qualityEditing = true;
    m_qualityBeforeEdit = ZPAppSettings::saveJpeg();
  }
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // Each key changes the text: "12" is "1" first. A text that is no quality puts back the one
  // from before the edit, so that only what stands in the field at the end counts.
  setQuality(ok && value >= 0 && value <= 10 ? double(value) : m_qualityBeforeEdit);
}

void ZPEmailFormatDialog::setQuality(double quality) {
  ZPAppSettings::setSaveJpeg(quality);
  // The slider's own handler keeps the view's value and the process-wide setting in step.
  QSlider* slider = m_formatView->jpegQualitySlider();
  const int step = int(std::lround(quality));
  const QSignalBlocker block(m_qualityField);
  if (slider->value() != step)
    slider->setValue(step);
  else
    m_formatView->changeCompression();
  ZPAppSettings::setSaveJpeg(quality);
}

void ZPEmailFormatDialog::qualityEditEnded() {
  if (!m_qualityEditing) return;
  m_qualityEditing = false;
  // The field shows the quality kept.
  const QString shown = QString::number(m_formatView->jpegQualitySlider()->value());
  if (m_qualityField->text() != shown) m_qualityField->setText(shown);
}

ZPEmailFormatDialog* ZPEmailFormatDialog::getEmailFormat(QWidget* host, const QSizeF& imageSize,
                                                         std::function<void(bool)> finished) {
  auto* dialog = new ZPEmailFormatDialog(imageSize, host);
  dialog->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, dialog, [finished = std::move(finished)](int result) {
    if (finished) finished(result == 1);
  });
  dialog->open();
  return dialog;
}
