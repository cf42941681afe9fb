#include "ZPAppSettings.h"
#include "ZPThumbnailView.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

// The date line is the locale's medium date: month abbreviated, full year, no weekday.
TEST(ZPDateFormatter, MediumDateOfEachLocale) {
  const QDate date(2024, 1, 5);
  const struct {
    const char* locale;
    const char* text;
  } cases[] = {
      {"en_US", "Jan 5, 2024"},
      {"en_GB", "5 Jan 2024"},
      {"fr_FR", "5 janv. 2024"},
      {"ja_JP", "2024年1月5日"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ZPDateFormatter formatter{QLocale(QString::fromLatin1(c.locale))};
    EXPECT_EQ(formatter.stringFromDate(date), QString::fromUtf8(c.text)) << formatter.format().toStdString();
  }
}

TEST(ZPDateFormatter, TheGridsDateLineUsesTheProcessFormatter) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  g_dateFormatter = std::make_unique<ZPDateFormatter>();
  const double time = double(QDateTime(QDate(2023, 7, 14), QTime(12, 0)).toSecsSinceEpoch());
  EXPECT_EQ(ZPThumbnailView::dateText(time), QStringLiteral("Jul 14, 2023"));
  EXPECT_EQ(ZPThumbnailView::dateText(0), QString());
  QLocale::setDefault(saved);
  g_dateFormatter.reset();
}
