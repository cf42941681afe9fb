#include "ZPEffectView.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

#include "FilterRegistry.h"
#include "KXAlertHook.h"
#include "KXNotifications.h"
#include "NotificationCenter.h"
#include "ZPEffectDialog.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"
#include "ZPEffectUIManager.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPLibrary.h"
#include "ZPNewEffectSetDialog.h"
#include "ZPNotifications.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"

ZPEffectView::ZPEffectView(ZPLibrary* library, QWidget* parent) : QWidget(parent), m_library(library) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // Two rows of two: in the detail panel's width one row of four cuts the titles.
  auto* header = new QGridLayout;
  header->setContentsMargins(4, 4, 4, 0);
  header->setSpacing(4);
  m_newEffectPopup = new QPushButton(QStringLiteral("Add Effect"), this);
  m_effectSetPopup = new QPushButton(QStringLiteral("Effect Sets"), this);
  m_editButton = new QPushButton(QStringLiteral("Edit…"), this);
  m_resetButton = new QPushButton(QStringLiteral("Reset"), this);
  m_editButton->setToolTip(QStringLiteral("Edit the effects in a larger window"));
  m_resetButton->setToolTip(QStringLiteral("Remove all effects from this photo"));
  header->addWidget(m_newEffectPopup, 0, 0);
  header->addWidget(m_effectSetPopup, 0, 1);
  header->addWidget(m_editButton, 1, 0);
  header->addWidget(m_resetButton, 1, 1);
  layout->addLayout(header);
  m_controls = new QWidget(this);
  m_controls->setFixedHeight(0);
  layout->addWidget(m_controls);
  layout->addStretch(1);

  buildNewEffectMenu();
  m_setMenu = new QMenu(m_effectSetPopup);
  m_effectSetPopup->setMenu(m_setMenu);
  setupEffectSetPopup();
  connect(m_editButton, &QPushButton::clicked, this, &ZPEffectView::editEffect);
  connect(m_resetButton, &QPushButton::clicked, this, &ZPEffectView::reset);

  m_uiManager = new ZPEffectUIManager(m_controls, this, this);
  m_uiManager->setIncludeCommonControls(true);
  m_uiManager->setReadsHeaders(false);
  NotificationCenter::defaultCenter().addObserver(
      ZPNotification::kEffectSets, nullptr, [this](const Notification&) { setupEffectSetPopup(); }, this);
}

ZPEffectView::~ZPEffectView() { NotificationCenter::defaultCenter().removeObserversOwnedBy(this); }

void ZPEffectView::buildNewEffectMenu() {
  auto* menu = new QMenu(m_newEffectPopup);
  const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
  for (std::size_t row = 1; row < catalogue.rows().size(); ++row) {
    const ZPFilterCatalogue::Row& r = catalogue.rows()[row];
    if (r.filters.isEmpty()) continue;
    QMenu* sub = menu->addMenu(ZPEffectSetDialog::menuTitle(FilterRegistry::localizedNameForCategory(r.category)));
    for (qsizetype i = 0; i < r.filters.size(); ++i) {
      const FilterDescription* d = catalogue.description(r.filters[i]);
      const qint64 tag = qint64(row) * 1000 + i;
      QAction* item =
          sub->addAction(QStringLiteral("  ") + ZPEffectSetDialog::menuTitle(d ? d->displayName : r.filters[i]));
      item->setData(tag);
      connect(item, &QAction::triggered, this, [this, tag] { addEffect(tag); });
    }
  }
  m_newEffectPopup->setMenu(menu);
}

void ZPEffectView::setEditEffects(std::function<void(const std::shared_ptr<ZPPhoto>&)> edit) {
  m_editEffects = std::move(edit);
}

void ZPEffectView::setPhoto(std::shared_ptr<ZPPhoto> photo) {
  m_photo = std::move(photo);
  ++m_sizeRequest;
  m_sizePending = false;
  setFilterUI();
}

// A position pad needs the picture's proportions; a size never learnt is read on a worker and the
// controls are made again when it comes, for the photo still shown.
void ZPEffectView::askForSize() {
  // A size known already that still gives no pad (a chain that leaves no picture) is not asked
  // for again.
  if (!m_photo || !m_photo->fileRef() || !m_photo->fileRef()->knownPhotoSize().isEmpty()) return;
  m_sizePending = true;
  const quint64 asked = ++m_sizeRequest;
  ZPFileRef::requestPhotoSize(
      m_photo->fileRef(),
      [this, asked](QSizeF size) {
        if (asked != m_sizeRequest) return;
        m_sizePending = false;
        // An unreadable header leaves the pads out for good, as before.
        if (!size.isEmpty()) setFilterUI();
      },
      this);
}

void ZPEffectView::setFilterUI() {
  m_uiManager->setPhoto(m_photo);
  // The old controls go at once from the view; they are deleted later because the button that
  // asked for this rebuild may still be handling its click.
  for (QWidget* w : m_controls->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  double position = 0;
  // The controls span the pane.
  m_builtWidth = controlsWidth();
  const double width = m_builtWidth;
  if (m_photo && !m_photo->isFileLost()) {
    const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
    const ZPEffectChain& chain = m_photo->filterDicts();
    std::size_t cursor = 0;
    const QStringList& standard = ZPFilterCatalogue::standardFilters();
    for (int i = 0; i < standard.size(); ++i) {
      const FilterDescription* d = catalogue.description(standard[i]);
      if (!d) continue;
      int entryIndex = -1;
      if (cursor < chain.size() && chain[cursor].filterName() == standard[i]) entryIndex = int(cursor++);
      m_uiManager->addFilterControl(*d, entryIndex, width, &position, i);
    }
    m_uiManager->setFilterUIFrom(int(cursor), width, &position);
  }
  if (m_uiManager->sizeWanted() && !m_sizePending) askForSize();
  const int height = int(std::ceil(position));
  if (height != m_controls->height()) {
    m_controls->setFixedHeight(height);
    // Only the height follows the controls; the width is the panel's.
    resize(QWidget::width(), sizeHint().height());
    NotificationCenter::defaultCenter().post(KXNotification::kRepositionProperties, window());
  }
}

int ZPEffectView::controlsWidth() const { return std::max(200, QWidget::width()); }

void ZPEffectView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (controlsWidth() == m_builtWidth || m_relayoutPending) return;
  // Made again once the layout has settled, and never under a slider being dragged.
  m_relayoutPending = true;
  QTimer::singleShot(0, this, [this] {
    m_relayoutPending = false;
    const QWidget* grabber = QWidget::mouseGrabber();
    if (controlsWidth() != m_builtWidth && !(grabber && m_controls->isAncestorOf(grabber))) setFilterUI();
  });
}

void ZPEffectView::setupEffectSetPopup() {
  m_setMenu->clear();
  QAction* save = m_setMenu->addAction(QStringLiteral("Save Effects as New Set…"));
  connect(save, &QAction::triggered, this, [this] { applySet(1, {}); });
  QAction* manage = m_setMenu->addAction(QStringLiteral("Manage Effect Sets…"));
  connect(manage, &QAction::triggered, this, [this] { applySet(2, {}); });
  const QStringList names = ZPEffectSetDialog::sortedNames(ZPEffectSets::shared().sets());
  if (names.isEmpty()) return;
  m_setMenu->addSeparator();
  int index = 3;
  // The item keeps the set's name; its title is only what the menu shows.
  for (const QString& name : names) {
    QAction* item = m_setMenu->addAction(ZPEffectSetDialog::menuTitle(name));
    item->setData(name);
    connect(item, &QAction::triggered, this, [this, index, name] { applySet(index, name); });
    ++index;
  }
}

void ZPEffectView::addEffect(qint64 filterTag) {
  if (m_photo) m_uiManager->addFilterToPhoto(filterTag, true);
}

void ZPEffectView::applySet(int index, const QString& title) {
  if (index == 1) {
    if (!m_photo || m_photo->filterDicts().empty()) {
      KXAlertHook::giveAlertMessage(
          QStringLiteral("Can't save effect set."),
          QStringLiteral("The photo doesn't have any applied effects, so I can't save them as an effect set."));
      return;
    }
    QString name = m_nameForNewSet ? m_nameForNewSet() : ZPNewEffectSetDialog::nameForNewSet(this);
    name = name.trimmed();
    if (name.isEmpty()) return;
    // A copy: later edits of the photo never reach the stored set.
    ZPEffectSets::shared().storeSet(name, m_photo->filterDicts());
    ZPEffectSets::shared().setDirty(true);
    NotificationCenter::defaultCenter().post(ZPNotification::kEffectSets);
    return;
  }
  if (index == 2) {
    if (m_manageSets)
      m_manageSets();
    else
      ZPEffectSetDialog::manageEffectSets(this);
    return;
  }
  if (!m_photo) return;
  const auto& sets = ZPEffectSets::shared().sets();
  const auto it = sets.constFind(title);
  if (it == sets.cend()) return;
  if (!recordChange(false)) return;
  m_filterForUndo.reset();
  m_photo->setFilterDicts(*it);
  updatePhotoForFilterSet();
}

void ZPEffectView::editEffect() {
  if (!m_photo) return;
  if (m_editEffects) {
    m_editEffects(m_photo);
    return;
  }
  // The editor is a sheet on the library window holding the pane.
  if (ZPWindowContext* window = ZPWindowContext::forView(this)) ZPEffectDialog::editPhotoEffects(m_photo, window);
}

void ZPEffectView::reset() {
  if (!m_photo) return;
  if (!recordChange(false)) return;
  m_filterForUndo.reset();
  m_photo->setFilterDicts({});
  updatePhotoForFilterSet();
}

bool ZPEffectView::recordChange(bool joinsCurrent) {
  if (!m_photo) return false;
  return !m_recorder || m_recorder(m_photo, joinsCurrent);
}

bool ZPEffectView::setUndoForFilter(quint64 filterTag) {
  if (!m_photo) return false;
  const bool joins = m_filterForUndo && *m_filterForUndo == filterTag && m_undoPhotoGuid == m_photo->guid();
  if (!recordChange(joins)) return false;
  m_filterForUndo = filterTag;
  m_undoPhotoGuid = m_photo->guid();
  return true;
}

void ZPEffectView::updatePhotoForFilterChange() {
  ZPLibrary* library = m_photo ? m_photo->library() : m_library;
  if (m_photo) m_photo->updateForFilters();
  // A change that left the effects as they were (a slider dragged back, too) keeps no step, and
  // the library stays as saved or changed as it was.
  const bool unchanged = m_photo && m_unchangedCheck && m_unchangedCheck(m_photo);
  if (library) {
    Q_EMIT library->notifier()->normalizeEdits();
    Q_EMIT library->notifier()->photoChanged(m_photo.get());
    // A recorded change marked the library as its step was taken; marked again here it would
    // look like another change, which a step withdrawn later must not take back.
    if (!unchanged && !m_recorder) library->markChanged();
  }
}

void ZPEffectView::updatePhotoForFilterSet() {
  updatePhotoForFilterChange();
  setFilterUI();
}
