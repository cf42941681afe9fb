// The help's page about its own window names what the window shows: its bold words are the
// titles of the window's menu items and toolbar items, and its table of keys lists exactly the
// shortcuts of the window's menus, every one of them, each beside its item's title.

#include "HelpWindowFixture.h"
#include "KXLogger.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpWC.h"
#include "KXToolbarView.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kHelpWindowTopic = QStringLiteral(ZV_SOURCE_DIR "/resources/help/27-help-window.txt");

// A title as a person reads it: without its mnemonic mark and its trailing ellipsis.
QString plainTitle(QString title) {
  title.remove(QLatin1Char('&'));
  if (title.endsWith(QChar(0x2026))) title.chop(1);
  return title;
}

// Every item of the menu and of its submenus.
void collectItems(const QMenu* menu, QList<QAction*>* items) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    items->append(action);
    if (action->menu()) collectItems(action->menu(), items);
  }
}

// The help window's set-up, with the logger stopped before and after.
class HelpWindowNamesTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    HelpWindowFixture::SetUp();
  }
  void TearDown() override {
    HelpWindowFixture::TearDown();
    KXLogger::sharedInstance().shutDown();
  }
};

TEST_F(HelpWindowNamesTest, UsingThisHelpNamesTheWindowsCommandsAndKeys) {
  KXQuintorHelpWC::displayHelp(0);
  KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_NE(wc, nullptr);
  ASSERT_NE(wc->tools(), nullptr);
  ASSERT_NE(wc->tools()->toolbar(), nullptr);

  // What the window shows: its menu items (with their shortcuts) and its toolbar items' labels.
  QList<QAction*> items;
  for (QAction* top : wc->window()->menuBar()->actions())
    if (top->menu()) collectItems(top->menu(), &items);
  ASSERT_FALSE(items.isEmpty());
  QSet<QString> names;
  std::map<QString, QStringList> keysOfTitle;
  for (QAction* item : items) {
    names.insert(plainTitle(item->text()));
    for (const QKeySequence& key : item->shortcuts())
      keysOfTitle[plainTitle(item->text())].append(key.toString(QKeySequence::PortableText));
  }
  for (const ToolbarTool& tool : wc->tools()->toolbar()->tools())
    if (tool.spec && !tool.spec->label.isEmpty()) names.insert(tool.spec->label);

  const QString topic = QString::fromUtf8(zvtest::readFile(kHelpWindowTopic));
  ASSERT_FALSE(topic.isEmpty());
  static const QRegularExpression bold(QStringLiteral(R"(\*([^*]+)\*)"));
  int boldCount = 0;
  for (auto it = bold.globalMatch(topic); it.hasNext();) {
    const QString name = it.next().captured(1);
    ++boldCount;
    EXPECT_TRUE(names.contains(name)) << "the help names \"" << name.toStdString()
                                      << "\", which the window does not show";
  }
  EXPECT_GT(boldCount, 8);

  // The table of keys: "| key | title |" rows after its title row.
  static const QRegularExpression row(QStringLiteral(R"(^\| (\S+) \| ([^|]+) \|$)"),
                                      QRegularExpression::MultilineOption);
  std::map<QString, QStringList> listed;
  for (auto it = row.globalMatch(topic); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.captured(1) == QLatin1String("Key")) continue;
    listed[match.captured(2).trimmed()].append(match.captured(1));
  }
  for (const auto& [title, keys] : listed) {
    const auto found = keysOfTitle.find(title);
    ASSERT_NE(found, keysOfTitle.end()) << "the help lists keys for \"" << title.toStdString()
                                        << "\", which has no shortcut in the window";
    for (const QString& key : keys)
      EXPECT_TRUE(found->second.contains(key)) << title.toStdString() << ": " << key.toStdString() << " is not one of "
                                               << found->second.join(QStringLiteral(", ")).toStdString();
  }
  // Every key the menus carry is listed, not one key per command.
  for (const auto& [title, keys] : keysOfTitle) {
    const auto found = listed.find(title);
    for (const QString& key : keys)
      EXPECT_TRUE(found != listed.end() && found->second.contains(key))
          << "\"" << title.toStdString() << "\" (" << key.toStdString() << ") is missing from the help's keys";
  }
}

}  // namespace
