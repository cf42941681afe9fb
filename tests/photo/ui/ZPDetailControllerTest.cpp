#include "ZPDetailController.h"

#include "CameraPhoto.h"
#include "Defaults.h"
#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "ImageDiff.h"
#include "ImageIO.h"
#include "JobLatch.h"
#include "KXCoordinateView.h"
#include "KXDocumentWindow.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXPropertyView.h"
#include "KXUndoManager.h"
#include "WheelDriver.h"
#include "ZPAppSettings.h"
#include "ZPDetailCropVC.h"
#include "ZPDetailEffectVC.h"
#include "ZPDetailFileVC.h"
#include "ZPDetailMetadataVC.h"
#include "ZPDetailWordsVC.h"
#include "ZPEffectContainerView.h"
#include "ZPEffectDialog.h"
#include "ZPEffectView.h"
#include "ZPFileDates.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPFilterEntry.h"
#include "ZPFindCriteria.h"
#include "ZPImageMetadata.h"
#include "ZPImageView.h"
#include "ZPMetadataSource.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowSave.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <atomic>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

using namespace zpuitest;

namespace {

// A little JPEG with a camera's date and GPS position, written with exiv2; the date's time zone
// when one is given.
bool detailWriteJpeg(const QString& path, bool withExif, const char* offset = nullptr) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  if (!image.save(path, "JPG")) return false;
  if (!withExif) return true;
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    Exiv2::ExifData data;
    data["Exif.Image.Model"] = "EOS";
    data["Exif.Photo.DateTimeOriginal"] = "2019:05:17 14:30:12";
    data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    data["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 24/1";
    data["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    data["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 3/1";
    if (offset) {
      data["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:45";
      data["Exif.Photo.OffsetTimeOriginal"] = offset;
    }
    file->setExifData(data);
    file->writeMetadata();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A test's own style is put back however the test ends.
struct DetailStyleBack {
  QString name = QApplication::style()->name();
  DetailStyleBack() = default;
  DetailStyleBack(const DetailStyleBack&) = delete;
  DetailStyleBack& operator=(const DetailStyleBack&) = delete;
  ~DetailStyleBack() {
    QApplication::setStyle(QStyleFactory::create(name));
    QGuiApplication::setPalette(QPalette());
    QCoreApplication::processEvents();
  }
};

class ZPDetailControllerTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    Defaults::standard().setValue(QStringLiteral("zvphoto.detailOpen"), QVariant());
    ZPDetailFileVC::openFolder = [this](const QString& folder) {
      opened << folder;
      return true;
    };
    ZPDetailFileVC::revealFile = [this](const QString& file) {
      revealed << file;
      return true;
    };
    ZPDetailMetadataVC::openUrl = [this](const QUrl& url) {
      urls << url;
      return true;
    };
    open();
  }
  void TearDown() override {
    ZPDetailFileVC::openFolder = nullptr;
    ZPDetailFileVC::revealFile = nullptr;
    ZPDetailMetadataVC::openUrl = nullptr;
    TripsLibraryTest::TearDown();
  }
  void open() {
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    detail = wc->parts().detail->detailController();
    ASSERT_NE(detail, nullptr);
  }
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(containerNamed(wc->library(), name)); }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& folderName, const QString& file, bool exif = false,
                                    const char* offset = nullptr) {
    const QString filePath = home.file(QStringLiteral("Pictures/") + file);
    EXPECT_TRUE(detailWriteJpeg(filePath, exif, offset));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(filePath));
    folder(folderName)->photos().push_back(photo);
    return photo;
  }
  // A photo whose file, and its reference, carry the date.
  std::shared_ptr<ZPPhoto> addDatedPhoto(const QString& folderName, const QString& file, const QDateTime& date) {
    auto photo = addPhoto(folderName, file);
    EXPECT_TRUE(ZPFileDates::setFileDate(photo->fileRef()->path(), date, nullptr));
    photo->fileRef()->setCreationTime(double(date.toSecsSinceEpoch()));
    return photo;
  }
  void show(const QString& folderName) {
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(folder(folderName)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
  }
  void select(const std::shared_ptr<ZPPhoto>& photo) {
    wc->postSelectionChange(photo);
    settle();
  }
  template <typename Pane>
  Pane* pane(int level) const {
    return qobject_cast<Pane*>(detail->propertyView()->levelView(quint64(level)));
  }
  QString undoTitle() const {
    QString title;
    wc->undo().manager()->validateState(true, &title);
    return title;
  }

  ZPWindowController* wc = nullptr;
  ZPDetailController* detail = nullptr;
  QStringList opened, revealed;
  QList<QUrl> urls;
};

// First run: every pane but the metadata opens; a pane closed by the user stays closed the next
// time a window opens once the program has quit.
TEST_F(ZPDetailControllerTest, PanesAndTheirOpenStatesAcrossRuns) {
  KXPropertyView* inspector = detail->propertyView();
  ASSERT_EQ(inspector->levelCount(), 5u);
  EXPECT_NE(pane<ZPDetailWordsVC>(0), nullptr);
  EXPECT_NE(pane<ZPDetailFileVC>(1), nullptr);
  EXPECT_NE(pane<ZPDetailMetadataVC>(2), nullptr);
  EXPECT_NE(pane<ZPDetailCropVC>(3), nullptr);
  EXPECT_NE(pane<ZPDetailEffectVC>(4), nullptr);
  EXPECT_EQ(detail->wordController(), pane<ZPDetailWordsVC>(0));
  const bool expectedOpen[] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inspector->isLevelOpen(quint64(i)), expectedOpen[i]) << i;
  // Only the effect pane is looked into while a pane slides.
  EXPECT_TRUE(detail->mayCheckSubview(inspector, pane<ZPDetailEffectVC>(4)->effectView()));
  EXPECT_FALSE(detail->mayCheckSubview(inspector, pane<ZPDetailWordsVC>(0)));

  inspector->toggleLevelOpen(0);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !inspector->isAnimating(); }, 5000));
  EXPECT_FALSE(inspector->isLevelOpen(0));
  detail->willQuit();
  closeAllWindows();
  open();
  EXPECT_FALSE(detail->propertyView()->isLevelOpen(0));
  EXPECT_TRUE(detail->propertyView()->isLevelOpen(1));
  EXPECT_FALSE(detail->propertyView()->isLevelOpen(2));
}

TEST_F(ZPDetailControllerTest, LockedLibraryShowsNoPanes) {
  // A library that can't be written is locked once it is read: its window shows no panes.
  closeAllWindows();
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
  open();
  QFile::setPermissions(path,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
  ASSERT_TRUE(wc->library()->isLocked());
  EXPECT_EQ(detail->propertyView()->levelCount(), 0u);
  EXPECT_EQ(detail->emptyMessage(), QStringLiteral("Locked"));
  // The word is drawn where the panes would be.
  const QImage image = detail->propertyView()->grab().toImage();
  const QRgb background = image.pixel(2, 2);
  bool drawn = false;
  for (int y = 0; y < image.height() && !drawn; ++y)
    for (int x = 0; x < image.width() && !drawn; ++x) drawn = image.pixel(x, y) != background;
  EXPECT_TRUE(drawn);
}

TEST_F(ZPDetailControllerTest, PreviousAndNextFollowTheShownFolder) {
  auto alone = addPhoto(QStringLiteral("Paris"), QStringLiteral("alone.jpg"));
  auto first = addPhoto(QStringLiteral("Rome"), QStringLiteral("r1.jpg"));
  auto second = addPhoto(QStringLiteral("Rome"), QStringLiteral("r2.jpg"));
  show(QStringLiteral("Paris"));
  select(alone);
  EXPECT_EQ(detail->photo(), alone);
  EXPECT_FALSE(detail->nextButton()->isEnabled());
  EXPECT_FALSE(detail->previousButton()->isEnabled());
  show(QStringLiteral("Rome"));
  select(first);
  EXPECT_TRUE(detail->nextButton()->isEnabled());
  detail->nextButton()->click();
  settle();
  EXPECT_EQ(detail->photo(), second);
  detail->navigate(1);  // after the last: the first again
  settle();
  EXPECT_EQ(detail->photo(), first);
  select(nullptr);
  EXPECT_FALSE(detail->nextButton()->isEnabled());
}

TEST_F(ZPDetailControllerTest, QuickSearchFillsTheFieldOfItsOption) {
  const struct {
    int option;
    const char* field;
  } cases[] = {{0, "all"}, {1, "exact"}, {2, "one"}, {3, "none"}, {7, "exact"}};
  for (const auto& c : cases) {
    ZPFindCriteria::setCurrent(ZPFindCriteria());
    detail->setSearchOption(c.option);
    EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("zvphoto.quickFindOption"), -1), c.option);
    detail->searchField()->setText(QStringLiteral("sea view"));
    detail->quickSearch();
    const ZPFindCriteria& criteria = ZPFindCriteria::current();
    EXPECT_TRUE(criteria.valid) << c.option;
    const std::optional<QString>* fields[] = {&criteria.allWords, &criteria.exact, &criteria.oneWord,
                                              &criteria.noneWords};
    const char* names[] = {"all", "exact", "one", "none"};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(fields[i]->value_or(QString()),
                QString::fromLatin1(names[i]) == QLatin1String(c.field) ? QStringLiteral("sea view") : QString())
          << c.option << " " << names[i];
    EXPECT_EQ(criteria.startOption, ZPFindCriteria::AfterSelection);
    EXPECT_EQ(criteria.findAction, ZPFindCriteria::FindNext);
    EXPECT_TRUE(criteria.searchCaptions && criteria.searchFileNames && criteria.searchKeywords);
    EXPECT_EQ(criteria.pixelSize, 0u);
  }
  // An empty field searches nothing.
  ZPFindCriteria::setCurrent(ZPFindCriteria());
  detail->searchField()->clear();
  detail->quickSearch();
  EXPECT_FALSE(ZPFindCriteria::current().valid);
  // The option menu checks the current option.
  detail->setSearchOption(2);
  QMenu* menu = detail->searchOptionsButton()->menu();
  Q_EMIT menu->aboutToShow();
  for (QAction* item : menu->actions()) EXPECT_EQ(item->isChecked(), item->data().toInt() == 2);
}

TEST_F(ZPDetailControllerTest, CaptionAndKeywordEditsAreUndoSteps) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("c.jpg"));
  auto other = addPhoto(QStringLiteral("Rome"), QStringLiteral("d.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  words->captionField()->setFocus();
  QTest::keyClicks(words->captionField(), QStringLiteral("Forum"));
  Q_EMIT words->captionField()->editingFinished();
  EXPECT_EQ(photo->caption(), QStringLiteral("Forum"));
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Caption"));
  QTest::keyClicks(words->captionField(), QStringLiteral(" at noon"));
  Q_EMIT words->captionField()->editingFinished();
  EXPECT_EQ(photo->caption(), QStringLiteral("Forum at noon"));
  wc->undo().undoEdit();
  // An undo may put a copy in the photo's place: the photo is found again by its GUID.
  photo = folder(QStringLiteral("Rome"))->findPhotoByGuid(photo->guid());
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->caption(), QString());  // both edits were one step

  // Keywords: the pull-down appends after a space, and a new keyword enlarges it.
  select(photo);
  QTest::keyClicks(words->keywordField(), QStringLiteral("ruins sun"));
  Q_EMIT words->keywordField()->editingFinished();
  EXPECT_EQ(photo->keywordList(), QStringLiteral("ruins sun"));
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Keywords"));
  words->updateKeywordPopup();
  const qsizetype before = words->keywordPopup()->menu()->actions().size();
  wc->library()->keywordIdForWord(QStringLiteral("columns"));
  words->addKeyword(QStringLiteral("columns"));
  EXPECT_EQ(words->keywordField()->text(), QStringLiteral("ruins sun columns"));
  EXPECT_EQ(photo->keywordList(), QStringLiteral("ruins sun columns"));
  words->addKeyword(QStringLiteral("brandnew"));
  EXPECT_EQ(words->keywordPopup()->menu()->actions().size(), before + 2);

  // An edit still open when another photo is shown goes to the photo it was typed for, and the
  // keyboard focus stays in its field.
  words->keywordField()->setFocus();
  words->keywordField()->selectAll();
  QTest::keyClicks(words->keywordField(), QStringLiteral("night"));
  ASSERT_EQ(words->activeWordField(), 2);
  select(other);
  EXPECT_EQ(photo->keywordList(), QStringLiteral("night"));
  EXPECT_EQ(other->keywordList(), QString());
  EXPECT_EQ(words->keywordField()->text(), QString());
  EXPECT_EQ(words->activeWordField(), 2);
}

// Next and Previous Photo while typing in the caption or keyword field: what was typed goes to
// the photo it was typed for, the field keeps the keyboard, and what is typed next goes to the
// photo shown next. The commands come from the Photos menu and the panel's arrow.
TEST_F(ZPDetailControllerTest, TypingGoesOnInTheSameFieldAfterNextOrPreviousPhoto) {
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (const char* name : {"r1.jpg", "r2.jpg", "r3.jpg"})
    photos.push_back(addPhoto(QStringLiteral("Rome"), QString::fromLatin1(name)));
  show(QStringLiteral("Rome"));
  wc->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  auto fromMenu = [this](const char* title) {
    return [this, title] {
      QAction* step = menuItem(menuNamed(wc, QStringLiteral("&Photos")), QString::fromLatin1(title));
      ASSERT_NE(step, nullptr);
      step->trigger();
    };
  };
  struct Case {
    const char* name;
    bool keywords;
    std::function<void()> step;
    std::size_t shownNext;
  };
  const Case cases[] = {
      {"caption, Next Photo from the menu", false, fromMenu("Next Photo"), 2},
      {"keywords, Previous Photo from the menu", true, fromMenu("Previous Photo"), 0},
      {"caption, the panel's next arrow", false,
       [this] {
         QTest::mouseClick(detail->view()->findChild<QToolButton*>(QStringLiteral("nextPhoto")), Qt::LeftButton);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& photo : photos) {
      photo->setCaption(QString());
      photo->setKeywordList(QString());
    }
    wc->thumbnailView()->selectIndexes({1});
    settle();
    ASSERT_EQ(wc->detailPhoto(), photos[1]);
    QLineEdit* field = c.keywords ? words->keywordField() : words->captionField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("forum"));
    c.step();
    settle();
    EXPECT_EQ(wc->detailPhoto(), photos[c.shownNext]);
    QWidget* typing = QApplication::focusWidget();
    ASSERT_NE(typing, nullptr);
    EXPECT_EQ(typing, field);
    QTest::keyClicks(typing, QStringLiteral("baths"));
    QTest::keyClick(typing, Qt::Key_Return);
    auto text = [&c](const std::shared_ptr<ZPPhoto>& photo) {
      return c.keywords ? photo->keywordList() : photo->caption();
    };
    EXPECT_EQ(text(photos[1]), QStringLiteral("forum"));
    EXPECT_EQ(text(photos[c.shownNext]), QStringLiteral("baths"));
  }
}

// Keywords typed into the keyword field with Return after each: a Return ends a keyword, so the
// next word typed is a keyword of its own (not joined to the last one).
TEST_F(ZPDetailControllerTest, AReturnInTheKeywordFieldEndsAKeyword) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("k.jpg"));
  show(QStringLiteral("Rome"));
  wc->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  QLineEdit* field = words->keywordField();
  QTest::mouseClick(field, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), field);
  const struct {
    const char* typed;
    const char* keywords;
  } steps[] = {{"mountains", "mountains"}, {"hiking", "mountains hiking"}, {"lake", "mountains hiking lake"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    QTest::keyClicks(field, QString::fromLatin1(step.typed));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(photo->keywordList(), QString::fromLatin1(step.keywords));
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field stays for the next keyword";
  }
  EXPECT_EQ(photo->keywords().size(), 3u);
}

// The help's page on the detail panel says how to type a keyword of several words, and what it
// says holds in the Keywords field: its example typed as it says gives one keyword, typed without
// the quotes two.
TEST_F(ZPDetailControllerTest, AKeywordOfSeveralWordsIsTypedAsTheHelpSays) {
  const QString page =
      QString::fromUtf8(zvtest::readFile(QStringLiteral(ZV_SOURCE_DIR "/resources/help/07-photo-details.txt")));
  // The sentence that tells it, and the example in it.
  const QRegularExpressionMatch told =
      QRegularExpression(QStringLiteral("several words together as one keyword, type them between double quotes: "
                                        "(\"([^\" ]+ [^\"]+)\") with its quotes is one keyword"))
          .match(page);
  ASSERT_TRUE(told.hasMatch()) << "the help does not say how to keep words together";
  const QString quoted = told.captured(1), bare = told.captured(2);
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("k.jpg"));
  show(QStringLiteral("Rome"));
  wc->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  QLineEdit* field = words->keywordField();
  const struct {
    QString typed;
    QStringList keywords;
  } cases[] = {{quoted, {quoted}}, {bare, bare.split(QLatin1Char(' '))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    QStringList carried;
    for (const qint64 id : photo->keywords()) carried << wc->library()->keywords().at(id);
    EXPECT_EQ(carried, c.keywords);
  }
}

// A file name typed into the file pane and ended with Return, as a person renames a file: a name
// that is taken brings up the real alert, which is answered by its button, and the file keeps its
// name; a free name renames the file on disk.
TEST_F(ZPDetailControllerTest, ANameTypedIntoTheFilePaneRenamesTheFile) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/taken.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  wc->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  const QString original = photo->fileRef()->path();
  // Another name of the same file is taken as much as another file's.
  ASSERT_EQ(::link(QFile::encodeName(original).constData(),
                   QFile::encodeName(home.file(QStringLiteral("Pictures/Rome/second name.jpg"))).constData()),
            0);
  RealAlerts realAlerts;
  const struct {
    const char* typed;
    const char* expectedFile;  // where the photo's file is afterwards
    bool alert;
  } cases[] = {{"taken.jpg", "Pictures/Rome/forum.jpg", true},
               {"second name.jpg", "Pictures/Rome/forum.jpg", true},
               {"forum at noon.jpg", "Pictures/Rome/forum at noon.jpg", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* field = file->nameField();
    // After an alert the desktop gives the window back the keyboard; the offscreen one doesn't.
    wc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    AlertClicker answer{QStringLiteral("OK")};
    QTest::keyClick(field, Qt::Key_Return);
    if (c.alert) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
      EXPECT_TRUE(answer.asked.startsWith(QStringLiteral("Rename failed. | The file \"") + original))
          << answer.asked.toStdString();
    }
    settle(50);
    EXPECT_EQ(answer.clicked, c.alert) << "one question at most";
    const QString expected = home.file(QString::fromLatin1(c.expectedFile));
    EXPECT_EQ(photo->fileRef()->path(), expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_EQ(file->nameField()->text(), QFileInfo(expected).fileName());
    EXPECT_EQ(zvtest::readFile(home.file(QStringLiteral("Pictures/Rome/taken.jpg"))).isEmpty(), false);
  }
  EXPECT_FALSE(QFileInfo::exists(original));
}

// The file pane's Delete and Trash buttons act on the shown photo only, even with several photos
// selected: Delete takes it out of the folder and leaves its file; Trash asks first, and the
// alert's buttons decide whether the file goes to the Trash.
// A HEIC whose image extent claims 16000 x 16000 over a picture of 80 x 50: the file pane, and
// the photo's size that crops are measured on, give the picture's size.
TEST_F(ZPDetailControllerTest, FilePaneShowsTheSizeOfAHeicsPictureNotOfItsClaim) {
  QByteArray heic;
  {
    QBuffer buffer(&heic);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QImage picture(80, 50, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(ImageIO::write(picture, &buffer, ImageIO::Format::Heic, {}));
  }
  heic = zvtest::heicWithExtent(heic, QSize(16000, 16000));
  const QString file = home.file(QStringLiteral("Pictures/claims.heic"));
  ASSERT_TRUE(zvtest::writeFile(file, heic));
  auto photo = std::make_shared<ZPPhoto>(wc->library());
  photo->setFileRef(wc->library()->fileRefForPath(file));
  folder(QStringLiteral("Rome"))->photos().push_back(photo);
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* pane = this->pane<ZPDetailFileVC>(1);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(zvtest::waitUntil([&] { return pane->imageSizeField()->text() == QStringLiteral("80 x 50"); }, 5000))
      << pane->imageSizeField()->text().toStdString();
  EXPECT_EQ(photo->fileRef()->knownPhotoSize(), QSizeF(80, 50));
}

TEST_F(ZPDetailControllerTest, FilePaneButtonsActOnTheShownPhotoOnly) {
  struct Case {
    const char* name;
    const char* button;  // the file pane's button
    const char* answer;  // the alert's button; none: no question
    bool removed;        // the shown photo left the folder
    bool fileTrashed;
  };
  const Case cases[] = {
      {"Delete", "deletePhoto", nullptr, true, false},
      {"Trash, Cancel", "trashFile", "Cancel", false, false},
      {"Trash, OK", "trashFile", "OK", true, true},
  };
  RealAlerts realAlerts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<ZPPhoto>> photos;
    for (const char* name : {"f1.jpg", "f2.jpg", "f3.jpg"})
      photos.push_back(addPhoto(QStringLiteral("Paris"), QStringLiteral("%1-%2").arg(&c - cases).arg(name)));
    show(QStringLiteral("Paris"));
    wc->thumbnailView()->selectIndexes({1, 2});
    settle();
    ASSERT_EQ(wc->detailPhoto(), photos[1]);
    const QString shownFile = photos[1]->fileRef()->path();
    ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
    ASSERT_NE(file, nullptr);
    auto* button = file->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
    std::unique_ptr<AlertClicker> answer;
    if (c.answer) answer = std::make_unique<AlertClicker>(QString::fromLatin1(c.answer));
    QTest::mouseClick(button, Qt::LeftButton);
    if (answer) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return answer->clicked; }, 5000));
      EXPECT_TRUE(answer->asked.startsWith(QStringLiteral("Trash 1 photo?"))) << answer->asked.toStdString();
    }
    settle();
    const ZPPhotoList& left = folder(QStringLiteral("Paris"))->photos();
    EXPECT_EQ(left.size(), c.removed ? 2u : 3u);
    EXPECT_EQ(std::find(left.begin(), left.end(), photos[1]) == left.end(), c.removed);
    EXPECT_TRUE(std::find(left.begin(), left.end(), photos[2]) != left.end()) << "selected, not shown: kept";
    EXPECT_EQ(QFileInfo::exists(shownFile), !c.fileTrashed);
    EXPECT_TRUE(QFileInfo::exists(photos[2]->fileRef()->path()));
    folder(QStringLiteral("Paris"))->photos().clear();
    wc->resetList(nullptr);
  }
}

// Escape throws away what was typed into a pane's field: the stored value comes back and
// leaving the field later commits nothing (no undo step, no rename).
TEST_F(ZPDetailControllerTest, EscapeAbandonsAnEditInAField) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  photo->setCaption(QStringLiteral("Forum"));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(words, nullptr);
  ASSERT_NE(file, nullptr);
  const QString titleBefore = undoTitle();

  struct Case {
    QLineEdit* field;
    QString shown;
  };
  const Case cases[] = {{words->captionField(), QStringLiteral("Forum")},
                        {words->keywordField(), QString()},
                        {file->nameField(), QStringLiteral("forum.jpg")}};
  for (const Case& c : cases) {
    c.field->setFocus();
    c.field->selectAll();
    QTest::keyClicks(c.field, QStringLiteral("typed"));
    ASSERT_EQ(c.field->text(), QStringLiteral("typed"));
    QTest::keyClick(c.field, Qt::Key_Escape);
    EXPECT_EQ(c.field->text(), c.shown) << c.shown.toStdString();
    Q_EMIT c.field->editingFinished();
  }
  EXPECT_EQ(photo->caption(), QStringLiteral("Forum"));
  EXPECT_EQ(photo->keywordList(), QString());
  EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Pictures/Rome/forum.jpg"))));
  EXPECT_EQ(undoTitle(), titleBefore);
  // With the focus outside the inspector Escape is left alone.
  wc->outline()->setFocus();
  EXPECT_FALSE(detail->propertyView()->cancelOperation());

  // A typed edit still counts once Escape was used before in the same field.
  words->captionField()->setFocus();
  words->captionField()->end(false);
  QTest::keyClicks(words->captionField(), QStringLiteral(" at noon"));
  Q_EMIT words->captionField()->editingFinished();
  EXPECT_EQ(photo->caption(), QStringLiteral("Forum at noon"));
}

// When the window goes to the background with the focus in the panel, the grid takes it back.
TEST_F(ZPDetailControllerTest, GridTakesTheFocusBackWhenTheWindowResigns) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("e.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  QWidget* frame = wc->thumbnailView()->window();
  words->captionField()->setFocus();
  ASSERT_EQ(frame->focusWidget(), words->captionField());
  wc->windowDidResignMain();
  EXPECT_EQ(frame->focusWidget(), wc->thumbnailView());
  // Focus elsewhere (the navigator) is left where it is.
  wc->outline()->setFocus();
  wc->windowDidResignMain();
  EXPECT_EQ(frame->focusWidget(), wc->outline());
}

TEST_F(ZPDetailControllerTest, FilePaneShowsTheFileAndALostOneInRed) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  EXPECT_EQ(file->nameField()->text(), QStringLiteral("forum.jpg"));
  EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("48 x 32"));
  EXPECT_NE(file->fileSizeField()->text(), QStringLiteral("Unknown"));
  EXPECT_FALSE(file->datePicker()->isHidden());
  EXPECT_TRUE(file->unknownDateLabel()->isHidden());
  EXPECT_EQ(file->shownPath(), photo->fileRef()->path());
  EXPECT_TRUE(file->nameField()->isEnabled());
  EXPECT_FALSE(file->findButton()->isEnabled());

  photo->fileRef()->setFileLost(true);
  detail->reloadPhoto();
  EXPECT_EQ(file->nameField()->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_TRUE(file->datePicker()->isHidden());
  EXPECT_FALSE(file->unknownDateLabel()->isHidden());
  EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("Unknown"));
  EXPECT_TRUE(file->findButton()->isEnabled());
  EXPECT_FALSE(file->nameField()->isEnabled());

  // No photo: no path either (not a lone "/" that leads nowhere).
  select(nullptr);
  EXPECT_EQ(file->nameField()->text(), QString());
  EXPECT_EQ(file->shownPath(), QString());
  EXPECT_EQ(file->pathControl()->text(), QString());
  EXPECT_TRUE(file->datePicker()->isHidden());
  EXPECT_TRUE(file->unknownDateLabel()->isHidden());
}

// A typed name is one plain name in the file's folder; anything else, and a name already taken,
// is refused with the alert and moves nothing.
TEST_F(ZPDetailControllerTest, RenameRefusalsAndARename) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/taken.jpg"));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("Pictures/Elsewhere"))));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  const QString original = photo->fileRef()->path();
  const QString refused[] = {QStringLiteral("../Elsewhere/forum.jpg"),
                             QStringLiteral("a/b.jpg"),
                             QStringLiteral("."),
                             QStringLiteral(".."),
                             QStringLiteral("nul") + QChar(0) + QStringLiteral(".jpg"),
                             QStringLiteral("taken.jpg")};
  for (const QString& name : refused) {
    alerts.clear();
    EXPECT_FALSE(file->renameFile(name)) << name.toStdString();
    ASSERT_EQ(alerts.size(), 1) << name.toStdString();
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Rename failed. | The file \"") + original))
        << alerts.first().toStdString();
    EXPECT_EQ(photo->fileRef()->path(), original);
    EXPECT_TRUE(QFileInfo::exists(original));
    EXPECT_EQ(file->nameField()->text(), QStringLiteral("forum.jpg"));
  }
  EXPECT_EQ(zvtest::readFile(home.file(QStringLiteral("Pictures/Rome/taken.jpg"))).isEmpty(), false);
  EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Pictures/Elsewhere/forum.jpg"))));
  // An empty name changes nothing and says nothing.
  alerts.clear();
  EXPECT_FALSE(file->renameFile(QString()));
  EXPECT_TRUE(alerts.isEmpty());

  // Typed into the field: the file, the registry and the pane follow.
  wc->library()->setDirty(false);
  file->nameField()->setFocus();
  file->nameField()->selectAll();
  QTest::keyClicks(file->nameField(), QStringLiteral("forum at noon.jpg"));
  Q_EMIT file->nameField()->editingFinished();
  const QString renamed = home.file(QStringLiteral("Pictures/Rome/forum at noon.jpg"));
  EXPECT_EQ(photo->fileRef()->path(), renamed);
  EXPECT_TRUE(QFileInfo::exists(renamed));
  EXPECT_FALSE(QFileInfo::exists(original));
  EXPECT_EQ(wc->library()->fileRefForPathIfExists(renamed), photo->fileRef());
  EXPECT_EQ(wc->library()->fileRefForPathIfExists(original), nullptr);
  EXPECT_EQ(file->shownPath(), renamed);
  EXPECT_TRUE(wc->library()->isDirty());
}

TEST_F(ZPDetailControllerTest, PathComponentsOpenFoldersAndOnlyRevealTheFile) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  const QString folderPath = home.file(QStringLiteral("Pictures/Rome"));
  file->showPath(folderPath);
  file->showPath(photo->fileRef()->path());
  EXPECT_EQ(opened, QStringList{folderPath});
  EXPECT_EQ(revealed, QStringList{photo->fileRef()->path()});
  // The path control's links name each folder on the way.
  EXPECT_TRUE(file->pathControl()->text().contains(QStringLiteral(">Rome<")));
}

// The path row is one line as wide as the pane: a long path gives up folders from its middle
// for "…" and keeps the file's name in view (a name too long for the row loses its middle);
// the name stays the link that shows the file.
TEST_F(ZPDetailControllerTest, ALongPathKeepsTheFileNameInView) {
  const QString deep = QStringLiteral(
      "Holidays in the mountains of the north/2019 summer with the whole family/"
      "day three by the lake/");
  struct Case {
    QString file;
    bool foldersDropped;
    bool nameWhole;
  };
  const Case cases[] = {
      {deep + QStringLiteral("forum.jpg"), true, true},
      {deep + QStringLiteral("a picture whose name alone is far wider than the detail panel can show.jpg"), true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    auto photo = addPhoto(QStringLiteral("Rome"), c.file);
    show(QStringLiteral("Rome"));
    select(photo);
    ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
    QLabel* row = file->pathControl();
    ASSERT_TRUE(row->isVisible());
    QTextDocument shown;
    shown.setDefaultFont(row->font());
    shown.setDocumentMargin(0);
    shown.setHtml(row->text());
    const QString text = shown.toPlainText();
    EXPECT_LE(shown.idealWidth(), row->contentsRect().width()) << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("…")), c.foldersDropped) << text.toStdString();
    const QString name = QFileInfo(c.file).fileName();
    EXPECT_EQ(text.endsWith(name), c.nameWhole) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(".jpg"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("/"))) << text.toStdString();
    // The last link still shows the file.
    revealed.clear();
    const QString html = row->text();
    const qsizetype at = html.lastIndexOf(QStringLiteral("<a href=\""));
    const QString link = html.mid(at + 9, html.indexOf(QLatin1Char('"'), at + 9) - at - 9);
    Q_EMIT row->linkActivated(link);
    EXPECT_EQ(revealed, QStringList{photo->fileRef()->path()});
    // Where the row is wide enough, every folder shows.
    shown.setHtml(ZPDetailFileVC::pathControlHtml(photo->fileRef()->path(), row->fontMetrics(), 100000));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("/") + photo->fileRef()->path().mid(1).replace('/', " › "));
  }
}

// Under a style whose form fields keep their preferred width (as the desktop's dark styles do),
// the path row still spans the pane: the file's name and its folder show, and the whole path is
// its tool tip.
TEST_F(ZPDetailControllerTest, ThePathRowHasRoomUnderAnyStyle) {
  class FieldsKeepTheirWidth : public QProxyStyle {
   public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
      if (hint == QStyle::SH_FormLayoutFieldGrowthPolicy) return QFormLayout::ExpandingFieldsGrow;
      return QProxyStyle::styleHint(hint, option, widget, answer);
    }
  };
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  // The style goes with the pane.
  auto* style = new FieldsKeepTheirWidth(QStyleFactory::create(QStringLiteral("Fusion")));
  style->setParent(file);
  file->setStyle(style);
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Travel/Rome/forum.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  settle(50);
  QLabel* row = file->pathControl();
  ASSERT_TRUE(row->isVisible());
  QTextDocument shown;
  shown.setHtml(row->text());
  const QString text = shown.toPlainText();
  EXPECT_GT(row->width(), file->width() / 2) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("Rome › forum.jpg"))) << text.toStdString();
  EXPECT_EQ(row->toolTip(), photo->fileRef()->path());
}

TEST_F(ZPDetailControllerTest, LocatingALostFile) {
  // The panel's filter takes the missing name literally.
  const struct {
    const char* path;
    bool folder;
    const char* missing;
    bool enabled;
  } filters[] = {
      {"/a/b", true, "x.jpg", true},       {"/a/x.jpg", false, "x.jpg", true},
      {"/a/X.jpg", false, "x.jpg", false}, {"/a/y.jpg", false, "*.jpg", false},
      {"/a/*.jpg", false, "*.jpg", true},  {"/a/a.jpg", false, "[ab].jpg", false},
      {"/a/b.jpg", false, "?.jpg", false}, {"/a/x.jpg.bak", false, "x.jpg", false},
  };
  for (const auto& f : filters)
    EXPECT_EQ(ZPDetailFileVC::shouldEnablePath(QString::fromLatin1(f.path), f.folder, QString::fromLatin1(f.missing)),
              f.enabled)
        << f.path << " " << f.missing;

  const struct {
    const char* oldFolder;
    const char* newFolder;
    const char* oldShort;
    const char* newShort;
  } shortenings[] = {
      {"/Volumes/A/Pictures/2019", "/Volumes/B/Pictures/2019", "/Volumes/A", "/Volumes/B"},
      {"/Volumes/A/pictures/2019", "/Volumes/B/Pictures/2019", "/Volumes/A", "/Volumes/B"},
      {"/a/x", "/b/x", "/a", "/b"},
      {"/x", "/x", "/x", "/x"},
      {"/p/q/r", "/s/q/r/t", "/p/q/r", "/s/q/r/t"},
  };
  for (const auto& s : shortenings) {
    QString oldFolder = QString::fromLatin1(s.oldFolder), newFolder = QString::fromLatin1(s.newFolder);
    ZPDetailFileVC::shortenFolderPaths(oldFolder, newFolder);
    EXPECT_EQ(oldFolder, QString::fromLatin1(s.oldShort)) << s.oldFolder;
    EXPECT_EQ(newFolder, QString::fromLatin1(s.newShort)) << s.newFolder;
  }

  // A tree that moved from one disk to another: only the shown folder's photos follow, unless
  // the whole library is asked for.
  auto inShown = addPhoto(QStringLiteral("Rome"), QStringLiteral("OldDisk/Trips/2019/a.jpg"));
  auto alsoShown = addPhoto(QStringLiteral("Rome"), QStringLiteral("OldDisk/Trips/2019/b.jpg"));
  auto elsewhere = addPhoto(QStringLiteral("Paris"), QStringLiteral("OldDisk/Trips/2020/c.jpg"));
  for (const char* name : {"a.jpg", "b.jpg"})
    ASSERT_TRUE(
        zvtest::writeFile(home.file(QStringLiteral("Pictures/NewDisk/Trips/2019/") + QLatin1String(name)), "x"));
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("Pictures/NewDisk/Trips/2020/c.jpg")), "x"));
  for (const auto& p : {inShown, alsoShown, elsewhere}) {
    QFile::remove(p->fileRef()->path());
    p->fileRef()->setFileLost(true);
  }
  show(QStringLiteral("Rome"));
  select(inShown);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  file->updateLostPhotos(home.file(QStringLiteral("Pictures/NewDisk/Trips/2019/a.jpg")), true);
  EXPECT_FALSE(inShown->isFileLost());
  EXPECT_FALSE(alsoShown->isFileLost());
  EXPECT_EQ(alsoShown->fileRef()->path(), home.file(QStringLiteral("Pictures/NewDisk/Trips/2019/b.jpg")));
  EXPECT_TRUE(elsewhere->isFileLost());
  EXPECT_TRUE(wc->library()->isDirty());

  // Whole library: the folders shortened to where the trees differ.
  inShown->fileRef()->setFileLost(true);
  wc->library()->updatePath(home.file(QStringLiteral("Pictures/OldDisk/Trips/2019/a.jpg")), inShown->fileRef());
  inShown->fileRef()->setFileLost(true);
  file->updateLostPhotos(home.file(QStringLiteral("Pictures/NewDisk/Trips/2019/a.jpg")), false);
  EXPECT_FALSE(elsewhere->isFileLost());
  EXPECT_EQ(elsewhere->fileRef()->path(), home.file(QStringLiteral("Pictures/NewDisk/Trips/2020/c.jpg")));

  // The find panel asks for the file by name as a sheet.
  inShown->fileRef()->setFileLost(true);
  detail->reloadPhoto();
  panels.clear();
  panelAnswer = {};
  file->findFile();
  settle();
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels.first().message, QStringLiteral("Where is \"a.jpg\"?"));
  EXPECT_TRUE(panels.first().isSheet);
}

// The file pane's Find… answered in the real chooser: it starts in the lost file's old folder
// while that folder is there, else in the home folder; a file of another name is refused and the
// chooser stays; the file of the missing name relinks the shown folder's lost photos. Escape
// changes nothing.
TEST_F(ZPDetailControllerTest, LocatingALostFileInTheRealChooser) {
  KXFilePanel::setResponder({});
  auto lost = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/a.jpg"));
  auto sibling = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/b.jpg"));
  auto gone = addPhoto(QStringLiteral("Rome"), QStringLiteral("Gone/c.jpg"));
  for (const auto& p : {lost, sibling, gone}) {
    QFile::remove(p->fileRef()->path());
    p->fileRef()->setFileLost(true);
  }
  ASSERT_TRUE(QDir(home.file(QStringLiteral("Pictures/Gone"))).removeRecursively());
  for (const char* name : {"a.jpg", "b.jpg", "other.jpg"}) {
    const QString path = home.file(QStringLiteral("Pictures/New/") + QLatin1String(name));
    ASSERT_TRUE(detailWriteJpeg(path, false));
    // Other bytes than the deleted files had: a new file that takes a deleted one's inode must
    // not pass for it when the photos are selected and their files looked for.
    QFile grown(path);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write("new copy");
  }
  show(QStringLiteral("Rome"));
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);

  select(gone);
  ASSERT_TRUE(file->findButton()->isEnabled());
  file->findButton()->click();
  QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->directory().absolutePath(), home.path());
  ASSERT_TRUE(zvtest::cancelFileChooser());
  settle();
  EXPECT_TRUE(gone->isFileLost());
  EXPECT_FALSE(wc->library()->isDirty());

  select(lost);
  file->findButton()->click();
  chooser = zvtest::waitForFileChooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->directory().absolutePath(), home.file(QStringLiteral("Pictures/Old")));
  zvtest::typeIntoFileChooser(chooser, home.file(QStringLiteral("Pictures/New/other.jpg")));
  settle();
  EXPECT_TRUE(chooser && chooser->isVisible()) << "only a file of the missing name can be chosen";
  EXPECT_TRUE(lost->isFileLost());
  ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("Pictures/New/a.jpg"))));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !lost->isFileLost(); }));
  EXPECT_EQ(lost->fileRef()->path(), home.file(QStringLiteral("Pictures/New/a.jpg")));
  EXPECT_EQ(sibling->fileRef()->path(), home.file(QStringLiteral("Pictures/New/b.jpg")));
  EXPECT_FALSE(sibling->isFileLost());
  EXPECT_TRUE(gone->isFileLost());
  EXPECT_TRUE(wc->library()->isDirty());
}

// A lost photo relinked through Find… to a file of another size takes that file's size,
// picture and thumbnail: the pane shows the new size, the rendering (what Save Photo As and
// printing use) has the new proportions, and the crop covers the same part of the picture.
// Selecting a photo reads no header on the window's thread. With the header read held, a click on
// a photo whose size was never learnt returns to the event loop: the file pane's pixel field waits
// empty, the photo shown before does not linger in the image view, and a key moves the selection
// on. Let go, the answer for the photo left changes nothing; the photo still selected gets its
// size in the file pane, its picture fitted in the view and its effect's position pad.
TEST_F(ZPDetailControllerTest, SelectionReadsNoHeaderOnTheWindowsThread) {
  // The arch comes first: showing the folder shows it, so its size is learnt before anything is held.
  auto arch = std::make_shared<ZPPhoto>(wc->library());
  arch->setFileRef(wc->library()->fileRefForPath(
      writeSolidJpeg(home.file(QStringLiteral("Pictures/Rome/arch.jpg")), QSize(40, 80), Qt::red)));
  folder(QStringLiteral("Rome"))->photos().push_back(arch);
  const auto forum = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));  // 48 x 32, green
  auto baths = std::make_shared<ZPPhoto>(wc->library());
  baths->setFileRef(wc->library()->fileRefForPath(
      writeSolidJpeg(home.file(QStringLiteral("Pictures/Rome/baths.jpg")), QSize(90, 30), Qt::blue)));
  // A twirl, whose centre the effects pane shows on a pad of the picture's proportions.
  baths->setFilterDicts({ZPFilterEntry(QStringLiteral("CITwirlDistortion"))});
  folder(QStringLiteral("Rome"))->photos().push_back(baths);
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  ZPImageView* view = wc->imageView();
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ZPEffectView* effects = pane<ZPDetailEffectVC>(4)->effectView();
  ASSERT_TRUE(grid && view && file && effects);
  // Whether the middle of the view, as a grab has it, is of the colour (red or blue).
  const auto shows = [view](QColor colour) {
    const QColor c = view->grab().toImage().pixelColor(view->rect().center());
    return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <
           60;
  };
  const auto pictureShown = [view] { return !view->isLoading() && !view->displayImage().isNull(); };
  const auto pads = [effects] { return effects->controlsView()->findChildren<KXCoordinateView*>().size(); };

  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ASSERT_EQ(wc->detailPhoto(), arch);
  ASSERT_TRUE(zvtest::waitUntil([&] { return file->imageSizeField()->text() == QStringLiteral("40 x 80"); }));
  ASSERT_TRUE(zvtest::waitUntil(pictureShown));
  ASSERT_TRUE(shows(Qt::red));
  ASSERT_TRUE(forum->fileRef()->knownPhotoSize().isEmpty());
  ASSERT_TRUE(baths->fileRef()->knownPhotoSize().isEmpty());

  {
    zvtest::JobLatch latch("header");
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(1).center().toPoint());
    ASSERT_TRUE(latch.waitUntilHeld(10000)) << "the forum's header was read on the window's thread";
    EXPECT_EQ(wc->detailPhoto(), forum);
    EXPECT_EQ(view->photo(), forum);
    EXPECT_EQ(file->nameField()->text(), QStringLiteral("forum.jpg"));
    EXPECT_EQ(file->imageSizeField()->text(), QString()) << "nothing shown before the size comes";
    EXPECT_TRUE(view->isSizePending());
    EXPECT_FALSE(shows(Qt::red)) << "the arch stays in the view while the forum's size is read";

    // The window answers the next key meanwhile: the arch, whose size is known, shows at once.
    QTest::keyClick(grid, Qt::Key_Left);
    settle(20);
    EXPECT_EQ(wc->detailPhoto(), arch);
    EXPECT_EQ(view->photo(), arch);
    EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("40 x 80"));
    EXPECT_EQ(view->imageSize(), QSizeF(40, 80));
    latch.release();
    // The forum's answer comes and goes for nothing.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !forum->fileRef()->knownPhotoSize().isEmpty(); }));
    settle(50);
    EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("40 x 80"));
    EXPECT_EQ(view->imageSize(), QSizeF(40, 80));
    ASSERT_TRUE(zvtest::waitUntil(pictureShown));
    EXPECT_TRUE(shows(Qt::red));
  }

  {
    zvtest::JobLatch latch("header");
    QTest::keyClick(grid, Qt::Key_Right);  // the forum, known by now
    settle(20);
    ASSERT_EQ(wc->detailPhoto(), forum);
    EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("48 x 32"));
    QTest::keyClick(grid, Qt::Key_Right);
    ASSERT_TRUE(latch.waitUntilHeld(10000)) << "the baths' header was read on the window's thread";
    EXPECT_EQ(view->photo(), baths);
    EXPECT_EQ(file->nameField()->text(), QStringLiteral("baths.jpg"));
    EXPECT_EQ(file->imageSizeField()->text(), QString());
    EXPECT_EQ(pads(), 0) << "no pad before the proportions are known";
    latch.release();
    // The photo still selected gets its size, and its picture fitted to it (three times as wide
    // as it is tall).
    ASSERT_TRUE(zvtest::waitUntil([&] { return file->imageSizeField()->text() == QStringLiteral("90 x 30"); }));
    ASSERT_TRUE(zvtest::waitUntil(pictureShown));
    EXPECT_EQ(view->imageSize(), QSizeF(90, 30));
    const QRectF shown = view->imageRect();
    EXPECT_NEAR(shown.width() / shown.height(), 3.0, 0.05);
    EXPECT_TRUE(shows(Qt::blue));
    EXPECT_TRUE(zvtest::waitUntil([&] { return pads() == 1; }));
  }
}

TEST_F(ZPDetailControllerTest, ARelinkedPhotoTakesTheChosenFilesSizeAndPicture) {
  KXFilePanel::setResponder({});
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/a.jpg"));  // 48 x 32, green
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->imageSizeField()->text(), QStringLiteral("48 x 32"));
  const QString thumbnail = ZPThumbnails::thumbnailPath(*photo);
  auto thumbnailShows = [&](bool portrait, bool red) {
    wc->thumbnailView()->grab();  // the grid on screen asks for its thumbnails
    const QImage image(thumbnail);
    if (image.isNull() || (image.height() > image.width()) != portrait) return false;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return red ? centre.red() > 180 && centre.green() < 80 : centre.green() > centre.red() + 30;
  };
  ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailShows(false, false); }, 10000));
  photo->setCropRect(QRectF(0, 0, 24, 16));  // the top left quarter

  QFile::remove(photo->fileRef()->path());
  photo->fileRef()->setFileLost(true);
  const QString chosen = home.file(QStringLiteral("Pictures/New/a.jpg"));
  QDir().mkpath(QFileInfo(chosen).path());
  writeSolidJpeg(chosen, QSize(40, 80), Qt::red);
  select(photo);
  file->findButton()->click();
  ASSERT_TRUE(zvtest::chooseInFileChooser(chosen));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !photo->isFileLost(); }));
  // The chosen file's size is read on a worker; the crop follows it then.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !photo->fileRef()->knownPhotoSize().isEmpty(); }));
  settle(50);

  EXPECT_TRUE(zvtest::waitUntil([&] { return file->imageSizeField()->text() == QStringLiteral("40 x 80"); }))
      << file->imageSizeField()->text().toStdString();
  // A picture of other proportions: the crop keeps its own (3 by 2), inside the new picture.
  const QRectF crop = photo->cropRect();
  EXPECT_NEAR(crop.width() / crop.height(), 1.5, 1e-9);
  EXPECT_TRUE(QRectF(0, 0, 40, 80).contains(crop));
  QImage rendered;
  photo->requestRenderedImage([&](const QImage& image) { rendered = image; });
  ASSERT_TRUE(zvtest::waitUntil([&] { return !rendered.isNull(); }, 10000));
  EXPECT_NEAR(rendered.width(), crop.width(), 1.0);
  EXPECT_NEAR(rendered.height(), crop.height(), 1.0);
  EXPECT_GT(rendered.pixelColor(rendered.width() / 2, rendered.height() / 2).red(), 180);
  EXPECT_TRUE(zvtest::waitUntil([&] { return thumbnailShows(false, true); }, 10000)) << "the thumbnail is remade";
}

// Find… relinking a lost photo to a drawing sized in its font's units (which only building it
// tells) reads nothing of the chosen file on the main thread: its size is read on the header
// worker, and the pane shows it once it is known.
TEST_F(ZPDetailControllerTest, ARelinkedFileIsMeasuredOnAWorker) {
  KXFilePanel::setResponder({});
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/em.svg"));
  QFile::remove(photo->fileRef()->path());
  photo->fileRef()->setFileLost(true);
  const QString chosen = home.file(QStringLiteral("Pictures/New/em.svg"));
  ASSERT_TRUE(zvtest::writeFile(chosen, QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4em\" "
                                                          "height=\"2em\"><rect width=\"100%\" height=\"100%\" "
                                                          "fill=\"#0000ff\"/></svg>")));
  QSize drawn;
  ASSERT_TRUE(ImageIO::readSize(chosen, &drawn));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  const int mainReads = ZPFileRef::sizeReadsOnMainThread();
  {
    zvtest::JobLatch latch("header");
    file->findButton()->click();
    ASSERT_TRUE(zvtest::chooseInFileChooser(chosen));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !photo->isFileLost(); }));
    EXPECT_EQ(photo->fileRef()->path(), chosen);
    ASSERT_TRUE(latch.waitUntilHeld());
    EXPECT_TRUE(photo->fileRef()->knownPhotoSize().isEmpty());
  }
  EXPECT_TRUE(zvtest::waitUntil([&] { return photo->fileRef()->knownPhotoSize() == QSizeF(drawn); }));
  const QString shown = QStringLiteral("%1 x %2").arg(drawn.width()).arg(drawn.height());
  EXPECT_TRUE(zvtest::waitUntil([&] { return file->imageSizeField()->text() == shown; }))
      << file->imageSizeField()->text().toStdString();
  EXPECT_EQ(ZPFileRef::sizeReadsOnMainThread(), mainReads) << "no size is read on the main thread";
}

// After Find… relinks a lost photo, the image view shows the chosen file, as the pane and the
// thumbnail do: no picture of the old file stays in its cache, for a file of another size, one of
// the same size, and a second photo of the same file (as a search's results hold); also after
// leaving the folder and coming back. Every photo was shown before its file went missing.
TEST_F(ZPDetailControllerTest, TheImageViewShowsTheFileARelinkedPhotoWasGiven) {
  KXFilePanel::setResponder({});
  ZPImageView* view = wc->imageView();
  ASSERT_NE(view, nullptr);
  // Whether the view shows a picture of `size` in `colour`: where it is drawn, fitted to the
  // view, a grab of the view holds that colour and nothing else.
  auto viewShows = [&](QSize size, QColor colour) {
    const QRectF drawn = view->imageRect();
    if (drawn.isEmpty() || view->imageSize() != QSizeF(size)) return false;
    const double wanted = double(size.width()) / size.height();
    if (std::abs(drawn.width() / drawn.height() - wanted) > 0.05) return false;
    const QImage shot = view->grab().toImage().copy(drawn.toAlignedRect().adjusted(2, 2, -2, -2));
    QImage solid(shot.size(), shot.format());
    solid.fill(colour);
    return !shot.isNull() && zvtest::DifferingPixels(shot, solid, 60) == 0;
  };
  const struct {
    const char* label;
    QSize size;
    QColor colour;
  } cases[] = {
      {"a file of another size and picture", QSize(40, 80), Qt::red},
      {"a file of the same size with another picture", QSize(48, 32), Qt::blue},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString name = QStringLiteral("relinked%1.jpg").arg(++n);
    auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/") + name);  // 48 x 32, dark green
    // A second photo of the file in another folder, as a search's results make them.
    auto second = photo->copyWithNewGuid();
    folder(QStringLiteral("Paris"))->photos().push_back(second);
    show(QStringLiteral("Rome"));
    select(photo);
    ASSERT_TRUE(zvtest::waitUntil([&] { return viewShows(QSize(48, 32), Qt::darkGreen); }, 10000));
    show(QStringLiteral("Paris"));
    select(second);
    ASSERT_TRUE(zvtest::waitUntil([&] { return viewShows(QSize(48, 32), Qt::darkGreen); }, 10000));

    // The chosen file is written before the old one goes, so it can't take the old one's inode
    // and be found as the old file moved.
    const QString chosen = home.file(QStringLiteral("Pictures/New/") + name);
    QDir().mkpath(QFileInfo(chosen).path());
    writeSolidJpeg(chosen, c.size, c.colour);
    QFile::remove(photo->fileRef()->path());
    photo->fileRef()->setFileLost(true);
    show(QStringLiteral("Rome"));
    select(photo);
    ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(photo->isFileLost()) << photo->fileRef()->path().toStdString();
    ASSERT_TRUE(file->findButton()->isEnabled());
    file->findButton()->click();
    ASSERT_TRUE(zvtest::chooseInFileChooser(chosen));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !photo->isFileLost(); }));
    EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(c.size, c.colour); }, 10000)) << "the photo relinked";
    settle(100);
    EXPECT_TRUE(viewShows(c.size, c.colour)) << "and it stays so";

    show(QStringLiteral("Paris"));
    select(second);
    EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(c.size, c.colour); }, 10000)) << "the second photo";
    show(QStringLiteral("Rome"));
    select(photo);
    EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(c.size, c.colour); }, 10000)) << "back in its folder";
    settle(100);
    EXPECT_TRUE(viewShows(c.size, c.colour));
  }
}

// Find… clicked with Ctrl held (the grid's modifier; most window managers take Alt-click for
// moving windows), or with Alt where the desktop passes it on, relinks the lost photos of the
// whole library; a plain click only those of the shown folder.
TEST_F(ZPDetailControllerTest, CtrlOrAltClickOnFindRelinksTheWholeLibrary) {
  KXFilePanel::setResponder({});
  auto shown = addPhoto(QStringLiteral("Rome"), QStringLiteral("Old/a.jpg"));
  auto elsewhere = addPhoto(QStringLiteral("Paris"), QStringLiteral("Old/b.jpg"));
  const QString oldA = shown->fileRef()->path(), oldB = elsewhere->fileRef()->path();
  for (const auto& p : {shown, elsewhere}) QFile::remove(p->fileRef()->path());
  for (const char* name : {"a.jpg", "b.jpg"})
    ASSERT_TRUE(detailWriteJpeg(home.file(QStringLiteral("Pictures/New/") + QLatin1String(name)), false));
  show(QStringLiteral("Rome"));
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  // The button's tooltip, as hovering it shows it, names the key that reaches the whole library.
  QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), file->findButton()->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(file->findButton(), &hover);
  EXPECT_TRUE(zvtest::waitUntil([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Locate the lost image file (with Ctrl: for the whole library)"));
  QToolTip::hideText();
  const struct {
    const char* label;
    Qt::KeyboardModifiers modifiers;
    bool wholeLibrary;
  } cases[] = {
      {"a plain click", Qt::NoModifier, false},
      {"Ctrl-click", Qt::ControlModifier, true},
      {"Alt-click", Qt::AltModifier, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    wc->library()->updatePath(oldA, shown->fileRef());
    wc->library()->updatePath(oldB, elsewhere->fileRef());
    shown->fileRef()->setFileLost(true);
    elsewhere->fileRef()->setFileLost(true);
    select(shown);
    detail->reloadPhoto();
    settle();
    ASSERT_TRUE(file->findButton()->isEnabled());
    QTest::mouseClick(file->findButton(), Qt::LeftButton, c.modifiers);
    ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("Pictures/New/a.jpg"))));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !shown->isFileLost(); }));
    settle();
    EXPECT_EQ(elsewhere->isFileLost(), !c.wholeLibrary);
    EXPECT_EQ(elsewhere->fileRef()->path(), c.wholeLibrary ? home.file(QStringLiteral("Pictures/New/b.jpg")) : oldB);
  }
}

// The metadata pane, opened at the panel's width, of a 16-bit TIFF whose camera padded its make
// with a blank: the f-number as photographers write it, the file's compression, colour model and
// sample layout in words, the make without its blank, every name whole in its column and the date
// with its zone whole in its column.
TEST_F(ZPDetailControllerTest, MetadataRowsAreReadableAndWhole) {
  const QString tiff = home.file(QStringLiteral("Pictures/scan.tif"));
  QDir().mkpath(QFileInfo(tiff).path());
  QImage image(40, 30, QImage::Format_RGBX64);
  image.fill(QColor(200, 120, 40));
  ASSERT_TRUE(QImageWriter(tiff, "tiff").write(image));
  ASSERT_EQ(QImageReader(tiff).imageFormat(), QImage::Format_RGBX64) << "a picture of 16 bits a channel";
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(tiff).toStdString());
    file->readMetadata();
    Exiv2::ExifData data = file->exifData();
    data["Exif.Image.Make"] = "Canon ";
    data["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    data["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:45";
    data["Exif.Photo.OffsetTimeOriginal"] = "+02:00";
    file->setExifData(data);
    file->writeMetadata();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto photo = std::make_shared<ZPPhoto>(wc->library());
  photo->setFileRef(wc->library()->fileRefForPath(tiff));
  folder(QStringLiteral("Rome"))->photos().push_back(photo);
  show(QStringLiteral("Rome"));
  KXPropertyView* inspector = detail->propertyView();
  if (!inspector->isLevelOpen(2)) inspector->toggleLevelOpen(2);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !inspector->isAnimating(); }, 5000));
  select(photo);
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_NE(meta, nullptr);
  QTableWidget* table = meta->metadataTable();
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->useDateButton()->isEnabled(); }, 5000));
  settle(50);
  QMap<QString, QString> shown;
  int dateRow = -1;
  for (int row = 0; row < table->rowCount(); ++row) {
    shown.insert(table->item(row, 0)->text(), table->item(row, 1)->text());
    if (table->item(row, 0)->text() == QStringLiteral("Date taken")) dateRow = row;
  }
  QLocale::setDefault(saved);
  const QMap<QString, QString> expected{
      {QStringLiteral("Make"), QStringLiteral("Canon")},
      {QStringLiteral("F-number"), QStringLiteral("f/5.6")},
      {QStringLiteral("Compression"), QStringLiteral("None")},
      {QStringLiteral("Color model"), QStringLiteral("RGB")},
      {QStringLiteral("Planar configuration"), QStringLiteral("Chunky")},
      {QStringLiteral("Date taken"), QStringLiteral("7/14/2023 6:30:45 PM +02:00")},
  };
  for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    EXPECT_EQ(shown.value(it.key(), QStringLiteral("<none>")).toStdString(), it.value().toStdString())
        << it.key().toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("Photometric interpretation")));
  // The value column leaves the date whole: as wide as its text and the item's margins.
  ASSERT_GE(dateRow, 0);
  const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
  const int needed = table->fontMetrics().horizontalAdvance(table->item(dateRow, 1)->text()) + 2 * margin;
  EXPECT_GE(table->visualItemRect(table->item(dateRow, 1)).width(), needed);
  for (int row = 0; row < table->rowCount(); ++row) {
    const QString name = table->item(row, 0)->text();
    EXPECT_GE(table->visualItemRect(table->item(row, 0)).width(),
              table->fontMetrics().horizontalAdvance(name) + 2 * margin)
        << name.toStdString() << " is cut";
  }
  EXPECT_TRUE(shown.contains(QStringLiteral("Samples per pixel")));
  EXPECT_LE(table->columnWidth(0) + table->columnWidth(1),
            table->viewport()->width() + table->horizontalScrollBar()->maximum())
      << "what doesn't fit is scrolled to";
}

TEST_F(ZPDetailControllerTest, MetadataPaneFillsFromAWorkerAndOpensTheMap) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("gps.jpg"), true);
  auto plain = addPhoto(QStringLiteral("Rome"), QStringLiteral("plain.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_NE(meta, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadataTable()->rowCount() > 0; }, 5000));
  bool model = false;
  for (int row = 0; row < meta->metadataTable()->rowCount(); ++row)
    model = model || (meta->metadataTable()->item(row, 0)->text() == QStringLiteral("Model") &&
                      meta->metadataTable()->item(row, 1)->text() == QStringLiteral("EOS"));
  EXPECT_TRUE(model);
  EXPECT_TRUE(meta->useDateButton()->isEnabled());
  EXPECT_TRUE(meta->showGpsButton()->isEnabled());
  meta->showGpsLocation();
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(urls.first().toString(), QStringLiteral("https://www.google.com/maps/place/48.856667,2.350833"));

  // The camera's date becomes the file's date.
  meta->useDate();
  EXPECT_EQ(QFileInfo(photo->fileRef()->path()).lastModified(), QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12)));
  EXPECT_EQ(qint64(photo->fileRef()->creationTime()),
            QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12)).toSecsSinceEpoch());

  select(plain);
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadata() != nullptr; }, 5000));
  EXPECT_EQ(meta->metadataTable()->rowCount(), 0);
  EXPECT_FALSE(meta->useDateButton()->isEnabled());
  EXPECT_FALSE(meta->showGpsButton()->isEnabled());
}

// A date taken with its time zone: the table shows the zone, and Use Date gives the file that
// The pane of a photo whose file has a colour profile exiv2 refuses before its camera data shows
// the camera's rows, and shows them as a person reads them (American English here).
TEST_F(ZPDetailControllerTest, MetadataPaneShowsReadableRowsPastADamagedProfile) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("camera.jpg"));
  const QString path = photo->fileRef()->path();
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    Exiv2::ExifData data;
    data["Exif.Image.Model"] = "EOS";
    data["Exif.Photo.DateTimeOriginal"] = "2019:05:17 14:30:12";
    data["Exif.Photo.ExposureTime"] = Exiv2::URational(2, 5);
    data["Exif.Photo.ShutterSpeedValue"] = Exiv2::Rational(1321928, 1000000);
    data["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    data["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 24/1";
    data["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    data["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 3/1";
    data["Exif.GPSInfo.GPSAltitudeRef"] = "0";
    data["Exif.GPSInfo.GPSAltitude"] = "35/1";
    file->setExifData(data);
    file->writeMetadata();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  QByteArray bytes = zvtest::readFile(path);
  const QByteArray icc =
      QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01\x00\x01\x86\xA0", 6) + QByteArray(40, '\0');
  bytes.insert(2, QByteArray("\xFF\xE2", 2) + char(0) + char(icc.size() + 2) + icc);
  ASSERT_TRUE(zvtest::writeFile(path, bytes));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_NE(meta, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadataTable()->rowCount() > 0; }, 5000));
  QMap<QString, QString> shown;
  for (int row = 0; row < meta->metadataTable()->rowCount(); ++row)
    shown.insert(meta->metadataTable()->item(row, 0)->text(), meta->metadataTable()->item(row, 1)->text());
  QLocale::setDefault(saved);
  const QMap<QString, QString> expected = {
      {QStringLiteral("Model"), QStringLiteral("EOS")},
      {QStringLiteral("Date taken"), QStringLiteral("5/17/2019 2:30:12 PM")},
      {QStringLiteral("Exposure time"), QStringLiteral("2/5")},
      {QStringLiteral("Shutter speed"), QStringLiteral("1/2.5")},
      {QStringLiteral("Focal length"), QStringLiteral("50 mm")},
      {QStringLiteral("Latitude"), QStringLiteral("48° 51' 24\" N")},
      {QStringLiteral("Longitude"), QStringLiteral("2° 21' 3\" E")},
      {QStringLiteral("Altitude"), QStringLiteral("35 m above sea level")},
  };
  for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    EXPECT_EQ(shown.value(it.key(), QStringLiteral("<none>")), it.value()) << it.key().toStdString();
  EXPECT_TRUE(meta->showGpsButton()->isEnabled());
}

// moment, whatever zone the program runs in.
TEST_F(ZPDetailControllerTest, UseDateKeepsTheTimeZoneOfTheDateTaken) {
  const struct {
    const char* file;
    const char* offset;
    QDateTime utc;
  } cases[] = {
      {"zone2.jpg", "+02:00", QDateTime(QDate(2023, 7, 14), QTime(16, 30, 45), Qt::UTC)},
      {"zone11.jpg", "+11:00", QDateTime(QDate(2023, 7, 14), QTime(7, 30, 45), Qt::UTC)},
      {"zoneWest.jpg", "-04:00", QDateTime(QDate(2023, 7, 14), QTime(22, 30, 45), Qt::UTC)},
  };
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  // The row is in the user's locale: American English here.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const auto& c : cases)
    photos.push_back(addPhoto(QStringLiteral("Rome"), QString::fromLatin1(c.file), true, c.offset));
  show(QStringLiteral("Rome"));
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_NE(meta, nullptr);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    select(photos[i]);
    ASSERT_TRUE(zvtest::waitUntil([&] { return meta->useDateButton()->isEnabled(); }, 5000)) << cases[i].file;
    QString shown;
    for (int row = 0; row < meta->metadataTable()->rowCount(); ++row)
      if (meta->metadataTable()->item(row, 0)->text() == QStringLiteral("Date taken"))
        shown = meta->metadataTable()->item(row, 1)->text();
    EXPECT_EQ(shown.toStdString(), "7/14/2023 6:30:45 PM " + std::string(cases[i].offset));
    meta->useDateButton()->click();
    settle();
    EXPECT_EQ(QFileInfo(photos[i]->fileRef()->path()).lastModified().toUTC(), cases[i].utc) << cases[i].file;
    EXPECT_EQ(qint64(photos[i]->fileRef()->creationTime()), cases[i].utc.toSecsSinceEpoch()) << cases[i].file;
  }
  QLocale::setDefault(saved);
}

// The file pane's date: a date changed in the picker becomes the file's date on disk, the
// reference takes it and the picker shows what the file now has; the grid hears of it.
TEST_F(ZPDetailControllerTest, FilePaneDateSetsTheFileDate) {
  const QDateTime start(QDate(2015, 6, 20), QTime(9, 15, 0));
  auto photo = addDatedPhoto(QStringLiteral("Rome"), QStringLiteral("dated.jpg"), start);
  const QString path = photo->fileRef()->path();
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ASSERT_NE(file, nullptr);
  ASSERT_FALSE(file->datePicker()->isHidden());
  EXPECT_EQ(file->datePicker()->dateTime(), start);
  int redraws = 0;
  auto listener = std::make_unique<QObject>();
  QObject::connect(wc->library()->notifier(), &ZPLibraryNotifier::redrawPhoto, listener.get(), [&](ZPPhoto* drawn) {
    if (drawn == photo.get()) ++redraws;
  });

  // The user steps the year and the hour with the arrow keys and leaves the field with Return.
  const struct {
    QDateTimeEdit::Section section;
    int steps;
    QDateTime expected;
  } edits[] = {
      {QDateTimeEdit::YearSection, 3, QDateTime(QDate(2018, 6, 20), QTime(9, 15, 0))},
      {QDateTimeEdit::HourSection, -2, QDateTime(QDate(2018, 6, 20), QTime(7, 15, 0))},
  };
  for (const auto& edit : edits) {
    QDateTimeEdit* picker = file->datePicker();
    picker->setFocus();
    picker->setCurrentSection(edit.section);
    for (int i = 0; i < std::abs(edit.steps); ++i) QTest::keyClick(picker, edit.steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    QTest::keyClick(picker, Qt::Key_Return);
    settle();
    EXPECT_EQ(QFileInfo(path).lastModified(), edit.expected);
    EXPECT_EQ(qint64(photo->fileRef()->creationTime()), edit.expected.toSecsSinceEpoch());
    EXPECT_EQ(file->datePicker()->dateTime(), edit.expected);
  }
  EXPECT_EQ(redraws, 2);
  listener.reset();

  // A file gone behind the program's back takes no date: the reference keeps its time and the
  // picker shows it again.
  QFile::remove(path);
  file->datePicker()->setFocus();
  file->datePicker()->setCurrentSection(QDateTimeEdit::YearSection);
  QTest::keyClick(file->datePicker(), Qt::Key_Up);
  QTest::keyClick(file->datePicker(), Qt::Key_Return);
  settle();
  EXPECT_EQ(qint64(photo->fileRef()->creationTime()), edits[1].expected.toSecsSinceEpoch());
  EXPECT_EQ(file->datePicker()->dateTime(), edits[1].expected);
}

// A turn of the wheel over a field of the panel, as when scrolling it, scrolls the panel: the
// field neither changes nor takes the focus, and the click elsewhere that follows writes nothing
// (the file keeps its date on disk, the photo its effect).
TEST_F(ZPDetailControllerTest, AWheelOverAPanelFieldScrollsThePanelAndChangesNothing) {
  const QDateTime start(QDate(2026, 3, 10), QTime(11, 0, 0));
  auto photo = addDatedPhoto(QStringLiteral("Rome"), QStringLiteral("wheel.jpg"), start);
  const QString path = photo->fileRef()->path();
  photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CISepiaTone"))});
  show(QStringLiteral("Rome"));
  select(photo);
  // A window short enough for the panel to scroll.
  wc->window()->window()->resize(1000, 420);
  settle();
  auto* scroll = detail->view()->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the panel can scroll";

  // The panes are made anew as the panel reloads: each field is looked up when it is used.
  const auto datePicker = [&]() -> QWidget* {
    ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
    return file ? file->datePicker() : nullptr;
  };
  const auto effectSlider = [&]() -> QWidget* {
    ZPDetailEffectVC* effects = pane<ZPDetailEffectVC>(4);
    const QList<QSlider*> sliders =
        effects ? effects->effectView()->controlsView()->findChildren<QSlider*>() : QList<QSlider*>();
    return sliders.value(0);
  };
  const struct {
    const char* name;
    std::function<QWidget*()> field;
    std::function<QVariant(QWidget*)> value;
  } fields[] = {
      {"file pane date", datePicker, [](QWidget* w) { return QVariant(static_cast<QDateTimeEdit*>(w)->dateTime()); }},
      {"effect slider", effectSlider, [](QWidget* w) { return QVariant(static_cast<QSlider*>(w)->value()); }},
  };
  for (const auto& field : fields) {
    SCOPED_TRACE(field.name);
    QWidget* shown = field.field();
    ASSERT_NE(shown, nullptr);
    scroll->ensureWidgetVisible(shown);
    settle();
    const QVariant before = field.value(shown);
    const QString undoBefore = undoTitle();
    const int scrolledBefore = scroll->verticalScrollBar()->value();
    const bool roomBelow = scrolledBefore < scroll->verticalScrollBar()->maximum();
    ASSERT_TRUE(shown->isVisible());
    ASSERT_TRUE(zvtest::turnWheel(shown, roomBelow ? -1 : 1));
    settle();
    EXPECT_EQ(field.value(shown), before);
    EXPECT_FALSE(shown->hasFocus());
    EXPECT_NE(scroll->verticalScrollBar()->value(), scrolledBefore) << "the panel scrolls instead";
    // The next click goes elsewhere: into the thumbnail grid.
    QTest::mouseClick(wc->thumbnailView(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    settle();
    EXPECT_EQ(QFileInfo(path).lastModified(), start);
    EXPECT_EQ(qint64(photo->fileRef()->creationTime()), start.toSecsSinceEpoch());
    EXPECT_EQ(undoTitle(), undoBefore) << "no step was made";
    select(photo);
  }

  // Once the field has the focus, the wheel is the user's deliberate edit of it.
  auto* picker = static_cast<QDateTimeEdit*>(datePicker());
  ASSERT_NE(picker, nullptr);
  scroll->ensureWidgetVisible(picker);
  settle();
  picker->setFocus();
  picker->setCurrentSection(QDateTimeEdit::YearSection);
  settle();
  ASSERT_TRUE(zvtest::turnWheel(picker, 1));
  settle();
  EXPECT_EQ(picker->dateTime(), start.addYears(1));
}

// The map opens only as an http or https address with coordinates of the "%.6f,%.6f" form.
TEST_F(ZPDetailControllerTest, MapAddresses) {
  const struct {
    const char* service;  // null: unset
    const char* coordinates;
    const char* url;  // empty: refused
  } cases[] = {
      {nullptr, "48.856667,2.350833", "https://www.google.com/maps/place/48.856667,2.350833"},
      {nullptr, "-33.870000,-151.210000", "https://www.google.com/maps/place/-33.870000,-151.210000"},
      {"https://maps.example.org/", "1.000000,2.000000", "https://maps.example.org/maps/place/1.000000,2.000000"},
      {"http://example.org", "1.000000,2.000000", "http://example.org/maps/place/1.000000,2.000000"},
      {"javascript:alert(1)//", "1.000000,2.000000", ""},
      {"file:///etc", "1.000000,2.000000", ""},
      {"ftp://example.org", "1.000000,2.000000", ""},
      {"https://example.org?x=", "1.000000,2.000000", ""},
      {"not a url", "1.000000,2.000000", ""},
      {nullptr, "1,2", ""},
      {nullptr, "1.000000,2.000000/../../x", ""},
      {nullptr, "1.000000,2.000000?q", ""},
  };
  for (const auto& c : cases) {
    if (c.service)
      Defaults::standard().setValue(QStringLiteral("zvphoto.mapService"), QString::fromLatin1(c.service));
    else
      Defaults::standard().setValue(QStringLiteral("zvphoto.mapService"), QVariant());
    const QUrl url = ZPDetailMetadataVC::mapUrl(QString::fromLatin1(c.coordinates));
    EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString::fromLatin1(c.url))
        << (c.service ? c.service : "(unset)") << " " << c.coordinates;
  }
}

TEST_F(ZPDetailControllerTest, CropPaneShowsTheCropAndRemovesIt) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("crop.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailCropVC* crop = pane<ZPDetailCropVC>(3);
  EXPECT_EQ(crop->cropSizeField()->text(), QStringLiteral("None"));
  EXPECT_FALSE(crop->uncropButton()->isEnabled());
  photo->setCropRect(QRectF(2, 3, 20.7, 10.2));
  detail->reloadPhoto();
  EXPECT_EQ(crop->cropSizeField()->text(), QStringLiteral("20 x 10"));
  EXPECT_TRUE(crop->uncropButton()->isEnabled());
  crop->uncropButton()->click();
  settle();
  EXPECT_TRUE(photo->cropRect().isEmpty());
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Crop"));
  EXPECT_EQ(crop->cropSizeField()->text(), QStringLiteral("None"));
  wc->undo().undoEdit();
  photo = folder(QStringLiteral("Rome"))->findPhotoByGuid(photo->guid());
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->cropRect(), QRectF(2, 3, 20.7, 10.2));
}

TEST_F(ZPDetailControllerTest, EffectPaneRecordsItsChanges) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("fx.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPEffectView* effects = pane<ZPDetailEffectVC>(4)->effectView();
  EXPECT_EQ(effects->photo(), photo);
  ASSERT_TRUE(effects->recordChange(false));
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Effects"));
  // In the panel's width every button shows its whole title.
  detail->view()->window()->resize(1100, 700);
  settle();
  const QList<QPushButton*> buttons = effects->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(buttons.size(), 4);
  for (QPushButton* b : buttons) {
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    EXPECT_LE(b->geometry().right(), effects->width()) << b->text().toStdString();
  }
}

// The effect pane's Edit… opens the effect sheet on the pane's own library window, for the shown
// photo, and its OK is a step of that window's history; a pane in no library window opens none.
TEST_F(ZPDetailControllerTest, EffectPaneEditOpensTheSheetOnItsWindow) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("edit.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  auto editButton = [](ZPEffectView* view) -> QPushButton* {
    for (QPushButton* b : view->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      if (b->text() == QStringLiteral("Edit…")) return b;
    return nullptr;
  };
  auto openSheets = [] {
    QList<ZPEffectDialog*> sheets;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* sheet = qobject_cast<ZPEffectDialog*>(w); sheet && sheet->isVisible()) sheets << sheet;
    return sheets;
  };
  QPushButton* edit = editButton(pane<ZPDetailEffectVC>(4)->effectView());
  ASSERT_NE(edit, nullptr);
  edit->click();
  settle();
  ASSERT_EQ(openSheets().size(), 1);
  QPointer<ZPEffectDialog> sheet = openSheets().front();
  EXPECT_EQ(sheet->parentWidget(), wc->window());
  EXPECT_EQ(sheet->originalPhoto(), photo);
  // An effect added in the sheet, then OK: the change is a step of the pane's window (OK with
  // nothing changed would be none).
  const QString filter = QStringLiteral("CIColorInvert");
  ASSERT_TRUE(sheet->selectFilter(int(ZPFilterCatalogue::shared().tagForFilter(filter) / 1000), filter));
  settle();
  sheet->addButton()->click();
  settle();
  QPushButton* ok = pushButtonTitled(sheet, QStringLiteral("OK"));
  ASSERT_NE(ok, nullptr);
  ok->click();
  settle();
  EXPECT_FALSE(sheet);
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Effects"));
  ASSERT_EQ(photo->filterDicts().size(), 1u);
  EXPECT_EQ(photo->filterDicts().front().filterName(), filter);

  ZPEffectView loose(wc->library());
  loose.setPhoto(photo);
  loose.show();
  ASSERT_NE(editButton(&loose), nullptr);
  editButton(&loose)->click();
  settle();
  EXPECT_TRUE(openSheets().isEmpty());
}

// An effect section opened in a new session shows its controls whole, however many the photo
// chosen while it was closed has: a session leaves Metadata open and Effects closed (clicks on
// their headers, then Quit); at the next launch a photo is chosen in the grid, then Effects is
// opened and Metadata closed by clicks on their headers. Every slider of the effect pane shows
// at its natural height inside the section, and the section is as tall as the pane wants.
TEST_F(ZPDetailControllerTest, AnEffectSectionOpenedInANewSessionShowsItsSliders) {
  addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/sliders.jpg"));
  show(QStringLiteral("Rome"));
  const auto clickHeader = [this](quint64 level) {
    KXPropertyView* inspector = detail->propertyView();
    QRectF header;
    for (int y = 0; y < inspector->height() && header.isEmpty(); ++y)
      if (inspector->levelForPoint(QPointF(30, y), &header) != qint64(level)) header = QRectF();
    ASSERT_FALSE(header.isEmpty()) << "level " << level << " has a header to click";
    // Scrolled into sight, as a person would.
    if (auto* area = qobject_cast<QScrollArea*>(inspector->parentWidget()->parentWidget()))
      area->ensureVisible(int(header.center().x()), int(header.center().y()));
    QTest::mouseClick(inspector, Qt::LeftButton, {}, header.center().toPoint());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !inspector->isAnimating(); }, 5000));
  };
  constexpr quint64 kMetadata = 2, kEffects = 4;
  ASSERT_FALSE(detail->propertyView()->isLevelOpen(kMetadata));
  ASSERT_TRUE(detail->propertyView()->isLevelOpen(kEffects));
  ASSERT_NO_FATAL_FAILURE(clickHeader(kMetadata));
  ASSERT_NO_FATAL_FAILURE(clickHeader(kEffects));
  ASSERT_TRUE(detail->propertyView()->isLevelOpen(kMetadata));
  ASSERT_FALSE(detail->propertyView()->isLevelOpen(kEffects));
  // The photo added above goes into the catalogue with Ctrl+S.
  wc->library()->setDirty(true);
  controller->orderFront(wc->window());
  settle(20);
  QTest::keyClick(wc->thumbnailView(), Qt::Key_S, Qt::ControlModifier);
  settle(50);
  // What the application's quit signal has the panel do (the end of the event loop, which a test
  // never reaches): its sections' states go into the settings.
  detail->willQuit();
  QTest::keyClick(wc->thumbnailView(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }, 5000));

  // The next launch opens the library where it was, its panel's sections as they were left.
  relaunch();
  wc = windowControllerFor(*controller, path);
  ASSERT_NE(wc, nullptr);
  detail = wc->parts().detail->detailController();
  ASSERT_NE(detail, nullptr);
  KXPropertyView* inspector = detail->propertyView();
  ASSERT_TRUE(inspector->isLevelOpen(kMetadata));
  ASSERT_FALSE(inspector->isLevelOpen(kEffects));
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  ASSERT_EQ(folder(QStringLiteral("Rome"))->photos().size(), 1u);
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ZPDetailEffectVC* effectPane = pane<ZPDetailEffectVC>(int(kEffects));
  ASSERT_NE(effectPane, nullptr);
  ZPEffectView* effects = effectPane->effectView();
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return effects->photo() == folder(QStringLiteral("Rome"))->photos().front() &&
           !effects->controlsView()->findChildren<QSlider*>().isEmpty();
  }));
  ASSERT_NO_FATAL_FAILURE(clickHeader(kEffects));
  ASSERT_NO_FATAL_FAILURE(clickHeader(kMetadata));
  settle(50);
  ASSERT_TRUE(inspector->isLevelOpen(kEffects));
  ASSERT_FALSE(inspector->isLevelOpen(kMetadata));

  QWidget* section = effectPane->parentWidget();
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->isVisible());
  EXPECT_GE(section->height(), effectPane->sizeHint().height()) << "the section is as tall as its pane wants";
  const QList<QSlider*> sliders = effects->controlsView()->findChildren<QSlider*>();
  ASSERT_FALSE(sliders.isEmpty());
  for (QSlider* slider : sliders) {
    SCOPED_TRACE(slider->toolTip().toStdString());
    EXPECT_TRUE(slider->isVisibleTo(section)) << "the slider is shown";
    EXPECT_GE(slider->height(), slider->sizeHint().height()) << "at its natural height";
    const QRect inSection(slider->mapTo(section, QPoint(0, 0)), slider->size());
    EXPECT_TRUE(section->rect().contains(inSection))
        << "inside the section: " << inSection.y() << " + " << inSection.height() << " in " << section->height();
  }
}

// A step of an effect's slider makes the photo's thumbnail stale for good, in the catalogue the
// next launch reads too: with the photo's thumbnail made (its file written, its date in the
// catalogue after Ctrl+S) and the next thumbnail held back, a step of a slider by its key takes
// the file away and Ctrl+S writes a catalogue that dates no thumbnail of the photo. A later step
// touches no thumbnail file and leaves the catalogue so; once the new thumbnail has come, Ctrl+S
// dates its file.
TEST_F(ZPDetailControllerTest, ASliderStepMakesTheThumbnailStaleInTheCatalogueToo) {
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/stale.jpg"));
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  const QString thumbnail = ZPThumbnails::thumbnailPath(*photo);
  ASSERT_FALSE(thumbnail.isEmpty());
  ASSERT_TRUE(zvtest::waitUntil([&] { return photo->thumbnailDate() != 0 && QFile::exists(thumbnail); }));
  // The date the saved catalogue keeps for the photo's thumbnail (0: none), after Ctrl+S.
  const auto savedThumbnailDate = [&]() -> quint64 {
    wc->library()->setDirty(true);
    controller->orderFront(wc->window());
    settle(20);
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
    settle(50);
    const QString text = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    const QRegularExpressionMatch element =
        QRegularExpression(QStringLiteral("<photo [^>]*id=\"%1\"[^>]*>(.*?)</photo>").arg(photo->guid()),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    EXPECT_TRUE(element.hasMatch()) << "the photo is in the catalogue";
    const QRegularExpressionMatch date =
        QRegularExpression(QStringLiteral("<thumb>(\\d+)</thumb>")).match(element.captured(1));
    return date.hasMatch() ? date.captured(1).toULongLong() : 0;
  };
  ASSERT_EQ(savedThumbnailDate(), ZPThumbnailMaker::fileDate(thumbnail));

  ZPEffectView* effects = pane<ZPDetailEffectVC>(4)->effectView();
  ASSERT_TRUE(zvtest::waitUntil(
      [&] { return effects->photo() == photo && !effects->controlsView()->findChildren<QSlider*>().isEmpty(); }));
  QSlider* slider = effects->controlsView()->findChildren<QSlider*>().front();
  struct InjectorReset {
    ~InjectorReset() { KXFileOps::setFaultInjectorForTesting({}); }
  } injectorReset;
  auto removals = std::make_shared<std::atomic<int>>(0);
  KXFileOps::setFaultInjectorForTesting([removals, thumbnail](KXFileOps::Op op, const QString& at, const QString&) {
    if (op == KXFileOps::Op::Remove && at == thumbnail) ++*removals;
    return 0;
  });
  zvtest::JobLatch held("thumbnail", qint64(ZPThumbnails::requestCount()) + 1);
  const auto step = [&] {
    const int before = slider->value();
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_PageUp);
    settle(20);
    ASSERT_NE(slider->value(), before) << "the key moved the slider";
    ASSERT_FALSE(photo->filterDicts().empty()) << "the photo has the effect";
  };
  ASSERT_NO_FATAL_FAILURE(step());
  EXPECT_FALSE(QFile::exists(thumbnail)) << "the thumbnail of the old picture is gone";
  EXPECT_EQ(removals->load(), 1);
  EXPECT_EQ(savedThumbnailDate(), 0u) << "the catalogue still dates a thumbnail of the old picture";

  ASSERT_NO_FATAL_FAILURE(step());
  EXPECT_EQ(removals->load(), 1) << "a later step deleted the thumbnail file again";
  EXPECT_EQ(savedThumbnailDate(), 0u);

  held.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return photo->thumbnailDate() != 0 && QFile::exists(thumbnail); }));
  EXPECT_EQ(savedThumbnailDate(), ZPThumbnailMaker::fileDate(thumbnail));
}

TEST_F(ZPDetailControllerTest, ShowDetailSlidesThePanelAndIsRemembered) {
  QWidget* panel = wc->parts().detail->detailView();
  ASSERT_TRUE(wc->parts().detail->isDetailShown());
  EXPECT_TRUE(panel->isVisible());
  const int splitterWidth = wc->paneSplitter()->width();
  wc->parts().detail->toggleDetail(true);
  EXPECT_TRUE(wc->parts().detail->isDetailSliding());
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().detail->isDetailSliding(); }, 5000));
  settle(20);
  EXPECT_FALSE(wc->parts().detail->isDetailShown());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(wc->paneSplitter()->width(), splitterWidth + panel->width());
  EXPECT_FALSE(Defaults::standard().boolValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true));
  // The View menu's item follows the panel.
  QMenu* view = menuNamed(wc, QStringLiteral("&View"));
  ASSERT_NE(view, nullptr);
  QAction* item = menuItem(view, QStringLiteral("Show Detail"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(wc->validateMenuItem(item));
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().detail->isDetailSliding(); }, 5000));
  settle(20);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(wc->paneSplitter()->width(), splitterWidth);
  EXPECT_EQ(panel->geometry().right(), panel->parentWidget()->width() - 1);
  EXPECT_TRUE(Defaults::standard().boolValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), false));
}

}  // namespace

// A file deleted while the program runs is found lost as soon as its photo is selected, though
// its picture is in the cache: the grid frames it in red and the file pane offers Find….
TEST_F(ZPDetailControllerTest, AFileDeletedWhileShownIsLostOnceItsPhotoIsSelected) {
  auto forum = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/arch.jpg"));
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  auto click = [&](std::uint32_t index) {
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(50);
  };
  click(0);
  ASSERT_EQ(wc->detailPhoto(), forum);
  ASSERT_FALSE(forum->fileRef()->image().isNull());  // in the cache from here on
  click(1);
  ASSERT_TRUE(QFile::remove(forum->fileRef()->path()));

  click(0);
  ASSERT_EQ(wc->detailPhoto(), forum);
  EXPECT_TRUE(forum->isFileLost());
  EXPECT_TRUE(pane<ZPDetailFileVC>(1)->findButton()->isEnabled());
  const QImage shot = grid->grab().toImage();
  const QRectF cell = grid->rectForPicture(0);
  bool red = false;
  const QColor lost = ZPThumbnailView::lostFileColor();
  for (int y = std::max(0, int(cell.top()) - 12); y < int(cell.bottom()) && !red; ++y) {
    const QColor c = shot.pixelColor(int(cell.center().x()), y);
    red = std::abs(c.red() - lost.red()) + std::abs(c.green() - lost.green()) + std::abs(c.blue() - lost.blue()) < 30;
  }
  EXPECT_TRUE(red) << "no lost frame";
}

// File > Save Photo As… over the photo's own file, as a person does it: the real panel offers
// the file's own name in its folder, Return, and Replace in the one question. The new file holds
// the cropped picture and everything the camera wrote (date, model, lens, exposure, GPS,
// keywords), set upright at its new size without the old thumbnail, and keeps the file's date;
// the detail panes show the new file at once.
TEST_F(ZPDetailControllerTest, SavingAPhotoOverItsOwnFileKeepsWhatTheCameraWrote) {
  const QString file = zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/Rome/forum.jpg")), QSize(600, 400),
                                                Qt::darkYellow, 6);
  ASSERT_FALSE(file.isEmpty());
  const QDateTime taken(QDate(2019, 5, 17), QTime(14, 30, 12), Qt::UTC);
  ASSERT_TRUE(ZPFileDates::setFileDate(file, taken, nullptr));
  auto photo = std::make_shared<ZPPhoto>(wc->library());
  photo->setFileRef(wc->library()->fileRefForPath(file));
  folder(QStringLiteral("Rome"))->photos().push_back(photo);
  photo->setCropRect(QRectF(0, 0, 200, 300));
  show(QStringLiteral("Rome"));
  select(photo);
  auto* pixels = pane<ZPDetailFileVC>(1)->findChild<QLabel*>(QStringLiteral("imageSizeField"));
  auto* sizeField = pane<ZPDetailFileVC>(1)->findChild<QLabel*>(QStringLiteral("fileSizeField"));
  ZPDetailMetadataVC* metadata = pane<ZPDetailMetadataVC>(2);
  ASSERT_TRUE(pixels && sizeField && metadata);
  EXPECT_EQ(pixels->text(), QStringLiteral("400 x 600"));
  const auto row = [&](const QString& name) {
    QTableWidget* table = metadata->metadataTable();
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 0) && table->item(r, 0)->text() == name) return table->item(r, 1)->text();
    return QString();
  };
  ASSERT_TRUE(zvtest::waitUntil([&] { return row(QStringLiteral("Pixel size")) == QStringLiteral("600 x 400"); }));

  KXFilePanel::setResponder({});
  RealAlerts realAlerts;
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->directory().absolutePath(), QFileInfo(file).path());
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  EXPECT_EQ(nameField->text(), QStringLiteral("forum.jpg"));
  // One question, the program's own: the file is a photo's of this library.
  QStringList asked;
  {
    AlertClicker replace{QStringLiteral("Replace")};
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(zvtest::waitUntil([&] { return replace.clicked; }, 5000));
    asked << replace.asked;
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImageReader(file).size() == QSize(200, 300); }, 15000));
  settle(50);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked.front().startsWith(QStringLiteral("\"forum.jpg\" already exists."))) << asked.front().toStdString();

  const QMap<QString, QString> written = zvtest::readMetadata(file);
  EXPECT_EQ(written.value("Exif.Image.Make"), zvtest::kCameraMake);
  EXPECT_EQ(written.value("Exif.Image.Model"), zvtest::kCameraModel);
  EXPECT_EQ(written.value("Exif.Photo.LensModel"), zvtest::kCameraLens);
  EXPECT_EQ(written.value("Exif.Photo.DateTimeOriginal"), zvtest::kCameraTaken);
  EXPECT_EQ(written.value("Exif.Photo.ExposureTime"), zvtest::kCameraExposure);
  EXPECT_FALSE(written.value("Exif.GPSInfo.GPSLatitude").isEmpty());
  EXPECT_EQ(written.value("Xmp.dc.subject"), zvtest::kCameraKeyword);
  EXPECT_EQ(written.value("Iptc.Application2.Caption"), zvtest::kCameraCaption);
  EXPECT_EQ(written.value("Exif.Image.Orientation"), "1");
  EXPECT_EQ(written.value("Exif.Photo.PixelXDimension"), "200");
  EXPECT_EQ(written.value("Exif.Photo.PixelYDimension"), "300");
  EXPECT_FALSE(written.contains("thumbnail"));
  // Upright as it was shown, and dated as before.
  EXPECT_EQ(QImageReader(file).size(), QSize(200, 300));
  EXPECT_EQ(ZPFileDates::fileDate(file), taken);
  EXPECT_TRUE(photo->cropRect().isEmpty());

  // The panes show the new file without the photo being selected again.
  EXPECT_TRUE(zvtest::waitUntil([&] { return pixels->text() == QStringLiteral("200 x 300"); }, 5000))
      << pixels->text().toStdString();
  EXPECT_EQ(sizeField->text(), FileSizeString(quint64(QFileInfo(file).size())));
  EXPECT_TRUE(zvtest::waitUntil([&] { return row(QStringLiteral("Pixel size")) == QStringLiteral("200 x 300"); }))
      << row(QStringLiteral("Pixel size")).toStdString();
  EXPECT_EQ(row(QStringLiteral("Lens model")), zvtest::kCameraLens);
}

// Under adwaita-qt's dark style, whose windows that are not active draw their text in the
// disabled colour, a disabled button still looks disabled: in a grab of the library window,
// Find… (the file is there) and Remove Crop (no crop) show their text clearly dimmer than Delete
// and Trash beside them, with the window active and with another window in front of it.
TEST_F(ZPDetailControllerTest, DisabledButtonsLookDisabledUnderTheDarkStyleInAnyWindow) {
  const DetailStyleBack styleBack;
  QStyle* dark = QStyleFactory::create(QStringLiteral("Adwaita-Dark"));
  ASSERT_NE(dark, nullptr) << "adwaita-qt6 provides the style";
  QApplication::setStyle(dark);
  settle();
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum.jpg"));
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailFileVC* file = pane<ZPDetailFileVC>(1);
  ZPDetailCropVC* crop = pane<ZPDetailCropVC>(3);
  ASSERT_TRUE(file && crop);
  QWidget* top = wc->window()->window();
  // The lightest text of a button as the window shows it (light text on a dark button).
  const auto textLightness = [&](const QImage& shot, const QWidget* button) {
    const QRect at(button->mapTo(top, QPoint(0, 0)), button->size());
    int lightest = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x) lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
    return lightest;
  };
  const std::pair<const char*, QWidget*> disabled[] = {
      {"Find…", file->findChild<QPushButton*>(QStringLiteral("findFile"))},
      {"Remove Crop", crop->findChild<QPushButton*>(QStringLiteral("uncrop"))}};
  const std::pair<const char*, QWidget*> enabled[] = {
      {"Delete", file->findChild<QPushButton*>(QStringLiteral("deletePhoto"))},
      {"Trash", file->findChild<QPushButton*>(QStringLiteral("trashFile"))}};
  QWidget front;
  front.resize(200, 100);
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "window active" : "another window in front");
    QWidget* activated = active ? top : &front;
    activated->show();
    activated->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(activated));
    ASSERT_EQ(top->isActiveWindow(), active);
    settle();
    const QImage shot = top->grab().toImage();
    for (const auto& [offName, off] : disabled)
      for (const auto& [onName, on] : enabled) {
        ASSERT_TRUE(off && on && !off->isEnabled() && on->isEnabled());
        EXPECT_GE(textLightness(shot, on) - textLightness(shot, off), 40) << onName << " beside " << offName;
      }
  }
}

// A photo whose file was replaced by a named pipe: choosing it in the grid has its metadata,
// thumbnail, size and picture asked for, which come to nothing, and no worker waits on the pipe
// for them: the next photo chosen shows its metadata, thumbnail and picture as usual.
TEST_F(ZPDetailControllerTest, APhotoWhoseFileIsAPipeHoldsNoWorker) {
  auto piped = addPhoto(QStringLiteral("Rome"), QStringLiteral("piped.jpg"), true);
  auto camera = addPhoto(QStringLiteral("Rome"), QStringLiteral("camera.jpg"), true);
  const QString pipePath = piped->fileRef()->path();
  ASSERT_TRUE(QFile::remove(pipePath));
  // Freed when the test ends, so that a worker stuck on it fails the test instead of hanging it.
  zvtest::FifoGuard pipe(pipePath, std::chrono::minutes(2));
  ASSERT_TRUE(pipe.made());
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  ZPImageView* view = wc->imageView();
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_TRUE(grid && view && meta);

  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ASSERT_EQ(wc->detailPhoto(), piped);
  EXPECT_TRUE(zvtest::waitUntil([&] { return meta->metadata() != nullptr; }, 5000)) << "its metadata never came";
  EXPECT_EQ(meta->metadataTable()->rowCount(), 0);
  settle(100);

  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(1).center().toPoint());
  ASSERT_EQ(wc->detailPhoto(), camera);
  EXPECT_TRUE(zvtest::waitUntil([&] { return meta->metadataTable()->rowCount() > 0; }, 5000))
      << "the metadata pane stayed empty";
  EXPECT_TRUE(zvtest::waitUntil([&] { return !view->isLoading() && !view->displayImage().isNull(); }, 5000))
      << "the next photo's picture never showed";
  EXPECT_TRUE(zvtest::waitUntil([&] { return ZPThumbnails::hasThumbnail(*camera); }, 5000))
      << "the next photo's thumbnail never came";
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld()) << "a worker waited on the pipe";
}

// Another program shortens a photo's file to nothing (rewriting it in place) while the program
// reads what the file holds, and writes it back when done: the metadata pane shows none of it and
// the log says the file changed while it was read; File > Save Photo As… answered in the real
// panel still writes the copy, which goes without the photo's metadata, as the log says. No
// signal ends the program and nothing is lost: the caption typed meanwhile is saved with the
// library.
TEST_F(ZPDetailControllerTest, AFileShortenedWhileItIsReadLosesNothing) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  const QString file =
      zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/Rome/river.jpg")), QSize(600, 400), Qt::darkYellow);
  ASSERT_FALSE(file.isEmpty());
  const QByteArray bytes = zvtest::readFile(file);
  // The other program strikes twice: as the metadata pane first reads the file, and as the save
  // copies its metadata. The program's other reads (a second look once the file is back, the
  // pictures) find the file as it stands then, however the threads happen to be scheduled.
  std::atomic<bool> shortenForPane{true}, shortenForSave{false};
  std::atomic<int> shortened{0};
  ZPMetadataSource::setReadHookForTesting([&](const QString& read) {
    if (read != file) return;
    const bool saving = QThread::currentThread()->objectName() == QLatin1String("zvphoto.save");
    if (!(saving ? shortenForSave : shortenForPane).exchange(false)) return;
    QFile::resize(read, 0);
    ++shortened;
  });
  struct HookBack {
    ~HookBack() { ZPMetadataSource::setReadHookForTesting({}); }
  } hookBack;
  auto photo = std::make_shared<ZPPhoto>(wc->library());
  photo->setFileRef(wc->library()->fileRefForPath(file));
  folder(QStringLiteral("Rome"))->photos().push_back(photo);
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_NE(meta, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadata() != nullptr; }, 5000)) << "its metadata never came";
  EXPECT_EQ(shortened.load(), 1);
  ASSERT_TRUE(zvtest::writeFile(file, bytes));
  EXPECT_EQ(meta->metadataTable()->rowCount(), 0);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  words->captionField()->setFocus();
  QTest::keyClicks(words->captionField(), QStringLiteral("By the river"));
  Q_EMIT words->captionField()->editingFinished();
  ASSERT_EQ(photo->caption(), QStringLiteral("By the river"));

  KXFilePanel::setResponder({});
  RealAlerts realAlerts;
  shortenForSave = true;
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  const QString copy = home.file(QStringLiteral("Pictures/river copy.jpg"));
  zvtest::typeIntoFileChooser(panel, copy);
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImageReader(copy).size() == QSize(600, 400); }, 15000));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 15000));
  EXPECT_EQ(shortened.load(), 2);
  ASSERT_TRUE(zvtest::writeFile(file, bytes));
  EXPECT_FALSE(zvtest::readMetadata(copy).contains(QStringLiteral("Exif.Image.Model")));

  KXLogger::sharedInstance().shutDown();
  const QStringList log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n'));
  EXPECT_EQ(
      log.filter(QStringLiteral("Can't read the metadata of \"%1\": The file changed while it was read").arg(file))
          .size(),
      1)
      << log.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(log.filter(QStringLiteral("The copy \"river copy.jpg\" goes without some of its photo's metadata: the "
                                      "photo's metadata: The file changed while it was read"))
                .size(),
            1)
      << log.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  ASSERT_TRUE(zvtest::waitUntil(
      [&] { return zvtest::readFile(path + QStringLiteral("/Photo.xml")).contains("By the river"); }, 5000));
}

// Another program writes a photo of another length into the file as the metadata pane reads it,
// and puts the file's modification time back (as a write within one tick of the clock leaves
// it): what was weighed of one file is never read from the other. The log says the file changed
// while it was read, whether the new file is longer or shorter (the pane then shows the file as
// it is, read again once the change is found).
TEST_F(ZPDetailControllerTest, AFileOfAnotherLengthWrittenWhileItIsReadWithinOneTickIsNotRead) {
  struct Case {
    const char* name;
    QSize otherSize;
  };
  const Case cases[] = {{"lengthened", QSize(1200, 800)}, {"shortened", QSize(300, 200)}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
    const QString file = zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/Rome/tick-%1.jpg").arg(++number)),
                                                  QSize(600, 400), Qt::darkYellow);
    const QString otherFile = zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/other-%1.jpg").arg(number)),
                                                       c.otherSize, Qt::darkCyan, 6);
    ASSERT_FALSE(file.isEmpty() || otherFile.isEmpty());
    const QByteArray other = zvtest::readFile(otherFile);
    ASSERT_NE(other.size(), QFileInfo(file).size());
    std::atomic<bool> strike{true};
    std::atomic<int> written{0};
    ZPMetadataSource::setReadHookForTesting([&](const QString& read) {
      if (read != file || !strike.exchange(false)) return;
      struct stat before = {};
      if (::stat(QFile::encodeName(read).constData(), &before) != 0) return;
      QFile out(read);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(other) != other.size()) return;
      out.close();
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      if (::utimensat(AT_FDCWD, QFile::encodeName(read).constData(), times, 0) == 0) ++written;
    });
    struct HookBack {
      ~HookBack() { ZPMetadataSource::setReadHookForTesting({}); }
    } hookBack;
    const std::shared_ptr<ZPPhoto> photo = appendPhotoOfFile(wc->library(), folder(QStringLiteral("Rome")), file);
    show(QStringLiteral("Rome"));
    select(photo);
    ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
    ASSERT_NE(meta, nullptr);
    ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadata() != nullptr && meta->photo() == photo; }, 5000))
        << "its metadata never came";
    ASSERT_EQ(written.load(), 1) << "the other program didn't write";
    KXLogger::sharedInstance().shutDown();
    const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Can't read the metadata of \"%1\": The file changed while it was read").arg(file)))
        << log.toStdString();
  }
}

// What the user typed is what the library keeps. A caption with a family emoji (faces joined by
// zero-width joiners) and a Persian word with its zero-width non-joiner, keywords with a soft
// hyphen, direction marks, such a word and a flag made of tag characters, and a folder named with
// a joiner and isolates, each handed over as an input method commits text, are written into
// Photo.xml byte for byte by File > Save, and show as typed once the library is closed and
// opened again.
TEST_F(ZPDetailControllerTest, TypedTextWithJoinersAndMarksIsSavedAndReopenedAsTyped) {
  const QString caption = QString::fromUtf16(
      u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family \u062E\u0627\u0646\u0647\u200C\u0647\u0627");
  const QString keywords = QString::fromUtf16(
      u"co\u00ADop \u200Fright\u200E \u062E\u0627\u0646\u0647\u200C\u0647\u0627 "
      u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");
  // The direction marks at a keyword's edges show nothing and are no part of it.
  QString kept = keywords;
  kept.remove(QChar(0x200F)).remove(QChar(0x200E));
  const QString folderName = QString::fromUtf16(u"Day \U0001F469\u200D\U0001F4BB \u2068note\u2069");
  const auto commit = [](QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
  };
  auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("family.jpg"));
  const QString guid = photo->guid();
  show(QStringLiteral("Rome"));
  select(photo);
  ZPDetailWordsVC* words = detail->wordController();
  ASSERT_NE(words, nullptr);
  for (QLineEdit* field : {words->captionField(), words->keywordField()}) {
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    commit(field, field == words->captionField() ? caption : keywords);
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
  }
  ASSERT_EQ(photo->caption(), caption);
  ASSERT_EQ(photo->keywordList(), kept);
  // The folder is renamed in the navigator, as a person does it.
  ZPOutlineView* outline = wc->outline();
  const QModelIndex row = wc->navigatorModel()->indexForItem(folder(QStringLiteral("Paris")));
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
  QTest::keyClick(outline, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  commit(editor, folderName);
  QTest::keyClick(editor, Qt::Key_Return);
  settle();
  ASSERT_NE(folder(folderName), nullptr);

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  const QString catalogue = path + QStringLiteral("/Photo.xml");
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->isWindowModified(); }, 5000));
  const QByteArray saved = zvtest::readFile(catalogue);
  EXPECT_TRUE(saved.contains(caption.toUtf8())) << saved.toStdString();
  for (const QString& keyword : kept.split(QLatin1Char(' ')))
    EXPECT_TRUE(saved.contains(keyword.toUtf8())) << keyword.toStdString();
  EXPECT_TRUE(saved.contains(folderName.toUtf8()));

  // Closed and opened again: the fields and the navigator show what was typed.
  closeAllWindows();
  open();
  ASSERT_NE(folder(folderName), nullptr);
  ZPFolder* rome = folder(QStringLiteral("Rome"));
  ASSERT_NE(rome, nullptr);
  std::shared_ptr<ZPPhoto> reopened;
  for (const auto& p : rome->photos())
    if (p->guid() == guid) reopened = p;
  ASSERT_NE(reopened, nullptr);
  show(QStringLiteral("Rome"));
  select(reopened);
  words = detail->wordController();
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->captionField()->text().toStdU16String(), caption.toStdU16String());
  EXPECT_EQ(words->keywordField()->text().toStdU16String(), kept.toStdU16String());
  EXPECT_EQ(zvtest::readFile(catalogue), saved) << "opening wrote nothing";
}

// A TIFF of 5,000 pages (a scanner's stack): the grid shows its first page's thumbnail and the
// image view its first page, as its decoders read that page alone; only the metadata read, which
// would go through every page, refuses it (the pane shows no rows and the log says why).
TEST_F(ZPDetailControllerTest, ATiffOfThousandsOfPagesShowsItsFirstPage) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  const QString file = home.file(QStringLiteral("Pictures/stack.tif"));
  ASSERT_TRUE(zvtest::writeTiffPages(file, 5000, 64, 48, qRgb(0, 0, 128)));
  auto photo = std::make_shared<ZPPhoto>(wc->library());
  photo->setFileRef(wc->library()->fileRefForPath(file));
  folder(QStringLiteral("Rome"))->photos().push_back(photo);
  show(QStringLiteral("Rome"));
  ZPThumbnailView* grid = wc->thumbnailView();
  ZPImageView* view = wc->imageView();
  ZPDetailMetadataVC* meta = pane<ZPDetailMetadataVC>(2);
  ASSERT_TRUE(grid && view && meta);
  // Whether a colour is the picture's navy, as drawn (a selected cell tints it a little).
  const auto isNavy = [](const QColor& c) { return c.blue() > 100 && c.red() < 40 && c.green() < 40; };
  // Whether the photo's cell, as the grid draws it, shows the picture.
  const auto cellShowsPicture = [&] {
    const QImage shot = grid->grab(grid->rectForPicture(0).toAlignedRect()).toImage();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (isNavy(shot.pixelColor(x, y))) return true;
    return false;
  };
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ASSERT_EQ(wc->detailPhoto(), photo);
  EXPECT_TRUE(zvtest::waitUntil([&] { return ZPThumbnails::hasThumbnail(*photo) && cellShowsPicture(); }, 5000))
      << "the grid shows no picture of it";
  EXPECT_TRUE(zvtest::waitUntil(
      [&] {
        const QImage shown = view->displayImage();
        return !view->isLoading() && !shown.isNull() && isNavy(shown.pixelColor(shown.width() / 2, shown.height() / 2));
      },
      5000))
      << "the image view shows no picture of it";
  ASSERT_TRUE(zvtest::waitUntil([&] { return meta->metadata() != nullptr; }, 5000)) << "its metadata never came";
  EXPECT_EQ(meta->metadataTable()->rowCount(), 0);
  KXLogger::sharedInstance().shutDown();
  const QStringList lines =
      QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n')).filter(file);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.first().contains(QStringLiteral("Can't read the metadata")) &&
              lines.first().contains(QStringLiteral("go on past 4096")))
      << lines.first().toStdString();
}

// Every effect slider shows its whole handle, under adwaita-qt's dark style (whose handle is
// taller than the usual row) as under Fusion, in the effect pane and, beside its number fields,
// in the effect dialog opened from the pane's Edit… button: in a grab of the controls, each
// slider's drawing is as tall as the same slider drawn with room to spare, and no slider reaches
// into another row's controls.
TEST_F(ZPDetailControllerTest, EffectSlidersShowTheirWholeHandleUnderAnyStyle) {
  const DetailStyleBack styleBack;
  // The rows of a picture in which something is drawn on the colour of its top left corner.
  const auto drawnRows = [](const QImage& picture) {
    const QColor ground = picture.pixelColor(0, 0);
    int first = -1, last = -1;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (std::max({std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                      std::abs(c.blue() - ground.blue())}) > 12) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    return first < 0 ? 0 : last - first + 1;
  };
  const auto checkSliders = [&](QWidget* controls) {
    const QImage shot = controls->grab().toImage();
    const QList<QSlider*> sliders = controls->findChildren<QSlider*>();
    ASSERT_FALSE(sliders.isEmpty());
    for (QSlider* slider : sliders) {
      SCOPED_TRACE(slider->toolTip().toStdString());
      QSlider roomy(Qt::Horizontal);
      roomy.setRange(slider->minimum(), slider->maximum());
      roomy.setValue(slider->value());
      roomy.resize(slider->width(), 100);
      roomy.ensurePolished();
      const int whole = drawnRows(roomy.grab().toImage());
      ASSERT_GT(whole, 0);
      EXPECT_GE(drawnRows(shot.copy(slider->geometry())), whole) << "the handle is cut";
      for (QWidget* other : controls->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The slider's own number field stands beside it on its row.
        const QVariant tag = other->property("tag");
        if (other == slider || !other->isVisible() || (tag.isValid() && tag == slider->property("tag"))) continue;
        EXPECT_FALSE(slider->geometry().intersects(other->geometry()))
            << other->metaObject()->className() << " " << other->toolTip().toStdString();
      }
    }
  };
  show(QStringLiteral("Rome"));
  int round = 0;
  for (const char* styleName : {"Adwaita-Dark", "Fusion"}) {
    SCOPED_TRACE(styleName);
    QStyle* style = QStyleFactory::create(QString::fromLatin1(styleName));
    ASSERT_NE(style, nullptr) << "adwaita-qt6 provides the dark style";
    QApplication::setStyle(style);
    settle();
    // A photo chosen under the style: the pane builds its controls for it.
    auto photo = addPhoto(QStringLiteral("Rome"), QStringLiteral("Rome/forum%1.jpg").arg(++round));
    show(QStringLiteral("Rome"));
    select(photo);
    ZPDetailEffectVC* effectPane = pane<ZPDetailEffectVC>(4);
    ASSERT_NE(effectPane, nullptr);
    ZPEffectView* effects = effectPane->effectView();
    ASSERT_TRUE(zvtest::waitUntil(
        [&] { return effects->photo() == photo && !effects->controlsView()->findChildren<QSlider*>().isEmpty(); }));
    settle(50);
    {
      SCOPED_TRACE("the effect pane");
      checkSliders(effects->controlsView());
    }

    QPushButton* edit = pushButtonTitled(effects, QStringLiteral("Edit…"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ZPEffectDialog* dialog = nullptr;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      dialog = wc->window()->findChild<ZPEffectDialog*>();
      return dialog && dialog->isVisible();
    }));
    QTreeWidgetItem* controlsRow = dialog->filterItem(0, QStringLiteral("CIColorControls"));
    ASSERT_NE(controlsRow, nullptr);
    dialog->effectList()->scrollToItem(controlsRow);
    QTest::mouseClick(dialog->effectList()->viewport(), Qt::LeftButton, {},
                      dialog->effectList()->visualItemRect(controlsRow).center());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !dialog->containerView()->findChildren<QSlider*>().isEmpty(); }));
    settle(50);
    {
      SCOPED_TRACE("the effect dialog");
      checkSliders(dialog->containerView());
    }
    dialog->cancel();
    settle();
  }
}

// A photo's file replaced behind the program's back by something that is not a file (a named
// pipe, or a link to a device) has no size, no date and no picture of its own: once the photo is
// chosen again in the grid the file pane says "Unknown" for its sizes, instead of the old file's,
// and offers no date to change; the date of what the link leads to is never shown as the photo's,
// and the pipe keeps its own date. The grid no longer shows the old picture's thumbnail, and its
// thumbnail file goes, so that no later launch shows it either.
TEST_F(ZPDetailControllerTest, AFileReplacedByWhatIsNoFileShowsNothingOfTheOldOne) {
  const QDateTime date(QDate(2016, 8, 9), QTime(10, 11, 12));
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a link to a device");
    folder(QStringLiteral("Rome"))->photos().clear();
    auto photo =
        addDatedPhoto(QStringLiteral("Rome"), pipe ? QStringLiteral("piped.jpg") : QStringLiteral("zero.jpg"), date);
    addPhoto(QStringLiteral("Rome"), QStringLiteral("other.jpg"));
    const QString file = photo->fileRef()->path();
    show(QStringLiteral("Rome"));
    ZPThumbnailView* grid = wc->thumbnailView();
    const auto click = [&](std::uint32_t index) {
      QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
      settle(50);
    };
    ZPDetailFileVC* filePane = pane<ZPDetailFileVC>(1);
    ASSERT_NE(filePane, nullptr);
    // Whether the photo's cell, as the grid draws it, shows any of the dark green picture.
    const auto cellShowsPicture = [&] {
      const QRect cell = grid->rectForPicture(0).toAlignedRect();
      const QImage shot = grid->grab(cell).toImage();
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          if (c.green() > 90 && c.green() < 160 && c.red() < 40 && c.blue() < 40) return true;
        }
      return false;
    };
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_NE(filePane->fileSizeField()->text(), QStringLiteral("Unknown"));
    ASSERT_FALSE(filePane->datePicker()->isHidden());
    ASSERT_TRUE(zvtest::waitUntil([&] { return filePane->imageSizeField()->text() == QStringLiteral("48 x 32"); }));
    ASSERT_TRUE(zvtest::waitUntil([&] { return photo->thumbnailDate() != 0 && cellShowsPicture(); }, 5000));
    const QString thumbnailFile = ZPThumbnails::thumbnailPath(*photo);
    ASSERT_TRUE(QFileInfo::exists(thumbnailFile));
    click(1);
    ASSERT_TRUE(QFile::remove(file));
    std::optional<zvtest::FifoGuard> fifo;
    if (pipe) {
      fifo.emplace(file, std::chrono::minutes(2));
      ASSERT_TRUE(fifo->made());
    } else {
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
    }
    const QDateTime itsOwn = QFileInfo(file).lastModified();
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    EXPECT_EQ(filePane->fileSizeField()->text(), QStringLiteral("Unknown"));
    EXPECT_TRUE(filePane->datePicker()->isHidden())
        << "a date offered: " << filePane->datePicker()->dateTime().toString().toStdString();
    EXPECT_FALSE(filePane->unknownDateLabel()->isHidden());
    EXPECT_EQ(photo->fileRef()->creationTime(), 0.0);
    EXPECT_EQ(QFileInfo(file).lastModified(), itsOwn);
    EXPECT_TRUE(zvtest::waitUntil([&] { return filePane->imageSizeField()->text() == QStringLiteral("Unknown"); }))
        << "pixels: " << filePane->imageSizeField()->text().toStdString();
    settle(100);
    EXPECT_FALSE(cellShowsPicture()) << "the grid shows the old picture";
    EXPECT_FALSE(QFileInfo::exists(thumbnailFile));
    if (fifo) fifo->free();
    click(1);
  }
}
