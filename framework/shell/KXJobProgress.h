#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QLabel;
class QWidget;

// The progress window of a job that runs while the event loop goes on: window-modal on its
// parent, shown once the job has run for a moment (a short job never flashes a window) and never
// again once the job has ended, whatever asks to show it. QProgressDialog brings itself up from a
// timer of its own, which would otherwise show it after it was hidden, over whatever followed the
// job (an alert that then takes no keys or clicks while the progress window holds the window).
// Every job's progress window follows one rule: it comes up once the job has run for kDelayMs.
// A null cancelText gives a window without Cancel; a maximum of 0 shows a busy bar.
//
// A job that leaves its window free (made not modal, or with leaveWindowFree()) only shows that
// it runs: its window comes up without taking the keyboard from the field or the dialog the
// person is typing into. A window that holds its window (the default) says so under its label
// when the caller gives it the words (setHoldNote()). Either way the window is never smaller
// than its content: the whole Cancel button shows.
class KXJobProgress final : public QProgressDialog {
 public:
  static constexpr int kDelayMs = 500;

  KXJobProgress(const QString& label, const QString& cancelText, int maximum, QWidget* parent, int delayMs = kDelayMs);

  // The job has ended: the window hides for good and goes once the event loop can delete it.
  void end();
  bool hasEnded() const { return m_ended; }

  // The person goes on working while the job runs: the window is not modal and never takes the
  // keyboard when it comes up.
  void leaveWindowFree();
  // What the window holds while it is up ("The window waits until the photo is saved."), shown
  // under the label. Empty: nothing.
  void setHoldNote(const QString& note);
  QString holdNote() const;

  // Hides QProgressDialog's own (not virtual): the window grows to fit a longer text.
  void setLabelText(const QString& text);

  void setVisible(bool visible) override;
  QSize sizeHint() const override;

  // Every job's window waits `delayMs` instead of its own (negative: each its own again), so a
  // test can have a job end before its window is due, however slow the machine.
  static void setDelayForTesting(int delayMs);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The window is at least as large as its content, now and whatever resizes it later.
  void fitContent();
  void placeHoldNote();

  bool m_ended = false;
  QLabel* m_holdNote = nullptr;
  // Where the keyboard was when a window that leaves its window free came up, while a window
  // system that activates every window it maps may still hand it the keyboard.
  QPointer<QWidget> m_keyboardWindow;
  QPointer<QWidget> m_keyboardFocus;
  QElapsedTimer m_shownAt;
};
