// Help packages whose structure the reader refuses (tables of another shape than rows, a chapter
// without its parts, knots nested past what a document can hold) open no help window, and log and
// tell why, as other damage does; the deepest nesting a package may hold opens and is shown.

#include "AlertKeys.h"
#include "KXLogger.h"
#include "KXQuintorHelpWC.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include "../core/QNTestDocs.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class HelpReadTest : public helptest::HelpWindowFixture {
 protected:
  void TearDown() override {
    KXLogger::sharedInstance().shutDown();
    HelpWindowFixture::TearDown();
  }
  static QString nested(const QString& open, const QString& close, int depth) {
    return QStringLiteral("Nested\n") + open.repeated(depth) + QStringLiteral("core") + close.repeated(depth) +
           QStringLiteral("\n");
  }
  static QString logText() { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }
  static bool helpWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("KXQuintorHelp") && w->isVisible()) return true;
    return false;
  }
};

TEST_F(HelpReadTest, MisshapenOrTooDeeplyNestedHelpOpensNoWindow) {
  const struct {
    const char* name;
    QString body;
    const char* logged;
  } cases[] = {
      {"tables nested 100 deep", nested(QStringLiteral("{table{row "), QStringLiteral("}}"), 100),
       "knots nest deeper than a document can hold"},
      {"notes nested 100 deep", nested(QStringLiteral("{note 1|item\n"), QStringLiteral("}"), 100),
       "knots nest deeper than a document can hold"},
      {"a list in a list", QStringLiteral("Lists\n{list one\n{list inner\n}two\n}After\n"), "a list holds a list"},
      {"a table in a list", QStringLiteral("Lists\n{list one\n{table{row a|b}}two\n}After\n"), "a list holds a table"},
      {"text in a table outside its rows", QStringLiteral("Before\n{table loose{row a|b}}After\n"),
       "a table holds text outside its rows"},
      {"a table without rows", QStringLiteral("Before\n{table}After\n"), "a table has no rows"},
      {"a chapter of only its beginning and end", QStringLiteral("First\n{chapter Second}Body\n"),
       "a chapter lacks some of its seven parts"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = package(QStringLiteral("case%1").arg(n++), c.body);
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());
    KXQuintorHelpWC::setHelpPathForTesting(path);
    zvtest::AlertKeyPress ok(Qt::Key_Return);
    KXQuintorHelpWC::displayHelp(0);
    QTest::qWait(100);
    EXPECT_TRUE(ok.answered()) << "no alert";
    EXPECT_TRUE(ok.asked.startsWith(QStringLiteral("I can't open the help. | ")) &&
                ok.asked.contains(QString::fromUtf8(c.logged), Qt::CaseInsensitive))
        << ok.asked.toStdString();
    EXPECT_EQ(KXQuintorHelpWC::applicationHelpController(), nullptr);
    EXPECT_FALSE(helpWindowShown());
    EXPECT_TRUE(logText().contains(QStringLiteral("Can't read help file: %1 (Help.ZVwrite)").arg(c.logged)))
        << logText().toStdString();
    closeHelp();
  }
}

// The deepest nesting a help may hold is read and shown: the window opens on it and lays out
// its lines, the innermost text among them.
TEST_F(HelpReadTest, TheDeepestNestingAHelpMayHoldIsShown) {
  for (const QString& body :
       {nested(QStringLiteral("{table{row "), QStringLiteral("}}"), 16),
        // A list may only lie in a table: 15 tables and a list in the innermost cell.
        QString(QStringLiteral("Nested\n") + QStringLiteral("{table{row ").repeated(15) +
                QStringLiteral("{list core\n}") + QStringLiteral("}}").repeated(15) + QStringLiteral("\n"))}) {
    SCOPED_TRACE(body.left(12).toStdString());
    KXQuintorHelpWC::setHelpPathForTesting(package(QStringLiteral("deep%1").arg(body.size()), body));
    KXQuintorHelpWC* wc = openHelp(0);
    ASSERT_NE(wc, nullptr);
    EXPECT_TRUE(helpWindowShown());
    const QuintorDoc* qd = wc->quintorDoc();
    const Pane* pane = CurrentPane(wc->quintorDoc());
    ASSERT_GT(pane->lineTable->count(), 0u);
    const qsizetype core = RawTextString(wc->quintorDoc(), 0, qd->cpMac).indexOf(QStringLiteral("core"));
    ASSERT_GT(core, 0);
    const auto [first, limit] = shownCps(wc);
    EXPECT_LE(first, uint32_t(core));
    EXPECT_GT(limit, uint32_t(core));
    closeHelp();
  }
}

}  // namespace
