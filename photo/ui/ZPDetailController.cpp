/*
 * Builds and runs a library window's detail panel: a fixed-width view with previous/next buttons,
 * a quick search field with an option menu, and a property inspector whose delegate is this
 * controller. The library notifier's photoSelected, redetail and fileChanged signals lead to
 * photoWasSelected, which may set m_photo and asks every pane to refresh through updateDetail.
 * Every call to the window goes through context(), which turns null once the lifetime object dies
 * or shutDown runs, so late callbacks do nothing. Pane open states live in m_detailOpenStatus,
 * loaded from Defaults at construction and written back at application quit.
 */
#include "ZPDetailController.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Defaults.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "ZPAppSettings.h"
#include "ZPDetailCropVC.h"
#include "ZPDetailEffectVC.h"
#include "ZPDetailFileVC.h"
#include "ZPDetailMetadataVC.h"
#include "ZPDetailWordsVC.h"
#include "ZPEffectView.h"
#include "ZPFileRef.h"
#include "ZPFindCriteria.h"
#include "ZPFindDialog.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"
#include "ZPWindowDetail.h"

namespace {
namespace ZV_UNITY_ID {

// Defaults key of the map of pane open states, keyed by kLevelNames; read by the constructor and
// written by willQuit.
constexpr const char* kDetailOpenKey = "zvphoto.detailOpen";

}  // namespace ZV_UNITY_ID
}  // namespace

// Indexed by level, in the order of the Level enum; every use here indexes only levels 0 to 4.
const char* const ZPDetailController::kLevelNames[5] = {"DetailWords", "DetailFile", "DetailMetadata", "DetailCrop",
                                                        "DetailEffects"};

// Read from the settings on each call, so the menu's check marks and quickSearch follow the last
// choice made.
int ZPDetailController::findOption() { return int(ZPAppSettings::quickFindOption()); }

// ---- ZPDetailView

ZPDetailView::ZPDetailView(QWidget* parent) : KXView(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The view is marked opaque, so Qt clears nothing beneath it and the whole dirty rectangle must be
// filled here. The 1-pixel line in the palette's Mid colour runs the full height at x 0.5, the
// centre of the leftmost pixel column.
void ZPDetailView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), g_formatPanelBackground);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.drawLine(QPointF(0.5, height()), QPointF(0.5, 0.5));
}

// ---- ZPDetailController

// The window's parts and history are gone before the window's widgets (and with them the panes):
// once the window has shut the panel down, a pane finishing an edit reaches nothing of it.
ZPWindowContext* ZPDetailController::context() const { return m_lifetime && !m_shutDown ? m_context : nullptr; }

// Goes through context(), so it is null in the same cases even though m_part itself is never
// cleared.
ZPWindowDetail* ZPDetailController::part() const { return context() ? m_part : nullptr; }

// Parented to the context's lifetime object, so the controller is deleted with it; m_lifetime is a
// QPointer that nulls itself when that object is destroyed, which context() and library() test.
ZPDetailController::ZPDetailController(ZPWindowContext* context, ZPWindowDetail* part)
    : QObject(context ? context->lifetime() : nullptr),
      m_lifetime(context ? context->lifetime() : nullptr),
      m_context(context),
      m_part(part) {
  m_detailOpenStatus = Defaults::standard().mapValue(QString::fromLatin1(ZV_UNITY_ID::kDetailOpenKey));
  buildView();
  if (ZPLibrary* lib = library()) {
    ZPLibraryNotifier* notifier = lib->notifier();
    connect(notifier, &ZPLibraryNotifier::photoSelected, this,
            [this](ZPPhoto* photo) { photoWasSelected(photo, true); });
    connect(notifier, &ZPLibraryNotifier::redetail, this, &ZPDetailController::reloadPhoto);
    // A file written over the shown photo's: the panes show what the new file holds.
    connect(notifier, &ZPLibraryNotifier::fileChanged, this, [this, notifier](const ZPFileRef* changed) {
      // Compares the reference by identity: only the shown photo's own file reference counts, and
      // a null pointer or no shown photo does nothing.
      if (changed && m_photo && m_photo->fileRef().get() == changed) Q_EMIT notifier->updateDetail();
    });
  }
  // Saves the open states at quit; Qt drops this connection if the controller is destroyed first.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { willQuit(); });
  // Initial refresh after the view exists: m_photo stays null, panes get updateDetail and both
  // navigator buttons start disabled.
  photoWasSelected(nullptr, false);
}

ZPDetailController::~ZPDetailController() { shutDown(); }

// Null once the lifetime object is gone; unlike context(), it does not test m_shutDown.
ZPLibrary* ZPDetailController::library() const { return m_lifetime ? m_context->library() : nullptr; }

void ZPDetailController::buildView() {
  m_view = new ZPDetailView;
  m_view->setObjectName(QStringLiteral("detailView"));
  m_view->setFixedWidth(kPanelWidth);
  auto* layout = new QVBoxLayout(m_view);
  layout->setContentsMargins(1, 6, 0, 0);
  layout->setSpacing(6);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(6, 0, 6, 0);
  top->setSpacing(4);
  m_previous = new QToolButton(m_view);
  m_previous->setObjectName(QStringLiteral("previousPhoto"));
  m_previous->setArrowType(Qt::LeftArrow);
  m_previous->setToolTip(QStringLiteral("Previous Photo"));
  m_next = new QToolButton(m_view);
  m_next->setObjectName(QStringLiteral("nextPhoto"));
  m_next->setArrowType(Qt::RightArrow);
  m_next->setToolTip(QStringLiteral("Next Photo"));
  // Previous and next call navigate with 0 and 1.
  connect(m_previous, &QToolButton::clicked, this, [this] { navigate(0); });
  connect(m_next, &QToolButton::clicked, this, [this] { navigate(1); });
  m_searchField = new QLineEdit(m_view);
  m_searchField->setObjectName(QStringLiteral("quickSearch"));
  m_searchField->setPlaceholderText(QStringLiteral("Search"));
  m_searchField->setClearButtonEnabled(true);
  connect(m_searchField, &QLineEdit::returnPressed, this, [this] { quickSearch(); });
  m_searchOptions = new QToolButton(m_view);
  m_searchOptions->setObjectName(QStringLiteral("quickSearchOptions"));
  m_searchOptions->setText(QStringLiteral("⋯"));
  m_searchOptions->setToolTip(QStringLiteral("Search Options"));
  m_searchOptions->setPopupMode(QToolButton::InstantPopup);
  m_optionMenu = new QMenu(m_searchOptions);
  // Titles by tag; the tag, kept in each action's data, is the findOption value that item stands
  // for.
  const char* titles[] = {"All of the Words", "Exact Phrase", "Any of the Words", "None of the Words"};
  auto* options = new QActionGroup(m_optionMenu);
  for (int tag = 0; tag < 4; ++tag) {
    QAction* item = m_optionMenu->addAction(QString::fromLatin1(titles[tag]));
    item->setData(tag);
    item->setCheckable(true);
    options->addAction(item);
    connect(item, &QAction::triggered, this, [this, tag] { setSearchOption(tag); });
  }
  // Refreshed on every opening: open popovers close first, and each check follows the stored
  // setting rather than the last click.
  connect(m_optionMenu, &QMenu::aboutToShow, this, [this] {
    KXPopoverBaseVC::closePopovers();
    for (QAction* item : m_optionMenu->actions()) {
      item->setChecked(item->data().toInt() == findOption());
      item->setEnabled(true);
    }
  });
  m_searchOptions->setMenu(m_optionMenu);
  top->addWidget(m_previous);
  top->addWidget(m_next);
  top->addWidget(m_searchField, 1);
  top->addWidget(m_searchOptions);
  layout->addLayout(top);

  m_scroll = new QScrollArea(m_view);
  m_scroll->setObjectName(QStringLiteral("detailScroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  // Not resizable: the property view keeps its own size and the area scrolls it vertically only.
  m_scroll->setWidgetResizable(false);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_propertyView = new KXPropertyView;
  m_propertyView->setObjectName(QStringLiteral("propertyView"));
  // The inspector calls back into this controller for its levels; shutDown clears this again.
  m_propertyView->setDelegate(this);
  m_scroll->setWidget(m_propertyView);
  layout->addWidget(m_scroll, 1);
}

// Finds the shared pointer owning a raw photo from the notifier: first the window's detail photo,
// then the shown folder, then the folder the library tree gives for it. Null with no photo, no
// context or no match, so a photo found nowhere clears the panel.
std::shared_ptr<ZPPhoto> ZPDetailController::sharedPhoto(ZPPhoto* photo) const {
  ZPWindowContext* window = context();
  if (!photo || !window) return nullptr;
  if (window->detailPhoto().get() == photo) return window->detailPhoto();
  for (ZPFolder* folder : {window->shownFolder(), ZPLibraryTree::folderForPhoto(window->library(), photo)})
    if (folder)
      for (const std::shared_ptr<ZPPhoto>& p : folder->photos())
        if (p.get() == photo) return p;
  return nullptr;
}

void ZPDetailController::photoWasSelected(ZPPhoto* photo, bool fromNotification) {
  if (m_shutDown) return;
  // The active word field is remembered and put back after the refresh.
  const int activeField = m_wordController ? m_wordController->activeWordField() : 0;
  // Only a notification changes the photo; reloadPhoto and the constructor's call keep m_photo and
  // just refresh.
  if (fromNotification) m_photo = sharedPhoto(photo);
  if (ZPLibrary* lib = library()) Q_EMIT lib->notifier()->updateDetail();
  updateNavigator();
  if (m_wordController) m_wordController->setActiveWordField(activeField);
}

void ZPDetailController::updateNavigator() {
  bool enabled = false;
  if (m_photo && context())
    if (ZPFolder* folder = context()->shownFolder()) {
      const ZPPhotoList& photos = folder->photos();
      // Enabled only when the shown folder holds more than one photo and the detail photo is one
      // of them, compared by owning pointer: a one-photo folder, or a detail photo from elsewhere,
      // leaves both buttons off.
      enabled = photos.size() > 1 && std::any_of(photos.begin(), photos.end(),
                                                 [this](const std::shared_ptr<ZPPhoto>& p) { return p == m_photo; });
    }
  m_previous->setEnabled(enabled);
  m_next->setEnabled(enabled);
}

void ZPDetailController::navigate(int segment) {
  // A nonzero segment passes true; nothing happens once part() is null.
  if (ZPWindowDetail* detail = part()) detail->stepDetailPhoto(segment != 0);
}

void ZPDetailController::quickSearch() {
  const QString text = m_searchField->text();
  // Empty text runs no search.
  if (text.isEmpty() || !part()) return;
  ZPFindCriteria criteria;
  criteria.findAction = ZPFindCriteria::FindNext;
  criteria.aspectRatio = ZPFindCriteria::AnyShape;
  criteria.sizeOption = ZPFindCriteria::AnySize;
  criteria.markedOption = ZPFindCriteria::MarkedOrNot;
  criteria.sizeCompare = ZPFindCriteria::WidthOrHeight;
  criteria.pixelSize = 0;
  // Option 1, and any value outside 0 to 3, searches for the exact phrase.
  switch (findOption()) {
    case 0:
      criteria.allWords = text;
      break;
    case 2:
      criteria.oneWord = text;
      break;
    case 3:
      criteria.noneWords = text;
      break;
    default:
      criteria.exact = text;
      break;
  }
  criteria.searchCaptions = true;
  criteria.searchFileNames = true;
  criteria.searchKeywords = true;
  criteria.valid = true;
  criteria.startOption = ZPFindCriteria::AfterSelection;
  // The part gets a pointer to the find dialog's stored criteria, not to the local that ends with
  // this call.
  ZPFindDialog::setCurrentFindCriteria(criteria);
  part()->quickSearch(&ZPFindDialog::currentFindCriteria());
}

void ZPDetailController::setSearchOption(int option) { ZPAppSettings::setQuickFindOption(option); }

void ZPDetailController::willQuit() {
  Defaults::standard().setValue(QString::fromLatin1(ZV_UNITY_ID::kDetailOpenKey), m_detailOpenStatus);
}

void ZPDetailController::shutDown() {
  // From here context(), part() and sharedPhoto return null and photoWasSelected does nothing; the
  // destructor calls this again, which changes nothing further.
  m_shutDown = true;
  m_photo.reset();
  if (m_propertyView) m_propertyView->setDelegate(nullptr);
}

// ---- The inspector's delegate

quint64 ZPDetailController::numberOfLevels(KXPropertyView*) {
  // Zero levels, with no library or a locked one, makes the inspector show emptyMessage instead of
  // panes.
  ZPLibrary* lib = library();
  return !lib || lib->isLocked() ? 0 : 5;
}

QWidget* ZPDetailController::controllerForLevel(KXPropertyView*, quint64 level) {
  ZPDetailBaseVC* pane = nullptr;
  switch (level) {
    case kWordsLevel:
      // The words pane is also held in a QPointer that nulls itself when the pane goes, so
      // photoWasSelected can keep its active field.
      m_wordController = new ZPDetailWordsVC(this);
      pane = m_wordController;
      break;
    case kFileLevel:
      pane = new ZPDetailFileVC(this);
      break;
    case kMetadataLevel:
      pane = new ZPDetailMetadataVC(this);
      break;
    case kCropLevel:
      pane = new ZPDetailCropVC(this);
      break;
    case kEffectsLevel:
      pane = new ZPDetailEffectVC(this);
      break;
    default:
      // Unknown levels get a blank widget with no name or title.
      return new QWidget;
  }
  pane->setObjectName(QString::fromLatin1(kLevelNames[level]));
  // The inspector takes a pane's tooltip as its header title.
  const char* titles[] = {"Caption and Keywords", "File", "Metadata", "Crop", "Effects"};
  pane->setToolTip(QString::fromLatin1(titles[level]));
  // Fills the new pane for the current photo before the inspector shows it.
  pane->selectionChanged();
  return pane;
}

// No level has a name.
QString ZPDetailController::nameForLevel(KXPropertyView*, quint64) { return QString(); }

QString ZPDetailController::emptyMessage() { return QStringLiteral("Locked"); }

void ZPDetailController::didCloseLevel(KXPropertyView*, quint64 level) {
  // Levels past the five panes are not remembered; the change reaches Defaults only at quit.
  if (level < 5) m_detailOpenStatus.insert(QString::fromLatin1(kLevelNames[level]), false);
}

void ZPDetailController::didOpenLevel(KXPropertyView*, quint64 level) {
  if (level < 5) m_detailOpenStatus.insert(QString::fromLatin1(kLevelNames[level]), true);
}

bool ZPDetailController::mayCheckSubview(KXPropertyView*, QWidget* subview) {
  // Only the effect pane holds sliders and lists that must be hidden while a pane slides.
  return subview && subview->metaObject() == &ZPEffectView::staticMetaObject;
}

// A stored state wins; without one every pane opens except metadata, so a first run shows words,
// file, crop and effects open.
bool ZPDetailController::shouldOpenLevel(KXPropertyView*, quint64 level) {
  if (level >= 5) return true;
  const QVariant stored = m_detailOpenStatus.value(QString::fromLatin1(kLevelNames[level]));
  return stored.isValid() ? stored.toBool() : level != kMetadataLevel;
}

// The panel draws no line above the inspector.
bool ZPDetailController::shouldDrawTopLine(KXPropertyView*) { return false; }
