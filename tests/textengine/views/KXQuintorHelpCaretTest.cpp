// The caret and the view of the real help window moved by the keys and the wheel: through a topic
// shaped as the help's own welcome page (a paragraph, a picture as tall as a window's picture on a
// line of its own, then a long list), past the shipped help's picture in a view shorter than it,
// to the end of the last topic, through a table row taller than the view and through a row of
// empty cells; and the zoom keys.

#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "KXScroller.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarSegments.h"
#include "KXToolbarView.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

class HelpCaretTest : public helptest::HelpWindowFixture {
 protected:
  // A package with body whose picture knots show the help's own window picture, at full size on
  // a line of their own as the help shows it.
  QString packageWithPicture(const QString& name, const QString& body) {
    const QString path = package(name, body);
    QString structure = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/structure.xml")));
    structure.replace(
        QStringLiteral("type=\"pic\" kink=\"-\"></knot>"),
        QStringLiteral("type=\"pic\" kink=\"-\"><image>0</image><align>vafull</align><zoom>16383</zoom></knot>"));
    structure.replace(QStringLiteral("</structure>"),
                      QStringLiteral("<images><image source=\"embed\">window.png</image></images></structure>"));
    EXPECT_TRUE(zvtest::writeFile(path + QStringLiteral("/structure.xml"), structure.toUtf8()));
    EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Images")));
    EXPECT_TRUE(QFile::copy(helptest::kHelpSource + QStringLiteral("/Images/window.png"),
                            path + QStringLiteral("/Images/window.png")));
    return path;
  }
};

// Holding Up from the end of the topic takes the caret a line up with every key, past the tall
// picture line, to the topic's first line.
TEST_F(HelpCaretTest, UpKeysFromTheEndPassATallPictureLineToTheTop) {
  QString body = QStringLiteral(
      "A photo in a library is a reference to an image file, plus what you add to it.\n"
      "{pic}\nA library window has four parts, from left to right:\n{list ");
  for (int i = 0; i < 30; ++i)
    body += QStringLiteral("Part %1 of the window shows the photos of the folder selected in the navigator.\n").arg(i);
  body += QStringLiteral("}Changes are saved when you choose Save.\n");
  KXQuintorHelpWC::setHelpPathForTesting(packageWithPicture(QStringLiteral("welcome"), body));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const auto top = uint32_t(RawTextString(qd, 0, qd->cpMac).indexOf(QStringLiteral("A photo in a library")));
  const auto picture = uint32_t(RawTextString(qd, 0, qd->cpMac).indexOf(QStringLiteral("\nA library window")) - 1);
  ASSERT_GT(top, 0u);

  wc->textView()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(wc->textView(), Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(settle(wc, 100));
  ASSERT_GT(pane->selStart, picture);
  ASSERT_GT(pane->firstCp, picture) << "the picture is still in view: the list is too short to scroll it out";

  bool passedPicture = false;
  for (int key = 0; key < 200 && pane->selStart > top; ++key) {
    const uint32_t before = pane->selStart;
    QTest::keyClick(wc->textView(), Qt::Key_Up);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_LT(pane->selStart, before) << "Up key " << key << " left the caret at " << before;
    passedPicture = passedPicture || pane->selStart < picture;
  }
  EXPECT_TRUE(passedPicture);
  EXPECT_EQ(pane->selStart, top);
  EXPECT_EQ(pane->selEnd, top);
  // The view followed the caret to the topic's first line.
  EXPECT_LE(pane->firstCp, top);
  EXPECT_EQ(pane->firstLineOffset, 0.0f);
}

// Down, plain or with Shift, onto and past a picture taller than the room left in the view (the
// help's window picture on the welcome page): the caret goes to the line after the picture, as
// it does when the picture fits, and the view scrolls as far as it takes to show it.
TEST_F(HelpCaretTest, DownPassesAPictureTallerThanTheViewToTheNextLine) {
  QString copied[2];
  const int heights[2] = {360, 320};  // the picture fits in the view; it is taller than the view
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(heights[n]);
    KXQuintorHelpWC* wc = openHelp(0, QSize(960, heights[n]));
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    Pane* pane = CurrentPane(qd);
    const QString text = RawTextString(qd, 0, qd->cpMac);
    // The topic's picture.
    const uint32_t picture = firstPicture(wc);
    ASSERT_GT(picture, 0u);
    QGuiApplication::clipboard()->clear();
    wc->textView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(wc->textView(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) QTest::keyClick(wc->textView(), Qt::Key_Down);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, picture) << "four Downs no longer reach the picture's line";
    QTest::keyClick(wc->textView(), Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(settle(wc, 50));
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 3000));
    copied[n] = QGuiApplication::clipboard()->text();
    // The end the keys moved is on the line after the picture, and in view.
    const uint32_t end = pane->selEnd;
    EXPECT_LT(end, uint32_t(text.indexOf(QLatin1Char('\n'), picture + 2)));
    CpLocator loc;
    loc.doc = qd;
    loc.pane = pane;
    loc.cp = end - 1;
    QRectF rect;
    ASSERT_TRUE(GetRectContainingCp(&loc, true, &rect));
    EXPECT_GE(rect.top(), 0.0);
    EXPECT_LE(rect.bottom(), wc->textView()->height());

    // Plain Down from the picture: the caret on that line, drawn in the view.
    QTest::keyClick(wc->textView(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) QTest::keyClick(wc->textView(), Qt::Key_Down);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_GT(pane->selStart, picture);
    EXPECT_LT(pane->selStart, uint32_t(text.indexOf(QLatin1Char('\n'), picture + 2)));
    QRectF caret;
    ASSERT_TRUE(CaretRect(qd, pane, &caret));
    EXPECT_GE(caret.top(), 0.0);
    EXPECT_LE(caret.bottom(), wc->textView()->height());
    closeHelp();
  }
  EXPECT_EQ(copied[0].toUtf8().size(), 20) << copied[0].toStdString();
  EXPECT_EQ(copied[1], copied[0]);
}

// The last topic ends at its text as the others do: Page Down, the wheel and Ctrl+End stop with
// its last line in view and the caret after its last character, never on an empty line under it.
TEST_F(HelpCaretTest, TheLastTopicEndsAtItsText) {
  enum How { kPageDown, kWheel, kCtrlEnd };
  for (const How how : {kPageDown, kWheel, kCtrlEnd}) {
    SCOPED_TRACE(how == kPageDown ? "Page Down" : how == kWheel ? "wheel" : "Ctrl+End");
    KXQuintorHelpWC* wc = openHelp(27);
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    Pane* pane = CurrentPane(qd);
    const QString text = RawTextString(qd, 0, qd->cpMac);
    ASSERT_EQ(ChapterIndexAt(qd, qd->cpEndMain), 27u) << "the help has other topics now";
    const auto lastDot = uint32_t(text.lastIndexOf(QStringLiteral("dialog.")) + 6);
    ASSERT_EQ(lastDot + 2, qd->cpEndMain) << "the topic's text ends elsewhere";
    wc->textView()->setFocus(Qt::OtherFocusReason);
    // Each gesture repeated well past the end.
    for (int i = 0; i < 40; ++i) {
      if (how == kPageDown) {
        QTest::keyClick(wc->textView(), Qt::Key_PageDown);
      } else if (how == kWheel) {
        QWheelEvent e(QPointF(50, 50), wc->textView()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wc->textView(), &e);
      } else {
        QTest::keyClick(wc->textView(), Qt::Key_End, Qt::ControlModifier);
      }
    }
    ASSERT_TRUE(settle(wc));
    // The first line shown holds the last line of text, and the view shows it.
    ASSERT_GT(pane->lineTable->count(), 0u);
    EXPECT_LE(pane->firstCp, lastDot);
    const auto [first, limit] = shownCps(wc);
    EXPECT_LE(first, lastDot);
    EXPECT_GT(limit, lastDot);
    EXPECT_EQ(uint32_t(pane->lineTable->maxCp()), qd->cpEndMain);
    const QImage shown = wc->textView()->grab().toImage();
    const QRgb background = shown.pixel(shown.width() - 2, shown.height() - 2);
    int ink = 0;
    for (int y = 0; y < shown.height() / 2; ++y)
      for (int x = 0; x < shown.width(); ++x) ink += shown.pixel(x, y) != background;
    EXPECT_GT(ink, 200) << "the text area is blank";
    if (how == kCtrlEnd) {
      EXPECT_EQ(pane->selStart, lastDot + 1);
      EXPECT_EQ(pane->selEnd, lastDot + 1);
      // Drawn right of the last character, on its line.
      CpLocator loc;
      loc.doc = qd;
      loc.pane = pane;
      loc.cp = lastDot;
      QRectF dot, caret;
      ASSERT_TRUE(GetRectContainingCp(&loc, true, &dot));
      ASSERT_TRUE(CaretRect(qd, pane, &caret));
      EXPECT_EQ(caret.top(), dot.top());
      EXPECT_GE(caret.left(), dot.left());
    }
    closeHelp();
  }
}

// Down and Up keys through a table row taller than the view (a nest of tables): the view scrolls
// within the row with the caret, which is drawn in the view after every key.
TEST_F(HelpCaretTest, KeysInATableRowTallerThanTheViewKeepTheCaretInView) {
  QString body = QStringLiteral("Nested\n") + QStringLiteral("{table{row ").repeated(3) + QStringLiteral("{table");
  const QString words = QStringLiteral("photo library beach sunset family mountain garden river ").repeated(25);
  for (int c = 0; c < 4; ++c) body += QStringLiteral("{row Cell %1 %2\n|Other %1 %2\n}").arg(c).arg(words);
  body += QStringLiteral("}") + QStringLiteral("}}").repeated(3) + QStringLiteral("After the nest.\n");
  KXQuintorHelpWC::setHelpPathForTesting(package(QStringLiteral("nest"), body));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  Pane* pane = CurrentPane(qd);
  const auto after = uint32_t(RawTextString(qd, 0, qd->cpMac).indexOf(QStringLiteral("After the nest")));
  wc->textView()->setFocus(Qt::OtherFocusReason);
  float deepest = 0;
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
    for (int i = 0; i < 80; ++i) {
      SCOPED_TRACE(testing::Message() << (key == Qt::Key_Down ? "Down " : "Up ") << i);
      const uint32_t before = pane->selStart;
      QTest::keyClick(wc->textView(), key);
      ASSERT_TRUE(settle(wc, 30));
      ASSERT_NE(pane->selStart, before);
      ASSERT_LT(pane->selStart, after);
      QRectF caret;
      ASSERT_TRUE(CaretRect(qd, pane, &caret)) << "no caret drawn at " << pane->selStart;
      EXPECT_GE(caret.top(), 0.0) << pane->selStart;
      EXPECT_LE(caret.bottom(), wc->textView()->height()) << pane->selStart;
      deepest = std::max(deepest, pane->firstLineOffset);
    }
  }
  // The keys went far into the row, and the view with them.
  EXPECT_GT(deepest, float(wc->textView()->height()) / 2);
}

// A row of empty cells is as tall as a row of one line of text, and the caret in an empty cell is
// drawn a whole line high, as in a cell with text: Down from a cell's text into the empty row and
// on into the next row moves the caret by the same height each time.
TEST_F(HelpCaretTest, AnEmptyCellIsALineTall) {
  KXQuintorHelpWC::setHelpPathForTesting(helpOfOneTopic(QStringLiteral(
      "# Empty row\n\nA table with an empty row.\n\n| Key | Command |\n| a1 | b1 |\n|  |  |\n| e1 | f1 |\n\n"
      "After the table.\n")));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  KXQuintorHelpView* view = wc->textView();
  const QString text = RawTextString(qd, 0, qd->cpMac);
  const auto a1 = uint32_t(text.indexOf(QStringLiteral("a1")));
  const auto e1 = uint32_t(text.indexOf(QStringLiteral("e1")));
  ASSERT_GT(a1, 0u);
  ASSERT_GT(e1, a1);
  // A click right of "a1", then Down into the empty row and Down again; the view as drawn after each.
  CpLocator loc;
  loc.doc = qd;
  loc.pane = CurrentPane(qd);
  loc.cp = a1 + 1;
  QRectF last;
  ASSERT_TRUE(GetRectContainingCp(&loc, false, &last));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(last.right()) + 3, int(last.center().y())));
  ASSERT_TRUE(settle(wc, 50));
  ASSERT_EQ(pane->selStart, a1 + 2);
  std::vector<QImage> shown{view->grab().toImage()};
  for (int i = 0; i < 2; ++i) {
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(settle(wc, 50));
    shown.push_back(view->grab().toImage());
  }
  EXPECT_GT(pane->selStart, a1 + 2);
  EXPECT_LE(pane->selStart, e1 + 2) << "the second Down left the row after the empty one";
  QRect caret[3];
  for (int i = 0; i < 3; ++i) {
    caret[i] = darkerIn(shown[size_t(i)], shown[size_t(i == 2 ? 1 : i + 1)]);
    ASSERT_FALSE(caret[i].isEmpty()) << "no caret drawn after key " << i;
  }
  EXPECT_GE(caret[0].height(), 12) << "the caret in a cell with text is not a line high";
  EXPECT_EQ(caret[1].height(), caret[0].height()) << "the caret in the empty cell";
  EXPECT_EQ(caret[2].height(), caret[0].height());
  // The empty row's height, from the caret's top in it to the caret's top in the next row, is the
  // height of the row above it.
  EXPECT_NEAR(caret[2].top() - caret[1].top(), caret[1].top() - caret[0].top(), 1);
  EXPECT_GE(caret[1].top() - caret[0].top(), caret[0].height());
}

// Zoom In takes Ctrl+= as well as Ctrl++, for the keyboards whose + needs Shift.
TEST_F(HelpCaretTest, CtrlEqualsZoomsIn) {
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpView* view = wc->textView();
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_DOUBLE_EQ(view->zoomValue(), 1.0);
  QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_TRUE(zvtest::waitUntil([&] { return view->zoomValue() == 1.25; }, 3000)) << view->zoomValue();
  QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_TRUE(zvtest::waitUntil([&] { return view->zoomValue() == 1.5; }, 3000)) << view->zoomValue();
  QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(zvtest::waitUntil([&] { return view->zoomValue() == 1.25; }, 3000)) << view->zoomValue();
  EXPECT_TRUE(settle(wc));
}

}  // namespace

namespace {

const QString kHcNavigateGuid = QStringLiteral("6C175095-3CEC-4322-93A5-5CDD1013BC3E");

// A click on a tab of a toolbar's segmented control, at the tab's middle.
void hcClickTab(KXQuintorHelpWC* wc, const QString& guid, int tab) {
  auto* control = qobject_cast<KXToolbarSegments*>(wc->tools()->toolbar()->viewForGuid(guid));
  ASSERT_NE(control, nullptr);
  const QList<double>& widths = control->tabWidths();
  ASSERT_GT(widths.size(), tab);
  double x = 0;
  for (int k = 0; k < tab; ++k) x += widths[k];
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(int(x + widths[tab] / 2), control->height() / 2));
}

class HelpViewChangeTest : public helptest::HelpWindowFixture {
 protected:
  // The first cross-reference of topic, or kQNNone.
  static uint32_t crossReferenceIn(QuintorDoc* qd, uint32_t topic) {
    for (uint32_t i = 0; i < KnotCount(qd); ++i) {
      uint32_t cp = 0;
      const Knot k = KnotAt(qd, i, &cp);
      if (k.type == kKnotVariable && cp >= ChapterCp(qd, topic) && cp < ChapterCp(qd, topic + 1)) return cp;
    }
    return kQNNone;
  }
};

// Whatever changes the view while the text has the keys, the text shows its caret where the keys
// act on it, drawn: zoom in, zoom out and back to actual size, a resize of the window, a font
// chosen, a topic chosen in the outline or by its key, Back and Forward; a link followed and a
// search show their selection. The next Right moves on from the caret shown.
TEST_F(HelpViewChangeTest, TheCaretShowsAfterEveryChangeOfView) {
  KXQuintorHelpWC* wc = openHelp(26, QSize(1000, 640));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  KXQuintorHelpView* view = wc->textView();
  const QString text = RawTextString(qd, 0, qd->cpMac);
  QAction* zoomIn = menuItem(wc, QStringLiteral("zoomIn:"));
  QAction* zoomOut = menuItem(wc, QStringLiteral("zoomOut:"));
  QAction* nextTopic = menuItem(wc, QStringLiteral("jumpNextChapter:"));
  ASSERT_TRUE(zoomIn && zoomOut && nextTopic);
  auto* popup = qobject_cast<QComboBox*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("changeZoom:")));
  auto* field =
      qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_TRUE(popup && field);
  auto topicOf = [&](uint32_t cp) { return ChapterIndexAt(qd, cp); };

  enum Shows { kCaretWhereItWas, kCaretInTopic, kSelection };
  const struct {
    const char* name;
    std::function<void()> prepare;  // before the caret is put in the text
    std::function<void()> change;
    Shows shows;
    quint64 topic;  // the topic shown after the change
  } cases[] = {
      {"Zoom In", {}, [&] { zoomIn->trigger(); }, kCaretWhereItWas, 26},
      {"Zoom Out", {}, [&] { zoomOut->trigger(); }, kCaretWhereItWas, 26},
      {"Actual Size from the Zoom pop-up",
       [&] {
         zoomIn->trigger();
         zoomIn->trigger();
       },
       [&] {
         QTest::mouseClick(popup, Qt::LeftButton);
         QAbstractItemView* list = popup->view();
         ASSERT_TRUE(zvtest::waitUntil([&] { return list->isVisible(); }, 3000));
         // A release right after the click that opened the list is no choice: a person's comes later.
         QTest::qWait(QApplication::doubleClickInterval() + 100);
         const QModelIndex item = list->model()->index(popup->findData(100), 0);
         ASSERT_TRUE(item.isValid());
         QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(item).center());
         ASSERT_TRUE(zvtest::waitUntil([&] { return !list->isVisible(); }, 3000));
       },
       kCaretWhereItWas, 26},
      {"a resize of the window", {}, [&] { wc->window()->resize(900, 560); }, kCaretWhereItWas, 26},
      {"a font chosen",
       {},
       [&] {
         QFont font = view->font();
         font.setPointSizeF(font.pointSizeF() + 3);
         chooseFont(wc, font);
       },
       kCaretWhereItWas,
       26},
      {"a topic chosen in the outline, then Ctrl+Tab to the text",
       {},
       [&] {
         chooseInOutline(wc, 25);
         pressKey(wc, Qt::Key_Tab, Qt::ControlModifier);
       },
       kCaretInTopic,
       25},
      {"Next Topic", {}, [&] { nextTopic->trigger(); }, kCaretInTopic, 26},
      {"Back", {}, [&] { hcClickTab(wc, kHcNavigateGuid, 0); }, kCaretInTopic, 25},
      {"Forward", {}, [&] { hcClickTab(wc, kHcNavigateGuid, 1); }, kCaretInTopic, 26},
      {"a link followed",
       {},
       [&] {
         const uint32_t see = crossReferenceIn(qd, 26);
         ASSERT_NE(see, kQNNone) << "topic 26 no longer refers to another page";
         const QRectF link = unitRect(wc, see);
         ASSERT_TRUE(link.isValid());
         clickText(wc, link.center().toPoint());
       },
       kSelection,
       27},
      {"a search",
       {},
       [&] {
         QTest::mouseClick(field, Qt::LeftButton);
         field->selectAll();
         QTest::keyClicks(field, QStringLiteral("triangle"));
         QTest::keyClick(field, Qt::Key_Return);
       },
       kSelection,
       27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    ASSERT_TRUE(settle(wc));
    // The caret put by a click in the first word after "the " in the body of the topic shown.
    const uint32_t body = KnotLimitCp(qd, ChapterCp(qd, uint32_t(wc->currentTopic())));
    const auto at = uint32_t(text.indexOf(QStringLiteral(" the "), body) + 7);
    ASSERT_EQ(topicOf(at), wc->currentTopic());
    const QRectF unit = unitRect(wc, at);
    ASSERT_TRUE(unit.isValid());
    clickText(wc, QPoint(int(unit.left() + 1), int(unit.center().y())));
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, at);
    ASSERT_EQ(pane->selEnd, at);

    c.change();
    ASSERT_TRUE(settle(wc));
    // A found place flashes first; what stays after is what a person reads.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !view->flashRunning(); }, 3000));
    ASSERT_EQ(QApplication::focusWidget(), view) << "the text lost the keys";
    ASSERT_EQ(wc->currentTopic(), c.topic);
    const QImage withKeys = shownText(wc);
    const double z = view->zoomValue();
    if (c.shows == kSelection) {
      ASSERT_LT(pane->selStart, pane->selEnd);
      const QRectF first = unitRect(wc, pane->selStart);
      EXPECT_GT(selectionPixels(withKeys, first.toAlignedRect()), first.width() * first.height() / 4)
          << "the selection is not drawn in the selection's colour";
      continue;
    }
    ASSERT_EQ(pane->selStart, pane->selEnd);
    if (c.shows == kCaretWhereItWas)
      EXPECT_EQ(pane->selStart, at);
    else
      EXPECT_EQ(topicOf(pane->selStart), c.topic);
    const uint32_t caretCp = pane->selStart;
    // Right moves on from the caret shown; then the keys go to the topic list.
    pressKey(wc, Qt::Key_Right);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_GT(pane->selStart, caretCp);
    const QImage afterRight = shownText(wc);
    wc->topicList()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(settle(wc, 50));
    const QImage withoutKeys = shownText(wc);
    const QRect caret = darkerIn(withKeys, withoutKeys);
    const QRect moved = darkerIn(afterRight, withoutKeys);
    EXPECT_FALSE(caret.isEmpty()) << "no caret drawn after the change, at " << caretCp;
    if (caret.isEmpty()) continue;
    EXPECT_LE(caret.width(), 3);
    EXPECT_GE(caret.height(), 10 * z);
    // Drawn where the unit at the caret starts, on its line.
    const QRectF unitThere = unitRect(wc, caretCp);
    EXPECT_NEAR(caret.left(), unitThere.left(), 2 + z);
    EXPECT_LT(caret.top(), unitThere.center().y());
    EXPECT_GT(caret.bottom(), unitThere.center().y());
    ASSERT_FALSE(moved.isEmpty()) << "no caret drawn after Right";
    EXPECT_GT(moved.left(), caret.left());
  }
}

}  // namespace

namespace {

// A click right of a line's text puts the caret at that line's end, wherever it lands between the
// text and the scroll bar: a row of x positions from inside the line's last letter to the scroll
// bar's left edge, for a line that wraps and for the last line of its paragraph, at actual size
// and zoomed in. The caret is read from what is drawn, against a picture of the caret elsewhere.
TEST_F(HelpViewChangeTest, AClickRightOfALinePutsTheCaretAtItsEnd) {
  KXQuintorHelpWC* wc = openHelp(27, QSize(1000, 640));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  KXQuintorHelpView* view = wc->textView();
  const QString text = RawTextString(qd, 0, qd->cpMac);
  const auto para = uint32_t(text.indexOf(QStringLiteral("The list of topics at the left")));
  const auto paraEnd = uint32_t(text.indexOf(QLatin1Char('\n'), para));
  ASSERT_NE(para, kQNNone);
  QWidget* scroller = wc->scrollView()->axis(true).scroller;
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(scroller->isVisible());
  view->setFocus(Qt::OtherFocusReason);
  for (const double zoom : {1.0, 1.5}) {
    wc->tools()->performZoom(zoom);
    ASSERT_TRUE(settle(wc));
    const double z = view->zoomValue();
    ASSERT_DOUBLE_EQ(z, zoom);
    // The scroll bar's left edge in the text view's pixels.
    const int barLeft = std::min(
        view->width(), scroller->mapTo(wc->window(), QPoint(0, 0)).x() - view->mapTo(wc->window(), QPoint(0, 0)).x());
    // The paragraph's first line, which wraps, and its last line.
    KXArrayCP* table = pane->lineTable.get();
    const quint64 firstLine = table->indexOfCp(qint32(para));
    const quint64 lastLine = table->indexOfCp(qint32(paraEnd));
    ASSERT_LT(firstLine, lastLine) << "the paragraph no longer wraps";
    ASSERT_LT(lastLine, table->count());
    for (const quint64 line : {firstLine, lastLine}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << (line == firstLine ? ", a wrapped line" : ", a last line"));
      const auto lineFirst = uint32_t(table->cpAtIndex(line));
      const auto lineLim = uint32_t(table->cpAtIndex(line + 1));
      // The line's last letter (before the space that wraps it, or the paragraph's end).
      uint32_t letter = lineLim - 1;
      while (letter > lineFirst && !text.at(letter).isLetterOrNumber() && text.at(letter) != QLatin1Char('.')) --letter;
      const QRectF last = unitRect(wc, letter);
      ASSERT_TRUE(last.isValid());
      const int y = int(last.center().y());
      // The picture of the caret elsewhere (at the topic's start, another line).
      pressKey(wc, Qt::Key_Home, Qt::ControlModifier);
      ASSERT_TRUE(settle(wc, 50));
      ASSERT_LT(pane->selStart, lineFirst);
      const QImage elsewhere = shownText(wc);

      std::vector<int> xs{int(last.left() + last.width() * 0.75)};
      for (int x = int(last.right()) + 1; x < barLeft - 12; x += std::max(1, (barLeft - 12 - int(last.right())) / 10))
        xs.push_back(x);
      for (int x = std::max(int(last.right()) + 1, barLeft - 12); x < barLeft; ++x) xs.push_back(x);
      QRect endCaret;
      uint32_t endCp = kQNNone;
      for (const int x : xs) {
        SCOPED_TRACE(testing::Message() << "x " << x << " of " << barLeft);
        clickText(wc, QPoint(x, y));
        ASSERT_TRUE(settle(wc, 50));
        ASSERT_EQ(pane->selStart, pane->selEnd);
        const QRect caret = darkerIn(shownText(wc), elsewhere);
        ASSERT_FALSE(caret.isEmpty()) << "no caret drawn, at " << pane->selStart;
        if (endCp == kQNNone) {
          // The first click, on the last letter's right half: the caret right of that letter,
          // on the line, before anything the next line shows.
          endCp = pane->selStart;
          endCaret = caret;
          EXPECT_GT(endCp, letter);
          EXPECT_LE(endCp, lineLim);
          EXPECT_NEAR(caret.left(), last.right(), 1 + z);
          EXPECT_LT(caret.top(), y);
          EXPECT_GT(caret.bottom(), y);
          continue;
        }
        EXPECT_EQ(pane->selStart, endCp);
        EXPECT_EQ(caret, endCaret) << "the caret is drawn elsewhere than at the line's end";
      }
    }
  }
}

}  // namespace

namespace {

// The left edge of the scroll bar beside the text, in the text view's pixels.
int hcBarLeft(KXQuintorHelpWC* wc) {
  QWidget* scroller = wc->scrollView()->axis(true).scroller;
  KXQuintorHelpView* view = wc->textView();
  if (!scroller || !scroller->isVisible()) return view->width();
  return std::min(view->width(),
                  scroller->mapTo(wc->window(), QPoint(0, 0)).x() - view->mapTo(wc->window(), QPoint(0, 0)).x());
}

// The end of a line is after its last character, also where a topic ends and where a line is
// broken inside a word: a click right of the line puts the caret there, drawn right of that
// character on its line, wherever it lands up to the scroll bar; a drag from the line's start
// to its right copies the whole line; on a topic's last line End takes the caret there. The last line of "Printing and
// sharing" (the topic's range ends with that paragraph's own mark), and the first line of the
// welcome page's heading zoomed in so far in a narrow window that "Welcome" breaks inside it.
TEST_F(HelpViewChangeTest, TheEndOfATopicsLastLineAndOfAWordBrokenLineIsAfterItsLastCharacter) {
  const struct {
    const char* name;
    quint64 topic;
    const char* lineText;  // the text of the line, from its start
    bool brokenInWord;     // the window is narrowed until the line breaks inside its first word
  } cases[] = {
      {"the last line of a topic", 21, "The image files in the library are never changed by any of these.", false},
      {"a line broken inside a word", 0, "Welcome to Zarvo Photo", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KXQuintorHelpWC* wc = openHelp(c.topic, QSize(1000, 640));
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    const Pane* pane = CurrentPane(qd);
    KXQuintorHelpView* view = wc->textView();
    const QString text = RawTextString(qd, 0, qd->cpMac);
    // The paragraph shown (a topic's name is also kept, hidden, in its head and its bookmark).
    const auto lineFirst = uint32_t(text.indexOf(QString::fromUtf8(c.lineText) + QLatin1Char('\n')));
    ASSERT_NE(lineFirst, kQNNone);
    ASSERT_EQ(ChapterIndexAt(qd, lineFirst), uint32_t(c.topic));
    view->setFocus(Qt::OtherFocusReason);
    uint32_t lineLim = kQNNone;
    // The limit of the line that holds the line's first character.
    auto lineLimit = [&] {
      KXArrayCP* table = pane->lineTable.get();
      const quint64 i = table->indexOfCpSafe(qint32(lineFirst));
      return i < table->count() ? uint32_t(table->cpAtIndex(i + 1)) : kQNNone;
    };
    if (c.brokenInWord) {
      wc->tools()->performZoom(4.0);
      const auto wordEnd = uint32_t(text.indexOf(QLatin1Char(' '), lineFirst));
      for (int width = 700; width >= 200; width -= 10) {
        wc->window()->resize(width, 640);
        pressKey(wc, Qt::Key_Home, Qt::ControlModifier);
        ASSERT_TRUE(settle(wc, 100));
        lineLim = lineLimit();
        if (lineLim > lineFirst + 1 && lineLim < wordEnd) break;
      }
      ASSERT_LT(lineLim, wordEnd) << "the heading's first word never broke";
    } else {
      lineLim = lineLimit();
      DocRange topic{qd, 0, 0};
      GetPaneRange(qd, CurrentPane(qd), &topic);
      ASSERT_EQ(lineLim, topic.cpLim) << "the line no longer ends the topic";
      ASSERT_EQ(lineLim, lineFirst + uint32_t(strlen(c.lineText)) + 1) << "the line is not one paragraph";
    }
    ASSERT_NE(lineLim, kQNNone);
    // The line's last character and the place after it.
    const uint32_t lastChar = c.brokenInWord ? lineLim - 1 : lineLim - 2;
    const uint32_t end = lastChar + 1;
    const QString lineShown = text.mid(int(lineFirst), int(end - lineFirst));
    const QRectF last = unitRect(wc, lastChar);
    ASSERT_TRUE(last.isValid());
    const int y = int(last.center().y());
    const int barLeft = hcBarLeft(wc);
    ASSERT_GT(barLeft, int(last.right()) + 4);
    const double z = view->zoomValue();
    // The picture of the caret elsewhere: on the line after a broken line, before the topic's
    // last line.
    const uint32_t other = c.brokenInWord ? lineLim + 1 : lineFirst - 3;
    const QRectF otherUnit = unitRect(wc, other);
    ASSERT_TRUE(otherUnit.isValid());
    clickText(wc, QPoint(int(otherUnit.left() + 1), int(otherUnit.center().y())));
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, other);
    const QImage elsewhere = shownText(wc);

    std::vector<int> xs;
    for (int x = int(last.right()) + 2; x < barLeft; x += std::max(1, (barLeft - int(last.right())) / 8))
      xs.push_back(x);
    xs.push_back(barLeft - 1);
    for (const int x : xs) {
      SCOPED_TRACE(testing::Message() << "x " << x << " of " << barLeft);
      clickText(wc, QPoint(x, y));
      ASSERT_TRUE(settle(wc, 50));
      EXPECT_EQ(pane->selStart, end);
      EXPECT_EQ(pane->selEnd, end);
      const QRect caret = darkerIn(shownText(wc), elsewhere);
      ASSERT_FALSE(caret.isEmpty()) << "no caret drawn, at " << pane->selStart;
      EXPECT_NEAR(caret.left(), last.right(), 1 + z) << "the caret is not drawn right of the line's last character";
      EXPECT_LT(caret.top(), y);
      EXPECT_GT(caret.bottom(), y);
    }

    // End from the line's start, on the topic's last line.
    const QRectF start = unitRect(wc, lineFirst);
    if (!c.brokenInWord) {
      clickText(wc, QPoint(int(start.left() + 1), y));
      ASSERT_TRUE(settle(wc, 50));
      ASSERT_EQ(pane->selStart, lineFirst);
      pressKey(wc, Qt::Key_End);
      ASSERT_TRUE(settle(wc, 50));
      EXPECT_EQ(pane->selStart, end) << "End";
    }

    // A drag from the line's start to the right of its text.
    const QPoint from(int(start.left() + 1), y), to(barLeft - 4, y);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(pane->selStart, lineFirst);
    EXPECT_EQ(pane->selEnd, end);
    EXPECT_EQ(copiedByKeys(wc), lineShown.toStdString());
    closeHelp();
  }
}

// The first click into the text after a topic was chosen in the outline gives the text the keys
// and puts the caret where it lands, drawn there; the next key moves on from it. (The click that
// gives the text the keys keeps the selection it found only for an object it acts on.)
TEST_F(HelpViewChangeTest, TheFirstClickIntoTheTextPutsTheCaretWhereItLands) {
  KXQuintorHelpWC* wc = openHelp(26, QSize(1000, 640));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  KXQuintorHelpView* view = wc->textView();
  const QString text = RawTextString(qd, 0, qd->cpMac);
  QTreeView* outline = wc->topicList();
  for (const quint64 topic : {quint64(25), quint64(1)}) {
    SCOPED_TRACE(topic);
    chooseInOutline(wc, topic);
    ASSERT_EQ(wc->currentTopic(), topic);
    ASSERT_NE(QApplication::focusWidget(), view) << "the outline did not keep the keys";
    const QImage withoutKeys = shownText(wc);
    // A word of the topic's body, in view.
    const uint32_t body = KnotLimitCp(qd, ChapterCp(qd, uint32_t(topic)));
    const auto at = uint32_t(text.indexOf(QStringLiteral(" the "), body) + 7);
    ASSERT_EQ(ChapterIndexAt(qd, at), uint32_t(topic));
    ASSERT_NE(at, pane->selStart);
    const QRectF unit = unitRect(wc, at);
    ASSERT_TRUE(unit.isValid());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(unit.left() + 1), int(unit.center().y())));
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(QApplication::focusWidget(), view) << "the text did not take the keys";
    EXPECT_EQ(pane->selStart, at);
    EXPECT_EQ(pane->selEnd, at);
    const QRect caret = darkerIn(shownText(wc), withoutKeys);
    ASSERT_FALSE(caret.isEmpty()) << "no caret drawn";
    EXPECT_NEAR(caret.left(), unit.left(), 2 + view->zoomValue());
    EXPECT_LT(caret.top(), unit.center().y());
    EXPECT_GT(caret.bottom(), unit.center().y());
    pressKey(wc, Qt::Key_Right);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(pane->selStart, at + 1);
    outline->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(settle(wc, 50));
  }
}

}  // namespace
