/*
 * Exercises the alert box in two ways: through the shared alert's blocking giveAlertMessage,
 * answered by a key or a click that a zero-delay timer delivers once the modal box is up, and
 * through KXAlertController built directly to measure its layout and key handling. It also covers
 * the sheet form, which reports its result to a handler instead of returning it, and the responder
 * hook that answers alerts without any window.
 */
#include "KXAlert.h"
#include "KXAlertController.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Answers the next modal alert by sending it a key once it is up.
void pressWhenUp(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  // A zero-delay timer fires only once the modal loop inside giveAlertMessage is running, so the
  // active modal widget is the alert; a failed ASSERT leaves only this lambda.
  QTimer::singleShot(0, [=] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent ev(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &ev);
  });
}

}  // namespace

TEST(KXAlert, ThreeButtonKeysGiveTheirResults) {
  const QStringList titles{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    int expected;
  } cases[] = {
      {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 0},
      {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), 0},
      {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), 1},
      {Qt::Key_D, Qt::ControlModifier, QStringLiteral("\x04"), 2},
      {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("D"), 2},
  };
  for (const Case& c : cases) {
    pressWhenUp(c.key, c.mods, c.text);
    int r = KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Save changes to \"x\"?"), {}, titles);
    EXPECT_EQ(r, c.expected) << "key " << c.key;
    // After giveAlertMessage returns no alert is reported as active.
    EXPECT_FALSE(KXAlert::isAlertActive());
  }
  // The application keeps the modifiers of the last key pressed: a plain key press clears
  // them, so that later tests don't see Shift and Control held.
  QWidget releaseTarget;
  // A plain press on a throwaway widget clears the modifiers the application remembers from the
  // Control+Shift case.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
  QApplication::sendEvent(&releaseTarget, &up);
  EXPECT_EQ(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
}

TEST(KXAlert, CommandLetterOnlyMatchesAVisibleThirdButton) {
  KXAlertController two(QStringLiteral("m"), {}, {QStringLiteral("OK"), QStringLiteral("Cancel")}, nullptr);
  two.show();
  // Control+O matches no button of a two-button alert; the key is passed on and the alert stays
  // up.
  QKeyEvent ctrlO(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, QStringLiteral("\x0f"));
  QApplication::sendEvent(&two, &ctrlO);
  EXPECT_TRUE(two.isVisible());  // passed on, not ended

  KXAlertController three(QStringLiteral("m"), {},
                          {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}, nullptr);
  three.show();
  // Control+S is not the third button's command key, so this alert stays up too.
  QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
  QApplication::sendEvent(&three, &ctrlS);
  EXPECT_TRUE(three.isVisible());
}

TEST(KXAlert, LayoutShrinksForMissingPartsAndGrowsWithText) {
  // Four alerts differ by one part each, so each height difference measures one part.
  KXAlertController bare(QStringLiteral("Message"), {}, {QStringLiteral("OK")}, nullptr);
  bool flag = true;
  KXAlertController withBox(QStringLiteral("Message"), {}, {QStringLiteral("OK")}, &flag);
  KXAlertController oneLine(QStringLiteral("Message"), QStringLiteral("One line."), {QStringLiteral("OK")}, &flag);
  KXAlertController threeLines(QStringLiteral("Message"), QStringLiteral("Line one.\nLine two.\nLine three."),
                               {QStringLiteral("OK")}, &flag);

  EXPECT_TRUE(bare.infoField()->isHidden());
  EXPECT_TRUE(bare.suppressionButton()->isHidden());
  // The checkbox adds its own height plus one row gap.
  EXPECT_EQ(withBox.height() - bare.height(), KXAlertController::checkboxHeight() + KXAlertController::kRowGap);
  EXPECT_EQ(withBox.suppressionButton()->text(), QStringLiteral("Don't show this message again"));

  // The info field is taken as two pixels plus its lines, so three lines must be exactly three
  // times one line's height.
  int lineH = oneLine.infoField()->height() - 2;
  EXPECT_EQ(threeLines.infoField()->height() - 2, 3 * lineH);
  // The window grows by exactly what the info field grows, and gains the field plus a row gap over
  // the alert without it.
  EXPECT_EQ(threeLines.height() - oneLine.height(), threeLines.infoField()->height() - oneLine.infoField()->height());
  EXPECT_EQ(oneLine.height() - withBox.height(), oneLine.infoField()->height() + KXAlertController::kRowGap);

  // Nothing clipped: the message and the buttons lie inside the window.
  for (const KXAlertController* a : {&bare, &withBox, &oneLine, &threeLines}) {
    EXPECT_TRUE(a->rect().contains(a->button(0)->geometry()));
    EXPECT_TRUE(a->rect().contains(a->messageField()->geometry()));
  }

  // What a person sees: the explanation's last line is drawn inside the window.
  QImage shot = threeLines.grab().toImage();
  // Setting ZV_SHOT_DIR saves the rendered alert for viewing.
  if (qEnvironmentVariableIsSet("ZV_SHOT_DIR"))
    shot.save(qEnvironmentVariable("ZV_SHOT_DIR") + QStringLiteral("/alert.png"));
  // The band of the third line: the field's rectangle with its top moved down by two line heights.
  QRect lastLine = threeLines.infoField()->geometry().adjusted(0, 2 * lineH, 0, 0);
  // A pixel near the band's bottom right stands for the background colour.
  QRgb bg = shot.pixel(lastLine.right() - 2, lastLine.bottom() - 1);
  bool inked = false;
  // Any pixel differing from it in the first 60 columns of the band counts as drawn text.
  for (int y = lastLine.top(); y <= lastLine.bottom() && !inked; ++y)
    for (int x = lastLine.left(); x < lastLine.left() + 60 && !inked; ++x) inked = shot.pixel(x, y) != bg;
  EXPECT_TRUE(inked);
}

TEST(KXAlert, NoTitlesShowsDefaultButtonAndOneTitleEscapeGivesOne) {
  KXAlertController none(QStringLiteral("m"), {}, {}, nullptr);
  // With no titles given the alert still shows a first button with text.
  EXPECT_FALSE(none.button(0)->text().isEmpty());

  pressWhenUp(Qt::Key_Escape);
  // With one button, Escape still answers 1, not that button's index.
  EXPECT_EQ(KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("m"), {}, {QStringLiteral("OK")}), 1);
}

TEST(KXAlert, SuppressionCheckboxReportsItsState) {
  bool suppress = true;
  // The flag is cleared while the alert runs; ticking the box before closing with button 0 sets it
  // again on return.
  QTimer::singleShot(0, [&] {
    auto* a = qobject_cast<KXAlertController*>(QApplication::activeModalWidget());
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(suppress);  // cleared while the alert runs
    a->suppressionButton()->setChecked(true);
    a->closeAlert(0);
  });
  EXPECT_EQ(KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("m"), {}, {QStringLiteral("OK")}, &suppress), 0);
  EXPECT_TRUE(suppress);
}

TEST(KXAlert, SheetReportsResultToHandler) {
  QWidget host;
  host.resize(400, 300);
  host.show();
  int got = -1;
  KXAlertController* handed = nullptr;
  // The sheet does not block: it is shown at once as a window-modal child of host, and its result
  // goes to the handler.
  KXAlert::sharedInstance().startAlertMessage(
      QStringLiteral("Save changes?"), {},
      {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}, false, &host,
      [&](KXAlertController* c, int r) {
        handed = c;
        got = r;
      });
  auto* sheet = host.findChild<KXAlertController*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  // Clicking the third button hands the handler the controller and index 2; the test then deletes
  // the controller it was given.
  QTest::mouseClick(sheet->button(2), Qt::LeftButton);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(handed, sheet);
  delete handed;
}

TEST(KXAlert, OkToProceedAndResponder) {
  int asked = 0;
  // The responder sees OK and Cancel, answers 0 first and 1 afterwards, so OkToProceed is true
  // only for the first call.
  KXAlert::setResponder([&](const KXAlertRequest& r, bool*) {
    ++asked;
    EXPECT_EQ(r.buttonStrings, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    return asked == 1 ? 0 : 1;
  });
  EXPECT_TRUE(OkToProceed(QStringLiteral("Proceed?")));
  EXPECT_FALSE(OkToProceed(QStringLiteral("Proceed?")));
  // A null responder goes back to real alerts.
  KXAlert::setResponder(nullptr);
}
