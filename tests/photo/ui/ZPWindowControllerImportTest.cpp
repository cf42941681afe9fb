#include "ZPWindowController.h"

#include "FileChooserDriver.h"
#include "JobLatch.h"
#include "KXUndoManager.h"
#include "ZPFileRef.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowImport.h"
#include "ZPWindowUndo.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zpuitest;

namespace {

void WriteJpeg(const QString& path, int w = 40, int h = 30) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkYellow);
  ASSERT_TRUE(image.save(path, "JPEG"));
}

// A named pipe whose reader waits for a writer: a file that holds whoever opens it. Should the
// window's thread get stuck opening it, the guard opens the other end after a long while, so that
// the test ends (and fails) instead of hanging; `fired` tells that it had to.
class ImportFifoGuard {
 public:
  explicit ImportFifoGuard(const QString& path) : m_path(QFile::encodeName(path)) {
    m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; })) return;
      fired = true;
      const int fd = ::open(m_path.constData(), O_WRONLY);
      if (fd >= 0) ::close(fd);
    });
  }
  ~ImportFifoGuard() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  bool made() const { return m_made; }
  std::atomic<bool> fired{false};

 private:
  QByteArray m_path;
  bool m_made = false;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

class ZPWindowControllerImportTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    open(path);
  }
  void open(const QString& package) {
    QWidget* window = controller->openLibrary(package, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    QObject::connect(wc, &ZPWindowController::importFinished, wc, [this](bool imported) {
      ++finished;
      lastImported = imported;
    });
  }
  ZPGroup* find(const QString& name) const { return containerNamed(wc->library(), name); }
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(find(name)); }
  bool waitForImport() {
    const int before = finished;
    return zvtest::waitUntil([&] { return finished > before; });
  }
  QStringList photoNames(const ZPFolder* f) const {
    QStringList names;
    for (const auto& p : f->photos()) names << QFileInfo(p->fileRef()->path()).fileName();
    return names;
  }
  QString undoTitle() const {
    QString title;
    wc->undo().manager()->validateState(true, &title);
    return title;
  }
  // The tree below a container as indented names, photos as their file names.
  static void Outline(const ZPFolderList& folders, int depth, QStringList& out) {
    for (const auto& f : folders) {
      out << QString(depth * 2, QLatin1Char(' ')) + f->name() + QLatin1Char('/');
      for (const auto& p : f->photos())
        out << QString(depth * 2 + 2, QLatin1Char(' ')) + QFileInfo(p->fileRef()->path()).fileName();
      Outline(f->folders(), depth + 1, out);
    }
  }
  QStringList outline() const {
    QStringList out;
    for (const auto& g : wc->library()->groups()) {
      out << g->name() + QStringLiteral(":");
      Outline(g->folders(), 1, out);
    }
    return out;
  }

  ZPWindowController* wc = nullptr;
  int finished = 0;
  bool lastImported = false;
};

// Add Files with two photos selected: the files go after the last selected one, are selected, and
// the step undoes in one go. A file whose header doesn't read comes in too (it shows as
// unloadable); its size is unknown while the others' sizes were read on the worker.
TEST_F(ZPWindowControllerImportTest, AddFilesInsertsAfterTheLastSelectedPhotoAsOneStep) {
  const QString pics = home.file(QStringLiteral("pics"));
  WriteJpeg(pics + QStringLiteral("/IMG_0001.JPG"), 64, 48);
  WriteJpeg(pics + QStringLiteral("/b.jpg"));
  ASSERT_TRUE(zvtest::writeFile(pics + QStringLiteral("/broken.jpg"), "no picture"));
  wc->resetList(folder(QStringLiteral("Paris")));
  wc->parts().import->openFiles({pics + QStringLiteral("/b.jpg")}, folder(QStringLiteral("Paris")), -1,
                                ZPWindowController::kAddPhoto);
  ASSERT_TRUE(waitForImport());
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  WriteJpeg(pics + QStringLiteral("/c.jpg"));
  wc->parts().import->openFiles({pics + QStringLiteral("/c.jpg")}, paris, -1, ZPWindowController::kAddPhoto);
  ASSERT_TRUE(waitForImport());
  ASSERT_EQ(photoNames(paris), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
  wc->undo().manager()->clearUndo();

  KXPictureCollection::IndexSet both{0, 1};
  wc->thumbnailView()->selectIndexes(both);
  panelAnswer = {pics + QStringLiteral("/IMG_0001.JPG"), pics + QStringLiteral("/broken.jpg")};
  wc->parts().import->addFiles();
  ASSERT_TRUE(waitForImport());
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels.first().message, QStringLiteral("Select one or more files to import"));
  EXPECT_EQ(photoNames(paris), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg"),
                                            QStringLiteral("IMG_0001.JPG"), QStringLiteral("broken.jpg")}));
  EXPECT_EQ(wc->thumbnailView()->selectedIndexes(), (KXPictureCollection::IndexSet{2, 3}));
  EXPECT_EQ(paris->photos()[2]->fileRef()->photoSize(), QSizeF(64, 48));
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Add Photo"));
  wc->undo().undoEdit();
  EXPECT_EQ(photoNames(folder(QStringLiteral("Paris"))),
            (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
}

// Add Folder into a library without groups: "New Group" is made and the directory becomes its
// folder under its own name, subdirectories as subfolders in case-sensitive name order, all one
// "Add Folder" step.
TEST_F(ZPWindowControllerImportTest, AddFolderIntoALibraryWithoutGroupsMakesOneStep) {
  const QString card = home.file(QStringLiteral("Card"));
  WriteJpeg(card + QStringLiteral("/b.jpg"));
  WriteJpeg(card + QStringLiteral("/B.jpg"));
  WriteJpeg(card + QStringLiteral("/a.JPG"));
  WriteJpeg(card + QStringLiteral("/Day 1/x.jpg"));
  WriteJpeg(card + QStringLiteral("/.cache/y.jpg"));
  wc->library()->groups().clear();
  wc->resetList(nullptr);
  wc->outlineSelectionDidChange();
  wc->undo().manager()->clearUndo();

  panelAnswer = {card};
  wc->parts().import->addFolder();
  ASSERT_TRUE(waitForImport());
  EXPECT_TRUE(lastImported);
  EXPECT_EQ(outline(),
            (QStringList{QStringLiteral("New Group:"), QStringLiteral("  Card/"), QStringLiteral("    B.jpg"),
                         QStringLiteral("    a.JPG"), QStringLiteral("    b.jpg"), QStringLiteral("    Day 1/"),
                         QStringLiteral("      x.jpg")}));
  EXPECT_EQ(wc->shownFolder(), folder(QStringLiteral("Card")));
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Add Folder"));
  wc->undo().undoEdit();
  EXPECT_TRUE(wc->library()->groups().empty());
  wc->undo().redoEdit();
  EXPECT_EQ(outline().size(), 7);

  // Again with a folder shown: the directory becomes a subfolder of it.
  wc->resetList(folder(QStringLiteral("Day 1")));
  panelAnswer = {card + QStringLiteral("/Day 1")};
  wc->parts().import->addFolder();
  ASSERT_TRUE(waitForImport());
  EXPECT_EQ(outline().mid(5), (QStringList{QStringLiteral("    Day 1/"), QStringLiteral("      x.jpg"),
                                           QStringLiteral("      Day 1/"), QStringLiteral("        x.jpg")}));
}

// Files and a folder handed in together to a shown folder: files join it, the folder becomes a
// subfolder; one step undoes both. Paths that don't exist are skipped, not added as lost photos.
TEST_F(ZPWindowControllerImportTest, FilesAndFoldersTogetherAreOneStep) {
  const QString pics = home.file(QStringLiteral("pics"));
  WriteJpeg(pics + QStringLiteral("/one.jpg"));
  WriteJpeg(pics + QStringLiteral("/Trip/two.jpg"));
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);
  wc->undo().manager()->clearUndo();
  wc->parts().import->openFiles(
      {pics + QStringLiteral("/one.jpg"), pics + QStringLiteral("/Trip"), pics + QStringLiteral("/gone.jpg")}, nullptr,
      -1, ZPWindowController::kAddPhoto);
  ASSERT_TRUE(waitForImport());
  EXPECT_EQ(photoNames(paris), QStringList{QStringLiteral("one.jpg")});
  ASSERT_EQ(paris->folders().size(), 1u);
  EXPECT_EQ(paris->folders()[0]->name(), QStringLiteral("Trip"));
  EXPECT_EQ(paris->folders()[0]->parent(), paris);
  EXPECT_EQ(wc->library()->fileRefForPathIfExists(pics + QStringLiteral("/gone.jpg")), nullptr);
  wc->undo().undoEdit();
  paris = folder(QStringLiteral("Paris"));
  EXPECT_TRUE(paris->photos().empty());
  EXPECT_TRUE(paris->folders().empty());
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// Nothing importable: the library stays as it was and the user is told why.
TEST_F(ZPWindowControllerImportTest, NothingToImportSaysSoAndChangesNothing) {
  const QString pics = home.file(QStringLiteral("pics"));
  ASSERT_TRUE(zvtest::writeFile(pics + QStringLiteral("/notes.txt"), "text"));
  wc->resetList(folder(QStringLiteral("Paris")));
  wc->undo().manager()->clearUndo();
  wc->library()->setDirty(false);
  wc->parts().import->openFiles({pics + QStringLiteral("/notes.txt")}, nullptr, -1, ZPWindowController::kAddPhoto);
  ASSERT_TRUE(waitForImport());
  EXPECT_FALSE(lastImported);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Nothing was imported. | I found no image files to import.")))
      << alerts.first().toStdString();
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// Files handed to the running program ("zvphoto notes.txt") with nothing importable among them:
// the alert counts the items it skipped in words that fit the count.
TEST_F(ZPWindowControllerImportTest, TheAlertCountsTheSkippedItemsInWords) {
  const struct {
    int files;
    const char* said;
  } cases[] = {
      {1,
       "Nothing was imported. | I found no image files to import. I skipped 1 item that is not an image file I can "
       "read; the log names it with the reason."},
      {2,
       "Nothing was imported. | I found no image files to import. I skipped 2 items that are not image files I can "
       "read; the log names each one with the reason."},
  };
  wc->resetList(folder(QStringLiteral("Paris")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    QStringList paths;
    for (int i = 0; i < c.files; ++i) {
      paths << home.file(QStringLiteral("notes/%1/note%2.txt").arg(c.files).arg(i));
      ASSERT_TRUE(zvtest::writeFile(paths.last(), "text"));
    }
    alerts.clear();
    controller->acceptHandOver(paths);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.first().toStdString(), c.said);
    EXPECT_TRUE(folder(QStringLiteral("Paris"))->photos().empty());
  }
}

// Cancel leaves everything as it was; a locked library refuses the import outright.
TEST_F(ZPWindowControllerImportTest, CancelAndLockChangeNothing) {
  const QString pics = home.file(QStringLiteral("pics"));
  for (int i = 0; i < 20; ++i) WriteJpeg(pics + QStringLiteral("/p%1.jpg").arg(i));
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->undo().manager()->clearUndo();
  ASSERT_TRUE(wc->parts().import->openFiles({pics}, paris, -1, ZPWindowController::kAddPhoto));
  EXPECT_TRUE(wc->parts().import->isImporting());
  wc->parts().import->cancelImport();
  ASSERT_TRUE(waitForImport());
  EXPECT_FALSE(lastImported);
  EXPECT_TRUE(paris->folders().empty());
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());

  wc->library()->setLocked(true);
  EXPECT_FALSE(wc->parts().import->openFiles({pics}, paris, -1, ZPWindowController::kAddPhoto));
  EXPECT_FALSE(wc->parts().import->isImporting());
}

// The walk runs behind a window-modal progress sheet with Cancel (shown at once here; normally
// only when the walk takes a moment).
TEST_F(ZPWindowControllerImportTest, TheWalkRunsBehindAWindowModalProgressSheet) {
  const QString pics = home.file(QStringLiteral("many"));
  for (int i = 0; i < 30; ++i) WriteJpeg(pics + QStringLiteral("/p%1.jpg").arg(i));
  ZPWindowImport::setSheetDelay(0);
  wc->window()->show();
  ASSERT_TRUE(
      wc->parts().import->openFiles({pics}, folder(QStringLiteral("Paris")), -1, ZPWindowController::kAddPhoto));
  ZPWindowImport::setSheetDelay(300);
  QProgressDialog* sheet = wc->parts().import->progressDialog();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->parentWidget(), wc->window());
  ASSERT_TRUE(waitForImport());
  EXPECT_TRUE(lastImported);
  EXPECT_TRUE(!wc->parts().import->progressDialog() || !wc->parts().import->progressDialog()->isVisible());
  EXPECT_EQ(folder(QStringLiteral("many"))->photos().size(), 30u);
}

// File > Add Files… and Add Folder… answered in the real chooser: it starts in the home folder,
// the files typed there (two at once) join the shown folder, and a folder typed by its path
// becomes a subfolder of it.
TEST_F(ZPWindowControllerImportTest, TheRealChooserImportsWhatThePersonPicked) {
  KXFilePanel::setResponder({});
  const QString pics = home.file(QStringLiteral("pics"));
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) WriteJpeg(pics + QLatin1Char('/') + QLatin1String(name));
  WriteJpeg(home.file(QStringLiteral("Card/Day 1/x.jpg")));
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->directory().absolutePath(), home.path());
  // The import may be over before the chooser has gone: count from before the choice.
  int imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("\"pics/one.jpg\" \"pics/three.jpg\"")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  EXPECT_EQ(photoNames(paris), (QStringList{QStringLiteral("one.jpg"), QStringLiteral("three.jpg")}));

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Folder…")));
  imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("Card"))));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  EXPECT_TRUE(lastImported);
  ZPFolder* card = folder(QStringLiteral("Card"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->parent(), paris);
  ASSERT_EQ(card->folders().size(), 1u);
  EXPECT_EQ(photoNames(static_cast<ZPFolder*>(card->folders()[0].get())), QStringList{QStringLiteral("x.jpg")});
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Add Folder"));
}

// One file is one reference however its path is spelt: a file added once, then again through a
// link to its folder (Add Files and Add Folder, through the real chooser), gives photos that all
// share its reference, and the saved catalogue names the file once.
TEST_F(ZPWindowControllerImportTest, AFileAddedThroughALinkedFolderIsTheSameReference) {
  KXFilePanel::setResponder({});
  const QString pics = home.file(QStringLiteral("pics"));
  WriteJpeg(pics + QStringLiteral("/one.jpg"));
  ASSERT_TRUE(QFile::link(pics, home.file(QStringLiteral("linked"))));
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);

  for (const char* chosen : {"pics/one.jpg", "linked/one.jpg"}) {
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
    const int imports = finished;
    ASSERT_TRUE(zvtest::chooseInFileChooser(QLatin1String(chosen)));
    ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  }
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Folder…")));
  const int imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("linked"))));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));

  ZPFolder* linked = folder(QStringLiteral("linked"));
  ASSERT_NE(linked, nullptr);
  ASSERT_EQ(paris->photos().size(), 2u);
  ASSERT_EQ(linked->photos().size(), 1u);
  const ZPFileRef* ref = paris->photos()[0]->fileRef().get();
  EXPECT_EQ(paris->photos()[1]->fileRef().get(), ref);
  EXPECT_EQ(linked->photos()[0]->fileRef().get(), ref);
  EXPECT_EQ(ref->path(), pics + QStringLiteral("/one.jpg"));

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  settle();
  const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  EXPECT_EQ(catalogue.count(QStringLiteral("one.jpg")), 1) << catalogue.toStdString();
}

// Hard links are other names of a file, and two names are two places to a person: a folder of
// hard links to photos already in the library (a camera roll a backup program kept as links),
// added with Add Folder through the real chooser, gives photos under the names that folder holds,
// each of a reference of its own, while the photos added by the other names keep theirs; so in the
// saved catalogue, and after the library was closed and opened again.
TEST_F(ZPWindowControllerImportTest, AFolderOfHardLinksKeepsTheNamesItWasAddedBy) {
  KXFilePanel::setResponder({});
  const QString nature = home.file(QStringLiteral("2024-Nature")), roll = home.file(QStringLiteral("roll0"));
  const QStringList originals{nature + QStringLiteral("/Aqua.jpg"), nature + QStringLiteral("/Moss.jpg")};
  const QStringList links{roll + QStringLiteral("/IMG_00001.jpg"), roll + QStringLiteral("/IMG_00002.jpg")};
  QDir().mkpath(roll);
  for (int i = 0; i < 2; ++i) {
    WriteJpeg(originals[i]);
    ASSERT_EQ(::link(QFile::encodeName(originals[i]).constData(), QFile::encodeName(links[i]).constData()), 0);
  }
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  int imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("\"2024-Nature/Aqua.jpg\" \"2024-Nature/Moss.jpg\"")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  ASSERT_EQ(paris->photos().size(), 2u);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Folder…")));
  imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(roll));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));

  const auto expectOwnNames = [&](const char* when) {
    SCOPED_TRACE(when);
    ZPFolder* added = folder(QStringLiteral("roll0"));
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->photos().size(), 2u);
    ASSERT_EQ(folder(QStringLiteral("Paris"))->photos().size(), 2u);
    QStringList addedPaths, originalPaths;
    for (const auto& photo : added->photos()) addedPaths << photo->fileRef()->path();
    for (const auto& photo : folder(QStringLiteral("Paris"))->photos()) originalPaths << photo->fileRef()->path();
    addedPaths.sort();
    originalPaths.sort();
    EXPECT_EQ(addedPaths, links);
    EXPECT_EQ(originalPaths, originals);
    for (const auto& photo : added->photos())
      for (const auto& original : folder(QStringLiteral("Paris"))->photos())
        EXPECT_NE(photo->fileRef(), original->fileRef());
  };
  expectOwnNames("added");
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  settle();
  const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  for (const QString& name : {QStringLiteral("Aqua.jpg"), QStringLiteral("Moss.jpg"), QStringLiteral("IMG_00001.jpg"),
                              QStringLiteral("IMG_00002.jpg")})
    EXPECT_EQ(catalogue.count(name), 1) << name.toStdString() << "\n" << catalogue.toStdString();
  wc->window()->close();
  settle(50);
  open(path);
  expectOwnNames("opened again");
}

// A picture, two links to it and a hard link of it in one folder, added with Add Folder through
// the real chooser: four photos, each of its own name and reference, also in the saved catalogue
// and after the library was opened again. Move to Trash of a link's photo asks about that photo
// alone and puts the link itself in the Trash; the picture and its other names stay, with their
// photos.
TEST_F(ZPWindowControllerImportTest, LinksAndHardLinksAddedTogetherKeepTheirOwnNames) {
  KXFilePanel::setResponder({});
  const QString roll = home.file(QStringLiteral("roll"));
  const QString picture = roll + QStringLiteral("/pic.jpg");
  WriteJpeg(picture);
  const QByteArray pictureBytes = zvtest::readFile(picture);
  const struct {
    const char* name;
    const char* symbolicTo;  // none: a hard link of the picture
  } names[] = {{"alink.jpg", "pic.jpg"}, {"blink.jpg", "pic.jpg"}, {"hard.jpg", nullptr}};
  for (const auto& n : names) {
    const QString at = roll + QLatin1Char('/') + QLatin1String(n.name);
    if (n.symbolicTo) {
      ASSERT_TRUE(QFile::link(QLatin1String(n.symbolicTo), at));
    } else {
      ASSERT_EQ(::link(QFile::encodeName(picture).constData(), QFile::encodeName(at).constData()), 0);
    }
  }
  wc->resetList(folder(QStringLiteral("Paris")));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Folder…")));
  int imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(roll));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));

  const auto expectOwnNames = [&](const char* when, const QStringList& expected) {
    SCOPED_TRACE(when);
    ZPFolder* added = folder(QStringLiteral("roll"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(photoNames(added), expected);
    std::set<const ZPFileRef*> refs;
    for (const auto& photo : added->photos()) {
      refs.insert(photo->fileRef().get());
      EXPECT_EQ(QFileInfo(photo->fileRef()->path()).path(), roll);
      EXPECT_FALSE(photo->isFileLost());
    }
    EXPECT_EQ(refs.size(), std::size_t(expected.size())) << "a reference of its own for each name";
  };
  const auto savedCatalogue = [&] {
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save"))) return QString();
    settle();
    return QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  };
  const QStringList all{"alink.jpg", "blink.jpg", "hard.jpg", "pic.jpg"};
  expectOwnNames("added", all);
  QString catalogue = savedCatalogue();
  for (const QString& name : all) EXPECT_EQ(catalogue.count(name), 1) << name.toStdString();
  wc->window()->close();
  settle(50);
  open(path);
  expectOwnNames("opened again", all);

  // The link's photo in the grid, then Move to Trash with its real alert.
  RealAlerts realAlerts;
  wc->resetList(folder(QStringLiteral("roll")));
  settle(20);
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  settle(20);
  ASSERT_EQ(wc->detailPhoto(), folder(QStringLiteral("roll"))->photos()[0]);
  AlertClicker answer{QStringLiteral("OK")};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
  EXPECT_EQ(answer.asked, QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"alink.jpg\"? You can't "
                                         "undo this, and all undo history will be cleared by this action."));
  settle(20);
  const QString inTrash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/alink.jpg");
  EXPECT_TRUE(QFileInfo(inTrash).isSymLink()) << "the link itself went";
  EXPECT_EQ(zvtest::trashedFrom(QStringLiteral("alink.jpg")), roll + QStringLiteral("/alink.jpg"));
  EXPECT_FALSE(QFileInfo(roll + QStringLiteral("/alink.jpg")).isSymLink());
  EXPECT_EQ(zvtest::readFile(picture), pictureBytes);
  EXPECT_TRUE(QFileInfo(roll + QStringLiteral("/blink.jpg")).isSymLink());
  const QStringList left{"blink.jpg", "hard.jpg", "pic.jpg"};
  expectOwnNames("a link trashed", left);
  catalogue = savedCatalogue();
  EXPECT_FALSE(catalogue.contains(QStringLiteral("alink.jpg")));
  for (const QString& name : left) EXPECT_EQ(catalogue.count(name), 1) << name.toStdString();
}

// A photo's file deleted, and its inode then held by a new file of another size: the new file
// added with Add Files is a file of its own, not the deleted photo's.
TEST_F(ZPWindowControllerImportTest, AFileWithTheInodeOfADeletedPhotosFileIsANewFile) {
  KXFilePanel::setResponder({});
  const QString pics = home.file(QStringLiteral("pics"));
  const QString gone = pics + QStringLiteral("/gone.jpg"), fresh = pics + QStringLiteral("/fresh.jpg");
  WriteJpeg(gone);
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  int imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(gone));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  ASSERT_EQ(paris->photos().size(), 1u);

  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(gone).constData(), &st), 0);
  const ino_t freed = st.st_ino;
  const off_t goneSize = st.st_size;
  // The inode goes to another file, whatever else the system is doing: a second name made for it
  // outlives the photo's file, and another picture, of another length, is written into it in place.
  ASSERT_EQ(::link(QFile::encodeName(gone).constData(), QFile::encodeName(fresh).constData()), 0);
  ASSERT_TRUE(QFile::remove(gone));
  {
    QImage other(120, 90, QImage::Format_RGB32);
    other.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(other.save(&buffer, "JPEG"));
    QFile out(fresh);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
  }
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
  ASSERT_EQ(st.st_ino, freed);
  ASSERT_NE(st.st_size, goneSize) << "the bookmark of the photo's file must not take it for that file";
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  imports = finished;
  ASSERT_TRUE(zvtest::chooseInFileChooser(fresh));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished > imports; }));
  ASSERT_EQ(paris->photos().size(), 2u);
  EXPECT_EQ(paris->photos()[0]->fileRef()->path(), gone);
  EXPECT_EQ(paris->photos()[1]->fileRef()->path(), fresh);
  EXPECT_NE(paris->photos()[1]->fileRef(), paris->photos()[0]->fileRef());
  EXPECT_FALSE(paris->photos()[1]->isFileLost());

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  settle();
  const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  EXPECT_TRUE(catalogue.contains(QStringLiteral("fresh.jpg"))) << catalogue.toStdString();
}

}  // namespace

// Files dropped on the grid from a file manager, one of them a named pipe that holds whoever opens
// it: the drop returns to the event loop without opening any of them (the import's worker looks at
// them, and passes over what is no regular file), the window shows its progress sheet while that
// worker is held before its first file, and once let go the pictures join the folder with the
// sizes read there.
TEST_F(ZPWindowControllerImportTest, FilesDroppedOnTheGridAreReadOffTheWindowsThread) {
  const QString pics = home.file(QStringLiteral("dropped"));
  WriteJpeg(pics + QStringLiteral("/b.jpg"));
  WriteJpeg(pics + QStringLiteral("/c.jpg"));
  WriteJpeg(pics + QStringLiteral("/wide.jpg"), 90, 30);
  WriteJpeg(pics + QStringLiteral("/tall.jpg"), 20, 60);
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);
  wc->parts().import->openFiles({pics + QStringLiteral("/b.jpg"), pics + QStringLiteral("/c.jpg")}, paris, -1,
                                ZPWindowController::kAddPhoto);
  ASSERT_TRUE(waitForImport());
  ASSERT_EQ(photoNames(paris), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
  ZPThumbnailView* grid = wc->thumbnailView();
  settle();
  ImportFifoGuard pipe(pics + QStringLiteral("/pipe.jpg"));
  ASSERT_TRUE(pipe.made());

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(pics + QStringLiteral("/wide.jpg")),
                QUrl::fromLocalFile(pics + QStringLiteral("/pipe.jpg")),
                QUrl::fromLocalFile(pics + QStringLiteral("/tall.jpg"))});
  const QPoint at = grid->rectForPicture(1).center().toPoint();
  wc->window()->show();
  {
    zvtest::JobLatch latch("import");
    ZPWindowImport::setSheetDelay(0);  // the sheet at once, so that it can be seen while the worker is held
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(grid, &drop);
    EXPECT_FALSE(pipe.fired) << "the drop opened the dropped files on the window's thread";
    ZPWindowImport::setSheetDelay(300);
    ASSERT_TRUE(latch.waitUntilHeld(10000)) << "the import's worker never came to the files";
    EXPECT_EQ(paris->photos().size(), 2u);
    // The window answers meanwhile, behind its progress sheet, whose Cancel stays live.
    QProgressDialog* sheet = wc->parts().import->progressDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(zvtest::waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_TRUE(wc->parts().import->isImporting());
    latch.release();
    ASSERT_TRUE(waitForImport());
  }
  EXPECT_FALSE(pipe.fired);
  const QStringList names = photoNames(paris);
  EXPECT_EQ(names.size(), 4) << qPrintable(names.join(QLatin1Char(' ')));
  EXPECT_FALSE(names.contains(QStringLiteral("pipe.jpg")));
  for (const auto& photo : paris->photos()) {
    const QString name = QFileInfo(photo->fileRef()->path()).fileName();
    if (name == QStringLiteral("wide.jpg")) {
      EXPECT_EQ(photo->fileRef()->knownPhotoSize(), QSizeF(90, 30));
    } else if (name == QStringLiteral("tall.jpg")) {
      EXPECT_EQ(photo->fileRef()->knownPhotoSize(), QSizeF(20, 60));
    }
  }
}
