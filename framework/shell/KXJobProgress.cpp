#include "KXJobProgress.h"

#include <QTimer>

namespace {
int g_jobProgressTestDelayMs = -1;
}  // namespace

KXJobProgress::KXJobProgress(const QString& label, const QString& cancelText, int maximum, QWidget* parent, int delayMs)
    : QProgressDialog(label, cancelText, 0, maximum, parent) {
  setWindowModality(Qt::WindowModal);
  setAutoClose(false);
  setAutoReset(false);
  if (g_jobProgressTestDelayMs >= 0) delayMs = g_jobProgressTestDelayMs;
  setMinimumDuration(delayMs);
  // The dialog's own delay starts only with a first value at the minimum, which a job that
  // counts from its first finished step never sets: the window is brought up here instead.
  QTimer::singleShot(delayMs, this, [this] {
    if (!m_ended) show();
  });
}

void KXJobProgress::end() {
  m_ended = true;
  hide();
  deleteLater();
}

void KXJobProgress::setVisible(bool visible) {
  if (visible && m_ended) return;
  QProgressDialog::setVisible(visible);
}

void KXJobProgress::setDelayForTesting(int delayMs) { g_jobProgressTestDelayMs = delayMs; }
