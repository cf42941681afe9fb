/*
 * Tests of the library window's undo history, each starting from the Trips library opened in a
 * window with three photos added to Rome and the library marked clean. A test changes the tree
 * through the navigator model, the outline, the picture part or a direct registerUndo call, then
 * drives undoEdit and redoEdit and compares the tree text, the dirty and window-modified flags and
 * the titles the undo manager reports. A registerUndo or recordCrop call must come before the
 * change it stands for, because undo gives back the state at the time of that call. The fixture's
 * helpers find containers by name, select a navigator row and read the current undo or redo title.
 */
#include "ZPWindowController.h"

#include "Defaults.h"
#include "KXDocumentWindow.h"
#include "KXUndoManager.h"
#include "ZPAppSettings.h"
#include "ZPEffectView.h"
#include "ZPFilterEntry.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPicture.h"
#include "ZPWindowUndo.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>

#include <functional>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

class ZPWindowControllerUndoTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    // The controller is looked up from the widget openLibrary returned; ASSERT_NE ends SetUp there
    // if the window has no ZPWindowController, so no test runs with a null wc.
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    // The photos are pushed straight into Rome's list, with no undo record, so they are part of
    // the starting tree: rome-0, rome-1 and rome-2 at indexes 0 to 2.
    for (int i = 0; i < 3; ++i) {
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(wc->library()->fileRefForPath(QStringLiteral("/pictures/rome-%1.jpg").arg(i)));
      folder(QStringLiteral("Rome"))->photos().push_back(photo);
    }
    // Both flags are cleared so the first change of a test is what makes the library dirty, and an
    // undo back to this state can be checked as clean.
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  ZPGroup* find(const QString& name) const { return containerNamed(wc->library(), name); }
  // Callers pass only folder names; the static_cast does no check of its own.
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(find(name)); }
  void select(const QString& name) {
    // ClearAndSelect with Rows leaves exactly that one navigator row selected and current, as a
    // click would.
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(find(name)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString undoTitle(bool undoSide) const {
    QString title;
    // With undoSide true the title comes from the undo side, with false from the redo side.
    wc->undo().manager()->validateState(undoSide, &title);
    return title;
  }

  ZPWindowController* wc = nullptr;
};

}  // namespace

// Each kind of change: undo gives back the tree (GUIDs, order, parents, photo settings) and the
// clean state; redo gives the changed tree and the dirty state again.
TEST_F(ZPWindowControllerUndoTest, EveryKindUndoesAndRedoesTheTree) {
  // name labels the case in SCOPED_TRACE output, title is the expected undo title, and change
  // makes the edit on the fixture.
  struct Case {
    const char* name;
    const char* title;
    std::function<void(ZPWindowControllerUndoTest&)> change;
  };
  const Case cases[] = {
      {"rename folder", "Undo Rename Folder",
       [](ZPWindowControllerUndoTest& t) {
         t.wc->navigatorModel()->setData(t.wc->navigatorModel()->indexForItem(t.find("Rome")), QStringLiteral("Milan"));
       }},
      {"rename group", "Undo Rename Group",
       [](ZPWindowControllerUndoTest& t) {
         t.wc->navigatorModel()->setData(t.wc->navigatorModel()->indexForItem(t.find("Travel")),
                                         QStringLiteral("Trips"));
       }},
      {"delete folder", "Undo Delete Folder",
       [](ZPWindowControllerUndoTest& t) {
         t.select(QStringLiteral("Rome"));
         t.wc->outline()->deleteSelected();
       }},
      {"delete group", "Undo Delete Group",
       [](ZPWindowControllerUndoTest& t) {
         t.select(QStringLiteral("Family"));
         t.wc->outline()->deleteSelected();
       }},
      {"crop", "Undo Crop",
       [](ZPWindowControllerUndoTest& t) {
         const auto photo = t.folder(QStringLiteral("Rome"))->photos()[1];
         // recordCrop is called before setCropRect so the step holds photo 1's crop from before
         // the change.
         ASSERT_TRUE(t.wc->parts().picture->recordCrop(photo));
         photo->setCropRect(QRectF(10, 20, 300, 200));
       }},
      {"photos of a folder", "Undo Mark",
       [](ZPWindowControllerUndoTest& t) {
         ZPFolder* rome = t.folder(QStringLiteral("Rome"));
         // UndoFolderPhotos records Rome's photo list before both the mark and the swap of photos
         // 0 and 2, so one undo reverts both; kMark gives the title Undo Mark.
         ASSERT_TRUE(t.wc->undo().registerUndo(ZPWindowController::UndoFolderPhotos{rome}, ZPWindowController::kMark));
         rome->photos()[0]->setMarked(true);
         std::swap(rome->photos()[0], rome->photos()[2]);
       }},
      {"all groups deep", "Undo Move Folder",
       [](ZPWindowControllerUndoTest& t) {
         // UndoAllGroupsDeep records every group down to its folders, so the move of Travel's
         // first folder into Family and its rename are undone by the same step.
         ASSERT_TRUE(
             t.wc->undo().registerUndo(ZPWindowController::UndoAllGroupsDeep{}, ZPWindowController::kMoveFolder));
         ZPGroup* travel = t.find(QStringLiteral("Travel"));
         ZPGroup* family = t.find(QStringLiteral("Family"));
         auto rome = travel->folders().front();
         travel->folders().erase(travel->folders().begin());
         rome->setParent(family);
         family->folders().push_back(rome);
         rome->setName(QStringLiteral("Moved"));
       }},
  };
  // One before text serves every case because each case ends by undoing back to it; the ASSERT at
  // the end of the loop stops later cases from starting on a different tree.
  const QString before = libraryTreeText(wc->library());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the history first makes the undo title read below belong to this case alone.
    wc->undo().manager()->clearUndo();
    c.change(*this);
    const QString after = libraryTreeText(wc->library());
    ASSERT_NE(after, before);
    EXPECT_FALSE(after.contains('!'));
    EXPECT_TRUE(wc->library()->isDirty());
    EXPECT_TRUE(wc->window()->isWindowModified());
    EXPECT_EQ(undoTitle(true), QString::fromLatin1(c.title));

    wc->undo().undoEdit();
    EXPECT_EQ(libraryTreeText(wc->library()), before);
    EXPECT_FALSE(wc->library()->isDirty());
    EXPECT_FALSE(wc->window()->isWindowModified());
    // replace(0, 4, "Redo") swaps the first four characters, so Undo Crop becomes Redo Crop.
    EXPECT_EQ(undoTitle(false), QString::fromLatin1(c.title).replace(0, 4, QStringLiteral("Redo")));

    wc->undo().redoEdit();
    EXPECT_EQ(libraryTreeText(wc->library()), after);
    EXPECT_TRUE(wc->library()->isDirty());

    // A second undo after the redo checks that the redone state can be reverted again, not only
    // the first one.
    wc->undo().undoEdit();
    ASSERT_EQ(libraryTreeText(wc->library()), before);
  }
}

// After an undo the tree holds copies: the folders below them must name them as parent, or a
// later delete would act outside the tree. The grid's folder is the one in the tree.
TEST_F(ZPWindowControllerUndoTest, AfterUndoLaterChangesActOnTheTree) {
  select(QStringLiteral("Rome"));
  // Selecting Rome makes the grid show it, so shownFolder is compared with the Rome in the tree
  // before the rename.
  ZPFolder* shownBefore = wc->shownFolder();
  ASSERT_EQ(shownBefore, find(QStringLiteral("Rome")));
  wc->navigatorModel()->setData(wc->navigatorModel()->indexForItem(find(QStringLiteral("Rome"))),
                                QStringLiteral("Milan"));
  wc->undo().undoEdit();
  ZPFolder* rome = folder(QStringLiteral("Rome"));
  ASSERT_NE(rome, nullptr);
  // After the undo the grid and every back-history entry named Rome must be the Rome now in the
  // tree; the loop checks each entry of backFolders both ways.
  EXPECT_EQ(wc->shownFolder(), rome);
  for (const auto& f : wc->backFolders()) EXPECT_EQ(f->name() == QStringLiteral("Rome"), f.get() == rome);

  // Day 1 sits under Rome; its delete and undo must act on Rome's own folder list, and the
  // restored folder must name Rome as parent.
  select(QStringLiteral("Day 1"));
  wc->outline()->deleteSelected();
  EXPECT_TRUE(rome->folders().empty());
  EXPECT_EQ(find(QStringLiteral("Day 1")), nullptr);
  wc->undo().undoEdit();
  ASSERT_EQ(rome->folders().size(), 1u);
  EXPECT_EQ(rome->folders().front()->parent(), rome);
}

TEST_F(ZPWindowControllerUndoTest, RenamesOfOneContainerJoinIntoOneStep) {
  auto rename = [&](const QString& from, const QString& to) {
    wc->navigatorModel()->setData(wc->navigatorModel()->indexForItem(find(from)), to);
  };
  // Two renames of Paris in a row join into one step, so one undo goes back to Paris and leaves
  // nothing to undo.
  rename(QStringLiteral("Paris"), QStringLiteral("Lyon"));
  rename(QStringLiteral("Lyon"), QStringLiteral("Nice"));
  wc->undo().undoEdit();
  EXPECT_NE(find(QStringLiteral("Paris")), nullptr);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());

  wc->undo().manager()->clearUndo();
  rename(QStringLiteral("Paris"), QStringLiteral("Lyon"));
  // The rename of Rome comes between the two renames of Paris, so no join happens: the first undo
  // only turns Nice back into Lyon and leaves Milan, and the second undoes Milan.
  rename(QStringLiteral("Rome"), QStringLiteral("Milan"));
  rename(QStringLiteral("Lyon"), QStringLiteral("Nice"));
  wc->undo().undoEdit();
  EXPECT_NE(find(QStringLiteral("Lyon")), nullptr);
  EXPECT_NE(find(QStringLiteral("Milan")), nullptr);
  wc->undo().undoEdit();
  EXPECT_NE(find(QStringLiteral("Rome")), nullptr);

  // Three crops of one photo are one step; undo gives the crop from before the first.
  const auto photo = folder(QStringLiteral("Rome"))->photos()[0];
  wc->undo().manager()->clearUndo();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(wc->parts().picture->recordCrop(photo));
    folder(QStringLiteral("Rome"))->photos()[0]->setCropRect(QRectF(0, 0, 10 * i, 10 * i));
  }
  wc->undo().undoEdit();
  // Photo 0 had no crop before the first record, so undoing the single joined step gives the empty
  // rect.
  EXPECT_EQ(folder(QStringLiteral("Rome"))->photos()[0]->cropRect(), QRectF(0, 0, 0, 0));
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// A damaged catalogue can hold one GUID twice: undo acts on the container it recorded, never on
// the other one carrying the same GUID.
TEST_F(ZPWindowControllerUndoTest, DuplicateGuidsNeverSwapAnotherContainer) {
  ZPGroup* rome = find(QStringLiteral("Rome"));
  ZPGroup* family = find(QStringLiteral("Family"));
  // Family and the 2024 folder now carry Rome's GUID, three containers sharing one GUID. Undo and
  // redo must find the recorded objects themselves; Rome still holding its one folder shows it was
  // never swapped in for Family.
  family->setGuid(rome->guid());
  folder(QStringLiteral("2024"))->setGuid(rome->guid());
  const QString before = libraryTreeText(wc->library());
  select(QStringLiteral("Empty"));
  wc->outline()->deleteSelected();  // recorded against Family
  wc->navigatorModel()->setData(wc->navigatorModel()->indexForItem(find(QStringLiteral("2024"))),
                                QStringLiteral("2025"));
  wc->undo().undoEdit();
  wc->undo().undoEdit();
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  wc->undo().redoEdit();
  wc->undo().redoEdit();
  EXPECT_NE(find(QStringLiteral("2025")), nullptr);
  EXPECT_EQ(find(QStringLiteral("Empty")), nullptr);
  EXPECT_EQ(rome->folders().size(), 1u);
}

// A record whose photo has gone can't be undone: the history is cleared, nothing else changes.
TEST_F(ZPWindowControllerUndoTest, UndoOfAVanishedPhotoClearsTheHistory) {
  ZPFolder* rome = folder(QStringLiteral("Rome"));
  const auto photo = rome->photos()[2];
  ASSERT_TRUE(wc->parts().picture->recordCrop(photo));
  photo->setCropRect(QRectF(1, 1, 5, 5));
  // pop_back removes photos[2], the photo whose crop was just recorded, so the record names a
  // photo that is no longer in the library.
  rome->photos().pop_back();
  const QString before = libraryTreeText(wc->library());
  wc->undo().undoEdit();
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->undo().manager()->isRedoAvailable());
  // A photo in no folder of the library can't be recorded, so its change is refused.
  EXPECT_FALSE(wc->parts().picture->recordCrop(photo));
}

TEST_F(ZPWindowControllerUndoTest, EditMenuTitlesAndSavingClearsTheHistory) {
  QMenu* edit = nullptr;
  // The Edit menu is found by its title; its first two actions are taken as Undo and Redo.
  for (QAction* action : wc->window()->menuBar()->actions())
    if (action->menu() && action->text() == QStringLiteral("&Edit")) edit = action->menu();
  ASSERT_NE(edit, nullptr);
  QAction* undoItem = edit->actions().value(0);
  QAction* redoItem = edit->actions().value(1);
  ASSERT_NE(redoItem, nullptr);
  auto shown = [&] {
    // aboutToShow makes the items refresh their text and enabled state before they are read, as
    // they would just before the menu opens.
    Q_EMIT edit->aboutToShow();
    return QStringLiteral("%1%2 / %3%4")
        .arg(undoItem->text(), undoItem->isEnabled() ? "" : " (off)", redoItem->text(),
             redoItem->isEnabled() ? "" : " (off)");
  };
  EXPECT_EQ(shown(), QStringLiteral("Undo (off) / Redo (off)"));
  wc->navigatorModel()->setData(wc->navigatorModel()->indexForItem(find(QStringLiteral("Paris"))),
                                QStringLiteral("Lyon"));
  EXPECT_EQ(shown(), QStringLiteral("Undo Rename Folder / Redo (off)"));
  select(QStringLiteral("Empty"));
  wc->outline()->deleteSelected();
  EXPECT_EQ(shown(), QStringLiteral("Undo Delete Folder / Redo (off)"));
  // Triggering the Undo item undoes the delete of Empty; the rename is then on the undo side and
  // the delete on the redo side.
  undoItem->trigger();
  EXPECT_EQ(shown(), QStringLiteral("Undo Rename Folder / Redo Delete Folder"));
  EXPECT_NE(find(QStringLiteral("Empty")), nullptr);

  // A save empties both sides of the history and clears the window's modified mark.
  ASSERT_TRUE(wc->doc()->save());
  EXPECT_EQ(shown(), QStringLiteral("Undo (off) / Redo (off)"));
  EXPECT_FALSE(wc->window()->isWindowModified());
}

// The effect pane's changes are "Effects" steps: one slider drag (changes of one filter in a row)
// is one step, a reset another.
TEST_F(ZPWindowControllerUndoTest, EffectPaneChangesAreStepsAndADragIsOne) {
  const auto photo = folder(QStringLiteral("Rome"))->photos()[0];
  auto sepia = [](double intensity) {
    ZPFilterEntry e(QStringLiteral("CISepiaTone"));
    e.setValue(QStringLiteral("inputIntensity"), intensity);
    return e;
  };
  photo->setFilterDicts({sepia(0.1)});
  ZPEffectView pane(wc->library());
  // The recorder routes each pane change into recordEffectsChange; joins tells it whether the
  // change may join the step before it.
  pane.setChangeRecorder(
      [this](const std::shared_ptr<ZPPhoto>& p, bool joins) { return wc->undo().recordEffectsChange(p, joins); });
  pane.setPhoto(photo);
  auto chainOf = [&] { return folder(QStringLiteral("Rome"))->photos()[0]->filterDicts(); };
  // Three changes of filter 1 in a row act as one slider drag and become a single Effects step
  // whose undo gives back intensity 0.1.
  for (double v : {0.3, 0.5, 0.7}) {
    ASSERT_TRUE(pane.setUndoForFilter(1));
    photo->setFilterDicts({sepia(v)});
  }
  EXPECT_EQ(undoTitle(true), QStringLiteral("Undo Effects"));
  // The reset becomes a step of its own, so the first undo returns the chain to 0.7 and the second
  // to 0.1.
  pane.reset();
  EXPECT_TRUE(photo->filterDicts().empty());
  wc->undo().undoEdit();
  EXPECT_EQ(chainOf(), ZPEffectChain{sepia(0.7)});
  wc->undo().undoEdit();
  EXPECT_EQ(chainOf(), ZPEffectChain{sepia(0.1)});
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  // The filters set before the pane existed were never recorded, so undoing both steps leaves the
  // library clean.
  EXPECT_FALSE(wc->library()->isDirty());
  wc->undo().redoEdit();
  EXPECT_EQ(chainOf(), ZPEffectChain{sepia(0.7)});
}

// Undo shows where the change was made: the folder the grid showed then, with the photos that
// were selected, whatever the window shows now. Redo shows the changed container.
TEST_F(ZPWindowControllerUndoTest, UndoShowsTheFolderAndSelectionOfTheChange) {
  QMenu* edit = menuNamed(wc, QStringLiteral("&Edit"));
  QMenu* photos = menuNamed(wc, QStringLiteral("&Photos"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(photos, nullptr);
  // Each menu item is refreshed through aboutToShow and asserted enabled before being triggered,
  // as a person would only pick an enabled item.
  auto trigger = [](QMenu* menu, int index) {
    Q_EMIT menu->aboutToShow();
    QAction* item = menu->actions().value(index);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
    item->trigger();
    settle(20);
  };
  ZPThumbnailView* grid = wc->thumbnailView();
  // A click at the centre of a picture's rect selects it; with ControlModifier it is added to the
  // selection.
  auto click = [&](std::uint32_t index, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(grid, Qt::LeftButton, modifiers, grid->rectForPicture(index).center().toPoint());
    settle(20);
  };
  // The navigator's first selected row, or nullptr when no row is selected.
  auto navigatorShows = [&] {
    const QModelIndexList rows = wc->outline()->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : wc->navigatorModel()->itemForIndex(rows.first());
  };
  using Indexes = std::vector<std::size_t>;
  struct Case {
    const char* name;
    std::function<void()> change;
    // nullptr means redo's shown folder is not checked for that case.
    ZPGroup* redoShows;
  };
  const Case cases[] = {
      {"Mark (the folder's photos)",
       [&] {
         Q_EMIT photos->aboutToShow();
         QAction* mark = menuItem(photos, QStringLiteral("Mark"));
         ASSERT_NE(mark, nullptr);
         mark->trigger();
       },
       find(QStringLiteral("Rome"))},
      {"Rename Folder (a container)",
       [&] {
         wc->navigatorModel()->setData(wc->navigatorModel()->indexForItem(find(QStringLiteral("Paris"))),
                                       QStringLiteral("Lyon"));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    select(QStringLiteral("Rome"));
    settle(20);
    click(1, Qt::NoModifier);
    click(2, Qt::ControlModifier);
    ASSERT_EQ(wc->selectedIndexes(), (Indexes{1, 2})) << c.name;
    c.change();
    settle(20);
    // Moving to 2024 after the change checks that undo brings back Rome and photos 1 and 2, not
    // whatever the window shows at the time of the undo.
    select(QStringLiteral("2024"));
    settle(20);
    ASSERT_EQ(wc->shownFolder(), folder(QStringLiteral("2024"))) << c.name;

    trigger(edit, 0);  // Undo
    EXPECT_EQ(wc->shownFolder(), folder(QStringLiteral("Rome"))) << c.name;
    EXPECT_EQ(navigatorShows(), find(QStringLiteral("Rome"))) << c.name;
    EXPECT_EQ(wc->selectedIndexes(), (Indexes{1, 2})) << c.name;

    select(QStringLiteral("2024"));
    settle(20);
    trigger(edit, 1);  // Redo
    if (c.redoShows) {
      EXPECT_EQ(wc->shownFolder(), c.redoShows) << c.name;
    }
    // The last undo returns each case to the start, so the next case finds Paris unrenamed and no
    // photo marked, as the checks after the loop confirm.
    trigger(edit, 0);  // back to the start for the next case
  }
  EXPECT_FALSE(folder(QStringLiteral("Rome"))->photos()[1]->isMarked());
  EXPECT_NE(find(QStringLiteral("Paris")), nullptr);
}
