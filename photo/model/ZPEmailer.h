#pragma once

#include "KXError.h"
#include "ZPSaveImage.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class QProcess;

// Hands photos to the user's mail program as attachments of a new message, through the
// desktop's xdg-email (which picks the mail program: $MAILER, the desktop's setting or the
// mailto handler). The program is started with an argument list, never through a shell.
//
// Copies that have to be made go into a private folder of their own for each message:
// <temporary folder>/zvphoto-mail-<GUID>, readable by the user only. It is removed when the
// message can't be made; otherwise it stays while the message may still be open in the mail
// program (some read the attachments only when the message is sent), and a later start of the
// program removes the folders of messages handed over long enough ago.
class ZPEmailer : public QObject {
  Q_OBJECT
 public:
  // One photo to attach: its own file, or a rendered copy written into the message's folder.
  struct Item {
    QString ownPath;                     // attached as it is when not empty
    ZPSaveImage::RenderRequest request;  // otherwise rendered...
    QString baseName;                    // ...and written as <baseName>.<extension>
    QSizeF size;                         // at this pixel size; empty: sizeFor() the rendered size
    // The copy's size for the photo's rendered size, read where the copy is made (its file's
    // header, for a photo whose size was never learnt).
    std::function<QSizeF(const QSizeF& full)> sizeFor;
  };

  // Whether the photo can go as its own file: no crop, no effects, its own size and already a
  // file of the format wanted.
  static bool sendsOwnFile(const ZPPhoto& photo, qint64 sizeOption, const QString& extension);

  // The start of a message folder's name; a GUID follows.
  static constexpr const char kMessageFolderPrefix[] = "zvphoto-mail-";
  // A new private folder for one message's files; empty with *error filled when it can't be made.
  static QString makeMessageFolder(KXError* error);
  // Removes a message folder made by makeMessageFolder (and nothing else: only what
  // isMessageFolder accepts; links inside are removed, never followed).
  static bool removeMessageFolder(const QString& folder);
  // A folder makeMessageFolder made: named so, right in the temporary folder, a folder and not a
  // link, and the user's own.
  static bool isMessageFolder(const QString& folder);
  // The user whose folders count as the user's own in isMessageFolder: the process's real user,
  // or (a negative value restores that) the one a test names, since tests run as a user (root)
  // who can't be told from another owner otherwise. Any thread.
  static void setOwnerForTesting(qint64 userId);
  // Removes the message folders in the temporary folder that were last written to at least
  // `age` seconds ago; answers how many went.
  static int removeOldMessageFolders(qint64 age);
  // How long a message folder is left for the mail program: a message is rarely left open in it
  // for longer.
  static constexpr qint64 kMessageFolderAge = 60 * 60;

  // Writes the copies the items need into the folder, in order, and answers the attachment
  // paths (one per item). Runs on any thread; `progress` is called after each item (from that
  // thread); a set `cancel` stops before the next item, and before a rendered copy is encoded. Empty with *error filled
  // when a copy can't be written (*failedItem: which; *failedPath: the file it was to be) or when cancelled
  // (error->failed stays false).
  static QStringList writeCopies(const std::vector<Item>& items, const QString& folder, qint64 saveFormat,
                                 const QString& extension, double compression, const std::atomic<bool>& cancel,
                                 const std::function<void(int done)>& progress, KXError* error, int* failedItem,
                                 QString* failedPath = nullptr);

  // xdg-email hands attachments to some mail programs as one comma-joined list with apostrophe
  // quoting, and turns newlines into CR LF: a path holding a comma, apostrophe, backslash or
  // control character is replaced by a hard link (else a copy) with a plain name in the
  // message's folder. Empty with *error filled when that fails.
  static bool needsCarriableName(const QString& path);
  static QString carriablePath(const QString& path, const QString& folder, KXError* error);

  static QString subjectFor(qsizetype attachments);
  static QStringList xdgEmailArguments(const QStringList& attachments);
  // The reason for an exit code of xdg-email.
  static QString reasonForExitCode(int code);

  // The program started (replaceable for tests; empty: "xdg-email" found on PATH).
  static inline QString program;

  explicit ZPEmailer(QObject* parent = nullptr);
  // Starts xdg-email without waiting for it (it may run until the mail program quits). The
  // message folder (may be empty) is removed when it fails.
  void send(const QStringList& attachments, const QString& messageFolder);

 Q_SIGNALS:
  // The message could not be made: the reason, in words for the user.
  void failed(const QString& reason);
  // xdg-email ended without a failure.
  void sent();

 private:
  void fail(const QString& reason);
  QString m_folder;
  QProcess* m_process = nullptr;
  bool m_done = false;
};
