/*
 * Tests the photo window's find commands against the Trips library, to which SetUp adds captioned
 * photos across several folders before closing Rome. Each test drives find either through the Edit
 * menu and the find sheet or by handing criteria from words() straight to findSheetFinished or
 * findNext. Results are read back through shown() (the grid's folder and selection), a counting
 * beeper, the undo title and the library's dirty flag. The global find criteria are reset in both
 * SetUp and TearDown, and the file-scope beep counter in SetUp, so no test inherits an earlier
 * test's search or beeps.
 */
#include "ZPWindowController.h"

#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXUndoManager.h"
#include "ZPFindCriteria.h"
#include "ZPFindDialog.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowFind.h"
#include "ZPWindowUndo.h"

#include <QAction>
#include <QButtonGroup>
#include <QDate>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// Kept at file scope so the captureless lambda in the fixture's beeper can increment it; SetUp
// zeroes it for each test.
int beeps = 0;

// The Trips library with captioned photos: "harbour" is in Rome 1 and 3, Day 1 0, Paris 79 (the
// last of 80, far below the grid's first screen) and 2024 0, in the search's order.
class ZPWindowControllerFindTest : public TripsLibraryTest {
 public:
  // The order matters: the photos are added through wc->library(), so the window must be open and
  // its controller found first. Clearing the dirty and edited flags last makes later isDirty
  // checks measure only what a find changed.
  void SetUp() override {
    TripsLibraryTest::SetUp();
    ZPFindCriteria::setCurrent(ZPFindCriteria{});
    beeps = 0;
    // settle(250) gives the window time to come up before its controller is looked up from it.
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    wc->setBeeper(&beeper);
    wc->window()->resize(1100, 700);
    // Rome's photos get indexes 0 to 3; captions 1 and 3 both hold the word, one capitalised,
    // which is why the expected matches include "Rome 3".
    addPhotos(QStringLiteral("Rome"), {"colosseum", "harbour at dusk", "fountain", "Harbour boats"});
    addPhotos(QStringLiteral("Day 1"), {"harbour lights"});
    QStringList paris;
    // 79 non-matching captions push the match in Paris to index 79, well past the grid's first
    // screen, so finding it tests scrolling.
    for (int i = 0; i < 79; ++i) paris << QStringLiteral("street %1").arg(i);
    paris << QStringLiteral("a harbour far down");
    addPhotos(QStringLiteral("Paris"), paris);
    addPhotos(QStringLiteral("2024"), {"old harbour"});
    // Rome starts closed, so reaching a match inside it must open it in the outline.
    folder(QStringLiteral("Rome"))->setClosed(true);
    wc->resetList(nullptr);
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  void TearDown() override {
    ZPFindCriteria::setCurrent(ZPFindCriteria{});
    TripsLibraryTest::TearDown();
  }

  // Each file path is built from the folder name and its current photo count, e.g. the third photo
  // added to Rome is /pictures/Rome-2.jpg, so the paths stay distinct. Photos are pushed straight
  // into the folder's vector, so nothing here becomes an undo step.
  void addPhotos(const QString& name, const QStringList& captions) {
    ZPFolder* f = folder(name);
    for (const QString& caption : captions) {
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(
          wc->library()->fileRefForPath(QStringLiteral("/pictures/%1-%2.jpg").arg(name).arg(f->photos().size())));
      photo->setCaption(caption);
      f->photos().push_back(photo);
    }
  }
  ZPGroup* find(const QString& name) const { return containerNamed(wc->library(), name); }
  // Unchecked cast: only for names of folders; groups such as "Travel" go through find().
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(find(name)); }
  // ClearAndSelect with Rows replaces any earlier outline selection with the one row of the named
  // container.
  void select(const QString& name) {
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(find(name)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QAction* editItem(const QString& title) { return menuItem(menuNamed(wc, QStringLiteral("&Edit")), title); }
  // The grid's folder and selection, as "Rome 1,3".
  QString shown() const {
    // Gives "none" when no folder is shown or when the grid holds a different folder from the
    // controller's shown folder. With an empty grid selection the result ends in a bare space,
    // e.g. "Rome ".
    if (!wc->shownFolder() || wc->thumbnailView()->folder().get() != wc->shownFolder()) return QStringLiteral("none");
    QStringList indexes;
    for (std::uint32_t i : wc->thumbnailView()->selectedIndexes()) indexes << QString::number(i);
    return wc->shownFolder()->name() + ' ' + indexes.join(',');
  }
  // Only the all-words text, the action and the start option are set; valid is forced true so the
  // criteria are accepted without passing through the sheet.
  ZPFindCriteria words(const char* all, qint32 action, qint32 start) const {
    ZPFindCriteria c;
    c.allWords = QString::fromUtf8(all);
    c.findAction = action;
    c.startOption = start;
    c.valid = true;
    return c;
  }
  QString undoTitle() const {
    QString title;
    // Asks the undo manager to validate its menu item and fill in the title it would show, e.g.
    // "Undo Add Search Results".
    wc->undo().manager()->validateState(true, &title);
    return title;
  }

  ZPWindowController* wc = nullptr;
  FnBeeper beeper{[] { ++beeps; }};
};

// Find… opens the sheet; Find shows the first match from the library's start; Find Next walks on
// through subfolders, siblings and groups, opening closed folders and scrolling the grid to the
// photo, and beeps at the end without moving.
TEST_F(ZPWindowControllerFindTest, FindSheetThenFindNextWalksTheMatches) {
  select(QStringLiteral("Paris"));
  QMenu* edit = menuNamed(wc, QStringLiteral("&Edit"));
  QAction* findItem = editItem(QStringLiteral("Find…"));
  QAction* nextItem = editItem(QStringLiteral("Find Next"));
  ASSERT_NE(findItem, nullptr);
  ASSERT_NE(nextItem, nullptr);
  EXPECT_EQ(findItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(nextItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
  // Emitting aboutToShow makes the menu validate its items without opening it; Find Next is off
  // while no search has been made.
  Q_EMIT edit->aboutToShow();
  EXPECT_FALSE(nextItem->isEnabled());
  Q_EMIT edit->aboutToHide();

  findItem->trigger();
  // A QPointer nulls itself when the sheet is deleted, which is how the later EXPECT_FALSE(dialog)
  // shows the sheet went away.
  QPointer<ZPFindDialog> dialog = wc->window()->findChild<ZPFindDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(dialog->findButton()->isEnabled());
  // Typed in capitals while the captions are lower case, so a match here shows the search ignores
  // case.
  QTest::keyClicks(dialog->allWordsField(), QStringLiteral("HARBOUR"));
  dialog->startMatrix()->button(ZPFindCriteria::LibraryStart)->click();
  dialog->findButton()->click();
  // Lets queued events, including the sheet's deferred deletion, run.
  settle();
  EXPECT_FALSE(dialog);
  EXPECT_EQ(shown(), QStringLiteral("Rome 1"));
  EXPECT_EQ(wc->detailPhoto(), folder(QStringLiteral("Rome"))->photos()[1]);

  Q_EMIT edit->aboutToShow();
  EXPECT_TRUE(nextItem->isEnabled());
  Q_EMIT edit->aboutToHide();
  const char* const expected[] = {"Rome 3", "Day 1 0", "Paris 79", "2024 0"};
  for (const char* step : expected) {
    nextItem->trigger();
    EXPECT_EQ(shown(), QString::fromUtf8(step));
    // Day 1 lies under the closed Rome, so arriving there checks that Rome was reopened both in
    // the model and in the outline view.
    if (shown() == QStringLiteral("Day 1 0")) {
      EXPECT_FALSE(folder(QStringLiteral("Rome"))->isClosed());
      EXPECT_TRUE(wc->outline()->isExpanded(wc->navigatorModel()->indexForItem(find(QStringLiteral("Rome")))));
    }
    if (shown() == QStringLiteral("Paris 79")) {
      EXPECT_TRUE(wc->thumbnailView()->visibleRect().intersects(wc->thumbnailView()->rectForPicture(79)));
    }
  }
  EXPECT_EQ(beeps, 0);
  // Past the last match (2024 0) one more Find Next beeps once and leaves the selection where it
  // was.
  nextItem->trigger();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(shown(), QStringLiteral("2024 0"));
  // Finding and selecting never mark the library as edited.
  EXPECT_FALSE(wc->library()->isDirty());
}

TEST_F(ZPWindowControllerFindTest, SelectAllSelectsTheShownFoldersMatchesOrBeeps) {
  select(QStringLiteral("Rome"));
  // Selects every match in the shown folder at once: Rome's 1 and 3.
  ZPFindCriteria c = words("harbour", ZPFindCriteria::SelectAllInFolder, ZPFindCriteria::FolderStart);
  wc->parts().find->findSheetFinished(nullptr, true, &c);
  EXPECT_EQ(shown(), QStringLiteral("Rome 1,3"));
  EXPECT_EQ(beeps, 0);

  // With no match the beep sounds and the earlier selection is kept.
  ZPFindCriteria none = words("lighthouse", ZPFindCriteria::SelectAllInFolder, ZPFindCriteria::FolderStart);
  wc->parts().find->findSheetFinished(nullptr, true, &none);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(shown(), QStringLiteral("Rome 1,3"));

  // A group is no folder to select in.
  select(QStringLiteral("Travel"));
  wc->parts().find->findSheetFinished(nullptr, true, &c);
  EXPECT_EQ(beeps, 2);

  // An unconfirmed sheet runs nothing.
  select(QStringLiteral("Rome"));
  // The grid selection is cleared before the unconfirmed sheet, and the beep count stays at 2,
  // showing nothing ran.
  wc->selectInGrid(ZPIndexSet());
  wc->parts().find->findSheetFinished(nullptr, false, &c);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(shown(), QStringLiteral("Rome 0"));
}

// Starting in the shown folder after its selection, as the quick search and Find Next do.
TEST_F(ZPWindowControllerFindTest, FindNextStartsAfterTheSelection) {
  select(QStringLiteral("Rome"));
  ZPIndexSet third;
  // Index 2 is "fountain", so a search starting after it skips Rome 1 and lands on Rome 3.
  third.addIndex(2);
  wc->selectInGrid(third);
  ZPFindDialog::setCurrentFindCriteria(words("harbour", ZPFindCriteria::FindNext, ZPFindCriteria::FolderStart));
  wc->parts().find->findNext();
  EXPECT_EQ(shown(), QStringLiteral("Rome 3"));
  // A confirmed sheet with start 1 begins at the folder's first photo, whatever is selected.
  ZPFindCriteria fromFolder = words("harbour", ZPFindCriteria::FindNext, ZPFindCriteria::FolderStart);
  wc->parts().find->findSheetFinished(nullptr, true, &fromFolder);
  EXPECT_EQ(shown(), QStringLiteral("Rome 1"));
  ZPFindCriteria afterSelection = words("harbour", ZPFindCriteria::FindNext, ZPFindCriteria::AfterSelection);
  wc->parts().find->findSheetFinished(nullptr, true, &afterSelection);
  EXPECT_EQ(shown(), QStringLiteral("Rome 3"));
}

// Collecting copies every match into a new dated folder of a "Search Results" group, shows it,
// and is one undo step; a second collect reuses the group, and its undo takes only its folder.
TEST_F(ZPWindowControllerFindTest, CollectMakesASearchResultsFolderAsOneUndoStep) {
  select(QStringLiteral("Paris"));
  const std::size_t groupsBefore = wc->library()->groups().size();
  ZPFindCriteria c = words("harbour", ZPFindCriteria::CollectResults, ZPFindCriteria::LibraryStart);
  wc->parts().find->findSheetFinished(nullptr, true, &c);
  ASSERT_EQ(wc->library()->groups().size(), groupsBefore + 1);
  ZPGroup* results = wc->library()->groups().back().get();
  EXPECT_EQ(results->name(), QStringLiteral("Search Results"));
  EXPECT_EQ(results->groupType(), ZPGroup::SearchResults);
  ASSERT_EQ(results->folders().size(), 1u);
  ZPFolder* first = results->folders().front().get();
  // Collected folders are named by today's date as yyyy/MM/dd, a dash and a counter; the regex
  // captures both parts.
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  const QRegularExpressionMatch name =
      QRegularExpression(QStringLiteral("^(\\d{4}/\\d{2}/\\d{2})-(\\d+)$")).match(first->name());
  ASSERT_TRUE(name.hasMatch()) << first->name().toStdString();
  EXPECT_EQ(name.captured(1), today);
  QStringList captions;
  for (const auto& photo : first->photos()) captions << photo->caption();
  // Five captions in walk order from the library's start, "Harbour boats" included, since matching
  // ignores case.
  EXPECT_EQ(captions,
            (QStringList{"harbour at dusk", "Harbour boats", "harbour lights", "a harbour far down", "old harbour"}));
  const auto& original = folder(QStringLiteral("Rome"))->photos()[1];
  // Each result is a new photo with its own guid that shares the original's file reference.
  EXPECT_NE(first->photos()[0]->guid(), original->guid());
  EXPECT_EQ(first->photos()[0]->fileRef(), original->fileRef());
  EXPECT_EQ(wc->shownFolder(), first);
  EXPECT_EQ(wc->thumbnailView()->folder().get(), first);
  // Focus is only required when the window is active, which a headless run may not make it.
  EXPECT_TRUE(wc->thumbnailView()->hasFocus() || !wc->window()->isActiveWindow());
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Add Search Results"));
  EXPECT_EQ(beeps, 0);

  // One undo removes the whole new group and leaves the library clean again.
  wc->undo().undoEdit();
  EXPECT_EQ(wc->library()->groups().size(), groupsBefore);
  EXPECT_FALSE(wc->library()->isDirty());
  wc->undo().redoEdit();
  ASSERT_EQ(wc->library()->groups().size(), groupsBefore + 1);
  results = wc->library()->groups().back().get();
  ASSERT_EQ(results->folders().size(), 1u);
  EXPECT_EQ(results->folders().front()->photos().size(), 5u);

  // The second collect starts inside the results folder shown now, whose copies match again; it
  // never walks into its own new folder, so it ends with those five.
  ZPFindCriteria again = words("harbour", ZPFindCriteria::CollectResults, ZPFindCriteria::FolderStart);
  wc->parts().find->findSheetFinished(nullptr, true, &again);
  ASSERT_EQ(wc->library()->groups().size(), groupsBefore + 1);
  ASSERT_EQ(results->folders().size(), 2u);
  ZPFolder* second = results->folders().back().get();
  EXPECT_EQ(second->photos().size(), 5u);
  // The second folder's counter is the first one's plus one, on the same date.
  EXPECT_EQ(second->name(), today + '-' + QString::number(name.captured(2).toInt() + 1));
  EXPECT_EQ(wc->shownFolder(), second);
  // Undoing the second collect removes only its folder; the group made by the first collect stays.
  wc->undo().undoEdit();
  ASSERT_EQ(wc->library()->groups().size(), groupsBefore + 1);
  EXPECT_EQ(wc->library()->groups().back()->folders().size(), 1u);

  // No match: an empty folder is still made and shown, without a beep.
  ZPFindCriteria none = words("lighthouse", ZPFindCriteria::CollectResults, ZPFindCriteria::LibraryStart);
  wc->parts().find->findSheetFinished(nullptr, true, &none);
  EXPECT_EQ(beeps, 0);
  ASSERT_NE(wc->shownFolder(), nullptr);
  EXPECT_TRUE(wc->shownFolder()->photos().empty());
  EXPECT_EQ(wc->shownFolder()->parent()->groupType(), ZPGroup::SearchResults);
}

// A locked library is never added to: the sheet turns a stored collect into "show the next
// match" and offers no collect; a collect that arrives anyway shows the next match.
TEST_F(ZPWindowControllerFindTest, LockedLibraryNeverCollects) {
  ZPFindDialog::setCurrentFindCriteria(words("harbour", ZPFindCriteria::CollectResults, ZPFindCriteria::LibraryStart));
  // Locking before find() lets the sheet see the lock as it opens.
  wc->doc()->setLocked(true);
  wc->parts().find->find();
  QPointer<ZPFindDialog> dialog = wc->window()->findChild<ZPFindDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->libraryLocked());
  EXPECT_EQ(dialog->findAction(), ZPFindCriteria::FindNext);
  EXPECT_EQ(dialog->actionMatrix()->checkedId(), ZPFindCriteria::FindNext);
  EXPECT_FALSE(dialog->actionMatrix()->button(ZPFindCriteria::CollectResults)->isEnabled());
  // The sheet also rewrites the stored criteria, not only its own controls.
  EXPECT_EQ(ZPFindDialog::currentFindCriteria().findAction, ZPFindCriteria::FindNext);
  dialog->cancelButton()->click();
  settle();
  EXPECT_FALSE(dialog);

  const std::size_t groups = wc->library()->groups().size();
  ZPFindCriteria c = words("harbour", ZPFindCriteria::CollectResults, ZPFindCriteria::LibraryStart);
  // A collect that bypasses the sheet shows the first match from the library's start and adds no
  // group.
  wc->parts().find->findSheetFinished(nullptr, true, &c);
  EXPECT_EQ(wc->library()->groups().size(), groups);
  EXPECT_EQ(shown(), QStringLiteral("Rome 1"));
  EXPECT_FALSE(wc->library()->isDirty());
  wc->doc()->setLocked(false);
}

// Cancel runs nothing and keeps the criteria; the help button asks for the find topic.
TEST_F(ZPWindowControllerFindTest, CancelRunsNothingAndHelpShowsTheFindTopic) {
  QStringList topics;
  KXDocumentAppDelegate::ProgramHooks hooks;
  // The hook records the requested topic instead of opening help.
  hooks.openHelp = [&topics](const QString& topic) { topics << topic; };
  KXDocumentAppDelegate::setProgramHooks(hooks);
  ZPFindDialog::setCurrentFindCriteria(words("harbour", ZPFindCriteria::FindNext, ZPFindCriteria::LibraryStart));
  select(QStringLiteral("Paris"));
  wc->parts().find->find();
  QPointer<ZPFindDialog> dialog = wc->window()->findChild<ZPFindDialog*>();
  ASSERT_TRUE(dialog);
  dialog->helpButton()->click();
  EXPECT_EQ(topics, QStringList{QStringLiteral("8")});
  // The text edited in the sheet is thrown away by Cancel: the stored words stay "harbour".
  dialog->allWordsField()->setText(QStringLiteral("fountain"));
  dialog->cancelButton()->click();
  settle();
  EXPECT_FALSE(dialog);
  // Removes the hook before the test ends, since its lambda holds a reference to the local list.
  KXDocumentAppDelegate::setProgramHooks({});
  EXPECT_EQ(shown(), QStringLiteral("Paris 0"));
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(ZPFindDialog::currentFindCriteria().allWords, std::optional<QString>(QStringLiteral("harbour")));
  // Starting after the selection at Paris 0, the next match is Paris 79.
  wc->parts().find->findNext();
  EXPECT_EQ(shown(), QStringLiteral("Paris 79"));
}

}  // namespace
