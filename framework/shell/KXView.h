#pragma once

#include <QWidget>

// The base of the framework's views. Views draw with y growing downward and clip what they
// and their children draw to their bounds (Qt widgets always do).
class KXView : public QWidget {
  Q_OBJECT
 public:
  explicit KXView(QWidget* parent = nullptr) : QWidget(parent) {}
  bool clipsToBounds() const { return true; }
};
