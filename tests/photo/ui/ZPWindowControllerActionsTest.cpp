/*
 * Drives a library window's commands through its controller, its menus and its undo manager, and
 * checks what each command does to the library tree. The fixture opens the Trips library and adds
 * four photos to Rome, each backed by a JPEG file written with its own creation date. It crops two
 * of them and then marks the library clean. Each test shows a folder, selects indexes, runs
 * commands on the controller's parts or by triggering menu items, and compares libraryTreeText
 * snapshots across undo and redo. Crop size and effect sets are process-wide, so SetUp saves them
 * and TearDown puts them back.
 */
#include "ZPWindowController.h"

#include "Defaults.h"
#include "FileDates.h"
#include "FileManager.h"
#include "JobLatch.h"
#include "KXDocumentWindow.h"
#include "KXRandom.h"
#include "KXUndoManager.h"
#include "NotificationCenter.h"
#include "ZPAppSettings.h"
#include "ZPDisplayImages.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPFilterEntry.h"
#include "ZPImageView.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowFiles.h"
#include "ZPWindowFolders.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowPicture.h"
#include "ZPWindowUndo.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>

#include <functional>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window with the Trips library; Rome holds four photos of real (small) image files,
// named so that the name order, the date order and the stored order all differ.
class ZPWindowControllerActionsTest : public TripsLibraryTest {
 public:
  // Runs before each test and ends with the library and window marked clean, so any dirty flag a
  // test sees comes from its own commands.
  void SetUp() override {
    TripsLibraryTest::SetUp();
    // Saved before anything is changed, so TearDown can restore the process-wide values for the
    // tests that run after this one.
    savedCropSize = ZPAppSettings::cropSize();
    savedSets = ZPEffectSets::shared().sets();
    // Proportion 0 is the Free choice: the crop-size test shows that choosing it ends editing.
    // Starting from it means no crop edit begins when a photo is shown.
    ZPAppSettings::setCropSize(0);
    QWidget* window = controller->openLibrary(path, QString());
    // Gives the newly opened window time before its controller is looked up.
    settle(250);
    // Maps the window back to its document controller. The cast yields null if the window belongs
    // to some other kind of controller, and the assert catches that.
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    // A fixed size keeps the grid's layout predictable for the pixel probes and the splitter-width
    // check.
    wc->window()->resize(1400, 800);
    wc->window()->activateWindow();
    // Beeps are counted in beeps instead of sounding, so tests can assert how many times a command
    // refused.
    wc->setBeeper(&beeper);
    // The two arrays pair up: b is 2 days old, C 4, a 1 and d 3. Stored order is b, C, a, d; name
    // order ignoring case is a, b, C, d; oldest first is C, d, b, a.
    const char* names[] = {"b.jpg", "C.jpg", "a.jpg", "d.jpg"};
    const int ageDays[] = {2, 4, 1, 3};
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int i = 0; i < 4; ++i) {
      const QString file = home.file(QStringLiteral("pictures/") + QLatin1String(names[i]));
      // Real image files are needed so that thumbnails and pixel sizes can be read from them.
      ASSERT_TRUE(QImageWriter(file, "jpeg").write(image));
      // Creation dates are set relative to now; Sort By Date reads them.
      ASSERT_TRUE(FileDates::setCreationDate(file, QDateTime::currentDateTimeUtc().addDays(-ageDays[i])));
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(wc->library()->fileRefForPath(file));
      // Appended straight into the folder rather than through a command, so no undo step is
      // recorded.
      rome()->photos().push_back(photo);
    }
    // Only photos 0 (b) and 1 (C) have crops. The clear-crop and select-uncropped tests rely on a
    // and d having none.
    rome()->photos()[0]->setCropRect(QRectF(1, 1, 100, 50));
    rome()->photos()[1]->setCropRect(QRectF(2, 2, 60, 60));
    // The direct edits above would otherwise leave the library and window flagged as changed.
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  void TearDown() override {
    // Waits for display-image loading to stop before the settings are restored and the base
    // fixture closes the library.
    ZPDisplayImageLoader::waitUntilIdle();
    ZPAppSettings::setCropSize(savedCropSize);
    ZPEffectSets::shared().sets() = savedSets;
    // The clipboard is process-wide, and paste validation looks at it.
    QApplication::clipboard()->clear();
    TripsLibraryTest::TearDown();
  }

  // Looks up a container by name in the library. rome and folder cast the result to ZPFolder
  // without checking, so they are only called with names of folders.
  ZPGroup* find(const QString& name) const { return containerNamed(wc->library(), name); }
  ZPFolder* rome() const { return static_cast<ZPFolder*>(find(QStringLiteral("Rome"))); }
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(find(name)); }
  // Shows the folder in the grid and selects the indexes there.
  void show(const QString& name, const KXPictureCollection::IndexSet& indexes = {}) {
    // Shows the container in the thumbnail grid. The assert confirms that the controller took it
    // as the shown folder.
    wc->resetList(find(name));
    ASSERT_EQ(wc->shownFolder(), find(name));
    if (!indexes.empty()) wc->thumbnailView()->selectIndexes(indexes);
  }
  // Makes the named item current in the navigator outline, replacing any earlier selection as a
  // click would. newFolder acts on this outline choice.
  void selectNavigator(const QString& name) {
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(find(name)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Asks the undo manager for the current undo title, such as "Undo Crop". The tests compare it
  // with the name each command gives its step.
  QString undoTitle() const {
    QString title;
    wc->undo().manager()->validateState(true, &title);
    return title;
  }
  // Keeps the last path section, for example ".../pictures/a.jpg" gives "a.jpg".
  static QString fileName(const std::shared_ptr<ZPPhoto>& photo) { return photo->fileRef()->path().section('/', -1); }
  // Rome's file names in stored order; right after SetUp they are b.jpg, C.jpg, a.jpg, d.jpg.
  QStringList romeNames() const {
    QStringList names;
    for (const auto& p : rome()->photos()) names << fileName(p);
    return names;
  }

  ZPWindowController* wc = nullptr;
  int beeps = 0;
  // The beeper's callback increments beeps, so a test can compare the count before and after a
  // command.
  FnBeeper beeper{[this] { ++beeps; }};
  // Restored in TearDown together with savedSets.
  qint64 savedCropSize = 0;
  QMap<QString, ZPEffectChain> savedSets;
};

// Builds a sepia entry with the given intensity. Effect chains are compared by equality, so two
// calls with the same intensity compare equal.
ZPFilterEntry Sepia(double intensity) {
  ZPFilterEntry e(QStringLiteral("CISepiaTone"));
  e.setValue(QStringLiteral("inputIntensity"), intensity);
  return e;
}

// The shuffle as written out: the r-th unused position, searched from the start each time.
std::vector<std::size_t> ReferenceShuffle(std::size_t n) {
  std::vector<std::size_t> unused(n);
  for (std::size_t i = 0; i < n; ++i) unused[i] = i;
  std::vector<std::size_t> order;
  for (std::size_t k = n; k >= 1; --k) {
    std::size_t r = 0;
    // With one position left nothing is drawn, so n positions draw n - 1 numbers and zero
    // positions draw none. The shuffle test checks the code under test draws the same count.
    if (k > 1) {
      const double x = KXRandom::nextResult();
      // x / (max / k) equals k only when x is the top of the 32-bit range, so the clamp below
      // moves that single case to the last position.
      r = std::size_t(x / (4294967295.0 / double(k)));
      if (r >= k) r = k - 1;
    }
    order.push_back(unused[r]);
    unused.erase(unused.begin() + qsizetype(r));
  }
  return order;
}

// Fills 256 seed words by a fixed formula, so each call restarts KXRandom at the same point. Tests
// call it once before the reference shuffle and again before the code under test, so both read the
// same numbers.
void SeedFixed() {
  quint32 words[256];
  for (int i = 0; i < 256; ++i) words[i] = quint32(i) * 2654435761u + 12345u;
  KXRandom::seedWithWords(words);
}

}  // namespace

// Validation of the window's commands, by the state each rule looks at: the number of selected
// photos, the lock, whether a folder is shown, a crop in progress, photos on the clipboard and the
// chosen crop proportion.
TEST_F(ZPWindowControllerActionsTest, ValidationFollowsTheSelectionLockAndState) {
  // The setup one row asks for. The defaults are one photo selected in Rome, unlocked, a folder
  // shown, no crop in progress, an empty clipboard and crop size 0.
  struct State {
    int n = 1;  // 0 shows the empty folder
    bool locked = false;
    bool folder = true;
    bool cropping = false;
    bool clipboard = false;
    int cropSize = 0;
  };
  // One validation case: the command is given as the action's object name and the tag as its
  // property, or no property when the tag is -1. The row also gives the expected enabled state,
  // text and checked state.
  struct Row {
    const char* action;
    int tag;
    State state;
    bool enabled;
    const char* title;  // null: not looked at
    int checked;        // -1: not looked at
  };
  // Designated initializers leave the unnamed fields at their defaults. For example, locked means
  // one photo selected in a locked library.
  const State one;
  const State none{.n = 0};
  const State two{.n = 2};
  const State locked{.locked = true};
  const State lockedTwo{.n = 2, .locked = true};
  const State noFolder{.n = 0, .folder = false};
  // Commands that read rather than change stay enabled when locked (copy:, nextPhoto:,
  // sortFolder:, toggleShowCaption:), while changing ones such as cut:, delete: and
  // applyEffectSet: are refused.
  const Row rows[] = {
      {"toggleMark:", -1, one, true, nullptr, -1},
      {"toggleMark:", -1, locked, true, nullptr, -1},
      {"toggleMark:", -1, none, false, nullptr, -1},
      {"clearCrop:", -1, one, true, nullptr, -1},
      {"clearCrop:", -1, locked, false, nullptr, -1},
      {"clearCrop:", -1, none, false, nullptr, -1},
      {"extractFolder:", 1, two, true, nullptr, -1},
      {"extractFolder:", 1, lockedTwo, false, nullptr, -1},
      {"cut:", -1, one, true, nullptr, -1},
      {"cut:", -1, locked, false, nullptr, -1},
      {"copy:", -1, locked, true, nullptr, -1},
      {"reveal:", -1, none, false, nullptr, -1},
      {"nextPhoto:", -1, locked, true, nullptr, -1},
      {"delete:", -1, one, true, "Delete Photo", -1},
      {"delete:", -1, locked, false, "Delete Photo", -1},
      {"delete:", -1, none, false, "Delete Photo", -1},
      {"newFolder:", -1, noFolder, true, nullptr, -1},
      {"newGroup:", -1, locked, false, nullptr, -1},
      {"addFiles:", -1, locked, false, nullptr, -1},
      {"paste:", -1, {.clipboard = true}, true, nullptr, -1},
      {"paste:", -1, one, false, nullptr, -1},
      {"paste:", -1, {.locked = true, .clipboard = true}, false, nullptr, -1},
      {"sortFolder:", 1, locked, true, nullptr, -1},
      {"sortFolder:", 1, noFolder, false, nullptr, -1},
      {"selectAll:", -1, none, true, nullptr, -1},
      {"selectMarked:", 0, noFolder, false, nullptr, -1},
      {"selectUncropped:", -1, {.cropSize = 2}, true, nullptr, -1},
      {"selectUncropped:", -1, one, false, nullptr, -1},
      {"selectUncropped:", -1, {.locked = true, .cropSize = 2}, false, nullptr, -1},
      {"crop:", -1, one, true, "Crop", -1},
      {"crop:", -1, {.cropping = true}, true, "Cancel Crop", -1},
      {"crop:", -1, two, false, "Crop", -1},
      {"crop:", -1, locked, false, "Crop", -1},
      {"saveDocument:", -1, one, false, nullptr, -1},
      {"saveImageAs:", -1, one, true, nullptr, -1},
      {"saveImageAs:", -1, two, false, nullptr, -1},
      {"incrementDate:", -1, two, true, nullptr, -1},
      {"incrementDate:", -1, one, false, nullptr, -1},
      {"incrementDate:", -1, lockedTwo, false, nullptr, -1},
      {"applyEffectSet:", -1, one, true, nullptr, -1},
      {"applyEffectSet:", -1, locked, false, nullptr, -1},
      {"applyEffectSet:", -1, none, false, nullptr, -1},
      {"undoEdit:", -1, one, false, "Undo", -1},
      {"redoEdit:", -1, one, false, "Redo", -1},
      {"toggleShowCaption:", -1, locked, true, nullptr, 1},
      // The fixture starts with the detail panel hidden.
      {"toggleDetail:", -1, one, true, nullptr, 0},
      {"setCropSize:", 2, {.cropSize = 2}, true, nullptr, 1},
      {"setCropSize:", 1, {.cropSize = 2}, true, nullptr, 0},
      {"setCropSize:", 0, locked, false, nullptr, 1},
      {"setColumnCount:", 3, locked, true, nullptr, -1},
  };
  // Each row rebuilds its whole state from scratch, so rows do not depend on the order they come
  // in.
  for (const Row& row : rows) {
    const State& s = row.state;
    SCOPED_TRACE(QStringLiteral("%1 tag %2 n=%3 locked=%4 folder=%5 cropping=%6 clipboard=%7 size=%8")
                     .arg(row.action)
                     .arg(row.tag)
                     .arg(s.n)
                     .arg(s.locked)
                     .arg(s.folder)
                     .arg(s.cropping)
                     .arg(s.clipboard)
                     .arg(s.cropSize)
                     .toStdString());
    // A crop in progress or a lock left by the previous row is undone first, before the folder is
    // shown and selected again.
    wc->cancelCrop();
    wc->library()->setLocked(false);
    // Clearing the list and the outline selection, then telling the controller the outline
    // changed, leaves no folder shown.
    if (!s.folder) {
      wc->resetList(nullptr);
      wc->outline()->selectionModel()->clearSelection();
      wc->outlineSelectionDidChange();
      ASSERT_EQ(wc->shownFolder(), nullptr);
    } else if (s.n == 0) {
      show(QStringLiteral("Empty"));
    } else {
      // Selects the first n photos of Rome, for example n = 2 selects indexes 0 and 1.
      KXPictureCollection::IndexSet indexes;
      for (int i = 0; i < s.n; ++i) indexes.insert(std::uint32_t(i));
      show(QStringLiteral("Rome"), indexes);
    }
    // With no folder shown the selection must be empty, whatever n says.
    ASSERT_EQ(wc->selectedIndexes().size(), std::size_t(s.folder ? s.n : 0));
    if (s.cropping) {
      // A crop starts with the default single selection; the crop: row expects the title to turn
      // into Cancel Crop.
      wc->parts().picture->crop();
      ASSERT_TRUE(wc->isCropping());
    }
    if (s.clipboard) {
      auto* data = new QMimeData;
      // Puts data of the photo-copy type on the clipboard; the rows expect paste: to be enabled
      // only when it is there and the library is unlocked.
      data->setData(QStringLiteral("application/x-zvphoto-copyphoto"), "1");
      QApplication::clipboard()->setMimeData(data);
    } else {
      QApplication::clipboard()->clear();
    }
    // The crop size and the lock are applied only after showing and selecting, so those steps
    // always run on an unlocked library.
    ZPAppSettings::setCropSize(s.cropSize);
    wc->library()->setLocked(s.locked);
    // Every row is validated with the grid focused, so they all start from the same view.
    wc->thumbnailView()->setFocus();

    // validateMenuItem reads the action's object name and tag property, and may set its text and
    // checked state.
    QAction item(QStringLiteral("?"));
    item.setObjectName(QString::fromLatin1(row.action));
    // Rows with tag -1 leave the property unset rather than setting it to -1.
    if (row.tag >= 0) item.setProperty("tag", row.tag);
    EXPECT_EQ(wc->validateMenuItem(&item), row.enabled);
    if (row.title) {
      EXPECT_EQ(item.text(), QString::fromLatin1(row.title));
    }
    if (row.checked >= 0) {
      EXPECT_EQ(item.isChecked(), row.checked == 1);
    }
  }
  wc->cancelCrop();
  wc->library()->setLocked(false);
  // A command the controller has no rule for is reported as enabled.
  QAction unknown;
  unknown.setObjectName(QStringLiteral("somethingElse:"));
  EXPECT_TRUE(wc->validateMenuItem(&unknown));
}

// Every changing command, through change, undo, redo and undo again: the tree (GUIDs, order,
// parents, photo settings) and the clean state come back, and the step has the command's name.
TEST_F(ZPWindowControllerActionsTest, EveryCommandUndoesAndRedoesTheTree) {
  // Gives applyEffectSet a set that exists.
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {Sepia(0.8)};
  int copies = 0;
  // The copier counts clipboard copies; of these cases only cut copies, hence the single copy
  // checked at the end.
  FnCopier copier([&copies] { ++copies; });
  wc->setCopier(&copier);
  struct Case {
    const char* name;
    const char* title;
    std::function<void(ZPWindowControllerActionsTest&)> change;
  };
  // Indexes refer to the stored order b, C, a, d. "Extract moves" takes C and a, "delete photos"
  // takes C and d, and "sort by date" puts the oldest first: C, d, b, a.
  const Case cases[] = {
      {"new folder", "Undo Add Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.selectNavigator(QStringLiteral("Paris"));
         t.wc->parts().folders->newFolder();
         ASSERT_EQ(t.folder(QStringLiteral("Paris"))->folders().size(), 1u);
       }},
      {"new group", "Undo Add Group",
       [](ZPWindowControllerActionsTest& t) {
         t.wc->parts().folders->newGroup();
         ASSERT_EQ(t.wc->library()->groups().back()->name(), QStringLiteral("New Group"));
         ASSERT_EQ(t.wc->library()->groups().back()->folders().size(), 1u);
       }},
      {"extract copies", "Undo Add Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {0, 2});
         t.wc->parts().folders->extractFolder(0);
         ASSERT_EQ(t.rome()->photos().size(), 4u);
         ASSERT_EQ(t.folder(QStringLiteral("New Folder"))->photos().size(), 2u);
       }},
      {"extract moves", "Undo Add Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {1, 2});
         t.wc->parts().folders->extractFolder(1);
         ASSERT_EQ(t.romeNames(), (QStringList{"b.jpg", "d.jpg"}));
       }},
      {"delete photos", "Undo Delete Photo",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {1, 3});
         t.wc->parts().photos->deletePhotos(false);
         ASSERT_EQ(t.romeNames(), (QStringList{"b.jpg", "a.jpg"}));
       }},
      {"cut", "Undo Delete Photo",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {0});
         t.wc->parts().photos->cut();
         ASSERT_EQ(t.romeNames(), (QStringList{"C.jpg", "a.jpg", "d.jpg"}));
       }},
      {"clear crop of one", "Undo Crop",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {1});
         t.wc->parts().picture->clearCrop();
         ASSERT_TRUE(t.rome()->photos()[1]->cropRect().isEmpty());
       }},
      {"clear crop of several", "Undo Crop",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {0, 1, 2});
         t.wc->parts().picture->clearCrop();
         ASSERT_TRUE(t.rome()->photos()[0]->cropRect().isEmpty());
         // After clearing, the selection holds only 0 and 1, the photos that had crops; photo 2
         // had none.
         ASSERT_EQ(t.wc->selectedIndexes(), (std::vector<std::size_t>{0, 1}));
       }},
      {"mark", "Undo Mark",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {0, 2});
         t.wc->parts().photos->toggleMark();
         ASSERT_TRUE(t.rome()->photos()[2]->isMarked());
       }},
      {"sort by name", "Undo Sort Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"));
         t.wc->parts().folders->sortFolder(1);
         ASSERT_EQ(t.romeNames(), (QStringList{"a.jpg", "b.jpg", "C.jpg", "d.jpg"}));
       }},
      {"sort by date", "Undo Sort Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"));
         t.wc->parts().folders->sortFolder(0);
         ASSERT_EQ(t.romeNames(), (QStringList{"C.jpg", "d.jpg", "b.jpg", "a.jpg"}));
       }},
      {"shuffle", "Undo Sort Folder",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"));
         SeedFixed();
         // The expected order comes from the reference rule on a fresh seed. Reseeding before
         // sortFolder(2) makes the real shuffle draw the same numbers.
         const std::vector<std::size_t> order = ReferenceShuffle(4);
         QStringList expected;
         for (std::size_t i : order) expected << t.romeNames()[qsizetype(i)];
         SeedFixed();
         t.wc->parts().folders->sortFolder(2);
         ASSERT_EQ(t.romeNames(), expected);
         // Makes sure this seed really reorders the photos, so the undo checks below see a change.
         ASSERT_NE(expected, (QStringList{"b.jpg", "C.jpg", "a.jpg", "d.jpg"}));
       }},
      {"apply effect set", "Undo Effects",
       [](ZPWindowControllerActionsTest& t) {
         t.show(QStringLiteral("Rome"), {1, 3});
         t.wc->parts().picture->applyEffectSet(QStringLiteral("Old Times"));
         ASSERT_EQ(t.rome()->photos()[3]->filterDicts(), ZPEffectChain{Sepia(0.8)});
       }},
  };
  // Every case starts with an empty undo stack, so the title read afterwards is that case's own
  // step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wc->undo().manager()->clearUndo();
    const QString before = libraryTreeText(wc->library());
    c.change(*this);
    const QString after = libraryTreeText(wc->library());
    ASSERT_NE(after, before);
    EXPECT_FALSE(after.contains('!'));
    EXPECT_TRUE(wc->library()->isDirty());
    EXPECT_TRUE(wc->window()->isWindowModified());
    EXPECT_EQ(undoTitle(), QString::fromLatin1(c.title));

    // Undo must restore the tree and also the clean flags, since the step was recorded on a clean
    // library.
    wc->undo().undoEdit();
    EXPECT_EQ(libraryTreeText(wc->library()), before);
    EXPECT_FALSE(wc->library()->isDirty());
    EXPECT_FALSE(wc->window()->isWindowModified());
    wc->undo().redoEdit();
    EXPECT_EQ(libraryTreeText(wc->library()), after);
    EXPECT_TRUE(wc->library()->isDirty());
    // The last undo leaves the tree as it was at the start, so the next case runs on the fixture's
    // own tree.
    wc->undo().undoEdit();
    ASSERT_EQ(libraryTreeText(wc->library()), before);
  }
  // Counts copies over all cases, not per case.
  EXPECT_EQ(copies, 1);
}

// The same commands as a person gives them: each from its menu item (the menu opened first, so
// the item is validated as it is shown), then undone and redone from the Edit menu's items,
// titled after the step.
TEST_F(ZPWindowControllerActionsTest, MenuItemsRunTheirCommandsAndEditMenuUndoesThem) {
  struct Case {
    QStringList path;
    std::function<void(ZPWindowControllerActionsTest&)> prepare;
    std::function<void(ZPWindowControllerActionsTest&)> check;
    const char* undoTitle;
  };
  // Menu titles include their mnemonic ampersands, exactly as the menus show them.
  const QString photos = QStringLiteral("&Photos");
  const QString folderMenu = QStringLiteral("F&older");
  const Case cases[] = {
      {{photos, QStringLiteral("Mark")},
       [](auto& t) {
         t.show(QStringLiteral("Rome"), {0, 2});
       },
       [](auto& t) {
         EXPECT_TRUE(t.rome()->photos()[0]->isMarked());
         EXPECT_TRUE(t.rome()->photos()[2]->isMarked());
         EXPECT_FALSE(t.rome()->photos()[1]->isMarked());
       },
       "Undo Mark"},
      {{photos, QStringLiteral("Clear Crop")},
       [](auto& t) { t.show(QStringLiteral("Rome"), {1}); },
       [](auto& t) {
         EXPECT_TRUE(t.rome()->photos()[1]->cropRect().isEmpty());
         EXPECT_FALSE(t.rome()->photos()[0]->cropRect().isEmpty());
       },
       "Undo Crop"},
      {{folderMenu, QStringLiteral("Sort"), QStringLiteral("By Name")},
       [](auto& t) { t.show(QStringLiteral("Rome")); },
       [](auto& t) {
         EXPECT_EQ(t.romeNames(), (QStringList{"a.jpg", "b.jpg", "C.jpg", "d.jpg"}));
       },
       "Undo Sort Folder"},
      {{folderMenu, QStringLiteral("Sort"), QStringLiteral("By Date")},
       [](auto& t) { t.show(QStringLiteral("Rome")); },
       [](auto& t) {
         EXPECT_EQ(t.romeNames(), (QStringList{"C.jpg", "d.jpg", "b.jpg", "a.jpg"}));
       },
       "Undo Sort Folder"},
      {{folderMenu, QStringLiteral("Copy to New Folder")},
       [](auto& t) {
         t.show(QStringLiteral("Rome"), {0, 2});
       },
       [](auto& t) {
         EXPECT_EQ(t.romeNames().size(), 4);
         ASSERT_NE(t.folder(QStringLiteral("New Folder")), nullptr);
         EXPECT_EQ(t.folder(QStringLiteral("New Folder"))->photos().size(), 2u);
       },
       "Undo Add Folder"},
      {{folderMenu, QStringLiteral("Move to New Folder")},
       [](auto& t) {
         t.show(QStringLiteral("Rome"), {1, 2});
       },
       [](auto& t) {
         EXPECT_EQ(t.romeNames(), (QStringList{"b.jpg", "d.jpg"}));
         ASSERT_NE(t.folder(QStringLiteral("New Folder")), nullptr);
         EXPECT_EQ(t.folder(QStringLiteral("New Folder"))->photos().size(), 2u);
       },
       "Undo Add Folder"},
      {{folderMenu, QStringLiteral("New Folder")},
       [](auto& t) { t.selectNavigator(QStringLiteral("Paris")); },
       [](auto& t) { EXPECT_EQ(t.folder(QStringLiteral("Paris"))->folders().size(), 1u); },
       "Undo Add Folder"},
      {{folderMenu, QStringLiteral("New Group")},
       [](auto&) {},
       [](auto& t) { EXPECT_EQ(t.wc->library()->groups().back()->name(), QStringLiteral("New Group")); },
       "Undo Add Group"},
  };
  // Finds an item by following menu titles along the path.
  auto open = [this](const QStringList& path) { return menuPathItem(wc, path); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.join(QStringLiteral(" > ")).toStdString());
    // The undo stack is cleared, so the Edit menu's first undo item is this case's step.
    wc->undo().manager()->clearUndo();
    c.prepare(*this);
    const QString before = libraryTreeText(wc->library());
    QAction* command = open(c.path);
    ASSERT_NE(command, nullptr);
    // The item must be enabled once its menu has validated it; a disabled item would do nothing
    // when triggered.
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    // Lets work queued by the command finish before the check runs.
    settle();
    c.check(*this);
    const QString after = libraryTreeText(wc->library());
    EXPECT_NE(after, before);

    QAction* undo = open({QStringLiteral("&Edit"), QString::fromLatin1(c.undoTitle)});
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(libraryTreeText(wc->library()), before);
    // Builds the redo title by replacing the four letters of "Undo", so "Undo Sort Folder" gives
    // "Redo Sort Folder".
    QAction* redo = open({QStringLiteral("&Edit"), QStringLiteral("Redo") + QString::fromLatin1(c.undoTitle).mid(4)});
    ASSERT_NE(redo, nullptr);
    redo->trigger();
    EXPECT_EQ(libraryTreeText(wc->library()), after);
    // Undoes again so the next case starts from the fixture's tree.
    wc->undo().undoEdit();
  }
}

// Steps that keep unchanged photos shared stay right whatever the later steps do to those photos:
// a run of marks, crops, effects, a delete and a sort undoes step by step to each earlier tree,
// and redoes step by step to each later one.
TEST_F(ZPWindowControllerActionsTest, StepsSharingPhotosGiveBackEveryTree) {
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {Sepia(0.8)};
  // trees[0] is the tree before any step; each step appends the tree it leaves behind.
  std::vector<QString> trees{libraryTreeText(wc->library())};
  auto step = [&](const std::function<void()>& change) {
    change();
    trees.push_back(libraryTreeText(wc->library()));
    // Each step must change the tree; otherwise undoing it could not be told apart from the step
    // before.
    ASSERT_NE(trees.back(), trees[trees.size() - 2]);
  };
  step([&] {
    show(QStringLiteral("Rome"), {0});
    wc->parts().photos->toggleMark();
  });
  step([&] {
    const auto photo = rome()->photos()[1];
    // The crop is recorded before it changes, so the step keeps the old rectangle. Setting the
    // rectangle first would record the new one.
    ASSERT_TRUE(wc->parts().picture->recordCrop(photo));
    photo->setCropRect(QRectF(5, 5, 50, 50));
  });
  step([&] {
    show(QStringLiteral("Rome"), {1, 2});
    wc->parts().photos->toggleMark();
  });
  step([&] {
    show(QStringLiteral("Rome"), {0, 1});
    wc->parts().picture->applyEffectSet(QStringLiteral("Old Times"));
  });
  step([&] {
    const auto photo = rome()->photos()[0];
    // Registers a caption step for the photo and then changes both the caption and the mark
    // directly. The undo loop below expects undoing this step to bring back both.
    ASSERT_TRUE(wc->undo().registerUndo(ZPWindowController::UndoPhoto{photo.get()}, ZPWindowController::kCaption));
    photo->setCaption(QStringLiteral("Forum"));
    photo->setMarked(false);
  });
  step([&] {
    show(QStringLiteral("Rome"), {0});
    wc->parts().photos->deletePhotos(false);
  });
  // Sorts the shown folder, which is still Rome from the step before.
  step([&] { wc->parts().folders->sortFolder(1); });
  step([&] {
    show(QStringLiteral("Rome"), {0, 1, 2});
    wc->parts().photos->toggleMark();
  });
  // Undoes in reverse order; each undo must give exactly the tree from the step before.
  for (std::size_t i = trees.size() - 1; i > 0; --i) {
    wc->undo().undoEdit();
    ASSERT_EQ(libraryTreeText(wc->library()), trees[i - 1]) << "undo to step " << i - 1;
  }
  // After every step has been undone the library is back at its clean state.
  EXPECT_FALSE(wc->library()->isDirty());
  // Redoes forward; each redo must give exactly the tree that step first produced.
  for (std::size_t i = 1; i < trees.size(); ++i) {
    wc->undo().redoEdit();
    ASSERT_EQ(libraryTreeText(wc->library()), trees[i]) << "redo to step " << i;
  }
}

// Folder > Sort > By Name orders by each file's name less its extension, split by the program's
// one rule: a leading dot starts a hidden name, not an extension, so ".jpg" and ".hidden" are
// names of their own, and "St. Mawes" ends in the extension " Mawes".
TEST_F(ZPWindowControllerActionsTest, SortByNameSplitsTrickyNamesByTheOneRule) {
  // By the rule, "a.tar.gz" splits as "a.tar", "a." as "a", ".x.jpg" as ".x", and "St. Mawes.jpg"
  // as "St. Mawes". "photo.JPG" and "Photo.png" are both "photo", so their stored order holds.
  const char* stored[] = {"St. Mawes.jpg", ".jpg",    "St. Mawes", "photo.JPG", "a.tar.gz", ".x.jpg", "a.",
                          "été.jpg",       ".hidden", "St.jpg",    "Photo.png"};
  // Name less extension, then the stored order where two are alike ignoring case.
  const QStringList expected{".hidden",   ".jpg",   ".x.jpg",        "a.",     "a.tar.gz", "photo.JPG", "Photo.png",
                             "St. Mawes", "St.jpg", "St. Mawes.jpg", "été.jpg"};
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // The files go in a directory of their own, apart from Rome's pictures.
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("tricky"))));
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  // Paris is emptied, so after the sort it holds only these photos.
  paris->photos().clear();
  for (const char* name : stored) {
    const QString file = home.file(QStringLiteral("tricky/") + QString::fromUtf8(name));
    ASSERT_TRUE(QImageWriter(file, "jpeg").write(image)) << name;
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    paris->photos().push_back(photo);
  }
  show(QStringLiteral("Paris"));
  // Uses the menu item, so the sort goes through validation as a person would run it.
  QAction* byName = menuPathItem(wc, {QStringLiteral("F&older"), QStringLiteral("Sort"), QStringLiteral("By Name")});
  ASSERT_NE(byName, nullptr);
  ASSERT_TRUE(byName->isEnabled());
  byName->trigger();
  settle();
  QStringList names;
  for (const auto& p : paris->photos()) names << fileName(p);
  EXPECT_EQ(names, expected);
}

// In a locked library Mark and Sort change what is seen but record nothing and leave the library
// clean; the other changing commands do nothing at all.
TEST_F(ZPWindowControllerActionsTest, LockedLibraryMarksAndSortsWithoutAStep) {
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {Sepia(0.8)};
  // Two photos are selected before the lock is set.
  show(QStringLiteral("Rome"), {0, 1});
  wc->library()->setLocked(true);
  // Mark and sort still work while locked, as the asserts below show, but they record no step and
  // leave the library clean.
  wc->parts().photos->toggleMark();
  EXPECT_TRUE(rome()->photos()[0]->isMarked());
  wc->parts().folders->sortFolder(1);
  EXPECT_EQ(romeNames(), (QStringList{"a.jpg", "b.jpg", "C.jpg", "d.jpg"}));
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->window()->isWindowModified());

  const QString before = libraryTreeText(wc->library());
  // Each command below is refused while the library is locked. setCropSize(3) leaves the stored
  // crop size at 0.
  show(QStringLiteral("Rome"), {0, 1});
  selectNavigator(QStringLiteral("Paris"));
  wc->parts().folders->newFolder();
  wc->parts().folders->newGroup();
  show(QStringLiteral("Rome"), {0, 1});
  wc->parts().folders->extractFolder(1);
  wc->parts().photos->deletePhotos(false);
  wc->parts().picture->clearCrop();
  wc->parts().picture->applyEffectSet(QStringLiteral("Old Times"));
  wc->parts().picture->setCropSize(3);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_EQ(ZPAppSettings::cropSize(), 0);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->library()->isDirty());

  // A menu item reached by its shortcut is validated again before it acts.
  QMenu* folderMenu = menuNamed(wc, QStringLiteral("F&older"));
  ASSERT_NE(folderMenu, nullptr);
  QAction* newFolder = menuItem(folderMenu, QStringLiteral("New Folder"));
  ASSERT_NE(newFolder, nullptr);
  // Opening the menu validates it and disables New Folder. Closing it enables the item again, so a
  // shortcut can still reach trigger, which validates again and changes nothing.
  Q_EMIT folderMenu->aboutToShow();
  EXPECT_FALSE(newFolder->isEnabled());
  Q_EMIT folderMenu->aboutToHide();
  EXPECT_TRUE(newFolder->isEnabled());
  newFolder->trigger();
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  QAction* crop = menuItem(menuNamed(wc, QStringLiteral("&Photos")), QStringLiteral("Crop"));
  ASSERT_NE(crop, nullptr);
  show(QStringLiteral("Rome"), {0});
  // Neither the Crop menu item nor a direct crop call starts a crop in a locked library.
  crop->trigger();
  wc->parts().picture->crop();
  EXPECT_FALSE(wc->isCropping());
  QAction* deleteItem = menuItem(menuNamed(wc, QStringLiteral("&Edit")), QStringLiteral("Delete"));
  ASSERT_NE(deleteItem, nullptr);
  deleteItem->trigger();
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  // Once unlocked, the same item adds a folder and records its step.
  wc->library()->setLocked(false);
  newFolder->trigger();
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Add Folder"));
}

// The shuffle picks as the written-out rule does, for a fixed seed, without its quadratic search;
// one photo draws no number and stays.
TEST_F(ZPWindowControllerActionsTest, ShuffleFollowsTheGeneratorForAFixedSeed) {
  // Includes zero and one, where the number of draws is the edge case, and large counts where the
  // reference's repeated search is slow.
  for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 256u, 1000u, 5000u}) {
    SCOPED_TRACE(n);
    SeedFixed();
    const std::vector<std::size_t> expected = ReferenceShuffle(n);
    // The number that follows the reference's draws. Comparing it after the real shuffle shows
    // both drew the same count.
    const quint32 nextAfterReference = KXRandom::nextResult();
    SeedFixed();
    EXPECT_EQ(ZPWindowFolders::shuffledOrder(n), expected);
    // The same count of numbers was drawn.
    EXPECT_EQ(KXRandom::nextResult(), nextAfterReference);
  }
  SeedFixed();
  EXPECT_EQ(ZPWindowFolders::shuffledOrder(1), (std::vector<std::size_t>{0}));
  // A single photo draws nothing, so the next number is still the first one after the seed.
  EXPECT_EQ(KXRandom::nextResult(), KXRandom::resultAt(0));
}

// Delete: the detail panel's Delete removes only the shown photo even with several selected; when
// the shown photo is not in the folder nothing is removed and no step is left behind.
TEST_F(ZPWindowControllerActionsTest, DeleteOfTheShownPhotoOnly) {
  show(QStringLiteral("Rome"), {0, 1, 2});
  // Makes C the photo shown in the detail panel while three photos are selected.
  wc->postSelectionChange(rome()->photos()[1]);
  // The detail-panel Delete removes only C; the selection then moves to index 1, which now holds
  // a.
  wc->parts().photos->deletePhotos(true);
  EXPECT_EQ(romeNames(), (QStringList{"b.jpg", "a.jpg", "d.jpg"}));
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{1}));

  // Resets the undo stack and the clean flags, so the part below sees only its own effects.
  wc->undo().manager()->clearUndo();
  wc->library()->setDirty(false);
  wc->library()->setWindowEdited(false);
  // A different photo that shares b's file and lives in Paris, so it is not in the shown folder.
  auto stranger = std::make_shared<ZPPhoto>(wc->library());
  stranger->setFileRef(rome()->photos()[0]->fileRef());
  folder(QStringLiteral("Paris"))->photos().push_back(stranger);
  const QString before = libraryTreeText(wc->library());
  wc->postSelectionChange(stranger);
  wc->parts().photos->deletePhotos(true);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->window()->isWindowModified());

  // Deleting the last photos selects the new last one.
  show(QStringLiteral("Rome"), {1, 2});
  wc->parts().photos->deletePhotos(false);
  EXPECT_EQ(romeNames(), (QStringList{"b.jpg"}));
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{0}));
}

// Clear Crop on photos without a crop beeps and leaves no step, and doesn't swallow the step of
// an earlier crop of the same photo.
TEST_F(ZPWindowControllerActionsTest, ClearCropWithNothingToClearBeeps) {
  // Photos a and d have no crop, so there is nothing to clear.
  show(QStringLiteral("Rome"), {2, 3});
  wc->parts().picture->clearCrop();
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->library()->isDirty());

  const auto photo = rome()->photos()[2];
  // Two recorded crop steps on the same photo: first a rectangle is set, then it is emptied again.
  ASSERT_TRUE(wc->parts().picture->recordCrop(photo));
  photo->setCropRect(QRectF(3, 3, 30, 30));
  ASSERT_TRUE(wc->parts().picture->recordCrop(photo));
  photo->setCropRect(QRectF(0, 0, 0, 0));
  show(QStringLiteral("Rome"), {2});
  // The crop is now empty, so the command beeps. The undo title is still the earlier crop's, so
  // nothing was swallowed.
  wc->parts().picture->clearCrop();
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Crop"));
}

// Extract by moving leaves the selection on the photo after the moved block, or on the last photo.
TEST_F(ZPWindowControllerActionsTest, ExtractByMovingSelectsThePhotoAfterTheBlock) {
  // Moving C and a out of b, C, a, d leaves b, d, and the selection lands on index 1, d, the photo
  // after the block.
  show(QStringLiteral("Rome"), {1, 2});
  wc->parts().folders->extractFolder(1);
  EXPECT_EQ(rome()->selection().ranges().front().first, 1u);
  ZPFolder* extracted = folder(QStringLiteral("New Folder"));
  ASSERT_NE(extracted, nullptr);
  // The new folder is made inside Rome and becomes the shown folder.
  EXPECT_EQ(extracted->parent(), rome());
  EXPECT_EQ(wc->shownFolder(), extracted);
  EXPECT_EQ(extracted->photos().size(), 2u);

  // Moving d, the last photo, leaves only b, so the selection falls to index 0.
  show(QStringLiteral("Rome"), {1});
  wc->parts().folders->extractFolder(1);
  EXPECT_EQ(rome()->photos().size(), 1u);
  EXPECT_TRUE(rome()->selection().isSingle(0));

  // Copies get their own GUIDs and keep the settings.
  show(QStringLiteral("Rome"), {0});
  wc->parts().folders->extractFolder(0);
  const auto& copy = wc->shownFolder()->photos().front();
  EXPECT_NE(copy->guid(), rome()->photos()[0]->guid());
  EXPECT_EQ(copy->fileRef(), rome()->photos()[0]->fileRef());
  EXPECT_EQ(copy->cropRect(), rome()->photos()[0]->cropRect());
}

// Next and previous: one selected photo wraps around the folder; several keep the selection and
// cycle through it.
TEST_F(ZPWindowControllerActionsTest, NextAndPreviousPhoto) {
  // Photo 3 is the last of four, so Next wraps round to 0.
  show(QStringLiteral("Rome"), {3});
  ASSERT_EQ(wc->detailPhoto(), rome()->photos()[3]);
  wc->parts().photos->nextPhoto();
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(wc->detailPhoto(), rome()->photos()[0]);
  wc->parts().photos->previousPhoto();
  EXPECT_EQ(wc->detailPhoto(), rome()->photos()[3]);

  // With indexes 0, 2 and 3 selected, the detail panel starts on the first selected photo.
  show(QStringLiteral("Rome"), {0, 2, 3});
  ASSERT_EQ(wc->detailPhoto(), rome()->photos()[0]);
  std::vector<std::size_t> seen;
  for (int i = 0; i < 4; ++i) {
    wc->parts().photos->nextPhoto();
    const auto& photos = rome()->photos();
    seen.push_back(std::size_t(std::find(photos.begin(), photos.end(), wc->detailPhoto()) - photos.begin()));
  }
  // Next moves only through the selection, 2, 3, 0, 2, and leaves the selection itself as it was.
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 3, 0, 2}));
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{0, 2, 3}));
  // From 2, Previous goes to 0 and then wraps back to 3.
  wc->parts().photos->previousPhoto();
  wc->parts().photos->previousPhoto();
  EXPECT_EQ(wc->detailPhoto(), rome()->photos()[3]);
  EXPECT_EQ(beeps, 0);
}

// Choosing a crop proportion never changes the stored crop: the editor starts a crop of that
// proportion and only accepting it stores it (one step); Free ends editing.
TEST_F(ZPWindowControllerActionsTest, CropSizeStartsAnEditAndKeepsTheStoredCrop) {
  show(QStringLiteral("Rome"), {0});
  ZPImageView* view = wc->imageView();
  ASSERT_EQ(view->photo(), rome()->photos()[0]);
  const QRectF stored = rome()->photos()[0]->cropRect();
  // The chosen proportion is stored in the settings and in the standard defaults, but the photo's
  // crop and the undo stack are not touched.
  wc->parts().picture->setCropSize(2);
  EXPECT_EQ(ZPAppSettings::cropSize(), 2);
  EXPECT_EQ(Defaults::standard().integerValue(ZPAppSettings::key(ZPAppSettings::kCropSize), -1), 2);
  EXPECT_EQ(rome()->photos()[0]->cropRect(), stored);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(wc->library()->isDirty());
  // The photo's pixel size is read on a worker; the crop starts once it has come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isCropping(); }, 10000));
  const ZPImageView::CropSize size = ZPImageView::cropSize(2);
  const QRectF editing = view->cropRect();
  // The editing rectangle's long-to-short ratio matches the chosen size within 0.02, whatever the
  // orientation.
  EXPECT_NEAR(std::max(editing.width(), editing.height()) / std::min(editing.width(), editing.height()),
              size.width / size.height, 0.02);
  EXPECT_NE(editing, stored);

  // Choosing 0 ends the edit and stores nothing.
  wc->parts().picture->setCropSize(0);
  EXPECT_FALSE(view->isCropping());
  EXPECT_EQ(rome()->photos()[0]->cropRect(), stored);

  // Starting again and accepting stores the edited rectangle as one crop step, which undo takes
  // back.
  wc->parts().picture->setCropSize(2);
  wc->acceptCrop();
  EXPECT_EQ(rome()->photos()[0]->cropRect(), editing);
  EXPECT_EQ(undoTitle(), QStringLiteral("Undo Crop"));
  wc->undo().undoEdit();
  EXPECT_EQ(rome()->photos()[0]->cropRect(), stored);
}

// An effect set applied to two photos gives each its own entries: changing one photo's effect
// leaves the other photo and the set as they were.
TEST_F(ZPWindowControllerActionsTest, AppliedEffectSetsShareNothing) {
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {Sepia(0.8)};
  show(QStringLiteral("Rome"), {0, 1});
  // An unknown set name does nothing and records no step.
  wc->parts().picture->applyEffectSet(QStringLiteral("Missing"));
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  wc->parts().picture->applyEffectSet(QStringLiteral("Old Times"));
  // Edits photo 0's entry in place. The checks below show that photo 1's chain and the stored set
  // are separate copies.
  rome()->photos()[0]->filterDicts()[0].setValue(QStringLiteral("inputIntensity"), 0.2);
  EXPECT_EQ(rome()->photos()[1]->filterDicts(), ZPEffectChain{Sepia(0.8)});
  EXPECT_EQ(ZPEffectSets::shared().sets()[QStringLiteral("Old Times")], ZPEffectChain{Sepia(0.8)});
}

// Selecting by mark and by crop fit, revealing files, and the column count.
TEST_F(ZPWindowControllerActionsTest, SelectionCommandsRevealAndColumns) {
  rome()->photos()[1]->setMarked(true);
  rome()->photos()[3]->setMarked(true);
  show(QStringLiteral("Rome"), {0});
  // selectMarked(0) selects the marked photos, 1 and 3; selectMarked(1) selects the rest, 0 and 2.
  wc->parts().photos->selectMarked(0);
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{1, 3}));
  wc->parts().photos->selectMarked(1);
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{0, 2}));
  // With no photo marked, selectMarked beeps once and leaves the selection empty.
  for (const auto& p : rome()->photos()) p->setMarked(false);
  wc->parts().photos->selectMarked(0);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(rome()->selection().isEmpty());

  ZPAppSettings::setCropSize(1);
  const ZPImageView::CropSize size = ZPImageView::cropSize(1);
  // Photo 0 gets the chosen proportion turned on its side and photo 2 gets it upright. Neither is
  // selected, so either orientation counts as fitting.
  rome()->photos()[0]->setCropRect(QRectF(0, 0, size.height * 20, size.width * 20));
  rome()->photos()[2]->setCropRect(QRectF(0, 0, size.width * 20, size.height * 20));
  wc->parts().picture->selectUncropped();
  EXPECT_EQ(wc->selectedIndexes(), (std::vector<std::size_t>{1, 3}));

  QStringList revealed;
  // Replaces the file manager's handlers: the first records the URIs it is asked to reveal and
  // reports success.
  FileManager::setHandlersForTesting(
      [&revealed](const QStringList& uris, std::function<void(bool)> done) {
        revealed = uris;
        done(true);
      },
      [](const QUrl&) { return true; });
  show(QStringLiteral("Rome"), {0, 2});
  wc->parts().files->reveal();
  EXPECT_EQ(revealed.size(), 2);
  // The second revealed file belongs to index 2, a.jpg.
  EXPECT_TRUE(revealed.value(1).endsWith(QStringLiteral("/pictures/a.jpg")));
  // Empty handlers are set back, so later tests do not record into revealed.
  FileManager::setHandlersForTesting({}, {});

  // The expected pane width grows with the column count and includes the style's scroll bar width
  // for this grid.
  wc->setColumnCount(4);
  QScrollArea* grid = wc->window()->findChild<QScrollArea*>(QStringLiteral("thumbnailScroll"));
  ASSERT_NE(grid, nullptr);
  const int scroller = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  EXPECT_EQ(wc->paneSplitter()->sizes().value(1), 4 * 120 + 50 + 2 + scroller);
}

// An effect change takes the photo's old thumbnail out of memory: while the new one is made the
// grid shows the placeholder, never the picture the photo no longer has, and when the new one
// can't be made (the file went, or can no longer be read, meanwhile) the placeholder stays.
TEST_F(ZPWindowControllerActionsTest, AfterAnEffectChangeTheGridShowsThePlaceholderUntilTheNewThumbnail) {
  // Tells the controller about the new set, so the Effects menu can offer Negative.
  ZPEffectSets::shared().sets()[QStringLiteral("Negative")] = {ZPFilterEntry(QStringLiteral("CIColorInvert"))};
  controller->effectSetsChanged();
  const QColor old(Qt::darkCyan);
  // JPEG thumbnails come near a colour; the placeholder is drawn exactly.
  auto near = [](const QColor& a, const QColor& b, int tolerance = 30) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  };
  // The colour the grid shows in the middle of the photo's picture.
  auto shown = [&](int index) {
    const QRectF cell = wc->thumbnailView()->rectForPicture(std::uint32_t(index));
    const QPoint probe = QRectF(cell.x(), cell.y(), cell.width(), 121).center().toPoint() + QPoint(0, 10);
    return wc->thumbnailView()->grab().toImage().pixelColor(probe);
  };
  struct Case {
    const char* name;
    int photo;
    std::function<void(const QString& file)> meanwhile;  // null: the new thumbnail comes
  };
  // Photo indexes 3, 4 and 5 are d.jpg and the two files added below; none of them has a crop that
  // could move the probe off the picture.
  const Case cases[] = {
      {"made", 3, nullptr},
      {"the file can't be read", 4, [](const QString& file) { ASSERT_TRUE(zvtest::writeFile(file, "no picture")); }},
      {"the file goes", 5, [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }},
  };
  // Two more photos of files of their own, uncropped like the fourth.
  for (const char* name : {"e.jpg", "f.jpg"}) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(old);
    const QString file = home.file(QStringLiteral("pictures/") + QLatin1String(name));
    ASSERT_TRUE(QImageWriter(file, "jpeg").write(image));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    rome()->photos().push_back(photo);
  }
  // Shows Rome with every photo in view and no indexes selected.
  show(QStringLiteral("Rome"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // First waits for the original thumbnail, so the change can later be seen against it.
    ASSERT_TRUE(zvtest::waitUntil([&] { return near(shown(c.photo), old); }, 10000))
        << "no thumbnail at first: " << shown(c.photo).name().toStdString();
    wc->thumbnailView()->selectIndexes({std::uint32_t(c.photo)});
    // The window is made active before the Effects menu is used.
    QApplication::setActiveWindow(wc->window());
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->isActiveWindow(); }, 3000));
    const std::shared_ptr<ZPPhoto> photo = rome()->photos()[std::size_t(c.photo)];
    QColor during;
    {
      // The latch's scope is the block. waitUntilHeld returns once a thumbnail job is held there,
      // and the checks and the meanwhile change happen before the block ends.
      zvtest::JobLatch latch("thumbnail");
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("Effe&cts"), QStringLiteral("Negative")));
      settle();
      ASSERT_EQ(photo->filterDicts().size(), 1u);
      shown(c.photo);  // the grid has asked for the new thumbnail
      ASSERT_TRUE(latch.waitUntilHeld());
      during = shown(c.photo);
      EXPECT_FALSE(near(during, old)) << "the old picture: " << during.name().toStdString();
      // Breaks or removes the file while the new thumbnail is still being made, so that job then
      // fails.
      if (c.meanwhile) c.meanwhile(photo->fileRef()->path());
    }
    // When the new thumbnail can be made, the grid must move off both the placeholder and the old
    // picture within ten seconds.
    if (!c.meanwhile) {
      // The new thumbnail comes in place of the placeholder.
      EXPECT_TRUE(
          zvtest::waitUntil([&] { return !near(shown(c.photo), during, 2) && !near(shown(c.photo), old); }, 10000))
          << shown(c.photo).name().toStdString() << " placeholder " << during.name().toStdString();
      continue;
    }
    // Waits for the thumbnail queue three times, settling between waits, so any follow-up work
    // ends before the colour is read.
    for (int i = 0; i < 3; ++i) {
      ZPThumbnails::queue().waitUntilIdle();
      settle(20);
    }
    const QColor after = shown(c.photo);
    EXPECT_FALSE(near(after, old)) << "the old picture: " << after.name().toStdString();
    // The placeholder is drawn exactly, so the tolerance here is 2 rather than 30.
    EXPECT_TRUE(near(after, during, 2)) << "not the placeholder: " << after.name().toStdString();
  }
}
