#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ZPEffectUIDelegate.h"

class QMenu;
class QPushButton;
class ZPEffectUIManager;
class ZPLibrary;
class ZPPhoto;

// The effect pane: for one photo, a block of controls for each of the three standard filters
// and for every further filter applied to it, a menu that adds a filter by category, a
// pull-down of effect sets (save the photo's effects as a set, manage the sets, apply one), a
// button that opens the effect editor and a button that removes all effects.
//
// Every change the pane makes to the photo goes through recordChange() first (undo's hook)
// and then updatePhotoForFilterChange(), which refreshes the photo's rendering and tells the
// library's views and marks the library edited.
class ZPEffectView : public QWidget, public ZPEffectUIDelegate {
  Q_OBJECT
 public:
  // Asked before a change of the photo's effects; answers false to refuse it. joinsCurrent:
  // the change continues the one recorded last (the same filter of the same photo), so one
  // drag of a slider can be one step. Without a recorder every change goes ahead.
  using ChangeRecorder = std::function<bool(const std::shared_ptr<ZPPhoto>& photo, bool joinsCurrent)>;

  explicit ZPEffectView(ZPLibrary* library, QWidget* parent = nullptr);
  ~ZPEffectView() override;

  const std::shared_ptr<ZPPhoto>& photo() const { return m_photo; }
  // The photo shown (the detail photo); rebuilds the controls.
  void setPhoto(std::shared_ptr<ZPPhoto> photo);
  ZPLibrary* library() const { return m_library; }
  ZPEffectUIManager* uiManager() const { return m_uiManager; }
  QWidget* controlsView() const { return m_controls; }
  QPushButton* newEffectPopup() const { return m_newEffectPopup; }
  QPushButton* effectSetPopup() const { return m_effectSetPopup; }

  void setChangeRecorder(ChangeRecorder recorder) { m_recorder = std::move(recorder); }
  // Asked after a change: answers true when the step recorded for it was withdrawn because the
  // photo's effects are as the step found them (Reset of a photo without effects, a set it has).
  using UnchangedCheck = std::function<bool(const std::shared_ptr<ZPPhoto>& photo)>;
  void setUnchangedCheck(UnchangedCheck check) { m_unchangedCheck = std::move(check); }
  // Asks the user for a new set's name (empty: cancelled).
  void setNameForNewSet(std::function<QString()> ask) { m_nameForNewSet = std::move(ask); }
  void setManageEffectSets(std::function<void()> manage) { m_manageSets = std::move(manage); }
  void setEditEffects(std::function<void(const std::shared_ptr<ZPPhoto>&)> edit);

  // Rebuilds every control; the controls' height becomes the height they need.
  void setFilterUI();
  // Whether the picture's size is being read for a position pad (the pad follows when it comes).
  bool isSizePending() const { return m_sizePending; }
  void setupEffectSetPopup();

  // Actions.
  void addEffect(qint64 filterTag);
  // 1: save the photo's effects as a new set; 2: manage sets; any other: apply the set named
  // by `title`.
  void applySet(int index, const QString& title);
  void editEffect();
  void reset();

  // The one gate every change passes.
  bool recordChange(bool joinsCurrent);

  // ZPEffectUIDelegate
  bool setUndoForFilter(quint64 filterTag) override;
  void updatePhotoForFilterChange() override;
  void updatePhotoForFilterSet() override;

 protected:
  // The controls are laid out for the pane's width: when that changes (the panel laid out anew,
  // the window joining tabs) they are made again for the new width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildNewEffectMenu();
  int controlsWidth() const;
  void askForSize();

  ZPLibrary* m_library = nullptr;
  std::shared_ptr<ZPPhoto> m_photo;
  QPushButton* m_newEffectPopup = nullptr;
  QPushButton* m_effectSetPopup = nullptr;
  QPushButton* m_editButton = nullptr;
  QPushButton* m_resetButton = nullptr;
  QMenu* m_setMenu = nullptr;
  QWidget* m_controls = nullptr;
  int m_builtWidth = 0;
  bool m_relayoutPending = false;
  quint64 m_sizeRequest = 0;  // the size asked for last; earlier answers are dropped
  bool m_sizePending = false;
  ZPEffectUIManager* m_uiManager = nullptr;
  std::optional<quint64> m_filterForUndo;
  QString m_undoPhotoGuid;
  ChangeRecorder m_recorder;
  UnchangedCheck m_unchangedCheck;
  std::function<QString()> m_nameForNewSet;
  std::function<void()> m_manageSets;
  std::function<void(const std::shared_ptr<ZPPhoto>&)> m_editEffects;
};
