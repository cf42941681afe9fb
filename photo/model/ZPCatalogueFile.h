#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "FileStamp.h"
#include "KXError.h"

// The catalogue files of a library folder: "Photo.xml" and the previous catalogue "Photo~.xml".
class ZPCatalogueFile {
 public:
  static QString catalogueName();        // "Photo.xml"
  static QString backupCatalogueName();  // "Photo~.xml"
  static QString cataloguePath(const QString& folder);
  static QString backupCataloguePath(const QString& folder);
  // Where a catalogue that could not be read is kept: "Photo (damaged).xml", or with a number
  // ("Photo (damaged 2).xml"...) when that name is taken, so that none is ever replaced.
  static QString unusedDamagedCataloguePath(const QString& folder);

  // Tells one catalogue file from another: a file replaced, rewritten or damaged since it was
  // stamped has another stamp.
  using Stamp = FileStamp;
  static Stamp stampOf(const QString& path) { return FileStamp::of(path, false); }

  // Puts a new catalogue text in place so that a crash or power loss at any moment leaves a
  // readable library with either the old or the new content: the text goes to a temporary file
  // in the folder and is flushed to the disk; the old catalogue becomes "Photo~.xml" (a second
  // name, so "Photo.xml" never disappears) and the folder is flushed; the new file is renamed
  // over "Photo.xml" and the folder is flushed again. On failure "Photo.xml" holds the previous
  // catalogue and no temporary file is left.
  //
  // With `readable`, the old catalogue becomes the backup only when it is that file (the one the
  // library read or wrote last): any other "Photo.xml", such as one that failed to read, is kept
  // aside under an unused damaged-catalogue name and the backup stays as it is, so a save never
  // puts a catalogue that can't be read over the one that can. `written` receives the new
  // catalogue's stamp.
  static bool writeCatalogue(const QString& folder, const QByteArray& text, KXError* error,
                             const Stamp* readable = nullptr, Stamp* written = nullptr);

  // Removes the temporary catalogues that saves interrupted by a crash left in the folder.
  static void removeInterruptedSaves(const QString& folder);

  // Whether a catalogue file can be opened for reading and is not empty.
  static bool isReadable(const QString& path);

  enum class OpenResult {
    Empty,      // no catalogue at all: a new library
    Catalogue,  // "Photo.xml" was read
    Backup,     // the user chose the previous catalogue, which was read
    Failed,     // nothing usable (or the user declined the previous catalogue)
  };
  // Reads the folder's catalogue with `read` (which shows its own alert on failure). When
  // "Photo.xml" is missing or can't be read but "Photo~.xml" can, the user is offered the
  // previous catalogue; `reset` empties the library before that second read.
  static OpenResult readCatalogue(const QString& folder, const QString& libraryName,
                                  const std::function<bool(const QString& cataloguePath)>& read,
                                  const std::function<void()>& reset);
  // The question: true when the user chose to open the previous catalogue.
  static bool offerBackupCatalogue(const QString& libraryName);
};
