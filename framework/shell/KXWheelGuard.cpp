#include "KXWheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

KXWheelGuard* KXWheelGuard::shared() {
  static QPointer<KXWheelGuard> guard;
  if (!guard) guard = new KXWheelGuard(QCoreApplication::instance());
  return guard;
}

bool KXWheelGuard::isGuardedField(const QWidget* widget) {
  // A scroll bar changes nothing but the view: it keeps the wheel.
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

// A turn of the wheel never hands such a field the focus: only a click or the keyboard does.
static void wheelGuardKeepFocusFromWheel(QWidget* field) {
  if (KXWheelGuard::isGuardedField(field) && (field->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
    field->setFocusPolicy(Qt::StrongFocus);
}

void KXWheelGuard::watch(QWidget* widget) {
  // Installing twice would not run the filter twice, but keeps the walk from repeating work.
  if (widget->property("kxWheelGuarded").toBool()) return;
  widget->setProperty("kxWheelGuarded", true);
  widget->installEventFilter(this);
  wheelGuardKeepFocusFromWheel(widget);
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) watch(child);
}

void KXWheelGuard::guard(QWidget* root) {
  if (root && QCoreApplication::instance()) shared()->watch(root);
}

bool KXWheelGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      // A field made later (an effect's sliders) is guarded as it arrives; its kind is known only
      // once it is built, so its focus policy is settled when it is polished.
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
      break;
    case QEvent::Polish:
      if (watched->isWidgetType()) wheelGuardKeepFocusFromWheel(static_cast<QWidget*>(watched));
      break;
    case QEvent::Wheel: {
      auto* field = qobject_cast<QWidget*>(watched);
      if (!field || !isGuardedField(field)) break;
      wheelGuardKeepFocusFromWheel(field);
      if (field->hasFocus()) break;
      // Left unaccepted, the wheel goes on to the field's parents: the panel scrolls.
      event->ignore();
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
