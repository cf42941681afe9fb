#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "KXError.h"

class QIODevice;

// The file-system steps of a crash-safe save, each answering success and filling a KXError
// whose reason is the framework's sentence for the system error. Documents, the photo
// catalogue, the image writer and the file move build their writes from these so that every
// step can be made to fail in tests. Any thread; the test seams too.
class KXFileOps {
 public:
  enum class Op { Write, Sync, Rename, Exchange, Link, Remove, MakeFolder, Read, Access, Close, Trash };
  // Consulted before each step; a non-zero answer is the errno the step fails with (a read
  // answers it as its own result, so it takes the path of a real failed read). Access is the
  // check whether the user may change a file (mayChange). Close is consulted once the durable
  // write's new file is closed: its answer stands for an error the system reports only then (a
  // network file system's write that failed on the server). Trash is consulted as the item is
  // handed to the system's Trash, with the item's path at that moment (inside its holder folder
  // for moveToTrashAs) and, when that differs, the path it was taken from as `other`: every Trash
  // of the program passes there, and a refusal there walks the way back. Called on the thread
  // doing the step.
  using FaultInjector = std::function<int(Op op, const QString& path, const QString& other)>;
  static void setFaultInjectorForTesting(FaultInjector injector);
  // Told of every flush to the disk that succeeded (a file's or a folder's), with its path. A
  // save that drops a flush loses nothing a killed process can show, so tests count them.
  using SyncObserver = std::function<void(const QString& path)>;
  static void setSyncObserverForTesting(SyncObserver observer);
  // A disk that fills while a durable write fills its new file: answers how many more bytes the
  // new file for `target` takes (negative: no limit). The write that reaches the limit takes what
  // fits and answers that count, as the system does, and the system refuses every later write of
  // that file as on a full disk (ENOSPC). Called on the thread doing the write.
  using SpaceLeft = std::function<qint64(const QString& target)>;
  static void setDiskSpaceForTesting(SpaceLeft space);

  // The one durable write: a file written so that a crash or power loss at any moment leaves
  // the old file at the target or the new one, never a part of either. The new file is made
  // under a temporary name in the target's folder (hidden, and with no extension a program
  // would take for a document's or a picture's: see isInterruptedWriteName), filled, finished,
  // flushed to the disk, given the target's name by a rename and the folder flushed. On any
  // failure the temporary file is removed and the target is as it was. The first write into a
  // folder in a run removes what writes interrupted by a crash left there.
  struct DurableWrite {
    // Fills the new file, open for reading and writing at its start. False gives up (the error
    // filled when the reason is known).
    std::function<bool(QIODevice& file, KXError* error)> content;
    // Called on the complete file under its temporary name, closed: it may still change the
    // file by its path. False gives up.
    std::function<bool(const QString& temporaryPath, KXError* error)> finish;
    // Called once the new file is on the disk, just before it takes the target's name: the
    // caller's own steps around the rename (keeping the old file under another name). False
    // gives up; undoing those steps is the caller's.
    std::function<bool(const QString& temporaryPath, KXError* error)> beforeRename;
    // False: an item at the target is never replaced; the write then fails with EEXIST.
    bool replace = true;
    // A new file's permission bits (less the umask). A file that is replaced passes its own
    // bits on: a save must not open a private file to others, nor change who may write it.
    unsigned permissions = 0666;
    // The new file stays under its temporary name when only the rename failed (for a caller that
    // tells the user where the new version is).
    bool keepTemporaryIfRenameFails = false;
    // False for a file the program can make again (a cache): it still takes its name by a rename,
    // so a reader never sees half a file, but neither it nor its folder is flushed to the disk. A
    // crash may then leave no file or an empty one, which the cache notices and makes again.
    bool flush = true;

    // A write whose content is `data`.
    static DurableWrite ofBytes(const QByteArray& data);
  };
  // `temporaryPath`, when given, receives the temporary file's name.
  static bool writeDurably(const QString& target, const DurableWrite& how, KXError* error,
                           QString* temporaryPath = nullptr);
  // The second half of writeDurably for a file already written under `temporaryPath` (beside the
  // target) by someone else: finished, flushed, renamed, the folder flushed; removed on failure.
  // `how.content` is not used.
  static bool putInPlaceDurably(const QString& temporaryPath, const QString& target, const DurableWrite& how,
                                KXError* error);
  // Copies the bytes of the regular file `sourcePath` into `file` (a durable write's content);
  // fails on a read or write error, never ending early as if the file had ended.
  static bool copyFileContent(const QString& sourcePath, QIODevice& file, KXError* error);

  // Writes `data` durably as `path`, which must not exist: it appears complete or not at all.
  static bool writeFileDurably(const QString& path, const QByteArray& data, KXError* error);
  // rename(2): atomic, replaces an existing file at `to`.
  static bool renameItem(const QString& from, const QString& to, KXError* error);
  // Gives a file a new name without ever replacing an item at `to` (renameat2 RENAME_NOREPLACE).
  // Where the file system can't promise that, a hard link to the new name followed by removing
  // the old one does the same; a file system that has neither refuses the move.
  static bool moveItemNoReplace(const QString& from, const QString& to, KXError* error);
  // Swaps two existing items atomically (renameat2 RENAME_EXCHANGE). `unsupported` is set when the
  // file system can't, so the caller may fall back to plain renames.
  static bool exchangeItems(const QString& from, const QString& to, bool* unsupported, KXError* error);
  // A second name for a regular file (hard link); `to` must not exist.
  static bool linkItem(const QString& from, const QString& to, KXError* error);
  // Every removal of a user's item goes through these, so that one rule holds for all: a link is
  // never followed. A link, whether it is the item named or one met inside a folder, is removed
  // as a link, and what it points at stays as it was.
  //
  // Removes a file, a link or a folder with everything in it.
  static bool removeItem(const QString& path, KXError* error = nullptr);
  // Removes a file the program wrote, or a link in its place; anything else at the name (a folder,
  // a pipe) is left alone and the removal fails with EISDIR or EINVAL.
  static bool removeFile(const QString& path, KXError* error = nullptr);
  // For a cleaner that walks a folder by its handle: removes the entry `name` of the open folder
  // `folderFd` only when it is a regular file (a link in its place is not followed) and `isOurs`,
  // given the file open for reading at its start, says the program made it. The entry must still
  // be that file when it is removed. False when it is not removed (EINVAL: not ours).
  static bool removeOwnFileAt(int folderFd, const QString& name, const std::function<bool(int fd)>& isOurs,
                              KXError* error = nullptr);
  // Puts a user's file, or a folder with everything in it, in the desktop's Trash, where the user
  // can get it back. A link goes as a link, to the Trash of the disk it is on, whether or not it
  // leads anywhere; what it leads to stays as it was.
  // When the Trash refuses the item (its folder can't be made, the system won't take it), the
  // item stays where it was and the reason says that the Trash refused it, naming it.
  static bool moveToTrash(const QString& path, KXError* error = nullptr);
  // As moveToTrash, for an item that stands in for `name` of the same folder (an old version a
  // save set aside under another name while the new one took its place): the Trash shows it
  // under that name and puts it back there when the user restores it.
  static bool moveToTrashAs(const QString& path, const QString& name, KXError* error = nullptr);
  // Makes the home Trash's folders when they are missing: without them the system's trash call
  // puts what it moves into a trash folder of the current folder. False when they can't be made.
  static bool ensureHomeTrash();
  // Flushes a file's data to the disk (a file written in place, before something names what it
  // holds).
  static bool flushFile(const QString& path, KXError* error);
  // Flushes a folder's entries, so renames in it survive a power loss.
  static bool syncFolder(const QString& path, KXError* error = nullptr);
  static bool makeFolder(const QString& path, KXError* error);

  // Whether a file name is one the durable write gives its temporary files (".", a GUID in
  // capitals, ".tmp"): only such files are removed as left over by an interrupted write, and
  // only when no write still holds them.
  static bool isInterruptedWriteName(const QString& name);
  // Removes the files of the folder that writes interrupted by a crash left (see
  // isInterruptedWriteName); a file a running write holds stays.
  static void removeInterruptedWrites(const QString& folder);

  // Whether the user may change the file at `path` (write permission, as the system decides it
  // for this process).
  static bool mayChange(const QString& path);

  // lstat-based: links are never followed.
  static bool itemExists(const QString& path);
  static bool isFolder(const QString& path);
  static bool isRegularFile(const QString& path);

  // A name not yet used in `folder`: a fresh GUID, then ".ext" when `extension` is not empty.
  static QString temporaryPathIn(const QString& folder, const QString& extension);

  static KXError errorFromErrno(int systemError, int operationKind);

 private:
  static int fault(Op op, const QString& path, const QString& other = {});
  // moveToTrash (`name` empty) and moveToTrashAs.
  static bool trashItem(const QString& path, const QString& name, KXError* error);
  // fsync(2) of an open file or folder, through the fault injector and the observer: 0 or the errno.
  static int flush(int fd, const QString& path);
};
