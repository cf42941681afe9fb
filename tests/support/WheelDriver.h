#pragma once

// Turns the mouse wheel over a widget as the window system reports it: the event goes to the
// top-level window at the pointer's place, which hands it to the widget under the pointer, and
// what that widget leaves unaccepted goes on to its parents, as on screen.

#include <QtTest/qtestspontaneevent.h>
#include <QCoreApplication>
#include <QPoint>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace zvtest {

// Notches of the wheel over the middle of `over` (a positive count turns it away from the user,
// as scrolling up); false when the widget is in no shown window.
inline bool turnWheel(QWidget* over, int notches) {
  if (!over) return false;
  QWidget* top = over->window();
  QWindow* handle = top ? top->windowHandle() : nullptr;
  if (!handle || !QCoreApplication::instance()) return false;
  const QPoint local = over->rect().center();
  const QPointF inWindow = QPointF(over->mapTo(top, local));
  const QPointF global = QPointF(over->mapToGlobal(local));
  const int step = notches > 0 ? 120 : -120;
  for (int i = 0; i < std::abs(notches); ++i) {
    QWheelEvent wheel(inWindow, global, QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // Delivered as the window system's own event (sendEvent would mark it as the program's,
    // which goes to the widget under the pointer only).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(handle, &wheel);
  }
  return true;
}

}  // namespace zvtest
