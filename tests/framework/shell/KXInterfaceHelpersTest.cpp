#include "KXInterfaceHelpers.h"

#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(KXInterfaceHelpers, ZeroBlankFormatterShowsZeroAsNothing) {
  const KXZeroBlankFormatter formatter{QLocale::c()};
  EXPECT_EQ(formatter.stringForValue(0), QString());
  EXPECT_EQ(formatter.stringForValue(0.0), QString());
  EXPECT_EQ(formatter.stringForValue(3), QStringLiteral("3"));
  EXPECT_EQ(formatter.stringForValue(2.5), QStringLiteral("2.5"));
  double value = -1;
  EXPECT_TRUE(formatter.valueForString(QString(), &value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(formatter.valueForString(QStringLiteral("12"), &value));
  EXPECT_EQ(value, 12);
  QString error;
  EXPECT_FALSE(formatter.valueForString(QStringLiteral("twelve"), &value, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(KXInterfaceHelpers, SwapBuffersExchangesEightBytes) {
  double width = 640, height = 480;
  SwapBuffers(&width, &height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 640);
  SwapBuffers(&width, &width);
  EXPECT_EQ(width, 480);
}

TEST(KXInterfaceHelpers, LinkTextIsTheTextAndOneSpace) {
  QTextDocument document;
  document.setHtml(
      LinkText(QStringLiteral("https://example.com/?a=1&b=<2>"), QStringLiteral("License"), Qt::AlignHCenter, false));
  EXPECT_EQ(document.toPlainText(), QStringLiteral("License "));
  QLabel label;
  label.setGeometry(100, 50, 300, 40);
  label.setText(LinkText(QStringLiteral("https://example.com"), QStringLiteral("License"), Qt::AlignLeft, true));
  AdjustScrollViewForLink(&label, true);
  EXPECT_EQ(label.geometry().top(), 50);
  EXPECT_LT(label.width(), 300);
  EXPECT_EQ(label.geometry().left(), 100 + (300 - label.width()) / 2);
}

TEST(KXInterfaceHelpers, SelectAndCenterSelectsOneRowOrClears) {
  QStandardItemModel model(40, 1);
  QTableView table;
  table.setModel(&model);
  table.resize(200, 200);
  SelectAndCenter(&table, 5);
  EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 5);
  SelectAndCenter(&table, 40);  // past the end: nothing changes
  EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 5);
  SelectAndCenter(&table, -1);
  EXPECT_TRUE(table.selectionModel()->selectedRows().isEmpty());
}

TEST(KXInterfaceHelpers, ConversionsAndPanels) {
  QLineEdit field;
  SetFieldString(&field, QString());
  EXPECT_EQ(field.text(), QString());
  SetMeasureValue(&field, -42);
  EXPECT_EQ(MeasureValue(&field), -42);
  EXPECT_EQ(ContextValue(NumberWithContext(0x7FFFFFFFFFFFLL)), 0x7FFFFFFFFFFFLL);
  EXPECT_EQ(ConvertPointToScreen(nullptr, QPointF(3, 4)), QPointF(0, 0));
  EXPECT_TRUE(LoadImage(QStringLiteral("no-such-image"), QStringLiteral("png")).isNull());
  QFontDialog panel;
  panel.show();
  ClosePanels();
  EXPECT_FALSE(panel.isVisible());
}

// The button and Escape both cancel, once; a context that went takes the call with it.
TEST(KXInterfaceHelpers, ProgressCancelByButtonOrEscapeOnce) {
  for (const bool byEscape : {false, true}) {
    QProgressDialog progress(QStringLiteral("Working…"), QStringLiteral("Cancel"), 0, 10);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.show();
    int calls = 0;
    QObject context;
    OnProgressCancel(&progress, &context, [&] { ++calls; });
    if (byEscape)
      QTest::keyClick(&progress, Qt::Key_Escape);
    else
      progress.findChild<QPushButton*>()->click();
    progress.reject();
    Q_EMIT progress.canceled();
    EXPECT_EQ(calls, 1) << (byEscape ? "Escape" : "button");
  }
  QProgressDialog progress;
  int calls = 0;
  {
    QObject context;
    OnProgressCancel(&progress, &context, [&] { ++calls; });
  }
  Q_EMIT progress.canceled();
  EXPECT_EQ(calls, 0);
}

}  // namespace
