/*
 * Tests the news check: finding dated item headers in a fetched page, trimming the page to the
 * items not yet shown, date text and the reading of stored days, and the shared updater's manual
 * and automatic checks against a local test server. The fixture points the update-site default at
 * that server, serves the news page and fixes the updater's clock through KXAppUpdater::setClock,
 * so "today" is whatever a test sets. Day indexes read as year * 10000 + month * 100 + day, as the
 * cases show.
 */
#include "KXNewsUpdater.h"

#include "Defaults.h"
#include "KXAppUpdater.h"
#include "KXLogger.h"
#include "KXUpdateTestServer.h"
#include "TestEnv.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using zvtest::UpdateTestServer;

// Three dated items, newest first: one with a link, one with a two-digit year, then a closing
// "Older news" line that trimming drops.
const QByteArray kNewsPage =
    "<html><head><title>News</title></head><body><h1>Zarvosoft News</h1>\n"
    "<p>5/2/2024: Photo 3.2 is out. <a href=\"https://www.zarvosoft.com/photo/\">Read more</a></p>\n"
    "<p>4/20/2024: Spring cleaning of the web site.</p>\n"
    "<p>3/1/24: Welcome to the news page.</p>\n"
    "<p><a href=\"/news/older.html\">Older news</a></p>\n"
    "</body></html>\n";

// Runs the trimming with a fixed today later than every item in the pages used here; found and
// latest take what handleNewsText reports, and a page that gives no document returns marker text,
// so the comparison that follows fails.
QString plainNews(const QByteArray& page, KXDayIndex previous, bool* found, KXDayIndex* latest) {
  std::unique_ptr<QTextDocument> document = KXNewsUpdater::documentFromPage(page);
  if (!document) return QStringLiteral("<no document>");
  *found = KXNewsUpdater::handleNewsText(document.get(), previous, 20260101, latest);
  return document->toPlainText();
}

class KXNewsUpdaterTest : public ::testing::Test {
 protected:
  // Defaults are reset before the update site is set, so every fetch goes to the test server; the
  // clock starts on a fixed morning.
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    Defaults::resetForTesting();
    Defaults::standard().setValue(QStringLiteral("zv.kx.updateSite"), server.base());
    server.route(QStringLiteral("/news/index.html"), kNewsPage);
    clock = QDateTime(QDate(2024, 5, 3), QTime(9, 0));
    KXAppUpdater::setClock([this] { return clock; });
  }
  // Drops the shared updater, so the next test's sharedInstance builds one that reads its freshly
  // reset defaults.
  void TearDown() override {
    KXNewsUpdater::resetSharedInstance();
    KXAppUpdater::setClock({});
    Defaults::resetForTesting();
    KXLogger::sharedInstance().shutDown();
  }
  // How many times the news page was requested, which tells a tick that fetched from one that did
  // nothing.
  int fetches() const { return server.count(QStringLiteral("/news/index.html")); }
  // A check is over once the updater holds no current download.
  void settle(KXNewsUpdater* news) {
    ASSERT_TRUE(zvtest::waitUntil([news] { return !news->currentDownload(); }));
  }

  zvtest::ScopedHome home;
  UpdateTestServer server;
  QDateTime clock;
};

// A header is found only at the start of the text or right after a newline, with a one- or
// two-digit month from 1 to 12, a one- or two-digit day from 1 to 31 (with no check against the
// month's length), a year of one, two or four digits, and a colon followed by a space. Short years
// count from 2000 (24 gives 2024, 4 gives 2004), and years before 2018 are refused.
TEST(KXNewsItemTest, HeadersAreFoundOnlyWhereTheyStartALine) {
  const KXDayIndex today = 20260101;
  const struct {
    const char* text;
    qsizetype start;
    qsizetype position;  // -1: none
    KXDayIndex date;
    qsizetype length;
  } cases[] = {
      {"Intro\n5/2/2024: First", 0, 6, 20240502, 9},
      {"5/2/2024: at the very start", 0, 0, 20240502, 9},
      {"Intro 5/2/2024: text before it on the line", 0, -1, 0, 0},
      {"\n13/2/2024: month 13", 0, -1, 0, 0},
      {"\n0/2/2024: month 0", 0, -1, 0, 0},
      {"\n5/32/2024: day 32", 0, -1, 0, 0},
      {"\n5/0/2024: day 0", 0, -1, 0, 0},
      {"\n5/2/202: three-digit year", 0, -1, 0, 0},
      {"\n5/2/2017: before 2018", 0, -1, 0, 0},
      {"\n5/2/12024: five-digit year", 0, -1, 0, 0},
      {"\n5/2/2024:no space", 0, -1, 0, 0},
      {"\n5/2/2024 : space first", 0, -1, 0, 0},
      {"\n123/2/2024: three-digit month", 0, -1, 0, 0},
      {"\n005/2/2024: three-digit month", 0, -1, 0, 0},
      {"\n5/123/2024: three-digit day", 0, -1, 0, 0},
      {"\n5/2/24: two-digit year", 0, 1, 20240502, 7},
      {"\n3/1/4: one-digit year", 0, 1, 20040301, 6},
      {"\n05/02/2024: leading zeros", 0, 1, 20240502, 11},
      {"\n2/30/2024: past the month's end", 0, 1, 20240230, 10},
      {"\nsee 1/2 and\n4/20/2024: the next slash", 0, 13, 20240420, 10},
      {"\n5/2/2024: a\n4/1/2024: b", 9, 13, 20240401, 9},
      {"\n5/2/2024: a\n4/1/2024: b", 13, -1, 0, 0},
      {"no slash at all", 0, -1, 0, 0},
      {"\n5/", 0, -1, 0, 0},
      {"\n5/2/2024:", 0, -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KXDayIndex date = 0;
    qsizetype length = 0;
    // The position is the header's first digit and the length runs through its colon: "5/2/24:" is
    // 7. From start 9 the header whose newline is at 12 is found at 13, while from start 13 the
    // same header is not found.
    const qsizetype position =
        KXNewsUpdater::findNextNewsItem(QString::fromUtf8(c.text), c.start, today, &date, &length);
    EXPECT_EQ(position, c.position);
    if (c.position < 0) continue;
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(length, c.length);
  }
}

// Items on or before the previous day are dropped and latest gets the newest header's day. When
// nothing is newer the text is still kept and found is true, so the caller decides by comparing
// days.
TEST(KXNewsItemTest, NewItemsAreKeptAndLinksBecomePlainText) {
  bool found = false;
  KXDayIndex latest = 0;
  // Only the items after the newest one already shown.
  EXPECT_EQ(plainNews(kNewsPage, 20240420, &found, &latest), QStringLiteral("5/2/2024: Photo 3.2 is out. Read more"));
  EXPECT_TRUE(found);
  EXPECT_EQ(latest, 20240502);
  // Everything, without the closing "Older news" line.
  EXPECT_EQ(plainNews(kNewsPage, 0, &found, &latest),
            QStringLiteral("5/2/2024: Photo 3.2 is out. Read more\n4/20/2024: Spring cleaning of the web site.\n"
                           "3/1/24: Welcome to the news page."));
  EXPECT_EQ(latest, 20240502);
  // Nothing newer: the text is kept (without the closing line); the caller sees the date.
  EXPECT_EQ(plainNews(kNewsPage, 20240502, &found, &latest).count(QLatin1Char('\n')), 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(latest, 20240502);
  // No header at all.
  latest = 0;
  // A date that does not start a line is no header, so found stays false; an empty page gives the
  // same.
  plainNews("<p>Nothing dated here. 5/2/2024: inline</p>", 0, &found, &latest);
  EXPECT_FALSE(found);
  plainNews("", 0, &found, &latest);
  EXPECT_FALSE(found);
  // The closing line goes only when it ends in "news".
  EXPECT_EQ(plainNews("<p>1/2/2025: One.</p><p>Archive</p>", 0, &found, &latest),
            QStringLiteral("1/2/2025: One.\nArchive"));
  // A page that is not UTF-8 gives no document.
  EXPECT_EQ(KXNewsUpdater::documentFromPage("<p>\xff\xfe 5/2/2024: x</p>"), nullptr);

  // After trimming, no fragment keeps a link, an underline or a foreground colour, from the anchor
  // or from the font tag.
  std::unique_ptr<QTextDocument> document = KXNewsUpdater::documentFromPage(
      "<p style=\"color:red\">1/2/2025: <a href=\"https://example.org\">a link</a> and <font "
      "color=\"blue\">blue</font></p>");
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(KXNewsUpdater::handleNewsText(document.get(), 0, 20260101, &latest));
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      EXPECT_FALSE(format.isAnchor()) << it.fragment().text().toStdString();
      EXPECT_TRUE(format.anchorHref().isEmpty());
      EXPECT_FALSE(format.fontUnderline());
      EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << it.fragment().text().toStdString();
    }
}

// The page names a local image by plain path and by file URL, and a stylesheet by path.
TEST(KXNewsItemTest, PagesLoadNothingTheyName) {
  zvtest::ScopedHome home;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = home.file(QStringLiteral("secret.png"));
  ASSERT_TRUE(image.save(path));
  const QByteArray page = "<p>1/2/2025: <img src=\"" + path.toUtf8() + "\"> <img src=\"file://" + path.toUtf8() +
                          "\"></p><link rel=\"stylesheet\" href=\"" + path.toUtf8() + "\">";
  // An ordinary document would read the file.
  QTextDocument ordinary;
  ordinary.setHtml(QString::fromUtf8(page));
  // An ordinary document does load the image, so the checks below show the news document refuses
  // it rather than failing to find it.
  ASSERT_TRUE(ordinary.resource(QTextDocument::ImageResource, QUrl(path)).isValid());
  std::unique_ptr<QTextDocument> document = KXNewsUpdater::documentFromPage(page);
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(path)).isValid());
  EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isValid());
}

TEST(KXNewsItemTest, DatesAndStoredDays) {
  EXPECT_EQ(KXNewsUpdater::dateText(20240502), QStringLiteral("May 2, 2024"));
  EXPECT_EQ(KXNewsUpdater::dateText(20231231), QStringLiteral("December 31, 2023"));
  // A month of 13 has no name, so only the day and year remain; zero gives no text at all.
  EXPECT_EQ(KXNewsUpdater::dateText(20241302), QStringLiteral(" 2, 2024"));
  EXPECT_EQ(KXNewsUpdater::dateText(0), QString());

  // Only an integer or numeric string forming a valid day is read; a value too large, negative,
  // with month 13, day 0 or day 32, not a number, or missing reads as 0.
  zvtest::ScopedHome home;
  const QString key = KXNewsUpdater::lastNewsDateKey();
  const struct {
    QVariant stored;
    KXDayIndex read;
  } cases[] = {{20240502, 20240502},
               {QStringLiteral("20240502"), 20240502},
               {QStringLiteral("abc"), 0},
               {99999999999LL, 0},
               {-20240502, 0},
               {20241302, 0},
               {20240500, 0},
               {20240532, 0},
               {QVariant(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    if (c.stored.isValid())
      Defaults::shared().setValue(key, c.stored);
    else
      Defaults::shared().remove(key);
    EXPECT_EQ(KXNewsUpdater::storedDay(key), c.read);
  }
}

// The main pane shows the stored check day and shown day; proceed passes through the checking pane
// to the news pane with only the item newer than the shown day, and stores the page's newest day
// and the clock's day.
TEST_F(KXNewsUpdaterTest, ManualCheckShowsOnlyNewItems) {
  Defaults::shared().setValue(KXNewsUpdater::lastNewsDateKey(), 20240420);
  Defaults::shared().setValue(KXNewsUpdater::lastNewsCheckKey(), 20240430);
  KXNewsUpdater* news = KXNewsUpdater::sharedInstance();
  ASSERT_NE(news, nullptr);
  news->displayUpdateDialog();
  ASSERT_TRUE(news->window()->isVisible());
  EXPECT_TRUE(news->window()->isModal());
  EXPECT_EQ(news->window()->windowTitle(), QStringLiteral("Check for Zarvosoft News"));
  EXPECT_EQ(news->currentPane(), news->mainPane());
  EXPECT_EQ(news->lastCheckField()->text(), QStringLiteral("April 30, 2024"));
  EXPECT_EQ(news->lastUpdateField()->text(), QStringLiteral("April 20, 2024"));
  EXPECT_TRUE(news->newsLinkView()->text().contains(QStringLiteral("Zarvosoft news page")));
  EXPECT_TRUE(news->newsLinkView()->text().contains(server.base() + QStringLiteral("/news/index.html")));

  news->proceed();
  EXPECT_EQ(news->currentPane(), news->checkingPane());
  settle(news);
  ASSERT_EQ(news->currentPane(), news->newsDisplayPane());
  EXPECT_EQ(news->newsView()->toPlainText(), QStringLiteral("5/2/2024: Photo 3.2 is out. Read more"));
  EXPECT_EQ(news->window()->windowTitle(), QStringLiteral("Zarvosoft News"));
  EXPECT_EQ(news->lastUpdateField()->text(), QStringLiteral("May 2, 2024"));
  EXPECT_EQ(news->lastCheckField()->text(), QStringLiteral("May 3, 2024"));
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsDateKey(), 0), 20240502);
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsCheckKey(), 0), 20240503);
  // A grab taller than 300 pixels shows the window grew to fit the news pane.
  const QImage shot = news->window()->grab().toImage();
  EXPECT_GT(shot.height(), 300);

  news->cancel();
  EXPECT_FALSE(news->window()->isVisible());

  // Asked again: nothing newer.
  news->displayUpdateDialog();
  // The same page again holds nothing newer than the day now stored, so the up-to-date pane shows.
  news->proceed();
  settle(news);
  EXPECT_EQ(news->currentPane(), news->upToDatePane());
  news->cancel();

  // A page that can't be fetched, or holds no item, shows the failure pane.
  server.route(QStringLiteral("/news/index.html"), QByteArray("<p>No items today</p>"));
  // A page with no header and a 404 both end on the failure pane.
  news->displayUpdateDialog();
  news->proceed();
  settle(news);
  EXPECT_EQ(news->currentPane(), news->checkFailPane());
  news->cancel();
  server.route(QStringLiteral("/news/index.html"), UpdateTestServer::Response{404, "gone", {}});
  news->displayUpdateDialog();
  news->proceed();
  settle(news);
  EXPECT_EQ(news->currentPane(), news->checkFailPane());
  news->cancel();
}

// With the shown day already the page's newest, the first check fetches once, keeps the dialog
// shut and still stores the clock's day as checked.
TEST_F(KXNewsUpdaterTest, AutomaticChecksFetchOnceADayAndOpenOnlyForNews) {
  Defaults::shared().setValue(KXNewsUpdater::lastNewsDateKey(), 20240502);
  KXNewsUpdater* news = KXNewsUpdater::sharedInstance();
  news->setAutoCheck(true);
  news->startAutoCheck();
  ASSERT_NE(news->autoCheckTimer(), nullptr);
  // The timer ticks every hour; the once-a-day rule comes from comparing the stored check day with
  // the clock's day.
  EXPECT_EQ(news->autoCheckTimer()->interval(), 3600 * 1000);
  settle(news);
  EXPECT_EQ(fetches(), 1);
  // Nothing newer than what was shown: the dialog stays shut, the day counts as fetched.
  EXPECT_FALSE(news->window()->isVisible());
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsCheckKey(), 0), 20240503);

  // Another tick the same day fetches nothing.
  clock = QDateTime(QDate(2024, 5, 3), QTime(23, 59));
  // Still the same day: no download starts and the fetch count stays at 1.
  news->autoCheckTimerFired();
  EXPECT_EQ(news->currentDownload(), nullptr);
  EXPECT_EQ(fetches(), 1);

  // After midnight a tick fetches again; a failed fetch is silent and leaves the day unfetched.
  server.route(QStringLiteral("/news/index.html"), UpdateTestServer::Response{500, "down", {}});
  clock = QDateTime(QDate(2024, 5, 4), QTime(0, 1));
  // Past midnight a tick fetches; the 500 answer shows nothing and leaves the check day as it was,
  // so the next tick tries again.
  news->autoCheckTimerFired();
  settle(news);
  EXPECT_EQ(fetches(), 2);
  EXPECT_FALSE(news->window()->isVisible());
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsCheckKey(), 0), 20240503);

  // The next hour tries again and finds news: the dialog opens by itself on the news pane.
  server.route(QStringLiteral("/news/index.html"),
               QByteArray("<h1>News</h1><p>5/4/2024: Fresh.</p>") + kNewsPage.mid(kNewsPage.indexOf("<p>5/2")));
  clock = QDateTime(QDate(2024, 5, 4), QTime(1, 1));
  // The new page puts a newer item first, so the dialog opens by itself showing only that item and
  // the shown day moves to it.
  news->autoCheckTimerFired();
  settle(news);
  EXPECT_EQ(fetches(), 3);
  ASSERT_TRUE(news->window()->isVisible());
  EXPECT_EQ(news->currentPane(), news->newsDisplayPane());
  EXPECT_EQ(news->newsView()->toPlainText(), QStringLiteral("5/4/2024: Fresh."));
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsDateKey(), 0), 20240504);
  // While the dialog is up, ticks do nothing.
  clock = QDateTime(QDate(2024, 5, 5), QTime(1, 1));
  // A tick while the dialog is up starts no download, even on a later day.
  news->autoCheckTimerFired();
  EXPECT_EQ(news->currentDownload(), nullptr);
  news->cancel();

  // Closing the dialog stores the choice; turned off, the timer goes.
  EXPECT_TRUE(Defaults::shared().boolValue(KXNewsUpdater::autoNewsCheckKey(), false));
  // The auto-check choice is stored when the dialog closes, and turning it off removes the timer.
  news->displayUpdateDialog();
  news->setAutoCheck(false);
  news->cancel();
  EXPECT_FALSE(Defaults::shared().boolValue(KXNewsUpdater::autoNewsCheckKey(), true));
  EXPECT_EQ(news->autoCheckTimer(), nullptr);
}

// The stored check day has day 99 and reads as 0, and the garbage shown day reads as 0, so the
// tick fetches and every item on the page counts as new.
TEST_F(KXNewsUpdaterTest, DamagedStoredDaysDoNotStopTheChecks) {
  // A fetch day far in the future would otherwise hold every automatic check back for ever.
  Defaults::shared().setValue(KXNewsUpdater::lastNewsCheckKey(), QStringLiteral("99991299"));
  Defaults::shared().setValue(KXNewsUpdater::lastNewsDateKey(), QStringLiteral("garbage"));
  KXNewsUpdater* news = KXNewsUpdater::sharedInstance();
  news->autoCheckTimerFired();
  settle(news);
  EXPECT_EQ(fetches(), 1);
  ASSERT_TRUE(news->window()->isVisible());
  EXPECT_EQ(news->currentPane(), news->newsDisplayPane());
  EXPECT_EQ(Defaults::shared().integerValue(KXNewsUpdater::lastNewsDateKey(), 0), 20240502);
  news->cancel();
}

}  // namespace
