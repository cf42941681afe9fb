#pragma once

// What a draft view asks of the object that hosts it (its window's controller). The view knows
// nothing of windows, toolbars or files; it asks its host instead.

#include <QtGlobal>

#include <cstdint>

class QMenu;
class QObject;
class QString;

class QNViewService {
 public:
  virtual ~QNViewService() = default;

  // Context menus for the page, a paragraph, a picture and text; the view offers none today.
  virtual QMenu* pageContextMenu() { return nullptr; }
  virtual QMenu* paragraphContextMenu() { return nullptr; }
  virtual QMenu* pictureContextMenu() { return nullptr; }
  virtual QMenu* textContextMenu() { return nullptr; }
  // Undo support of an editing host; a read-only host has none.
  virtual uint32_t newUndoID() { return 0; }
  virtual QObject* undoManager() { return nullptr; }
  // Spelling support of an editing host.
  virtual void clearGoodWordMarks(QObject* sender) { Q_UNUSED(sender); }
  virtual void clearSpellingError() {}
  virtual void correctWord(QObject* sender) { Q_UNUSED(sender); }
  virtual void rememberWord(QObject* sender) { Q_UNUSED(sender); }
  virtual bool spellingErrorAt(int32_t cp) {
    Q_UNUSED(cp);
    return false;
  }
  // Ctrl-Space in the view.
  virtual void plain(QObject* sender) = 0;
  // The view's Select All.
  virtual void selectAll(QObject* sender) = 0;
  virtual bool dragAndDrop() { return false; }
  // true: keys go through the platform's standard key bindings; false: through the engine's
  // own key map.
  virtual bool useStandardKeys() = 0;
  virtual double verticalRulerWidth() { return 0; }
  // false makes the view ignore mouse presses (the host is busy).
  virtual bool mayRespond() = 0;

  // Optional services. A host offers one by answering true from the matching has...() query;
  // the view never calls a service its host does not offer.
  virtual double dragZoomForView(QObject* view) {
    Q_UNUSED(view);
    return 1.0;
  }
  virtual QMenu* frameContextMenu() { return nullptr; }
  // The caret stops blinking while true: around menus and mouse selections.
  virtual bool hasBlockBlink() const { return false; }
  virtual void setBlockBlink(bool block) { Q_UNUSED(block); }
  // A status line: sent with no message, no time-out and priority when a mouse selection ends.
  virtual bool hasStatusMessage() const { return false; }
  virtual void setStatusMessage(const QString* message, bool timeOut, bool priority) {
    Q_UNUSED(message);
    Q_UNUSED(timeOut);
    Q_UNUSED(priority);
  }
};
