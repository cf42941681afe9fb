#include "AlertKeys.h"
#include "CameraPhoto.h"
#include "Defaults.h"
#include "FileChooserDriver.h"
#include "JobLatch.h"
#include "KXFilePanel.h"
#include "KXJobProgress.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXPropertyView.h"
#include "ZPDetailController.h"
#include "ZPDetailEffectVC.h"
#include "ZPDetailFileVC.h"
#include "ZPDetailMetadataVC.h"
#include "ZPDisplayImages.h"
#include "ZPEffectDialog.h"
#include "ZPEffectView.h"
#include "ZPFileDates.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPImageView.h"
#include "ZPOrphanDialog.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPRealAlerts.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowSave.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// Red up to x = 20, blue beyond: inverted once, the file is cyan there; twice, red again.
constexpr QSize kSavePictureSize(60, 40);

bool saveTestSameColour(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// A library window showing the Rome folder, saving in PNG (the pixels come back as written)
// through the real Save Photo As panel, its questions answered Replace.
class ZPWindowSaveTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    // The detail panel shows the photo's panes: the effect pane's Edit… and the file pane.
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    Defaults::standard().setValue(QStringLiteral("zvphoto.detailOpen"), QVariant());
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    ZPAppSettings::setSaveFormat(2);
    ZPAppSettings::setSaveSizeOption(0);
    KXFilePanel::setResponder({});
    alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    ASSERT_NE(rome, nullptr);
  }
  void TearDown() override {
    closeAllWindows();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
  }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& name) {
    return appendPhotoOfFile(wc->library(), rome,
                             writeHalvesPng(home.file(QStringLiteral("pictures/") + name), kSavePictureSize, 20));
  }
  void show(const std::set<std::uint32_t>& selection) {
    wc->resetList(rome);
    wc->thumbnailView()->selectIndexes(selection);
    settle(20);
  }
  // File > Save Photo As… answered in the real panel by typing the photo's own path and Return.
  bool saveOverOwnFile(const std::shared_ptr<ZPPhoto>& photo) {
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…"))) return false;
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    if (!panel) return false;
    zvtest::typeIntoFileChooser(panel, photo->fileRef()->path());
    return zvtest::waitUntil([&] { return !panel || !panel->isVisible(); });
  }
  // The wait that holds the window while the photo's file is written, when it is up.
  QProgressDialog* hold() const {
    auto* wait = wc->window()->findChild<QProgressDialog*>(QStringLiteral("saveWait"));
    return wait && wait->isVisible() ? wait : nullptr;
  }
  // The dialogs shown on the window, the progress windows left out.
  int openSheets() const {
    int open = 0;
    for (QDialog* d : wc->window()->findChildren<QDialog*>())
      if (d->isVisible() && !qobject_cast<QProgressDialog*>(d)) ++open;
    return open;
  }
  // The pixel of the file's red half, as it is on disk now.
  QColor fileColour(const std::shared_ptr<ZPPhoto>& photo) const {
    return QImage(photo->fileRef()->path()).pixelColor(5, 5);
  }
  // File > Save, then the catalogue as written.
  QString savedCatalogue() {
    controller->orderFront(wc->window());
    settle(20);
    EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle(50);
    return QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  }
  // The detail panel's file pane, showing the selected photo.
  ZPDetailFileVC* filePane() const {
    ZPDetailController* detail = wc->parts().detail->detailController();
    return detail ? qobject_cast<ZPDetailFileVC*>(detail->propertyView()->levelView(1)) : nullptr;
  }
  // The effect pane's Edit… for the shown photo, and the sheet it opens.
  ZPEffectDialog* openEffectDialog() {
    ZPDetailController* detail = wc->parts().detail->detailController();
    auto* pane = detail ? qobject_cast<ZPDetailEffectVC*>(detail->propertyView()->levelView(4)) : nullptr;
    if (!pane) return nullptr;
    for (QPushButton* b : pane->effectView()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      if (b->text() == QStringLiteral("Edit…")) b->click();
    settle(20);
    for (ZPEffectDialog* dialog : wc->window()->findChildren<ZPEffectDialog*>())
      if (dialog->isVisible()) return dialog;
    return nullptr;
  }
  // Chooses the filter in the sheet's list and presses Add.
  static void addInDialog(ZPEffectDialog* dialog, const QString& filter) {
    const int row = int(ZPFilterCatalogue::shared().tagForFilter(filter) / 1000);
    ASSERT_TRUE(dialog->selectFilter(row, filter)) << filter.toStdString();
    settle(20);
    dialog->addButton()->click();
    settle(20);
  }
  static QStringList namesOf(const ZPEffectChain& chain) {
    QStringList names;
    for (const ZPFilterEntry& entry : chain) names << entry.filterName();
    return names;
  }
  // Ctrl+K typed in the grid: the selected photos marked.
  void markWithKey() {
    controller->orderFront(wc->window());
    wc->thumbnailView()->setFocus();
    settle(20);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    settle(20);
  }
  // Edit > Undo or Edit > Redo (of the window `in`, else this test's window).
  bool chooseEdit(const QString& item, ZPWindowController* in = nullptr) {
    ZPWindowController* const target = in ? in : wc;
    controller->orderFront(target->window());
    settle(20);
    QAction* action = nullptr;
    for (QAction* a : menuNamed(target, QStringLiteral("&Edit"))->actions())
      if (a->objectName() == item) action = a;
    if (!action) return false;
    Q_EMIT menuNamed(target, QStringLiteral("&Edit"))->aboutToShow();
    if (!action->isEnabled()) return false;
    action->trigger();
    settle(20);
    return true;
  }

  // Saves the photo over its own file and asks Quit (or Close) with the key while the save is
  // held: right after the save's OK or while the window is held. With `keyboardByItself` the key
  // goes where the keyboard is once the panel has gone, without bringing the window forward first.
  void askDuringTheSave(bool quit, bool held, bool keyboardByItself = false);

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  qint64 savedFormat = 0;
  qint64 savedSize = 0;
};

// Holds the save queue until released, as behind a large photo being written.
class SaveGate : public QueueGate {
 public:
  SaveGate() : QueueGate(QStringLiteral("zvphoto.save")) {}
};

}  // namespace

// "This photo's own file is being written" is one state every path asks: each way into the photo,
// its file, its name, its date or copies of it waits while a save writes over the file, with the
// window held and saying what it waits for; nothing changes meanwhile, and the file lands whole.
TEST_F(ZPWindowSaveTest, EveryWayIntoAPhotoWhoseFileIsBeingWrittenWaits) {
  auto photo = addPhoto(QStringLiteral("Own.png"));
  auto other = addPhoto(QStringLiteral("Other.png"));
  const QString own = photo->fileRef()->path();
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const auto menu = [this](const char* title, const char* item) {
    return [this, title, item] {
      controller->orderFront(wc->window());
      settle(20);
      chooseMenuItem(wc, QString::fromUtf8(title), QString::fromUtf8(item));
      settle(50);
    };
  };
  const Case cases[] = {
      {"Edit > Paste of a copy of the photo", menu("&Edit", "Paste")},
      {"Photos > Rename Files…", menu("&Photos", "Rename Files…")},
      {"Photos > Adjust Dates…", menu("&Photos", "Adjust Dates…")},
      {"Photos > Date Series…", menu("&Photos", "Date Series…")},
      {"Photos > Move to Trash", menu("&Photos", "Move to Trash")},
      {"a copy dropped on the grid", [&] { wc->parts().pasteboard->dropPhotosOnGrid({photo}, true, 2); }},
      {"a name typed in the file pane",
       [&] {
         QLineEdit* name = filePane()->nameField();
         name->setFocus();
         name->selectAll();
         QTest::keyClicks(name, QStringLiteral("Renamed.png"));
         QTest::keyClick(name, Qt::Key_Return);
         settle(50);
       }},
      {"a date set in the file pane",
       [&] {
         QDateTimeEdit* picker = filePane()->datePicker();
         picker->setFocus();
         picker->setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
         QTest::keyClick(picker, Qt::Key_Return);
         settle(50);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
    photo->updateForFilters();
    show({0});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
    const QDateTime date = QFileInfo(own).lastModified();
    {
      SaveGate gate;
      ASSERT_TRUE(saveOverOwnFile(photo));
      EXPECT_TRUE(wc->parts().save->hasPendingSaves());
      show({0, std::string_view(c.what).starts_with("a ") ? 0u : 1u});
      c.act();
      EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "the window says what it waits for";
      EXPECT_EQ(rome->photos().size(), 2u) << "no photo added or removed";
      EXPECT_TRUE(QFile::exists(own)) << "the file keeps its name and place";
      EXPECT_EQ(QFileInfo(own).lastModified(), date) << "and its date";
      EXPECT_EQ(openSheets(), 0) << "no dialog opened on the photo";
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    EXPECT_TRUE(photo->filterDicts().empty());
    EXPECT_TRUE(saveTestSameColour(fileColour(photo), Qt::cyan)) << fileColour(photo).name().toStdString();
    EXPECT_EQ(QDir(QFileInfo(own).path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Other.png"), QStringLiteral("Own.png")}));
    // The file, now holding the effect, starts the next case over.
    writeHalvesPng(own, kSavePictureSize, 20);
  }
  EXPECT_EQ(other->filterDicts(), ZPEffectChain());
}

// A save over the photo's own file writes its effects into it: the history's effects steps of
// the photo that the file holds no longer apply. Color Invert, then Monochrome, Undo of the
// Monochrome, then the save: Redo after the file has landed gives the new picture the Monochrome
// the file was written without, and nothing of the Color Invert it holds; Redo while it is written
// waits like any edit instead of being applied and then wiped, also when the step Undo would take
// is another photo's (Sepia Tone on a second photo between the two). The file holds the picture
// inverted once, and Photo.xml after File > Save the Monochrome alone of the photo.
TEST_F(ZPWindowSaveTest, RedoCantBringBackWhatTheRewrittenFileHolds) {
  const struct {
    const char* what;
    bool duringTheSave;
    bool otherPhotosStepBetween;
  } cases[] = {
      {"Redo after it landed", false, false},
      {"Redo while the file is written", true, false},
      {"Redo while the file is written, another photo's step on the undo side", true, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rome->photos().clear();
    auto photo = addPhoto(QStringLiteral("Photo%1.png").arg(++round));
    auto other = addPhoto(QStringLiteral("Other%1.png").arg(round));
    const auto addEffect = [&](std::uint32_t index, const QString& filter) {
      show({index});
      QPointer<ZPEffectDialog> dialog = openEffectDialog();
      ASSERT_TRUE(dialog);
      addInDialog(dialog, filter);
      QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
      ASSERT_TRUE(zvtest::waitUntil([&] { return !dialog; }));
    };
    addEffect(0, QStringLiteral("CIColorInvert"));
    if (c.otherPhotosStepBetween) addEffect(1, QStringLiteral("CISepiaTone"));
    addEffect(0, QStringLiteral("CIColorMonochrome"));
    ASSERT_EQ(namesOf(photo->filterDicts()), (QStringList{"CIColorInvert", "CIColorMonochrome"}));
    ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:")));
    ASSERT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorInvert"});
    {
      SaveGate gate;
      show({0});
      ASSERT_TRUE(saveOverOwnFile(photo));
      if (c.duringTheSave) {
        chooseEdit(QStringLiteral("redoEdit:"));
        EXPECT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorInvert"}) << "the redo waits";
        EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "and says so";
      }
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    ASSERT_TRUE(photo->filterDicts().empty());
    EXPECT_TRUE(chooseEdit(QStringLiteral("redoEdit:"))) << "Redo of the Monochrome is there";
    EXPECT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorMonochrome"});
    const QString catalogue = savedCatalogue();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert")));
    EXPECT_EQ(catalogue.count(QStringLiteral("CIColorMonochrome")), 1);
    EXPECT_EQ(catalogue.contains(QStringLiteral("CISepiaTone")), c.otherPhotosStepBetween)
        << "the other photo keeps its own effect";
    EXPECT_TRUE(saveTestSameColour(fileColour(photo), Qt::cyan)) << fileColour(photo).name().toStdString();
  }
}

// Another program writes a photo's file right after the program's own save over it landed: the
// image view has shown the program's copy (cyan where the red half was, the photo's inverting
// effect now in the file) while the thumbnail, held back until then, is made of the other
// program's picture (green, of another pixel and byte size). The grid, the image view and the
// file pane's Pixels and Size then all show the file as it is, without the photo being chosen
// again.
TEST_F(ZPWindowSaveTest, WhatAnotherProgramWritesOverASavedFileIsShownEverywhere) {
  auto photo = addPhoto(QStringLiteral("Race.png"));
  photo->filterDicts().push_back(ZPFilterEntry(QStringLiteral("CIColorInvert")));
  photo->updateForFilters();
  show({0});
  ZPDetailFileVC* pane = filePane();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return pane->imageSizeField()->text() == QStringLiteral("60 x 40"); }));
  ZPImageView* view = wc->imageView();
  ZPThumbnailView* grid = wc->thumbnailView();
  // The colour the view draws at the picture's top left, and the grid in the photo's thumbnail.
  const auto viewColour = [&] {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
    const QImage& shown = view->displayImage();
    return view->photo() == photo && !shown.isNull() ? shown.pixelColor(2, 2) : QColor();
  };
  const auto gridColour = [&] {
    const QImage shot = grid->grab(grid->dragRectForPicture(0).toAlignedRect()).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(3, 3);
  };
  const auto near = [](const QColor& a, const QColor& b) {
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
  };
  ASSERT_TRUE(zvtest::waitUntil([&] { return near(viewColour(), Qt::cyan) && near(gridColour(), Qt::cyan); }));

  const QString file = photo->fileRef()->path();
  QImage green(90, 60, QImage::Format_RGB32);
  green.fill(Qt::green);
  {
    // The thumbnail made once the copy has landed waits until the other program has written.
    zvtest::JobLatch latch("thumbnail", qint64(ZPThumbnails::requestCount()) + 1);
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    ASSERT_TRUE(latch.waitUntilHeld());
    ASSERT_TRUE(zvtest::waitUntil([&] { return near(viewColour(), Qt::cyan) && photo->filterDicts().empty(); }))
        << "the view shows the program's copy";
    const QString beside = file + QStringLiteral(".other.png");
    ASSERT_TRUE(green.save(beside, "PNG"));
    ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  }
  EXPECT_TRUE(zvtest::waitUntil([&] { return near(gridColour(), Qt::green); }));
  EXPECT_TRUE(zvtest::waitUntil([&] { return near(viewColour(), Qt::green); }))
      << "the view shows " << viewColour().name().toStdString();
  EXPECT_TRUE(zvtest::waitUntil([&] { return pane->imageSizeField()->text() == QStringLiteral("90 x 60"); }))
      << pane->imageSizeField()->text().toStdString();
  EXPECT_EQ(pane->fileSizeField()->text(), FileSizeString(std::uint64_t(QFileInfo(file).size())));
  EXPECT_EQ(wc->detailPhoto(), photo);
}

// The effect sheet across a save over its photo's own file: opened while the file is written it
// lists the effects going into the file; once the file has landed its list starts again from what
// the photo holds, keeping what was added, so OK applies nothing twice. OK pressed while the file
// is still written keeps the sheet and its work, and the window says what it waits for.
TEST_F(ZPWindowSaveTest, TheEffectSheetFollowsItsPhotoWhenItsFileIsRewritten) {
  for (const bool okDuringTheSave : {false, true}) {
    SCOPED_TRACE(okDuringTheSave ? "OK while the file is written" : "OK after it landed");
    rome->photos().clear();
    auto photo = addPhoto(okDuringTheSave ? QStringLiteral("During.png") : QStringLiteral("After.png"));
    photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
    photo->updateForFilters();
    show({0});
    QPointer<ZPEffectDialog> dialog;
    {
      SaveGate gate;
      ASSERT_TRUE(saveOverOwnFile(photo));
      dialog = openEffectDialog();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(namesOf(dialog->workingPhoto()->filterDicts()), QStringList{"CIColorInvert"});
      addInDialog(dialog, QStringLiteral("CISepiaTone"));
      if (okDuringTheSave) {
        QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
        settle(50);
        ASSERT_TRUE(dialog && dialog->isVisible()) << "the sheet and its work stay";
        EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "the window says what it waits for";
        EXPECT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorInvert"});
      }
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(namesOf(dialog->workingPhoto()->filterDicts()), QStringList{"CISepiaTone"}) << "the sheet followed";
    QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !dialog; }));
    EXPECT_EQ(namesOf(photo->filterDicts()), QStringList{"CISepiaTone"});
    const QString catalogue = savedCatalogue();
    EXPECT_TRUE(catalogue.contains(QStringLiteral("CISepiaTone")));
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert"))) << "the effect in the file is not applied twice";
    EXPECT_TRUE(saveTestSameColour(fileColour(photo), Qt::cyan)) << fileColour(photo).name().toStdString();
  }
}

// A Close or a Quit asked at any moment of a save over a photo's own file (right after its OK, or
// while the window is held for an edit) is carried out once the file has landed, with the usual
// question about the changed library, answered Don't Save.
void ZPWindowSaveTest::askDuringTheSave(bool quit, bool held, bool keyboardByItself) {
  if (!wc) {
    QWidget* shown = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(shown));
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
  }
  rome->photos().clear();
  auto photo = addPhoto(QStringLiteral("Own.png"));
  photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
  photo->updateForFilters();
  show({0});
  QPointer<QWidget> window = wc->window();
  std::optional<RealAlerts> real;
  std::optional<AlertClicker> dontSave;
  {
    SaveGate gate;
    ASSERT_TRUE(saveOverOwnFile(photo));
    // The question the close or quit asks is a real one, answered as a person does.
    real.emplace();
    dontSave.emplace(QStringLiteral("Don't Save"));
    QWidget* keys = window;
    if (keyboardByItself) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == window; }))
          << "no window has the keyboard";
      if (QApplication::focusWidget()) keys = QApplication::focusWidget();
    } else {
      controller->orderFront(window);
      settle(20);
    }
    if (held) {
      QTest::keyClick(window, Qt::Key_Backspace, Qt::ControlModifier);  // Move to Trash waits
      ASSERT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; }));
      keys = hold();
    }
    QTest::keyClick(keys, quit ? Qt::Key_Q : Qt::Key_W, Qt::ControlModifier);
    settle(50);
    ASSERT_TRUE(window && window->isVisible()) << "it waits for the file";
    EXPECT_FALSE(controller->hasTerminated());
  }
  EXPECT_TRUE(zvtest::waitUntil([&] { return !window || !window->isVisible(); })) << "the window closes";
  EXPECT_TRUE(dontSave->asked.startsWith(QStringLiteral("Save changes to Trips?"))) << "after the usual question";
  EXPECT_TRUE(saveTestSameColour(fileColour(photo), Qt::cyan)) << fileColour(photo).name().toStdString();
  wc = nullptr;
  if (quit) {
    EXPECT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); })) << "the program ends";
  }
}

TEST_F(ZPWindowSaveTest, ACloseAskedDuringTheSaveIsCarriedOutOnceItLands) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "Ctrl+W while the window is held" : "Ctrl+W right after the save's OK");
    alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
    askDuringTheSave(false, held);
  }
}

TEST_F(ZPWindowSaveTest, AQuitAskedRightAfterTheSavesOkIsCarriedOutOnceItLands) { askDuringTheSave(true, false); }

TEST_F(ZPWindowSaveTest, AQuitAskedWhileTheWindowIsHeldIsCarriedOutOnceItLands) { askDuringTheSave(true, true); }

// The keyboard is back in the library window by itself once Save Photo As's panel and its replace
// question have gone (a window manager may give it to nobody): Ctrl+Q typed then, before any
// progress window is up, reaches the window and is carried out once the file has landed.
TEST_F(ZPWindowSaveTest, TheKeyboardIsBackInTheWindowOnceThePanelHasGone) { askDuringTheSave(true, false, true); }

// Cancel in the wait of a close stops waiting: the save goes on, and its own progress window is
// back at once rather than after the save has run for a while more.
TEST_F(ZPWindowSaveTest, CancelInTheCloseWaitBringsBackTheSavesOwnProgress) {
  auto photo = addPhoto(QStringLiteral("Own.png"));
  show({0});
  QPointer<QWidget> window = wc->window();
  SaveGate gate;
  ASSERT_TRUE(saveOverOwnFile(photo));
  window->close();
  QPointer<QProgressDialog> waiting;
  ASSERT_TRUE(zvtest::waitUntil([&] { return (waiting = hold()) != nullptr; }));
  QTest::mouseClick(pushButtonTitled(waiting, QStringLiteral("Cancel")), Qt::LeftButton);
  settle(50);
  EXPECT_FALSE(hold());
  auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible()) << "the save shows its progress again";
  EXPECT_EQ(progress->labelText(), QStringLiteral("Saving “Own.png”…"));
  gate.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  settle(50);
  EXPECT_TRUE(window && window->isVisible()) << "Cancel stopped the close";
}

// What was recorded of a photo before a save over its own file landed, used after it: each case
// gives the photo Color Invert, or a crop of the middle of an 800 × 600 picture (the file is then
// 400 × 300, and the crop would cut it a second time).
namespace {

const QRectF kRewriteTestCrop(200, 150, 400, 300);
const QString kRewriteTestCropText = QStringLiteral("{{200, 150}, {400, 300}}");

struct RewriteCase {
  const char* what;
  bool inverted;  // else cropped
};
constexpr RewriteCase kRewriteCases[] = {{"Color Invert", true}, {"a crop", false}};

}  // namespace

// The photo of an 800 × 600 picture in the Rome folder, alone there, with Color Invert or the crop.
static std::shared_ptr<ZPPhoto> rewriteTestPhoto(ZPWindowController* wc, ZPFolder* rome, const QString& file,
                                                 const RewriteCase& c) {
  rome->photos().clear();
  auto photo = appendPhotoOfFile(wc->library(), rome, writeHalvesPng(file, QSize(800, 600), 300));
  if (c.inverted)
    photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
  else
    photo->setCropRect(kRewriteTestCrop);
  photo->updateForFilters();
  return photo;
}

// A save over a photo's own file is a change of the library that no undo takes back: on a saved
// library, Mark, the save, then Undo of the Mark leaves the library changed (the title's mark,
// Quit asking), and File > Save then writes the photo without the effect or crop the file holds.
TEST_F(ZPWindowSaveTest, UndoAfterASaveOverTheOwnFileNeverMakesTheLibrarySaved) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.what);
    auto photo = rewriteTestPhoto(wc, rome, home.file(QStringLiteral("pictures/Saved%1.png").arg(c.inverted)), c);
    show({0});
    wc->markDirty();  // as the effect or the crop was given
    const QString before = savedCatalogue();
    ASSERT_TRUE(before.contains(c.inverted ? QStringLiteral("CIColorInvert") : kRewriteTestCropText));
    ASSERT_FALSE(wc->window()->isWindowModified());
    markWithKey();
    ASSERT_TRUE(photo->isMarked());
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    ASSERT_TRUE(photo->filterDicts().empty() && photo->cropRect().isEmpty());
    if (!c.inverted) {
      ASSERT_EQ(QImage(photo->fileRef()->path()).size(), QSize(400, 300));
    }
    ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:")));
    EXPECT_FALSE(photo->isMarked());
    EXPECT_TRUE(photo->filterDicts().empty() && photo->cropRect().isEmpty());
    ASSERT_TRUE(wc->window()->isWindowModified()) << "the title keeps its mark";
    {
      RealAlerts real;
      AlertClicker cancel(QStringLiteral("Cancel"));
      QTest::keyClick(wc->window(), Qt::Key_Q, Qt::ControlModifier);
      EXPECT_TRUE(zvtest::waitUntil([&] { return cancel.clicked; })) << "Quit asks";
      EXPECT_TRUE(cancel.asked.startsWith(QStringLiteral("Save changes to Trips?"))) << cancel.asked.toStdString();
      settle(50);
      ASSERT_FALSE(controller->hasTerminated());
    }
    const QString catalogue = savedCatalogue();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert"))) << "the next launch inverts the file once";
    EXPECT_FALSE(catalogue.contains(kRewriteTestCropText)) << "the next launch crops the file once";
  }
}

// A copy of the photo taken before a save over its own file and pasted after it has landed is a
// photo of the file as it is now: without the effect or the crop the file holds.
TEST_F(ZPWindowSaveTest, APasteAfterASaveOverTheOwnFileBringsNoEffectOrCropBack) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.what);
    auto photo = rewriteTestPhoto(wc, rome, home.file(QStringLiteral("pictures/Copied%1.png").arg(c.inverted)), c);
    show({0});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    show({0});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Paste")));
    settle(50);
    ASSERT_EQ(rome->photos().size(), 2u);
    const std::shared_ptr<ZPPhoto> pasted = rome->photos()[1];
    EXPECT_EQ(pasted->fileRef(), photo->fileRef());
    EXPECT_TRUE(pasted->filterDicts().empty()) << namesOf(pasted->filterDicts()).join(',').toStdString();
    EXPECT_TRUE(pasted->cropRect().isEmpty());
    const QString catalogue = savedCatalogue();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert")));
    EXPECT_FALSE(catalogue.contains(kRewriteTestCropText));
  }
}

// A photo of the file deleted before another photo of it is saved over the file, and put back by
// Undo after the file has landed, comes back without its crop, which lies outside the new picture.
TEST_F(ZPWindowSaveTest, UndoOfADeleteAfterASaveOverTheFileBringsNoCropBack) {
  rome->photos().clear();
  const QString file = writeHalvesPng(home.file(QStringLiteral("pictures/Shared.png")), QSize(800, 600), 300);
  auto deleted = appendPhotoOfFile(wc->library(), rome, file);
  deleted->setCropRect(kRewriteTestCrop);
  auto saved = appendPhotoOfFile(wc->library(), rome, file);
  saved->setCropRect(QRectF(0, 0, 200, 150));
  show({0});
  wc->thumbnailView()->setFocus();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Delete Photo")));
  settle(20);
  ASSERT_EQ(rome->photos(), ZPPhotoList{saved});
  show({0});
  ASSERT_TRUE(saveOverOwnFile(saved));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  ASSERT_EQ(QImage(file).size(), QSize(200, 150));
  ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:")));
  ASSERT_EQ(rome->photos().size(), 2u);
  EXPECT_EQ(rome->photos()[0], deleted);
  EXPECT_TRUE(deleted->cropRect().isEmpty());
  const QString catalogue = savedCatalogue();
  EXPECT_FALSE(catalogue.contains(kRewriteTestCropText)) << "the next launch shows the photo whole";
}

// A save over the photo's own file between Undo and Redo: Redo gives back nothing the file now
// holds. Redo of a Paste puts back the pasted copy without the crop cut on the old picture, and
// Redo of a Mark (Ctrl+K) gives the photo back neither its effect nor its crop. Photo.xml after
// File > Save has neither.
TEST_F(ZPWindowSaveTest, RedoAfterASaveOverTheOwnFileGivesBackNothingTheFileHolds) {
  const struct {
    bool paste;  // else Mark
    RewriteCase photo;
  } cases[] = {{true, kRewriteCases[1]}, {false, kRewriteCases[0]}, {false, kRewriteCases[1]}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paste ? "Paste of a copy, " : "Mark, ") + c.photo.what);
    auto photo = rewriteTestPhoto(wc, rome, home.file(QStringLiteral("pictures/Redone%1.png").arg(++round)), c.photo);
    show({0});
    if (c.paste) {
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Paste")));
      settle(50);
      ASSERT_EQ(rome->photos().size(), 2u);
    } else {
      markWithKey();
      ASSERT_TRUE(photo->isMarked());
    }
    ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:")));
    ASSERT_EQ(rome->photos().size(), 1u);
    ASSERT_FALSE(photo->isMarked());
    show({0});
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    ASSERT_TRUE(photo->filterDicts().empty() && photo->cropRect().isEmpty());
    ASSERT_TRUE(chooseEdit(QStringLiteral("redoEdit:")));
    ASSERT_EQ(rome->photos().size(), c.paste ? 2u : 1u);
    for (const std::shared_ptr<ZPPhoto>& redone : rome->photos()) {
      EXPECT_TRUE(redone->cropRect().isEmpty());
      EXPECT_TRUE(redone->filterDicts().empty()) << namesOf(redone->filterDicts()).join(',').toStdString();
    }
    const QString catalogue = savedCatalogue();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert"))) << "the next launch inverts the file once";
    EXPECT_FALSE(catalogue.contains(kRewriteTestCropText)) << "the next launch crops the file once";
  }
}

namespace {

// Photos > Crop with its key, Ctrl+R, typed in the window.
void saveTestCtrlR(ZPAppController& app, ZPWindowController* wc) {
  app.orderFront(wc->window());
  settle(20);
  QTest::keyClick(wc->window(), Qt::Key_R, Qt::ControlModifier);
  settle(50);
}

}  // namespace

// A crop asked while the photo's own file is being written (Ctrl+R, or a proportion chosen from
// Crop Size) waits like every other edit: no crop editor opens on the picture that is going away,
// the window says what it waits for, and once the new file has landed no crop drawn on the old
// picture is put on it, not even after Cancel Crop: Photo.xml after File > Save has none.
TEST_F(ZPWindowSaveTest, ACropAskedWhileThePhotosFileIsWrittenWaits) {
  const qint64 savedCropSize = ZPAppSettings::cropSize();
  ZPAppSettings::setCropSize(2);
  const std::pair<const char*, std::function<void()>> asks[] = {
      {"Ctrl+R", [this] { saveTestCtrlR(*controller, wc); }},
      {"Photos > Crop Size > 3.5 × 4",
       [this] {
         controller->orderFront(wc->window());
         settle(20);
         zvtest::chooseMenuPath(wc->window(),
                                {QStringLiteral("&Photos"), QStringLiteral("Crop Size"), QStringLiteral("3.5 × 4")});
         settle(50);
       }},
  };
  int n = 0;
  for (const auto& [what, ask] : asks) {
    SCOPED_TRACE(what);
    rome->photos().clear();
    auto photo = addPhoto(QStringLiteral("Cropped%1.png").arg(++n));
    photo->setCropRect(QRectF(10, 0, 35, 40));
    show({0});
    ZPImageView* view = wc->imageView();
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == photo && !view->isSizePending(); }));
    {
      SaveGate gate;
      ASSERT_TRUE(saveOverOwnFile(photo));
      ask();
      EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "the window says what it waits for";
      EXPECT_FALSE(view->isCropping()) << "an editor opened on the picture going away";
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    settle(50);
    EXPECT_FALSE(view->isCropping());
    // What a person does with an editor found open: Cancel Crop.
    if (view->isCropping()) chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Cancel Crop"));
    EXPECT_EQ(QImage(photo->fileRef()->path()).size(), QSize(35, 40)) << "the file holds the crop";
    EXPECT_TRUE(photo->cropRect().isEmpty()) << photo->cropRect().width() << " x " << photo->cropRect().height();
    const QString catalogue = savedCatalogue();
    EXPECT_FALSE(catalogue.contains(QStringLiteral("{{10, 0}"))) << "the old crop is on the new file";
  }
  ZPAppSettings::setCropSize(savedCropSize);
}

// A crop going on from one photo to the next (the crop editor is open and another photo is
// chosen in the grid) does not go on to a photo whose own file is being written: no editor is
// open on it while the file is written, and no crop of its old picture is put on the new file.
TEST_F(ZPWindowSaveTest, ACropGoingOnToAPhotoWhoseFileIsWrittenStops) {
  auto photo = addPhoto(QStringLiteral("Saved.png"));
  auto other = addPhoto(QStringLiteral("Other.png"));
  photo->setCropRect(QRectF(10, 0, 35, 40));
  show({0});
  ZPImageView* view = wc->imageView();
  ZPThumbnailView* grid = wc->thumbnailView();
  const auto click = [&](std::uint32_t index) {
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(50);
  };
  {
    SaveGate gate;
    ASSERT_TRUE(saveOverOwnFile(photo));
    click(1);
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == other && !view->isSizePending(); }));
    saveTestCtrlR(*controller, wc);
    ASSERT_TRUE(view->isCropping()) << "a photo whose file is not written is cropped at once";
    click(0);
    ASSERT_EQ(view->photo(), photo);
    EXPECT_FALSE(view->isCropping()) << "the crop went on to the picture going away";
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
  settle(50);
  EXPECT_FALSE(view->isCropping());
  if (view->isCropping()) chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Cancel Crop"));
  EXPECT_TRUE(photo->cropRect().isEmpty()) << photo->cropRect().width() << " x " << photo->cropRect().height();
  EXPECT_FALSE(savedCatalogue().contains(QStringLiteral("{{10, 0}"))) << "the old crop is on the new file";
}

// The metadata pane's Use Date is one more way to the file's date: while a save writes over the
// file it waits like the file pane's date, with the window held; the file lands with the date it
// had, and Use Date afterwards gives it the date taken.
TEST_F(ZPWindowSaveTest, UseDateWaitsWhileThePhotosFileIsWritten) {
  ZPAppSettings::setSaveFormat(0);
  const QString file =
      zvtest::writeCameraPhoto(home.file(QStringLiteral("pictures/Taken.jpg")), kSavePictureSize, Qt::darkYellow);
  ASSERT_FALSE(file.isEmpty());
  const QDateTime before(QDate(2021, 3, 4), QTime(5, 6, 7));
  ASSERT_TRUE(ZPFileDates::setFileDate(file, before, nullptr));
  auto photo = appendPhotoOfFile(wc->library(), rome, file);
  show({0});
  KXPropertyView* panes = wc->parts().detail->detailController()->propertyView();
  if (!panes->isLevelOpen(2)) panes->toggleLevelOpen(2);
  auto* metadata = qobject_cast<ZPDetailMetadataVC*>(panes->levelView(2));
  ASSERT_NE(metadata, nullptr);
  QPushButton* useDate = metadata->useDateButton();
  ASSERT_TRUE(zvtest::waitUntil([&] { return useDate->isEnabled() && useDate->isVisible(); }, 5000));
  {
    SaveGate gate;
    ASSERT_TRUE(saveOverOwnFile(photo));
    QTest::mouseClick(useDate, Qt::LeftButton);
    settle(50);
    EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "the window says what it waits for";
    EXPECT_EQ(QFileInfo(file).lastModified(), before)
        << "the date was set on the file being written over: "
        << QFileInfo(file).lastModified().toString(Qt::ISODate).toStdString();
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
  EXPECT_EQ(QFileInfo(file).lastModified(), before)
      << "the new file lands with the file's date, not "
      << QFileInfo(file).lastModified().toString(Qt::ISODate).toStdString();
  ASSERT_TRUE(zvtest::waitUntil([&] { return useDate->isEnabled(); }, 5000));
  QTest::mouseClick(useDate, Qt::LeftButton);
  settle(50);
  EXPECT_EQ(QFileInfo(file).lastModified(), QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12)));
}

// A file the library reaches under two paths (its folder and a link to it, two references read
// from the catalogue) is one file: the question before a save replaces it counts the photos of
// both, every one of them waits while it is written, and each loses its crop once it has landed.
TEST_F(ZPWindowSaveTest, TheReplaceQuestionCountsThePhotosReachingTheFileUnderAnyPath) {
  auto photo = addPhoto(QStringLiteral("Shared.png"));
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("pictures")), home.file(QStringLiteral("linked"))));
  ZPLibrary* lib = wc->library();
  const auto second =
      lib->registerFileRef(std::make_shared<ZPFileRef>(home.file(QStringLiteral("linked/Shared.png")), lib));
  ASSERT_NE(second, photo->fileRef());
  auto viaLink = std::make_shared<ZPPhoto>(lib);
  viaLink->setFileRef(second);
  viaLink->setCropRect(QRectF(10, 0, 35, 40));
  rome->photos().push_back(viaLink);
  show({0});
  ZPImageView* view = wc->imageView();
  {
    SaveGate gate;
    alerts.clear();
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains(
        QStringLiteral("It is the image file of 2 photos in this library, which lose their crops.")))
        << alerts.front().toStdString();
    show({1});
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == viaLink && !view->isSizePending(); }));
    saveTestCtrlR(*controller, wc);
    EXPECT_TRUE(zvtest::waitUntil([&] { return hold() != nullptr; })) << "the window says what it waits for";
    EXPECT_FALSE(view->isCropping());
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
  settle(50);
  EXPECT_TRUE(viaLink->cropRect().isEmpty()) << viaLink->cropRect().width() << " x " << viaLink->cropRect().height();
  EXPECT_FALSE(savedCatalogue().contains(QStringLiteral("{{10, 0}"))) << "a crop of the old picture is kept";
}

namespace {

// What a file is on disk, without reading all of a large one: the item (a replacement is a new
// one), its length and the digest of its first megabyte.
QString saveTestFileState(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unreadable");
  return QStringLiteral("%1 %2 %3")
      .arg(qulonglong(info.st_ino))
      .arg(qlonglong(info.st_size))
      .arg(QString::fromLatin1(QCryptographicHash::hash(file.read(1 << 20), QCryptographicHash::Md5).toHex()));
}

}  // namespace

// One program holding a save that landed over a file, and other libraries with photos of it: the
// Albums library (its Kitchen folder) opened beside Trips.
namespace {

struct SaveTestAlbums {
  ZPWindowController* window = nullptr;
  ZPFolder* kitchen = nullptr;
  QString path;
};

SaveTestAlbums saveTestOpenAlbums(ZPAppController& app, const QString& packagePath) {
  writeLibrary(packagePath, {{QStringLiteral("Home"), {QStringLiteral("Kitchen")}}});
  SaveTestAlbums albums;
  albums.path = packagePath;
  QWidget* shown = app.openLibrary(packagePath, QString());
  settle(250);
  albums.window = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(shown));
  if (albums.window)
    albums.kitchen = static_cast<ZPFolder*>(containerNamed(albums.window->library(), QStringLiteral("Kitchen")));
  return albums;
}

void saveTestShowKitchen(const SaveTestAlbums& albums) {
  albums.window->resetList(albums.kitchen);
  albums.window->thumbnailView()->selectIndexes({0});
  settle(20);
}

// File > Save in the window, then its catalogue as written.
QString saveTestSaveLibrary(ZPAppController& app, ZPWindowController* window, const QString& packagePath) {
  app.orderFront(window->window());
  settle(20);
  EXPECT_TRUE(chooseMenuItem(window, QStringLiteral("&File"), QStringLiteral("Save")));
  settle(50);
  return QString::fromUtf8(zvtest::readFile(packagePath + QStringLiteral("/Photo.xml")));
}

}  // namespace

namespace {

// A key that answers the replace question, and whether it replaces the file.
struct SaveTestAnswer {
  const char* label;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool replaces;
};

}  // namespace

// Save Photo As over a photo's own file, as people do it: Ctrl+Alt+S, Return in the panel that
// proposes the photo's file (the size setting still at the 600 pixels of an earlier copy), and
// the question about replacing it answered at the keyboard. The file is a scanner's TIFF with
// an image editor's layers, named as a JPEG: the question says what it loses (pixels, its
// format, its layers). Return, Enter, Escape and Space leave the file as it was; only the
// deliberate Replace, its mnemonic, writes the smaller JPEG over it.
TEST_F(ZPWindowSaveTest, OnlyADeliberateReplaceWritesOverAPhotosFileAndTheQuestionSaysWhatItLoses) {
  RealAlerts real;
  const SaveTestAnswer cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false}, {"Space", Qt::Key_Space, Qt::NoModifier, false},
      {"Alt+R", Qt::Key_R, Qt::AltModifier, true},
  };
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const QString file = home.file(QStringLiteral("pictures/Scan%1.jpg").arg(i));
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(QImageWriter(file, "tiff").write(picture));
    ASSERT_TRUE(zvtest::addTiffBlock(file, 37724, qint64(300) << 20));
    photos.push_back(appendPhotoOfFile(wc->library(), rome, file));
  }
  ZPImageView* view = wc->imageView();
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    const QString file = photos[i]->fileRef()->path();
    const QString before = saveTestFileState(file);
    ZPAppSettings::setSaveSizeOption(3);
    show({i});
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == photos[i] && !view->isSizePending(); }));
    controller->orderFront(wc->window());
    settle(20);
    QTest::keyClick(wc->window(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QFileInfo(file).fileName()) << "the panel proposes the photo's own file";
    panel->activateWindow();
    name->setFocus(Qt::MouseFocusReason);
    zvtest::AlertKeyPress press(c.key, c.modifiers);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
    EXPECT_FALSE(press.stuck) << "the key did not answer the question";
    for (const char* loss :
         {"The new file is 600 × 400 pixels; the file now holds 900 × 600.",
          "The new file is a JPEG file; the file now holds a TIFF file.", "Its layers (300 MB) are not kept."})
      EXPECT_TRUE(press.asked.contains(QString::fromUtf8(loss))) << press.asked.toStdString();
    if (c.replaces) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !panel; }));
      QImageReader written(file);
      EXPECT_EQ(written.format(), "jpeg");
      EXPECT_EQ(written.size(), QSize(600, 400));
    } else {
      settle(100);
      ASSERT_TRUE(panel && panel->isVisible()) << "the panel stays up for another name";
      ASSERT_TRUE(zvtest::cancelFileChooser());
      settle(50);
      EXPECT_FALSE(wc->parts().save->hasPendingSaves());
      EXPECT_EQ(saveTestFileState(file).toStdString(), before.toStdString());
    }
  }
}

// Save Photo As in Albums over Blinds.png, a file that Albums shows in no photo but Trips shows in
// three (two of them cropped) and Studio in one cropped photo: the question, read from the real
// alert, counts and names both libraries. Escape and Return leave everything as it was (the file,
// the crops, Trips and Studio saved); only Alt+R writes the file, and the crops go with the old
// picture, which changes both libraries.
TEST_F(ZPWindowSaveTest, TheReplaceQuestionNamesEveryOtherLibraryWhosePhotosLoseTheirCrops) {
  RealAlerts real;
  auto blinds = addPhoto(QStringLiteral("Blinds.png"));
  const QString file = blinds->fileRef()->path();
  blinds->setCropRect(QRectF(10, 0, 35, 40));
  auto alsoCropped = appendPhotoOfFile(wc->library(), rome, file);
  alsoCropped->setCropRect(QRectF(0, 0, 40, 30));
  auto uncropped = appendPhotoOfFile(wc->library(), rome, file);
  wc->markDirty();  // as the photos were added
  ASSERT_FALSE(savedCatalogue().isEmpty());
  SaveTestAlbums studio = saveTestOpenAlbums(*controller, package(QStringLiteral("Studio")));
  ASSERT_NE(studio.kitchen, nullptr);
  auto studioBlinds = appendPhotoOfFile(studio.window->library(), studio.kitchen, file);
  studioBlinds->setCropRect(QRectF(5, 5, 30, 30));
  studio.window->markDirty();
  ASSERT_FALSE(saveTestSaveLibrary(*controller, studio.window, studio.path).isEmpty());
  SaveTestAlbums albums = saveTestOpenAlbums(*controller, package(QStringLiteral("Albums")));
  ASSERT_NE(albums.kitchen, nullptr);
  auto windowPhoto =
      appendPhotoOfFile(albums.window->library(), albums.kitchen,
                        writeHalvesPng(home.file(QStringLiteral("pictures/Window.png")), QSize(50, 50), 10));
  const auto cropsOf = [&] {
    QStringList crops;
    for (const auto& photo : {blinds, alsoCropped, uncropped, studioBlinds}) {
      const QRectF c = photo->cropRect();
      crops << QStringLiteral("%1,%2 %3x%4").arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height());
    }
    return crops.join(QStringLiteral("; ")).toStdString();
  };
  const std::string cropped = cropsOf();
  const SaveTestAnswer cases[] = {
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
      {"Return", Qt::Key_Return, Qt::NoModifier, false},
      {"Alt+R", Qt::Key_R, Qt::AltModifier, true},
  };
  ZPImageView* view = albums.window->imageView();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString before = saveTestFileState(file);
    saveTestShowKitchen(albums);
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == windowPhoto && !view->isSizePending(); }));
    controller->orderFront(albums.window->window());
    settle(20);
    QTest::keyClick(albums.window->window(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    zvtest::AlertKeyPress press(c.key, c.modifiers);
    zvtest::typeIntoFileChooser(panel, file);
    ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
    EXPECT_FALSE(press.stuck) << "the key did not answer the question";
    EXPECT_EQ(press.asked.toStdString(),
              "\"Blinds.png\" already exists. Do you want to replace it? | 2 photos in \"Trips\" and a photo in "
              "\"Studio\" lose their crops. Replacing it will overwrite its current contents.");
    if (c.replaces) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return !albums.window->parts().save->hasPendingSaves() && !panel; }));
      settle(50);
      EXPECT_EQ(QImage(file).size(), QSize(50, 50)) << "Window.png is written over Blinds.png";
      EXPECT_EQ(cropsOf(), "0,0 0x0; 0,0 0x0; 0,0 0x0; 0,0 0x0") << "crops of the old picture stay";
      EXPECT_TRUE(wc->window()->isWindowModified());
      EXPECT_TRUE(studio.window->window()->isWindowModified());
    } else {
      settle(100);
      ASSERT_TRUE(panel && panel->isVisible()) << "the panel stays up for another name";
      ASSERT_TRUE(zvtest::cancelFileChooser());
      settle(50);
      EXPECT_FALSE(albums.window->parts().save->hasPendingSaves());
      EXPECT_EQ(saveTestFileState(file).toStdString(), before.toStdString());
      EXPECT_EQ(cropsOf(), cropped);
      EXPECT_FALSE(wc->window()->isWindowModified());
      EXPECT_FALSE(studio.window->window()->isWindowModified());
    }
  }
}

// A file that came to be there after the panel closed (nobody was asked about it) whose photos in
// another library have crops is written over only after the question, which names that library.
TEST_F(ZPWindowSaveTest, AFileUnaskedForIsReplacedOverAnotherLibrarysCropsOnlyAfterTheQuestion) {
  auto photo = addPhoto(QStringLiteral("Mine.png"));
  SaveTestAlbums albums = saveTestOpenAlbums(*controller, package(QStringLiteral("Albums")));
  ASSERT_NE(albums.kitchen, nullptr);
  const QString file = writeHalvesPng(home.file(QStringLiteral("pictures/Theirs.png")), kSavePictureSize, 20);
  auto there = appendPhotoOfFile(albums.window->library(), albums.kitchen, file);
  there->setCropRect(QRectF(10, 0, 35, 40));
  QImage picture(30, 30, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  const auto save = [&] {
    auto written = std::make_shared<std::optional<bool>>();
    wc->parts().save->saveImage(photo, picture, file, 1.0, QSizeF(), [written](bool w) { *written = w; });
    zvtest::waitUntil([&] { return written->has_value(); });
    return written->value_or(false);
  };
  alerts.clear();
  alertAnswer = [](const KXAlertRequest&) { return 1; };  // Cancel
  EXPECT_FALSE(save());
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts.front().toStdString(),
            "\"Theirs.png\" already exists. Do you want to replace it? | A photo in \"Albums\" loses its crop. "
            "Replacing it will overwrite its current contents.");
  EXPECT_EQ(QImage(file).size(), kSavePictureSize);
  EXPECT_FALSE(there->cropRect().isEmpty());
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  EXPECT_TRUE(save());
  settle(50);
  EXPECT_EQ(QImage(file).size(), QSize(30, 30));
  EXPECT_TRUE(there->cropRect().isEmpty());
}

// A save that landed over a file is a fact about the file for the whole program. Color Invert on a
// Trips photo, Edit > Copy, then Save Photo As over its own file (the file is now inverted): a
// second open library's photo of the file loses its crop made on the old picture and shows the
// new one, and the copy pasted there, or into Trips closed and opened again in the same run, is a
// photo of the inverted file without Color Invert. Photo.xml after File > Save agrees.
TEST_F(ZPWindowSaveTest, ASaveOverAFileReachesEveryLibraryAndEveryPasteOfTheRun) {
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "pasted into Trips closed and opened again" : "a second open library");
    rome->photos().clear();
    auto photo = addPhoto(reopened ? QStringLiteral("Reopened.png") : QStringLiteral("Shared.png"));
    const QString file = photo->fileRef()->path();
    photo->setFilterDicts({ZPFilterEntry(QStringLiteral("CIColorInvert"))});
    photo->updateForFilters();
    SaveTestAlbums albums;
    std::shared_ptr<ZPPhoto> there;
    if (!reopened) {
      albums = saveTestOpenAlbums(*controller, package(QStringLiteral("Albums")));
      ASSERT_NE(albums.kitchen, nullptr);
      there = appendPhotoOfFile(albums.window->library(), albums.kitchen, file);
      there->setCropRect(QRectF(10, 0, 35, 40));
      albums.window->markDirty();  // as the photo was added
      ASSERT_FALSE(saveTestSaveLibrary(*controller, albums.window, albums.path).isEmpty());
    }
    controller->orderFront(wc->window());
    show({0});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    ASSERT_TRUE(saveTestSameColour(QImage(file).pixelColor(5, 5), Qt::cyan));

    ZPWindowController* pasteInto = albums.window;
    ZPFolder* folder = albums.kitchen;
    QString packagePath = albums.path;
    if (reopened) {
      ASSERT_FALSE(savedCatalogue().contains(QStringLiteral("CIColorInvert")));
      QPointer<QWidget> closing = wc->window();
      closing->close();
      ASSERT_TRUE(zvtest::waitUntil([&] { return !closing || !closing->isVisible(); }));
      settle(50);
      wc = openTripsWindow();
      ASSERT_NE(wc, nullptr);
      rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
      ASSERT_EQ(rome->photos().size(), 1u);
      pasteInto = wc;
      folder = rome;
      packagePath = path;
    } else {
      EXPECT_TRUE(there->cropRect().isEmpty()) << "the crop made on the old picture stays";
      EXPECT_TRUE(saveTestSameColour(there->renderedImage().pixelColor(5, 5), Qt::cyan))
          << "it shows " << there->renderedImage().pixelColor(5, 5).name().toStdString();
      EXPECT_TRUE(albums.window->window()->isWindowModified()) << "its photo lost a crop";
    }
    controller->orderFront(pasteInto->window());
    pasteInto->resetList(folder);
    pasteInto->thumbnailView()->selectIndexes({0});
    settle(20);
    ASSERT_TRUE(chooseMenuItem(pasteInto, QStringLiteral("&Edit"), QStringLiteral("Paste")));
    settle(50);
    ASSERT_EQ(folder->photos().size(), 2u);
    const std::shared_ptr<ZPPhoto> pasted = folder->photos().back();
    EXPECT_TRUE(pasted->filterDicts().empty()) << namesOf(pasted->filterDicts()).join(',').toStdString();
    EXPECT_TRUE(saveTestSameColour(pasted->renderedImage().pixelColor(5, 5), Qt::cyan))
        << "the pasted photo shows " << pasted->renderedImage().pixelColor(5, 5).name().toStdString();
    const QString catalogue = saveTestSaveLibrary(*controller, pasteInto, packagePath);
    EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert"))) << "the next launch inverts the file again";
    EXPECT_FALSE(catalogue.contains(QStringLiteral("{{10, 0}"))) << "a crop of the old picture is kept";
    if (albums.window) {
      QPointer<QWidget> closing = albums.window->window();
      closing->close();
      ASSERT_TRUE(zvtest::waitUntil([&] { return !closing || !closing->isVisible(); }));
      settle(50);
    }
  }
}

// Redo of an effect the file was written without stays: Color Invert, Edit > Undo (the title goes
// clean), Save Photo As over the photo's own file (written as it was, not inverted), then Redo
// gives the new picture Color Invert once: the photo shows it inverted, and Photo.xml after File >
// Save holds the one Color Invert.
TEST_F(ZPWindowSaveTest, RedoOfAnEffectTheFileWasWrittenWithoutStays) {
  auto photo = addPhoto(QStringLiteral("Undone.png"));
  wc->markDirty();  // as the photo was added
  ASSERT_FALSE(savedCatalogue().contains(QStringLiteral("CIColorInvert")));
  show({0});
  QPointer<ZPEffectDialog> dialog = openEffectDialog();
  ASSERT_TRUE(dialog);
  addInDialog(dialog, QStringLiteral("CIColorInvert"));
  QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !dialog; }));
  ASSERT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorInvert"});
  ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:")));
  ASSERT_TRUE(photo->filterDicts().empty());
  ASSERT_FALSE(wc->window()->isWindowModified()) << "the title goes clean";
  show({0});
  ASSERT_TRUE(saveOverOwnFile(photo));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  ASSERT_TRUE(saveTestSameColour(fileColour(photo), Qt::red)) << "written without the effect";
  ASSERT_TRUE(chooseEdit(QStringLiteral("redoEdit:"))) << "Redo is there";
  EXPECT_EQ(namesOf(photo->filterDicts()), QStringList{"CIColorInvert"});
  EXPECT_TRUE(saveTestSameColour(photo->renderedImage().pixelColor(5, 5), Qt::cyan))
      << "it shows " << photo->renderedImage().pixelColor(5, 5).name().toStdString();
  EXPECT_EQ(savedCatalogue().count(QStringLiteral("CIColorInvert")), 1);
}

// A crop editor left open in another library on its photo's crop while a save of the same crop
// lands over the file: the editor starts again on the new picture, which holds the crop already,
// and Return there keeps the whole new picture instead of cutting it a second time.
TEST_F(ZPWindowSaveTest, ACropEditorOpenElsewhereWhenTheFileLandsCropsNothingTwice) {
  auto photo = addPhoto(QStringLiteral("Cropped.png"));
  photo->setCropRect(QRectF(10, 0, 35, 40));
  SaveTestAlbums albums = saveTestOpenAlbums(*controller, package(QStringLiteral("Albums")));
  ASSERT_NE(albums.kitchen, nullptr);
  auto there = appendPhotoOfFile(albums.window->library(), albums.kitchen, photo->fileRef()->path());
  there->setCropRect(QRectF(10, 0, 35, 40));
  saveTestShowKitchen(albums);
  ZPImageView* view = albums.window->imageView();
  ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == there && !view->isSizePending(); }));
  saveTestCtrlR(*controller, albums.window);
  ASSERT_TRUE(view->isCropping());
  controller->orderFront(wc->window());
  show({0});
  ASSERT_TRUE(saveOverOwnFile(photo));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  ASSERT_EQ(QImage(photo->fileRef()->path()).size(), QSize(35, 40)) << "the file holds the crop";
  controller->orderFront(albums.window->window());
  settle(50);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !view->isSizePending(); }));
  ZPThumbnailView* grid = albums.window->thumbnailView();
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Return);
  settle(50);
  EXPECT_FALSE(view->isCropping());
  EXPECT_EQ(there->renderedImage().size(), QSize(35, 40))
      << "cut to " << there->cropRect().width() << " x " << there->cropRect().height();
  EXPECT_FALSE(saveTestSaveLibrary(*controller, albums.window, albums.path).contains(QStringLiteral("{{10, 0}")))
      << "the crop is on the new file a second time";
}

// A library whose photos a save over their file left as they were is still the library it saved:
// in Albums, just saved, Mark then Undo leaves it saved after a landing, and so do Redo and Undo
// after another one.
TEST_F(ZPWindowSaveTest, UndoAndRedoInALibraryTheLandingLeftAsItWasKeepItSaved) {
  auto photo = addPhoto(QStringLiteral("Marked.png"));
  SaveTestAlbums albums = saveTestOpenAlbums(*controller, package(QStringLiteral("Albums")));
  ASSERT_NE(albums.kitchen, nullptr);
  auto there = appendPhotoOfFile(albums.window->library(), albums.kitchen, photo->fileRef()->path());
  const auto landOnce = [&] {
    controller->orderFront(wc->window());
    show({0});
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  };
  QWidget* window = albums.window->window();
  landOnce();
  albums.window->markDirty();  // as the photo was added
  ASSERT_FALSE(saveTestSaveLibrary(*controller, albums.window, albums.path).isEmpty());
  ASSERT_FALSE(window->isWindowModified());
  saveTestShowKitchen(albums);
  controller->orderFront(window);
  albums.window->thumbnailView()->setFocus();
  settle(20);
  QTest::keyClick(albums.window->thumbnailView(), Qt::Key_K, Qt::ControlModifier);
  settle(20);
  ASSERT_TRUE(there->isMarked());
  ASSERT_TRUE(window->isWindowModified());
  ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:"), albums.window));
  EXPECT_FALSE(there->isMarked());
  EXPECT_FALSE(window->isWindowModified()) << "Undo after a landing before the Mark";
  landOnce();
  EXPECT_FALSE(window->isWindowModified()) << "nothing of Albums changed";
  ASSERT_TRUE(chooseEdit(QStringLiteral("redoEdit:"), albums.window));
  EXPECT_TRUE(there->isMarked());
  EXPECT_TRUE(window->isWindowModified());
  ASSERT_TRUE(chooseEdit(QStringLiteral("undoEdit:"), albums.window));
  EXPECT_FALSE(there->isMarked());
  EXPECT_FALSE(window->isWindowModified()) << "Undo after a Redo after the landing";
  EXPECT_FALSE(albums.window->library()->isDirty());
}

// A copy another running Zarvo Photo put on the clipboard carries stamps of its own counter, which
// say nothing of the saves that landed in this one: after a save over the file here, a crop that
// program made on the new picture comes with its photo, kept.
TEST_F(ZPWindowSaveTest, ACopyFromAnotherRunningProgramIsPastedAsItCame) {
  auto photo = addPhoto(QStringLiteral("Elsewhere.png"));
  show({0});
  ASSERT_TRUE(saveOverOwnFile(photo));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  photo->setCropRect(QRectF(10, 0, 35, 40));
  show({0});
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
  // The same copy as the other program writes it: its own name and its own early stamp.
  QString copy = QString::fromUtf8(QGuiApplication::clipboard()->mimeData()->data(ZPPhotoPasteboard::kCopyPhoto));
  ASSERT_TRUE(copy.contains(QStringLiteral("process=\""))) << copy.toStdString();
  copy.replace(QRegularExpression(QStringLiteral("process=\"[^\"]*\"")), QStringLiteral("process=\"5ca1ab1e\""));
  copy.replace(QRegularExpression(QStringLiteral("fitted=\"[^\"]*\"")), QStringLiteral("fitted=\"0\""));
  copy.replace(QRegularExpression(QStringLiteral("source=\"[^\"]*\"")), QStringLiteral("source=\"ZPLibrary 0x1\""));
  auto* data = new QMimeData;
  data->setData(ZPPhotoPasteboard::kCopyPhoto, copy.toUtf8());
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Paste")));
  settle(50);
  ASSERT_EQ(rome->photos().size(), 2u);
  EXPECT_EQ(rome->photos().back()->cropRect(), QRectF(10, 0, 35, 40));
  EXPECT_EQ(savedCatalogue().count(QStringLiteral("{{10, 0}, {35, 40}}")), 2);
}

// Each save over a file the library reaches under two paths (its folder and a link to it) lands
// as a new file, and the library keeps finding both paths to it, however often it is saved over:
// every question counts the photos of both, every landing takes the crop off the other photo (so
// Photo.xml after File > Save keeps no crop of the picture before), and once a save has landed
// both photos are free again: a crop on the other photo opens at once (Ctrl+R, Return stores it)
// with nothing refused. Afterwards Find Orphans… offers the saved file neither through a second
// link to its folder nor through a hard link made to it.
TEST_F(ZPWindowSaveTest, EverySaveOverAFileUnderTwoPathsFindsBothPaths) {
  // Settings put back however the test ends.
  struct Settings {
    qint64 cropSize = ZPAppSettings::cropSize();
    QStringList types = g_fileTypes;
    ~Settings() {
      ZPAppSettings::setCropSize(cropSize);
      g_fileTypes = types;
    }
  } savedSettings;
  ZPAppSettings::setCropSize(2);
  g_fileTypes = {QStringLiteral("ZVphoto"), QStringLiteral("png")};
  int beeps = 0;
  FnBeeper beeper{[&beeps] { ++beeps; }};
  wc->setBeeper(&beeper);
  auto photo = addPhoto(QStringLiteral("Shared.png"));
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("pictures")), home.file(QStringLiteral("linked"))));
  ZPLibrary* lib = wc->library();
  const auto second =
      lib->registerFileRef(std::make_shared<ZPFileRef>(home.file(QStringLiteral("linked/Shared.png")), lib));
  ASSERT_NE(second, photo->fileRef());
  auto viaLink = std::make_shared<ZPPhoto>(lib);
  viaLink->setFileRef(second);
  viaLink->setCropRect(QRectF(10, 0, 35, 40));
  rome->photos().push_back(viaLink);
  ZPImageView* view = wc->imageView();
  for (int save = 1; save <= 3; ++save) {
    SCOPED_TRACE(save);
    show({0});
    alerts.clear();
    ASSERT_TRUE(saveOverOwnFile(photo));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && !hold(); }));
    settle(50);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains(
        QStringLiteral("It is the image file of 2 photos in this library, which lose their crops.")))
        << alerts.front().toStdString();
    EXPECT_TRUE(viaLink->cropRect().isEmpty()) << viaLink->cropRect().width() << " x " << viaLink->cropRect().height();
    EXPECT_FALSE(savedCatalogue().contains(QStringLiteral("<crop>"))) << "a crop of the picture before is kept";

    show({1});
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->photo() == viaLink && !view->isSizePending(); }));
    saveTestCtrlR(*controller, wc);
    EXPECT_TRUE(view->isCropping()) << "the photo waits for a save that has landed";
    EXPECT_EQ(hold(), nullptr);
    QTest::keyClick(wc->thumbnailView(), Qt::Key_Return);
    settle(20);
    EXPECT_FALSE(viaLink->cropRect().isEmpty()) << "no crop stored";
    EXPECT_EQ(beeps, 0);
  }

  // Another spelling of the file's place than the two the library has registered.
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("pictures")), home.file(QStringLiteral("alias"))));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("other"))));
  ASSERT_EQ(::link(QFile::encodeName(photo->fileRef()->path()).constData(),
                   QFile::encodeName(home.file(QStringLiteral("other/Shared.png"))).constData()),
            0);
  KXFilePanel::setResponder({});
  for (const char* folder : {"alias", "other"}) {
    SCOPED_TRACE(folder);
    alerts.clear();
    controller->orderFront(wc->window());
    settle(20);
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(QLatin1String(folder)));
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->findChild<ZPOrphanDialog*>() || !alerts.isEmpty(); }));
    if (ZPOrphanDialog* offered = wc->window()->findChild<ZPOrphanDialog*>()) {
      ADD_FAILURE() << "the saved file is offered as an orphan";
      offered->cancel();
      settle(20);
    } else {
      EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("No orphan files found."))) << alerts.front().toStdString();
    }
  }
}

// A camera's JPEG with a colour profile exiv2 refuses, before the camera's data or between its
// Exif and its XMP and IPTC (exiv2 then keeps the Exif alone): File > Save Photo As… answered in
// the real panel writes a copy that carries the camera's Exif, XMP and IPTC (read past the
// profile, as the metadata pane reads them), and the log says the copy lacks nothing.
TEST_F(ZPWindowSaveTest, ACopyCarriesTheCameraDataBehindARefusedProfile) {
  ZPAppSettings::setSaveFormat(0);
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  for (const bool afterExif : {false, true}) {
    SCOPED_TRACE(afterExif ? "the profile after the Exif" : "the profile first");
    KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
    const QString name = afterExif ? QStringLiteral("Camera") : QStringLiteral("Phone");
    const QString file = zvtest::writeCameraPhoto(home.file(QStringLiteral("pictures/%1.jpg").arg(name)),
                                                  kSavePictureSize, Qt::darkYellow);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(zvtest::putRefusedProfile(file, afterExif));
    appendPhotoOfFile(wc->library(), rome, file);
    show({std::uint32_t(rome->photos().size() - 1)});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    const QString copy = home.file(QStringLiteral("out/%1 copy.jpg").arg(name));
    zvtest::typeIntoFileChooser(panel, copy);
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(copy).size() == kSavePictureSize; }));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    const QMap<QString, QString> written = zvtest::readMetadata(copy);
    EXPECT_EQ(written.value(QStringLiteral("Exif.Image.Make")), QString::fromLatin1(zvtest::kCameraMake));
    EXPECT_EQ(written.value(QStringLiteral("Exif.Image.Model")), QString::fromLatin1(zvtest::kCameraModel));
    EXPECT_EQ(written.value(QStringLiteral("Exif.Photo.FNumber")), QStringLiteral("28/10"));
    EXPECT_EQ(written.value(QStringLiteral("Xmp.dc.subject")), QString::fromLatin1(zvtest::kCameraKeyword));
    EXPECT_EQ(written.value(QStringLiteral("Iptc.Application2.Caption")), QString::fromLatin1(zvtest::kCameraCaption));
    KXLogger::sharedInstance().shutDown();
    const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
    EXPECT_FALSE(log.contains(QStringLiteral("goes without"))) << log.toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
}

// Save Photo As writes a copy dated when it is made wherever it goes, also under the photo's own
// file name in another folder: only a save over the photo's own file keeps that file's date, as
// the file is still the photo taken then. The photo's file keeps its date through every copy.
TEST_F(ZPWindowSaveTest, OnlyASaveOverThePhotosOwnFileKeepsItsDate) {
  auto photo = addPhoto(QStringLiteral("Own.png"));
  const QString own = photo->fileRef()->path();
  const QDateTime taken(QDate(2010, 2, 15), QTime(10, 20, 30));
  ASSERT_TRUE(ZPFileDates::setFileDate(own, taken, nullptr));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("exports"))));
  const QDateTime madeNow(QDate(2020, 1, 1), QTime(0, 0));
  const struct {
    const char* what;
    QString target;
    bool keepsDate;
  } cases[] = {
      {"into another folder under its own name", home.file(QStringLiteral("exports/Own.png")), false},
      {"beside it under another name", home.file(QStringLiteral("pictures/Copy.png")), false},
      {"over its own file", own, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show({0});
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    zvtest::typeIntoFileChooser(panel, c.target);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !panel || !panel->isVisible(); }));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves() && QFileInfo::exists(c.target); }));
    settle(20);
    const QDateTime dated = QFileInfo(c.target).lastModified();
    if (c.keepsDate)
      EXPECT_EQ(dated, taken) << dated.toString(Qt::ISODate).toStdString();
    else
      EXPECT_GT(dated, madeNow) << dated.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(QFileInfo(own).lastModified(), taken);
  }
}
