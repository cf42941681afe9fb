/*
 * Runs the modal effects dialog for one photo. On the left is a list of effect groups; on the
 * right are a preview, the chosen effect's name and purpose, and its controls. All editing happens
 * on a library-less working copy. Choosing an effect not yet in its chain adds it as a trial,
 * which Add keeps and any other choice removes, and changes re-render the preview. OK registers an
 * undo step and copies the working chain onto the real photo. OK, Cancel, Escape, the library
 * closing, the window's lifetime object going and quitting all end in abandon(), after which
 * m_closed makes the handlers return at once.
 */
#include "ZPEffectDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Defaults.h"
#include "FilterRegistry.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXNotifications.h"
#include "KXWheelGuard.h"
#include "NotificationCenter.h"
#include "ZPEffectContainerView.h"
#include "ZPEffectPreviewRenderer.h"
#include "ZPEffectUIManager.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPSizeWait.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

namespace {

constexpr int kEdlGroupRole = Qt::UserRole + 1;  // the group number of a group item
constexpr int kEdlNameRole = Qt::UserRole + 2;   // the filter name of a filter item
// Settings key for a map from expansionKey() to whether that group is open; a group with no entry
// starts open.
const char* const kEdlOpenKey = "zvphoto.filterCatOpen";

// The chain index of the last entry of the filter, or -1.
int EdlLastEntry(const ZPPhoto& photo, const QString& name) {
  const ZPEffectChain& chain = photo.filterDicts();
  // Searched from the end, so with a chain A, B, A the name A gives 2.
  for (int i = int(chain.size()) - 1; i >= 0; --i)
    if (chain[std::size_t(i)].filterName() == name) return i;
  return -1;
}

QString EdlDisplayName(const QString& name) {
  const FilterDescription* d = ZPFilterCatalogue::shared().description(name);
  // Falls back to the internal filter name when the catalogue has no description or an empty
  // display name.
  return d && !d->displayName.isEmpty() ? d->displayName : name;
}

// A copy of the photo that the dialog may change freely: a GUID of its own, its own entries,
// and no library, so that nothing it renders or drops ever touches the library's image cache.
std::shared_ptr<ZPPhoto> EdlWorkingCopy(const ZPPhoto& photo) {
  auto copy = std::make_shared<ZPPhoto>(nullptr);
  copy->setFileRef(photo.fileRef());
  copy->setCropRect(photo.cropRect(), photo.cropSource(), photo.cropOrientation());
  copy->setCaption(photo.caption());
  copy->setFilterDicts(photo.filterDicts());
  return copy;
}

}  // namespace

QList<int> ZPEffectDialog::categoryObjects() {
  // Applied Effects comes first, then catalogue rows by row number, skipping rows with no filters.
  // With row 2 empty the result is kAppliedGroup, 0, 1, 3. Group numbers stay row numbers, not
  // list positions.
  QList<int> groups{kAppliedGroup};
  const auto& rows = ZPFilterCatalogue::shared().rows();
  for (int row = 0; row < int(rows.size()); ++row)
    if (!rows[std::size_t(row)].filters.isEmpty()) groups << row;
  return groups;
}

QString ZPEffectDialog::expansionKey(int group) {
  // Applied Effects and row 0 have fixed keys, and other rows use their category. A number outside
  // the catalogue gives an empty key, which groupOpenStateChanged does not store.
  if (group == kAppliedGroup) return QStringLiteral("ZPPhotoFilters");
  if (group == 0) return QStringLiteral("ZPStandardFilters");
  const auto& rows = ZPFilterCatalogue::shared().rows();
  return group > 0 && group < int(rows.size()) ? rows[std::size_t(group)].category : QString();
}

ZPEffectDialog* ZPEffectDialog::editPhotoEffects(const std::shared_ptr<ZPPhoto>& photo, ZPWindowContext* context) {
  // Null comes back both when nothing can be shown and when the dialog waits for the size, so a
  // null result does not mean failure.
  if (!photo || !context || !context->window() || context->isClosing()) return nullptr;
  if (photo->knownRenderedSize().isEmpty() && !photo->isFileLost() && photo->fileRef()) {
    // The position pads are drawn in the picture's proportions: a size never learnt is read on a
    // worker first, and the dialog comes up once it is known.
    ZPSizeWait::whenMeasured({photo}, context->window(), context->lifetime(), [photo, context] {
      // The window may have closed while the size was read, so it is checked again before the
      // dialog is made.
      if (context->window() && !context->isClosing()) (new ZPEffectDialog(photo, context))->open();
    });
    return nullptr;
  }
  // The dialog deletes itself when closed, so the returned pointer is not the caller's to delete.
  auto* dialog = new ZPEffectDialog(photo, context);
  dialog->open();
  return dialog;
}

ZPEffectDialog::ZPEffectDialog(const std::shared_ptr<ZPPhoto>& photo, ZPWindowContext* context)
    : QDialog(context ? context->window() : nullptr),
      m_context(context),
      m_lifetime(context ? context->lifetime() : nullptr),
      m_library(photo ? photo->library() : nullptr),
      m_originalPhoto(photo) {
  setWindowTitle(QStringLiteral("Effects"));
  // Window-modal: only the library window is blocked.
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  KXWheelGuard::guard(this);
  m_workingPhoto = photo ? EdlWorkingCopy(*photo) : std::make_shared<ZPPhoto>(nullptr);
  // The effects the photo had at opening. followPhoto compares the photo against this to tell the
  // file's changes from the dialog's own.
  if (photo) m_startEffects = photo->filterDicts();
  m_openStatus = Defaults::standard().mapValue(QString::fromLatin1(kEdlOpenKey));

  // Order matters: the outline needs the list made by buildWindow, expandGroups needs the group
  // rows, and the UI manager below needs the container view.
  buildWindow();
  buildOutline();
  expandGroups();
  m_filterNameField->clear();
  m_purposeField->clear();
  applyAppearance();

  m_uiManager = new ZPEffectUIManager(m_containerView, this, this);
  m_uiManager->setIncludeTextFields(true);
  // The size is known by now when it can be (editPhotoEffects); nothing of the file is read here.
  m_uiManager->setReadsHeaders(false);
  m_uiManager->setPhoto(m_workingPhoto);

  m_renderer = new ZPEffectPreviewRenderer(this);
  connect(m_renderer, &ZPEffectPreviewRenderer::rendered, this, &ZPEffectDialog::showPreview);
  QString imagePath;
  if (photo && !photo->isFileLost() && photo->fileRef()) imagePath = photo->fileRef()->path();
  // The preview is rendered in device pixels, never fewer than one per logical pixel: at a ratio
  // of 2 the source is asked for twice the frame's width and height.
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  m_renderer->setSource(imagePath, m_workingPhoto->cropRect(),
                        QSize(int(kPreviewWidth * ratio), int(kPreviewHeight * ratio)));
  // The first render shows the effects the photo already has.
  m_renderer->requestRender(m_workingPhoto->filterDicts());

  connect(m_effectList, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Held for the whole handler, so that reloadAppliedEffects, reached from it, defers deleting
    // rows the list is still using.
    const QScopedValueRollback selecting(m_listSelecting, true);
    outlineViewSelectionDidChange();
  });
  // Whatever the list handles next, it finds the Applied Effects rows up to date.
  m_effectList->installEventFilter(this);
  // The viewport receives the mouse and wheel events, the list itself the keys.
  m_effectList->viewport()->installEventFilter(this);
  // Expanding and collapsing are saved at once, so the next dialog opens the same groups.
  connect(m_effectList, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { groupOpenStateChanged(item, true); });
  connect(m_effectList, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* item) { groupOpenStateChanged(item, false); });

  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Registered with this dialog as owner, so abandon() and the destructor remove all its observers
  // together.
  center.addObserver(
      KXNotification::kDarkMode, nullptr, [this](const Notification&) { applyAppearance(); }, this);
  // The library closing (its window closed, or the program quitting) takes the dialog with it:
  // nothing is committed and nothing is left pointing at the closed library.
  if (m_library)
    center.addObserver(
        KXNotification::kDocClosing, m_library, [this](const Notification&) { abandon(); }, this);
  if (m_lifetime) connect(m_lifetime, &QObject::destroyed, this, [this] { abandon(); });
  // Each of these paths runs abandon(), which does its work only once.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { abandon(); });
  // A save over the photo's own file puts its crop and effects into the file: the dialog follows.
  if (m_library)
    connect(m_library->notifier(), &ZPLibraryNotifier::fileChanged, this,
            [this](const ZPFileRef* file) { followPhoto(file); });
}

void ZPEffectDialog::followPhoto(const ZPFileRef* file) {
  // Only a change to the file of the photo being edited matters, and nothing once the dialog is
  // closed.
  if (m_closed || !m_originalPhoto || !m_workingPhoto || !file || m_originalPhoto->fileRef().get() != file) return;
  const ZPEffectChain& now = m_originalPhoto->filterDicts();
  const bool cropChanged = m_workingPhoto->cropRect() != m_originalPhoto->cropRect();
  // Neither the effects nor the crop moved since the last look: nothing to merge.
  if (now == m_startEffects && !cropChanged) return;
  // The list starts again from what the photo holds now, with what was added or changed here
  // since the dialog opened: the entries it started from are in the file now.
  ZPEffectChain added = m_workingPhoto->filterDicts();
  // Takes out one equal entry for each starting entry. If the dialog began with A, B and now holds
  // A, B, C while the file holds A, B, D, added is C and the new chain is A, B, D, C. An entry
  // edited here no longer equals its start and is carried over. One removed here comes back, since
  // the new chain starts from the file's.
  for (const ZPFilterEntry& entry : m_startEffects)
    if (const auto at = std::find(added.begin(), added.end(), entry); at != added.end()) added.erase(at);
  ZPEffectChain next = now;
  next.insert(next.end(), added.begin(), added.end());
  // The new baseline for the next change to the file.
  m_startEffects = now;
  m_workingPhoto->setFilterDicts(std::move(next));
  m_workingPhoto->setCropRect(m_originalPhoto->cropRect(), m_originalPhoto->cropSource(),
                              m_originalPhoto->cropOrientation());
  // The preview reads the new file, at the crop the photo has now.
  QString imagePath;
  if (!m_originalPhoto->isFileLost() && m_originalPhoto->fileRef()) imagePath = m_originalPhoto->fileRef()->path();
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  m_renderer->setSource(imagePath, m_workingPhoto->cropRect(),
                        QSize(int(kPreviewWidth * ratio), int(kPreviewHeight * ratio)));
  // Rebuilds the controls for the current selection, whose entry index may have moved, then
  // relists Applied Effects and re-renders.
  outlineViewSelectionDidChange();
  updatePhotoForFilterSet();
}

// Covers a dialog deleted without abandon() having run.
ZPEffectDialog::~ZPEffectDialog() { NotificationCenter::defaultCenter().removeObserversOwnedBy(this); }

void ZPEffectDialog::buildWindow() {
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);

  m_effectList = new QTreeWidget(this);
  m_effectList->setObjectName(QStringLiteral("effectList"));
  m_effectList->setColumnCount(1);
  m_effectList->setHeaderHidden(true);
  // One row at a time: the selection handler reads only the first selected item.
  m_effectList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_effectList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_effectList->setMinimumWidth(220);
  body->addWidget(m_effectList);

  auto* right = new QVBoxLayout;
  body->addLayout(right);
  m_preview = new QLabel(this);
  m_preview->setObjectName(QStringLiteral("preview"));
  m_preview->setFixedSize(kPreviewWidth, kPreviewHeight);
  m_preview->setAlignment(Qt::AlignCenter);
  // A reason for showing no picture is a sentence or two: it wraps within the frame.
  m_preview->setWordWrap(true);
  m_preview->setMargin(6);
  m_preview->setFrameShape(QFrame::StyledPanel);
  right->addWidget(m_preview, 0, Qt::AlignHCenter);

  m_filterNameField = new QLabel(this);
  m_filterNameField->setObjectName(QStringLiteral("filterName"));
  QFont bold = m_filterNameField->font();
  bold.setBold(true);
  m_filterNameField->setFont(bold);
  // The label's normal palette, kept before any trial colouring so outlineViewSelectionDidChange
  // can restore it.
  m_nameFieldPalette = m_filterNameField->palette();
  right->addWidget(m_filterNameField);
  m_purposeField = new QLabel(this);
  m_purposeField->setObjectName(QStringLiteral("purpose"));
  m_purposeField->setWordWrap(true);
  m_purposeField->setMaximumWidth(kPreviewWidth);
  right->addWidget(m_purposeField);

  m_containerView = new ZPEffectContainerView;
  m_containerView->setObjectName(QStringLiteral("containerView"));
  // Starts with no height; each chosen effect's controls set it, and the scroll area scrolls when
  // they are taller than it.
  m_containerView->setFixedSize(kContainerWidth, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(m_containerView);
  scroll->setFrameShape(QFrame::NoFrame);
  // The controls stand on the dialog's own background.
  scroll->setBackgroundRole(QPalette::Window);
  scroll->viewport()->setBackgroundRole(QPalette::Window);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for the controls plus a vertical scroll bar, so the bar never covers them.
  scroll->setFixedWidth(kContainerWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  scroll->setMinimumHeight(180);
  right->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  outer->addLayout(buttons);
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setToolTip(QStringLiteral("Help"));
  help->setFixedWidth(32);
  m_addButton = new QPushButton(QStringLiteral("Add"), this);
  m_addButton->setToolTip(QStringLiteral("Keep the effect being tried"));
  m_removeButton = new QPushButton(QStringLiteral("Remove"), this);
  m_removeButton->setToolTip(QStringLiteral("Remove the selected effect from the photo"));
  // Both start off and are turned on only once an effect is selected.
  m_addButton->setEnabled(false);
  m_removeButton->setEnabled(false);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // OK is the default button, so Return commits.
  ok->setDefault(true);
  buttons->addWidget(help);
  buttons->addWidget(m_addButton);
  buttons->addWidget(m_removeButton);
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  buttons->addWidget(ok);

  connect(help, &QPushButton::clicked, this, [this] { giveHelp(); });
  connect(m_addButton, &QPushButton::clicked, this, [this] { addFilter(); });
  connect(m_removeButton, &QPushButton::clicked, this, [this] { removeFilter(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  // OK commits through setEffects, which also closes; Cancel only closes.
  connect(ok, &QPushButton::clicked, this, [this] { setEffects(); });
}

void ZPEffectDialog::buildOutline() {
  const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
  for (const int group : categoryObjects()) {
    auto* item = new QTreeWidgetItem(m_effectList);
    item->setData(0, kEdlGroupRole, group);
    // Group rows can expand but not be selected; only filter rows carry a filter name.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    if (group == kAppliedGroup)
      item->setText(0, QStringLiteral("Applied Effects"));
    else if (group == 0)
      item->setText(0, QStringLiteral("Standard Effects"));
    else
      item->setText(0, FilterRegistry::localizedNameForCategory(catalogue.rows()[std::size_t(group)].category));
    // Catalogue rows are listed only for groups of zero and up; the Applied Effects rows are
    // filled from the photo by reloadAppliedEffects below.
    if (group < 0) continue;
    for (const QString& name : catalogue.rows()[std::size_t(group)].filters) {
      auto* child = new QTreeWidgetItem(item);
      child->setText(0, EdlDisplayName(name));
      child->setData(0, kEdlNameRole, name);
      child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  }
  reloadAppliedEffects();
}

QTreeWidgetItem* ZPEffectDialog::groupItem(int group) const {
  for (int i = 0; i < m_effectList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_effectList->topLevelItem(i);
    // Matched by the stored group number, not by the row's position.
    if (item->data(0, kEdlGroupRole).toInt() == group) return item;
  }
  return nullptr;
}

QTreeWidgetItem* ZPEffectDialog::filterItem(int group, const QString& name) const {
  // The same filter can have a row in its catalogue group and one in Applied Effects; the group
  // picks which.
  QTreeWidgetItem* parent = groupItem(group);
  if (!parent) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->data(0, kEdlNameRole).toString() == name) return parent->child(i);
  return nullptr;
}

bool ZPEffectDialog::selectFilter(int group, const QString& name) {
  QTreeWidgetItem* item = filterItem(group, name);
  if (!item) return false;
  m_effectList->setCurrentItem(item);
  // Selecting from here defers the reload; it runs now, so the list is current when this returns.
  finishPendingReload();
  return true;
}

void ZPEffectDialog::expandGroups() {
  for (int i = m_effectList->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* item = m_effectList->topLevelItem(i);
    const int group = item->data(0, kEdlGroupRole).toInt();
    const QString key = expansionKey(group);
    // Applied Effects is always opened; another group stays closed only when a saved false says
    // so.
    const bool closed = group != kAppliedGroup && m_openStatus.contains(key) && !m_openStatus.value(key).toBool();
    item->setExpanded(!closed);
  }
}

void ZPEffectDialog::groupOpenStateChanged(QTreeWidgetItem* item, bool open) {
  // Only top-level group rows have an open state worth saving.
  if (!item || item->parent()) return;
  const QString key = expansionKey(item->data(0, kEdlGroupRole).toInt());
  if (key.isEmpty()) return;
  m_openStatus.insert(key, open);
  // The whole map is written back each time.
  Defaults::standard().setValue(QString::fromLatin1(kEdlOpenKey), m_openStatus);
}

void ZPEffectDialog::reloadAppliedEffects() {
  if (m_listSelecting) {
    // The list reports a selection change before it has finished it and goes on using the row
    // it selects, so its rows may not be deleted yet: they are rebuilt once it is done, before
    // anything is drawn and before the list handles its next key or click.
    if (!m_reloadPending) {
      m_reloadPending = true;
      // Queued, so it runs once control is back in the event loop; m_reloadPending keeps a second
      // change from queueing another.
      QMetaObject::invokeMethod(
          this, [this] { finishPendingReload(); }, Qt::QueuedConnection);
    }
    return;
  }
  m_reloadPending = false;
  QTreeWidgetItem* applied = groupItem(kAppliedGroup);
  if (!applied) return;
  // Blocked, so deleting and reselecting rows does not start another selection pass.
  const QSignalBlocker block(m_effectList);
  qDeleteAll(applied->takeChildren());
  if (m_workingPhoto)
    for (const ZPFilterEntry& entry : m_workingPhoto->filterDicts()) {
      auto* child = new QTreeWidgetItem(applied);
      child->setText(0, EdlDisplayName(entry.filterName()));
      child->setData(0, kEdlNameRole, entry.filterName());
      child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  // The filter being tried stays the selected row.
  if (!m_currentFilter.isEmpty()) {
    QTreeWidgetItem* again = filterItem(m_currentGroup, m_currentFilter);
    // Falls back to the Applied Effects row when the current group has no row for the filter.
    if (!again) again = filterItem(kAppliedGroup, m_currentFilter);
    if (again) m_effectList->setCurrentItem(again);
  }
  restyleRows();
}

void ZPEffectDialog::finishPendingReload() {
  // Does nothing unless a reload was deferred, the list is no longer mid-selection and the dialog
  // is open.
  if (m_reloadPending && !m_listSelecting && !m_closed) reloadAppliedEffects();
}

bool ZPEffectDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      // Runs any deferred rebuild before the list acts on this input.
      finishPendingReload();
      break;
    default:
      break;
  }
  // Returns the base result, so the event still reaches the list.
  return QDialog::eventFilter(watched, event);
}

void ZPEffectDialog::restyleRows() {
  const QBrush grey{QColor(Qt::gray)};
  for (int i = 0; i < m_effectList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = m_effectList->topLevelItem(i);
    for (int j = 0; j < group->childCount(); ++j) {
      QTreeWidgetItem* item = group->child(j);
      // Every row named after the trial filter turns grey, in its catalogue group and in Applied
      // Effects alike.
      const bool trial = m_provisionalAdd && item->data(0, kEdlNameRole).toString() == m_currentFilter;
      item->setForeground(0, trial ? grey : QBrush());
    }
  }
}

void ZPEffectDialog::applyAppearance() {
  // Runs at construction and on each dark-mode notification; the list's base colour is then taken
  // from g_outlineViewBackground.
  KXKernel::sharedInstance().evaluateAppearance();
  QPalette palette = m_effectList->palette();
  palette.setColor(QPalette::Base, g_outlineViewBackground);
  m_effectList->setPalette(palette);
}

void ZPEffectDialog::outlineViewSelectionDidChange() {
  // Re-entry guard: removing the trial, building controls and reselecting rows can all lead back
  // here.
  if (m_handlingSelection || m_closed) return;
  m_handlingSelection = true;
  bool removedTrial = false;
  if (m_provisionalAdd && !m_currentFilter.isEmpty()) {
    // A trial effect is taken off before anything else, whatever is chosen next; the preview
    // catches up further down.
    removeFilter(true);
    removedTrial = true;
  }
  m_provisionalAdd = false;

  const QList<QTreeWidgetItem*> selected = m_effectList->selectedItems();
  if (QTreeWidgetItem* item = selected.value(0)) {
    const QString name = item->data(0, kEdlNameRole).toString();
    if (name.isEmpty()) {
      // Between states: try once more a moment later.
      if (++m_selectionChangeRetry == 1) QTimer::singleShot(100, this, [this] { outlineViewSelectionDidChange(); });
      m_handlingSelection = false;
      return;
    }
    m_currentFilter = name;
    // A row with no parent group counts as Applied Effects.
    m_currentGroup = item->parent() ? item->parent()->data(0, kEdlGroupRole).toInt() : kAppliedGroup;
    const FilterDescription* d = ZPFilterCatalogue::shared().description(name);
    m_purposeField->setText(d ? d->description : QString());
  } else {
    m_currentFilter.clear();
    m_filterNameField->clear();
    m_purposeField->clear();
  }
  m_selectionChangeRetry = 0;
  // The previous effect's controls are removed and the container shrinks to nothing before the new
  // ones are laid out.
  for (QWidget* w : m_containerView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Deleted later: the control that led here may still be handling its event.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  m_containerView->setFixedHeight(0);

  if (!m_currentFilter.isEmpty()) {
    const qint64 tag = m_uiManager->tagForFilter(m_currentFilter);
    int index = EdlLastEntry(*m_workingPhoto, m_currentFilter);
    // Already in the chain: its last entry is edited in place and can be removed.
    if (index >= 0) {
      m_addButton->setEnabled(false);
      m_removeButton->setEnabled(true);
    } else {
      // Not in the chain, so it is added as a trial. With no tag or a failed add, no controls are
      // shown. If a trial was just removed, the list and preview still catch up.
      if (tag < 0 || !m_uiManager->addFilterToPhoto(tag, false)) {
        if (removedTrial) updatePhotoForFilterSet();
        m_handlingSelection = false;
        return;
      }
      // Looked up again, now at the entry just added.
      index = EdlLastEntry(*m_workingPhoto, m_currentFilter);
      m_addButton->setEnabled(true);
      m_removeButton->setEnabled(false);
      m_provisionalAdd = true;
    }
    if (const FilterDescription* d = ZPFilterCatalogue::shared().description(m_currentFilter); d && tag >= 0) {
      double position = 0;
      // Controls are built for the entry at that chain index. position comes back as where they
      // end, and rounded up it becomes the container's height.
      m_uiManager->addFilterControl(*d, index, kContainerWidth, &position, tag);
      m_containerView->setFixedHeight(int(std::ceil(position)));
    }
    // A kept effect relists Applied Effects and re-renders; for a trial only the row colours
    // change here.
    if (!m_provisionalAdd)
      updatePhotoForFilterSet();
    else
      restyleRows();
    if (QTreeWidgetItem* again = filterItem(m_currentGroup, m_currentFilter)) {
      // Reselected with signals blocked, since the reload may have replaced the row.
      const QSignalBlocker block(m_effectList);
      m_effectList->setCurrentItem(again);
    }
    if (m_provisionalAdd) {
      // The trial is marked by name and colour; returning here keeps that palette from being reset
      // below.
      m_filterNameField->setText(EdlDisplayName(m_currentFilter) + QStringLiteral(" (trial)"));
      QPalette palette = m_nameFieldPalette;
      palette.setColor(QPalette::WindowText, trialColor());
      m_filterNameField->setPalette(palette);
      m_handlingSelection = false;
      return;
    }
  } else {
    m_addButton->setEnabled(false);
    m_removeButton->setEnabled(false);
    m_provisionalAdd = false;
    // Nothing selected: with the trial gone, the list and preview are brought up to date without
    // it.
    if (removedTrial) updatePhotoForFilterSet();
  }
  m_filterNameField->setText(m_currentFilter.isEmpty() ? QString() : EdlDisplayName(m_currentFilter));
  m_filterNameField->setPalette(m_nameFieldPalette);
  m_handlingSelection = false;
}

void ZPEffectDialog::addFilter() {
  if (m_closed || m_currentFilter.isEmpty()) return;
  // Clearing the flag first keeps the pass from removing the trial; the pass then finds the filter
  // in the chain and switches to editing it.
  m_provisionalAdd = false;
  outlineViewSelectionDidChange();
}

void ZPEffectDialog::removeFilter(bool fromDialog) {
  if (!m_workingPhoto || m_currentFilter.isEmpty()) return;
  const int index = EdlLastEntry(*m_workingPhoto, m_currentFilter);
  // Only the last entry with that name goes: with A, B, A in the chain, removing A leaves A, B.
  if (index >= 0) m_workingPhoto->filterDicts().erase(m_workingPhoto->filterDicts().begin() + index);
  // true when the selection handler drops a trial; it refreshes the list and preview itself.
  if (fromDialog) return;
  // The removed effect's controls and buttons would act on nothing: the selection goes too.
  {
    const QSignalBlocker block(m_effectList);
    m_effectList->clearSelection();
    m_effectList->setCurrentItem(nullptr);
  }
  m_provisionalAdd = false;
  // With nothing selected, the pass clears the controls and turns both buttons off.
  outlineViewSelectionDidChange();
  updatePhotoForFilterSet();
}

void ZPEffectDialog::updatePhotoForFilterChange() {
  if (!m_workingPhoto || m_closed) return;
  m_workingPhoto->updateForFilters();
  m_renderer->requestRender(m_workingPhoto->filterDicts());
}

void ZPEffectDialog::updatePhotoForFilterSet() {
  if (m_closed) return;
  // Opened so the changed Applied Effects list is in view.
  if (QTreeWidgetItem* applied = groupItem(kAppliedGroup)) applied->setExpanded(true);
  reloadAppliedEffects();
  updatePhotoForFilterChange();
}

void ZPEffectDialog::showPreview(const QImage& image, const QString& error) {
  // A failed render shows the renderer's message in place of the picture.
  if (image.isNull()) {
    m_preview->setPixmap(QPixmap());
    m_preview->setText(error);
    return;
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  // Two device pixels less than the frame each way; only a larger picture is scaled down, keeping
  // its proportions.
  const QSize room(int(kPreviewWidth * ratio) - 2, int(kPreviewHeight * ratio) - 2);
  if (pixmap.width() > room.width() || pixmap.height() > room.height())
    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // With its device ratio set, the label shows the picture at logical size: 2 device pixels per
  // point at a ratio of 2.
  pixmap.setDevicePixelRatio(ratio);
  m_preview->setPixmap(pixmap);
}

void ZPEffectDialog::setEffects() {
  if (m_closed) return;
  // A window whose lifetime object is gone gets nothing committed.
  ZPWindowContext* window = m_lifetime ? m_context : nullptr;
  const std::shared_ptr<ZPPhoto> photo = m_originalPhoto;
  // While the photo's own file is being written the dialog stays, with its work, and the window
  // says what it waits for; once the file has landed the list follows the photo and OK commits.
  if (window && photo && photo->isFileBeingRewritten() && !window->photosMayChange({photo})) return;
  // The commit needs the window still showing the photo's library and an undo step registered;
  // otherwise OK just closes.
  if (window && photo && m_library && window->library() == m_library &&
      window->undo().registerUndo(ZPWindowUndo::UndoPhoto{photo.get()}, ZPWindowUndo::kEffects)) {
    // The photo gets its own copy of every entry; a filter still being tried is committed too.
    photo->setFilterDicts(m_workingPhoto->filterDicts());
    // OK with the effects as they were changes nothing: no step, and Redo and the saved state stay.
    if (!window->undo().withdrawIfUnchanged()) {
      photo->updateForFilters();
      Q_EMIT m_library->notifier()->normalizeEdits();
      Q_EMIT m_library->notifier()->photoChanged(photo.get());
      window->postSelectionChange(photo);
    }
  }
  // Closes in every case that gets this far, committed or not.
  cancel();
}

void ZPEffectDialog::cancel() { abandon(); }

// Escape and closing the window come here and, like Cancel, drop the working copy without
// committing.
void ZPEffectDialog::reject() { abandon(); }

void ZPEffectDialog::abandon() {
  // Runs once, whichever of OK, Cancel, Escape, the library closing, the lifetime object going or
  // quitting calls it first.
  if (m_closed) return;
  m_closed = true;
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // The UI manager lets go of the working copy before the photos are dropped.
  if (m_uiManager) m_uiManager->setPhoto(nullptr);
  m_workingPhoto.reset();
  m_originalPhoto.reset();
  m_library = nullptr;
  // Ends the dialog as rejected; being delete-on-close, it is deleted once closed.
  QDialog::done(QDialog::Rejected);
}

void ZPEffectDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("15"));
}
