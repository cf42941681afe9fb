#pragma once

#include <QString>
#include <QStringList>

// Reads the keyword list of a library on disk for the keyword manager's import, and nothing else:
// only the catalogue is read (no locator store is opened, no image file is looked for, nothing is
// written into that library and no process-wide setting it carries is taken over).
class ZPKeywordImport {
 public:
  // The keywords of the library folder's catalogue ("Photo.xml", or its backup when only that is
  // there; a library with neither has none). False when the catalogue can't be read or is damaged.
  static bool readLibraryKeywords(const QString& libraryFolder, QStringList* keywords);
  // Whether the catalogue file reads as a whole, by the same checks.
  static bool catalogueReads(const QString& cataloguePath);
};
