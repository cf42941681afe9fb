// The document object's life and state, find, and the fixed answers.

#include "QNDocument.h"

#include "QNFind.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include "NotificationCenter.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

// The idle link check's invalidation mark.
constexpr int32_t kDocLinkInvalidation = 2000000000;

}  // namespace

// The beep hook is installed only when none is set yet, so one set elsewhere is kept.
QNDocument::QNDocument(QObject* parent) : QObject(parent) {
  // A find that found nothing (broken links, or with the settings' switch) sounds the system beep.
  if (!g_findBeepHook) g_findBeepHook = [] { QApplication::beep(); };
  // When making the engine document fails, m_doc stays null and no observers are added; every
  // entry point checks m_doc.
  m_doc = NewQuintorDoc(kObjectDoc);
  if (!m_doc) return;
  m_doc->owner = this;
  m_undoDomain = 1;
  m_undoFrameIndex = 0xFFFFFFFFu;
  m_undoStartCp = m_undoLimitCp = -1;
  // m_loading stays true until setActive, and until then activate and deactivate do nothing.
  m_loading = true;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // The observers are registered as owned by this, so removeObserversOwnedBy in the destructor and
  // in documentWillClose drops them.
  center.addObserver(
      QNNotification::kSelectionChange, this, [this](const Notification&) { selectionChanged(); }, this);
  center.addObserver(
      QNNotification::kRedraw, this, [this](const Notification&) { redrawDocument(); }, this);
}

QNDocument::~QNDocument() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  documentWillClose();
  if (m_doc) {
    // The owner is cleared before the engine document is destroyed, so it no longer points back at
    // this object.
    m_doc->owner = nullptr;
    DestroyDocument(m_doc);
    m_doc = nullptr;
  }
}

void QNDocument::awake() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Becoming active calls activate; every other application state calls deactivate. Both only
    // invalidate the selection.
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive)
        activate();
      else
        deactivate();
    });
  }
  m_linkInvalidation = kDocLinkInvalidation;
}

void QNDocument::activate() {
  if (!m_loading && m_doc) InvalidateSel(m_doc);
}

void QNDocument::deactivate() {
  if (!m_loading && m_doc) InvalidateSel(m_doc);
}

void QNDocument::documentWillClose() {
  // Set first, so isClosing answers true while the panes close and when the closing notice is
  // posted.
  m_closing = true;
  closeAllPanes();
  NotificationCenter::defaultCenter().post(QNNotification::kDocClosing, this);
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

bool QNDocument::isDirty() const { return m_doc && m_doc->dirty; }

int32_t QNDocument::userLength() const { return m_doc ? static_cast<int32_t>(m_doc->cpEndMain) : 0; }

int32_t QNDocument::totalLength() const { return m_doc ? static_cast<int32_t>(m_doc->cpMac) : 0; }

void QNDocument::setActive(bool active) {
  // Loading ends here even when there is no engine document.
  m_loading = false;
  if (!m_doc) return;
  m_doc->active = active ? 1 : 0;
  if (!active) {
    InvalidateSel(m_doc);
    return;
  }
  if (Pane* pane = CurrentPane(m_doc)) pane->selectionShown = 0;
  TurnOnSel(m_doc);
}

QSizeF QNDocument::paperSize() const {
  if (!m_doc) return QSizeF();
  return QSizeF(double(m_doc->pageWidth), double(m_doc->pageHeight));
}

QNPageSize QNDocument::pageSize() const {
  if (!m_doc) return QNPageSize{};
  const DocProps& d = m_doc->docProps;
  // The products are formed in single precision and truncated, as stored page sizes always were.
  const auto w = static_cast<int64_t>(float(m_doc->pageWidth) * 12700.0f);
  const auto h = static_cast<int64_t>(float(m_doc->pageHeight) * 12700.0f);
  // The margins are subtracted in 64 bits, and only the result is narrowed to 32 bits.
  return QNPageSize{static_cast<int32_t>(w - int64_t(d.leftMargin) - int64_t(d.rightMargin)),
                    static_cast<int32_t>(h - int64_t(d.topMargin) - int64_t(d.bottomMargin))};
}

void QNDocument::wipeDocMemory() { ForgetKnotFind(); }

bool QNDocument::performFind(bool fromStart, bool forward) {
  // Without an engine document the find answers false.
  return m_doc && PerformFindCore(m_doc, fromStart, forward);
}

void QNDocument::findBrokenLink(bool forward) {
  if (m_doc) FindBrokenLink(m_doc, forward, false);
}

bool QNDocument::replace(bool all, bool findAgain, bool forward, bool setUndo) {
  (void)all, (void)findAgain, (void)forward, (void)setUndo;
  return false;
}

bool QNDocument::insertOrChangeLevel(DocRange* range, int32_t level, uint64_t* backup) {
  (void)range, (void)level, (void)backup;
  return false;
}
