#include "KXJobProgress.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
namespace ZV_UNITY_ID {
int g_jobProgressTestDelayMs = -1;
// A window system that activates every window it maps does so as the window comes up; an
// activation later than this is the person's own (a click on the window).
constexpr qint64 kJobProgressMappingActivationMs = 1000;

// Puts the keyboard back into the field it was taken from once its window is active again: while
// the window was not, its own rules may have moved the focus (a pane hands it to the grid when
// its window resigns).
class JobProgressFocusReturn final : public QObject {
 public:
  JobProgressFocusReturn(QWidget* window, QWidget* focus) : QObject(window), m_focus(focus) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      if (m_focus) m_focus->setFocus(Qt::ActiveWindowFocusReason);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> m_focus;
};
}  // namespace ZV_UNITY_ID
}  // namespace

KXJobProgress::KXJobProgress(const QString& label, const QString& cancelText, int maximum, QWidget* parent, int delayMs)
    : QProgressDialog(label, cancelText, 0, maximum, parent) {
  setWindowModality(Qt::WindowModal);
  setAutoClose(false);
  setAutoReset(false);
  if (ZV_UNITY_ID::g_jobProgressTestDelayMs >= 0) delayMs = ZV_UNITY_ID::g_jobProgressTestDelayMs;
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

void KXJobProgress::leaveWindowFree() { setWindowModality(Qt::NonModal); }

void KXJobProgress::setHoldNote(const QString& note) {
  if (note.isEmpty()) {
    delete std::exchange(m_holdNote, nullptr);
  } else {
    if (!m_holdNote) {
      m_holdNote = new QLabel(this);
      m_holdNote->setObjectName(QStringLiteral("holdNote"));
      m_holdNote->setWordWrap(true);
    }
    m_holdNote->setText(note);
  }
  fitContent();
}

QString KXJobProgress::holdNote() const { return m_holdNote ? m_holdNote->text() : QString(); }

void KXJobProgress::setLabelText(const QString& text) {
  QProgressDialog::setLabelText(text);
  fitContent();
}

QSize KXJobProgress::sizeHint() const {
  QSize size = QProgressDialog::sizeHint();
  if (m_holdNote) {
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
    const int margins = style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this) +
                        style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this);
    // The note wraps at the width the label asks for (never narrower than a short line).
    const int width = std::max(size.width() - margins, 240);
    size.setWidth(std::max(size.width(), width + margins));
    size.rheight() += m_holdNote->heightForWidth(width) + spacing;
  }
  return size;
}

void KXJobProgress::fitContent() {
  // The dialog lays its parts out in whatever size it is given, squeezing the Cancel button to a
  // sliver in a window smaller than its content: it never gets one.
  const QSize hint = sizeHint();
  setMinimumSize(minimumSize().expandedTo(hint));
  resize(size().expandedTo(hint));
  placeHoldNote();
}

void KXJobProgress::resizeEvent(QResizeEvent* event) {
  QProgressDialog::resizeEvent(event);
  placeHoldNote();
}

void KXJobProgress::placeHoldNote() {
  if (!m_holdNote) return;
  // The dialog gives its label the height left above the bar: the note takes the lower part.
  QLabel* label = nullptr;
  for (QLabel* child : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (child != m_holdNote) label = child;
  if (!label) return;
  const QRect area = label->geometry();
  const int spacing = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
  const int noteHeight = std::min(area.height(), m_holdNote->heightForWidth(area.width()));
  const int labelHeight = std::max(0, area.height() - noteHeight - spacing);
  label->setGeometry(area.x(), area.y(), area.width(), labelHeight);
  m_holdNote->setGeometry(area.x(), area.y() + area.height() - noteHeight, area.width(), noteHeight);
  m_holdNote->show();
}

void KXJobProgress::setVisible(bool visible) {
  if (visible && m_ended) return;
  const bool leavesWindowFree = windowModality() == Qt::NonModal;
  if (visible && !isVisible()) {
    fitContent();
    if (leavesWindowFree) {
      // Asked of the window system; one that activates every window it maps all the same hands
      // the keyboard back at once (see event()).
      setAttribute(Qt::WA_ShowWithoutActivating);
      m_keyboardWindow = QApplication::activeWindow();
      m_keyboardFocus = QApplication::focusWidget();
      m_shownAt.start();
    }
  }
  if (!visible) m_keyboardWindow = nullptr;
  QProgressDialog::setVisible(visible);
}

bool KXJobProgress::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && m_keyboardWindow) {
    const QPointer<QWidget> window = std::exchange(m_keyboardWindow, nullptr);
    const QPointer<QWidget> focus = std::exchange(m_keyboardFocus, nullptr);
    const bool mapping = m_shownAt.isValid() && m_shownAt.elapsed() < ZV_UNITY_ID::kJobProgressMappingActivationMs;
    if (mapping && window && window != this && window->isVisible() && windowModality() == Qt::NonModal) {
      const bool handled = QProgressDialog::event(event);
      if (focus && focus->window() == window) new ZV_UNITY_ID::JobProgressFocusReturn(window, focus);
      window->activateWindow();
      return handled;
    }
  }
  return QProgressDialog::event(event);
}

void KXJobProgress::setDelayForTesting(int delayMs) { ZV_UNITY_ID::g_jobProgressTestDelayMs = delayMs; }
