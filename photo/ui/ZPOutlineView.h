#pragma once

#include <QTreeView>

class QAction;
class QKeyEvent;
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ZPWindowController* m_controller;
};

// The crop keys of a library window: Return and Enter accept a crop in progress, Escape cancels
// it. Answers whether the key was handled.
bool HandleCroppingKey(QWidget* view, QKeyEvent* event);
