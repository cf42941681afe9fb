// The keyword manager and the add-keyword sheet on a library window.

#include "FileChooserDriver.h"
#include "KXUndoManager.h"
#include "WorkQueue.h"
#include "ZPDetailController.h"
#include "ZPDetailWordsVC.h"
#include "ZPKeywordDialog.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The Trips library open in a window; its folder Rome shows four photos with keywords:
// 0 "cat beach", 1 "dog cat", 2 "dog", 3 "sunset beach".
class KeywordDialogTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    const char* keywords[] = {"cat beach", "dog cat", "dog", "sunset beach"};
    for (int i = 0; i < 4; ++i) {
      auto photo = std::make_shared<ZPPhoto>(wc->library());
      photo->setFileRef(wc->library()->fileRefForPath(QStringLiteral("/pictures/rome-%1.jpg").arg(i)));
      photo->setKeywordList(QString::fromLatin1(keywords[i]));
      rome()->photos().push_back(photo);
    }
    wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(rome()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  ZPFolder* rome() const { return static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get()); }
  std::shared_ptr<ZPPhoto> photo(int i) const { return rome()->photos()[std::size_t(i)]; }
  // A photo's keywords as text, and their ids.
  QString words(int i) const { return photo(i)->keywordList(); }
  int rowOf(ZPKeywordDialog* dialog, const QString& key) const {
    for (int r = 0; r < int(dialog->rows().size()); ++r)
      if (dialog->rows()[std::size_t(r)].key == key) return r;
    return -1;
  }
  ZPKeywordDialog* openManager() {
    QMenu* menu = menuNamed(wc, QStringLiteral("&Photos"));
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    QAction* item = menuItem(menu, QStringLiteral("Keywords…"));
    if (!item || !item->isEnabled()) return nullptr;
    item->trigger();
    settle();
    return wc->window()->findChild<ZPKeywordDialog*>();
  }
  // Add Keyword… from the Photos menu for the photos of the indexes.
  ZPAddKeywordDialog* openAddKeyword(const KXPictureCollection::IndexSet& indexes) {
    wc->thumbnailView()->selectIndexes(indexes);
    QMenu* menu = menuNamed(wc, QStringLiteral("&Photos"));
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    menuItem(menu, QStringLiteral("Add Keyword…"))->trigger();
    settle();
    return wc->window()->findChild<ZPAddKeywordDialog*>();
  }
  // A library on disk with one photo carrying the keywords.
  void writeLibraryWithKeywords(const QString& package, const QString& keywords) {
    QDir().mkpath(package);
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(package));
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(home.file(QStringLiteral("Pictures/gone.jpg"))));
    p->setKeywordList(keywords);
    library.groups().front()->folders().front()->photos().push_back(p);
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  // The photos as the window holds them are on disk, nothing unsaved; the detail panel shows
  // and the window is the active one.
  void showDetailOfSavedLibrary() {
    wc->library()->setDirty(true);
    ASSERT_TRUE(wc->library()->save());
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&View"), QStringLiteral("Show Detail")));
    settle();
    wc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
  }
  bool canUndo() const {
    QString title;
    return wc->undo().manager()->validateState(true, &title);
  }
  // The sheet's Import > From a Library File… as its open menu shows it.
  static QAction* importFromLibraryItem(ZPKeywordDialog* dialog) {
    QMenu* menu = dialog->importPopup()->menu();
    Q_EMIT menu->aboutToShow();
    return menuItem(menu, QStringLiteral("From a Library File…"));
  }
  // Clicks into the detail panel's Keywords field for the photo, goes to the end, types there
  // and leaves the field with Tab.
  void typeAtKeywordsEnd(int index, const std::function<void(QLineEdit*)>& type) {
    wc->thumbnailView()->selectIndexes({std::uint32_t(index)});
    settle();
    QLineEdit* field = wc->parts().detail->detailController()->wordController()->keywordField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_End);
    type(field);
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
  }
  // Hands the text to the widget as an input method commits it (characters no key types).
  static void commitText(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
  }
  // A keyword's text as the catalogue writes it in its keyword list.
  static QByteArray keywordAttribute(const QString& keyword) {
    QByteArray attribute("keyword=\"");
    attribute += keyword.toUtf8();
    attribute += '"';
    return attribute;
  }
  // The keyword texts of a library package's catalogue replaced byte for byte, as another
  // program or an older version may have written them.
  static void rewriteCatalogueKeywords(const QString& package, const std::vector<std::pair<QString, QString>>& texts) {
    const QString file = package + QStringLiteral("/Photo.xml");
    QByteArray xml = zvtest::readFile(file);
    for (const auto& [from, to] : texts) {
      const QByteArray attribute = keywordAttribute(from);
      ASSERT_TRUE(xml.contains(attribute)) << from.toStdString();
      xml.replace(attribute, keywordAttribute(to));
    }
    ASSERT_TRUE(zvtest::writeFile(file, xml));
  }
  // The keywords the Keywords sheet lists, the sheet cancelled.
  QStringList listedKeywords() {
    QStringList listed;
    ZPKeywordDialog* dialog = openManager();
    if (!dialog) return {QStringLiteral("(no sheet)")};
    for (const auto& row : dialog->rows()) listed << row.key;
    dialog->cancel();
    settle();
    return listed;
  }

  ZPWindowController* wc = nullptr;
};

}  // namespace

TEST_F(KeywordDialogTest, RenamingAndDeletingApplyOnlyOnOkAsOneStepThatClearsUndo) {
  ASSERT_TRUE(wc->undo().registerUndo(ZPWindowController::UndoFolderPhotos{rome()}, ZPWindowController::kMark));
  ASSERT_TRUE(canUndo());
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  QStringList listed;
  for (const auto& row : dialog->rows()) listed << row.key;
  EXPECT_EQ(listed, QStringList({"beach", "cat", "dog", "sunset"}));
  // The first keyword is selected as the sheet opens; the label counts its photos.
  EXPECT_TRUE(zvtest::waitUntil([&] { return dialog->countLabel()->text() == QStringLiteral("2 photos"); }));

  // Editing a row's text renames; clearing it marks the row for deletion (shown in red).
  dialog->keywordTable()->item(rowOf(dialog, "cat"), 0)->setText(QStringLiteral("kitten"));
  const int dogRow = rowOf(dialog, "dog");
  dialog->keywordTable()->item(dogRow, 0)->setText(QString());
  EXPECT_TRUE(dialog->rows()[std::size_t(dogRow)].deleted);
  EXPECT_EQ(dialog->keywordTable()->item(dogRow, 0)->text(), QStringLiteral("dog")) << "the text stays";
  EXPECT_EQ(dialog->keywordTable()->item(dogRow, 0)->foreground().color(), QColor(Qt::red));
  dialog->selectRow(dogRow);
  EXPECT_EQ(dialog->deleteButton()->text(), QStringLiteral("Undelete"));
  dialog->deleteButton()->click();
  EXPECT_FALSE(dialog->rows()[std::size_t(dogRow)].deleted);
  EXPECT_EQ(dialog->deleteButton()->text(), QStringLiteral("Delete"));
  dialog->deleteButton()->click();  // marked again
  EXPECT_EQ(words(0), QStringLiteral("cat beach")) << "nothing changes before OK";

  dialog->ok();
  settle();
  EXPECT_EQ(wc->window()->findChild<ZPKeywordDialog*>(), nullptr);
  EXPECT_EQ(words(0), QStringLiteral("kitten beach"));
  EXPECT_EQ(words(1), QStringLiteral("kitten"));
  EXPECT_EQ(words(2), QString());
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_FALSE(canUndo()) << "the commit clears the undo history";
}

TEST_F(KeywordDialogTest, CancelLeavesTheLibraryAlone) {
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  dialog->setRowText(rowOf(dialog, "cat"), QStringLiteral("kitten"));
  dialog->setRowText(rowOf(dialog, "dog"), QString());
  dialog->cancel();
  settle();
  EXPECT_EQ(words(0), QStringLiteral("cat beach"));
  EXPECT_EQ(words(1), QStringLiteral("dog cat"));
  EXPECT_FALSE(wc->library()->isDirty());
}

TEST_F(KeywordDialogTest, TextsWithBlanksStayOneKeywordAndEqualTextsMerge) {
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  dialog->setRowText(rowOf(dialog, "sunset"), QStringLiteral("big cat"));
  dialog->setRowText(rowOf(dialog, "beach"), QStringLiteral("x"));  // one character: refused
  EXPECT_EQ(dialog->rows()[std::size_t(rowOf(dialog, "beach"))].renamed, false);
  // Renaming dog to Cat merges it into cat: photo 1 keeps one of them.
  dialog->setRowText(rowOf(dialog, "dog"), QStringLiteral("Cat"));
  dialog->ok();
  settle();
  EXPECT_EQ(words(3), QStringLiteral("\"big cat\" beach"));
  EXPECT_EQ(photo(3)->copy()->keywordList(), words(3)) << "read back through text: still two keywords";
  EXPECT_EQ(photo(1)->keywords().size(), 1u);
  EXPECT_EQ(photo(1)->keywords(), std::vector<qint64>{photo(0)->keywords().front()}) << "cat, once";
  EXPECT_EQ(photo(2)->keywords(), photo(1)->keywords()) << "dog's photos now carry cat's id";
}

TEST_F(KeywordDialogTest, TheSearchShowsThePhotosOfTheLastKeywordSelectedAndJumpGoesThere) {
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  dialog->selectRow(rowOf(dialog, "beach"));
  dialog->selectRow(rowOf(dialog, "cat"));
  dialog->selectRow(rowOf(dialog, "dog"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog->countLabel()->text() == QStringLiteral("2 photos"); }));
  settle(20);
  EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("2 photos")) << "earlier searches' results were dropped";
  ASSERT_EQ(dialog->dummyFolder()->photos().size(), 2u);
  EXPECT_EQ(dialog->dummyFolder()->photos()[0], photo(1));
  EXPECT_EQ(dialog->dummyFolder()->photos()[1], photo(2));
  EXPECT_TRUE(dialog->jumpButton()->isEnabled()) << "the last one found is selected";
  dialog->selectRow(rowOf(dialog, "sunset"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog->countLabel()->text() == QStringLiteral("1 photo"); }));

  // Jump: the window selects the photo found.
  dialog->jumpToPhoto();
  settle();
  EXPECT_EQ(wc->window()->findChild<ZPKeywordDialog*>(), nullptr);
  EXPECT_EQ(wc->thumbnailView()->selectedIndexes(), KXPictureCollection::IndexSet({3}));
}

// Photos > Keywords… opens the manager with a keyword shown as the table's current row, and the
// photos beside it are that keyword's, found as soon as the sheet is up, without a click.
TEST_F(KeywordDialogTest, TheHighlightedKeywordsPhotosShowAsTheSheetOpens) {
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Keywords…")));
  ZPKeywordDialog* dialog = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    dialog = wc->window()->findChild<ZPKeywordDialog*>();
    return dialog && dialog->isVisible();
  }));
  auto* table = dialog->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return table->currentRow() >= 0; })) << "a keyword is highlighted";
  const QTableWidgetItem* highlighted = table->item(table->currentRow(), 0);
  ASSERT_NE(highlighted, nullptr);
  EXPECT_EQ(highlighted->text(), QStringLiteral("beach")) << "the first keyword";
  EXPECT_TRUE(highlighted->isSelected());
  EXPECT_TRUE(zvtest::waitUntil([&] { return dialog->countLabel()->text() == QStringLiteral("2 photos"); }))
      << "the photos of the highlighted keyword show at once";
  ASSERT_EQ(dialog->dummyFolder()->photos().size(), 2u);
  EXPECT_EQ(dialog->dummyFolder()->photos()[0], photo(0));
  EXPECT_EQ(dialog->dummyFolder()->photos()[1], photo(3));
  EXPECT_EQ(dialog->numberOfPicturesInCollection(dialog->thumbnailView()), 2u);
  EXPECT_TRUE(dialog->deleteButton()->isEnabled());
  dialog->cancel();
}

TEST_F(KeywordDialogTest, JumpIgnoresAPhotoGoneFromTheLibraryAndLateResultsAreDropped) {
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  dialog->selectRow(rowOf(dialog, "sunset"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog->countLabel()->text() == QStringLiteral("1 photo"); }));
  rome()->photos().pop_back();  // photo 3 leaves the library meanwhile
  wc->thumbnailView()->setFolder(wc->thumbnailView()->folder());
  wc->thumbnailView()->selectIndexes({1});
  dialog->jumpToPhoto();
  settle();
  EXPECT_EQ(wc->thumbnailView()->selectedIndexes(), KXPictureCollection::IndexSet({1}));

  // A sheet closed while its search runs: what the search still finds is dropped.
  dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  dialog->selectRow(rowOf(dialog, "beach"));
  dialog->cancel();
  settle(50);
  EXPECT_EQ(wc->window()->findChild<ZPKeywordDialog*>(), nullptr);
}

TEST_F(KeywordDialogTest, ImportAddsOnlyNewKeywordsAndLeavesTheOtherLibraryUntouched) {
  const QString other = package(QStringLiteral("Other"));
  writeLibraryWithKeywords(other, QStringLiteral("CAT owl \"New York\" heron"));
  QMap<QString, QByteArray> before;
  for (QDirIterator it(other, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString f = it.next();
    before.insert(f, zvtest::readFile(f));
  }
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  panelAnswer = {other};
  dialog->import(1);
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels.front().message, QStringLiteral("Select a library to import keywords from"));
  QStringList listed;
  for (const auto& row : dialog->rows()) listed << row.key + QStringLiteral(":") + QString::number(row.index);
  EXPECT_EQ(listed, QStringList({"beach:1", "cat:0", "dog:2", "heron:-1", "\"New York\":-1", "owl:-1", "sunset:3"}))
      << listed.join(QLatin1Char(' ')).toStdString();
  QMap<QString, QByteArray> after;
  for (QDirIterator it(other, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString f = it.next();
    after.insert(f, zvtest::readFile(f));
  }
  EXPECT_EQ(after, before) << "nothing written into the library imported from";

  // An imported keyword marked for deletion is not added; the others join the library's list.
  dialog->setRowText(rowOf(dialog, "heron"), QString());
  dialog->ok();
  settle();
  EXPECT_TRUE(wc->library()->keywords().contains(QStringLiteral("owl")));
  EXPECT_TRUE(wc->library()->keywords().contains(QStringLiteral("\"New York\"")));
  EXPECT_FALSE(wc->library()->keywords().contains(QStringLiteral("heron")));

  // A damaged library gives the alert and adds nothing.
  zvtest::writeFile(other + QStringLiteral("/Photo.xml"), "<Photo><keys><key keyword=\"x\"");
  dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  const std::size_t rows = dialog->rows().size();
  dialog->import(1);
  EXPECT_EQ(alerts, QStringList({QStringLiteral("Can't import keywords | I can't open the library \"") + other +
                                 QStringLiteral("\" so I can't read its keywords.")}));
  EXPECT_EQ(dialog->rows().size(), rows);
  dialog->cancel();
}

TEST_F(KeywordDialogTest, AddKeywordIsOneUndoableStepAndSkipsPhotosThatHaveIt) {
  auto* dialog = openAddKeyword({0, 3});
  ASSERT_NE(dialog, nullptr);
  dialog->setKeyword(QStringLiteral("x"));
  EXPECT_FALSE(dialog->okButton()->isEnabled()) << "one character is no keyword";
  dialog->addFromList(QStringLiteral("Beach"));
  EXPECT_EQ(dialog->keyword(), QStringLiteral("Beach"));
  dialog->okButton()->click();
  settle();
  EXPECT_EQ(words(0), QStringLiteral("cat beach")) << "Beach is beach";
  EXPECT_FALSE(canUndo()) << "nothing changed: no step";

  dialog = openAddKeyword({0, 3});
  ASSERT_NE(dialog, nullptr);
  dialog->setKeyword(QStringLiteral("\"New York\""));
  dialog->okButton()->click();
  settle();
  EXPECT_EQ(words(0), QStringLiteral("cat beach \"New York\""));
  EXPECT_EQ(words(3), QStringLiteral("sunset beach \"New York\""));
  EXPECT_EQ(photo(3)->copy()->keywords().size(), 3u) << "a quoted New York stays one keyword";
  QString title;
  ASSERT_TRUE(wc->undo().manager()->validateState(true, &title));
  EXPECT_EQ(title, QStringLiteral("Undo Keywords"));
  wc->undo().undoEdit();
  settle();
  EXPECT_EQ(words(0), QStringLiteral("cat beach"));
  EXPECT_EQ(words(3), QStringLiteral("sunset beach"));
}

// An Add Keyword that adds nothing (the photo has the keyword already) is no change, also when
// the photo's step before it takes it in: that step, typed into the keyword field or an earlier
// Add Keyword of the same photo, stays what Edit undoes, the title keeps its mark of unsaved
// changes, and File > Save writes the photo's keywords.
TEST_F(KeywordDialogTest, AnAddKeywordThatAddsNothingKeepsTheEditBeforeIt) {
  showDetailOfSavedLibrary();
  if (HasFatalFailure()) return;
  auto addKeyword = [this](const QString& text) {
    ZPAddKeywordDialog* dialog = openAddKeyword({2});
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, text);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settle();
  };
  // Edit's first item as the open menu shows it.
  auto undoItem = [this] {
    QMenu* edit = menuNamed(wc, QStringLiteral("&Edit"));
    Q_EMIT edit->aboutToShow();
    QAction* undo = edit->actions().value(0);
    const QString shown = undo->text() + (undo->isEnabled() ? QString() : QStringLiteral(" (off)"));
    Q_EMIT edit->aboutToHide();
    return shown;
  };
  // Photo 2's keywords as the saved catalogue holds them.
  auto savedKeywords = [this] {
    ZPLibrary saved;
    if (!saved.loadNativeFile(path)) return QStringLiteral("(unreadable)");
    const auto* folder = static_cast<const ZPFolder*>(containerNamed(&saved, QStringLiteral("Rome")));
    const QString words = folder && folder->photos().size() == 4 ? folder->photos()[2]->keywordList() : QString();
    saved.prepareToClose();
    return words;
  };
  const struct {
    const char* name;
    std::function<void()> edit;
    const char* added;  // by the Add Keyword that follows, which adds nothing
    const char* keywords;
  } cases[] = {
      {"typed into the keyword field",
       [&] { typeAtKeywordsEnd(2, [](QLineEdit* field) { QTest::keyClicks(field, QStringLiteral(" zebra yak")); }); },
       "zebra", "dog zebra yak"},
      {"an Add Keyword before it", [&] { addKeyword(QStringLiteral("owl")); }, "owl", "dog zebra yak owl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    ASSERT_EQ(words(2), QString::fromLatin1(c.keywords));
    ASSERT_TRUE(wc->window()->isWindowModified());
    ASSERT_EQ(undoItem(), QStringLiteral("Undo Keywords"));

    addKeyword(QString::fromLatin1(c.added));
    EXPECT_EQ(words(2), QString::fromLatin1(c.keywords));
    EXPECT_TRUE(wc->window()->isWindowModified());
    EXPECT_EQ(undoItem(), QStringLiteral("Undo Keywords"));

    EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle();
    EXPECT_FALSE(wc->window()->isWindowModified());
    EXPECT_EQ(savedKeywords(), QString::fromLatin1(c.keywords));
  }
}

// A command that changes nothing, given after an Undo, leaves the history as it was: Edit still
// offers to redo what was undone, the title keeps no mark of unsaved changes, and Redo gives the
// change back. Each command is one a person gives through the window's own widgets.
TEST_F(KeywordDialogTest, ACommandThatChangesNothingAfterAnUndoLeavesRedo) {
  showDetailOfSavedLibrary();
  if (HasFatalFailure()) return;
  ZPDetailWordsVC* pane = wc->parts().detail->detailController()->wordController();
  auto undoAndRedo = [this] { return undoAndRedoTitles(wc); };
  // An item of the Edit menu, as the open menu shows it, chosen.
  auto chooseEdit = [this](const QString& title) {
    QAction* item = menuPathItem(wc, {QStringLiteral("&Edit"), title});
    ASSERT_NE(item, nullptr) << title.toStdString();
    ASSERT_TRUE(item->isEnabled()) << title.toStdString();
    item->trigger();
    settle();
  };
  // Types into a field of the detail panel and leaves it with Tab.
  auto typeInto = [this](QLineEdit* field, const QString& text, int backspaces) {
    // The window is the active one again once a sheet has gone.
    wc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, text);
    for (int i = 0; i < backspaces; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
  };
  const struct {
    const char* name;
    std::function<void()> nothing;
  } cases[] = {
      {"Add Keyword… of a keyword the photo has",
       [&] {
         ZPAddKeywordDialog* dialog = openAddKeyword({2});
         ASSERT_NE(dialog, nullptr);
         QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("dog"));
         QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
         settle();
       }},
      {"the keyword field left as it was", [&] { typeInto(pane->keywordField(), QStringLiteral(" x"), 2); }},
      {"the caption field left as it was", [&] { typeInto(pane->captionField(), QStringLiteral("x"), 1); }},
      {"Sort By Name of a folder in that order",
       [&] {
         QAction* byName =
             menuPathItem(wc, {QStringLiteral("F&older"), QStringLiteral("Sort"), QStringLiteral("By Name")});
         ASSERT_NE(byName, nullptr);
         ASSERT_TRUE(byName->isEnabled());
         byName->trigger();
         settle();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wc->thumbnailView()->selectIndexes({2});
    settle();
    typeInto(pane->keywordField(), QStringLiteral(" cat"), 0);
    ASSERT_EQ(words(2), QStringLiteral("dog cat"));
    chooseEdit(QStringLiteral("Undo Keywords"));
    ASSERT_EQ(words(2), QStringLiteral("dog"));
    ASSERT_EQ(undoAndRedo(), QStringLiteral("Undo (off), Redo Keywords"));
    ASSERT_FALSE(wc->window()->isWindowModified());

    c.nothing();
    EXPECT_EQ(words(2), QStringLiteral("dog"));
    EXPECT_EQ(photo(2)->caption(), QString());
    EXPECT_EQ(undoAndRedo(), QStringLiteral("Undo (off), Redo Keywords"));
    EXPECT_FALSE(wc->window()->isWindowModified());

    chooseEdit(QStringLiteral("Redo Keywords"));
    EXPECT_EQ(words(2), QStringLiteral("dog cat"));
    EXPECT_EQ(undoAndRedo(), QStringLiteral("Undo Keywords, Redo (off)"));
    // Back to the start for the next command.
    chooseEdit(QStringLiteral("Undo Keywords"));
  }
}

// The typed text is appended to the photo's keywords and read again, just as the detail panel's
// keyword field reads it: words are keywords of their own, a quoted phrase is one, and a photo
// that already has the text as a keyword is left alone.
TEST_F(KeywordDialogTest, AddKeywordReadsTheTextAsTheKeywordFieldDoes) {
  struct Case {
    const char* typed;
    const char* after;  // photo 2's keywords ("dog" before)
    bool photo3Words;   // the words added are the library's sunset and beach, as photo 3 has them
  };
  const Case cases[] = {
      {"sunset beach", "dog sunset beach", true},
      {"Sunset  beach", "dog sunset beach", true},
      {"\"New York\" rain", "dog \"New York\" rain", false},
      {"Dog", "dog", false},
      {"dog beach", "dog beach", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    photo(2)->setKeywordList(QStringLiteral("dog"));
    const qint64 dog = photo(2)->keywords().front();
    ZPAddKeywordDialog* dialog = openAddKeyword({2});
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QString::fromUtf8(c.typed));
    dialog->okButton()->click();
    settle();
    EXPECT_EQ(words(2), QString::fromUtf8(c.after));
    if (c.photo3Words) {
      EXPECT_EQ(photo(2)->keywords(), (std::vector<qint64>{dog, photo(3)->keywords()[0], photo(3)->keywords()[1]}));
    }
  }
}

// Searches read a snapshot made on the main thread: the live photos' keyword arrays may change
// meanwhile (run under a thread checker, this finds any read of them off the main thread).
TEST_F(KeywordDialogTest, KeywordsEditedWhileSearchesRun) {
  for (int i = 0; i < 2000; ++i) {
    auto p = std::make_shared<ZPPhoto>(wc->library());
    p->setKeywordList(i % 3 ? QStringLiteral("dog") : QStringLiteral("cat dog"));
    rome()->photos().push_back(p);
  }
  const qint64 cat = wc->library()->keywordIdForWord(QStringLiteral("cat"));
  auto snapshot = ZPKeywordDialog::makeSnapshot(wc->library());
  auto queue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.keywordSearch"), 4);
  std::atomic<quint64> current{1};
  std::atomic<int> found{0};
  for (int s = 0; s < 8; ++s)
    queue->async([&] {
      ZPKeywordDialog::findPhotosUsing(*snapshot, cat, 1, current, [&](std::vector<std::shared_ptr<ZPPhoto>> photos) {
        found += int(photos.size());
      });
    });
  // Meanwhile the main thread edits every photo's keywords.
  for (const auto& p : rome()->photos()) p->setKeywordList(QStringLiteral("owl"));
  queue->waitUntilIdle();
  EXPECT_EQ(found.load(), 8 * (2 + 667));
  // A search whose number moved on stops.
  current = 2;
  int late = 0;
  ZPKeywordDialog::findPhotosUsing(*snapshot, cat, 1, current,
                                   [&](std::vector<std::shared_ptr<ZPPhoto>> photos) { late += int(photos.size()); });
  EXPECT_EQ(late, 0);
}

TEST_F(KeywordDialogTest, TheWindowsCommandTableOpensBothSheets) {
  wc->thumbnailView()->selectIndexes({1});
  QAction add(QStringLiteral("Add Keyword…"));
  add.setObjectName(QStringLiteral("addKeyword:"));
  ASSERT_TRUE(wc->performMenuItem(&add));
  settle();
  auto* adding = wc->window()->findChild<ZPAddKeywordDialog*>();
  ASSERT_NE(adding, nullptr);
  adding->cancel();
  settle();
  QAction manage(QStringLiteral("Keywords…"));
  manage.setObjectName(QStringLiteral("manageKeywords:"));
  ASSERT_TRUE(wc->performMenuItem(&manage));
  settle();
  auto* manager = wc->window()->findChild<ZPKeywordDialog*>();
  ASSERT_NE(manager, nullptr);
  manager->cancel();
}

// Import > From a Library File… answered in the real chooser, which starts in the home folder:
// the keywords of the library typed there join the list.
TEST_F(KeywordDialogTest, ImportFromALibraryTypedInTheRealChooser) {
  KXFilePanel::setResponder({});
  const QString other = package(QStringLiteral("Other"));
  writeLibraryWithKeywords(other, QStringLiteral("owl heron"));
  auto* dialog = openManager();
  ASSERT_NE(dialog, nullptr);
  QAction* item = importFromLibraryItem(dialog);
  ASSERT_NE(item, nullptr);
  QString shownFolder;
  const auto chosen = zvtest::chooseInNextFileChooser(other, &shownFolder);
  item->trigger();
  EXPECT_TRUE(*chosen);
  EXPECT_EQ(shownFolder, home.path());
  QStringList listed;
  for (const auto& row : dialog->rows()) listed << row.key;
  EXPECT_TRUE(listed.contains(QStringLiteral("owl")) && listed.contains(QStringLiteral("heron")))
      << listed.join(QLatin1Char(' ')).toStdString();
  dialog->cancel();
}

// A keyword is its visible text by every route it comes in: "dog" followed or led by characters
// that show nothing (a zero-width space, direction marks) is the keyword "dog" the library has,
// and a word of such characters alone is no keyword. The Keywords sheet then lists "dog" once.
TEST_F(KeywordDialogTest, AKeywordIsItsVisibleTextByEveryRouteIn) {
  const QString dogZwsp = QString::fromUtf16(u"dog\u200B");
  const QString zwsps = QString::fromUtf16(u"\u200B\u200B");
  const struct {
    const char* name;
    std::function<void()> give;
    std::vector<std::pair<int, QString>> words;  // photo index, its keywords afterwards
    QStringList listed;                          // the Keywords sheet's rows
  } cases[] = {
      {"typed into the detail panel's Keywords field",
       [&] {
         showDetailOfSavedLibrary();
         typeAtKeywordsEnd(
             3, [&](QLineEdit* field) { commitText(field, QLatin1Char(' ') + dogZwsp + QLatin1Char(' ') + zwsps); });
       },
       {{3, "sunset beach dog"}, {2, "dog"}},
       {"beach", "cat", "dog", "sunset"}},
      {"typed into Add Keyword…",
       [&] {
         ZPAddKeywordDialog* dialog = openAddKeyword({3});
         ASSERT_NE(dialog, nullptr);
         commitText(dialog->keywordField(), zwsps);
         EXPECT_FALSE(dialog->okButton()->isEnabled()) << "nothing visible is no keyword";
         dialog->keywordField()->clear();
         commitText(dialog->keywordField(), dogZwsp);
         QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
         settle();
       },
       {{3, "sunset beach dog"}, {2, "dog"}},
       {"beach", "cat", "dog", "sunset"}},
      {"a row of the Keywords sheet renamed",
       [&] {
         ZPKeywordDialog* dialog = openManager();
         ASSERT_NE(dialog, nullptr);
         QTableWidget* table = dialog->keywordTable();
         table->editItem(table->item(rowOf(dialog, QStringLiteral("sunset")), 0));
         auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
         ASSERT_NE(editor, nullptr);
         editor->selectAll();
         commitText(editor, QString::fromUtf16(u"\u200Esunset\u200F"));
         QTest::keyClick(editor, Qt::Key_Return);
         settle();
         QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
         settle();
       },
       {{3, "sunset beach"}, {2, "dog"}},
       {"beach", "cat", "dog", "sunset"}},
      {"imported from another library's catalogue",
       [&] {
         KXFilePanel::setResponder({});
         const QString other = package(QStringLiteral("Other"));
         writeLibraryWithKeywords(other, QStringLiteral("owlx dogx invisiblex"));
         rewriteCatalogueKeywords(
             other, {{"owlx", QString::fromUtf16(u"\uFEFFowl\u2060")}, {"dogx", dogZwsp}, {"invisiblex", zwsps}});
         ZPKeywordDialog* dialog = openManager();
         ASSERT_NE(dialog, nullptr);
         QAction* item = importFromLibraryItem(dialog);
         ASSERT_NE(item, nullptr);
         const auto chosen = zvtest::chooseInNextFileChooser(other);
         item->trigger();
         ASSERT_TRUE(*chosen);
         QTest::mouseClick(pushButtonTitled(dialog, QStringLiteral("OK")), Qt::LeftButton);
         settle();
       },
       {{2, "dog"}},
       {"beach", "cat", "dog", "sunset", "owl"}},
      {"pasted with a photo",
       [&] {
         wc->thumbnailView()->selectIndexes({2});
         wc->thumbnailView()->setFocus();
         ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
         const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
         ASSERT_TRUE(copied && copied->hasFormat(ZPPhotoPasteboard::kCopyPhoto));
         QByteArray form = copied->data(ZPPhotoPasteboard::kCopyPhoto);
         ASSERT_TRUE(form.contains("<keys2>dog</keys2>")) << form.toStdString();
         const QByteArray pasted =
             QByteArray("<keys2>") + QString(dogZwsp + QLatin1Char(' ') + zwsps).toUtf8() + "</keys2>";
         form.replace("<keys2>dog</keys2>", pasted);
         auto* data = new QMimeData;
         data->setData(ZPPhotoPasteboard::kCopyPhoto, form);
         QGuiApplication::clipboard()->setMimeData(data);
         ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Paste")));
         settle();
         ASSERT_EQ(rome()->photos().size(), 5u);
       },
       {{3, "dog"}, {2, "dog"}},
       {"beach", "cat", "dog", "sunset"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.give();
    for (const auto& [index, keywords] : c.words)
      EXPECT_EQ(words(index).toStdU16String(), keywords.toStdU16String()) << "photo " << index;
    // "dog" is one keyword, shared: the photos given it carry the id the others have.
    for (const auto& [index, keywords] : c.words)
      if (keywords.endsWith(QStringLiteral("dog"))) {
        EXPECT_EQ(photo(index)->keywords().back(), photo(2)->keywords().front());
      }
    QStringList listed = listedKeywords();
    listed.sort();
    QStringList wanted = c.listed;
    wanted.sort();
    EXPECT_EQ(listed, wanted);
  }
}

// A catalogue written with keywords that have characters showing nothing at their edges (by
// another program, or before such characters were trimmed) opens with each such keyword as its
// visible text, joined with the keyword of that text: the Keywords sheet lists "dog" once and its
// photos are found together. A keyword of nothing visible stays on its photo as it was read,
// so that opening loses nothing, and File > Save writes what the window shows.
TEST_F(KeywordDialogTest, ACatalogueKeywordIsItsVisibleTextOnceOpened) {
  wc->markDirty();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->isWindowModified(); }, 5000));
  wc->window()->close();
  settle(50);
  const QString invisible = QString::fromUtf16(u"\u200B\u200B");
  rewriteCatalogueKeywords(path, {{"beach", QString::fromUtf16(u"\u200Edog\u200F")}, {"sunset", invisible}});
  wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  wc->outline()->selectionModel()->setCurrentIndex(wc->navigatorModel()->indexForItem(rome()),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  settle();
  EXPECT_EQ(words(0), QStringLiteral("cat dog"));
  EXPECT_EQ(words(1), QStringLiteral("dog cat"));
  EXPECT_EQ(words(2), QStringLiteral("dog"));
  EXPECT_EQ(words(3).toStdU16String(), QString(invisible + QStringLiteral(" dog")).toStdU16String());
  EXPECT_EQ(photo(0)->keywords().back(), photo(2)->keywords().front());
  EXPECT_EQ(photo(3)->keywords().back(), photo(2)->keywords().front());
  QStringList listed = listedKeywords();
  listed.sort();
  QStringList wanted{invisible, "cat", "dog"};
  wanted.sort();
  EXPECT_EQ(listed, wanted);

  wc->markDirty();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->isWindowModified(); }, 5000));
  const QByteArray saved = zvtest::readFile(path + QStringLiteral("/Photo.xml"));
  EXPECT_FALSE(saved.contains(QString::fromUtf16(u"\u200Edog").toUtf8()));
  EXPECT_TRUE(saved.contains(keywordAttribute(invisible)));
  EXPECT_EQ(saved.count("keyword=\"dog\""), 1);
}
