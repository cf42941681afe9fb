#include "ZPRenameFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "ImageIO.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXStringOps.h"
#include "RegularFile.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"

namespace {

// The widest running number: every digit of the largest signed 64-bit number.
constexpr int renameWidestNumber = 19;

bool renameIsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString renameJoin(const QString& base, const QString& extension) {
  return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

bool renameTypedTextUsable(const QString& text) { return !text.contains(QLatin1Char('/')) && !text.contains(QChar(0)); }

// The stem a file's numbers count after, as a path: its folder joined with the prefix, or with
// its name less extension and trailing digits.
QString renameStemPath(const QString& path, const std::optional<QString>& prefix) {
  const QFileInfo info(path);
  QString stem;
  if (prefix) {
    stem = *prefix;
  } else {
    QString base, extension;
    ZPRenameFiles::splitName(info.fileName(), &base, &extension);
    stem = ZPRenameFiles::withoutTrailingDigits(base);
  }
  return info.path() + QLatin1Char('/') + stem;
}

// The first free number over the files' folders, as smallestUniqueNumber.
qint64 renameFirstFree(const QStringList& paths, const std::optional<QString>& prefix) {
  QStringList folders;
  QStringList stems;
  for (const QString& path : paths) {
    const QString folder = QFileInfo(path).path();
    if (!folders.contains(folder)) folders.append(folder);
    const QString stem = renameStemPath(path, prefix);
    if (!stems.contains(stem)) stems.append(stem);
  }
  qint64 largest = 0;
  for (const QString& folder : folders) {
    // A folder that can't be listed gives an empty list and is passed over.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
      const QString full = folder + QLatin1Char('/') + entry;
      for (const QString& stem : stems) {
        if (!full.startsWith(stem)) continue;
        QString base, extension;
        ZPRenameFiles::splitName(entry, &base, &extension);
        const QString withoutExtension = folder + QLatin1Char('/') + base;
        largest = std::max(largest, ZPRenameFiles::fileNumberFromName(withoutExtension, stem.size()));
        break;
      }
    }
  }
  return largest == std::numeric_limits<qint64>::max() ? largest : largest + 1;
}

// The new name of one file, or empty when the style leaves it alone. `number` is the running
// number, taken (and advanced) only by the styles that number; `width` replaces it by a number of
// that many digits (to measure names before the numbers are known).
QString renameNewName(const ZPRenameOptions& options, const QString& fileName, qint64* number, int width) {
  QString base, extension;
  ZPRenameFiles::splitName(fileName, &base, &extension);
  auto nextNumber = [&](const QString& prefix) -> QString {
    if (width > 0) return QString(prefix + QString(width, QLatin1Char('9')));
    const QString named = ZPRenameFiles::numberedName(prefix, *number);
    if (*number < std::numeric_limits<qint64>::max()) ++*number;
    return named;
  };
  switch (options.style) {
    case ZPRenameOptions::kReplacePrefix:
      if (options.oldPrefix.isEmpty() || !base.startsWith(options.oldPrefix)) return {};
      return renameJoin(options.newPrefix + base.mid(options.oldPrefix.size()), extension);
    case ZPRenameOptions::kRenumber:
      return renameJoin(nextNumber(ZPRenameFiles::withoutTrailingDigits(base)), extension);
    case ZPRenameOptions::kChangeExtension:
      // Letters count as they are: on a file system where case matters, "JPG" to "jpg" is a rename.
      if (options.extension.isEmpty() || extension == options.extension) return {};
      return base + QLatin1Char('.') + options.extension;
    case ZPRenameOptions::kPrefixAndNumber:
      return renameJoin(nextNumber(options.prefix), extension);
    default:
      return {};
  }
}

// One name for each image format, whatever spelling of its extension or reader names it.
QString renameFormatWord(QString name) {
  name = name.toLower();
  if (name == QLatin1String("jpg") || name == QLatin1String("jpe") || name == QLatin1String("jfif"))
    return QStringLiteral("jpeg");
  if (name == QLatin1String("tif")) return QStringLiteral("tiff");
  if (name == QLatin1String("heic") || name == QLatin1String("hif")) return QStringLiteral("heif");
  return name;
}

// The image format of a file's content, from its first bytes; empty when it is not an image this
// program reads (or can't be read at all).
QString renameContentFormat(const QString& path) {
  if (!KXFileOps::isRegularFile(path)) return {};
  RegularFile file(path);
  if (!file.openForReading()) return {};
  if (ImageIO::isHeif(file.peek(64))) return QStringLiteral("heif");
  return renameFormatWord(QString::fromLatin1(QImageReader::imageFormat(&file)));
}

// Two names are one entry when only the case of their letters differs and a file system that
// ignores case shows both as the same item, with no entry of the new name's own spelling in the
// folder. Hard links of one file are the same item too, but each is an entry of its own: a new name
// that is another hard link is taken. Links are not followed: a link under the new name is an item
// of its own.
bool renameSameEntry(const QString& a, const QString& b) {
  const QFileInfo from(a), to(b);
  if (from.fileName() == to.fileName() || from.fileName().compare(to.fileName(), Qt::CaseInsensitive) != 0)
    return false;
  struct stat first, second;
  if (::lstat(QFile::encodeName(a).constData(), &first) != 0 ||
      ::lstat(QFile::encodeName(b).constData(), &second) != 0 || first.st_dev != second.st_dev ||
      first.st_ino != second.st_ino)
    return false;
  return !QDir(to.path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              .contains(to.fileName());
}

}  // namespace

bool ZPRenameFiles::contentMatchesExtension(const QString& path, const QString& extension) {
  const QString content = renameContentFormat(path);
  return !content.isEmpty() && content == renameFormatWord(extension);
}

qint64 ZPRenameFiles::fileNumberFromName(const QString& name, qsizetype prefixLength, int* digitCount) {
  qint64 value = 0;
  qint64 place = 1;
  bool placeFits = true;
  bool full = false;  // a digit did not fit: it and every digit before it are ignored
  int count = 0;
  const qsizetype limit = name.size() - std::max<qsizetype>(prefixLength, 0);
  for (qsizetype i = name.size() - 1; i >= 0 && count < limit && renameIsDigit(name.at(i)); --i) {
    ++count;
    if (full) continue;
    const qint64 digit = name.at(i).unicode() - u'0';
    if (digit != 0) {
      qint64 add = 0;
      qint64 sum = 0;
      if (!placeFits || __builtin_mul_overflow(place, digit, &add) || __builtin_add_overflow(value, add, &sum)) {
        full = true;
        continue;
      }
      value = sum;
    }
    if (placeFits && __builtin_mul_overflow(place, qint64(10), &place)) placeFits = false;
  }
  if (digitCount) *digitCount = count;
  return value;
}

QString ZPRenameFiles::withoutTrailingDigits(const QString& name) {
  qsizetype end = name.size();
  while (end > 0 && renameIsDigit(name.at(end - 1))) --end;
  return name.left(end);
}

void ZPRenameFiles::splitName(const QString& fileName, QString* base, QString* extension) {
  *base = KXString::fileNameMinusExtension(fileName);
  *extension = KXString::pathExtension(fileName);
}

QString ZPRenameFiles::numberedName(const QString& prefix, qint64 number) {
  return prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

bool ZPRenameFiles::isPlainFileName(const QString& name) { return KXString::isPlainFileName(name); }

qint64 ZPRenameFiles::smallestUniqueNumber(const QStringList& paths, const QString& prefix) {
  return renameFirstFree(paths, prefix.isNull() ? std::nullopt : std::optional<QString>(prefix));
}

bool ZPRenameFiles::optionsUsable(const ZPRenameOptions& options, const QStringList& paths) {
  switch (options.style) {
    case ZPRenameOptions::kReplacePrefix:
      if (options.oldPrefix.isEmpty() || options.newPrefix.isEmpty()) return false;
      if (!renameTypedTextUsable(options.oldPrefix) || !renameTypedTextUsable(options.newPrefix)) return false;
      break;
    case ZPRenameOptions::kChangeExtension:
      if (options.extension.isEmpty() || !renameTypedTextUsable(options.extension)) return false;
      break;
    case ZPRenameOptions::kPrefixAndNumber:
      if (!renameTypedTextUsable(options.prefix)) return false;
      break;
    case ZPRenameOptions::kRenumber:
      break;
    default:
      return false;
  }
  for (const QString& path : paths) {
    const QString name = renameNewName(options, QFileInfo(path).fileName(), nullptr, renameWidestNumber);
    if (!name.isEmpty() && !isPlainFileName(name)) return false;
  }
  return true;
}

std::vector<ZPRenameStep> ZPRenameFiles::plan(const ZPRenameOptions& options, const QStringList& paths) {
  qint64 number = 1;
  if (options.style == ZPRenameOptions::kRenumber) {
    number = std::max(options.renumberStart, renameFirstFree(paths, std::nullopt));
  } else if (options.style == ZPRenameOptions::kPrefixAndNumber) {
    number = renameFirstFree(paths, options.prefix);
    if (options.startAtTyped) number = std::max(number, options.typedNumber);
  }
  std::vector<ZPRenameStep> steps;
  steps.reserve(std::size_t(paths.size()));
  for (const QString& path : paths) {
    const QFileInfo info(path);
    ZPRenameStep step{path, {}};
    const QString name = renameNewName(options, info.fileName(), &number, 0);
    if (!name.isEmpty()) {
      const QString newPath = info.path() + QLatin1Char('/') + name;
      if (newPath != path) step.newPath = newPath;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

bool ZPRenameFiles::stepStaysInItsFolder(const ZPRenameStep& step) {
  const qsizetype slash = step.newPath.lastIndexOf(QLatin1Char('/'));
  const qsizetype oldSlash = step.oldPath.lastIndexOf(QLatin1Char('/'));
  if (slash < 0 || oldSlash < 0) return false;
  // The folder part must be the old file's folder to the letter; only the name may change.
  return QStringView(step.newPath).left(slash) == QStringView(step.oldPath).left(oldSlash) &&
         isPlainFileName(step.newPath.mid(slash + 1));
}

QStringList ZPRenameFiles::distinctFilePaths(const ZPPhotoList& photos) {
  QStringList paths;
  std::unordered_set<const ZPFileRef*> seen;
  for (const auto& photo : photos) {
    const auto& ref = photo ? photo->fileRef() : nullptr;
    if (!ref || ref->isFileLost() || !seen.insert(ref.get()).second) continue;
    paths.append(ref->path());
  }
  return paths;
}

ZPRenameFiles::Outcome ZPRenameFiles::renamePhotos(
    ZPLibrary* library, const ZPPhotoList& photos, const ZPRenameOptions& options,
    const std::function<void(const std::shared_ptr<ZPPhoto>&)>& renamed) {
  Outcome outcome;
  if (!library) return outcome;
  std::vector<std::shared_ptr<ZPFileRef>> refs;
  std::unordered_set<const ZPFileRef*> seen;
  for (const auto& photo : photos) {
    const auto& ref = photo ? photo->fileRef() : nullptr;
    if (!ref || ref->isFileLost() || !seen.insert(ref.get()).second) continue;
    refs.push_back(ref);
  }
  QStringList paths;
  for (const auto& ref : refs) paths.append(ref->path());
  const std::vector<ZPRenameStep> steps = plan(options, paths);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const ZPRenameStep& step = steps[i];
    if (step.newPath.isEmpty()) continue;
    // A new extension only names what the file holds: a PNG is never called ".jpg".
    if (options.style == ZPRenameOptions::kChangeExtension &&
        !contentMatchesExtension(step.oldPath, options.extension)) {
      outcome.wrongFormatPaths.append(step.oldPath);
      continue;
    }
    KXError error;
    bool moved = false;
    if (!stepStaysInItsFolder(step))
      error = KXError::withCode(kKXErrorCantWrite);
    else if (renameSameEntry(step.oldPath, step.newPath))
      // Only the case of its letters changes, on a file system that ignores case: nothing else can
      // be in the way.
      moved = KXFileOps::renameItem(step.oldPath, step.newPath, &error);
    else
      moved = KXFileOps::moveItemNoReplace(step.oldPath, step.newPath, &error);
    if (!moved) {
      LogString("Can't rename \"%@\" to \"%@\": %@", step.oldPath, step.newPath, error.reasonText());
      outcome.failed = true;
      outcome.failedOldPath = step.oldPath;
      outcome.failedNewPath = step.newPath;
      outcome.reason = error.reasonSentence();
      for (std::size_t rest = i; rest < steps.size(); ++rest)
        if (!steps[rest].newPath.isEmpty()) outcome.notRenamedPaths.append(steps[rest].oldPath);
      break;
    }
    LogString("Renamed \"%@\" to \"%@\"", step.oldPath, step.newPath);
    ++outcome.renamed;
    outcome.renamedPaths.append(step.oldPath);
    const std::shared_ptr<ZPFileRef>& ref = refs[i];
    library->updatePath(step.newPath, ref);
    // A fresh locator for the new place, so that the store follows the file.
    ref->update(true);
    if (renamed)
      for (const auto& photo : photos)
        if (photo && photo->fileRef() == ref) renamed(photo);
  }
  // One line for all of them, however many there are.
  if (!outcome.wrongFormatPaths.isEmpty())
    LogString("Not renamed to the extension \"%@\", their content is of another format: %@", options.extension,
              outcome.wrongFormatPaths.join(QStringLiteral(", ")));
  return outcome;
}
