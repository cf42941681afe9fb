#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "KXError.h"
#include "ZPPhoto.h"

class ZPLibrary;

// What a rename asks for: one of four styles and the texts and numbers typed for it.
struct ZPRenameOptions {
  enum Style : int {
    kReplacePrefix = 0,    // names starting with oldPrefix (exact case) get newPrefix instead
    kRenumber = 1,         // the name less its trailing digits, then a running number
    kChangeExtension = 2,  // the typed extension
    kPrefixAndNumber = 3,  // the typed prefix, then a running number
  };
  int style = kReplacePrefix;
  QString oldPrefix;
  QString newPrefix;
  qint64 renumberStart = 1;
  QString extension;
  QString prefix;
  // Style 3: start at the typed number (when it is above the first free one).
  bool startAtTyped = false;
  qint64 typedNumber = 1;
};

// One file of a rename: its path now and the one it gets (empty: left alone).
struct ZPRenameStep {
  QString oldPath;
  QString newPath;
};

// Giving the image files of photos new names on disk. Numbered names continue after the highest
// number already used in the files' folders, and a move never replaces an existing file.
class ZPRenameFiles {
 public:
  // The number formed by the name's trailing digits, walking back from its end over no more than
  // (length − prefixLength) characters. Digits that would take the number beyond 64 bits are
  // ignored, never wrapped; digitCount gets every trailing digit walked over.
  static qint64 fileNumberFromName(const QString& name, qsizetype prefixLength, int* digitCount = nullptr);
  // The name less its trailing digits.
  static QString withoutTrailingDigits(const QString& name);
  // Splits a file name at its last dot (a leading dot starts no extension).
  static void splitName(const QString& fileName, QString* base, QString* extension);
  // "%04d" after the prefix: at least four digits, more written in full.
  static QString numberedName(const QString& prefix, qint64 number);
  // A name one folder entry can have: not empty, no "/" or NUL, not "." or "..", at most 255 bytes.
  static bool isPlainFileName(const QString& name);

  // The first free number: for each file a stem (the prefix, or when it is null the file's name
  // less extension and trailing digits) in its folder; each folder is listed once, and the
  // largest trailing number after a stem among its entries, plus one (1 when none).
  static qint64 smallestUniqueNumber(const QStringList& paths, const QString& prefix);

  // Whether the typed texts make plain names for all these files (numbers counted at their
  // widest), so that OK can be offered.
  static bool optionsUsable(const ZPRenameOptions& options, const QStringList& paths);
  // Each file's new path, in order; the running number is shared by the files that get one.
  static std::vector<ZPRenameStep> plan(const ZPRenameOptions& options, const QStringList& paths);
  // Whether a step only gives its file a new plain name in the same folder: a "/" or NUL anywhere
  // in the new name (a prefix that holds one included) would move the file elsewhere.
  static bool stepStaysInItsFolder(const ZPRenameStep& step);

  // Whether the file's content is of the image format the extension names ("jpg", "JPEG" and
  // "jpe" all name JPEG); false for a file that is no image this program reads.
  static bool contentMatchesExtension(const QString& path, const QString& extension);

  // The outcome of renaming photos' files.
  struct Outcome {
    int renamed = 0;
    bool failed = false;
    QString failedOldPath;
    QString failedNewPath;
    QString reason;
    QStringList renamedPaths;      // the old paths of the files renamed, in order
    QStringList notRenamedPaths;   // after a failure: the file that failed and those after it
    QStringList wrongFormatPaths;  // left as they are: not of the format a new extension names
  };
  // Renames the files of the photos (each file once, however many photos share it; lost files
  // are left alone). Each move is logged; the file's reference follows it, and renamed() hears
  // of every photo of the list whose file moved. A new extension is given only to a file whose
  // content is of the format it names; the others keep their names and the run goes on. The
  // first failure stops the run: files renamed before it keep their new names.
  static Outcome renamePhotos(ZPLibrary* library, const ZPPhotoList& photos, const ZPRenameOptions& options,
                              const std::function<void(const std::shared_ptr<ZPPhoto>&)>& renamed);
  // The file paths those photos' renames work on: each file once, in order, lost ones left out.
  static QStringList distinctFilePaths(const ZPPhotoList& photos);
};
