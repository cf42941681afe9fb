#pragma once

#include <QTreeView>

class QAction;
class QKeyEvent;
class QMouseEvent;
class ZPWindowController;

// The navigator: an outline of the library's groups and folders. It adds deleting a group or
// folder with confirmation, Select All forwarded to the window, and the crop keys.
class ZPOutlineView : public QTreeView {
  Q_OBJECT
 public:
  explicit ZPOutlineView(ZPWindowController* controller, QWidget* parent = nullptr);

  // Menu validation: Delete is enabled with a selected row and titled after its kind; Select All
  // follows the window's own rule.
  bool validateDelete(QAction* item) const;
  void deleteSelected();
  void selectAllPhotos();
  // While a drag is over the navigator: whether it comes from this program, and the keys held.
  bool dragFromThisProcess() const { return m_dragFromThisProcess; }
  Qt::KeyboardModifiers dropModifiers() const { return m_dropModifiers; }
  // Whether the person is choosing a row here, with a click or a key in the navigator.
  bool choosingRow() const { return m_choosingRow; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // A drag that started in this program: the window system names its source, or its data
  // carries the program's mark.
  static bool dragStartedHere(const QDropEvent* event);
  ZPWindowController* m_controller;
  bool m_dragFromThisProcess = false;
  bool m_choosingRow = false;
  Qt::KeyboardModifiers m_dropModifiers;
};

// The crop keys of a library window: Return and Enter accept a crop in progress, Escape cancels
// it. Answers whether the key was handled.
bool HandleCroppingKey(QWidget* view, QKeyEvent* event);
