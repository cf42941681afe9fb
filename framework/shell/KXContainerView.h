#pragma once

#include "KXView.h"

#include <QColor>

// A plain container that fills itself with a colour: its own, or the panel background of the
// current appearance when it has none (or a clear one).
class KXContainerView : public KXView {
  Q_OBJECT
 public:
  explicit KXContainerView(QWidget* parent = nullptr);

  QColor backgroundColor() const { return m_backgroundColor; }
  // An invalid colour means none. Redraws.
  void setBackgroundColor(const QColor& colour);
  // The colour that fills the view now.
  QColor fillColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_backgroundColor;
};
