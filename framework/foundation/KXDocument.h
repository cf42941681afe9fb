#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "KXDocumentWindowLink.h"
#include "KXError.h"
#include "KXPaths.h"

class QObject;

// The framework's document: its file, its window controller, unsaved changes, the locked state
// and the window title, and the safe save. What is written is left to subclass hooks. Main
// thread only. The document holds no widgets: whatever it asks of its window goes through the
// window link that the shell's window controller implements.
class KXDocument {
 public:
  KXDocument();
  virtual ~KXDocument();
  KXDocument(const KXDocument&) = delete;
  KXDocument& operator=(const KXDocument&) = delete;

  // Records the path and sets the window title.
  virtual bool loadNativeFile(const QString& path);
  // In place at the document's path; false for an untitled document.
  virtual bool save();
  // The safe save: the whole document is written beside the target first; the item it replaces
  // is kept until the new one is in place. Failures are reported with the "Save failed." alert.
  bool saveTo(const QString& targetPath, bool inPlace, bool asCopy);
  // What saveTo(targetPath) does with the item there now, as the question before replacing it
  // tells it: the document's own earlier version is overwritten or becomes the backup, anything
  // else becomes the backup or goes to the Trash, and a link goes as a link.
  QString whatReplacingDoes(const QString& targetPath);
  // What replacing a link does, in the words of that question.
  static QString whatReplacingALinkDoes();
  void setWindowTitle();
  void revert();
  // The document follows its file when it is moved or renamed while open: the file path becomes
  // where the file is now (fileMoved is called and the window title follows). False when the file
  // can't be found any more (removed, moved to a trash, its disk gone); true for an untitled
  // document. Every path that reads or writes the document's file asks this first.
  bool followFile();
  // What followFile last found: the file is gone. Nothing is written into it while it is.
  bool isFileGone() const { return m_fileGone; }

  // Hooks, in the order a save and the window meet them.
  virtual void prepareToSave(QObject* sender);
  virtual bool saveCore(const QString& temporaryPath, bool inPlace, KXError* error);
  virtual bool makeBackups();
  virtual bool modifyFinderAttributes(KXFinderAttributes* attributes);
  virtual void attachToSavedFile();
  virtual QString windowTitleSuffix();
  virtual QString untitledWindowName();
  virtual void prepareToClose();
  // The document's file was found under a new path (followFile); the file path is already the new one.
  virtual void fileMoved(const QString& oldPath);
  // followFile found the file gone, or back after it was (isFileGone tells which).
  virtual void fileGoneChanged();

  // The window controller showing the document; null while it has none.
  KXDocumentWindowLink* windowController() const { return m_windowController; }
  void setWindowController(KXDocumentWindowLink* controller) { m_windowController = controller; }
  QObject* printInfo() const { return m_printInfo.get(); }
  void setPrintInfo(std::unique_ptr<QObject> info);
  const QString& filePath() const { return m_filePath; }
  // Also takes hold of the item now at the path, so the document can follow it when it moves.
  void setFilePath(const QString& path);
  // Unsaved changes. Every change gives the document a new change generation, so a step that
  // takes a change back can tell whether anything else changed since: only then may it give back
  // the saved state it found.
  bool isDirty() const { return m_dirty; }
  // True is a change (a new generation); false: the document is as saved.
  void setDirty(bool dirty);
  // A change: a new generation, the document marked changed and its window edited.
  void markChanged();
  // A change the document keeps without being marked changed (a locked document, which can't be
  // saved, shows it and asks nothing): no state taken before it comes back as saved.
  void newChangeGeneration() { m_generation = ++m_lastGeneration; }
  // What a step that can be taken back remembers of the state on its other side.
  struct ChangeMark {
    quint64 generation = 0;
    bool dirty = false;
  };
  ChangeMark changeMark() const { return {m_generation, m_dirty}; }
  quint64 changeGeneration() const { return m_generation; }
  // A step gives back its change: the document takes `mark` when it is still at `leftAt`, the
  // generation the step left it in; after any other change since it stays changed, under a new
  // generation. The window's edited mark follows.
  void restoreChangeMark(quint64 leftAt, const ChangeMark& mark);
  bool isLocked() const { return m_locked; }
  // What makes a document's file locked: immutable, not writable, or without its owner's read or
  // write permission. `known` spares reading the attributes again.
  static bool isFileLocked(const QString& path, const KXFinderAttributes* known = nullptr);
  void setLocked(bool locked) { m_locked = locked; }
  bool privateDocument() const { return m_privateDocument; }
  void setPrivateDocument(bool value) { m_privateDocument = value; }

  // Whether the item at a path is the file of a document open in a window, other than `except`.
  // The shell installs it; a safe save never removes or replaces such an item.
  using OpenItemCheck = std::function<bool(const QString& path, const KXDocument* except)>;
  static void setOpenItemCheck(OpenItemCheck check);
  static bool isOpenElsewhere(const QString& path, const KXDocument* except);

  // The title last given to the window by setWindowTitle.
  const QString& windowTitle() const { return m_windowTitle; }
  // The window's edited mark, as last set through the window hooks.
  bool isWindowEdited() const { return m_windowEdited; }
  void setWindowEdited(bool edited);

 protected:
  // Set for the length of a safe save: where the temporary item will end up.
  QString m_finalSavePath;
  // Cleared before saveCore; a core that sets it keeps the document on its old file.
  bool m_forceSaveCopy = false;

 private:
  KXDocumentWindowLink* m_windowController = nullptr;
  std::unique_ptr<QObject> m_printInfo;
  QString m_filePath;
  // The item at m_filePath when it was opened or saved, held (O_PATH) so that its present path can
  // be asked of the system after a move; -1 when none.
  int m_fileHold = -1;
  bool m_fileGone = false;
  bool m_dirty = false;
  quint64 m_generation = 0;
  // The last generation handed out: a generation is never given twice.
  quint64 m_lastGeneration = 0;
  bool m_locked = false;
  bool m_privateDocument = false;
  QString m_windowTitle;
  bool m_windowEdited = false;
};
