#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Slides a side panel in beside the main content (the donor) or out again, resizing the donor
// so that it always meets the panel. A panel that is not shown in the donor's parent is attached
// (slides in); a shown one is detached (slides out) and is hidden when the animation is
// destroyed. Panel and donor are not owned.
class KXSidePanelAnimation : public QVariantAnimation {
  Q_OBJECT
 public:
  // Duration in seconds; held Shift makes it ten times longer.
  explicit KXSidePanelAnimation(double duration, const QEasingCurve& curve = QEasingCurve::InOutQuad,
                                QObject* parent = nullptr);
  ~KXSidePanelAnimation() override;

  QWidget* panel() const { return m_panel; }
  void setPanel(QWidget* panel) { m_panel = panel; }
  QWidget* donor() const { return m_donor; }
  void setDonor(QWidget* donor) { m_donor = donor; }
  bool right() const { return m_right; }
  void setRight(bool right) { m_right = right; }
  bool attaching() const { return m_attaching; }
  double startPosition() const { return m_startPosition; }
  double endPosition() const { return m_endPosition; }

  // Decides between attaching and detaching, places the panel and runs.
  void startAnimation();
  // Moves both views for progress 0..1.
  void setProgress(double progress);

 protected:
  void updateCurrentValue(const QVariant& value) override;

 private:
  QPointer<QWidget> m_panel;
  QPointer<QWidget> m_donor;
  double m_startPosition = 0;
  double m_endPosition = 0;
  bool m_right = false;
  bool m_attaching = false;
  bool m_started = false;
};
