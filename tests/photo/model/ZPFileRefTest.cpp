#include "ZPFileRef.h"

#include "Defaults.h"
#include "KXAlertHook.h"
#include "KXError.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPLocatorManager.h"
#include "ZPPhoto.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>
#include <thread>

namespace {

// A real little JPEG (the image header and pixels must be readable).
bool refTestWriteJpeg(const QString& path, int width, int height) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image.save(path, "JPG");
}

std::shared_ptr<ZPPhoto> refTestAddPhoto(ZPLibrary& library, const QString& path) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(path));
  library.groups().front()->folders().front()->photos().push_back(photo);
  return photo;
}

class ZPFileRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    Defaults::resetForTesting();
    ZPLibraryPackage::setThumbnailCacheFolder(home.file(QStringLiteral("cache/Thumbnails")));
    KXAlertHook::setHandler([this](const QString& message, const QString& info, const QStringList&) {
      alerts << message + QLatin1String(" | ") + info;
      return 0;
    });
    libraryFolder = home.path() + QLatin1String("/Pictures/Family.ZVphoto");
    ASSERT_TRUE(QDir().mkpath(libraryFolder));
  }
  void TearDown() override {
    KXAlertHook::setHandler({});
    ZPLibraryPackage::setThumbnailCacheFolder({});
    Defaults::resetForTesting();
    KXLogger::sharedInstance().shutDown();
  }

  zvtest::ScopedHome home;
  QString libraryFolder;
  QStringList alerts;
};

}  // namespace

// The whole way of a moved photo: stored with its locator, moved and renamed while the program
// is not running, found again when the library opens, and written with its new path.
TEST_F(ZPFileRefTest, PhotoMovedWhileClosedIsFoundAtNextOpenAndSavedWithItsNewPath) {
  const QString oldPath = home.path() + QLatin1String("/Pictures/2019/Beach/IMG_0001.jpg");
  const QString keptPath = home.path() + QLatin1String("/Pictures/2019/Beach/IMG_0002.jpg");
  const QString gonePath = home.path() + QLatin1String("/Pictures/2019/Beach/IMG_0003.jpg");
  const QString newPath = home.path() + QLatin1String("/Pictures/2019/Holiday/sea.jpg");
  ASSERT_TRUE(refTestWriteJpeg(oldPath, 64, 48));
  ASSERT_TRUE(refTestWriteJpeg(keptPath, 32, 32));
  ASSERT_TRUE(refTestWriteJpeg(gonePath, 16, 16));

  QString movedGuid;
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(libraryFolder));
    ASSERT_TRUE(library.locatorManager()) << qPrintable(QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())));
    auto moved = refTestAddPhoto(library, oldPath);
    refTestAddPhoto(library, keptPath);
    refTestAddPhoto(library, gonePath);
    movedGuid = moved->fileRef()->guid();
    EXPECT_FALSE(moved->isFileLost());
    ASSERT_TRUE(library.locatorManager()->locatorForGuid(movedGuid));
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }

  // While the program is not running: one file moved to another folder and renamed, one deleted.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(newPath).absolutePath()));
  ASSERT_TRUE(QFile::rename(oldPath, newPath));
  ASSERT_TRUE(QFile::remove(gonePath));

  {
    auto library = std::make_unique<ZPLibrary>();
    ASSERT_TRUE(library->loadNativeFile(libraryFolder));
    auto moved = library->fileRefForGuid(movedGuid);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path(), newPath);
    EXPECT_FALSE(moved->isFileLost());
    EXPECT_EQ(library->fileRefForPathIfExists(newPath), moved);
    EXPECT_FALSE(library->fileRefForPathIfExists(oldPath));
    EXPECT_EQ(moved->photoSize(), QSizeF(64, 48));
    EXPECT_FALSE(moved->image().isNull());

    auto kept = library->fileRefForPathIfExists(keptPath);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isFileLost());

    auto gone = library->fileRefForPathIfExists(gonePath);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isFileLost());
    EXPECT_TRUE(gone->image().isNull());
    EXPECT_EQ(gone->photoSize(), QSizeF());
    EXPECT_EQ(gone->creationTime(), 0.0);
    EXPECT_EQ(gone->fileSize(), 0u);

    ASSERT_TRUE(library->save());
    library->prepareToClose();
    const QString catalogue = QString::fromUtf8(zvtest::readFile(libraryFolder + QLatin1String("/Photo.xml")));
    EXPECT_TRUE(catalogue.contains(QLatin1String("sea.jpg"))) << qPrintable(catalogue);
    EXPECT_FALSE(catalogue.contains(QLatin1String("IMG_0001.jpg")));
  }

  // Opened again: the catalogue itself now names the new path.
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto moved = library.fileRefForGuid(movedGuid);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->path(), newPath);
  EXPECT_FALSE(moved->isFileLost());
  EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(QLatin1Char('\n')));
  library.prepareToClose();
}

// One place is one reference however its path is spelt: "." and "..", doubled slashes, a link to
// a folder on its way all find the reference of the file's own name. A hard link or a symbolic
// link to the file is another name of it, a place of its own: it gets a reference of its own (in
// the same folder or another), and the reference of the first name keeps that name.
TEST_F(ZPFileRefTest, ASpellingOfAPathFindsItsReferenceAHardLinkIsAnotherPlace) {
  const QString folder = home.path() + QLatin1String("/Pictures/2024-Nature");
  const QString path = folder + QLatin1String("/Aqua.jpg");
  ASSERT_TRUE(refTestWriteJpeg(path, 40, 30));
  ASSERT_TRUE(QFile::link(path, home.path() + QLatin1String("/Pictures/aqua-link.jpg")));
  ASSERT_TRUE(QFile::link(folder, home.path() + QLatin1String("/nature")));
  QDir().mkpath(home.path() + QLatin1String("/roll0"));
  for (const char* name : {"/Pictures/2024-Nature/Aqua copy.jpg", "/roll0/IMG_00001.jpg"})
    ASSERT_EQ(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(home.path() + QLatin1String(name)).constData()),
        0);
  ZPLibrary library;
  const std::shared_ptr<ZPFileRef> ref = library.fileRefForPath(path);
  struct Case {
    const char* spelling;  // below the home folder
    bool samePlace;
  };
  const Case cases[] = {
      {"/Pictures/2024-Nature/./Aqua.jpg", true},
      {"/Pictures//2024-Nature//Aqua.jpg", true},
      {"/roll0/../Pictures/2024-Nature/Aqua.jpg", true},
      {"/nature/Aqua.jpg", true},
      {"/Pictures/aqua-link.jpg", false},
      {"/Pictures/2024-Nature/Aqua copy.jpg", false},
      {"/roll0/IMG_00001.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    const QString spelt = home.path() + QLatin1String(c.spelling);
    EXPECT_EQ(library.fileRefForPathIfExists(spelt) == ref, c.samePlace);
    const std::shared_ptr<ZPFileRef> found = library.fileRefForPath(spelt);
    EXPECT_EQ(found == ref, c.samePlace);
    if (!c.samePlace) {
      EXPECT_EQ(found->path(), spelt) << "the name it was added by";
    }
    EXPECT_EQ(ref->path(), path);
  }
  // Looked for again (as a photo is shown), each keeps its own name while it is there.
  for (const Case& c : cases) {
    const std::shared_ptr<ZPFileRef> found = library.fileRefForPath(home.path() + QLatin1String(c.spelling));
    QString at;
    ASSERT_TRUE(found->verifyFile(&at));
    EXPECT_EQ(at, c.samePlace ? path : home.path() + QLatin1String(c.spelling));
  }
  library.prepareToClose();
}

// Without a locator store (it could not be opened) references still work with their own locators.
TEST_F(ZPFileRefTest, LibraryWithoutStoreChecksFilesByPath) {
  const QString path = home.path() + QLatin1String("/Pictures/a.jpg");
  ASSERT_TRUE(refTestWriteJpeg(path, 40, 30));
  ZPLibrary library;
  auto ref = library.fileRefForPath(path);
  EXPECT_EQ(library.fileRefForPath(path), ref);  // one reference per path
  EXPECT_FALSE(ref->isFileLost());
  EXPECT_EQ(ref->locator().path(), path);
  EXPECT_EQ(ref->fileSize(), quint64(QFileInfo(path).size()));
  EXPECT_NEAR(ref->creationTime(), QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0, 0.001);
  auto missing = library.fileRefForPath(home.path() + QLatin1String("/Pictures/none.jpg"));
  EXPECT_TRUE(missing->isFileLost());
}

// The pixel size comes from the header: a file whose pixels are cut off still tells its size,
// while loading its picture fails.
TEST_F(ZPFileRefTest, PhotoSizeIsReadFromTheHeaderWithoutDecoding) {
  const QString path = home.path() + QLatin1String("/Pictures/cut.png");
  QImage image(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7) ^ y, (y * 13) ^ x, x * y));
  ASSERT_TRUE(image.save(path, "PNG"));
  const QByteArray bytes = zvtest::readFile(path);
  ASSERT_TRUE(zvtest::writeFile(path, bytes.left(bytes.size() / 2)));  // the pixel data cut in half

  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto ref = library.fileRefForPath(path);
  EXPECT_EQ(ref->photoSize(), QSizeF(300, 200));
  EXPECT_TRUE(ref->image().isNull());
  EXPECT_FALSE(ref->isFileLost());
}

// A relinked reference takes a fresh locator for its new path and stores it; the image cache
// serves its picture by GUID.
TEST_F(ZPFileRefTest, RelinkStoresAFreshLocatorAndImagesAreCachedByGuid) {
  const QString first = home.path() + QLatin1String("/Pictures/one.jpg");
  const QString second = home.path() + QLatin1String("/Pictures/two.jpg");
  ASSERT_TRUE(refTestWriteJpeg(first, 20, 10));
  ASSERT_TRUE(refTestWriteJpeg(second, 30, 15));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto ref = library.fileRefForPath(first);
  const QImage loaded = ref->image();
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(ref->photoSize(), QSizeF(20, 10));
  EXPECT_EQ(library.imageForGuid(ref->guid()).size(), QSize(20, 10));

  library.updatePath(second, ref);
  EXPECT_EQ(ref->path(), second);
  EXPECT_EQ(library.fileRefForPathIfExists(second), ref);
  const std::optional<KXFileLocator> stored = library.locatorManager()->locatorForGuid(ref->guid());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->path(), second);
}

// The picture in the cache does not hide what happened to the file: a file deleted since is
// lost at the next request (no picture), and found again when it is back.
TEST_F(ZPFileRefTest, APictureInTheCacheStillAsksAfterItsFile) {
  const QString file = home.path() + QLatin1String("/Pictures/one.jpg");
  ASSERT_TRUE(refTestWriteJpeg(file, 20, 10));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto ref = library.fileRefForPath(file);
  ASSERT_FALSE(ref->image().isNull());
  ASSERT_FALSE(library.imageForGuid(ref->guid()).isNull());

  ASSERT_TRUE(QFile::remove(file));
  EXPECT_TRUE(ref->image().isNull());
  EXPECT_TRUE(ref->isFileLost());

  ASSERT_TRUE(refTestWriteJpeg(file, 20, 10));
  EXPECT_EQ(ref->image().size(), QSize(20, 10));
  EXPECT_FALSE(ref->isFileLost());
}

// A damaged locator store never keeps a library from opening: files still where they were are
// found, and a moved file whose locator is gone shows as lost.
TEST_F(ZPFileRefTest, DamagedStoreStillOpensTheLibraryAndMovedPhotosShowAsLost) {
  struct Case {
    const char* name;
    QByteArray database;  // null: left as saved
    QByteArray plist;     // null: left as saved
    QString logLine;
  };
  const Case cases[] = {
      {"database cut short", QByteArray("\x07", 1), QByteArray(), QStringLiteral("Can't read locator database seq# (")},
      {"map is not a property list", QByteArray(), QByteArray("<plist><dict><key>"),
       QStringLiteral("Can't read locator GUID map at ")},
      {"blocks overwritten with zeros", QByteArray(4096, '\0'), QByteArray(),
       QStringLiteral("Can't read locator database: ")},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = home.path() + QStringLiteral("/Pictures/Damaged%1.ZVphoto").arg(index);
    const QString pictures = home.path() + QStringLiteral("/Pictures/set%1").arg(index++);
    const QString keptPath = pictures + QLatin1String("/kept.jpg");
    const QString movedPath = pictures + QLatin1String("/moved.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(refTestWriteJpeg(keptPath, 8, 8));
    ASSERT_TRUE(refTestWriteJpeg(movedPath, 8, 8));
    {
      ZPLibrary library;
      ASSERT_TRUE(library.loadNativeFile(folder));
      refTestAddPhoto(library, keptPath);
      refTestAddPhoto(library, movedPath);
      ASSERT_TRUE(library.save());
      library.prepareToClose();
    }
    ASSERT_TRUE(QFile::rename(movedPath, pictures + QLatin1String("/elsewhere.jpg")));
    if (!c.database.isNull()) {
      ASSERT_TRUE(zvtest::writeFile(folder + QLatin1String("/locators.database"), c.database));
    }
    if (!c.plist.isNull()) {
      ASSERT_TRUE(zvtest::writeFile(folder + QLatin1String("/locators.plist"), c.plist));
    }
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());

    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(folder));
    auto kept = library.fileRefForPathIfExists(keptPath);
    auto moved = library.fileRefForPathIfExists(movedPath);
    ASSERT_TRUE(kept && moved);
    EXPECT_FALSE(kept->isFileLost());
    EXPECT_TRUE(moved->isFileLost());
    EXPECT_TRUE(moved->image().isNull());
    EXPECT_FALSE(kept->image().isNull());
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(QLatin1Char('\n')));
    library.prepareToClose();
    const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
    EXPECT_TRUE(log.contains(c.logLine)) << qPrintable(log);
  }
}

// A moved file re-found by a background load is loaded and its locator stored, but the path and
// the registry only move on the main thread.
TEST_F(ZPFileRefTest, BackgroundLoadOfAMovedFileLeavesTheRegistryToTheMainThread) {
  const QString oldPath = home.path() + QLatin1String("/Pictures/x/old.jpg");
  const QString newPath = home.path() + QLatin1String("/Pictures/y/new.jpg");
  ASSERT_TRUE(refTestWriteJpeg(oldPath, 24, 12));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto ref = refTestAddPhoto(library, oldPath)->fileRef();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(newPath).absolutePath()));
  ASSERT_TRUE(QFile::rename(oldPath, newPath));

  QImage loaded;
  std::thread worker([&] { loaded = ref->image(); });
  worker.join();
  EXPECT_EQ(loaded.size(), QSize(24, 12));
  EXPECT_EQ(ref->path(), oldPath);
  EXPECT_EQ(library.fileRefForPathIfExists(oldPath), ref);
  const std::optional<KXFileLocator> stored = library.locatorManager()->locatorForGuid(ref->guid());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->path(), newPath);

  library.imageCache().removeAll();
  EXPECT_FALSE(ref->image().isNull());
  EXPECT_EQ(ref->path(), newPath);
  EXPECT_EQ(library.fileRefForPathIfExists(newPath), ref);
  EXPECT_FALSE(library.fileRefForPathIfExists(oldPath));
  library.prepareToClose();
}

// Save As copies the locators of the references the new catalogue numbers, and no others.
TEST_F(ZPFileRefTest, CompactCopyTakesTheNumberedReferencesOfTheRegistry) {
  const QString usedPath = home.path() + QLatin1String("/Pictures/used.jpg");
  const QString unusedPath = home.path() + QLatin1String("/Pictures/unused.jpg");
  ASSERT_TRUE(refTestWriteJpeg(usedPath, 8, 8));
  ASSERT_TRUE(refTestWriteJpeg(unusedPath, 8, 8));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(libraryFolder));
  auto used = refTestAddPhoto(library, usedPath)->fileRef();
  auto unused = library.fileRefForPath(unusedPath);  // registered, but no photo shows it
  ZPSaveSequencer sequencer;
  library.scanPhotos(sequencer);
  ASSERT_NE(used->saveIndex(), kZPNoSaveIndex);
  ASSERT_EQ(unused->saveIndex(), kZPNoSaveIndex);

  const QString copyFolder = home.path() + QLatin1String("/Pictures/Copy.ZVphoto");
  ASSERT_TRUE(QDir().mkpath(copyFolder));
  ASSERT_TRUE(library.locatorManager()->saveTo(copyFolder, library.fileRefs()));
  auto copy = ZPLocatorManager::open(copyFolder);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->guidCount(), 1);
  const std::optional<KXFileLocator> locator = copy->locatorForGuid(used->guid());
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->path(), usedPath);
  EXPECT_EQ(copy->offsetForGuid(used->guid()), 4u);
  library.prepareToClose();
}

// Workers read images through a file reference while the library closes and is destroyed: the
// close waits for a worker inside the library, and afterwards workers read the file without it
// (before, a worker could use the library's cache after the library was gone).
TEST_F(ZPFileRefTest, LibraryClosingUnderBackgroundReadersCutsTheirWayToIt) {
  const QString path = home.path() + QLatin1String("/Pictures/a.jpg");
  ASSERT_TRUE(refTestWriteJpeg(path, 64, 48));
  auto library = std::make_unique<ZPLibrary>();
  const std::shared_ptr<ZPFileRef> ref = library->fileRefForPath(path);
  ASSERT_EQ(ref->library(), library.get());

  std::atomic<bool> stop{false};
  std::atomic<int> images{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      while (!stop)
        if (ref->image().size() == QSize(64, 48)) ++images;
    });
  auto waitForImages = [&](int count) {
    // A bound for a broken reader only: a loaded machine may take its time.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         images < count && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return images >= count;
  };
  EXPECT_TRUE(waitForImages(50));
  library.reset();
  EXPECT_EQ(ref->library(), nullptr);
  EXPECT_TRUE(waitForImages(images + 10));
  stop = true;
  for (auto& worker : workers) worker.join();
  EXPECT_FALSE(ref->isFileLost());
}

// A library that can't be opened, an image that can't be read and a thumbnail that can't be
// made each leave a log line naming the file and the reason; an image asked for again and again
// leaves one.
TEST_F(ZPFileRefTest, FailuresAreLoggedWithThePathAndTheReason) {
  const QString broken = home.path() + QLatin1String("/Pictures/broken.jpg");
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray("not a picture at all")));
  ASSERT_TRUE(zvtest::writeFile(libraryFolder + QLatin1String("/Photo.xml"),
                                QByteArray("<?xml version=\"1.0\"?><Photo><files>")));
  const QString notALibrary = home.path() + QLatin1String("/Pictures/plain.ZVphoto");
  ASSERT_TRUE(zvtest::writeFile(notALibrary, QByteArray("a file, not a folder")));

  {
    ZPLibrary library;
    EXPECT_FALSE(library.loadNativeFile(libraryFolder));
    ZPLibrary other;
    EXPECT_FALSE(other.loadNativeFile(notALibrary));
    ZPLibrary images;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(images.fileRefForPath(broken)->image().isNull());
  }
  ZPThumbnailJob job;
  job.imagePath = broken;
  job.thumbnailPath = home.path() + QLatin1String("/cache/Thumbnails/broken.jpg");
  EXPECT_EQ(ZPThumbnailMaker::run(job).outcome, ZPThumbnailResult::Outcome::Failed);
  {
    // The thumbnail's failure is logged where its result arrives.
    ZPLibrary thumbs;
    auto photo = std::make_shared<ZPPhoto>(&thumbs);
    photo->setFileRef(thumbs.fileRefForPath(broken));
    ZPThumbnails::makeThumbnail(photo);
    ZPThumbnails::queue().waitUntilIdle();
    QCoreApplication::processEvents();
    ZPThumbnails::forgetLibrary(&thumbs);
  }

  KXLogger::sharedInstance().shutDown();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  const QStringList expected = {
      QStringLiteral("Can't read the library catalogue ") + libraryFolder + QStringLiteral("/Photo.xml: "),
      QStringLiteral("Can't open the library ") + libraryFolder,
      QStringLiteral("Can't open the library ") + notALibrary + QStringLiteral(": "),
      QStringLiteral("Can't read the image ") + broken + QStringLiteral(": "),
      QStringLiteral("Can't make a thumbnail of ") + broken + QStringLiteral(": "),
  };
  const QStringList lines = log.split(QLatin1Char('\n'));
  for (const QString& start : expected) {
    bool found = false;
    for (const QString& line : lines) {
      const qsizetype at = line.indexOf(start);
      // Where a reason follows the path, it is not empty.
      if (at >= 0 && (!start.endsWith(QLatin1Char(' ')) || line.size() > at + start.size())) found = true;
    }
    EXPECT_TRUE(found) << start.toStdString() << "\n" << log.toStdString();
  }
  EXPECT_EQ(log.count(QStringLiteral("Can't read the image ") + broken + QStringLiteral(": ")), 1) << log.toStdString();
}

// A file found missing is logged, once, with its path: at the library's look and at every later
// attempt to read it, until it is found again; lost again, it is logged again. Found again by a
// read of the file, then by a refresh.
TEST_F(ZPFileRefTest, ALostFileIsLoggedOnceWithItsPathEachTimeItIsLost) {
  ZPLibrary library;
  const QString path = home.path() + QLatin1String("/Pictures/2019/gone.jpg");
  ASSERT_TRUE(refTestWriteJpeg(path, 16, 16));
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(path));
  ASSERT_FALSE(photo->isFileLost());
  const std::shared_ptr<ZPFileRef> ref = photo->fileRef();
  ASSERT_TRUE(QFile::remove(path));
  ref->update(true);
  EXPECT_TRUE(photo->isFileLost());
  EXPECT_TRUE(ref->image().isNull());
  EXPECT_TRUE(ref->image().isNull());
  auto lose = [&] {
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(ref->image().isNull());
    EXPECT_TRUE(ref->image().isNull());
    EXPECT_TRUE(ref->isFileLost());
  };
  ASSERT_TRUE(refTestWriteJpeg(path, 16, 16));
  EXPECT_FALSE(ref->image().isNull()) << "found again by reading it";
  lose();
  ASSERT_TRUE(refTestWriteJpeg(path, 16, 16));
  ref->update(true);
  EXPECT_FALSE(ref->isFileLost()) << "found again by a refresh";
  lose();
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(path);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
  for (const QString& line : lines) {
    EXPECT_TRUE(line.contains(QLatin1String("is lost"))) << line.toStdString();
    EXPECT_EQ(line.count(path), 1);
  }
}

// Opening a library whose files are gone writes nothing into its locator store: neither a
// locator made for each lost file (it holds nothing to find it by) nor the stored ones again.
TEST_F(ZPFileRefTest, OpeningALibraryOfLostFilesStoresNoLocators) {
  QStringList paths;
  for (int i = 1; i <= 3; ++i) {
    paths << home.path() + QStringLiteral("/Pictures/Gone/IMG_%1.jpg").arg(i);
    ASSERT_TRUE(refTestWriteJpeg(paths.last(), 16, 16));
  }
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(libraryFolder));
    for (const QString& path : paths) refTestAddPhoto(library, path);
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  for (const QString& path : paths) ASSERT_TRUE(QFile::remove(path));
  const QString database = libraryFolder + QLatin1String("/locators.database");
  const QString map = libraryFolder + QLatin1String("/locators.plist");
  auto openAndClose = [&] {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(libraryFolder));
    for (const QString& path : paths) {
      auto ref = library.fileRefForPathIfExists(path);
      ASSERT_TRUE(ref) << path.toStdString();
      EXPECT_TRUE(ref->isFileLost());
    }
    ASSERT_TRUE(library.locatorManager());
    EXPECT_FALSE(library.locatorManager()->isDirty());
    library.prepareToClose();
  };

  // The store still holds the locators of the files from when they were there.
  const QByteArray storedDatabase = zvtest::readFile(database);
  const QByteArray storedMap = zvtest::readFile(map);
  ASSERT_GT(storedDatabase.size(), 4);
  openAndClose();
  EXPECT_EQ(zvtest::readFile(database), storedDatabase);
  EXPECT_EQ(zvtest::readFile(map), storedMap);

  // A store that lost them (a copy of the library without it): it stays empty.
  ASSERT_TRUE(QFile::remove(database));
  ASSERT_TRUE(QFile::remove(map));
  openAndClose();
  EXPECT_EQ(zvtest::readFile(database), QByteArray(4, '\0'));
  EXPECT_FALSE(QFileInfo::exists(map));
}

// The one check of what was recorded of a photo before a save over its file landed: the crop goes
// whatever photo the file was written from; the effects only when it was this photo, and only
// those the file holds (an effect added after them stays, one the file was written without stays
// too); a record taken after the landing keeps both; and the library has changed for good since
// any record before it.
TEST_F(ZPFileRefTest, WhatWasRecordedBeforeASaveOverTheFileLandedIsFittedToTheFile) {
  ZPLibrary library;
  library.groups().push_back(std::make_shared<ZPGroup>(&library));
  library.groups().front()->makeNewFolder();
  const QString path = home.file(QStringLiteral("Pictures/Shared.jpg"));
  ASSERT_TRUE(refTestWriteJpeg(path, 80, 60));
  auto photo = refTestAddPhoto(library, path);
  const std::shared_ptr<ZPFileRef> ref = photo->fileRef();
  const QRectF crop(10, 10, 20, 20);
  const ZPFilterEntry invertEntry(QStringLiteral("CIColorInvert"));
  const ZPFilterEntry sepiaEntry(QStringLiteral("CISepiaTone"));
  const ZPEffectChain invert{invertEntry};
  const ZPEffectChain invertThenSepia{invertEntry, sepiaEntry};
  struct Case {
    const char* what;
    bool recordedBefore;
    bool writtenFromThisPhoto;
    ZPEffectChain recorded, written;
    bool cropStays;
    ZPEffectChain effectsLeft;
  };
  const Case cases[] = {
      {"before a save of this photo", true, true, invert, invert, false, {}},
      {"before a save of this photo, with an effect added since",
       true,
       true,
       invertThenSepia,
       invert,
       false,
       {sepiaEntry}},
      {"before a save of this photo without the effect (undone)", true, true, invert, {}, false, invert},
      {"before a save of this photo with another effect", true, true, invert, {sepiaEntry}, false, {}},
      {"before a save of another photo of the file", true, false, invert, invert, false, invert},
      {"after the save", false, true, invert, invert, true, invert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quint64 stamp = ZPFileRef::stampNow();
    quint64 generation = library.changeGeneration();
    // The file is written from this photo or another photo of it, holding `written`.
    photo->setFilterDicts(c.written);
    auto other = refTestAddPhoto(library, path);
    other->setFilterDicts(c.written);
    const quint64 landed = ZPSaveImage::recordLanding(path, c.writtenFromThisPhoto ? photo.get() : other.get());
    ZPSaveImage::fileWasReplaced(&library, ref, landed);
    if (!c.recordedBefore) {
      stamp = ZPFileRef::stampNow();
      generation = library.changeGeneration();
    }
    EXPECT_EQ(library.changeGeneration() != generation, c.recordedBefore);
    QRectF recordedCrop = crop;
    ZPEffectChain recordedEffects = c.recorded;
    EXPECT_EQ(ref->fitRecorded(photo->guid(), stamp, recordedCrop, recordedEffects),
              !c.cropStays || recordedEffects != c.recorded);
    EXPECT_EQ(recordedCrop.isEmpty(), !c.cropStays);
    EXPECT_EQ(recordedEffects, c.effectsLeft);
    // Fitted once, the record is of the file as it is now.
    const quint64 fitted = library.changeGeneration();
    EXPECT_FALSE(ref->fitRecorded(photo->guid(), stamp, recordedCrop, recordedEffects));
    EXPECT_EQ(library.changeGeneration(), fitted);
  }
}
