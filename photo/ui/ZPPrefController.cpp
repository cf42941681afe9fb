#include "ZPPrefController.h"

#include "Defaults.h"
#include "KXInterfaceHelpers.h"
#include "KXWindowTabManager.h"
#include "ZPAppController.h"
#include "ZPAppSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

static QPointer<ZPPrefController> prefWindow;

ZPPrefController* ZPPrefController::showPreferences(const QWidget* owner) {
  if (!prefWindow) {
    prefWindow = new ZPPrefController;
    prefWindow->setAttribute(Qt::WA_DeleteOnClose, true);  // closing the window ends it
    // It opens over the window it was asked from, as the dialogs do, not wherever the window
    // manager puts a window without a parent (the screen's corner, over the panel).
    // Placed at the size it will show with: the style's fonts and margins, the layout's minimum.
    prefWindow->ensurePolished();
    prefWindow->layout()->activate();
    prefWindow->resize(
        prefWindow->sizeHint().expandedTo(prefWindow->minimumSizeHint()).expandedTo(prefWindow->minimumSize()));
    CentreWindowOver(prefWindow, owner ? owner : QApplication::activeWindow());
  }
  prefWindow->show();
  prefWindow->raise();
  prefWindow->activateWindow();
  return prefWindow;
}

ZPPrefController::ZPPrefController(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Preferences"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(12);

  m_libraryCheckBox = new QCheckBox(QStringLiteral("Use several photo libraries"), this);
  m_libraryCheckBox->setChecked(ZPAppSettings::multipleLibraries());
  layout->addWidget(m_libraryCheckBox);
  auto* explanation = new QLabel(
      QStringLiteral(
          "When this is off, the built-in library is the only one, and the program quits when its window closes."),
      this);
  explanation->setWordWrap(true);
  explanation->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(explanation);
  connect(m_libraryCheckBox, &QCheckBox::toggled, this, [this](bool on) { changeLibraryOption(on); });

  auto* tabs = new QGroupBox(QStringLiteral("Library windows open as tabs"), this);
  auto* tabsLayout = new QVBoxLayout(tabs);
  m_tabOverrideMatrix = new QButtonGroup(this);
  const QString rows[] = {QStringLiteral("As the system prefers"), QStringLiteral("Never"), QStringLiteral("Always")};
  for (int row = 0; row < 3; ++row) {
    auto* button = new QRadioButton(rows[row], tabs);
    m_tabOverrideMatrix->addButton(button, row);
    tabsLayout->addWidget(button);
  }
  if (QAbstractButton* current = m_tabOverrideMatrix->button(KXWindowTabManager::sharedInstance().tabOverride()))
    current->setChecked(true);
  connect(m_tabOverrideMatrix, &QButtonGroup::idClicked, this, [this](int row) { changeTabOverride(row); });
  layout->addWidget(tabs);
  layout->addStretch(1);
  setMinimumWidth(380);

  // Closed as a person closes such a window from the keyboard: Ctrl+W, or Escape.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
    auto* close = new QShortcut(keys, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
  }
}

void ZPPrefController::changeTabOverride(int row) { KXWindowTabManager::sharedInstance().setTabOverride(row); }

void ZPPrefController::changeLibraryOption(bool multiple) {
  ZPAppSettings::setMultipleLibraries(multiple);
  if (ZPAppController* controller = ZPAppController::sharedInstance()) controller->libraryOptionChanged();
}
