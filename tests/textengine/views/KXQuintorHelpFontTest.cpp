// The help font chosen in the Fonts panel: the body text takes it, in the face chosen, and
// subheadings stay as much larger than the body text as they were, through any number of changes.

#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpWC.h"
#include "QNKnot.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QuintorDoc.h"

#include "HelpWindowFixture.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class HelpFontChangeTest : public helptest::HelpWindowFixture {
 protected:
  // The font the Fonts panel opens on; the panel is closed with Cancel.
  static QFont offeredFont(KXQuintorHelpWC* wc) {
    QFont offered;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* panel = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
        offered = panel->currentFont();
        panel->reject();
      }
    });
    poll.start(20);
    QAction* fonts = menuItem(wc, QStringLiteral("showFonts:"));
    EXPECT_NE(fonts, nullptr);
    if (fonts) fonts->trigger();
    return offered;
  }
  static QImage shown(KXQuintorHelpWC* wc) {
    return wc->textView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The font the text at the first unit of what in the shown topic's body is set in.
  static QFont fontAt(KXQuintorHelpWC* wc, const QString& what) {
    const CharProps props = charPropsAt(wc, what);
    return FontForProperties(&props);
  }
  // The size in quarter points of the text at the first unit of what in the shown topic's
  // body (after the chapter head that names the topic).
  static uint16_t sizeAt(KXQuintorHelpWC* wc, const QString& what) { return charPropsAt(wc, what).size; }
  static CharProps charPropsAt(KXQuintorHelpWC* wc, const QString& what) {
    QuintorDoc* qd = wc->quintorDoc();
    DocRange topic{qd, 0, 0};
    GetPaneRange(qd, CurrentPane(qd), &topic);
    KnotInfo head{};
    FetchKnot(qd, topic.cpFirst, &head, kKnotChapter);
    EXPECT_NE(head.index, kQNNone);
    const uint32_t body = head.index == kQNNone ? topic.cpFirst : head.cpLim;
    const qsizetype at = RawTextString(qd, body, topic.cpLim).indexOf(what);
    EXPECT_GE(at, 0) << what.toStdString();
    Props props;
    FetchCharProps(qd, body + uint32_t(std::max<qsizetype>(at, 0)), nullptr, &props);
    return props.ch;
  }
};

TEST_F(HelpFontChangeTest, SubheadingsKeepTheirSizeBesideTheBodyTextThroughFontChanges) {
  KXQuintorHelpWC* wc = openHelp(3, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  const QString subheading = QStringLiteral("Special groups"), body = QStringLiteral("The navigator at the left");
  const QFont start = wc->tools()->normalStyleFont();
  ASSERT_EQ(sizeAt(wc, body), 52);  // 13 points
  ASSERT_EQ(sizeAt(wc, subheading), 60);

  // Up to the subheadings' own size: the body text takes it, the subheadings grow with it.
  QFont larger = start;
  larger.setPointSizeF(15);
  chooseFont(wc, larger);
  EXPECT_EQ(sizeAt(wc, body), 60);
  EXPECT_EQ(sizeAt(wc, subheading), 69);  // 60 × 60 / 52, rounded

  // Back, and round once more: the sizes are what they were.
  for (const qreal points : {13.0, 20.0, 13.0}) {
    SCOPED_TRACE(points);
    QFont font = start;
    font.setPointSizeF(points);
    chooseFont(wc, font);
    EXPECT_EQ(sizeAt(wc, body), uint16_t(points * 4));
    EXPECT_GT(sizeAt(wc, subheading), sizeAt(wc, body));
  }
  EXPECT_EQ(sizeAt(wc, body), 52);
  EXPECT_EQ(sizeAt(wc, subheading), 60);
  // As the window shows it: the subheading's line is taller than a line of body text.
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  auto lineHeightAt = [&](const QString& what) -> double {
    DocRange topic{qd, 0, 0};
    GetPaneRange(qd, CurrentPane(qd), &topic);
    const auto at = uint32_t(RawTextString(qd, 0, qd->cpMac).indexOf(what, topic.cpFirst));
    for (quint64 i = 0; i < pane->lineTable->count(); ++i) {
      DraftLine line{};
      pane->lineTable->getEntry(&line, i);
      const auto first = uint32_t(pane->lineTable->cpAtIndex(i));
      const uint32_t limit =
          i + 1 < pane->lineTable->count() ? uint32_t(pane->lineTable->cpAtIndex(i + 1)) : topic.cpLim;
      if (first <= at && at < limit) return line.height;
    }
    ADD_FAILURE() << what.toStdString() << " is not shown";
    return 0.0;
  };
  EXPECT_GT(lineHeightAt(subheading), lineHeightAt(QStringLiteral("Zarvo Photo makes two groups")));
}

// A face chosen in the Fonts panel (Bold Oblique of the family the text is shown in, at the
// size it has) is the face the text is shown in, as drawn, and the face the help opens in again;
// the panel then opens on it.
TEST_F(HelpFontChangeTest, TheFaceChosenIsTheFaceShownAndKept) {
  KXQuintorHelpWC* wc = openHelp(3, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  const QString body = QStringLiteral("The navigator at the left");
  const QFont start = wc->tools()->normalStyleFont();
  const QString family = QFontInfo(start).family();
  ASSERT_TRUE(QFontDatabase::styles(family).contains(QStringLiteral("Bold Oblique"))) << family.toStdString();
  const QImage before = shown(wc);
  ASSERT_FALSE(QFontInfo(fontAt(wc, body)).bold());
  ASSERT_FALSE(QFontInfo(fontAt(wc, body)).italic());

  QFont face = QFontDatabase::font(family, QStringLiteral("Bold Oblique"), 12);
  face.setPointSizeF(start.pointSizeF());
  chooseFont(wc, face);
  auto expectFace = [&](KXQuintorHelpWC* w) {
    const QFontInfo shownFace(fontAt(w, body));
    EXPECT_EQ(shownFace.family(), family);
    EXPECT_EQ(shownFace.styleName(), QStringLiteral("Bold Oblique"));
    EXPECT_TRUE(shownFace.bold());
    EXPECT_TRUE(shownFace.italic());
    EXPECT_EQ(sizeAt(w, body), uint16_t(start.pointSizeF() * 4));
  };
  expectFace(wc);
  EXPECT_FALSE(shown(wc) == before) << "the text is drawn as it was";

  // Opened again, as after a restart: the stored face, and the panel offers it.
  closeHelp();
  wc = openHelp(3, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  expectFace(wc);
  EXPECT_EQ(offeredFont(wc).styleName(), QStringLiteral("Bold Oblique"));
}

}  // namespace
