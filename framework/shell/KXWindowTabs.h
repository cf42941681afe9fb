#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "KXView.h"

class KXWindowTabs;
class QMenu;
class QMimeData;
class QPainter;
class QPainterPath;
class QToolButton;

// The source and handler of a tab strip's tabs; tabs are named by their identifier strings.
// The optional operations have defaults that behave as if the delegate did not offer them.
class KXWindowTabsDelegate {
 public:
  virtual ~KXWindowTabsDelegate() = default;

  virtual qint64 numberOfTabsInTabView(KXWindowTabs* view) = 0;
  virtual QString identifierOfTabAtIndex(KXWindowTabs* view, qint64 index) = 0;
  virtual QString nameOfTab(KXWindowTabs* view, const QString& tab) = 0;
  // The user selected the tab.
  virtual void selectTab(KXWindowTabs* view, const QString& tab) = 0;
  // Whether the close button shows and works.
  virtual bool canCloseTab(KXWindowTabs* view, const QString& tab) = 0;
  virtual void closeTab(KXWindowTabs* view, const QString& tab) = 0;

  virtual bool isTabVisible(KXWindowTabs*, const QString&) { return true; }
  virtual bool isTabFlushRight(KXWindowTabs*, const QString&) { return false; }
  // 0 no padlock, 1 a closed padlock, any other value an open one.
  virtual int isTabLocked(KXWindowTabs*, const QString&) { return 0; }
  virtual bool canDragTabsInTabView(KXWindowTabs*) { return false; }
  // The tab was dragged to a new index.
  virtual void didDragTab(KXWindowTabs*, const QString&, qint64) {}
  // MIME types that may be dropped on tabs; none refuses every drop.
  virtual QStringList typesForDragIntoTabView(KXWindowTabs*) { return {}; }
  virtual bool canDragPasteboard(KXWindowTabs*, const QMimeData*, const QString&) { return false; }
  virtual bool didDragPasteboard(KXWindowTabs*, const QMimeData*, const QString&) { return false; }
  // The width of every tab; 0 or less means the standard 200 points.
  virtual double tabWidthInTabView(KXWindowTabs*) { return 0; }
  // A menu for the tab (the strip shows and then deletes it), or null.
  virtual QMenu* contextMenuForTab(KXWindowTabs*, const QString&) { return nullptr; }
  virtual void doubleClickedTab(KXWindowTabs*, const QString&) {}
};

// A horizontal tab strip drawn entirely by itself: a row of tabs from its delegate, which the
// user selects, closes and reorders, drops data on, and reaches through an overflow pop-up when
// they do not all fit. Main thread only.
class KXWindowTabs : public KXView {
  Q_OBJECT
 public:
  enum DragState { kIdle = 0, kCloseHeld = 1, kTabPressed = 2, kTabDragging = 3 };

  explicit KXWindowTabs(QWidget* parent = nullptr);
  ~KXWindowTabs() override;

  // The strip's height in points.
  static constexpr int kHeight = 23;
  static constexpr double kStandardTabWidth = 200;

  KXWindowTabsDelegate* delegate() const { return m_delegate; }
  // Not owned; asks the delegate what it offers.
  void setDelegate(KXWindowTabsDelegate* delegate);
  void interrogateDelegate();

  // Rebuilds the tabs from the delegate; the first becomes current.
  void reloadTabs();
  // As reloadTabs, keeping the current index when it still exists.
  void reloadTabsWithoutSwitching();

  void selectTab(const QString& identifier);
  QString selectedTab() const;
  void selectTabIndex(qint64 index);

  QRectF rectForTab(qint64 index) const;
  qint64 tabForPoint(const QPointF& point) const;
  static QRectF closeButtonRect(const QRectF& tabRect);
  double positionForTab(qint64 index) const;

  // What the pointer over the point shows as a tool tip: the full name of a tab whose name does
  // not fit, else nothing.
  QString toolTipAt(const QPointF& point) const;
  // The menu a secondary click at the point shows (the tab there is selected first), or null.
  QMenu* menuForPoint(const QPointF& point);

  // The tab list as laid out.
  qint64 count() const { return m_tabDicts.size(); }
  QString identifierAt(qint64 index) const;
  QString nameAt(qint64 index) const;
  qint64 currentTab() const { return m_currentTab; }
  qint64 firstOverflowTab() const { return m_firstOverflowTab; }
  qint64 lastLeftTab() const { return m_lastLeftTab; }
  qint64 firstRightTab() const { return m_firstRightTab; }
  double tabWidth() const { return m_tabWidth; }
  int dragState() const { return m_dragState; }
  qint64 hoverTab() const { return m_hoverTab; }
  qint64 externalDragTab() const { return m_externalDragTab; }
  QToolButton* overflowButton() const { return m_overflowButton; }
  QMenu* overflowMenu() const;
  // The overflow menu's choice of the tab with this index (its tag).
  void selectFromOverflow(qint64 tag);
  // Lays the tabs out for the current width.
  void layoutTabs();

  QSize sizeHint() const override;

  // The colours of the current appearance.
  struct Colors {
    QColor outline, lightBand, highlightBand, face, dropTarget;
  };
  static Colors colors();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct TabDict {
    QString guid;
    QString name;
    bool right = false;
    double pos = -1;
  };

  void rebuildTabDicts();
  void setOverflowMark(qint64 index, bool on);
  void rebuildOverflowMenu();
  double rightLimit() const;
  void clearHover();
  void invalidateCloseButton(qint64 index);
  bool validIndex(qint64 index) const { return index >= 0 && index < m_tabDicts.size(); }
  void externalDragAt(QDropEvent* event);

  void drawBands(QPainter& painter, const QRectF& rect, const Colors& colours) const;
  void drawTab(QPainter& painter, qint64 index, const QRectF& rect, bool highlighted, const Colors& colours) const;
  void drawCloseButton(QPainter& painter, const QRectF& rect, const Colors& colours) const;
  static QPainterPath tabOutline(const QRectF& rect);

  QToolButton* m_overflowButton = nullptr;  // a child
  KXWindowTabsDelegate* m_delegate = nullptr;
  QList<TabDict> m_tabDicts;
  qint64 m_currentTab = -1;
  qint64 m_firstOverflowTab = -1;
  qint64 m_lastLeftTab = -1;
  qint64 m_firstRightTab = -1;
  double m_layoutWidth = 0;
  double m_tabWidth = kStandardTabWidth;
  int m_dragState = kIdle;
  qint64 m_hoverTab = -1;
  qint64 m_clickedTab = -1;
  qint64 m_externalDragTab = -1;
  qint64 m_dragToTab = -1;
  double m_clickOffset = 0;
  double m_currentDragPosition = 0;
  QPointF m_startDragPoint;
  bool m_hoverOverCloseButton = false;
  bool m_highlightOn = false;
};
