#include "ZPWindowController.h"

#include "KXFileOps.h"
#include "KXUndoManager.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSet>
#include <QTest>

#include <cerrno>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window with the Trips library; Rome holds four photos of real image files, each
// with a caption, and C.jpg with a crop and a mark. Paris holds a second photo of b.jpg and an
// older "Undeleted Files" folder a third one.
class ZPWindowControllerTrashTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    wc->setBeeper(&beeper);
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const char* name : {"b.jpg", "C.jpg", "a.jpg", "d.jpg"}) {
      const QString file = home.file(QStringLiteral("pictures/") + QLatin1String(name));
      ASSERT_TRUE(QImageWriter(file, "jpeg").write(image));
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(wc->library()->fileRefForPath(file));
      photo->setCaption(QStringLiteral("about ") + QLatin1String(name));
      folder(QStringLiteral("Rome"))->photos().push_back(photo);
    }
    const auto& rome = folder(QStringLiteral("Rome"))->photos();
    rome[1]->setCropRect(QRectF(2, 2, 30, 20));
    rome[1]->setMarked(true);
    folder(QStringLiteral("Paris"))->photos().push_back(rome[0]->copyWithNewGuid());
    auto older = std::make_shared<ZPGroup>(wc->library());
    older->setGroupType(ZPGroup::UndeletedFiles);
    older->setName(QStringLiteral("Undeleted Files"));
    older->makeNewFolder()->setName(QStringLiteral("Earlier"));
    wc->library()->groups().push_back(older);
    folder(QStringLiteral("Earlier"))->photos().push_back(rome[0]->copyWithNewGuid());
    wc->resetList(find(QStringLiteral("Rome")));
  }
  void TearDown() override {
    KXFileOps::setFaultInjectorForTesting({});
    TripsLibraryTest::TearDown();
  }

  ZPGroup* find(const QString& name) const { return containerNamed(wc->library(), name); }
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(find(name)); }
  static QStringList names(const ZPFolder* f) {
    QStringList out;
    if (!f) return out;
    for (const auto& p : f->photos())
      out << p->fileRef()->path().section('/', -1) + (p->isMarked() ? "*" : "") + (p->cropRect().isEmpty() ? "" : "#") +
                 (p->caption().isEmpty() ? "" : "'");
    return out;
  }
  QString picture(const QString& name) const { return home.file(QStringLiteral("pictures/") + name); }
  // Shows Rome and clicks its photo at `index` in the grid, which makes it the one shown.
  void clickInRome(std::uint32_t index) {
    wc->resetList(folder(QStringLiteral("Rome")));
    settle(20);
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(20);
    ASSERT_EQ(wc->detailPhoto(), folder(QStringLiteral("Rome"))->photos()[index]);
  }

  // File > Save, then Photo.xml as written (C.jpg's photo is never trashed here, so its caption
  // says the save landed); empty when it never did.
  QString savedCatalogue() const {
    const QString catalogue = path + QStringLiteral("/Photo.xml");
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")) || !zvtest::waitUntil([&] {
          return QString::fromUtf8(zvtest::readFile(catalogue)).contains(QStringLiteral("about C.jpg"));
        }))
      return {};
    return QString::fromUtf8(zvtest::readFile(catalogue));
  }

  ZPWindowController* wc = nullptr;
  int beeps = 0;
  FnBeeper beeper{[this] { ++beeps; }};
};

}  // namespace

// Trash by what becomes of the files: the library changes only for files that really went to the
// Trash, photos of refused files keep everything set on them and are gathered as copies in a
// new "Undeleted Files" folder, undo history is cleared only when something went, and photos
// whose files are lost are passed over.
TEST_F(ZPWindowControllerTrashTest, ResultDecidesWhatLeavesTheLibrary) {
  struct Case {
    const char* name;
    QStringList refused;  // files the Trash refuses
    QStringList lost;     // files removed before the command
    QStringList rome;     // Rome afterwards
    QStringList paris;
    QStringList undeleted;  // the new "Undeleted Files" folder (none: empty)
    QString question;
    QString failure;  // the alert after the Trash; empty: none
    bool undoLeft;    // the Mark step before the command is still there
    int beeps;
  };
  // What became of them, and that the Trash refused them.
  const QString failed = QStringLiteral(
      "Move to trash failed. | Some files could not be moved to the trash, so I left them and their photos where they "
      "were, and put copies of those photos in the \"Undeleted Files\" group. The Trash refused \"C.jpg\": Read-only "
      "file system.");
  // Paris holds another photo of b.jpg, which goes with it (the older "Undeleted Files" one stays).
  const QString twoPhotos = QStringLiteral(
      "Trash 2 photos? | Are you sure you want to trash the selected photos? 1 other photo in this library uses these "
      "files and "
      "goes with them. You can't undo this, and all undo history will be cleared by this action.");
  const Case cases[] = {
      {"all trashed", {}, {}, {"a.jpg'", "d.jpg'"}, {}, {}, twoPhotos, {}, false, 0},
      {"some refused", {"C.jpg"}, {}, {"C.jpg*#'", "a.jpg'", "d.jpg'"}, {}, {"C.jpg*#'"}, twoPhotos, failed, false, 0},
      {"all refused",
       {"b.jpg", "C.jpg"},
       {},
       {"b.jpg'", "C.jpg*#'", "a.jpg'", "d.jpg'"},
       {"b.jpg'"},
       {"b.jpg'", "C.jpg*#'"},
       twoPhotos,
       failed,
       true,
       0},
      {"one lost",
       {},
       {"b.jpg"},
       {"b.jpg'", "a.jpg'", "d.jpg'"},
       {"b.jpg'"},
       {},
       QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"C.jpg\"? You can't undo this, and all undo "
                      "history will be cleared by this action."),
       {},
       false,
       0},
      {"all lost", {}, {"b.jpg", "C.jpg"}, {"b.jpg'", "C.jpg*#'", "a.jpg'", "d.jpg'"}, {"b.jpg'"}, {}, {}, {}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh window and fresh files.
    TearDown();
    beeps = 0;
    alerts.clear();
    SetUp();
    for (const QString& f : c.lost) ASSERT_TRUE(QFile::remove(picture(f)));
    for (const auto& p : folder(QStringLiteral("Rome"))->photos())
      p->fileRef()->setFileLost(!QFileInfo::exists(p->fileRef()->path()));
    const QSet<QString> refused(c.refused.begin(), c.refused.end());
    KXFileOps::setFaultInjectorForTesting([refused](KXFileOps::Op op, const QString& path, const QString&) {
      return op == KXFileOps::Op::Trash && refused.contains(path.section('/', -1)) ? EROFS : 0;
    });
    wc->resetList(find(QStringLiteral("Rome")));
    wc->thumbnailView()->selectIndexes({2});
    wc->parts().photos->toggleMark();
    wc->parts().photos->toggleMark();
    wc->thumbnailView()->selectIndexes({0, 1});
    ASSERT_TRUE(wc->undo().manager()->isUndoAvailable());
    wc->library()->setDirty(false);
    const qsizetype groupsBefore = wc->library()->groups().size();

    wc->parts().trash->trash(false);

    EXPECT_EQ(names(folder(QStringLiteral("Rome"))), c.rome);
    EXPECT_EQ(names(folder(QStringLiteral("Paris"))), c.paris);
    // The older folder of refused files is never touched.
    EXPECT_EQ(names(folder(QStringLiteral("Earlier"))), QStringList{"b.jpg'"});
    EXPECT_EQ(wc->library()->groups().size(), groupsBefore);
    const ZPGroup* undeletedGroup = find(QStringLiteral("Undeleted Files"));
    ASSERT_NE(undeletedGroup, nullptr);
    if (c.undeleted.isEmpty()) {
      EXPECT_EQ(undeletedGroup->folders().size(), 1u);
    } else {
      ASSERT_EQ(undeletedGroup->folders().size(), 2u);
      const ZPFolder* made = undeletedGroup->folders().back().get();
      EXPECT_EQ(names(made), c.undeleted);
      EXPECT_TRUE(made->name().startsWith(QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd-"))));
      EXPECT_EQ(wc->shownFolder(), made);
      // Copies: the photos in Rome are still their own objects.
      EXPECT_NE(made->photos().front(), folder(QStringLiteral("Rome"))->photos().front());
    }
    QStringList expectedAlerts;
    if (!c.question.isEmpty()) expectedAlerts << c.question;
    if (!c.failure.isEmpty()) expectedAlerts << c.failure;
    EXPECT_EQ(alerts, expectedAlerts);
    EXPECT_EQ(beeps, c.beeps);
    // The history holds the Mark steps only while nothing went to the Trash; a new folder of
    // refused files is a step of its own.
    QString title;
    wc->undo().manager()->validateState(true, &title);
    if (!c.undeleted.isEmpty())
      EXPECT_EQ(title, QStringLiteral("Undo Add Search Results"));
    else if (c.undoLeft)
      EXPECT_EQ(title, QStringLiteral("Undo Mark"));
    else
      EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
    const bool changed = c.beeps == 0;
    EXPECT_EQ(wc->library()->isDirty(), changed);
    for (const char* f : {"b.jpg", "C.jpg"}) {
      const bool gone = c.beeps == 0 && !c.refused.contains(QLatin1String(f));
      EXPECT_EQ(QFileInfo::exists(picture(QLatin1String(f))), !gone && !c.lost.contains(QLatin1String(f))) << f;
    }
  }
}

// Cancel at the question changes nothing, and the detail panel's form trashes only the shown photo.
TEST_F(ZPWindowControllerTrashTest, CancelAndTheShownPhotoOnly) {
  wc->thumbnailView()->selectIndexes({0, 1});
  const QString before = libraryTreeText(wc->library());
  alertAnswer = [](const KXAlertRequest&) { return 1; };
  wc->parts().trash->trash(false);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("b.jpg"))));

  alertAnswer = {};
  wc->postSelectionChange(folder(QStringLiteral("Rome"))->photos()[3]);
  wc->parts().trash->trash(true);
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"b.jpg'", "C.jpg*#'", "a.jpg'"}));
  EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("d.jpg"))));
  EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"d.jpg\"?")));
}

// The detail panel's Trash button is offered for a shown photo whose file is there, never in a
// locked library, and moves only that photo's file.
TEST_F(ZPWindowControllerTrashTest, TheDetailPanelsTrashButton) {
  wc->postSelectionChange(folder(QStringLiteral("Rome"))->photos()[2]);
  EXPECT_TRUE(wc->parts().detail->canTrashDetailPhoto());
  wc->library()->setLocked(true);
  EXPECT_FALSE(wc->parts().detail->canTrashDetailPhoto());
  wc->library()->setLocked(false);

  wc->parts().detail->trashDetailPhoto();
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"b.jpg'", "C.jpg*#'", "d.jpg'"}));
  EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("a.jpg"))));
  EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("b.jpg"))));
}

// The real Trash command and its real question: other photos of the trashed file (a copy in a
// second folder, one in another group) leave the library with it, captions and keywords too, so
// the question says how many go with it; Cancel keeps everything. The catalogue saved afterwards
// holds none of them, and the photo kept for a file the Trash once refused stays.
TEST_F(ZPWindowControllerTrashTest, TheQuestionSaysHowManyOtherPhotosGoWithTheFile) {
  const std::shared_ptr<ZPPhoto> inParis = folder(QStringLiteral("Paris"))->photos().front();
  inParis->setCaption(QStringLiteral("b seen in Paris"));
  inParis->setKeywordList(QStringLiteral("louvre"));
  const std::shared_ptr<ZPPhoto> atHome = folder(QStringLiteral("Rome"))->photos().front()->copyWithNewGuid();
  atHome->setCaption(QStringLiteral("b at home"));
  folder(QStringLiteral("2024"))->photos().push_back(atHome);
  RealAlerts realAlerts;

  const QString tail = QStringLiteral("You can't undo this, and all undo history will be cleared by this action.");
  struct Case {
    const char* name;
    const char* file;    // the photo clicked in Rome
    const char* button;  // the answer
    QString question;
    QStringList rome, paris, family;
  };
  const Case cases[] = {
      {"cancelled",
       "b.jpg",
       "Cancel",
       QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"b.jpg\"? 2 other photos in this library use "
                      "this file and go "
                      "with it. ") +
           tail,
       {"b.jpg'", "C.jpg*#'", "a.jpg'", "d.jpg'"},
       {"b.jpg'"},
       {"b.jpg'"}},
      {"trashed with the others",
       "b.jpg",
       "OK",
       QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"b.jpg\"? 2 other photos in this library use "
                      "this file and go "
                      "with it. ") +
           tail,
       {"C.jpg*#'", "a.jpg'", "d.jpg'"},
       {},
       {}},
      {"used by no other photo",
       "a.jpg",
       "OK",
       QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"a.jpg\"? ") + tail,
       {"C.jpg*#'", "d.jpg'"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wc->resetList(folder(QStringLiteral("Rome")));
    settle(20);
    const auto& rome = folder(QStringLiteral("Rome"))->photos();
    std::uint32_t index = 0;
    while (index < rome.size() && rome[index]->fileRef()->path().section('/', -1) != QLatin1String(c.file)) ++index;
    ASSERT_LT(index, rome.size());
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(20);
    AlertClicker answer{QString::fromLatin1(c.button)};
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
    EXPECT_EQ(answer.asked, c.question);
    settle(20);
    EXPECT_EQ(names(folder(QStringLiteral("Rome"))), c.rome);
    EXPECT_EQ(names(folder(QStringLiteral("Paris"))), c.paris);
    EXPECT_EQ(names(folder(QStringLiteral("2024"))), c.family);
    EXPECT_EQ(names(folder(QStringLiteral("Earlier"))), QStringList{"b.jpg'"});
    EXPECT_EQ(QFileInfo::exists(picture(QString::fromLatin1(c.file))), QString::fromLatin1(c.button) == "Cancel");
  }

  const QString saved = savedCatalogue();
  ASSERT_TRUE(saved.contains(QStringLiteral("about C.jpg")));
  EXPECT_FALSE(saved.contains(QStringLiteral("b seen in Paris")));
  EXPECT_FALSE(saved.contains(QStringLiteral("b at home")));
  EXPECT_FALSE(saved.contains(QStringLiteral("about a.jpg")));
  EXPECT_EQ(saved.count(QStringLiteral("about b.jpg")), 1) << "the photo kept for a refused file";
}

// A file is one file in every open library, however each reaches it: Move to Trash of a photo
// whose file a photo of another open library also uses (through a link to the folder) names that
// library in the question, and a photo of this library that reaches the file under a linked path
// goes with it rather than being left on a trashed file.
TEST_F(ZPWindowControllerTrashTest, TheQuestionNamesTheOtherOpenLibrariesThatUseTheFile) {
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("pictures")), home.file(QStringLiteral("linked"))));
  const QString albums = package(QStringLiteral("Albums"));
  writeLibrary(albums, {{QStringLiteral("Home"), {QStringLiteral("Kitchen")}}});
  QWidget* otherWindow = controller->openLibrary(albums, QString());
  settle(250);
  auto* other = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(otherWindow));
  ASSERT_NE(other, nullptr);
  auto elsewhere = std::make_shared<ZPPhoto>(other->library());
  elsewhere->setFileRef(other->library()->fileRefForPath(home.file(QStringLiteral("linked/b.jpg"))));
  static_cast<ZPFolder*>(containerNamed(other->library(), QStringLiteral("Kitchen")))->photos().push_back(elsewhere);
  // Here, the same file once more under the linked path.
  auto viaLink = std::make_shared<ZPPhoto>(wc->library());
  viaLink->setFileRef(wc->library()->fileRefForPath(home.file(QStringLiteral("linked/b.jpg"))));
  folder(QStringLiteral("2024"))->photos().push_back(viaLink);
  KXDocumentAppDelegate::sharedInstance()->orderFront(wc->window());
  settle(20);

  RealAlerts realAlerts;
  wc->resetList(folder(QStringLiteral("Rome")));
  settle(20);
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  settle(20);
  AlertClicker answer{QStringLiteral("OK")};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
  EXPECT_EQ(answer.asked,
            QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"b.jpg\"? 2 other photos in this library "
                           "use this file and go with it. The library \"Albums\" also uses this file and will find it "
                           "missing. You can't undo this, and all undo history will be cleared by this action."));
  settle(20);
  EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("b.jpg"))));
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"C.jpg*#'", "a.jpg'", "d.jpg'"}));
  EXPECT_EQ(names(folder(QStringLiteral("Paris"))), QStringList{});
  EXPECT_EQ(names(folder(QStringLiteral("2024"))), QStringList{});
}

// A library read from its catalogue may hold the same file under two paths, as two references
// (here the pictures folder and a link to it). Move to Trash of a photo of one takes every photo
// of the other along: none is left on a file now in the Trash, and the saved catalogue names
// neither path.
TEST_F(ZPWindowControllerTrashTest, PhotosReachingTheFileUnderASecondPathGoWithIt) {
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("pictures")), home.file(QStringLiteral("linked"))));
  ZPLibrary* lib = wc->library();
  const auto second = lib->registerFileRef(std::make_shared<ZPFileRef>(home.file(QStringLiteral("linked/b.jpg")), lib));
  ASSERT_NE(second, folder(QStringLiteral("Rome"))->photos().front()->fileRef());
  auto viaLink = std::make_shared<ZPPhoto>(lib);
  viaLink->setFileRef(second);
  viaLink->setCaption(QStringLiteral("b through the link"));
  folder(QStringLiteral("2024"))->photos().push_back(viaLink);

  RealAlerts realAlerts;
  wc->resetList(folder(QStringLiteral("Rome")));
  settle(20);
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  settle(20);
  AlertClicker answer{QStringLiteral("OK")};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
  EXPECT_TRUE(answer.asked.contains(QStringLiteral("2 other photos in this library use this file")))
      << answer.asked.toStdString();
  settle(20);
  EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("b.jpg"))));
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"C.jpg*#'", "a.jpg'", "d.jpg'"}));
  EXPECT_EQ(names(folder(QStringLiteral("Paris"))), QStringList{});
  EXPECT_EQ(names(folder(QStringLiteral("2024"))), QStringList{});

  const QString saved = savedCatalogue();
  ASSERT_TRUE(saved.contains(QStringLiteral("about C.jpg")));
  EXPECT_FALSE(saved.contains(QStringLiteral("b through the link")));
  EXPECT_FALSE(saved.contains(QStringLiteral("linked/b.jpg")));
}

// Two files that traded places behind the program's back (a.jpg and d.jpg swapped through a third
// name after the library had looked its files up) are still two files: Move to Trash on the photo
// of a.jpg asks about that file alone and trashes it alone; the photo of d.jpg stays with its
// caption and keywords, and so does its file, and File > Save keeps it in Photo.xml.
TEST_F(ZPWindowControllerTrashTest, FilesSwappedOutsideTheProgramStayTwoFiles) {
  folder(QStringLiteral("Rome"))->photos()[3]->setKeywordList(QStringLiteral("harbour"));
  const QString swap = picture(QStringLiteral("swap.tmp"));
  ASSERT_TRUE(QFile::rename(picture(QStringLiteral("a.jpg")), swap));
  ASSERT_TRUE(QFile::rename(picture(QStringLiteral("d.jpg")), picture(QStringLiteral("a.jpg"))));
  ASSERT_TRUE(QFile::rename(swap, picture(QStringLiteral("d.jpg"))));

  RealAlerts realAlerts;
  ASSERT_NO_FATAL_FAILURE(clickInRome(2));
  AlertClicker answer{QStringLiteral("OK")};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
  EXPECT_EQ(answer.asked, QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"a.jpg\"? You can't undo "
                                         "this, and all undo history will be cleared by this action."));
  settle(20);
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"b.jpg'", "C.jpg*#'", "d.jpg'"}));
  EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("a.jpg"))));
  EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("d.jpg"))));

  const QString saved = savedCatalogue();
  ASSERT_TRUE(saved.contains(QStringLiteral("about C.jpg")));
  EXPECT_TRUE(saved.contains(QStringLiteral("about d.jpg")));
  EXPECT_FALSE(saved.contains(QStringLiteral("about a.jpg")));
  EXPECT_TRUE(saved.contains(QStringLiteral("harbour")));
}

// Move to Trash answered at the keyboard: the photos leave the library with everything set on
// them and the undo history goes, so Return, Enter, Escape and Space (a key pressed once too often
// after the command's own Ctrl+Backspace) leave the photo, its caption and its file where they
// are; only OK itself, by its mnemonic, puts the file in the Trash.
TEST_F(ZPWindowControllerTrashTest, OnlyADeliberateOKTrashesThePhotos) {
  RealAlerts realAlerts;
  const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/a.jpg");
  for (const zvtest::CautiousKey& c : zvtest::cautiousKeys(Qt::Key_O, "Alt+O")) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(clickInRome(2));
    zvtest::AlertKeyPress press(c.key, c.modifiers);
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
    EXPECT_FALSE(press.stuck) << "the key did not answer the question";
    EXPECT_EQ(press.asked, QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"a.jpg\"? You can't undo "
                                          "this, and all undo history will be cleared by this action."));
    settle(20);
    EXPECT_EQ(names(folder(QStringLiteral("Rome"))), c.doesIt
                                                         ? QStringList({"b.jpg'", "C.jpg*#'", "d.jpg'"})
                                                         : QStringList({"b.jpg'", "C.jpg*#'", "a.jpg'", "d.jpg'"}));
    EXPECT_EQ(QFileInfo::exists(picture(QStringLiteral("a.jpg"))), !c.doesIt);
    EXPECT_EQ(QFileInfo::exists(trashed), c.doesIt);
  }
}

// Move to Trash of a photo whose file is a link (link2.jpg, leading to a.jpg beside it, known to the
// library as a name of its own): the question names the link, the link goes to the Trash as a
// link with its record, where the user can put it back and find it leading to the picture again,
// and a.jpg stays untouched. The photos of the link leave the library, a captioned one in Paris
// too, while the photo of a.jpg stays with its caption; Undo is cleared, and File > Save writes
// Photo.xml without the link's photos.
TEST_F(ZPWindowControllerTrashTest, ALinkGoesToTheTrashAsALinkAndWhatItLeadsToStays) {
  ZPLibrary* lib = wc->library();
  const QString link = picture(QStringLiteral("link2.jpg"));
  ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), link));
  const QByteArray picturesBytes = zvtest::readFile(picture(QStringLiteral("a.jpg")));
  const auto ref = lib->registerFileRef(std::make_shared<ZPFileRef>(link, lib));
  ASSERT_NE(ref, folder(QStringLiteral("Rome"))->photos()[2]->fileRef());
  auto viaLink = std::make_shared<ZPPhoto>(lib);
  viaLink->setFileRef(ref);
  viaLink->setCaption(QStringLiteral("a through the link"));
  folder(QStringLiteral("Rome"))->photos().push_back(viaLink);
  auto inParis = viaLink->copyWithNewGuid();
  inParis->setCaption(QStringLiteral("the link in Paris"));
  folder(QStringLiteral("Paris"))->photos().push_back(inParis);
  wc->thumbnailView()->selectIndexes({2});
  wc->parts().photos->toggleMark();
  wc->parts().photos->toggleMark();
  ASSERT_TRUE(wc->undo().manager()->isUndoAvailable());

  RealAlerts realAlerts;
  ASSERT_NO_FATAL_FAILURE(clickInRome(4));
  AlertClicker answer{QStringLiteral("OK")};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Move to Trash")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
  EXPECT_EQ(answer.asked, QStringLiteral("Trash 1 photo? | Are you sure you want to trash \"link2.jpg\"? 1 other photo "
                                         "in this library uses this file and goes with it. You can't undo this, and "
                                         "all undo history will be cleared by this action."));
  settle(20);
  const QString inTrash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/link2.jpg");
  EXPECT_FALSE(KXFileOps::itemExists(link));
  EXPECT_TRUE(QFileInfo(inTrash).isSymLink());
  EXPECT_EQ(zvtest::trashedFrom(QStringLiteral("link2.jpg")), link);
  EXPECT_EQ(zvtest::readFile(picture(QStringLiteral("a.jpg"))), picturesBytes);
  EXPECT_EQ(names(folder(QStringLiteral("Rome"))), (QStringList{"b.jpg'", "C.jpg*#'", "a.jpg'", "d.jpg'"}));
  EXPECT_EQ(names(folder(QStringLiteral("Paris"))), QStringList{"b.jpg'"});
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());

  const QString saved = savedCatalogue();
  ASSERT_TRUE(saved.contains(QStringLiteral("about C.jpg")));
  EXPECT_TRUE(saved.contains(QStringLiteral("about a.jpg")));
  EXPECT_FALSE(saved.contains(QStringLiteral("through the link")));
  EXPECT_FALSE(saved.contains(QStringLiteral("the link in Paris")));

  // Put back from the Trash where it came from, it leads to the picture again.
  ASSERT_TRUE(QFile::rename(inTrash, link));
  EXPECT_EQ(zvtest::readFile(link), picturesBytes);
}
