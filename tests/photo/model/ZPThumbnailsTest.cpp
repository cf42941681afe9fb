#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "FileDates.h"
#include "JobLatch.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXNotifications.h"
#include "NotificationCenter.h"
#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

namespace {

void thumbsTestSettle() {
  ZPThumbnails::queue().waitUntilIdle();
  QCoreApplication::processEvents();
  ZPThumbnails::queue().waitUntilIdle();
  QCoreApplication::processEvents();
}

void thumbsTestImage(const QString& path, int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QImageWriter writer(path, "jpeg");
  ASSERT_TRUE(writer.write(image));
}

// A library with a thumbnail folder and one photo of a new image file.
struct ThumbsFixture {
  zvtest::ScopedHome home;
  ZPLibrary library;
  QString cache = home.file("cache/x").chopped(2);
  std::shared_ptr<ZPPhoto> photo;
  int posted = 0;

  explicit ThumbsFixture(QSize size = QSize(1600, 1200)) {
    QDir().mkpath(cache);
    ZPThumbnails::setCacheFolder(&library, cache);
    thumbsTestImage(home.file("images/a.jpg"), size.width(), size.height(), Qt::darkGreen);
    photo = newPhoto(home.file("images/a.jpg"));
    QObject::connect(library.notifier(), &ZPLibraryNotifier::thumbnailChanged, library.notifier(),
                     [this](ZPPhoto* changed) {
                       if (changed == photo.get()) ++posted;
                     });
  }
  ~ThumbsFixture() { ZPThumbnails::forgetLibrary(&library); }
  std::shared_ptr<ZPPhoto> newPhoto(const QString& path) {
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(path));
    return p;
  }
};

}  // namespace

TEST(ZPThumbnails, PlaceholderFirstThenTheMadeThumbnailAndItsFile) {
  ThumbsFixture f;
  const int mainDecodes = ZPThumbnailMaker::decodesOnMainThread();
  const KXImage first = ZPThumbnails::thumbnail(f.photo);
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(first));
  EXPECT_TRUE(f.photo->waitingForThumbnail());
  // Asking again while it is being made sends nothing more.
  const quint64 sent = ZPThumbnails::requestCount();
  ZPThumbnails::thumbnail(f.photo);
  EXPECT_EQ(ZPThumbnails::requestCount(), sent);

  thumbsTestSettle();
  EXPECT_EQ(f.posted, 1);
  EXPECT_FALSE(f.photo->waitingForThumbnail());
  const QString path = ZPThumbnails::thumbnailPath(*f.photo);
  EXPECT_EQ(path, f.cache + "/" + f.photo->guid() + ".jpg");
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(f.photo->thumbnailDate(), ZPThumbnailMaker::fileDate(path));
  const KXImage made = ZPThumbnails::thumbnail(f.photo);
  EXPECT_FALSE(ZPThumbnails::isPlaceholder(made));
  EXPECT_EQ(made.bitmap().size(), QSize(240, 180));
  EXPECT_EQ(ZPThumbnailMaker::decodesOnMainThread(), mainDecodes) << "nothing decodes on the main thread";
}

TEST(ZPThumbnails, FileIsReusedOnlyWhileItsDateMatches) {
  ThumbsFixture f;
  ZPThumbnails::thumbnail(f.photo);
  thumbsTestSettle();
  const QString path = ZPThumbnails::thumbnailPath(*f.photo);
  const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-600);
  ASSERT_TRUE(FileDates::setCreationDate(f.home.file("images/a.jpg"), old.addSecs(-600)));
  ASSERT_TRUE(FileDates::setCreationDate(path, old));
  const quint64 date = quint64(old.toSecsSinceEpoch());

  // The same photo in a freshly opened library: memory is empty, the file is current.
  {
    ZPLibrary reopened;
    ZPThumbnails::setCacheFolder(&reopened, f.cache);
    auto again = std::make_shared<ZPPhoto>(&reopened, f.photo->guid());
    again->setFileRef(reopened.fileRefForPath(f.home.file("images/a.jpg")));
    again->setThumbnailDate(date);
    EXPECT_TRUE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(again)));
    thumbsTestSettle();
    EXPECT_FALSE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(again)));
    EXPECT_EQ(again->thumbnailDate(), date) << "read back, not made again";
    EXPECT_EQ(ZPThumbnailMaker::fileDate(path), date);
    ZPThumbnails::forgetLibrary(&reopened);
  }
  // One second off: made again.
  {
    ZPLibrary reopened;
    ZPThumbnails::setCacheFolder(&reopened, f.cache);
    auto again = std::make_shared<ZPPhoto>(&reopened, f.photo->guid());
    again->setFileRef(reopened.fileRefForPath(f.home.file("images/a.jpg")));
    again->setThumbnailDate(date + 1);
    ZPThumbnails::thumbnail(again);
    thumbsTestSettle();
    EXPECT_NE(again->thumbnailDate(), date + 1);
    EXPECT_EQ(again->thumbnailDate(), ZPThumbnailMaker::fileDate(path));
    ZPThumbnails::forgetLibrary(&reopened);
  }
}

// The cache is made again from the photos, so its files cost no flush to the disk; each still
// takes its name by a rename from a hidden temporary beside it, so no reader finds half a file.
// A file a crash left empty, with a date that still matches, is made again.
TEST(ZPThumbnails, CacheFilesAreRenamedIntoPlaceWithoutFlushes) {
  ThumbsFixture f;
  std::vector<std::shared_ptr<ZPPhoto>> photos{f.photo};
  for (const char* name : {"images/b.jpg", "images/c.jpg"}) {
    thumbsTestImage(f.home.file(name), 800, 600, Qt::darkBlue);
    photos.push_back(f.newPhoto(f.home.file(name)));
  }
  std::atomic<int> flushes{0};
  std::mutex lock;
  QStringList renamedOnto;
  KXFileOps::setSyncObserverForTesting([&](const QString&) { ++flushes; });
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& from, const QString& to) {
    if (op == KXFileOps::Op::Rename && QFileInfo(from).absolutePath() == QFileInfo(to).absolutePath()) {
      std::lock_guard<std::mutex> guard(lock);
      renamedOnto << to;
    }
    return 0;
  });
  for (const auto& photo : photos) ZPThumbnails::thumbnail(photo);
  thumbsTestSettle();
  KXFileOps::setSyncObserverForTesting({});
  KXFileOps::setFaultInjectorForTesting({});

  EXPECT_EQ(flushes.load(), 0) << "flushes for " << photos.size() << " thumbnails";
  for (const auto& photo : photos) {
    const QString path = ZPThumbnails::thumbnailPath(*photo);
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_TRUE(renamedOnto.contains(path)) << path.toStdString();
  }
  EXPECT_EQ(QDir(f.cache).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(photos.size()))
      << "no temporary file is left";

  // A crash before the data reached the disk: the file is there, empty, and its date matches.
  const QString path = ZPThumbnails::thumbnailPath(*f.photo);
  ASSERT_TRUE(QFile::resize(path, 0));
  const quint64 date = ZPThumbnailMaker::fileDate(path);
  ZPLibrary reopened;
  ZPThumbnails::setCacheFolder(&reopened, f.cache);
  auto again = std::make_shared<ZPPhoto>(&reopened, f.photo->guid());
  again->setFileRef(reopened.fileRefForPath(f.home.file("images/a.jpg")));
  again->setThumbnailDate(date);
  ZPThumbnails::thumbnail(again);
  thumbsTestSettle();
  const KXImage shown = ZPThumbnails::thumbnail(again);
  EXPECT_FALSE(ZPThumbnails::isPlaceholder(shown));
  EXPECT_EQ(shown.bitmap().size(), QSize(240, 180));
  EXPECT_GT(QFileInfo(path).size(), 0) << "made again";
  ZPThumbnails::forgetLibrary(&reopened);
}

TEST(ZPThumbnails, ChangedImageOrCropMakesANewThumbnail) {
  ThumbsFixture f;
  ZPThumbnails::thumbnail(f.photo);
  thumbsTestSettle();
  EXPECT_EQ(ZPThumbnails::thumbnail(f.photo).bitmap().size(), QSize(240, 180));

  // The image file is replaced by a portrait one.
  thumbsTestImage(f.home.file("images/a.jpg"), 600, 1200, Qt::darkRed);
  ZPThumbnails::imageFileChanged(*f.photo);
  EXPECT_FALSE(QFile::exists(ZPThumbnails::thumbnailPath(*f.photo)));
  ZPThumbnails::thumbnail(f.photo);
  thumbsTestSettle();
  const QImage portrait = ZPThumbnails::thumbnail(f.photo).bitmap();
  EXPECT_EQ(portrait.size(), QSize(120, 240));
  EXPECT_GT(portrait.pixelColor(60, 120).red(), 100);

  // A new crop (the crop editor sets cropChanged).
  f.photo->setCropRect(QRectF(0, 0, 600, 300));
  f.photo->setCropChanged(true);
  ZPThumbnails::thumbnail(f.photo);
  thumbsTestSettle();
  EXPECT_EQ(ZPThumbnails::thumbnail(f.photo).bitmap().size(), QSize(240, 120));
  EXPECT_EQ(f.posted, 3);
}

// A thumbnail made of a rendering the photo has changed since (its crop or effects changed while
// it was made) is never shown, not even while the next one is made: the photo shows the
// placeholder until the thumbnail of what it now holds comes.
TEST(ZPThumbnails, AThumbnailOfARenderingChangedMeanwhileIsNeverShown) {
  ThumbsFixture f;
  // The first request runs; the next one is held.
  zvtest::JobLatch latch("thumbnail", qint64(ZPThumbnails::requestCount()) + 2);
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(f.photo)));
  // Made, its result on its way to the main thread, when the crop changes.
  ZPThumbnails::queue().waitUntilIdle();
  f.photo->setCropRect(QRectF(0, 0, 600, 300));
  f.photo->updateForFilters();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.photo->waitingForThumbnail());
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(f.photo)));  // asks for a new one
  ASSERT_TRUE(latch.waitUntilHeld());
  const KXImage meanwhile = ZPThumbnails::thumbnail(f.photo);
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(meanwhile))
      << "shown: " << meanwhile.bitmap().width() << " x " << meanwhile.bitmap().height();
  latch.release();
  thumbsTestSettle();
  EXPECT_EQ(ZPThumbnails::thumbnail(f.photo).bitmap().size(), QSize(240, 120));
}

TEST(ZPThumbnails, LostFileShowsCurrentFileElseStaysWaiting) {
  ThumbsFixture f;
  f.photo->fileRef()->setFileLost(true);
  const quint64 sent = ZPThumbnails::requestCount();
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(f.photo)));
  thumbsTestSettle();
  EXPECT_TRUE(f.photo->waitingForThumbnail());
  EXPECT_TRUE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(f.photo)));
  thumbsTestSettle();
  EXPECT_EQ(ZPThumbnails::requestCount(), sent + 1) << "not sent again until relinked";
  EXPECT_EQ(f.posted, 0);

  // With a current thumbnail file the lost photo still shows it.
  ThumbsFixture g;
  ZPThumbnails::thumbnail(g.photo);
  thumbsTestSettle();
  ZPLibrary reopened;
  ZPThumbnails::setCacheFolder(&reopened, g.cache);
  auto lost = std::make_shared<ZPPhoto>(&reopened, g.photo->guid());
  lost->setFileRef(reopened.fileRefForPath(g.home.file("images/gone.jpg")));
  lost->fileRef()->setFileLost(true);
  lost->setThumbnailDate(g.photo->thumbnailDate());
  ZPThumbnails::thumbnail(lost);
  thumbsTestSettle();
  EXPECT_FALSE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(lost)));
  ZPThumbnails::forgetLibrary(&reopened);
}

TEST(ZPThumbnails, EveryTenthRequestIsPrecededByABarrier) {
  ThumbsFixture f(QSize(300, 200));
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (int i = 0; i < 25; ++i) photos.push_back(f.newPhoto(f.home.file("images/a.jpg")));
  for (auto& p : photos) ZPThumbnails::thumbnail(p);
  thumbsTestSettle();
  for (auto& p : photos) EXPECT_FALSE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(p)));
  // Memory budget: with room for about one thumbnail the rest are read back from their files.
  ZPThumbnails::setMemoryBudget(200 * 1024);
  const quint64 sent = ZPThumbnails::requestCount();
  const quint64 date = photos[3]->thumbnailDate();
  int placeholders = 0;
  for (auto& p : photos) placeholders += ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(p));
  EXPECT_GT(placeholders, 20);
  thumbsTestSettle();
  EXPECT_EQ(ZPThumbnails::requestCount(), sent + quint64(placeholders));
  EXPECT_EQ(photos[3]->thumbnailDate(), date);
  ZPThumbnails::setMemoryBudget(192 * 1024 * 1024);
}

TEST(ZPThumbnails, HostileGuidGetsNoFile) {
  ThumbsFixture f;
  const struct {
    const char* guid;
    bool safe;
  } cases[] = {
      {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
      {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
      {"../../escape", false},
      {"6F9619FF-8B86-D011-B42D-00C04FC964F/", false},
      {"", false},
      {".6F9619FF-8B86-D011-B42D-00C04FC964F", false},
      {"6F9619FF-8B86-D011-B42D-00C04FC964FF/../../x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ZPThumbnails::isSafeThumbnailName(QString::fromUtf8(c.guid)), c.safe) << c.guid;

  auto hostile = std::make_shared<ZPPhoto>(&f.library, QStringLiteral("../../escape"));
  hostile->setFileRef(f.library.fileRefForPath(f.home.file("images/a.jpg")));
  EXPECT_TRUE(ZPThumbnails::thumbnailPath(*hostile).isEmpty());
  ZPThumbnails::thumbnail(hostile);
  thumbsTestSettle();
  EXPECT_FALSE(ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(hostile))) << "shown from memory";
  EXPECT_FALSE(QFile::exists(f.home.path() + "/escape.jpg"));
  EXPECT_FALSE(QFile::exists(f.cache + "/../../escape.jpg"));
  EXPECT_EQ(hostile->thumbnailDate(), 0u);
}

TEST(ZPThumbnails, ClosedLibraryDropsLateResults) {
  ThumbsFixture f;
  ZPThumbnails::thumbnail(f.photo);
  // The library announces that it closes while the thumbnail is being made.
  NotificationCenter::defaultCenter().post(KXNotification::kDocClosing, &f.library);
  thumbsTestSettle();
  EXPECT_EQ(f.posted, 0);
  EXPECT_FALSE(ZPThumbnails::hasThumbnail(*f.photo));
  EXPECT_EQ(ZPThumbnails::cacheFolder(&f.library), f.library.cacheFolder()) << "its own folder again";
}

// A transparent picture's thumbnail shows it over the colour the image view paints behind
// pictures, the window's middle tone, not over the colour its transparent pixels hold.
TEST(ZPThumbnails, TransparentPictureIsShownOverTheImageViewsBackground) {
  ThumbsFixture f;
  QImage clear(320, 240, QImage::Format_ARGB32);
  clear.fill(qRgba(47, 79, 79, 0));  // dark slate, hidden
  const QString path = f.home.file("images/clear.png");
  ASSERT_TRUE(clear.save(path, "PNG"));
  auto photo = f.newPhoto(path);
  ZPThumbnails::thumbnail(photo);
  thumbsTestSettle();
  const KXImage made = ZPThumbnails::thumbnail(photo);
  ASSERT_FALSE(ZPThumbnails::isPlaceholder(made));
  const QRgb expected = QGuiApplication::palette().color(QPalette::Mid).rgb();
  const QRgb seen = made.bitmap().pixel(120, 90);
  EXPECT_TRUE(zvtest::coloursNear(seen, expected, 10)) << std::hex << seen << " instead of " << expected;
}

// A thumbnail that can't be made is logged once for its file and reason, however often it is asked
// for; another file gets its own line.
TEST(ZPThumbnails, AFailureIsLoggedOncePerFileAndReason) {
  ThumbsFixture f;
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  const QString broken = f.home.file("images/broken.jpg");
  const QString other = f.home.file("images/other.jpg");
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray("not a picture at all")));
  ASSERT_TRUE(zvtest::writeFile(other, QByteArray("nor is this one")));
  auto photo = f.newPhoto(broken);
  auto second = f.newPhoto(other);
  for (int i = 0; i < 10; ++i) {
    ZPThumbnails::makeThumbnail(photo);
    thumbsTestSettle();
  }
  ZPThumbnails::makeThumbnail(second);
  thumbsTestSettle();
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(QStringLiteral("Can't make a thumbnail of "));
  EXPECT_EQ(lines.filter(broken).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.filter(other).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
}
