// The help window's tools that stand without a window: zoom steps, saving a copy of the help
// document under a free name without ever replacing a file, and the stored help font.

#include "Defaults.h"
#include "FileChooserDriver.h"
#include "FileManager.h"
#include "KXFileOps.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "KXSpeechManager.h"
#include "KXToolbarSearchField.h"
#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNEngine.h"
#include "QNFind.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "SpokenText.h"
#include "TestEnv.h"
#include "WheelDriver.h"

#include "HelpWindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

using helptest::kHelpSource;

TEST(KXQuintorHelpTools, ZoomStepsThroughTheLevels) {
  struct Case {
    double from;
    std::optional<double> in, out;
  };
  const Case cases[] = {
      {1.1, 1.25, 1.0},          {1.25, 1.5, 1.0},  {4.0, std::nullopt, 3.0}, {5.0, 1.0, 1.0},
      {0.5, 0.75, std::nullopt}, {0.6, 0.75, 0.5},  {0.2, 0.5, std::nullopt}, {3.0, 4.0, 2.5},
      {3.5, std::nullopt, 3.0},  {1.0, 1.25, 0.75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KXQuintorHelpTools::zoomInFrom(c.from), c.in) << c.from;
    EXPECT_EQ(KXQuintorHelpTools::zoomOutFrom(c.from), c.out) << c.from;
  }
}

class HelpCopyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    KXQuintorHelpTools::setBeforeRenameHookForTesting({});
    KXFileOps::setSyncObserverForTesting({});
    KXFileOps::setFaultInjectorForTesting({});
  }
  QString folder() {
    const QString path = home.file(QStringLiteral("Copies"));
    QDir().mkpath(path);
    return path;
  }
  QStringList entries(const QString& path) const {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  zvtest::ScopedHome home;
};

TEST_F(HelpCopyTest, CopiesTakeFreeNamesAndNeverReplace) {
  const QString dir = folder();
  QString reason;
  const QString first =
      KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Zarvo Photo Help"), &reason);
  EXPECT_EQ(first, dir + QStringLiteral("/Zarvo Photo Help.ZVwrite")) << reason.toStdString();
  const QString second =
      KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Zarvo Photo Help"), &reason);
  EXPECT_EQ(second, dir + QStringLiteral("/Zarvo Photo Help-1.ZVwrite"));
  // Every part of the package came along.
  for (const QString& part : QDir(kHelpSource).entryList(QDir::Files))
    EXPECT_EQ(zvtest::readFile(second + QLatin1Char('/') + part),
              zvtest::readFile(kHelpSource + QLatin1Char('/') + part))
        << part.toStdString();
  EXPECT_EQ(entries(dir),
            (QStringList{QStringLiteral("Zarvo Photo Help-1.ZVwrite"), QStringLiteral("Zarvo Photo Help.ZVwrite")}));

  // A plain file standing under the next name is left alone.
  ASSERT_TRUE(zvtest::writeFile(dir + QStringLiteral("/Zarvo Photo Help-2.ZVwrite"), "mine"));
  const QString third =
      KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Zarvo Photo Help"), &reason);
  EXPECT_EQ(third, dir + QStringLiteral("/Zarvo Photo Help-3.ZVwrite"));
  EXPECT_EQ(zvtest::readFile(dir + QStringLiteral("/Zarvo Photo Help-2.ZVwrite")), QByteArray("mine"));
}

TEST_F(HelpCopyTest, ANameTakenMeanwhileMovesToTheNextAndKeepsTheNewcomer) {
  const QString dir = folder();
  for (bool asFolder : {false, true}) {
    QString taken;
    KXQuintorHelpTools::setBeforeRenameHookForTesting([&](const QString& chosen) {
      taken = chosen;
      if (asFolder)
        QDir().mkpath(chosen + QStringLiteral("/inside"));
      else
        zvtest::writeFile(chosen, "arrived meanwhile");
    });
    QString reason;
    const QString copy = KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Help"), &reason);
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_FALSE(copy.isEmpty()) << reason.toStdString();
    EXPECT_NE(copy, taken);
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/structure.xml")).exists() || QFileInfo(copy).isDir());
    if (asFolder)
      EXPECT_EQ(entries(taken), QStringList{QStringLiteral("inside")});
    else
      EXPECT_EQ(zvtest::readFile(taken), QByteArray("arrived meanwhile"));
  }
  // No temporary copy is left behind.
  for (const QString& name : entries(dir)) EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

// A copy is written as every file the program writes for the user: each of its files reaches the
// disk before the copy takes its name, and the folder is flushed after. A disk that fails a
// flush leaves no copy, no temporary and a reason.
TEST_F(HelpCopyTest, TheCopyIsOnTheDiskBeforeItIsNamedAndAFailedFlushLeavesNothing) {
  const QString dir = folder();
  QStringList flushedFiles, flushedFolders;
  KXFileOps::setSyncObserverForTesting(
      [&](const QString& path) { (QFileInfo(path).isDir() ? flushedFolders : flushedFiles) << path; });
  QString reason;
  const QString copy = KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Help"), &reason);
  KXFileOps::setSyncObserverForTesting({});
  ASSERT_EQ(copy, dir + QStringLiteral("/Help.ZVwrite")) << reason.toStdString();
  qsizetype files = 0;
  for (QDirIterator it(kHelpSource, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++files;
  ASSERT_GT(files, 2);
  EXPECT_EQ(flushedFiles.size(), files) << flushedFiles.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(flushedFolders.isEmpty());
  EXPECT_EQ(flushedFolders.last(), dir) << "the new name reaches the disk";

  KXFileOps::setFaultInjectorForTesting([](KXFileOps::Op op, const QString& path, const QString&) {
    return op == KXFileOps::Op::Sync && KXFileOps::isRegularFile(path) ? EIO : 0;
  });
  reason.clear();
  EXPECT_TRUE(KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, dir, QStringLiteral("Help"), &reason).isEmpty());
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("Help.ZVwrite")});
}

TEST_F(HelpCopyTest, AVanishedOrUnusableFolderLeavesNothing) {
  QString reason;
  EXPECT_TRUE(KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, home.file(QStringLiteral("gone")), QStringLiteral("Help"),
                                                 &reason)
                  .isEmpty());
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("gone"))));
  // A file where the folder should be.
  const QString file = home.file(QStringLiteral("plain.txt"));
  ASSERT_TRUE(zvtest::writeFile(file, "x"));
  reason.clear();
  EXPECT_TRUE(KXQuintorHelpTools::saveCopyOfHelp(kHelpSource, file, QStringLiteral("Help"), &reason).isEmpty());
  EXPECT_FALSE(reason.isEmpty());
  // A source that can't be read: the partial copy is removed.
  const QString dir = folder();
  reason.clear();
  EXPECT_TRUE(KXQuintorHelpTools::saveCopyOfHelp(home.file(QStringLiteral("no-such.ZVwrite")), dir,
                                                 QStringLiteral("Help"), &reason)
                  .isEmpty());
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_TRUE(entries(dir).isEmpty());
}

TEST(KXQuintorHelpToolsFont, DamagedStoredFontsAreIgnoredAndKept) {
  zvtest::ScopedHome home;
  Defaults::resetForTesting();
  const QString key = Defaults::sharedKey(QStringLiteral("helpfont"));
  EXPECT_FALSE(KXQuintorHelpTools::storedHelpFont().has_value());
  for (const QVariant& damaged : {QVariant(QStringLiteral("")), QVariant(QStringLiteral(",,,,,,,")),
                                  QVariant(QStringLiteral("\x01\x02garbage")), QVariant(42)}) {
    Defaults::shared().setValue(key, damaged);
    EXPECT_FALSE(KXQuintorHelpTools::storedHelpFont().has_value()) << damaged.toString().toStdString();
    EXPECT_EQ(Defaults::shared().value(key), damaged);  // left where it is
  }
  QFont font(QStringLiteral("DejaVu Serif"), 15);
  Defaults::shared().setValue(key, font.toString());
  const std::optional<QFont> read = KXQuintorHelpTools::storedHelpFont();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->family(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(read->pointSize(), 15);
  Defaults::resetForTesting();
}

class HelpToolbarTest : public helptest::HelpWindowFixture {};

TEST_F(HelpToolbarTest, TheWindowCarriesItsToolbarZoomsAndSearches) {
  KXQuintorHelpWC::displayHelp(0);
  KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_NE(wc, nullptr);
  wc->window()->resize(1000, 640);
  auto* tools = wc->findChild<KXQuintorHelpTools*>();
  ASSERT_NE(tools, nullptr);
  KXToolbarView* toolbar = tools->toolbar();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(toolbar->tools().size(), 8u);  // every item of the table, own icons included
  QStringList kinds;
  for (const ToolbarTool& tool : toolbar->tools()) kinds << tool.spec->label + tool.spec->paletteLabel;
  EXPECT_EQ(kinds,
            (QStringList{"Navigate", "Zoom", "Fonts", "Topic", "Export", "Flexible Space", "Find Next", "Search"}));
  EXPECT_FALSE(toolbar->canToggleToolbar());
  // The text sits below the toolbar.
  EXPECT_GE(wc->scrollView()->mapTo(wc->window(), QPoint(0, 0)).y(), 56);

  KXQuintorHelpView* view = wc->textView();
  tools->performZoom(1.1);
  tools->zoomIn();
  EXPECT_DOUBLE_EQ(view->zoomValue(), 1.25);
  auto* popup = qobject_cast<QComboBox*>(toolbar->viewForAction(QStringLiteral("changeZoom:")));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->currentData().toInt(), 125);
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0), 125);
  tools->performZoom(4.0);
  tools->zoomIn();
  EXPECT_DOUBLE_EQ(view->zoomValue(), 4.0);

  // A word typed into the search field is found: the selection moves onto it.
  auto* field = qobject_cast<KXToolbarSearchField*>(toolbar->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  Pane* pane = CurrentPane(wc->quintorDoc());
  ASSERT_NE(pane, nullptr);
  const uint32_t startBefore = pane->selStart;
  field->setText(QStringLiteral("help"));
  tools->quickSearch(field);
  EXPECT_EQ(g_findType, 10u);
  EXPECT_EQ(g_findString, QStringLiteral("help"));
  EXPECT_EQ(wc->searchString(), QStringLiteral("help"));
  EXPECT_TRUE(zvtest::waitUntil(
      [&] {
        Pane* now = CurrentPane(wc->quintorDoc());
        return now && now->selEnd - now->selStart == 4 && now->selStart != startBefore;
      },
      3000));
  // Speech says the found word through the speech manager (a recording engine here).
  QStringList said;
  {
    zvtest::SpokenText spoken;
    tools->startSpeaking();
    said = spoken.said;
  }
  KXSpeechManager::sharedInstance().stopSpeaking();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].startsWith(QStringLiteral("help"), Qt::CaseInsensitive)) << said[0].toStdString();
  EXPECT_TRUE(said[0].endsWith(QLatin1Char(' ')));
  EXPECT_EQ(said[0], tools->textToSpeak());
  // A 300-unit pattern searches for its first 255 units.
  field->setText(QString(300, QLatin1Char('q')));
  tools->quickSearch(field);
  EXPECT_EQ(g_findString.size(), 255);
  EXPECT_EQ(wc->searchString().size(), 300);
  const int before = beeps;
  tools->findNext();
  EXPECT_EQ(beeps, before + 1);  // nothing of that kind: the command beeps
  field->setText(QStringLiteral("^g"));
  tools->quickSearch(field);
  EXPECT_EQ(g_findType, 8u);
}

// The toolbar's Zoom pop-up of the open help window.
QComboBox* zoomPopUp(KXQuintorHelpWC* wc) {
  KXQuintorHelpTools* tools = wc ? wc->tools() : nullptr;
  KXToolbarView* toolbar = tools ? tools->toolbar() : nullptr;
  return toolbar ? qobject_cast<QComboBox*>(toolbar->viewForAction(QStringLiteral("changeZoom:"))) : nullptr;
}

// Once the Zoom pop-up's list closes, the keys go to the text again: 150 % picked with the
// mouse, then Page Down, Down, Up and Up move the text and leave the zoom at 150 %, shown and
// stored. A list opened and closed with Escape gives the keys back just the same.
TEST_F(HelpToolbarTest, TheZoomPopUpGivesTheKeysBackToTheTextOnceItCloses) {
  // A window lower than the topic, so that Page Down has somewhere to go.
  KXQuintorHelpWC* wc = openHelp(27, QSize(900, 360));
  ASSERT_NE(wc, nullptr);
  QComboBox* popup = zoomPopUp(wc);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  KXQuintorHelpView* view = wc->textView();
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "150 % chosen" : "closed with Escape");
    // The text at its top, with the keys.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc));
    const int zoomBefore = int(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0));
    QTest::mouseClick(popup, Qt::LeftButton);
    QAbstractItemView* list = popup->view();
    ASSERT_TRUE(zvtest::waitUntil([&] { return list->isVisible(); }, 3000));
    if (choose) {
      // A release right after the click that opened the list is no choice: a person's comes later.
      QTest::qWait(QApplication::doubleClickInterval() + 100);
      const QModelIndex item = list->model()->index(popup->findData(150), 0);
      ASSERT_TRUE(item.isValid());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(item).center());
    } else {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !list->isVisible(); }, 3000));
    ASSERT_TRUE(settle(wc));
    const int zoom = choose ? 150 : zoomBefore;
    ASSERT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0), zoom);
    const uint32_t topBefore = shownCps(wc).first;
    uint32_t topAfterPageDown = topBefore;
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, key);
      ASSERT_TRUE(settle(wc));
      if (key == Qt::Key_PageDown) topAfterPageDown = shownCps(wc).first;
    }
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_DOUBLE_EQ(view->zoomValue(), zoom / 100.0);
    EXPECT_EQ(popup->currentData().toInt(), zoom);
    EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0), zoom);
    EXPECT_GT(topAfterPageDown, topBefore) << "Page Down did not move the text";
  }
}

// A wheel turned over the Zoom pop-up that the user has not taken up changes nothing and takes
// no focus; given the focus (as Tab gives it), the pop-up is the user's to turn.
TEST_F(HelpToolbarTest, TheZoomPopUpTakesTheWheelOnlyWithTheFocus) {
  KXQuintorHelpWC* wc = openHelp(27);
  ASSERT_NE(wc, nullptr);
  QComboBox* popup = zoomPopUp(wc);
  ASSERT_NE(popup, nullptr);
  KXQuintorHelpView* view = wc->textView();
  wc->tools()->performZoom(1.75);
  view->setFocus();
  ASSERT_TRUE(settle(wc));
  ASSERT_TRUE(zvtest::turnWheel(popup, -1));
  ASSERT_TRUE(settle(wc));
  EXPECT_DOUBLE_EQ(view->zoomValue(), 1.75);
  EXPECT_EQ(popup->currentData().toInt(), 175);
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0), 175);
  EXPECT_FALSE(popup->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), view);

  popup->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(zvtest::waitUntil([&] { return popup->hasFocus(); }, 3000));
  ASSERT_TRUE(zvtest::turnWheel(popup, -1));
  ASSERT_TRUE(settle(wc));
  EXPECT_EQ(popup->currentData().toInt(), 200);
  EXPECT_DOUBLE_EQ(view->zoomValue(), 2.0);
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpZoom"), 0), 200);
}

// File > Save a Copy… answered in the real chooser, which starts in the home folder as a sheet
// on the help window: the copy lands in the typed folder, byte for byte, and is shown in the file
// manager. Escape writes nothing.
TEST_F(HelpToolbarTest, SaveACopyGoesToTheFolderTypedInTheRealChooser) {
  QStringList shown;
  FileManager::setHandlersForTesting(
      [&](const QStringList& uris, std::function<void(bool)> done) {
        shown << uris;
        done(true);
      },
      [](const QUrl&) { return true; });
  KXQuintorHelpWC::displayHelp(0);
  KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_NE(wc, nullptr);
  wc->window()->show();
  const QString copies = home.file(QStringLiteral("Copies"));
  ASSERT_TRUE(QDir().mkpath(copies));
  QAction* saveCopy = nullptr;
  for (QAction* menu : wc->window()->menuBar()->actions())
    if (menu->menu() && menu->text() == QStringLiteral("&File"))
      for (QAction* item : menu->menu()->actions())
        if (item->text() == QStringLiteral("Save a Copy…")) saveCopy = item;
  ASSERT_NE(saveCopy, nullptr);

  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "choose");
    saveCopy->trigger();
    QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->directory().absolutePath(), home.path());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->parentWidget(), wc->window());
    ASSERT_TRUE(cancel ? zvtest::cancelFileChooser() : zvtest::chooseInFileChooser(copies));
    if (cancel) {
      EXPECT_TRUE(QDir(copies).isEmpty());
      continue;
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !QDir(copies).isEmpty(); }));
    const QStringList written = QDir(copies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.first().endsWith(QStringLiteral(" Help.ZVwrite"))) << written.first().toStdString();
    // The help document is a package: every file in it, byte for byte.
    const auto contents = [](const QString& root) {
      QMap<QString, QByteArray> files;
      for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        files.insert(file.mid(root.size()), zvtest::readFile(file));
      }
      return files;
    };
    EXPECT_FALSE(contents(kHelpSource).isEmpty());
    EXPECT_EQ(contents(copies + QLatin1Char('/') + written.first()), contents(kHelpSource));
    EXPECT_EQ(shown, QStringList{QUrl::fromLocalFile(copies + QLatin1Char('/') + written.first()).toString()});
  }
  EXPECT_EQ(beeps, 0);
  FileManager::setHandlersForTesting({}, {});
}

}  // namespace
