#pragma once

#include <QDialog>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "ZPEffectUIDelegate.h"
#include "ZPFilterEntry.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ZPEffectContainerView;
class ZPFileRef;
class ZPEffectPreviewRenderer;
class ZPEffectUIManager;
class ZPLibrary;
class ZPPhoto;
class ZPWindowContext;

// The effect editor: a sheet on a library window in which the user browses every filter of the
// catalogue, tries any of them on a working copy of one photo with a live preview, adjusts
// their values, keeps or removes them, and finally commits the whole filter list to the photo
// as one undoable "Effects" step, or cancels. Nothing reaches the photo before OK.
//
// The outline's groups: Applied Effects (the working copy's entries in chain order), Standard
// Effects, then every category that has filters. Selecting a filter that is not applied tries
// it: it is added with its defaults and shown grey, and it goes again when another filter is
// selected unless the user pressed Add.
class ZPEffectDialog : public QDialog, public ZPEffectUIDelegate {
  Q_OBJECT
 public:
  static constexpr int kAppliedGroup = -1;
  static constexpr int kContainerWidth = 400;
  static constexpr int kPreviewWidth = 400;
  static constexpr int kPreviewHeight = 280;
  // The colour of the name of a filter being tried.
  static QColor trialColor() { return QColor(145, 25, 7); }

  // Opens the dialog for the photo as a sheet on the library window; answers it, or null when it
  // can't be made (no photo, no window) or comes up later: a photo whose size was never learnt
  // has it read on a worker first (ZPSizeWait).
  static ZPEffectDialog* editPhotoEffects(const std::shared_ptr<ZPPhoto>& photo, ZPWindowContext* context);

  ZPEffectDialog(const std::shared_ptr<ZPPhoto>& photo, ZPWindowContext* context);
  ~ZPEffectDialog() override;

  QTreeWidget* effectList() const { return m_effectList; }
  ZPEffectContainerView* containerView() const { return m_containerView; }
  QLabel* preview() const { return m_preview; }
  QLabel* filterNameField() const { return m_filterNameField; }
  QLabel* purposeField() const { return m_purposeField; }
  QPushButton* addButton() const { return m_addButton; }
  QPushButton* removeButton() const { return m_removeButton; }
  ZPEffectUIManager* uiManager() const { return m_uiManager; }
  ZPEffectPreviewRenderer* previewRenderer() const { return m_renderer; }
  const std::shared_ptr<ZPPhoto>& workingPhoto() const { return m_workingPhoto; }
  const std::shared_ptr<ZPPhoto>& originalPhoto() const { return m_originalPhoto; }
  const QString& currentFilter() const { return m_currentFilter; }
  void setCurrentFilter(const QString& name) { m_currentFilter = name; }
  // Whether the selected filter was added only for trying.
  bool isTrying() const { return m_provisionalAdd; }

  // Top-level items of the outline: -1 (applied effects), 0 (standard effects), then the
  // catalogue rows 1 to 9 that list filters.
  static QList<int> categoryObjects();
  // The key under which a group's open state is stored.
  static QString expansionKey(int group);
  QTreeWidgetItem* groupItem(int group) const;
  // The filter's row in the group; null when the group doesn't list it.
  QTreeWidgetItem* filterItem(int group, const QString& name) const;
  // Selects the filter's row in the group as a click would; false when there is none.
  bool selectFilter(int group, const QString& name);

  // Actions.
  void setEffects();  // OK
  void cancel();
  void addFilter();
  // Removes the working copy's last entry of the current filter; fromDialog: the dialog removes
  // a trial itself and refreshes later.
  void removeFilter(bool fromDialog = false);
  void giveHelp();
  void outlineViewSelectionDidChange();
  // Escape and the window's close button cancel.
  void reject() override;

  // ZPEffectUIDelegate: changes touch only the working copy, so they record no undo.
  bool setUndoForFilter(quint64) override { return true; }
  void updatePhotoForFilterChange() override;
  void updatePhotoForFilterSet() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWindow();
  void buildOutline();
  void expandGroups();
  void reloadAppliedEffects();
  // Rebuilds the Applied Effects rows if a rebuild waits for the list to finish selecting.
  void finishPendingReload();
  void restyleRows();
  void groupOpenStateChanged(QTreeWidgetItem* item, bool open);
  void applyAppearance();
  void showPreview(const QImage& image, const QString& error);
  // The dialog goes: nothing is committed and nothing of the library is kept.
  void abandon();
  // The photo's file was replaced: a save over it wrote the photo's crop and effects into it.
  void followPhoto(const ZPFileRef* file);

  QTreeWidget* m_effectList = nullptr;
  ZPEffectContainerView* m_containerView = nullptr;
  QLabel* m_preview = nullptr;
  QLabel* m_filterNameField = nullptr;
  QLabel* m_purposeField = nullptr;
  QPushButton* m_addButton = nullptr;
  QPushButton* m_removeButton = nullptr;
  // The library window's context, reached only while its lifetime object lives.
  ZPWindowContext* m_context = nullptr;
  QPointer<QObject> m_lifetime;
  ZPLibrary* m_library = nullptr;
  std::shared_ptr<ZPPhoto> m_workingPhoto;
  std::shared_ptr<ZPPhoto> m_originalPhoto;
  // The photo's effects the working list started from (again after a save over its file).
  ZPEffectChain m_startEffects;
  QString m_currentFilter;
  int m_currentGroup = kAppliedGroup;
  ZPEffectUIManager* m_uiManager = nullptr;
  ZPEffectPreviewRenderer* m_renderer = nullptr;
  quint64 m_selectionChangeRetry = 0;
  bool m_provisionalAdd = false;
  bool m_handlingSelection = false;
  // The list is reporting a selection change it has not finished yet.
  bool m_listSelecting = false;
  bool m_reloadPending = false;
  bool m_closed = false;
  QVariantMap m_openStatus;
  QPalette m_nameFieldPalette;
};
