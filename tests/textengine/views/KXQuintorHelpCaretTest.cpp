// The caret of the real help window moved by the arrow keys through a topic shaped as the help's
// own welcome page: a paragraph, a picture as tall as a window's picture on a line of its own,
// then a long list, so the picture leaves the top of the view while the caret goes down the list.

#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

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

}  // namespace
