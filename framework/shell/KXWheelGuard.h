#pragma once

#include <QObject>

class QWidget;

// Fields that change a file or a photo (spin boxes, date editors, pop-ups, sliders) take the
// mouse wheel only once they have the keyboard focus: a wheel turned to scroll a panel that
// passes over such a field scrolls the panel, and the field neither changes nor takes the focus.
// Guarding a container covers the fields inside it now and those added to it later.
class KXWheelGuard : public QObject {
  Q_OBJECT
 public:
  // Guards every field inside `root` (root included), now and later.
  static void guard(QWidget* root);
  // Whether the widget is a field of the kind guarded.
  static bool isGuardedField(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit KXWheelGuard(QObject* parent) : QObject(parent) {}
  static KXWheelGuard* shared();
  void watch(QWidget* widget);
};
