#include "KXUndoManager.h"

#include "KXPopoverBaseVC.h"

#include <QAction>
#include <QApplication>

#include <algorithm>

bool KXUndoDelegate::coalesceUndoAction(qint32, qint32, KXUndoData*, void*) { return false; }
void KXUndoDelegate::enumeratedUndoAction(qint32, qint32, KXUndoData*, quint64) {}
void KXUndoDelegate::freeUndoAction(qint32, qint32, std::unique_ptr<KXUndoData>& data, bool) { data.reset(); }
void KXUndoDelegate::didPopUndoAction(qint32, qint32, KXUndoData*) {}

KXUndoManager::KXUndoManager() = default;

KXUndoManager::~KXUndoManager() { clearUndo(); }

bool KXUndoManager::makeSlots() {
  if (m_made) return true;
  m_entries.resize(m_capacity ? m_capacity : kDefaultSlots);
  m_made = true;
  return true;
}

void KXUndoManager::soundBeep() {
  if (beep)
    beep();
  else
    QApplication::beep();
}

bool KXUndoManager::setUndoAction(qint32 action, qint32 descriptor, void* context) {
  // A change made by an undo or redo is the undo's own business: it never becomes a record, and
  // the history it is walking stays as it is.
  if (m_busy) return false;
  if (!m_delegate || m_bufferSize == 0 || !makeSlots()) return false;
  bool merge = false;
  if (isUndoAvailable()) {
    Entry& current = m_entries[m_currentEntry];
    if (current.action == action && current.descriptor == descriptor && m_okToGroup)
      merge = m_delegate->coalesceUndoAction(action, descriptor, current.data.get(), context);
  }
  // The Redo records stay aside until the change is known to be one: a command that finds it
  // changed nothing withdraws its record with popUndo(), which gives them back.
  dropSetAside();
  m_beforeOkToGroup = m_okToGroup;
  if (merge) {
    killRedo();
  } else if (isRedoAvailable()) {
    m_asideSlot = m_currentEntry + 1;
    m_asideInUse = m_inUseCount;
    m_aside = std::move(m_entries[m_asideSlot]);
    m_entries[m_asideSlot] = Entry();
  }
  m_undoSet = false;
  m_joined = merge;
  if (!merge) {
    ++m_currentEntry;
    if (m_currentEntry >= m_entries.size()) {
      if (m_capacity) {
        // The oldest record moves to the last slot, where it is released and reused.
        m_currentEntry = std::uint32_t(m_entries.size() - 1);
        std::rotate(m_entries.begin(), m_entries.begin() + 1, m_entries.end());
      } else {
        m_entries.emplace_back();
      }
    }
    m_undoSet = true;
    freeEntry(m_currentEntry, false);
    Entry& slot = m_entries[m_currentEntry];
    slot.action = action;
    slot.descriptor = descriptor;
    if (!m_delegate->setUndoAction(action, descriptor, slot.data, context)) {
      popUndo();
      clearUndo();
      m_undoSet = false;
      return false;
    }
  } else {
    m_undoSet = true;
  }
  m_okToGroup = true;
  m_inUseCount = m_currentEntry + 1;
  return true;
}

bool KXUndoManager::setNewUndoAction(qint32 action, qint32 descriptor) {
  m_currentUndoID = newUndoID();
  return setUndoAction(action, descriptor, nullptr);
}

bool KXUndoManager::setUndoID(std::uint32_t undoID, qint32 action, qint32 descriptor, void* context) {
  if (undoID == m_currentUndoID) {
    // The change belongs to the record an earlier step of the same operation took.
    m_joined = true;
    return true;
  }
  if (undoID == kNewUndoID) undoID = newUndoID();
  m_currentUndoID = undoID;
  return setUndoAction(action, descriptor, context);
}

void KXUndoManager::updateCurrentAction(qint32 action) {
  if (isUndoAvailable() && m_undoSet) m_entries[m_currentEntry].action = action;
}

void KXUndoManager::updateCurrentDescriptor(qint32 descriptor) {
  if (isUndoAvailable() && m_undoSet) m_entries[m_currentEntry].descriptor = descriptor;
}

KXUndoData* KXUndoManager::dataForCurrentUndoAction(qint32* action, qint32* descriptor) {
  if (!isUndoAvailable() || !m_undoSet) return nullptr;
  Entry& e = m_entries[m_currentEntry];
  if (action) *action = e.action;
  if (descriptor) *descriptor = e.descriptor;
  return e.data.get();
}

KXUndoData* KXUndoManager::dataForPreviousUndoAction(qint32* action, qint32* descriptor) {
  if (!isUndoAvailable() || !m_undoSet || m_currentEntry == 0) return nullptr;
  Entry& e = m_entries[m_currentEntry - 1];
  if (action) *action = e.action;
  if (descriptor) *descriptor = e.descriptor;
  return e.data.get();
}

void KXUndoManager::dropSetAside() {
  if (m_asideSlot == kNoEntry) return;
  // The change stood: the Redo records beyond its record are gone for good.
  if (m_aside.data && m_delegate) m_delegate->freeUndoAction(m_aside.action, m_aside.descriptor, m_aside.data, false);
  m_aside = Entry();
  for (std::uint32_t i = m_asideSlot + 1; i < m_asideInUse && i < m_entries.size(); ++i)
    if (i >= m_inUseCount) freeEntry(i, false);
  m_asideSlot = kNoEntry;
  m_asideInUse = 0;
}

void KXUndoManager::undo() {
  dropSetAside();
  if (!m_made || m_busy) return;
  if (!isUndoAvailable()) {
    soundBeep();
    return;
  }
  m_okToGroup = false;
  m_undoSet = false;
  Entry& e = m_entries[m_currentEntry];
  --m_currentEntry;
  m_busy = true;
  const bool ok = m_delegate && m_delegate->undoOrRedo(&e.action, e.descriptor, e.data, false);
  m_busy = false;
  if (!ok) clearUndo();
}

void KXUndoManager::redo() {
  dropSetAside();
  if (!m_made || m_busy) return;
  if (!isRedoAvailable()) {
    soundBeep();
    return;
  }
  m_okToGroup = false;
  m_undoSet = false;
  ++m_currentEntry;
  Entry& e = m_entries[m_currentEntry];
  m_busy = true;
  const bool ok = m_delegate && m_delegate->undoOrRedo(&e.action, e.descriptor, e.data, true);
  m_busy = false;
  if (!ok) clearUndo();
}

bool KXUndoManager::popUndo() {
  if (!m_made || !isUndoAvailable() || !m_undoSet) return false;
  // A change that joined the current record found that it changed nothing: the record still
  // takes back the changes before it, and the state it restores (the unsaved mark) is theirs.
  if (m_joined) return false;
  Entry& e = m_entries[m_currentEntry];
  if (m_delegate) m_delegate->didPopUndoAction(e.action, e.descriptor, e.data.get());
  freeEntry(m_currentEntry, false);
  m_inUseCount = m_currentEntry;
  if (m_asideSlot == m_currentEntry) {
    // The Redo records the withdrawn record had put aside come back as they were, and so does
    // whether the next change may join the record before.
    m_entries[m_currentEntry] = std::move(m_aside);
    m_aside = Entry();
    m_inUseCount = m_asideInUse;
    m_asideSlot = kNoEntry;
    m_asideInUse = 0;
  }
  --m_currentEntry;
  m_okToGroup = m_beforeOkToGroup;
  m_undoSet = false;
  return true;
}

void KXUndoManager::clearUndo() {
  dropSetAside();
  for (std::uint32_t i = 0; i < m_inUseCount && i < m_entries.size(); ++i) freeEntry(i, true);
  m_inUseCount = 0;
  m_currentEntry = kNoEntry;
}

void KXUndoManager::killRedo() {
  dropSetAside();
  const std::uint32_t keep = m_currentEntry + 1;  // 0 when there is no current record
  for (std::uint32_t i = keep; i < m_inUseCount && i < m_entries.size(); ++i) freeEntry(i, false);
  if (m_inUseCount > keep) m_inUseCount = keep;
}

KXUndoData* KXUndoManager::dataForNextStep(bool redo, qint32* action, qint32* descriptor) {
  if (redo ? !isRedoAvailable() : !isUndoAvailable()) return nullptr;
  const std::uint32_t slot = redo ? std::uint32_t(m_currentEntry + 1) : m_currentEntry;
  if (slot >= m_entries.size()) return nullptr;
  Entry& e = m_entries[slot];
  if (action) *action = e.action;
  if (descriptor) *descriptor = e.descriptor;
  return e.data.get();
}

void KXUndoManager::dropEntries(const std::function<bool(qint32 action, qint32 descriptor, KXUndoData* data)>& drop) {
  if (!drop) return;
  dropSetAside();
  std::uint32_t kept = 0;
  std::uint32_t current = kNoEntry;
  const std::uint32_t used = std::min<std::uint32_t>(m_inUseCount, std::uint32_t(m_entries.size()));
  for (std::uint32_t i = 0; i < used; ++i) {
    Entry& e = m_entries[i];
    if (drop(e.action, e.descriptor, e.data.get())) {
      freeEntry(i, false);
      continue;
    }
    // The undoable records stay undoable: the current one is the last kept at or before it.
    if (m_currentEntry != kNoEntry && i <= m_currentEntry) current = kept;
    if (kept != i) std::swap(m_entries[kept], e);
    ++kept;
  }
  if (kept == used) return;
  m_inUseCount = kept;
  m_currentEntry = current;
  // Nothing joins a record that may now be another one, and the last record is no longer the one
  // just taken.
  m_okToGroup = false;
  m_undoSet = false;
}

void KXUndoManager::freeEntry(std::uint32_t slot, bool freeAll) {
  if (slot >= m_entries.size()) return;
  Entry& e = m_entries[slot];
  if (e.data) {
    if (m_delegate) m_delegate->freeUndoAction(e.action, e.descriptor, e.data, freeAll);
    e.data.reset();
  }
  e.action = 0;
  e.descriptor = 0;
}

void KXUndoManager::enumerate(bool all, quint64 context) {
  if (!m_delegate) return;
  if (all) {
    for (Entry& e : m_entries) m_delegate->enumeratedUndoAction(e.action, e.descriptor, e.data.get(), context);
    return;
  }
  for (std::uint32_t i = 0; i < m_inUseCount && i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    m_delegate->enumeratedUndoAction(e.action, e.descriptor, e.data.get(), context);
  }
}

bool KXUndoManager::validateMenuItem(QAction* item) {
  KXPopoverBaseVC::closePopovers();
  QString title;
  const bool enabled = validateState(item && item->objectName() == QStringLiteral("undoEdit:"), &title);
  if (item) {
    item->setText(title);
    item->setEnabled(enabled);
  }
  return enabled;
}

bool KXUndoManager::validateState(bool undoSide, QString* title) {
  const bool available = undoSide ? isUndoAvailable() : isRedoAvailable();
  const QString word = undoSide ? QStringLiteral("Undo") : QStringLiteral("Redo");
  if (!available || !m_delegate) {
    if (title) *title = word;
    return false;
  }
  const Entry& e = m_entries[undoSide ? m_currentEntry : m_currentEntry + 1];
  if (title) *title = QStringLiteral("%1 %2").arg(word, m_delegate->undoActionName(e.descriptor, e.data.get()));
  return QApplication::activeModalWidget() == nullptr;
}
