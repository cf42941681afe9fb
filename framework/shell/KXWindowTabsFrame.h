#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "KXWindowTabs.h"

class QStackedWidget;

// A tab group: one top-level window holding document windows as pages under a KXWindowTabs
// strip. The frame's title, activation and closing follow its current page: closing the frame
// closes that page (its document asks its save question), and a tab's close button closes its
// own page. A frame left with one page hands it back as a window of its own; an empty frame
// goes away. Made and filled by KXWindowTabManager. Main thread only.
class KXWindowTabsFrame : public QWidget, public KXWindowTabsDelegate {
  Q_OBJECT
 public:
  KXWindowTabsFrame();
  ~KXWindowTabsFrame() override;

  // The frame holding the window as a page, or null.
  static KXWindowTabsFrame* frameOf(const QWidget* window);

  KXWindowTabs* tabs() const { return m_tabs; }
  QList<QWidget*> pages() const;
  qsizetype pageCount() const { return m_pages.size(); }
  QWidget* currentPage() const;
  qsizetype indexOfPage(const QWidget* page) const;
  // Makes the window (a top-level window or another frame's page) a page at the index; the
  // first page gives the frame its place and size (the strip added below its top).
  void insertPage(QWidget* window, qsizetype index);
  void setCurrentPage(QWidget* page);
  void movePage(QWidget* page, qsizetype index);
  // Takes the page out as a window of its own with its top left corner at the given place (the
  // frame may hand its last page back and go); the window is not shown. It gets the size it had
  // before it joined, unless the group has been resized since: then it gets the page's size.
  void takePage(QWidget* page, const QPoint& place);
  // The rectangle moved, and shrunk where it must be, to lie with the window's frame within the
  // available area of the screen it is mostly on (else of the window's screen): a window put
  // together from others, or taken out of a group, never reaches below the panels or past the
  // screen's edge.
  static QRect fittedToScreen(const QRect& rect, const QWidget* window);
  // A page's place on the screen: the frame without its strip.
  QRect pageGeometry() const;
  // Whether a sheet or other modal window on the frame or one of its pages is up: the tabs then
  // neither switch, close nor move.
  bool isBlockedBySheet() const;
  // Tells the frames apart during one quit.
  quint64 groupNumber() const { return m_groupNumber; }

  // Called by a page's window when it has closed.
  void pageDidClose(QWidget* page);
  // A frame left with one page hands it back at once instead of at the next turn of the event
  // loop: a question about to open on that page must not see its window move under it.
  void settle();

  // Strip delegate.
  qint64 numberOfTabsInTabView(KXWindowTabs* view) override;
  QString identifierOfTabAtIndex(KXWindowTabs* view, qint64 index) override;
  QString nameOfTab(KXWindowTabs* view, const QString& tab) override;
  void selectTab(KXWindowTabs* view, const QString& tab) override;
  bool canCloseTab(KXWindowTabs* view, const QString& tab) override;
  void closeTab(KXWindowTabs* view, const QString& tab) override;
  double tabWidthInTabView(KXWindowTabs* view) override;
  bool canDragTabsInTabView(KXWindowTabs* view) override;
  void didDragTab(KXWindowTabs* view, const QString& tab, qint64 position) override;
  QMenu* contextMenuForTab(KXWindowTabs* view, const QString& tab) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* pageForTab(const QString& tab) const;
  // The size the page's window had before it joined while the group has kept its size since,
  // else `resized`.
  QSize handedBackSize(const QWidget* page, const QSize& resized) const;
  void forgetPage(QWidget* page);
  void followCurrentPage();
  void reloadStrip();
  void tidyLater();
  void tidy();
  void tellActivation(QWidget* page, bool active);

  KXWindowTabs* m_tabs = nullptr;
  QStackedWidget* m_stack = nullptr;
  QList<QPointer<QWidget>> m_pages;
  quint64 m_groupNumber = 0;
  bool m_tidyPending = false;
};
