/*
 * Builds an options tab with an exclusive group of layout radio buttons and a crop-marks check
 * box, both loaded from ZPAppSettings. User actions go through changePrintLayout and
 * changeCropMarks, which store the setting, bring the button in line, emit a signal only on a real
 * change and ask for a redraw. setPreview installs a print preview whose pages come from the
 * supplied paint function, and updatePreview folds redraw requests into one timer shot.
 */
#include "ZPPrintOptionVC.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Defaults.h"
#include "ZPAppSettings.h"
#include "ZPPrintView.h"

namespace {

// Button ids are the layout codes moved up: a button group takes the id -1 to mean "pick one".
constexpr int printOptionIdOffset = 100;

}  // namespace

const QList<int>& ZPPrintOptionVC::perPageChoices() {
  static const QList<int> choices = {1, 2, 3, 4, 6, 8, 9, 12};
  return choices;
}

ZPPrintOptionVC::ZPPrintOptionVC(QWidget* parent) : QWidget(parent) {
  setWindowTitle(title());
  setObjectName(QStringLiteral("printOptions"));
  auto* outer = new QHBoxLayout(this);

  auto* controls = new QVBoxLayout;
  auto* box = new QGroupBox(QStringLiteral("Page layout"), this);
  auto* grid = new QGridLayout(box);
  m_layoutMatrix = new QButtonGroup(this);
  m_layoutMatrix->setExclusive(true);
  auto addChoice = [&](const QString& text, int code, int row, int column) {
    auto* button = new QRadioButton(text, box);
    // The id is the code plus 100: the proof sheet (-1) gets 99, fill page 100, and "6 per page"
    // 106.
    m_layoutMatrix->addButton(button, code + printOptionIdOffset);
    grid->addWidget(button, row, column);
  };
  addChoice(QStringLiteral("Proof"), int(ZPPrintView::kProofSheet), 0, 0);
  addChoice(QStringLiteral("Fill page"), int(ZPPrintView::kFillPage), 0, 1);
  const QList<int>& counts = perPageChoices();
  for (qsizetype i = 0; i < counts.size(); ++i)
    addChoice(QStringLiteral("%1 per page").arg(counts.at(i)), counts.at(i), 1 + int(i / 2), int(i % 2));
  controls->addWidget(box);
  m_cropMarkButton = new QCheckBox(QStringLiteral("Crop marks"), this);
  controls->addWidget(m_cropMarkButton);
  controls->addStretch(1);
  outer->addLayout(controls);

  m_printLayout = ZPAppSettings::printLayout();
  // A stored code with no button, such as 5, leaves every button unchecked while m_printLayout
  // still keeps it.
  if (QAbstractButton* button = layoutButton(m_printLayout)) button->setChecked(true);
  m_cropMarks = ZPAppSettings::cropMarks();
  m_cropMarkButton->setChecked(m_cropMarks);

  connect(m_layoutMatrix, &QButtonGroup::idClicked, this,
          [this](int id) { changePrintLayout(qint64(id) - printOptionIdOffset); });
  connect(m_cropMarkButton, &QCheckBox::toggled, this, [this](bool on) { changeCropMarks(on); });
}

QAbstractButton* ZPPrintOptionVC::layoutButton(qint64 code) const {
  // Codes outside -1 to 12 give null without asking the group.
  if (code < -1 || code > 12) return nullptr;
  return m_layoutMatrix->button(int(code) + printOptionIdOffset);
}

void ZPPrintOptionVC::changePrintLayout(qint64 code) {
  // The setting is stored before the equality test, so it is saved even when unchanged.
  ZPAppSettings::setPrintLayout(code);
  if (QAbstractButton* button = layoutButton(code); button && !button->isChecked()) button->setChecked(true);
  if (m_printLayout == code) return;
  m_printLayout = code;
  Q_EMIT printLayoutChanged(code);
  updatePreview();
}

void ZPPrintOptionVC::changeCropMarks(bool on) {
  ZPAppSettings::setCropMarks(on);
  // setChecked fires toggled, which re-enters here. The inner call updates m_cropMarks and emits,
  // and the outer call then stops at the equality test, so the signal goes out once.
  if (m_cropMarkButton->isChecked() != on) m_cropMarkButton->setChecked(on);
  if (m_cropMarks == on) return;
  m_cropMarks = on;
  Q_EMIT cropMarksChanged(on);
  updatePreview();
}

QList<QPair<QString, QString>> ZPPrintOptionVC::localizedSummaryItems() const {
  QString description;
  if (m_printLayout == ZPPrintView::kProofSheet)
    description = QStringLiteral("Proof");
  else if (m_printLayout <= 0)
    description = QStringLiteral("Fill page");
  else
    description = QStringLiteral("%1 per page").arg(m_printLayout);
  return {{QStringLiteral("Page layout"), description}};
}

void ZPPrintOptionVC::setPreview(QPrinter* printer, std::function<void(QPrinter*)> paint) {
  if (m_preview) {
    m_preview->deleteLater();
    m_preview = nullptr;
  }
  // With no printer there is no preview, and updatePreview does nothing.
  if (!printer) return;
  m_preview = new QPrintPreviewWidget(printer, this);
  m_preview->setObjectName(QStringLiteral("printPreview"));
  m_preview->setMinimumSize(260, 320);
  m_preview->setSinglePageViewMode();
  m_preview->fitInView();
  connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [paint](QPrinter* target) {
    if (paint) paint(target);
  });
  // A stretch of 1 gives the preview the width left over beside the controls.
  static_cast<QHBoxLayout*>(layout())->addWidget(m_preview, 1);
}

void ZPPrintOptionVC::updatePreview() {
  // Thumbnails arrive one by one: one redraw for a burst.
  if (!m_preview || m_previewPending) return;
  // Calls made within the next 50 ms return early. If setPreview drops the preview in that time,
  // the shot skips the redraw.
  m_previewPending = true;
  QTimer::singleShot(50, this, [this] {
    m_previewPending = false;
    if (m_preview) m_preview->updatePreview();
  });
}
