/*
 * Runs a duplicate search over a photo list in a window-modal progress dialog and hands the result
 * to the window's trash controller. The constructor starts ZPDuplicateOperation at once; its
 * progress calls reach updateProgress, which moves the bar below 100 and at 100 reads the
 * duplicates, schedules their display and closes. Cancel and Escape go through reject, which
 * cancels the search; the library closing, the lifetime object's destruction and quitting go
 * through abandon, which drops the operation and forgets the owner.
 */
#include "ZPDuplicateDialog.h"

#include "KXDocumentWindow.h"
#include "KXNotifications.h"
#include "NotificationCenter.h"
#include "ZPDuplicateOperation.h"
#include "ZPLibrary.h"
#include "ZPWindowContext.h"
#include "ZPWindowTrash.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ZPDuplicateDialog* ZPDuplicateDialog::findDuplicates(const ZPPhotoList& photos, ZPWindowContext* context,
                                                     ZPWindowTrash* owner) {
  // Returns null, with nothing started, when there is no context, owner or window, or the window
  // is closing.
  if (!context || !owner || !context->window() || context->isClosing()) return nullptr;
  auto* dialog = new ZPDuplicateDialog(context, owner, photos);
  // open() returns at once; the dialog deletes itself when closed.
  dialog->open();
  return dialog;
}

ZPDuplicateDialog::ZPDuplicateDialog(ZPWindowContext* context, ZPWindowTrash* owner, ZPPhotoList photos)
    : QDialog(context ? context->window() : nullptr),
      m_lifetime(context ? context->lifetime() : nullptr),
      m_owner(owner),
      m_photos(std::move(photos)) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Find Duplicates"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Looking for similar photos…"), this));
  m_progressBar = new QProgressBar(this);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_progressBar->setMinimumWidth(320);
  layout->addWidget(m_progressBar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(m_cancelButton);
  layout->addLayout(buttons);
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

  // The library closing (its window closed, or the program quitting) stops the finder and waits
  // for its threads, and nothing is handed on.
  if (context && context->library())
    NotificationCenter::defaultCenter().addObserver(
        KXNotification::kDocClosing, context->library(), [this](const Notification&) { abandon(); }, this);
  if (context) connect(context->lifetime(), &QObject::destroyed, this, [this] { abandon(); });
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { abandon(); });

  m_operation = std::make_unique<ZPDuplicateOperation>(m_photos);
  QPointer<ZPDuplicateDialog> self(this);
  // The progress callback checks the QPointer, so a call after the dialog is gone does nothing.
  m_operation->start([self](int percent) {
    if (self) self->updateProgress(percent);
  });
}

// The finder is stopped and waited for before the photos it snapshotted go.
ZPDuplicateDialog::~ZPDuplicateDialog() {
  // Observers owned by the dialog are removed first, so no closing notice can reach abandon during
  // destruction.
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  m_operation.reset();
}

void ZPDuplicateDialog::abandon() {
  m_cancelled = true;
  m_operation.reset();
  // With lifetime and owner forgotten, nothing is handed on after this.
  m_lifetime = nullptr;
  m_owner = nullptr;
  QDialog::done(QDialog::Rejected);
}

void ZPDuplicateDialog::updateProgress(int percent) {
  // Progress is ignored after a report, a cancel or abandon, or once no operation remains.
  if (m_cancelled || m_reportedResults || !m_operation || m_operation->isCancelled()) return;
  if (percent < 100) {
    // Negative percentages show as 0.
    m_progressBar->setValue(std::max(0, percent));
    return;
  }
  m_reportedResults = true;
  const ZPPhotoList found = m_operation->duplicates();
  if (QObject* lifetime = m_lifetime; lifetime && m_owner) {
    QPointer<QObject> alive(lifetime);
    // The display runs on a later event loop turn, after the dialog has closed; it is skipped if
    // the lifetime object is destroyed meanwhile.
    QTimer::singleShot(0, lifetime, [alive, owner = m_owner, found] {
      if (alive) owner->displayDuplicates(found);
    });
  }
  QDialog::done(QDialog::Rejected);
}

void ZPDuplicateDialog::cancel() { reject(); }

// Cancel, Escape and the close button all stop the finder (one that finished is not affected).
void ZPDuplicateDialog::reject() {
  if (!m_reportedResults) {
    m_cancelled = true;
    if (m_operation) m_operation->cancel();
  }
  QDialog::done(QDialog::Rejected);
}
