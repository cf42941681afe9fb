#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "KXError.h"

// The catalogue files of a library folder: "Photo.xml" and the previous catalogue "Photo~.xml".
class ZPCatalogueFile {
 public:
  static QString catalogueName();        // "Photo.xml"
  static QString backupCatalogueName();  // "Photo~.xml"
  static QString cataloguePath(const QString& folder);
  static QString backupCataloguePath(const QString& folder);

  // Puts a new catalogue text in place so that a crash or power loss at any moment leaves a
  // readable library with either the old or the new content: the text goes to a temporary file
  // in the folder and is flushed to the disk; the old catalogue becomes "Photo~.xml" (a second
  // name, so "Photo.xml" never disappears); the new file is renamed over "Photo.xml" and the
  // folder is flushed. On failure "Photo.xml" holds the previous catalogue and no temporary file
  // is left.
  static bool writeCatalogue(const QString& folder, const QByteArray& text, KXError* error);

  // Removes the temporary catalogues that saves interrupted by a crash left in the folder.
  static void removeInterruptedSaves(const QString& folder);

  // Whether a catalogue file can be opened for reading and is not empty.
  static bool isReadable(const QString& path);

  enum class OpenResult {
    Empty,       // no catalogue at all: a new library
    Catalogue,   // "Photo.xml" was read
    Backup,      // the user chose the previous catalogue, which was read
    Failed,      // nothing usable (or the user declined the previous catalogue)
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
