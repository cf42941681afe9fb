#include "ZPWindowEmail.h"
#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXInterfaceHelpers.h"
#include "KXJobProgress.h"
#include "KXStringOps.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPEmailFormatDialog.h"
#include "ZPEmailer.h"
#include "ZPFileRef.h"
#include "ZPPhoto.h"
#include "ZPPictureRequest.h"
#include "ZPSaveFormatViewController.h"
#include "ZPWindowContext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <memory>

namespace {

// Copies for e-mail are written here, off the main thread.
WorkQueue& emailQueue() { return WorkQueue::programQueue(QStringLiteral("zvphoto.email")); }

void emailSaveFailedAlert() {
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Can't save photos."),
      QStringLiteral(
          "I was not able to save the photos to be emailed. The most likely reason is that your disk is full."));
}

}  // namespace

ZPWindowEmail::ZPWindowEmail(ZPWindowContext& context) : m_context(context) {}

void ZPWindowEmail::emailPhotos() {
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (photos.empty()) {
    m_context.commandBeep();
    return;
  }
  // The size shown in the sheet is the first photo's picture's, as the model hands it (of its file
  // as it is now, the crop fitted; a size never learnt read on the header worker, so the window
  // never waits on the file).
  QPointer<QObject> self(m_context.lifetime());
  ZPPictureRequest::request(
      {photos.front()},
      [self, this](const std::vector<ZPPictureRequest::Answer>& answers) {
        ZPEmailFormatDialog::getEmailFormat(m_context.window(), QSizeF(answers.front().size), [self, this](bool ok) {
          if (self && ok) emailFormatSheetFinished();
        });
      },
      m_context.lifetime());
}

void ZPWindowEmail::emailFormatSheetFinished() {
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (photos.empty()) return;
  // The copies are of the pictures as the model hands them once the sheet is answered: a file
  // changed while it was up is taken as it is now.
  QPointer<QObject> self(m_context.lifetime());
  ZPPictureRequest::request(
      photos,
      [self, this](const std::vector<ZPPictureRequest::Answer>& pictures) {
        if (self) emailPictures(pictures);
      },
      m_context.lifetime());
}

void ZPWindowEmail::emailPictures(const std::vector<ZPPictureRequest::Answer>& pictures) {
  // The copies are made as the settings say now, whatever they say by the time they are written.
  const ZPSaveSettings settings = ZPSaveSettings::current();
  const QString extension = settings.extension();

  // A photo whose file is gone can't be attached (and would make xdg-email refuse the whole
  // message): it is left out and named.
  QStringList lostNames;
  std::vector<ZPEmailer::Item> items;
  bool needsFolder = false;
  for (const ZPPictureRequest::Answer& picture : pictures) {
    const std::shared_ptr<ZPPhoto>& photo = picture.photo;
    const std::shared_ptr<ZPFileRef> ref = photo->fileRef();
    const QString path = ref ? ref->path() : QString();
    if (picture.failure == ZPPictureRequest::Answer::Failure::Lost || !QFileInfo(path).isFile()) {
      lostNames << picture.fileName();
      continue;
    }
    ZPEmailer::Item item;
    if (ZPEmailer::sendsOwnFile(*photo, settings.sizeOption, extension)) {
      item.ownPath = path;
      needsFolder |= ZPEmailer::needsCarriableName(path);
    } else {
      // A size that can't be read is left to the worker making the copy, which says why it fails.
      const QSize full = picture.size;
      item.size = full.isEmpty() ? QSizeF() : settings.finalImageSize(QSizeF(full));
      item.request = ZPSaveImage::renderRequest(*photo, item.size.toSize());
      item.sizeFor = [settings](const QSizeF& rendered) { return settings.finalImageSize(rendered); };
      item.baseName = KXString::fileNameMinusExtension(path);
      needsFolder = true;
    }
    items.push_back(std::move(item));
  }
  if (!lostNames.isEmpty())
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Some photos can't be sent."),
        QStringLiteral("The image files of these photos are missing, so they are left out: %1")
            .arg(lostNames.join(QStringLiteral(", "))));
  if (items.empty()) return;

  QString folder;
  if (needsFolder) {
    KXError error;
    folder = ZPEmailer::makeMessageFolder(&error);
    if (folder.isEmpty()) {
      emailSaveFailedAlert();
      return;
    }
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto* progress = new KXJobProgress(QStringLiteral("Preparing photos for e-mail…"), QStringLiteral("Cancel"),
                                     int(items.size()), m_context.window());
  progress->setObjectName(QStringLiteral("emailProgress"));
  progress->leaveWindowFree();
  OnProgressCancel(progress, progress, [cancel] { cancel->store(true); });
  QPointer<KXJobProgress> progressGuard(progress);
  QPointer<QObject> self(m_context.lifetime());
  const qint64 format = settings.format;
  const double compression = settings.compression();
  emailQueue().async([self, this, progressGuard, cancel, items, folder, format, extension, compression] {
    KXError error;
    int failedItem = -1;
    QString failedPath;
    QStringList paths = ZPEmailer::writeCopies(
        items, folder, format, extension, compression, *cancel,
        [progressGuard](int done) {
          WorkQueue::runOnMain([progressGuard, done] {
            if (progressGuard) progressGuard->setValue(done);
          });
        },
        &error, &failedItem, &failedPath);
    WorkQueue::runOnMain([self, this, progressGuard, cancel, paths, folder, error, failedPath] {
      // The job has ended: its window never comes up after this, over an alert or the message.
      if (progressGuard) progressGuard->end();
      if (!self || cancel->load() || paths.isEmpty()) {
        ZPEmailer::removeMessageFolder(folder);
        if (self && !cancel->load() && error.failed)
          KXAlert::sharedInstance().giveAlertMessage(
              QStringLiteral("Photo save failed."),
              QStringLiteral("I couldn't save the photo to \"%1\". %2").arg(failedPath, error.reasonSentence()));
        return;
      }
      sendEmail(paths, folder);
    });
  });
}

void ZPWindowEmail::sendEmail(const QStringList& paths, QString folder) {
  QStringList attachments;
  for (const QString& path : paths) {
    if (ZPEmailer::needsCarriableName(path) && folder.isEmpty()) {
      KXError error;
      folder = ZPEmailer::makeMessageFolder(&error);
      if (folder.isEmpty()) {
        emailSaveFailedAlert();
        return;
      }
    }
    KXError error;
    const QString carried = ZPEmailer::carriablePath(path, folder, &error);
    if (carried.isEmpty()) {
      ZPEmailer::removeMessageFolder(folder);
      emailSaveFailedAlert();
      return;
    }
    attachments << carried;
  }
  // xdg-email may run until the mail program quits: it is not waited for, and it outlives
  // this window.
  auto* emailer = new ZPEmailer(QCoreApplication::instance());
  QObject::connect(emailer, &ZPEmailer::failed, emailer, [emailer](const QString& reason) {
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Can't send email."), reason);
    emailer->deleteLater();
  });
  QObject::connect(emailer, &ZPEmailer::sent, emailer, [emailer] { emailer->deleteLater(); });
  emailer->send(attachments, folder);
}
