// Help packages of hostile shapes in the real help window: thousands of picture entries that no
// knot shows cost nothing when the help opens, and a missing picture is logged once; a picture
// is shown only from inside its package, never from a place a path or a link leads to; the deepest
// nest of tables a help may hold is laid out once per width, not again for every key; a topic
// that starts with a table whose first cell starts with a table shows the outer table at once.

#include "KXArrayCP.h"
#include "KXLogger.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNReader.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"
#include "OpenWatch.h"

#include "../core/QNTestDocs.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class HelpHostileTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    HelpWindowFixture::SetUp();
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());
  }
  void TearDown() override {
    KXLogger::sharedInstance().shutDown();
    HelpWindowFixture::TearDown();
  }
  // A help package in the test's home holding body after its first chapter's head; extra goes
  // into its structure (the pictures' table), and the n-th picture knot shows picture n.
  QString package(const QString& name, const QString& body, const QString& extra = QString()) {
    const QString path = HelpWindowFixture::package(name, body);
    QString structure = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/structure.xml")));
    const QString picture = QStringLiteral("type=\"pic\" kink=\"-\"></knot>");
    for (int n = 0; structure.contains(picture); ++n)
      structure.replace(structure.indexOf(picture), picture.size(),
                        QStringLiteral("type=\"pic\" kink=\"-\"><image>%1</image></knot>").arg(n));
    structure.replace(QStringLiteral("</structure>"), extra + QStringLiteral("</structure>"));
    EXPECT_TRUE(zvtest::writeFile(path + QStringLiteral("/structure.xml"), structure.toUtf8()));
    return path;
  }
  static QString logText() {
    KXLogger::sharedInstance().shutDown();
    return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  }
  static KXQuintorHelpWC* openPackage(const QString& path) {
    KXQuintorHelpWC::setHelpPathForTesting(path);
    return openHelp(0);
  }
  // The number of lines the engine lays out while the key is handled and the window settles.
  static uint64_t linesLaidOutFor(KXQuintorHelpWC* wc, Qt::Key key) {
    const uint64_t before = FormatLineCount();
    QTest::keyClick(wc->textView(), key);
    EXPECT_TRUE(settle(wc, 100));
    return FormatLineCount() - before;
  }
};

TEST_F(HelpHostileTest, PicturesAreReadWhenDrawnAndAMissingOneIsLoggedOnce) {
  // Entries 0 and 1 name the same missing file and are shown; thousands more are shown nowhere.
  QString images = QStringLiteral("<images>");
  images += QStringLiteral("<image source=\"embed\">gone.png</image>").repeated(2);
  for (int n = 0; n < 3000; ++n) images += QStringLiteral("<image source=\"embed\">unused%1.png</image>").arg(n);
  images += QStringLiteral("</images>");
  const QString words = QStringLiteral("Pictures of the help. ").repeated(200);
  const QString path =
      package(QStringLiteral("pictures"),
              QStringLiteral("Before {pic} and {pic} after.\n") + words + QStringLiteral("\n"), images);

  KXQuintorHelpWC* wc = openPackage(path);
  ASSERT_NE(wc, nullptr);
  const QuintorDoc* qd = wc->quintorDoc();
  ASSERT_EQ(qd->pictures->count(), 3002u);
  // None of the unused ones was looked for.
  for (quint64 i = 2; i < qd->pictures->count(); ++i)
    ASSERT_EQ(static_cast<const PictureEntry*>(qd->pictures->entryAtIndex(i))->image, nullptr) << i;
  // The shown ones were drawn as the caution picture.
  for (quint64 i = 0; i < 2; ++i) {
    const auto* shown = static_cast<const PictureEntry*>(qd->pictures->entryAtIndex(i));
    ASSERT_NE(shown->image, nullptr) << i;
    EXPECT_EQ(shown->image->size(), CautionImage().size());
  }
  const QString log = logText();
  EXPECT_EQ(log.count(QStringLiteral("Can't read image")), 1) << log.left(2000).toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Can't read image %1/Images/gone.png").arg(path)))
      << log.left(2000).toStdString();
}

QByteArray solidPng(const QColor& colour) { return zvtest::onePng(QSize(60, 40), colour); }

// How many pixels of the picture are of the colour.
int pixelsOf(const QImage& shown, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) n += shown.pixelColor(x, y) == colour;
  return n;
}

// A picture is read from inside its package alone. An absolute path, a path stepping out of the
// package (which the working folder once resolved), a "~" path, and a link in the package to a
// file or a folder outside are never opened and show the caution picture, with the name logged;
// a path or a link that stays inside the package shows its picture.
TEST_F(HelpHostileTest, APictureIsShownOnlyFromInsideItsPackage) {
  const QColor secret(230, 0, 0), inside(0, 160, 0);
  const QString outside = home.file(QStringLiteral("outside/secret.png"));
  ASSERT_TRUE(zvtest::writeFile(outside, solidPng(secret)));
  // Where "../../x" leads from the working folder.
  const QString work = home.file(QStringLiteral("work/a/b/.keep"));
  ASSERT_TRUE(zvtest::writeFile(work, {}));
  const QString stepped = home.file(QStringLiteral("work/x"));
  ASSERT_TRUE(zvtest::writeFile(stepped, solidPng(secret)));
  zvtest::ScopedWorkingFolder cwd(QFileInfo(work).path());

  struct Case {
    const char* name;
    QString image;       // the "image" element of the topic's one picture
    const char* link;    // a link made in the package (its path there), or none
    QString linkTarget;  // and where it points
    QString logged;      // the name logged as unreadable (below the package when in Images/); empty when shown
  };
  const Case cases[] = {
      {"an absolute path elsewhere",
       QStringLiteral("<image source=\"path\">%1</image>").arg(outside),
       nullptr,
       {},
       outside},
      {"a path stepping out",
       QStringLiteral("<image source=\"path\">../../x</image>"),
       nullptr,
       {},
       QStringLiteral("../../x")},
      {"a path from the home folder",
       QStringLiteral("<image source=\"path\">~/outside/secret.png</image>"),
       nullptr,
       {},
       QStringLiteral("~/outside/secret.png")},
      {"a link in Images to a file outside", QStringLiteral("<image source=\"embed\">link.png</image>"),
       "Images/link.png", outside, QStringLiteral("Images/link.png")},
      {"Images a link to a folder outside", QStringLiteral("<image source=\"embed\">secret.png</image>"), "Images",
       QFileInfo(outside).path(), QStringLiteral("Images/secret.png")},
      {"a path inside the package",
       QStringLiteral("<image source=\"path\">Images/inside.png</image>"),
       nullptr,
       {},
       {}},
      {"a link in Images to a picture inside",
       QStringLiteral("<image source=\"embed\">alias.png</image>"),
       "Images/alias.png",
       QStringLiteral("inside.png"),
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeHelp();
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());
    const QString path =
        package(QStringLiteral("inside%1").arg(n++), QStringLiteral("A picture: {pic} and text after it.\n"),
                QStringLiteral("<images>") + c.image + QStringLiteral("</images>"));
    ASSERT_TRUE(zvtest::writeFile(path + QStringLiteral("/Images/inside.png"), solidPng(inside)));
    if (c.link) {
      const QString link = path + QLatin1Char('/') + QLatin1String(c.link);
      if (QFileInfo(link).isDir()) {
        ASSERT_TRUE(QDir(link).removeRecursively());
      }
      ASSERT_TRUE(QFile::link(c.linkTarget, link));
    }
    zvtest::OpenWatch opens;
    ASSERT_TRUE(opens.watch(outside, QStringLiteral("outside")));
    ASSERT_TRUE(opens.watch(stepped, QStringLiteral("stepped")));

    KXQuintorHelpWC* wc = openPackage(path);
    ASSERT_NE(wc, nullptr);
    const QImage shown = wc->textView()->grab().toImage();
    EXPECT_EQ(pixelsOf(shown, secret), 0) << "a picture from outside the package is shown";
    EXPECT_TRUE(opens.opened().isEmpty()) << "a file outside the package was opened";
    const QString log = logText();
    if (c.logged.isEmpty()) {
      EXPECT_GT(pixelsOf(shown, inside), 100) << "the picture inside the package is not shown";
      EXPECT_FALSE(log.contains(QStringLiteral("Can't read image"))) << log.toStdString();
    } else {
      const QString name =
          c.logged.startsWith(QLatin1String("Images/")) ? path + QLatin1Char('/') + c.logged : c.logged;
      EXPECT_TRUE(log.contains(QStringLiteral("Can't read image %1\n").arg(name))) << log.toStdString();
      EXPECT_FALSE(log.contains(QStringLiteral("Failed to load image"))) << log.toStdString();
      const auto* entry = static_cast<const PictureEntry*>(wc->quintorDoc()->pictures->entryAtIndex(0));
      ASSERT_NE(entry->image, nullptr) << "the picture was not drawn";
      EXPECT_EQ(entry->image->size(), CautionImage().size());
    }
  }
}

// Tables nested as deep as a help may hold, the innermost of 25 cells of 200 words: a key lays
// out the lines that come into view, not the whole nest again.
TEST_F(HelpHostileTest, TheDeepestNestOfTablesIsLaidOutOncePerWidth) {
  QString body = QStringLiteral("Nested\n") + QStringLiteral("{table{row ").repeated(15) + QStringLiteral("{table");
  const QString cell = QStringLiteral("photo library beach sunset family mountain garden river ").repeated(25);
  for (int c = 0; c < 25; ++c) body += QStringLiteral("{row Cell %1 %2\n}").arg(c).arg(cell);
  body += QStringLiteral("}") + QStringLiteral("}}").repeated(15) + QStringLiteral("After the nest.\n");
  KXQuintorHelpWC* wc = openPackage(package(QStringLiteral("nest"), body));
  ASSERT_NE(wc, nullptr);
  wc->textView()->setFocus(Qt::OtherFocusReason);

  // The nest holds thousands of lines; a page or a line of it is a few dozen.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(linesLaidOutFor(wc, Qt::Key_PageDown), 400u);
  }
  const Pane* pane = CurrentPane(wc->quintorDoc());
  EXPECT_GT(pane->firstLineOffset, 0.0f) << "the keys did not scroll into the nest";
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(linesLaidOutFor(wc, Qt::Key_Up), 400u);
  }
}

// The outer table is the first line shown, with the inner one inside its cell, from the start.
TEST_F(HelpHostileTest, ATopicStartingWithATableInAFirstCellShowsTheOuterTable) {
  const QString body = QStringLiteral("{table{row {table{row Inner cell\n}}Outer cell\n}}After the table\n");
  KXQuintorHelpWC* wc = openPackage(package(QStringLiteral("first"), body));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const uint32_t outer = qntest::kBodyStart;
  const qsizetype after = RawTextString(qd, 0, qd->cpMac).indexOf(QStringLiteral("After the table"));
  ASSERT_GT(after, 0);
  EXPECT_LE(pane->firstCp, outer);
  // One line for the outer row, the inner table in it, and the text after the table next. The
  // line starts at the outer table, or at the topic's start when only the hidden chapter head
  // comes before it, as a first paragraph's line does.
  KXArrayCP* lines = pane->lineTable.get();
  quint64 row = 0;
  while (row + 1 < lines->count() && uint32_t(lines->cpAtIndex(row + 1)) <= outer) ++row;
  ASSERT_LT(row + 1, lines->count());
  EXPECT_TRUE(uint32_t(lines->cpAtIndex(row)) == outer || uint32_t(lines->cpAtIndex(row)) == 0)
      << lines->cpAtIndex(row);
  EXPECT_EQ(uint32_t(lines->cpAtIndex(row + 1)), uint32_t(after));
}

}  // namespace
