#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;

// What a delegate keeps in one record: whatever it needs to take a change back. The manager never
// looks inside; it owns the object and hands it to the delegate.
class KXUndoData {
 public:
  virtual ~KXUndoData() = default;
};

// The side that knows what a record means. The first three operations are required; the others
// have do-nothing defaults (coalescing defaults to "never merge").
class KXUndoDelegate {
 public:
  virtual ~KXUndoDelegate() = default;
  // Fills data (empty on entry) with what undoing the coming change needs; false refuses the change.
  virtual bool setUndoAction(qint32 action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, void* context) = 0;
  // Undoes (isRedo false) or redoes the record, leaving in data what the opposite step needs; the
  // action may be rewritten. False means it failed (the history is then cleared).
  virtual bool undoOrRedo(qint32* action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, bool isRedo) = 0;
  // The name shown after "Undo " or "Redo ".
  virtual QString undoActionName(qint32 descriptor, const KXUndoData* data) = 0;
  // True merges the coming change into the current record instead of taking a new one.
  virtual bool coalesceUndoAction(qint32 action, qint32 descriptor, KXUndoData* data, void* context);
  virtual void enumeratedUndoAction(qint32 action, qint32 descriptor, KXUndoData* data, quint64 context);
  // Releases what the record holds; the default simply destroys it.
  virtual void freeUndoAction(qint32 action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, bool freeAll);
  // The record is about to be withdrawn by popUndo().
  virtual void didPopUndoAction(qint32 action, qint32 descriptor, KXUndoData* data);
};

// The undo and redo history of one document window: a bounded stack of records, each an action,
// a descriptor and a delegate-owned data object. The manager decides when a record is taken, when
// a change merges into the current one and which record a full stack drops (the oldest); the
// delegate fills, performs, names and frees records. Main thread only.
//
// How a command makes itself undoable: call setUndoAction() (or setNewUndoAction() /
// setUndoID()) BEFORE changing anything, and change nothing when it answers false. When the
// command then finds it changed nothing, it withdraws the record with popUndo(), which leaves the
// history as it was before the registration, its Redo records included (they are only set aside
// until the change stands); a record the change joined (coalesced, or one operation's earlier
// step) stays, as it holds earlier changes.
class KXUndoManager {
 public:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNewUndoID = 0xFFFFFFFFu;
  static constexpr std::uint32_t kDefaultSlots = 25;

  KXUndoManager();
  ~KXUndoManager();
  KXUndoManager(const KXUndoManager&) = delete;
  KXUndoManager& operator=(const KXUndoManager&) = delete;

  void setDelegate(KXUndoDelegate* delegate) { m_delegate = delegate; }
  KXUndoDelegate* delegate() const { return m_delegate; }
  // Both must be set before the first record: 0 capacity means no limit, 0 buffer size records
  // nothing.
  void setCapacity(std::uint32_t capacity) { m_capacity = capacity; }
  void setBufferSize(std::uint32_t size) { m_bufferSize = size; }
  std::uint32_t capacity() const { return m_capacity; }

  bool isUndoAvailable() const { return m_currentEntry != kNoEntry; }
  bool isRedoAvailable() const { return std::uint32_t(m_currentEntry + 1) < m_inUseCount; }
  bool okToGroup() const { return m_okToGroup; }
  std::uint32_t inUseCount() const { return m_inUseCount; }
  std::uint32_t currentEntry() const { return m_currentEntry; }
  std::size_t slotCount() const { return m_entries.size(); }
  std::uint32_t currentUndoID() const { return m_currentUndoID; }

  // Records the coming change; false means it must not be made.
  bool setUndoAction(qint32 action, qint32 descriptor, void* context = nullptr);
  bool setNewUndoAction(qint32 action, qint32 descriptor);
  // Several steps of one user operation share one record: with the current identifier nothing
  // is recorded (true); kNewUndoID takes a fresh identifier.
  bool setUndoID(std::uint32_t undoID, qint32 action, qint32 descriptor, void* context = nullptr);
  std::uint32_t newUndoID() { return m_nextUndoID++; }
  bool isBusy() const { return m_busy; }
  bool isUndoIDActive(std::uint32_t undoID) const { return undoID == m_currentUndoID; }
  void suppressCoalescing() { m_okToGroup = false; }
  void updateCurrentAction(qint32 action);
  void updateCurrentDescriptor(qint32 descriptor);
  KXUndoData* dataForCurrentUndoAction(qint32* action = nullptr, qint32* descriptor = nullptr);
  KXUndoData* dataForPreviousUndoAction(qint32* action = nullptr, qint32* descriptor = nullptr);
  // The record Undo (redo false) or Redo would take now, whatever was done since it was taken;
  // null when there is none.
  KXUndoData* dataForNextStep(bool redo, qint32* action = nullptr, qint32* descriptor = nullptr);

  void undo();
  void redo();
  // Withdraws the record the last registration took; nothing when that registration joined the
  // current record instead. Answers whether a record was withdrawn.
  bool popUndo();
  void clearUndo();
  void killRedo();
  // Drops from the history every record `drop` answers true for (freed through the delegate),
  // wherever it stands: the others keep their order and their side (undo or redo). `drop` may
  // also change the data of a record it keeps.
  void dropEntries(const std::function<bool(qint32 action, qint32 descriptor, KXUndoData* data)>& drop);
  void freeEntry(std::uint32_t slot, bool freeAll);
  void enumerate(bool all, quint64 context);

  // The Undo item is the one whose objectName is "undoEdit:"; any other is the Redo item.
  bool validateMenuItem(QAction* item);
  // Enabled state and title ("Undo", "Undo <name>", "Redo", "Redo <name>"); never enabled while a
  // modal window is up.
  bool validateState(bool undoSide, QString* title);

  // Replaceable for tests (the default is the system beep).
  void (*beep)() = nullptr;

 private:
  struct Entry {
    qint32 action = 0;
    qint32 descriptor = 0;
    std::unique_ptr<KXUndoData> data;
  };
  bool makeSlots();
  void soundBeep();
  // Frees the Redo records the last registration put aside (its change stood).
  void dropSetAside();

  KXUndoDelegate* m_delegate = nullptr;
  std::uint32_t m_bufferSize = 0;
  std::vector<Entry> m_entries;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_inUseCount = 0;
  std::uint32_t m_currentEntry = kNoEntry;
  std::uint32_t m_currentUndoID = 0xFFFFFFFEu;
  std::uint32_t m_nextUndoID = 1;
  bool m_okToGroup = false;
  bool m_undoSet = false;
  // The last registration joined the current record rather than taking one of its own.
  bool m_joined = false;
  bool m_made = false;
  // Set while the delegate undoes or redoes: a registration then is refused untouched.
  bool m_busy = false;
  // A registration made while Redo records existed: its slot's former record (the first Redo
  // record) and the count in use before it, kept until the change stands or is withdrawn.
  Entry m_aside;
  std::uint32_t m_asideSlot = kNoEntry;
  std::uint32_t m_asideInUse = 0;
  // Whether the next change could join the current record before the last registration.
  bool m_beforeOkToGroup = false;
};
