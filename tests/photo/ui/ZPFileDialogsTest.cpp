// The rename and date sheets on a library window, driven as a person would.

#include "Defaults.h"
#include "FileDates.h"
#include "KXDocumentWindow.h"
#include "KXUndoManager.h"
#include "WheelDriver.h"
#include "ZPDateDialog.h"
#include "ZPFileRef.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPRealAlerts.h"
#include "ZPRenameDialog.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowUndo.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

using namespace zpuitest;

namespace {

QDateTime fileDialogsLocal(int y, int mo, int d, int h = 10, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// The Trips library open in a window, its folder Rome showing photos of real files in
// ~/Pictures/Trip (each file holds its own first name), all dated 15 March 2004, 10:00.
class FileDialogsTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    pictures = home.file(QStringLiteral("Pictures/Trip"));
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}) addPhoto(QString::fromLatin1(name));
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(rome()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
    ASSERT_EQ(wc->shownFolder(), rome());
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  ZPFolder* rome() const { return static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get()); }
  QString file(const QString& name) const { return pictures + QLatin1Char('/') + name; }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& name, bool onDisk = true) {
    if (onDisk) {
      EXPECT_TRUE(zvtest::writeFile(file(name), name.toUtf8()));
      EXPECT_TRUE(FileDates::setCreationDate(file(name), fileDialogsLocal(2004, 3, 15)));
    }
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file(name)));
    rome()->photos().push_back(photo);
    wc->thumbnailView()->reloadData();
    return photo;
  }
  void selectPhotos(std::initializer_list<std::uint32_t> indexes) {
    wc->thumbnailView()->selectIndexes(KXPictureCollection::IndexSet(indexes));
  }
  QAction* command(const QString& title) {
    QMenu* menu = menuNamed(wc, QStringLiteral("&Photos"));
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    return menuItem(menu, title);
  }
  template <typename Dialog>
  Dialog* openDialog(const QString& title) {
    QAction* action = command(title);
    if (!action || !action->isEnabled()) return nullptr;
    action->trigger();
    settle();
    return wc->window()->findChild<Dialog*>();
  }
  // What a file holds, less the first bytes of an image format (pngHead) written before it.
  QString text(const QString& name) const {
    QByteArray content = zvtest::readFile(file(name));
    if (content.startsWith(pngHead())) content.remove(0, pngHead().size());
    return QString::fromUtf8(content);
  }
  static QByteArray pngHead() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }
  // A real picture file of the format, under the name.
  std::shared_ptr<ZPPhoto> addPicture(const QString& name, const char* format) {
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    EXPECT_TRUE(picture.save(file(name), format));
    return addPhoto(name, false);
  }
  // Adjust Dates for the selected photos, with the year, month and day typed into the sheet's
  // fields as a person does and OK clicked.
  void adjustDates(const char* year, const char* month, const char* day) {
    auto* dialog = openDialog<ZPDateAdjustDialog>(QStringLiteral("Adjust Dates…"));
    ASSERT_NE(dialog, nullptr);
    const std::pair<int, const char*> typed[] = {
        {ZPFileDates::kYear, year}, {ZPFileDates::kMonth, month}, {ZPFileDates::kDay, day}};
    for (const auto& [f, text] : typed) {
      QLineEdit* field = dialog->field(f);
      field->setFocus();
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Backspace);
      QTest::keyClicks(field, QString::fromLatin1(text));
    }
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settle();
  }
  // The rename sheet for the selected photos with "Change the extension to" chosen by a click
  // and the extension typed.
  ZPRenameDialog* renameToExtension(const QString& typed) {
    auto* dialog = openDialog<ZPRenameDialog>(QStringLiteral("Rename Files…"));
    if (!dialog) return nullptr;
    QTest::mouseClick(dialog->styleOptions()->button(2), Qt::LeftButton);
    QLineEdit* field = dialog->extensionField();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    return dialog;
  }

  ZPWindowController* wc = nullptr;
  QString pictures;
};

}  // namespace

TEST_F(FileDialogsTest, CommandsNeedSelectedPhotosAndAnUnlockedLibrary) {
  wc->thumbnailView()->selection.clear();
  EXPECT_FALSE(command(QStringLiteral("Rename Files…"))->isEnabled());
  EXPECT_FALSE(command(QStringLiteral("Adjust Dates…"))->isEnabled());
  selectPhotos({1});
  EXPECT_TRUE(command(QStringLiteral("Rename Files…"))->isEnabled());
  EXPECT_TRUE(command(QStringLiteral("Adjust Dates…"))->isEnabled());
  EXPECT_FALSE(command(QStringLiteral("Date Series…"))->isEnabled()) << "a series needs two photos";
  selectPhotos({0, 1});
  EXPECT_TRUE(command(QStringLiteral("Date Series…"))->isEnabled());
  wc->library()->setLocked(true);
  EXPECT_FALSE(command(QStringLiteral("Rename Files…"))->isEnabled());
  EXPECT_FALSE(command(QStringLiteral("Date Series…"))->isEnabled());
  wc->library()->setLocked(false);
  // Only lost files selected: no sheet opens.
  addPhoto(QStringLiteral("gone.jpg"), false);
  selectPhotos({3});
  EXPECT_EQ(ZPRenameDialog::performRenameForWindow(wc), nullptr);
}

TEST_F(FileDialogsTest, RenameSheetNumbersTheFilesAndTheReferencesFollow) {
  selectPhotos({0, 2});
  int thumbnailPosts = 0;
  auto listener = std::make_unique<QObject>();
  QObject::connect(wc->library()->notifier(), &ZPLibraryNotifier::thumbnailChanged, listener.get(),
                   [&] { ++thumbnailPosts; });
  auto* dialog = openDialog<ZPRenameDialog>(QStringLiteral("Rename Files…"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->oldPrefixField()->text(), QStringLiteral("IMG")) << "the first file's name up to '_'";
  EXPECT_EQ(dialog->extensionField()->text(), QStringLiteral("jpg"));
  EXPECT_EQ(dialog->styleOptions()->checkedId(), 0);

  dialog->styleOptions()->button(3)->click();
  EXPECT_TRUE(dialog->prefixField()->isEnabled());
  EXPECT_FALSE(dialog->oldPrefixField()->isEnabled());
  dialog->prefixField()->setText(QStringLiteral("Rome/"));
  Q_EMIT dialog->prefixField()->textEdited(dialog->prefixField()->text());
  EXPECT_FALSE(dialog->okButton()->isEnabled()) << "a \"/\" makes no plain name";
  dialog->prefixField()->setText(QStringLiteral("IMG_"));
  Q_EMIT dialog->prefixField()->textEdited(dialog->prefixField()->text());
  EXPECT_TRUE(dialog->okButton()->isEnabled());
  dialog->okButton()->click();
  settle();

  EXPECT_EQ(text(QStringLiteral("IMG_0004.jpg")), QStringLiteral("IMG_0001.jpg"));
  EXPECT_EQ(text(QStringLiteral("IMG_0005.jpg")), QStringLiteral("IMG_0003.jpg"));
  EXPECT_EQ(text(QStringLiteral("IMG_0002.jpg")), QStringLiteral("IMG_0002.jpg"));
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("IMG_0001.jpg"))));
  EXPECT_EQ(rome()->photos()[0]->fileRef()->path(), file(QStringLiteral("IMG_0004.jpg")));
  EXPECT_EQ(rome()->photos()[2]->fileRef()->path(), file(QStringLiteral("IMG_0005.jpg")));
  EXPECT_EQ(thumbnailPosts, 2);
  EXPECT_TRUE(wc->library()->isDirty());
  QString title;
  EXPECT_FALSE(wc->undo().manager()->validateState(true, &title)) << "renames make no undo step";
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("zvphoto.rd.style"), -1), 3);
  EXPECT_EQ(Defaults::standard().stringValue(QStringLiteral("zvphoto.rd.prefix")), QStringLiteral("IMG_"));
  EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("zvphoto.rd.new"))) << "empty fields are removed";
  EXPECT_EQ(wc->window()->findChild<ZPRenameDialog*>(), nullptr) << "the sheet closed";
  listener.reset();

  // The next rename starts from the stored choices.
  selectPhotos({1});
  dialog = openDialog<ZPRenameDialog>(QStringLiteral("Rename Files…"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->styleOptions()->checkedId(), 3);
  EXPECT_EQ(dialog->prefixField()->text(), QStringLiteral("IMG_"));
  dialog->cancel();
  settle();
  EXPECT_EQ(text(QStringLiteral("IMG_0002.jpg")), QStringLiteral("IMG_0002.jpg"));
}

TEST_F(FileDialogsTest, ARenameIntoATakenNameStopsWithTheAlertAndKeepsBothFiles) {
  // PNG pictures under ".jpg" names: the new extension names what they hold.
  for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"})
    ASSERT_TRUE(zvtest::writeFile(file(QString::fromLatin1(name)), pngHead() + name));
  ASSERT_TRUE(zvtest::writeFile(file(QStringLiteral("IMG_0002.png")), "in the way"));
  selectPhotos({0, 1, 2});
  auto* dialog = openDialog<ZPRenameDialog>(QStringLiteral("Rename Files…"));
  ASSERT_NE(dialog, nullptr);
  dialog->styleOptions()->button(2)->click();
  dialog->extensionField()->setText(QStringLiteral("png"));
  Q_EMIT dialog->extensionField()->textEdited(QStringLiteral("png"));
  dialog->okButton()->click();
  settle();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("Rename failed. | I can't rename \"") + file("IMG_0002.jpg") +
                                        QStringLiteral("\" to \"") + file("IMG_0002.png") + QStringLiteral("\". ")))
      << alerts.front().toStdString();
  // It says what it did before it stopped, and what it left.
  EXPECT_TRUE(
      alerts.front().endsWith(QStringLiteral("\n\nRenamed before it: \"IMG_0001.jpg\".\n\n"
                                             "Not renamed: \"IMG_0002.jpg\", \"IMG_0003.jpg\".")))
      << alerts.front().toStdString();
  EXPECT_EQ(text(QStringLiteral("IMG_0001.png")), QStringLiteral("IMG_0001.jpg")) << "renamed before the failure";
  EXPECT_EQ(text(QStringLiteral("IMG_0002.jpg")), QStringLiteral("IMG_0002.jpg"));
  EXPECT_EQ(text(QStringLiteral("IMG_0002.png")), QStringLiteral("in the way"));
  EXPECT_EQ(text(QStringLiteral("IMG_0003.jpg")), QStringLiteral("IMG_0003.jpg")) << "the run stopped";
  EXPECT_TRUE(wc->library()->isDirty()) << "one file moved";
}

// Rename Files of b.jpg onto a.jpg, typed into the real sheet, where a.jpg is taken: by another
// name of the same file (a hard link, which the system would "rename" onto without a change),
// by a link to it, or by another file. Each is refused with the alert saying the name is taken;
// both names stay on disk as they were, and each photo keeps its own name.
TEST_F(FileDialogsTest, ARenameOntoATakenNameIsRefusedWhatEverHoldsIt) {
  const struct {
    const char* what;
    int kind;  // 0 a hard link of b.jpg, 1 a link to b.jpg, 2 another file
  } cases[] = {{"a hard link of the same file", 0}, {"a link to the file", 1}, {"another file", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rome()->photos().clear();
    for (const char* name : {"a.jpg", "b.jpg"}) QFile::remove(file(QString::fromLatin1(name)));
    const std::shared_ptr<ZPPhoto> b = addPhoto(QStringLiteral("b.jpg"));
    if (c.kind == 0) {
      ASSERT_EQ(::link(QFile::encodeName(file(QStringLiteral("b.jpg"))).constData(),
                       QFile::encodeName(file(QStringLiteral("a.jpg"))).constData()),
                0);
    } else if (c.kind == 1) {
      ASSERT_TRUE(QFile::link(QStringLiteral("b.jpg"), file(QStringLiteral("a.jpg"))));
    } else {
      ASSERT_TRUE(zvtest::writeFile(file(QStringLiteral("a.jpg")), "a.jpg"));
    }
    const std::shared_ptr<ZPPhoto> a = addPhoto(QStringLiteral("a.jpg"), false);
    ASSERT_NE(a->fileRef(), b->fileRef());
    const bool aWasLink = QFileInfo(file(QStringLiteral("a.jpg"))).isSymLink();
    alerts.clear();
    selectPhotos({0});
    auto* dialog = openDialog<ZPRenameDialog>(QStringLiteral("Rename Files…"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->styleOptions()->button(0), Qt::LeftButton);
    for (const auto& [field, typed] : {std::pair{dialog->oldPrefixField(), QStringLiteral("b")},
                                       std::pair{dialog->newPrefixField(), QStringLiteral("a")}}) {
      field->setFocus();
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Backspace);
      QTest::keyClicks(field, typed);
    }
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front(), QStringLiteral("Rename failed. | I can't rename \"%1\" to \"%2\". An item with that name "
                                             "already exists.\n\nNot renamed: \"b.jpg\".")
                                  .arg(file(QStringLiteral("b.jpg")), file(QStringLiteral("a.jpg"))));
    EXPECT_EQ(text(QStringLiteral("b.jpg")), QStringLiteral("b.jpg"));
    EXPECT_EQ(text(QStringLiteral("a.jpg")), c.kind == 2 ? QStringLiteral("a.jpg") : QStringLiteral("b.jpg"));
    EXPECT_EQ(QFileInfo(file(QStringLiteral("a.jpg"))).isSymLink(), aWasLink);
    EXPECT_EQ(b->fileRef()->path(), file(QStringLiteral("b.jpg")));
    EXPECT_EQ(a->fileRef()->path(), file(QStringLiteral("a.jpg")));
    EXPECT_FALSE(wc->library()->isDirty()) << "nothing was renamed";
  }
}

// "Change the extension to", typed into the real sheet. On a file system where case matters "JPG"
// and "jpg" are two extensions: the files are renamed. A PNG never becomes ".jpg": it keeps its
// name, the others are renamed, and the alert names it. The photos follow their files.
TEST_F(FileDialogsTest, ANewExtensionCountsItsLettersAndNamesOnlyFilesOfItsFormat) {
  RealAlerts real;
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // name, format written
    std::vector<const char*> after;                          // each file's name afterwards
    const char* alert;                                       // what the alert says, if any
  } cases[] = {
      {"only the letters' case",
       {{"DSC_0001.JPG", "JPG"}, {"DSC_0002.JPG", "JPG"}},
       {"DSC_0001.jpg", "DSC_0002.jpg"},
       nullptr},
      {"a file of another format",
       {{"drawing.png", "PNG"}, {"photo.jpeg", "JPG"}},
       {"drawing.png", "photo.jpg"},
       "Some files were not renamed. | Left as they are, because their content is not of the format \"jpg\" names: "
       "\"drawing.png\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<ZPPhoto>> photos;
    std::vector<QByteArray> bytes;
    KXPictureCollection::IndexSet indexes;
    for (const auto& [name, format] : c.files) {
      indexes.insert(std::uint32_t(rome()->photos().size()));
      photos.push_back(addPicture(QString::fromLatin1(name), format));
      bytes.push_back(zvtest::readFile(file(QString::fromLatin1(name))));
    }
    wc->thumbnailView()->selectIndexes(indexes);
    wc->library()->setDirty(false);
    ZPRenameDialog* dialog = renameToExtension(QStringLiteral("jpg"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    AlertClicker answer{QStringLiteral("OK")};
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    if (c.alert) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000));
    }
    settle(50);
    EXPECT_EQ(answer.asked.toStdString(), c.alert ? c.alert : "");
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const QString now = file(QString::fromLatin1(c.after[i]));
      EXPECT_EQ(photos[i]->fileRef()->path(), now);
      EXPECT_EQ(zvtest::readFile(now), bytes[i]) << c.after[i];
      EXPECT_EQ(QDir(pictures).entryList({QFileInfo(now).completeBaseName() + QStringLiteral(".*")}, QDir::Files),
                QStringList{QFileInfo(now).fileName()})
          << "one name for the file";
    }
    EXPECT_TRUE(wc->library()->isDirty());
    EXPECT_EQ(wc->window()->findChild<ZPRenameDialog*>(), nullptr) << "the sheet closed";
  }
}

TEST_F(FileDialogsTest, AdjustSheetRefusesABadFieldThenSetsTheDatesAndListsWhatItCouldNotChange) {
  addPhoto(QStringLiteral("gone.jpg"), false);
  selectPhotos({0, 1, 3});
  auto* dialog = openDialog<ZPDateAdjustDialog>(QStringLiteral("Adjust Dates…"));
  ASSERT_NE(dialog, nullptr);
  for (int f = 0; f < ZPFileDates::kFieldCount; ++f) EXPECT_EQ(dialog->field(f)->text(), QStringLiteral("+0"));
  dialog->field(ZPFileDates::kYear)->setText(QStringLiteral("2010"));
  dialog->field(ZPFileDates::kMonth)->setText(QStringLiteral("+1"));
  dialog->field(ZPFileDates::kDay)->setText(QStringLiteral("1a"));
  dialog->okButton()->click();
  settle();
  EXPECT_EQ(alerts, QStringList({"Bad adjustment value. | The value of this field can't be used. Please specify a new "
                                 "value."}));
  EXPECT_TRUE(dialog->isVisible()) << "the sheet stays for a new value";
  EXPECT_EQ(dialog->focusWidget(), dialog->field(ZPFileDates::kDay));
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0001.jpg"))), fileDialogsLocal(2004, 3, 15));

  alerts.clear();
  dialog->field(ZPFileDates::kDay)->setText(QStringLiteral("+0"));
  dialog->field(ZPFileDates::kMinute)->setText(QStringLiteral("+30"));
  dialog->okButton()->click();
  settle();
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0001.jpg"))), fileDialogsLocal(2010, 4, 15, 10, 30));
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0002.jpg"))), fileDialogsLocal(2010, 4, 15, 10, 30));
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0003.jpg"))), fileDialogsLocal(2004, 3, 15))
      << "not selected";
  EXPECT_EQ(rome()->photos()[0]->fileRef()->creationTime(),
            double(fileDialogsLocal(2010, 4, 15, 10, 30).toSecsSinceEpoch()));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("One date wasn't changed. | ")));
  EXPECT_TRUE(alerts.front().endsWith(file(QStringLiteral("gone.jpg"))));
  EXPECT_EQ(wc->window()->findChild<ZPDateAdjustDialog*>(), nullptr);
}

// A day the month hasn't, typed into the real sheet, is the month's last day, whether the month
// was typed or the file's own: the file lands in the month asked for, and nothing is refused.
// Years and months moved land on the day typed when the month they land in has it, whatever the
// month they started from.
TEST_F(FileDialogsTest, ADayPastTheMonthsEndIsItsLastDay) {
  const struct {
    const char* name;
    QDateTime before;
    const char* year;
    const char* month;
    const char* day;
    QDateTime after;
  } cases[] = {
      {"31 February of a leap year", fileDialogsLocal(2004, 3, 15), "+0", "2", "31", fileDialogsLocal(2004, 2, 29)},
      {"30 February of another year", fileDialogsLocal(2004, 3, 15), "2010", "2", "30", fileDialogsLocal(2010, 2, 28)},
      {"31 April", fileDialogsLocal(2004, 3, 15), "+0", "4", "31", fileDialogsLocal(2004, 4, 30)},
      {"31 of the file's own month", fileDialogsLocal(2004, 3, 15), "+0", "+0", "31", fileDialogsLocal(2004, 3, 31)},
      {"31, then a month on", fileDialogsLocal(2004, 3, 15), "2005", "+1", "31", fileDialogsLocal(2005, 4, 30)},
      {"30, a month on from February", fileDialogsLocal(2010, 2, 15), "+0", "+1", "30", fileDialogsLocal(2010, 3, 30)},
      {"29, a year on into a leap year", fileDialogsLocal(2003, 2, 10), "+1", "+0", "29",
       fileDialogsLocal(2004, 2, 29)},
      {"31, two months on from December", fileDialogsLocal(2010, 12, 15), "+0", "+2", "31",
       fileDialogsLocal(2011, 2, 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FileDates::setCreationDate(file(QStringLiteral("IMG_0001.jpg")), c.before));
    selectPhotos({0});
    adjustDates(c.year, c.month, c.day);
    EXPECT_EQ(alerts, QStringList());
    EXPECT_EQ(wc->window()->findChild<ZPDateAdjustDialog*>(), nullptr) << "the sheet closed";
    EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0001.jpg"))), c.after);
    EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0002.jpg"))), fileDialogsLocal(2004, 3, 15))
        << "not selected";
    alerts.clear();
  }
}

// A turn of the wheel over the sheet's unit pop-up changes nothing unless the pop-up has the
// keyboard focus: the step the dates are changed by is only what the user chose.
TEST_F(FileDialogsTest, SeriesSheetUnitTakesTheWheelOnlyWithTheFocus) {
  selectPhotos({0, 1, 2});
  auto* dialog = openDialog<ZPDateSeriesDialog>(QStringLiteral("Date Series…"));
  ASSERT_NE(dialog, nullptr);
  QComboBox* unit = dialog->unitChooser();
  unit->setCurrentIndex(1);
  settle();
  ASSERT_TRUE(unit->isVisible());
  ASSERT_TRUE(zvtest::turnWheel(unit, -1));
  settle();
  EXPECT_EQ(unit->currentIndex(), 1);
  EXPECT_FALSE(unit->hasFocus());
  // Reached with Tab from the step field, it is the user's to turn.
  dialog->incrementField()->setFocus();
  QTest::keyClick(dialog->incrementField(), Qt::Key_Tab);
  settle();
  ASSERT_TRUE(unit->hasFocus());
  ASSERT_TRUE(zvtest::turnWheel(unit, -1));
  settle();
  EXPECT_EQ(unit->currentIndex(), 2);
  dialog->close();
  settle();
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0002.jpg"))), fileDialogsLocal(2004, 3, 15));
}

TEST_F(FileDialogsTest, SeriesSheetStepsFromTheFirstDateAndRefusesLeavingTheYears) {
  ASSERT_TRUE(FileDates::setCreationDate(file(QStringLiteral("IMG_0001.jpg")), fileDialogsLocal(2004, 3, 15, 9)));
  selectPhotos({0, 1, 2});
  auto* dialog = openDialog<ZPDateSeriesDialog>(QStringLiteral("Date Series…"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->incrementField()->text(), QStringLiteral("1")) << "no stored step gives 1";
  dialog->unitChooser()->setCurrentIndex(3);
  dialog->incrementField()->setText(QStringLiteral("99999999999999999999"));
  dialog->okButton()->click();
  settle();
  EXPECT_EQ(alerts.size(), 1);
  alerts.clear();
  dialog->incrementField()->setText(QStringLiteral("40000"));  // 40,000 days: beyond 2200
  dialog->okButton()->click();
  settle();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("The dates would be out of range.")));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0002.jpg"))), fileDialogsLocal(2004, 3, 15))
      << "refused before any file changed";

  alerts.clear();
  dialog->unitChooser()->setCurrentIndex(2);
  dialog->incrementField()->setText(QStringLiteral("2"));
  dialog->okButton()->click();
  settle();
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0001.jpg"))), fileDialogsLocal(2004, 3, 15, 9));
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0002.jpg"))), fileDialogsLocal(2004, 3, 15, 11));
  EXPECT_EQ(FileDates::creationDate(file(QStringLiteral("IMG_0003.jpg"))), fileDialogsLocal(2004, 3, 15, 13));
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("zvphoto.dsd.what"), -1), 2);
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("zvphoto.dsd.howMuch"), -1), 2);
  QString title;
  EXPECT_FALSE(wc->undo().manager()->validateState(true, &title)) << "date changes make no undo step";

  // The next series starts from the stored unit and step.
  dialog = openDialog<ZPDateSeriesDialog>(QStringLiteral("Date Series…"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->whatToChange(), 2u);
  EXPECT_EQ(dialog->incrementField()->text(), QStringLiteral("2"));
  dialog->cancel();
}

// Every selected photo has its place in the series, also one whose file is lost: the photos
// after it keep their step, and a lost first photo still starts the series with the date its
// reference remembers (or the date the series reaches back to from the first file known).
TEST_F(FileDialogsTest, SeriesCountsLostPhotosAndStartsFromTheFirst) {
  const struct {
    const char* names[3];
    bool onDisk[3];
    QDateTime remembered;   // of the first photo's reference, when valid
    QDateTime firstOnDisk;  // the date of the first file on disk
    QDateTime expected[3];  // invalid: not changed
  } cases[] = {
      {{"a.jpg", "lostB.jpg", "c.jpg"},
       {true, false, true},
       {},
       fileDialogsLocal(2004, 3, 15, 9),
       {fileDialogsLocal(2004, 3, 15, 9), {}, fileDialogsLocal(2004, 3, 15, 13)}},
      {{"lostA.jpg", "e.jpg", "f.jpg"},
       {false, true, true},
       fileDialogsLocal(2004, 3, 15, 8),
       fileDialogsLocal(2004, 3, 15, 10),
       {{}, fileDialogsLocal(2004, 3, 15, 10), fileDialogsLocal(2004, 3, 15, 12)}},
      {{"lostG.jpg", "h.jpg", "i.jpg"},
       {false, true, true},
       {},
       fileDialogsLocal(2004, 3, 15, 9),
       {{}, fileDialogsLocal(2004, 3, 15, 9), fileDialogsLocal(2004, 3, 15, 11)}},
  };
  for (const auto& c : cases) {
    const std::uint32_t first = std::uint32_t(rome()->photos().size());
    std::vector<std::shared_ptr<ZPPhoto>> photos;
    for (int i = 0; i < 3; ++i) photos.push_back(addPhoto(QString::fromLatin1(c.names[i]), c.onDisk[i]));
    if (c.remembered.isValid()) photos[0]->fileRef()->setCreationTime(double(c.remembered.toSecsSinceEpoch()));
    for (int i = 0; i < 3; ++i) {
      if (!c.onDisk[i]) continue;
      ASSERT_TRUE(FileDates::setCreationDate(file(QString::fromLatin1(c.names[i])), c.firstOnDisk));
      break;
    }
    selectPhotos({first, first + 1, first + 2});
    alerts.clear();
    auto* dialog = openDialog<ZPDateSeriesDialog>(QStringLiteral("Date Series…"));
    ASSERT_NE(dialog, nullptr) << c.names[0];
    dialog->unitChooser()->setCurrentIndex(2);
    dialog->incrementField()->setText(QStringLiteral("2"));
    dialog->okButton()->click();
    settle();
    for (int i = 0; i < 3; ++i) {
      if (!c.expected[i].isValid()) continue;
      EXPECT_EQ(FileDates::creationDate(file(QString::fromLatin1(c.names[i]))), c.expected[i]) << c.names[i];
    }
    ASSERT_EQ(alerts.size(), 1) << c.names[0];
    EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("One date wasn't changed. | "))) << c.names[0];
    EXPECT_EQ(wc->window()->findChild<ZPDateSeriesDialog*>(), nullptr);
  }
}
