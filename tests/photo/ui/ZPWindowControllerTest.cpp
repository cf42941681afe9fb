#include "ZPWindowController.h"

#include "Defaults.h"
#include "FileChooserDriver.h"
#include "KXDocumentWindow.h"
#include "KXUndoManager.h"
#include "ZPAppSettings.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowImport.h"
#include "ZPWindowUndo.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolButton>

#include <set>
#include <type_traits>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

class ZPWindowControllerTest : public TripsLibraryTest {
 protected:
  ZPWindowController* open() {
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);  // the stored state comes back 0.2 s after showing
    return qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
  }
  static ZPGroup* find(ZPWindowController* wc, const QString& name) {
    for (const auto& group : wc->library()->groups()) {
      if (group->name() == name) return group.get();
      for (const auto& folder : group->folders()) {
        if (folder->name() == name) return folder.get();
        for (const auto& sub : folder->folders())
          if (sub->name() == name) return sub.get();
      }
    }
    return nullptr;
  }
  static void addPhotos(ZPWindowController* wc, ZPGroup* folder, int count) {
    for (int i = 0; i < count; ++i) {
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(
          wc->library()->fileRefForPath(QStringLiteral("/pictures/%1-%2.jpg").arg(folder->name()).arg(i)));
      static_cast<ZPFolder*>(folder)->photos().push_back(photo);
    }
  }
};

}  // namespace

TEST_F(ZPWindowControllerTest, NavigatorShowsGroupsFoldersAndCounts) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  ZPNavigatorModel* model = wc->navigatorModel();
  ASSERT_EQ(model->rowCount(), 2);
  const QModelIndex travel = model->index(0, 0);
  EXPECT_EQ(model->data(travel).toString(), QStringLiteral("Travel"));
  EXPECT_TRUE(model->data(travel, Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(model->rowCount(travel), 2);
  const QModelIndex rome = model->index(0, 0, travel);
  EXPECT_EQ(model->data(rome).toString(), QStringLiteral("Rome"));
  EXPECT_EQ(model->rowCount(rome), 1);

  // Counts: empty for groups and empty folders, "%,d" otherwise; a collapsed folder counts its
  // subfolders' photos too.
  addPhotos(wc, find(wc, QStringLiteral("Rome")), 1234);
  addPhotos(wc, find(wc, QStringLiteral("Day 1")), 3);
  EXPECT_FALSE(model->data(model->index(0, 1)).isValid());
  EXPECT_EQ(model->data(model->index(0, 1, travel)).toString(), QStringLiteral("1,234"));
  EXPECT_FALSE(model->data(model->index(1, 1, model->index(1, 0))).isValid());
  wc->outline()->collapse(rome);
  EXPECT_TRUE(find(wc, QStringLiteral("Rome"))->isClosed());
  EXPECT_EQ(model->data(model->index(0, 1, travel)).toString(), QStringLiteral("1,237"));
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_TRUE(wc->window()->isWindowModified());
}

TEST_F(ZPWindowControllerTest, RenameAndDeleteChangeTheLibraryAndMarkItDirty) {
  ZPWindowController* wc = open();
  ZPNavigatorModel* model = wc->navigatorModel();
  const QModelIndex paris = model->indexForItem(find(wc, QStringLiteral("Paris")));
  ASSERT_TRUE(model->flags(paris) & Qt::ItemIsEditable);
  EXPECT_TRUE(model->setData(paris, QStringLiteral("Lyon")));
  EXPECT_NE(find(wc, QStringLiteral("Lyon")), nullptr);
  EXPECT_TRUE(wc->library()->isDirty());

  // A search-results group keeps its name.
  ZPGroup* family = find(wc, QStringLiteral("Family"));
  family->setGroupType(ZPGroup::SearchResults);
  EXPECT_FALSE(model->flags(model->indexForItem(family)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->setData(model->indexForItem(family), QStringLiteral("Other")));
  family->setGroupType(ZPGroup::Normal);

  auto select = [&](const QString& name) {
    wc->outline()->selectionModel()->setCurrentIndex(model->indexForItem(find(wc, name)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  // An empty folder goes without a question.
  alerts.clear();
  select(QStringLiteral("Empty"));
  wc->outline()->deleteSelected();
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_EQ(find(wc, QStringLiteral("Empty")), nullptr);

  // A folder with subfolders asks; Cancel keeps it, OK deletes it.
  select(QStringLiteral("Rome"));
  QAction action;
  EXPECT_TRUE(wc->outline()->validateDelete(&action));
  EXPECT_EQ(action.text(), QStringLiteral("Delete Folder"));
  alertAnswer = [](const KXAlertRequest&) { return 1; };
  wc->outline()->deleteSelected();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts.first(),
            QStringLiteral("Delete Rome? | Are you sure you want to delete the folder \"Rome\"? All the "
                           "folders and photos it contains will also be deleted."));
  EXPECT_NE(find(wc, QStringLiteral("Rome")), nullptr);
  alertAnswer = nullptr;
  wc->outline()->deleteSelected();
  EXPECT_EQ(find(wc, QStringLiteral("Rome")), nullptr);
  EXPECT_EQ(find(wc, QStringLiteral("Day 1")), nullptr);

  // A group always asks, even empty, and is titled as a group.
  alerts.clear();
  select(QStringLiteral("Family"));
  EXPECT_TRUE(wc->outline()->validateDelete(&action));
  EXPECT_EQ(action.text(), QStringLiteral("Delete Group"));
  wc->outline()->deleteSelected();
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_EQ(find(wc, QStringLiteral("Family")), nullptr);
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_TRUE(wc->library()->isDirty());
}

TEST_F(ZPWindowControllerTest, FolderHistoryGoesBackAndForward) {
  ZPWindowController* wc = open();
  ZPNavigatorModel* model = wc->navigatorModel();
  auto show = [&](const QString& name) {
    wc->outline()->selectionModel()->setCurrentIndex(model->indexForItem(find(wc, name)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  show(QStringLiteral("Rome"));
  EXPECT_FALSE(wc->backButton()->isEnabled());
  show(QStringLiteral("Paris"));
  show(QStringLiteral("2024"));
  EXPECT_TRUE(wc->backButton()->isEnabled());
  wc->navigateFolders(0);
  EXPECT_EQ(wc->shownFolder()->name(), QStringLiteral("Paris"));
  EXPECT_TRUE(wc->forwardButton()->isEnabled());
  wc->navigateFolders(1);
  EXPECT_EQ(wc->shownFolder()->name(), QStringLiteral("2024"));
  wc->navigateFolders(0);
  // A new folder after going back empties Forward.
  show(QStringLiteral("Rome"));
  EXPECT_FALSE(wc->forwardButton()->isEnabled());
  // Deleting a folder drops every entry of it and merges the neighbours left equal.
  wc->deleteFolderFromNavigator(find(wc, QStringLiteral("Paris")), true);
  ASSERT_EQ(wc->backFolders().size(), 1u);
  EXPECT_EQ(wc->backFolders().front()->name(), QStringLiteral("Rome"));
  // A group row shows nothing in the grid.
  show(QStringLiteral("Travel"));
  EXPECT_EQ(wc->shownFolder(), nullptr);
}

TEST_F(ZPWindowControllerTest, WindowStateRoundTripsThroughTheCatalogue) {
  ZPWindowController* wc = open();
  ZPNavigatorModel* model = wc->navigatorModel();
  addPhotos(wc, find(wc, QStringLiteral("Paris")), 10);
  wc->window()->setWindowState(Qt::WindowNoState);
  wc->window()->setGeometry(40, 50, 1000, 640);
  settle();
  wc->paneSplitter()->setSizes({260, 400, 330});
  Q_EMIT wc->paneSplitter()->splitterMoved(260, 1);
  const int p0 = wc->split0();
  const int p1 = wc->split1();
  EXPECT_EQ(p0, 260);
  wc->outline()->selectionModel()->setCurrentIndex(model->indexForItem(find(wc, QStringLiteral("Paris"))),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ZPIndexSet selection;
  selection.addRange(2, 4);
  wc->shownFolder()->setSelection(selection);
  wc->postSelectionChange(static_cast<ZPFolder*>(find(wc, QStringLiteral("Paris")))->photos()[3]);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Trips — Paris — Paris-3[*]"));
  ASSERT_TRUE(wc->doc()->save());
  const QRect frame = wc->window()->geometry();
  closeAllWindows();

  wc = open();
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->window()->geometry(), frame);
  EXPECT_EQ(wc->library()->split0Position(), quint64(p0));
  EXPECT_EQ(wc->library()->split1Position(), quint64(p1));
  EXPECT_EQ(wc->split0(), p0);
  EXPECT_EQ(wc->split1(), p1);
  ASSERT_NE(wc->shownFolder(), nullptr);
  EXPECT_EQ(wc->shownFolder()->name(), QStringLiteral("Paris"));
  EXPECT_EQ(wc->shownFolder()->selection().archive(), QStringLiteral("2-4"));
  ASSERT_NE(wc->detailPhoto(), nullptr);
  EXPECT_EQ(wc->detailPhoto(), wc->shownFolder()->photos()[3]);
  EXPECT_FALSE(wc->library()->isDirty());
}

// A window frame read from a damaged or hostile catalogue that no screen could hold (numbers far
// outside what a window position can be) is not given to the window: it opens zoomed instead.
TEST_F(ZPWindowControllerTest, AnImpossibleStoredFrameOpensTheWindowZoomed) {
  for (const char* frame : {"{{1e300, -1e300}, {1e300, 1e300}}", "{{0, 0}, {5e9, 700}}", "{{-3e9, 10}, {800, 600}}"}) {
    SCOPED_TRACE(frame);
    QFile file(path + QStringLiteral("/Photo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.remove(QRegularExpression(QStringLiteral("<frame>[^<]*</frame>")));
    text.replace(QStringLiteral("<window>"), QStringLiteral("<window><frame>%1</frame>").arg(QLatin1String(frame)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    ZPWindowController* wc = open();
    ASSERT_NE(wc, nullptr);
    ASSERT_TRUE(wc->library()->windowFrame().has_value());
    EXPECT_TRUE(wc->window()->windowState() & Qt::WindowMaximized);
    const QRect geometry = wc->window()->geometry();
    EXPECT_LT(std::abs(qint64(geometry.x())), 100000);
    EXPECT_LT(qint64(geometry.width()), 100000);
    closeAllWindows();
  }
}

// Split positions from a damaged catalogue, as far out as their numbers go, still give panes
// within their limits.
TEST_F(ZPWindowControllerTest, ExtremeStoredSplitsKeepThePanesWithinTheirLimits) {
  for (const char* split1 : {"-9223372036854775808", "9223372036854775807", "-1"}) {
    SCOPED_TRACE(split1);
    QFile file(path + QStringLiteral("/Photo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QRegularExpression(QStringLiteral("<split0>[^<]*</split0>")),
                 QStringLiteral("<split0>9223372036854775807</split0>"));
    text.replace(QRegularExpression(QStringLiteral("<split1>[^<]*</split1>")),
                 QStringLiteral("<split1>%1</split1>").arg(QLatin1String(split1)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    ZPWindowController* wc = open();
    ASSERT_NE(wc, nullptr);
    const QList<int> sizes = wc->paneSplitter()->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_GE(sizes[0], 200);
    EXPECT_LE(sizes[0], 320);
    EXPECT_GE(sizes[1], 153);
    EXPECT_LE(sizes[1], 1000);
    closeAllWindows();
  }
}

TEST_F(ZPWindowControllerTest, PanesKeepTheirLimitsAndStartAtTheDefaults) {
  // The limits in points: navigator 200 to 320, grid 153 to 1000, image at least 120, and a
  // first grid of 333.
  ZPWindowController* wc = open();
  wc->window()->setWindowState(Qt::WindowNoState);
  wc->window()->resize(1200, 700);
  settle();
  wc->setInitialSplit();
  EXPECT_EQ(wc->split0(), 200);
  // Divider 1 stands at 533: the navigator's 200 and the default grid span of 333.
  EXPECT_EQ(wc->split1(), 533);
  wc->paneSplitter()->setSizes({50, 2000, 10});
  wc->constrainSplits();
  const QList<int> sizes = wc->paneSplitter()->sizes();
  EXPECT_GE(sizes[0], 200);
  EXPECT_LE(sizes[1], 1000);
  EXPECT_GE(sizes[2], 120);
  wc->paneSplitter()->setSizes({900, 100, 200});
  wc->constrainSplits();
  EXPECT_LE(wc->paneSplitter()->sizes()[0], 320);
  EXPECT_GE(wc->paneSplitter()->sizes()[1], 153);
}

TEST_F(ZPWindowControllerTest, ClosingADirtyLibraryInEachSaveMode) {
  auto dirtyWindow = [&]() {
    ZPWindowController* wc = open();
    wc->library()->groups().back()->folders().front()->setName(QStringLiteral("Renamed ") +
                                                               QString::number(alerts.size()));
    wc->markDirty();
    return wc;
  };
  const QString catalogue = path + QStringLiteral("/Photo.xml");

  // Closing (mode 0): Cancel keeps the window, Don't Save closes without writing, Save writes.
  QPointer<ZPWindowController> wc = dirtyWindow();
  const QByteArray before = zvtest::readFile(catalogue);
  alertAnswer = [](const KXAlertRequest&) { return 1; };
  wc->window()->close();
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Save changes to Trips?")));
  EXPECT_TRUE(wc && wc->window()->isVisible());
  alertAnswer = [](const KXAlertRequest&) { return 2; };
  wc->window()->close();
  settle();
  EXPECT_FALSE(wc);
  EXPECT_EQ(zvtest::readFile(catalogue), before);
  wc = dirtyWindow();
  alertAnswer = [](const KXAlertRequest&) { return 0; };
  wc->window()->close();
  settle();
  EXPECT_FALSE(wc);
  EXPECT_NE(zvtest::readFile(catalogue), before);
  EXPECT_TRUE(zvtest::readFile(catalogue).contains("Renamed "));

  // Save As (mode 2): the panel's package gets the library, the window stays on the new file.
  wc = dirtyWindow();
  const QString copy = package(QStringLiteral("Copy"));
  panelAnswer = {copy};
  wc->showSavePanel(KXDocumentWC::kSaveAs, false);
  ASSERT_TRUE(wc);
  EXPECT_EQ(panels.last().allowedTypes, QStringList{QStringLiteral("ZVphoto")});
  EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/Photo.xml")));
  EXPECT_EQ(wc->doc()->filePath(), copy);
  EXPECT_EQ(wc->baseWindowTitle(), QStringLiteral("Copy"));
  EXPECT_FALSE(wc->doc()->isDirty());
  closeAllWindows();

  // Quitting (mode 3): Save writes and the program terminates; Cancel cancels the quit.
  path = copy;
  wc = dirtyWindow();
  alertAnswer = [](const KXAlertRequest& r) { return r.message.startsWith(QStringLiteral("Save changes")) ? 1 : 0; };
  controller->terminate();
  EXPECT_FALSE(controller->hasTerminated());
  EXPECT_TRUE(wc);
  alertAnswer = [](const KXAlertRequest&) { return 0; };
  controller->terminate();
  settle();
  EXPECT_TRUE(controller->hasTerminated());
  EXPECT_TRUE(zvtest::readFile(copy + QStringLiteral("/Photo.xml")).contains("Renamed "));
}

// Looks at the window as a person would, in the light and the dark palette.
TEST_F(ZPWindowControllerTest, WindowGrabsInLightAndDarkPalettes) {
  ZPWindowController* wc = open();
  wc->window()->setWindowState(Qt::WindowNoState);
  wc->window()->resize(1100, 700);
  settle();
  wc->setInitialSplit();
  const QPalette original = QApplication::palette();
  for (bool dark : {false, true}) {
    if (dark) {
      QPalette p;
      p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
      p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
      p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
      p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
      p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
      p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
      p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
      p.setColor(QPalette::HighlightedText, Qt::white);
      QApplication::setPalette(p);
    }
    settle();
    const QImage shot = wc->window()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("ZV_SHOT_DIR"))
      shot.save(qEnvironmentVariable("ZV_SHOT_DIR") +
                (dark ? QStringLiteral("/dark.png") : QStringLiteral("/light.png")));
    // The navigator's background follows the palette.
    const QColor navigator = shot.pixelColor(20, shot.height() - 20);
    EXPECT_EQ(navigator.lightness() < 128, dark);
  }
  QApplication::setPalette(original);
}

TEST_F(ZPWindowControllerTest, AForcedPhotoShowsItsFolderAndIsSelected) {
  ZPWindowController* wc = open();
  ZPGroup* folder = find(wc, QStringLiteral("Day 1"));
  addPhotos(wc, folder, 4);
  find(wc, QStringLiteral("Rome"))->setClosed(true);
  ZPPhoto* photo = static_cast<ZPFolder*>(folder)->photos()[2].get();
  Q_EMIT wc->library()->notifier()->photoForced(photo);
  ASSERT_EQ(wc->shownFolder(), folder);
  EXPECT_FALSE(find(wc, QStringLiteral("Rome"))->isClosed());
  EXPECT_TRUE(wc->shownFolder()->selection().isSingle(2));
  EXPECT_EQ(wc->detailPhoto().get(), photo);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Trips — Day 1 — Day 1-2[*]"));
  // A locked library says so in the title; no photo leaves the library's name alone.
  wc->doc()->setLocked(true);
  wc->postSelectionChange(static_cast<ZPFolder*>(folder)->photos()[1]);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Trips — Day 1 — Day 1-1 — [Locked][*]"));
  wc->postSelectionChange(nullptr);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Trips[*]"));
  wc->doc()->setLocked(false);
  // A photo that is in no folder changes nothing.
  ZPPhoto stray(wc->library());
  Q_EMIT wc->library()->notifier()->photoForced(&stray);
  EXPECT_EQ(wc->shownFolder(), folder);
}

// Quitting while a navigator name is being edited keeps the typed name: the edit ends before the
// library is asked whether it has changes, so the save question comes and Save writes it.
TEST_F(ZPWindowControllerTest, QuittingWhileRenamingKeepsTheNewName) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  wc->window()->activateWindow();
  const QModelIndex paris = wc->navigatorModel()->indexForItem(find(wc, QStringLiteral("Paris")));
  wc->outline()->setCurrentIndex(paris);
  wc->outline()->edit(paris);
  auto* editor = qobject_cast<QLineEdit*>(wc->outline()->indexWidget(paris));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("Lyon"));
  EXPECT_FALSE(wc->library()->isDirty());

  alertAnswer = [](const KXAlertRequest&) { return 0; };
  controller->terminate();
  settle();
  EXPECT_TRUE(controller->hasTerminated());
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Save changes to Trips?")));
  const QByteArray catalogue = zvtest::readFile(path + QStringLiteral("/Photo.xml"));
  EXPECT_TRUE(catalogue.contains("Lyon"));
  EXPECT_FALSE(catalogue.contains("Paris"));
}

// A navigator name renamed as a person does it: a double click or F2 opens the name for editing,
// the new name is typed and Return ends it; the library changes as one undo step. A search
// results group opens no editor.
TEST_F(ZPWindowControllerTest, NavigatorNamesAreRenamedByTypingIntoTheRow) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  wc->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  find(wc, QStringLiteral("Family"))->setGroupType(ZPGroup::SearchResults);
  wc->navigatorModel()->reload();
  wc->outline()->expandAll();
  const struct {
    const char* row;
    bool doubleClick;  // else F2
    const char* typed;
    const char* undoTitle;  // none: no editor opens, nothing changes
  } cases[] = {
      {"Paris", true, "Lyon", "Undo Rename Folder"},
      {"Travel", false, "Journeys", "Undo Rename Group"},
      {"Family", false, "Kin", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    wc->undo().manager()->clearUndo();
    ZPOutlineView* outline = wc->outline();
    const QModelIndex row = wc->navigatorModel()->indexForItem(find(wc, QString::fromLatin1(c.row)));
    const QPoint at = outline->visualRect(row).center();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at);
    if (c.doubleClick)
      QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, at);
    else
      QTest::keyClick(outline, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!c.undoTitle) {
      EXPECT_EQ(editor, nullptr);
      EXPECT_NE(find(wc, QString::fromLatin1(c.row)), nullptr);
      continue;
    }
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(c.typed));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(find(wc, QString::fromLatin1(c.row)), nullptr);
    EXPECT_NE(find(wc, QString::fromLatin1(c.typed)), nullptr);
    EXPECT_TRUE(wc->library()->isDirty());
    EXPECT_NE(menuPathItem(wc, {QStringLiteral("&Edit"), QString::fromLatin1(c.undoTitle)}), nullptr);
  }
}

// Edit > Delete acts on the pane with the keyboard focus: with the grid focused it is Delete Photo
// and must never delete the folder the navigator has selected.
TEST_F(ZPWindowControllerTest, EditDeleteActsOnTheFocusedPaneOnly) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  wc->window()->activateWindow();
  addPhotos(wc, find(wc, QStringLiteral("Rome")), 3);
  QMenu* edit = menuNamed(wc, QStringLiteral("&Edit"));
  ASSERT_NE(edit, nullptr);
  QAction* remove = menuItem(edit, QStringLiteral("Delete"));
  ASSERT_NE(remove, nullptr);
  wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(find(wc, QStringLiteral("Rome"))),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(wc->shownFolder(), find(wc, QStringLiteral("Rome")));

  alerts.clear();
  wc->thumbnailView()->setFocus();
  ASSERT_EQ(wc->window()->focusWidget(), wc->thumbnailView());
  Q_EMIT edit->aboutToShow();
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_EQ(remove->text(), QStringLiteral("Delete Photo"));
  remove->trigger();
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_NE(find(wc, QStringLiteral("Rome")), nullptr);
  EXPECT_EQ(static_cast<ZPFolder*>(find(wc, QStringLiteral("Rome")))->photos().size(), 2u);
  EXPECT_TRUE(wc->library()->isDirty());

  wc->outline()->setFocus();
  Q_EMIT edit->aboutToShow();
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_EQ(remove->text(), QStringLiteral("Delete Folder"));
  remove->trigger();
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_EQ(find(wc, QStringLiteral("Rome")), nullptr);
}

// The stored pane positions survive an alert shown while the library loads (its event loop runs
// before the catalogue has been read): the window shows them and the library keeps them.
TEST_F(ZPWindowControllerTest, StoredPanesSurviveAnAlertWhileLoading) {
  const QString catalogue = path + QStringLiteral("/Photo.xml");
  QString text = QString::fromUtf8(zvtest::readFile(catalogue));
  text.replace(QRegularExpression(QStringLiteral("<split0>[^<]*</split0>")), QStringLiteral("<split0>260</split0>"));
  text.replace(QRegularExpression(QStringLiteral("<split1>[^<]*</split1>")), QStringLiteral("<split1>700</split1>"));
  ASSERT_TRUE(text.contains(QStringLiteral("<split0>260</split0>")));
  // A stored frame: a zoomed window would scale the panes with the window.
  text.remove(QRegularExpression(QStringLiteral("<frame>[^<]*</frame>")));
  text.replace(QStringLiteral("<window>"), QStringLiteral("<window><frame>{{40, 50}, {1000, 640}}</frame>"));
  // Only the previous catalogue is left, so opening asks whether to use it.
  QFile::remove(catalogue);
  QFile backup(path + QStringLiteral("/Photo~.xml"));
  ASSERT_TRUE(backup.open(QIODevice::WriteOnly | QIODevice::Truncate));
  backup.write(text.toUtf8());
  backup.close();
  alertAnswer = [](const KXAlertRequest&) {
    settle(20);  // an alert runs the event loop while it waits
    return 0;
  };
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Open the previous catalogue?")));
  settle(20);
  EXPECT_EQ(wc->split0(), 260);
  EXPECT_EQ(wc->library()->split0Position(), 260u);
  EXPECT_EQ(wc->library()->split1Position(), 700u);
}

// A folder row's count is drawn in the row's text colour, as its name is, not greyed.
TEST_F(ZPWindowControllerTest, FolderCountIsDrawnInTheRowsTextColour) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  addPhotos(wc, find(wc, QStringLiteral("Paris")), 88);
  wc->navigatorModel()->reload();
  wc->outline()->expandAll();
  settle();
  const QModelIndex name = wc->navigatorModel()->indexForItem(find(wc, QStringLiteral("Paris")));
  const QModelIndex count = wc->navigatorModel()->indexForItem(find(wc, QStringLiteral("Paris")), 1);
  ASSERT_EQ(wc->navigatorModel()->data(count).toString(), QStringLiteral("88"));
  const QImage shot = wc->outline()->viewport()->grab().toImage();
  // The darkest pixel of each cell is the core of its text.
  auto darkest = [&](const QRect& cell) {
    int best = 255;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (shot.rect().contains(x, y)) best = qMin(best, qGray(shot.pixel(x, y)));
    return best;
  };
  const int nameInk = darkest(wc->outline()->visualRect(name));
  const int countInk = darkest(wc->outline()->visualRect(count));
  EXPECT_LT(nameInk, 100);
  EXPECT_LE(std::abs(countInk - nameInk), 30) << "name " << nameInk << ", count " << countInk;
}

// A view finds its library through its window; a view in no photo window has none.
TEST_F(ZPWindowControllerTest, AViewFindsTheLibraryOfItsWindow) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(ZPWindowController::libraryForView(wc->outline()), wc->library());
  EXPECT_EQ(ZPWindowController::libraryForView(wc->thumbnailView()), wc->library());
  QWidget loose;
  EXPECT_EQ(ZPWindowController::libraryForView(&loose), nullptr);
  EXPECT_EQ(ZPWindowController::libraryForView(nullptr), nullptr);
}

// A command's row runs its member on the part of the member's class, and parts reach their peers
// the same way: every part is made, each is its own object, and the part found by its class is
// the window's (the undo part is also the one the window's context hands out). The parts have one
// owner: their table can't be copied into a second holder.
TEST_F(ZPWindowControllerTest, EveryPartIsMadeAndFoundByItsClass) {
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  const ZPWindowParts& parts = wc->parts();
  const std::set<const void*> distinct{
      parts.undo.get(),   parts.detail.get(),  parts.find.get(),  parts.import.get(),     parts.trash.get(),
      parts.print.get(),  parts.save.get(),    parts.email.get(), parts.pasteboard.get(), parts.folders.get(),
      parts.photos.get(), parts.picture.get(), parts.files.get()};
  EXPECT_EQ(distinct.size(), 13u);
  EXPECT_FALSE(distinct.contains(nullptr));
  EXPECT_EQ(&parts.of<ZPWindowUndo>(), parts.undo.get());
  EXPECT_EQ(&parts.of<ZPWindowDetail>(), parts.detail.get());
  EXPECT_EQ(&parts.of<ZPWindowFind>(), parts.find.get());
  EXPECT_EQ(&parts.of<ZPWindowImport>(), parts.import.get());
  EXPECT_EQ(&parts.of<ZPWindowTrash>(), parts.trash.get());
  EXPECT_EQ(&parts.of<ZPWindowPrint>(), parts.print.get());
  EXPECT_EQ(&parts.of<ZPWindowSave>(), parts.save.get());
  EXPECT_EQ(&parts.of<ZPWindowEmail>(), parts.email.get());
  EXPECT_EQ(&parts.of<ZPWindowPasteboard>(), parts.pasteboard.get());
  EXPECT_EQ(&parts.of<ZPWindowFolders>(), parts.folders.get());
  EXPECT_EQ(&parts.of<ZPWindowPhotos>(), parts.photos.get());
  EXPECT_EQ(&parts.of<ZPWindowPicture>(), parts.picture.get());
  EXPECT_EQ(&parts.of<ZPWindowFiles>(), parts.files.get());
  EXPECT_EQ(&wc->undo(), parts.undo.get());
  EXPECT_FALSE(std::is_copy_constructible_v<ZPWindowParts>);
}

// Where each chooser of a library window starts, answered with Escape: the photo's and the
// library's own folders where there is one, else the home folder, whatever folder the program
// was started in; and Escape leaves the library, the windows and the disk as they were.
TEST_F(ZPWindowControllerTest, EveryChooserStartsInItsPlaceAndEscapeChangesNothing) {
  KXFilePanel::setResponder({});
  ZPWindowController* wc = open();
  ASSERT_NE(wc, nullptr);
  ZPFolder* rome = static_cast<ZPFolder*>(find(wc, QStringLiteral("Rome")));
  const QString photoFile = home.file(QStringLiteral("Pictures/Trip/a.jpg"));
  const QString pictures = QFileInfo(photoFile).path();
  appendPhotoOfFile(wc->library(), rome, writeSolidJpeg(photoFile, QSize(64, 48), Qt::darkCyan));
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({0});
  settle();
  wc->library()->setDirty(false);
  const QString startedIn = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(pictures));
  const struct {
    const char* menu;
    const char* item;
    bool modal;
    QString startsIn;
  } choosers[] = {
      {"&File", "New Library…", true, home.path()},         {"&File", "Open Library…", true, home.path()},
      {"&File", "Add Files…", false, home.path()},          {"&File", "Add Folder…", false, home.path()},
      {"&File", "Save As…", false, QFileInfo(path).path()}, {"&File", "Save Photo As…", false, pictures},
      {"F&older", "Find Orphans…", false, home.path()},
  };
  const QString tree = libraryTreeText(wc->library());
  const auto onDisk = [&] {
    return QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) +
           QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  const QStringList filesBefore = onDisk();
  const int windows = int(controller->orderedWindows().size());
  for (const auto& c : choosers) {
    SCOPED_TRACE(c.item);
    QString shownFolder;
    std::shared_ptr<bool> cancelled;
    if (c.modal) cancelled = zvtest::chooseInNextFileChooser(QString(), &shownFolder);
    ASSERT_TRUE(chooseMenuItem(wc, QString::fromUtf8(c.menu), QString::fromUtf8(c.item)));
    if (!c.modal) {
      QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
      ASSERT_TRUE(chooser);
      shownFolder = chooser->directory().absolutePath();
      ASSERT_TRUE(zvtest::cancelFileChooser());
    } else {
      EXPECT_TRUE(*cancelled);
    }
    settle();
    EXPECT_EQ(shownFolder, c.startsIn);
    EXPECT_EQ(zvtest::visibleFileChooser(), nullptr);
    EXPECT_EQ(libraryTreeText(wc->library()), tree);
    EXPECT_FALSE(wc->library()->isDirty());
    EXPECT_FALSE(wc->parts().import->isImporting());
    EXPECT_EQ(int(controller->orderedWindows().size()), windows);
    EXPECT_EQ(onDisk(), filesBefore);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
  QDir::setCurrent(startedIn);
}
