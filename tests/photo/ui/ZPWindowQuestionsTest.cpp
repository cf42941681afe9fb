// The library window's questions as a person meets them: the real alert comes up (a modal alert
// or a sheet on the window) and is answered by clicking one of its buttons; the commands that ask
// are started from their menu items or keys. What is judged is what lands on disk and in the
// library.

#include "AlertKeys.h"
#include "KXDocumentWindow.h"
#include "ZPFileRef.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPRealAlerts.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The Trips library in its window, with real alerts (no responder); Rome shows three photos of
// real files in ~/pictures.
class ZPWindowQuestionsTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    wc->window()->activateWindow();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      appendPhotoOfFile(
          wc->library(), rome(),
          writeSolidJpeg(home.file(QStringLiteral("pictures/") + QLatin1String(name)), QSize(40, 30), Qt::darkYellow));
    wc->resetList(rome());
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
    realAlerts = std::make_unique<RealAlerts>();
  }
  void TearDown() override {
    realAlerts.reset();
    TripsLibraryTest::TearDown();
  }

  ZPFolder* rome() const { return static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome"))); }
  QStringList romeNames() const {
    QStringList names;
    if (ZPFolder* folder = rome())
      for (const auto& photo : folder->photos()) names << photo->fileRef()->path().section('/', -1);
    return names;
  }
  bool pictureExists(const char* name) const {
    return QFileInfo::exists(home.file(QStringLiteral("pictures/") + QLatin1String(name)));
  }
  void selectInNavigator(const QString& name) {
    wc->outline()->selectionModel()->setCurrentIndex(
        wc->navigatorModel()->indexForItem(containerNamed(wc->library(), name)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  QPointer<ZPWindowController> wc;
  std::unique_ptr<RealAlerts> realAlerts;
};

}  // namespace

// Trashing photos and deleting a navigator row ask first: Cancel changes nothing, OK goes ahead.
TEST_F(ZPWindowQuestionsTest, AskingCommandsDoWhatTheAlertsButtonSays) {
  struct Case {
    const char* name;
    std::function<void(ZPWindowQuestionsTest&)> command;
    const char* button;
    const char* asked;
    std::function<void(ZPWindowQuestionsTest&)> check;
  };
  auto trashTwo = [](ZPWindowQuestionsTest& t) {
    t.wc->thumbnailView()->selectIndexes({0, 2});
    QAction* trash = menuPathItem(t.wc, {QStringLiteral("&Photos"), QStringLiteral("Move to Trash")});
    ASSERT_TRUE(trash && trash->isEnabled());
    trash->trigger();
  };
  auto deleteRomeByKey = [](ZPWindowQuestionsTest& t) {
    t.selectInNavigator(QStringLiteral("Rome"));
    ZPOutlineView* outline = t.wc->outline();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(outline->currentIndex()).center());
    ASSERT_EQ(QApplication::focusWidget(), outline);
    QTest::keyClick(outline, Qt::Key_Delete);
  };
  const Case cases[] = {
      {"Move to Trash, Cancel", trashTwo, "Cancel",
       "Trash 2 photos? | Are you sure you want to trash the selected photos?",
       [](ZPWindowQuestionsTest& t) {
         EXPECT_EQ(t.romeNames(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
         EXPECT_TRUE(t.pictureExists("a.jpg") && t.pictureExists("c.jpg"));
       }},
      {"Move to Trash, OK", trashTwo, "OK", "Trash 2 photos? | Are you sure you want to trash the selected photos?",
       [](ZPWindowQuestionsTest& t) {
         EXPECT_EQ(t.romeNames(), QStringList{"b.jpg"});
         EXPECT_FALSE(t.pictureExists("a.jpg"));
         EXPECT_FALSE(t.pictureExists("c.jpg"));
         EXPECT_TRUE(t.pictureExists("b.jpg"));
         EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/a.jpg")));
       }},
      {"Delete key on a navigator folder, Cancel", deleteRomeByKey, "Cancel",
       "Delete Rome? | Are you sure you want to delete the folder \"Rome\"?",
       [](ZPWindowQuestionsTest& t) {
         EXPECT_EQ(t.romeNames(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
         EXPECT_NE(containerNamed(t.wc->library(), QStringLiteral("Day 1")), nullptr);
       }},
      {"Delete key on a navigator folder, OK", deleteRomeByKey, "OK",
       "Delete Rome? | Are you sure you want to delete the folder \"Rome\"?",
       [](ZPWindowQuestionsTest& t) {
         EXPECT_EQ(t.rome(), nullptr);
         EXPECT_EQ(containerNamed(t.wc->library(), QStringLiteral("Day 1")), nullptr);
         EXPECT_TRUE(t.pictureExists("a.jpg")) << "the library lets go of photos, never of their files";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AlertClicker answer{QString::fromLatin1(c.button)};
    c.command(*this);
    ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000)) << answer.asked.toStdString();
    EXPECT_TRUE(answer.asked.startsWith(QString::fromUtf8(c.asked))) << answer.asked.toStdString();
    settle();
    c.check(*this);
  }
}

// A folder chosen with a click in the navigator keeps the keys there: Delete asks about deleting
// the folder (not a photo of it), and Return or Escape on that question keeps the folder with
// its photos, in the library and in the catalogue saved afterwards.
TEST_F(ZPWindowQuestionsTest, DeleteAfterAClickOnANavigatorFolderAsksAboutTheFolder) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
    TearDown();
    SetUp();
    // What the catalogue holds before: Rome with its three photos.
    wc->markDirty();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->library()->isDirty(); }));
    wc->window()->activateWindow();
    ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == wc->window()->window(); }));
    selectInNavigator(QStringLiteral("Paris"));
    ZPOutlineView* outline = wc->outline();
    const QModelIndex romeRow = wc->navigatorModel()->indexForItem(rome());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(romeRow).center());
    ASSERT_EQ(wc->shownFolder(), rome());
    ASSERT_EQ(wc->thumbnailView()->folder()->photos().size(), 3u);

    zvtest::AlertKeyPress answer(key);
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys, outline) << keys->metaObject()->className();
    QTest::keyClick(keys, Qt::Key_Delete);
    EXPECT_TRUE(zvtest::waitUntil([&] { return answer.answered(); }, 10000)) << "no question came";
    EXPECT_TRUE(answer.asked.startsWith(QStringLiteral("Delete Rome? | Are you sure you want to delete the folder")))
        << answer.asked.toStdString();
    EXPECT_FALSE(answer.stuck);
    settle();
    EXPECT_EQ(romeNames(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // Edit offers nothing to undo.
    QMenu* edit = menuNamed(wc, QStringLiteral("&Edit"));
    ASSERT_NE(edit, nullptr);
    Q_EMIT edit->aboutToShow();
    for (QAction* item : edit->actions()) {
      if (item->text().startsWith(QStringLiteral("Undo"))) {
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
      }
    }
    Q_EMIT edit->aboutToHide();
    // Whatever happened reaches the catalogue.
    if (wc->library()->isDirty()) {
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->library()->isDirty(); }));
    ZPLibrary saved;
    ASSERT_TRUE(saved.loadNativeFile(path));
    auto* savedRome = static_cast<ZPFolder*>(containerNamed(&saved, QStringLiteral("Rome")));
    ASSERT_NE(savedRome, nullptr) << "the folder is in the catalogue";
    EXPECT_EQ(savedRome->photos().size(), 3u);
    saved.prepareToClose();
  }
}

// Closing a changed library from File > Close brings up the save sheet on the window; its buttons
// decide whether the window stays, and whether the catalogue on disk is written.
TEST_F(ZPWindowQuestionsTest, TheSaveSheetsButtonsDecideWhatCloseDoes) {
  const struct {
    const char* button;
    bool windowStays;
    bool written;
  } cases[] = {{"Cancel", true, false}, {"Don't Save", false, false}, {"Save", false, true}};
  const QString catalogue = path + QStringLiteral("/Photo.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    TearDown();
    SetUp();
    const QByteArray before = zvtest::readFile(catalogue);
    containerNamed(wc->library(), QStringLiteral("Paris"))->setName(QStringLiteral("Lyon"));
    wc->markDirty();
    QPointer<QWidget> window = wc->window();
    AlertClicker answer{QString::fromLatin1(c.button)};
    QAction* close = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Close")});
    ASSERT_NE(close, nullptr);
    close->trigger();
    ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000)) << answer.asked.toStdString();
    EXPECT_TRUE(answer.asked.startsWith(QStringLiteral("Save changes to Trips?"))) << answer.asked.toStdString();
    EXPECT_TRUE(zvtest::waitUntil([&] { return bool(window && window->isVisible()) == c.windowStays; }, 5000));
    settle(50);
    EXPECT_EQ(bool(window && window->isVisible()), c.windowStays);
    const QByteArray after = zvtest::readFile(catalogue);
    EXPECT_EQ(after != before, c.written);
    EXPECT_EQ(after.contains("Lyon"), c.written);
  }
}

// Quitting with two changed libraries asks about each in turn on its own window, the next sheet
// only after the last was answered: Cancel ends the quit there, with nothing written; Save and
// Don't Save write only the library that was to be saved, and the program ends.
TEST_F(ZPWindowQuestionsTest, QuitAsksAboutEachChangedLibraryInTurn) {
  const struct {
    const char* name;
    QStringList buttons;
    bool terminates;
  } cases[] = {
      {"Cancel at the first question", {QStringLiteral("Cancel")}, false},
      {"Save, then Don't Save", {QStringLiteral("Save"), QStringLiteral("Don't Save")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const QString other = package(QStringLiteral("Other"));
    writeLibrary(other, {{QStringLiteral("Elsewhere"), {QStringLiteral("Inbox")}}});
    controller->openLibrary(other, QString());
    settle(250);
    const QMap<QString, QString> catalogues{{QStringLiteral("Trips"), path + QStringLiteral("/Photo.xml")},
                                            {QStringLiteral("Other"), other + QStringLiteral("/Photo.xml")}};
    QMap<QString, QByteArray> before;
    for (const QString& name : catalogues.keys()) {
      before[name] = zvtest::readFile(catalogues[name]);
      auto* library = windowControllerFor(*controller, name == QStringLiteral("Trips") ? path : other);
      ASSERT_NE(library, nullptr);
      library->library()->groups().front()->setName(QStringLiteral("Changed"));
      library->markDirty();
    }
    QAction* quit = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Quit")});
    ASSERT_NE(quit, nullptr);
    QStringList asked;
    QStringList saved;
    for (qsizetype i = 0; i < c.buttons.size(); ++i) {
      AlertClicker answer{c.buttons.at(i)};
      if (i == 0) quit->trigger();
      ASSERT_TRUE(zvtest::waitUntil([&] { return answer.clicked; }, 5000)) << answer.asked.toStdString();
      for (const QString& name : catalogues.keys())
        if (answer.asked.startsWith(QStringLiteral("Save changes to %1?").arg(name))) {
          asked << name;
          if (c.buttons.at(i) == QStringLiteral("Save")) saved << name;
        }
      ASSERT_EQ(asked.size(), i + 1) << answer.asked.toStdString();
    }
    EXPECT_EQ(zvtest::waitUntil([&] { return controller->hasTerminated(); }, 3000), c.terminates);
    settle(50);
    EXPECT_EQ(asked.size(), c.buttons.size()) << "one question per answer, none left open";
    for (const QString& name : catalogues.keys()) {
      SCOPED_TRACE(name.toStdString());
      const QByteArray now = zvtest::readFile(catalogues[name]);
      EXPECT_EQ(now != before[name], saved.contains(name));
      EXPECT_EQ(now.contains("Changed"), saved.contains(name));
    }
    EXPECT_EQ(wc && wc->window()->isVisible(), !c.terminates);
  }
}
