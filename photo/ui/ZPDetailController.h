#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

#include "KXPropertyView.h"
#include "KXView.h"
#include "ZPDetailWordsVC.h"

class QAction;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class ZPLibrary;
class ZPPhoto;
class ZPWindowContext;
class ZPWindowDetail;

// The detail panel's background: the panel colour and a line along its left edge.
class ZPDetailView : public KXView {
  Q_OBJECT
 public:
  explicit ZPDetailView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The detail panel at the right edge of a library window: a quick search field with four ways
// of matching, a previous/next control that steps through the shown folder's photos, and below
// them the inspector with five panes about the detail photo (words, file, metadata, crop,
// effects). Which panes are open is remembered across runs; a locked library shows no panes but
// the word "Locked". It sees its window through the window's context, and runs the panel's
// commands (stepping, Delete, Trash, the quick search) through the window's detail part.
class ZPDetailController : public QObject, public KXPropertyViewDelegate {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = 300;
  // The panes' names, by level; they key the remembered open states.
  static const char* const kLevelNames[5];
  enum Level : int { kWordsLevel = 0, kFileLevel, kMetadataLevel, kCropLevel, kEffectsLevel };
  // Quick search: 0 all of the words, 1 the exact phrase, 2 any of the words, 3 none of them.
  static int findOption();

  // A child of the context's lifetime object.
  ZPDetailController(ZPWindowContext* context, ZPWindowDetail* part);
  ~ZPDetailController() override;

  ZPDetailView* view() const { return m_view; }
  KXPropertyView* propertyView() const { return m_propertyView; }
  QLineEdit* searchField() const { return m_searchField; }
  QToolButton* searchOptionsButton() const { return m_searchOptions; }
  QToolButton* previousButton() const { return m_previous; }
  QToolButton* nextButton() const { return m_next; }
  // The window's context and its detail part; null once the window is gone or shut down.
  ZPWindowContext* context() const;
  ZPWindowDetail* part() const;
  ZPLibrary* library() const;

  const std::shared_ptr<ZPPhoto>& photo() const { return m_photo; }
  void setPhoto(std::shared_ptr<ZPPhoto> photo) { m_photo = std::move(photo); }
  ZPDetailWordsVC* wordController() const { return m_wordController; }
  const QVariantMap& detailOpenStatus() const { return m_detailOpenStatus; }

  // The library's photoSelected: the photo shown (null: none), then every pane refreshes.
  void photoWasSelected(ZPPhoto* photo, bool fromNotification);
  void reloadPhoto() { photoWasSelected(nullptr, false); }
  void quickSearch();
  void setSearchOption(int option);
  // 0 the previous photo, anything else the next.
  void navigate(int segment);
  // The open states are stored for the next run.
  void willQuit();
  // The window is going: the inspector lets go of this controller.
  void shutDown();

  // KXPropertyViewDelegate
  quint64 numberOfLevels(KXPropertyView* view) override;
  QWidget* controllerForLevel(KXPropertyView* view, quint64 level) override;
  QString nameForLevel(KXPropertyView* view, quint64 level) override;
  QString emptyMessage() override;
  void didCloseLevel(KXPropertyView* view, quint64 level) override;
  void didOpenLevel(KXPropertyView* view, quint64 level) override;
  bool mayCheckSubview(KXPropertyView* view, QWidget* subview) override;
  bool shouldOpenLevel(KXPropertyView* view, quint64 level) override;
  bool shouldDrawTopLine(KXPropertyView* view) override;

 private:
  void buildView();
  void updateNavigator();
  std::shared_ptr<ZPPhoto> sharedPhoto(ZPPhoto* photo) const;

  QPointer<QObject> m_lifetime;
  ZPWindowContext* m_context = nullptr;
  ZPWindowDetail* m_part = nullptr;
  QPointer<ZPDetailView> m_view;
  QPointer<KXPropertyView> m_propertyView;
  QScrollArea* m_scroll = nullptr;
  QLineEdit* m_searchField = nullptr;
  QToolButton* m_searchOptions = nullptr;
  QMenu* m_optionMenu = nullptr;
  QToolButton* m_previous = nullptr;
  QToolButton* m_next = nullptr;
  std::shared_ptr<ZPPhoto> m_photo;
  QVariantMap m_detailOpenStatus;
  QPointer<ZPDetailWordsVC> m_wordController;
  bool m_shutDown = false;
};
