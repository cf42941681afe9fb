#pragma once

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

// Told when the popover it depends on closes.
class KXPopoverDependent {
 public:
  virtual ~KXPopoverDependent() = default;
  virtual void popoverWillClose() = 0;
};

// What closed a popover: enough to tell the click that closed it from one that should open it
// again. It is forgotten on the next turn of the event loop.
struct KXPopoverCloseEvent {
  QEvent::Type type = QEvent::None;
  QPointF globalPosition;
  Qt::MouseButtons buttons;
};

// The base of popover controllers. A popover is a Qt::Popup window (it closes on an outside
// click); the controller lives from its creation until its popover closes, then releases the
// popover and itself once the current event is handled. Every live controller is registered,
// so closePopovers() (which menu validation and key handling call first) closes them all.
class KXPopoverBaseVC : public QObject {
  Q_OBJECT
 public:
  explicit KXPopoverBaseVC(QObject* parent = nullptr);
  ~KXPopoverBaseVC() override;

  QWidget* popover() const { return m_popover; }
  // Takes the popover window (made a Qt::Popup) and watches it close.
  void setPopover(QWidget* popover);
  KXPopoverDependent* dependent() const { return m_dependent; }
  void setDependent(KXPopoverDependent* dependent) { m_dependent = dependent; }

  void closePopover();
  // Called when the popover closes (however it closes).
  virtual void popoverWillClose();

  // Posts "kx.86popovers", which makes every registered controller close its popover; posts
  // nothing when none is registered.
  static void closePopovers();
  static bool arePopoversRegistered();
  static unsigned registeredCount();
  static std::optional<KXPopoverCloseEvent> lastCloseEvent();
  static void forgetLastCloseEvent();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void unregister();

  QPointer<QWidget> m_popover;
  KXPopoverDependent* m_dependent = nullptr;
  bool m_registered = false;
};
