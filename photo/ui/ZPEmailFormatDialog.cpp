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
  m_qualityField->setText(QString::number(std::lround(g_jpegCompression)));
  if (auto* jpegRow = qobject_cast<QHBoxLayout*>(jpegTab->layout())) jpegRow->addWidget(m_qualityField);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });

  connect(m_qualityField, &QLineEdit::textEdited, this, &ZPEmailFormatDialog::qualityTextChanged);
  // The field follows the slider.
  connect(m_formatView->jpegQualitySlider(), &QSlider::valueChanged, this, [this](int value) {
    if (m_qualityField->text() != QString::number(value)) m_qualityField->setText(QString::number(value));
  });
}

double ZPEmailFormatDialog::jpegCompression() const { return m_formatView->jpegCompression(); }

void ZPEmailFormatDialog::qualityTextChanged(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 0 || value > 10) return;
  g_jpegCompression = value;
  // The slider's own handler keeps the view's value and the process-wide setting in step.
  QSlider* slider = m_formatView->jpegQualitySlider();
  const QSignalBlocker block(m_qualityField);
  if (slider->value() != value)
    slider->setValue(value);
  else
    m_formatView->changeCompression();
  g_jpegCompression = value;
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
