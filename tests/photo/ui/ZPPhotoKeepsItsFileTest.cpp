// A photo keeps its own file when another program rewrites the files of a folder (a new file
// renamed over each name, as metadata editors do, which gives each file a new inode) and the
// folder is renamed afterwards: while the program runs, and while it is closed. The rewrites may
// hand one photo's old inode to the next file rewritten, of the same length.

#include "KXLogger.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

constexpr qsizetype kKeepsFileLength = 4096;

// A PNG of one colour, `kKeepsFileLength` bytes long whatever its comment says: the rewritten
// files and the ones before them all have one length.
QByteArray keepsFilePng(QColor colour, const QByteArray& comment) {
  QByteArray png = zvtest::onePng(QSize(300, 200), colour);
  const QByteArray text = QByteArray("Comment", 8) + comment;
  const qsizetype pad = kKeepsFileLength - png.size() - 12 - text.size();
  EXPECT_GE(pad, 0);
  png.insert(png.size() - 12, zvtest::pngChunk("tEXt", text + QByteArray(std::max<qsizetype>(0, pad), ' ')));
  EXPECT_EQ(png.size(), kKeepsFileLength);
  return png;
}

bool keepsFileNear(const QColor& c, const QColor& n) {
  return std::abs(c.red() - n.red()) < 60 && std::abs(c.green() - n.green()) < 60 && std::abs(c.blue() - n.blue()) < 60;
}

quint64 keepsFileInode(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

bool keepsFileRename(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

struct KeepsFileEntry {
  QString name;
  QColor colour;
};

// The Trips library's Rome holding a photo of each file of pictures/q, saved.
class ZPPhotoKeepsItsFileTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    folder = home.file(QStringLiteral("pictures/q"));
    renamed = home.file(QStringLiteral("pictures/q2"));
  }
  void TearDown() override {
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
  }
  void open() {
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome = showFolderNamed(wc, QStringLiteral("Rome"));
    ASSERT_NE(rome, nullptr);
  }
  void showElsewhere() {
    wc->resetList(static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Paris"))));
    settle(50);
  }
  void save() {
    wc->markDirty();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle(50);
  }
  void closeLibrary() {
    closeAllWindows();
    elsewhere = nullptr;
    wc = nullptr;
  }
  // The photos of the files (named by their place in `files`), added to Rome and saved.
  void addPhotos(const std::vector<KeepsFileEntry>& files, const QString& in) {
    open();
    rome->photos().clear();
    for (const KeepsFileEntry& f : files) {
      ASSERT_TRUE(zvtest::writeFile(in + QLatin1Char('/') + f.name, keepsFilePng(f.colour, "first")));
      appendPhotoOfFile(wc->library(), rome, in + QLatin1Char('/') + f.name);
    }
    wc->resetList(rome);
    settle(50);
    save();
  }
  // What another program does to the file: a new file written beside it and renamed over it.
  // With `freed`, the new file is written into that name instead (a hard link that keeps the
  // inode of a file rewritten before): the system gave it that file's old inode.
  void rewrite(const QString& file, const QColor& colour, const QString& freed = QString()) {
    const QString beside = freed.isEmpty() ? file + QStringLiteral(".tmp") : freed;
    ASSERT_TRUE(zvtest::writeFile(beside, keepsFilePng(colour, "rewritten")));
    ASSERT_TRUE(keepsFileRename(beside, file));
  }
  // Rewrites the files in turn; with `reuse`, each file after the first gets the inode the one
  // before it had.
  void rewriteAll(const QString& in, const std::vector<KeepsFileEntry>& files, bool reuse) {
    QString freed;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const QString file = in + QLatin1Char('/') + files[i].name;
      const quint64 before = keepsFileInode(file);
      QString keep;
      if (reuse && i + 1 < files.size()) {
        keep = in + QStringLiteral("/.keep%1").arg(i);
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(keep).constData()), 0);
      }
      rewrite(file, files[i].colour, freed);
      ASSERT_NE(keepsFileInode(file), before);
      freed = keep;
    }
  }
  // Selects the photo in the grid; the colour the image view shows of it (invalid when its file
  // is lost).
  QColor shownColour(std::size_t index) {
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(std::uint32_t(index)).center().toPoint());
    settle(20);
    const std::shared_ptr<ZPPhoto> photo = rome->photos().at(index);
    ZPImageView* view = wc->imageView();
    if (!zvtest::waitUntil([&] {
          ZPDisplayImageLoader::waitUntilIdle();
          QCoreApplication::processEvents();
          return photo->isFileLost() ||
                 (view->photo() == photo && !view->isLoading() && !view->displayImage().isNull());
        }) ||
        photo->isFileLost())
      return QColor();
    const QImage shot = view->grab().toImage();
    return shot.pixelColor(view->imageRect().center().toPoint());
  }
  QString log() {
    KXLogger::sharedInstance().shutDown();
    return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  }

  QString folder;
  QString renamed;
  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
};

}  // namespace

// The folder's files rewritten, seen by the program (while it shows them, or when the library
// opens), and the folder renamed while the program runs or while it is closed; with inodes handed
// on from file to file and without. Each photo shows its own file from the renamed folder,
// nothing is logged lost, and after File > Save and a reopen each photo still has its own file.
TEST_F(ZPPhotoKeepsItsFileTest, PhotosFollowTheirRewrittenFilesIntoARenamedFolder) {
  struct Case {
    const char* name;
    bool rewrittenWhileClosed;  // else while the window shows the photos
    bool renamedWhileClosed;
    bool reuse;
  };
  const Case cases[] = {
      {"rewritten and renamed while running, inodes handed on", false, false, true},
      {"rewritten and renamed while running", false, false, false},
      {"rewritten while running, renamed while closed, inodes handed on", false, true, true},
      {"rewritten while running, renamed while closed", false, true, false},
      {"rewritten while closed, opened, renamed while closed, inodes handed on", true, true, true},
      {"rewritten while closed, opened, renamed while running, inodes handed on", true, false, true},
  };
  const std::vector<KeepsFileEntry> files{{QStringLiteral("q3.png"), Qt::red},
                                          {QStringLiteral("q6.png"), Qt::green},
                                          {QStringLiteral("q61.png"), Qt::blue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QDir(folder).exists());
    ASSERT_TRUE(QDir(renamed).removeRecursively() || !QDir(renamed).exists());
    addPhotos(files, folder);
    std::map<QString, QString> nameOf;  // photo GUID -> its file's name
    for (std::size_t i = 0; i < files.size(); ++i) nameOf[rome->photos().at(i)->guid()] = files[i].name;

    if (c.rewrittenWhileClosed) {
      closeLibrary();
      rewriteAll(folder, files, c.reuse);
      open();  // finds the files where they are
    } else {
      rewriteAll(folder, files, c.reuse);
      activateAgain(wc);  // the photos in sight are looked at
    }
    if (c.renamedWhileClosed) {
      closeLibrary();
      ASSERT_TRUE(QDir().rename(folder, renamed));
      const qsizetype logged = log().size();
      open();
      EXPECT_FALSE(log().mid(logged).contains(QStringLiteral("lost"))) << log().mid(logged).toStdString();
    } else {
      ASSERT_TRUE(QDir().rename(folder, renamed));
    }
    ASSERT_EQ(rome->photos().size(), files.size());
    for (std::size_t i = 0; i < rome->photos().size(); ++i) {
      const std::shared_ptr<ZPPhoto> photo = rome->photos().at(i);
      const QString name = nameOf[photo->guid()];
      SCOPED_TRACE(name.toStdString());
      const QColor shown = shownColour(i);
      EXPECT_FALSE(photo->isFileLost());
      EXPECT_EQ(photo->fileRef()->path(), renamed + QLatin1Char('/') + name);
      const auto own = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.name == name; });
      EXPECT_TRUE(keepsFileNear(shown, own->colour)) << shown.name().toStdString();
    }
    save();
    const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    EXPECT_TRUE(catalogue.contains(QStringLiteral("pictures/q2\""))) << catalogue.toStdString();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("pictures/q\""))) << catalogue.toStdString();
    closeLibrary();
    open();
    for (const auto& photo : rome->photos()) {
      EXPECT_FALSE(photo->isFileLost());
      EXPECT_EQ(photo->fileRef()->path(), renamed + QLatin1Char('/') + nameOf[photo->guid()]);
    }
    closeLibrary();
  }
}

// What the program never saw: the files rewritten and their folder renamed while it was closed,
// with each file's old inode given to the next one rewritten, of the same length. Or a file of
// another folder under the same name given a photo's old inode, that photo's own folder renamed.
// A photo is never given another photo's file: it is lost, or finds its own, and every photo of a
// file found shows that file.
TEST_F(ZPPhotoKeepsItsFileTest, APhotoIsNeverGivenAFileThatTookItsOldInode) {
  const std::vector<KeepsFileEntry> files{{QStringLiteral("q3.png"), Qt::red},
                                          {QStringLiteral("q6.png"), Qt::green},
                                          {QStringLiteral("q61.png"), Qt::blue}};
  addPhotos(files, folder);
  std::map<QString, QString> nameOf;
  for (std::size_t i = 0; i < files.size(); ++i) nameOf[rome->photos().at(i)->guid()] = files[i].name;
  closeLibrary();
  rewriteAll(folder, files, true);
  ASSERT_TRUE(QDir().rename(folder, renamed));
  open();
  std::map<QString, int> holders;
  for (std::size_t i = 0; i < rome->photos().size(); ++i) {
    const std::shared_ptr<ZPPhoto> photo = rome->photos().at(i);
    const QString name = nameOf[photo->guid()];
    SCOPED_TRACE(name.toStdString());
    const QColor shown = shownColour(i);
    if (photo->isFileLost()) continue;
    ++holders[photo->fileRef()->path()];
    EXPECT_EQ(photo->fileRef()->path(), renamed + QLatin1Char('/') + name);
    const auto own = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.name == name; });
    EXPECT_TRUE(keepsFileNear(shown, own->colour)) << shown.name().toStdString();
  }
  for (const auto& [file, count] : holders) EXPECT_EQ(count, 1) << file.toStdString();
  save();
  closeLibrary();

  // Two folders holding a file of one name: x's file rewritten, its old inode given to y's file
  // as that one is rewritten, then x renamed. While the program was closed, and while it showed
  // another folder.
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "while running" : "while closed");
    const QString x = home.file(running ? QStringLiteral("pictures/r/x") : QStringLiteral("pictures/s/x"));
    const QString y = QDir::cleanPath(x + QStringLiteral("/../y"));
    QDir().mkpath(x);
    QDir().mkpath(y);
    open();
    rome->photos().clear();
    ASSERT_TRUE(zvtest::writeFile(x + QStringLiteral("/a.png"), keepsFilePng(Qt::red, "first")));
    ASSERT_TRUE(zvtest::writeFile(y + QStringLiteral("/a.png"), keepsFilePng(Qt::green, "first")));
    const auto ofX = appendPhotoOfFile(wc->library(), rome, x + QStringLiteral("/a.png"));
    const auto ofY = appendPhotoOfFile(wc->library(), rome, y + QStringLiteral("/a.png"));
    wc->resetList(rome);
    settle(50);
    save();
    if (running)
      showElsewhere();
    else
      closeLibrary();
    const QString keep = x + QStringLiteral("/.keep");
    ASSERT_EQ(::link(QFile::encodeName(x + QStringLiteral("/a.png")).constData(), QFile::encodeName(keep).constData()),
              0);
    rewrite(x + QStringLiteral("/a.png"), Qt::red);
    const QString keepInY = y + QStringLiteral("/.keep");
    ASSERT_TRUE(keepsFileRename(keep, keepInY));
    rewrite(y + QStringLiteral("/a.png"), Qt::green, keepInY);
    ASSERT_TRUE(QDir().rename(x, x + QStringLiteral("2")));
    if (running) {
      wc->resetList(rome);
      settle(50);
    } else {
      open();
    }
    ASSERT_EQ(rome->photos().size(), 2u);
    const QColor first = shownColour(0);
    const QColor second = shownColour(1);
    const std::shared_ptr<ZPPhoto> photoOfX = rome->photos().at(0);
    const std::shared_ptr<ZPPhoto> photoOfY = rome->photos().at(1);
    EXPECT_EQ(photoOfX->guid(), ofX->guid());
    EXPECT_NE(photoOfX->fileRef()->path(), y + QStringLiteral("/a.png"));
    EXPECT_NE(photoOfX->fileRef(), photoOfY->fileRef());
    if (!photoOfX->isFileLost()) {
      EXPECT_TRUE(keepsFileNear(first, Qt::red)) << first.name().toStdString();
    }
    EXPECT_FALSE(photoOfY->isFileLost());
    EXPECT_EQ(photoOfY->fileRef()->path(), y + QStringLiteral("/a.png"));
    EXPECT_TRUE(keepsFileNear(second, Qt::green)) << second.name().toStdString();
    save();
    const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    EXPECT_EQ(catalogue.count(QStringLiteral("file=\"a.png\"")), 2) << catalogue.toStdString();
    closeLibrary();
  }
}

// A locked library renews what finds its photos' files in memory only: the package's locator
// store is not written, yet a photo whose file was rewritten while the library was closed finds
// it after its folder is renamed while the library is open.
TEST_F(ZPPhotoKeepsItsFileTest, ALockedLibraryFollowsItsFilesInMemoryOnly) {
  const std::vector<KeepsFileEntry> files{{QStringLiteral("q3.png"), Qt::red}, {QStringLiteral("q6.png"), Qt::green}};
  addPhotos(files, folder);
  closeLibrary();
  rewriteAll(folder, files, true);
  const QString database = path + QStringLiteral("/locators.database");
  const QString map = path + QStringLiteral("/locators.plist");
  const QByteArray databaseBefore = zvtest::readFile(database);
  const QByteArray mapBefore = zvtest::readFile(map);
  ASSERT_FALSE(databaseBefore.isEmpty());
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0555), 0);
  struct Unlock {
    QString path;
    ~Unlock() { ::chmod(QFile::encodeName(path).constData(), 0755); }
  } unlock{path};
  open();
  ASSERT_TRUE(wc->window()->windowTitle().contains(QStringLiteral("[Locked]")));
  ASSERT_TRUE(QDir().rename(folder, renamed));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const QColor shown = shownColour(i);
    EXPECT_FALSE(rome->photos().at(i)->isFileLost());
    EXPECT_EQ(rome->photos().at(i)->fileRef()->path(), renamed + QLatin1Char('/') + files[i].name);
    EXPECT_TRUE(keepsFileNear(shown, files[i].colour)) << shown.name().toStdString();
  }
  closeLibrary();
  EXPECT_EQ(zvtest::readFile(database), databaseBefore);
  EXPECT_EQ(zvtest::readFile(map), mapBefore);
}
