/*
 * Tests the shell's small widget helpers against real Qt widgets: a number formatter that leaves
 * zero blank, swapping two values, link markup and the label placed around it, row selection and
 * scrolling in item views, field conversions, closing open panels and progress-dialog cancel
 * hooks. Each test builds its own widgets and model, calls one helper and reads the result back
 * from Qt's own state (selection model, scroll bar value, geometry), so the tests share nothing.
 */
#include "KXInterfaceHelpers.h"

#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Zero blanks out as an int and as a double alike, and the empty string parses back to zero; text
// that is not a number fails and fills the error string.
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

// The second call passes the same address twice, so swapping a value with itself must leave it as
// it was.
TEST(KXInterfaceHelpers, SwapBuffersExchangesEightBytes) {
  double width = 640, height = 480;
  SwapBuffers(&width, &height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 640);
  SwapBuffers(&width, &width);
  EXPECT_EQ(width, 480);
}

// The URL holds an ampersand and angle brackets that would change the plain text if the markup did
// not escape them. With centring asked for, the label keeps its top, shrinks and is centred in its
// old 300 pixels: a width of 80 would put its left edge at 100 + 220 / 2 = 210.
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

// Row 40 is one past the last of 40 rows and is ignored, leaving row 5 selected; a negative row
// clears the selection.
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

// Centring a row: a row reaching over the top edge scrolls the view up by a third of the
// visible height, one reaching over the bottom edge down by two thirds; a row wholly inside
// stays. Rows are 20 pixels; the header lies above the visible rows and takes none of them.
TEST(KXInterfaceHelpers, CenterRowScrollsByThirdsOfTheVisibleHeight) {
  QStandardItemModel model(200, 1);
  QTableView table;
  table.setModel(&model);
  table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.verticalHeader()->setDefaultSectionSize(20);
  table.resize(200, 340);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // The viewport height leaves out the header, so thirds are taken of the rows' space only; with
  // integer division a 300-pixel viewport gives 100 and 200.
  const int avail = table.viewport()->height();
  const int third = avail / 3, twoThirds = 2 * avail / 3;
  QScrollBar* bar = table.verticalScrollBar();
  struct Case {
    const char* name;
    QAbstractItemView::ScrollMode mode;
    int start;  // scroll position in pixels (rows in per-item mode)
    int row;
    int expected;  // scroll position afterwards
  };
  // At scroll 1000 row 50 is the first visible row (1000 / 20); with a 300-pixel viewport this
  // gives row 64, whose top is at 280 and whose bottom lies on the bottom edge.
  const int rowAtBottom = 50 + (avail - 20) / 20;  // less than a row's height left below it
  const Case cases[] = {
      {"row at the top edge", QAbstractItemView::ScrollPerPixel, 1000, 50, 1000 - third},
      {"row half above the top", QAbstractItemView::ScrollPerPixel, 1010, 50, 1010 - third},
      {"row one pixel below the top", QAbstractItemView::ScrollPerPixel, 999, 50, 999 - third},
      {"row a row's height below the top", QAbstractItemView::ScrollPerPixel, 980, 50, 980},
      {"row in the middle", QAbstractItemView::ScrollPerPixel, 1000, 50 + avail / 40, 1000},
      {"row at the bottom edge", QAbstractItemView::ScrollPerPixel, 1000, rowAtBottom, 1000 + twoThirds},
      {"row above the bottom edge", QAbstractItemView::ScrollPerPixel, 1000, rowAtBottom - 1, 1000},
      {"per item: row at the top", QAbstractItemView::ScrollPerItem, 50, 50, 50 - third / 20},
  };
  // In per-item mode the scroll value counts rows, so the last case moves by a third converted to
  // rows: 100 / 20 = 5, from 50 to 45.
  for (const Case& c : cases) {
    table.setVerticalScrollMode(c.mode);
    bar->setValue(c.start);
    // Checks that the scroll bar took the start value, so each case starts where its expected
    // value assumes.
    ASSERT_EQ(bar->value(), c.start) << c.name;
    CenterRow(&table, c.row);
    EXPECT_EQ(bar->value(), c.expected) << c.name;
  }

  // Selecting a row below the view brings it in and then about a third of the way down.
  table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  bar->setValue(0);
  SelectAndCenter(&table, 120);
  const int y = table.visualRect(model.index(120, 0)).y();
  // The lower bound allows one pixel of rounding in the two-thirds step.
  EXPECT_GE(y, avail - 20 - twoThirds - 1);
  EXPECT_LE(y, avail / 3);
}

TEST(KXInterfaceHelpers, ConversionsAndPanels) {
  QLineEdit field;
  SetFieldString(&field, QString());
  EXPECT_EQ(field.text(), QString());
  SetMeasureValue(&field, -42);
  EXPECT_EQ(MeasureValue(&field), -42);
  // The number is wider than 32 bits, so the round trip shows the context keeps 64 bits; a null
  // widget converts any point to the origin, and a missing image loads as a null image.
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
    // With auto reset and close off the dialog stays up, so the later reject and the extra
    // canceled signal reach the same hook and must not call it a second time.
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
  // The context is destroyed before the signal, which drops the connection, so the callback never
  // runs.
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
