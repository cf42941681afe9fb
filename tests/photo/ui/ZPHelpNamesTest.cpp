// The help calls the library window's commands and panes by the names the window shows: every
// bold word of the topics about the library window is the title of a menu item or menu, or a
// name shown in one of the dialogs (listed here with the dialog), and every "… pane" is the
// title of a pane of the detail panel.

#include "KXKernel.h"
#include "KXPropertyView.h"
#include "ZPDetailController.h"
#include "ZPDuplicateDialog.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowController.h"
#include "ZPWindowDetail.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace zpuitest;

const QString kHelpSources = QStringLiteral(ZV_SOURCE_DIR "/resources/help");

// Topics about other things than the library window's commands: the help window's own page
// (checked against that window), and the table of keys.
const QStringList kOtherTopics = {QStringLiteral("26-shortcuts.txt"), QStringLiteral("27-help-window.txt")};

// Bold words that are no menu item's title: names of the window's parts, and what the dialogs
// show (their buttons, choices and options).
struct ShownElsewhere {
  const char* name;
  const char* where;
};
constexpr ShownElsewhere kShownElsewhere[] = {
    {"navigator", "the library window's parts"},
    {"photo grid", "the library window's parts"},
    {"image view", "the library window's parts"},
    {"detail panel", "the library window's parts"},
    {"groups", "the navigator's rows"},
    {"folders", "the navigator's rows"},
    {"Search Results", "the navigator's special group"},
    {"Undeleted Files", "the navigator's special group"},
    {"Add Effect", "the Effects pane's buttons"},
    {"Effect Sets", "the Effects pane's buttons"},
    {"Reset", "the Effects pane's buttons"},
    {"Save Effects as New Set", "the Effects pane's Effect Sets menu"},
    {"All of these words", "the Find dialog"},
    {"Any of these words", "the Find dialog"},
    {"None of these words", "the Find dialog"},
    {"This exact phrase", "the Find dialog"},
    {"Look in", "the Find dialog"},
    {"Shape", "the Find dialog"},
    {"Size", "the Find dialog"},
    {"Start", "the Find dialog"},
    {"Then", "the Find dialog"},
    {"Show the next match", "the Find dialog"},
    {"Select all matches in the shown folder", "the Find dialog"},
    {"Collect all matches in a new search results folder", "the Find dialog"},
    {"Import", "the Keywords dialog"},
    {"Jump", "the Keywords dialog"},
    {"Undelete", "the Keywords dialog"},
    {"Start at", "the Rename Files dialog"},
    {"Number after the highest number in the folder", "the Rename Files dialog"},
    {"Add All", "the orphan files sheet"},
    {"Use several photo libraries", "the Preferences window"},
    {"Library windows open as tabs", "the Preferences window"},
};

QString plainTitle(QString title) {
  title.remove(QLatin1Char('&'));
  if (title.endsWith(QChar(0x2026))) title.chop(1);
  return title;
}

// The titles of the menu's items and submenus, the menu brought up to date first as when it opens.
void collectTitles(QMenu* menu, QSet<QString>* titles) {
  Q_EMIT menu->aboutToShow();
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    titles->insert(plainTitle(action->text()));
    if (action->menu()) collectTitles(action->menu(), titles);
  }
}

class ZPHelpNamesTest : public TripsLibraryTest {};

TEST_F(ZPHelpNamesTest, TheHelpNamesCommandsAndPanesAsTheWindowShowsThem) {
  const bool advanced = g_advancedUser;
  g_advancedUser = true;  // the help names Find Duplicates, which the advanced mode offers
  ZPWindowController* wc = openTripsWindow();
  g_advancedUser = advanced;
  ASSERT_NE(wc, nullptr);
  QSet<QString> titles;
  for (QAction* top : wc->window()->menuBar()->actions()) {
    titles.insert(plainTitle(top->text()));
    if (top->menu()) collectTitles(top->menu(), &titles);
  }
  ASSERT_TRUE(titles.contains(QStringLiteral("Add Files")));
  QSet<QString> elsewhere;
  for (const ShownElsewhere& entry : kShownElsewhere) elsewhere.insert(QString::fromUtf8(entry.name));
  wc->parts().detail->toggleDetail(false);
  ZPDetailController* detail = wc->parts().detail->detailController();
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(detail->propertyView(), nullptr);
  QSet<QString> panes;
  for (quint64 level = 0; level < detail->propertyView()->levelCount(); ++level)
    panes.insert(detail->propertyView()->levelName(level));
  ASSERT_EQ(panes.size(), 5);

  static const QRegularExpression bold(QStringLiteral(R"(\*([^*]+)\*)"));
  static const QRegularExpression pane(QStringLiteral(R"(([A-Z][\w-]*(?: (?:and )?[A-Z][\w-]*)*) pane\b)"));
  int checked = 0;
  for (const QString& file : QDir(kHelpSources).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
    if (kOtherTopics.contains(file)) continue;
    SCOPED_TRACE(file.toStdString());
    // Bookmarks and references carry names of topics, not of commands.
    QString text = QString::fromUtf8(zvtest::readFile(kHelpSources + QLatin1Char('/') + file));
    text.remove(QRegularExpression(QStringLiteral(R"(\{[^}]*\})")));
    for (auto it = bold.globalMatch(text); it.hasNext(); ++checked) {
      const QString name = it.next().captured(1);
      EXPECT_TRUE(titles.contains(name) || elsewhere.contains(name))
          << "\"" << name.toStdString() << "\" is no menu item's title";
    }
    for (auto it = pane.globalMatch(text); it.hasNext(); ++checked) {
      QString name = it.next().captured(1);
      if (name.startsWith(QLatin1String("The "))) name.remove(0, 4);  // a sentence's first word
      EXPECT_TRUE(panes.contains(name)) << "the \"" << name.toStdString() << "\" pane is not in the detail panel";
    }
  }
  EXPECT_GT(checked, 40);
}

// The duplicates command goes by one name: its item in the Folder menu, the title of the window it
// opens and the help topic about it.
TEST_F(ZPHelpNamesTest, TheDuplicatesCommandHasOneName) {
  const bool advanced = g_advancedUser;
  g_advancedUser = true;
  ZPWindowController* wc = openTripsWindow();
  g_advancedUser = advanced;
  ASSERT_NE(wc, nullptr);
  wc->resetList(static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome"))));
  QMenu* folderMenu = menuNamed(wc, QStringLiteral("F&older"));
  ASSERT_NE(folderMenu, nullptr);
  Q_EMIT folderMenu->aboutToShow();
  QAction* item = nullptr;
  for (QAction* action : folderMenu->actions())
    if (action->objectName() == QStringLiteral("findDuplicates:")) item = action;
  ASSERT_NE(item, nullptr);
  const QString name = plainTitle(item->text());
  EXPECT_EQ(name.toStdString(), "Find Duplicates");

  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  auto* sheet = wc->window()->findChild<ZPDuplicateDialog*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle().toStdString(), name.toStdString());

  const QString topic = QString::fromUtf8(zvtest::readFile(kHelpSources + QStringLiteral("/10-look-alikes.txt")));
  EXPECT_EQ(topic.section(QLatin1Char('\n'), 0, 0).toStdString(), "## " + name.toStdString());
  for (const QString& file : QDir(kHelpSources).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
    QString text = QString::fromUtf8(zvtest::readFile(kHelpSources + QLatin1Char('/') + file));
    text.remove(QRegularExpression(QStringLiteral(R"(\{[^}]*\})")));  // references name bookmarks
    EXPECT_FALSE(text.contains(QStringLiteral("look-alike"), Qt::CaseInsensitive))
        << file.toStdString() << " calls the command by another name";
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->findChild<ZPDuplicateDialog*>() == nullptr; }));
}

}  // namespace
