#pragma once

#include <QProgressDialog>
#include <QString>

class QWidget;

// The progress window of a job that runs while the event loop goes on: window-modal on its
// parent, shown once the job has run for a moment (a short job never flashes a window) and never
// again once the job has ended, whatever asks to show it. QProgressDialog brings itself up from a
// timer of its own, which would otherwise show it after it was hidden, over whatever followed the
// job (an alert that then takes no keys or clicks while the progress window holds the window).
// Every job's progress window follows one rule: it comes up once the job has run for kDelayMs.
// A null cancelText gives a window without Cancel; a maximum of 0 shows a busy bar.
class KXJobProgress final : public QProgressDialog {
 public:
  static constexpr int kDelayMs = 500;

  KXJobProgress(const QString& label, const QString& cancelText, int maximum, QWidget* parent, int delayMs = kDelayMs);

  // The job has ended: the window hides for good and goes once the event loop can delete it.
  void end();
  bool hasEnded() const { return m_ended; }

  void setVisible(bool visible) override;

  // Every job's window waits `delayMs` instead of its own (negative: each its own again), so a
  // test can have a job end before its window is due, however slow the machine.
  static void setDelayForTesting(int delayMs);

 private:
  bool m_ended = false;
};
