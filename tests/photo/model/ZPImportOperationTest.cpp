#include "ZPImportOperation.h"

#include "KXImage.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPOrphanFinder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ZPImportOperation::Options ImportOptions() {
  ZPImportOperation::Options options;
  for (const char* type : {"jpg", "JPG", "png", "PNG", "jpeg", "JPEG"})
    options.fileTypes.insert(QString::fromLatin1(type));
  return options;
}

void WriteImage(const QString& path, int w = 40, int h = 30) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(path, path.endsWith(QStringLiteral("png"), Qt::CaseInsensitive) ? "PNG" : "JPEG"));
}

// The tree as lines: "name/" for a directory (its entries indented), file names with their sizes.
void TreeLines(const std::vector<ZPImportItem>& items, int depth, QStringList& out) {
  for (const ZPImportItem& item : items) {
    const QString indent(depth * 2, QLatin1Char(' '));
    if (item.isDirectory()) {
      out << indent + item.directory->name + QLatin1Char('/');
      TreeLines(item.directory->entries, depth + 1, out);
    } else {
      out << indent + QFileInfo(item.path).fileName() +
                 (item.pixelSize.isEmpty()
                      ? QStringLiteral(" ?")
                      : QStringLiteral(" %1x%2").arg(item.pixelSize.width()).arg(item.pixelSize.height()));
    }
  }
}

QStringList Tree(const ZPImportScanResult& result) {
  QStringList lines;
  TreeLines(result.items, 0, lines);
  return lines;
}

class ZPImportOperationTest : public ::testing::Test {
 protected:
  QString root() const { return home.file(QStringLiteral("Card")); }
  zvtest::ScopedHome home;
};

// Names in plain case-sensitive order (capitals first), both cases of an extension, a file whose
// header doesn't read still imported, hidden entries and other types left out, subfolders kept.
TEST_F(ZPImportOperationTest, WalksATreeInNameOrderKeepingOnlyImageFiles) {
  const QString r = root();
  WriteImage(r + QStringLiteral("/b.jpg"));
  WriteImage(r + QStringLiteral("/B.JPG"), 20, 10);
  WriteImage(r + QStringLiteral("/a.png"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/broken.jpg"), "not a jpeg at all"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/notes.txt"), "text"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/mixed.Jpg"), "case the types don't list"));
  WriteImage(r + QStringLiteral("/.hidden.jpg"));
  WriteImage(r + QStringLiteral("/.thumbs/c.jpg"));
  WriteImage(r + QStringLiteral("/Day 2/z.jpg"));
  WriteImage(r + QStringLiteral("/Day 1/y.jpg"));
  QDir().mkpath(r + QStringLiteral("/Empty"));

  const ZPImportScanResult result = ZPImportOperation::scan({r}, ImportOptions());
  EXPECT_EQ(Tree(result),
            (QStringList{QStringLiteral("Card/"), QStringLiteral("  B.JPG 20x10"), QStringLiteral("  Day 1/"),
                         QStringLiteral("    y.jpg 40x30"), QStringLiteral("  Day 2/"),
                         QStringLiteral("    z.jpg 40x30"), QStringLiteral("  a.png 40x30"),
                         QStringLiteral("  b.jpg 40x30"), QStringLiteral("  broken.jpg ?")}));
  EXPECT_EQ(result.fileCount, 6);
  EXPECT_EQ(result.folderCount, 3);
  EXPECT_EQ(result.unreadableHeaders, 1);
  EXPECT_FALSE(result.cancelled);
  const QString skipped = result.skipped.join(QLatin1Char('\n'));
  EXPECT_TRUE(skipped.contains(QStringLiteral("notes.txt: not an image file type"))) << skipped.toStdString();
  EXPECT_TRUE(skipped.contains(QStringLiteral("mixed.Jpg: not an image file type")));
  EXPECT_TRUE(skipped.contains(QStringLiteral(".hidden.jpg: hidden")));
  EXPECT_TRUE(skipped.contains(QStringLiteral(".thumbs: hidden")));
  EXPECT_EQ(result.skippedCount, 4);
  ASSERT_EQ(result.unreadable.size(), 1);
  EXPECT_TRUE(result.unreadable.front().startsWith(r + QStringLiteral("/broken.jpg: ")));
  EXPECT_GT(result.unreadable.front().size(), r.size() + 13) << "with its reason";
}

// The log names every entry the import left out and every image file whose header it couldn't
// read, each with its path and the reason, under the counts.
TEST_F(ZPImportOperationTest, TheLogNamesEachSkippedAndUnreadableEntry) {
  KXLogger::sharedInstance().shutDown();
  const QString r = root();
  WriteImage(r + QStringLiteral("/a.jpg"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/broken.jpg"), "not a jpeg at all"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/Day 2/empty.png"), ""));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/notes.txt"), "text"));
  ZPImportOperation::logSkipped(ZPImportOperation::scan({r}, ImportOptions()));
  KXLogger::sharedInstance().shutDown();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains(QStringLiteral("1 entries skipped, 0 folders unreadable, 2 image headers unreadable")))
      << log.toStdString();
  EXPECT_TRUE(
      log.contains(QStringLiteral("Import skipped ") + r + QStringLiteral("/notes.txt: not an image file type")));
  for (const QString& name : {QStringLiteral("/broken.jpg: "), QStringLiteral("/Day 2/empty.png: ")})
    EXPECT_TRUE(log.contains(QStringLiteral("Import: header unreadable ") + r + name)) << name.toStdString();
}

// The log names each entry the import left out and each file it took without a readable
// header, with its path and the reason, after the counts.
TEST_F(ZPImportOperationTest, TheLogNamesEverySkippedOrUnreadableEntry) {
  const QString r = root();
  WriteImage(r + QStringLiteral("/good.jpg"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/broken.jpg"), "not a jpeg at all"));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/Day 1/empty.png"), QByteArray()));
  ASSERT_TRUE(zvtest::writeFile(r + QStringLiteral("/notes.txt"), "text"));
  WriteImage(r + QStringLiteral("/.hidden.jpg"));
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());

  ZPImportOperation::logSkipped(ZPImportOperation::scan({r}, ImportOptions()));
  KXLogger::sharedInstance().shutDown();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  for (const QString& line :
       QStringList{QStringLiteral(
                       "3 image files, 2 folders; 2 entries skipped, 0 folders unreadable, 2 image headers unreadable"),
                   QStringLiteral("Import skipped ") + r + QStringLiteral("/notes.txt: not an image file type"),
                   QStringLiteral("Import skipped ") + r + QStringLiteral("/.hidden.jpg: hidden"),
                   QStringLiteral("Import: header unreadable ") + r + QStringLiteral("/broken.jpg: "),
                   QStringLiteral("Import: header unreadable ") + r + QStringLiteral("/Day 1/empty.png: ")})
    EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("good.jpg"))) << log.toStdString();
}

// Hostile entries: a FIFO named like a photo is never opened (opening it would block the walk),
// a link loop ends, a dangling link and an unreadable folder are counted, links to files and
// folders are followed.
TEST_F(ZPImportOperationTest, SurvivesFifosLinkLoopsAndUnreadableFolders) {
  const QString r = root();
  WriteImage(r + QStringLiteral("/real/p.jpg"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(r + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(r, r + QStringLiteral("/real/loop")));
  ASSERT_TRUE(QFile::link(r + QStringLiteral("/real/p.jpg"), r + QStringLiteral("/linked.jpg")));
  ASSERT_TRUE(QFile::link(r + QStringLiteral("/nothing.jpg"), r + QStringLiteral("/dangling.jpg")));
  QDir().mkpath(r + QStringLiteral("/locked"));
  WriteImage(r + QStringLiteral("/locked/secret.jpg"));
  ASSERT_EQ(::chmod(QFile::encodeName(r + QStringLiteral("/locked")).constData(), 0), 0);
  const bool rootCanRead = ::access(QFile::encodeName(r + QStringLiteral("/locked")).constData(), R_OK) == 0;

  const ZPImportScanResult result = ZPImportOperation::scan({r}, ImportOptions());
  ::chmod(QFile::encodeName(r + QStringLiteral("/locked")).constData(), 0700);

  QStringList expected{QStringLiteral("Card/"), QStringLiteral("  linked.jpg 40x30")};
  if (rootCanRead) expected << QStringLiteral("  locked/") << QStringLiteral("    secret.jpg 40x30");
  expected << QStringLiteral("  real/") << QStringLiteral("    p.jpg 40x30");
  EXPECT_EQ(Tree(result), expected);
  const QString skipped = result.skipped.join(QLatin1Char('\n'));
  EXPECT_TRUE(skipped.contains(QStringLiteral("pipe.jpg: not a regular file"))) << skipped.toStdString();
  EXPECT_TRUE(skipped.contains(QStringLiteral("real/loop: folder already imported")));
  EXPECT_TRUE(skipped.contains(QStringLiteral("dangling.jpg: gone")));
  if (!rootCanRead) {
    EXPECT_EQ(result.unreadableFolders, 1);
  }
}

// Paths handed in: files and folders in the given order, missing and relative paths skipped.
TEST_F(ZPImportOperationTest, TakesGivenPathsInOrderAndSkipsMissingOrRelativeOnes) {
  const QString r = root();
  WriteImage(r + QStringLiteral("/one.jpg"));
  WriteImage(r + QStringLiteral("/sub/two.jpg"));
  const ZPImportScanResult result =
      ZPImportOperation::scan({r + QStringLiteral("/sub/"), QStringLiteral("relative/one.jpg"),
                               r + QStringLiteral("/gone.jpg"), r + QStringLiteral("/one.jpg")},
                              ImportOptions());
  EXPECT_EQ(Tree(result),
            (QStringList{QStringLiteral("sub/"), QStringLiteral("  two.jpg 40x30"), QStringLiteral("one.jpg 40x30")}));
  EXPECT_EQ(result.skippedCount, 2);
  const QString skipped = result.skipped.join(QLatin1Char('\n'));
  EXPECT_TRUE(skipped.contains(QStringLiteral("relative/one.jpg: not an absolute path")));
  EXPECT_TRUE(skipped.contains(QStringLiteral("gone.jpg: does not exist")));
}

// Folders deeper than the catalogue can hold are left out (with their contents), the rest kept.
TEST_F(ZPImportOperationTest, StopsAtTheNestingLimit) {
  QString path = root();
  for (int i = 0; i < 5; ++i) {
    path += QStringLiteral("/d%1").arg(i);
    WriteImage(path + QStringLiteral("/p.jpg"));
  }
  ZPImportOperation::Options options = ImportOptions();
  options.maxDepth = 3;
  const ZPImportScanResult result = ZPImportOperation::scan({root() + QStringLiteral("/d0")}, options);
  EXPECT_EQ(Tree(result), (QStringList{QStringLiteral("d0/"), QStringLiteral("  d1/"), QStringLiteral("    d2/"),
                                       QStringLiteral("      p.jpg 40x30"), QStringLiteral("    p.jpg 40x30"),
                                       QStringLiteral("  p.jpg 40x30")}));
  EXPECT_TRUE(result.skipped.join(QLatin1Char('\n')).contains(QStringLiteral("d3: folders nest too deeply")));
}

// The operation runs the walk on a worker and answers on the main thread; a cancelled walk says so.
TEST_F(ZPImportOperationTest, RunsOnAWorkerAndCanBeCancelled) {
  for (int i = 0; i < 3; ++i) WriteImage(root() + QStringLiteral("/p%1.jpg").arg(i));
  std::shared_ptr<ZPImportScanResult> got;
  QObject context;
  ZPImportOperation operation;
  operation.start(
      {root()}, ImportOptions(), [&](std::shared_ptr<ZPImportScanResult> r) { got = r; }, &context);
  ASSERT_TRUE(zvtest::waitUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got->fileCount, 3);
  EXPECT_GE(operation.progress(), 4);

  std::atomic<bool> cancel{true};
  const ZPImportScanResult cancelled = ZPImportOperation::scan({root()}, ImportOptions(), &cancel);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.items.empty());
}

}  // namespace

// A save killed half way leaves its temporary file in the user's folder: hidden and with no
// picture's extension, so neither import nor the orphan search offers it, and the next write the
// program makes into that folder removes it.
TEST_F(ZPImportOperationTest, AnInterruptedSaveLeavesNothingToImportAndGoesWithTheNextWrite) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  // What a kill just before the rename would leave: the whole new file under its temporary name.
  QString leftoverName;
  QByteArray leftover;
  const QString first = home.file(QStringLiteral("Elsewhere/Holiday.png"));
  ASSERT_EQ(SaveImage(KXImage(picture), first, kImageFormatPNG, nullptr, 0, 0, 1, false,
                      [&](const ImageFileFinish& file) {
                        leftoverName = QFileInfo(file.temporaryPath).fileName();
                        leftover = zvtest::readFile(file.temporaryPath);
                      }),
            first);
  ASSERT_FALSE(leftover.isEmpty());
  const QString r = root();
  WriteImage(r + QStringLiteral("/Holiday.png"));
  ASSERT_TRUE(zvtest::writeFile(r + QLatin1Char('/') + leftoverName, leftover));

  EXPECT_EQ(Tree(ZPImportOperation::scan({r}, ImportOptions())),
            QStringList({QStringLiteral("Card/"), QStringLiteral("  Holiday.png 40x30")}));
  const QStringList types{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tiff")};
  EXPECT_EQ(ZPOrphanFinder::walk(r, types, {}), QStringList{QStringLiteral("Holiday.png")});

  ASSERT_EQ(SaveImage(KXImage(picture), r + QStringLiteral("/Copy.png"), kImageFormatPNG, nullptr, 0, 0, 1),
            r + QStringLiteral("/Copy.png"));
  EXPECT_EQ(QDir(r).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({QStringLiteral("Copy.png"), QStringLiteral("Holiday.png")}));
}
