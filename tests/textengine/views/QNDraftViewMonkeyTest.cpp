// Random clicks, drags, keys, wheel turns, flashes, zooms and resizes on an empty, a damaged and
// the help document never crash, and leave the view and the selection in a sound state: no mouse
// selection left running once the button is up, the selection inside the text.

#include "QNDraftViewFixture.h"

#include "NotificationCenter.h"
#include "QNNotifications.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using qnviewtest::DraftViewTest;
using qnviewtest::TestDraftView;

constexpr int kKeys[] = {Qt::Key_Left,  Qt::Key_Right,   Qt::Key_Up,        Qt::Key_Down,   Qt::Key_Home,
                         Qt::Key_End,   Qt::Key_PageUp,  Qt::Key_PageDown,  Qt::Key_Return, Qt::Key_Enter,
                         Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Escape,
                         Qt::Key_Space, Qt::Key_A,       Qt::Key_F5,        Qt::Key_Clear,  Qt::Key_F17};
const Qt::KeyboardModifiers kMods[] = {Qt::NoModifier,
                                       Qt::ShiftModifier,
                                       Qt::ControlModifier,
                                       Qt::AltModifier,
                                       Qt::MetaModifier,
                                       Qt::ShiftModifier | Qt::ControlModifier,
                                       Qt::ShiftModifier | Qt::AltModifier};

class Monkey {
 public:
  Monkey(DraftViewTest* test, TestDraftView* view, QNDocument* document, quint32 seed)
      : m_view(view), m_document(document), m_random(seed) {
    Q_UNUSED(test);
  }

  QPoint point() {
    // Mostly inside the view, sometimes outside it (drags leave the view).
    const int w = m_view->width(), h = m_view->height();
    return QPoint(m_random.bounded(-20, w + 20), m_random.bounded(-20, h + 20));
  }
  Qt::KeyboardModifiers mods() { return kMods[m_random.bounded(int(std::size(kMods)))]; }

  void step() {
    m_last = m_random.bounded(11);
    switch (m_last) {
      case 0:
      case 1:
        QTest::mouseClick(m_view, Qt::LeftButton, mods(), point());
        break;
      case 2: {
        // Qt's test double click leaves out the closing release.
        const QPoint p = point();
        QTest::mouseDClick(m_view, Qt::LeftButton, mods(), p);
        QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, p);
        break;
      }
      case 3: {
        // A drag, sometimes without its release (a popup took the grab): the focus then goes.
        QTest::mousePress(m_view, Qt::LeftButton, mods(), point());
        for (int i = m_random.bounded(6); i >= 0; --i) QTest::mouseMove(m_view, point());
        if (m_random.bounded(4) == 0) {
          QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
          QApplication::sendEvent(m_view, &out);
          EXPECT_FALSE(m_view->selectionInProgress());
          QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, point());
        } else {
          QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, point());
        }
        break;
      }
      case 4:
      case 5:
      case 6:
        QTest::keyClick(m_view, Qt::Key(kKeys[m_random.bounded(int(std::size(kKeys)))]), mods());
        break;
      case 7: {
        const bool pixels = m_random.bounded(2) == 0;
        const int d = m_random.bounded(-360, 361);
        QWheelEvent e(QPointF(point()), m_view->mapToGlobal(QPointF(point())), pixels ? QPoint(0, d / 10) : QPoint(),
                      QPoint(m_random.bounded(3) == 0 ? d : 0, d), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(m_view, &e);
        break;
      }
      case 8:
        NotificationCenter::defaultCenter().post(QNNotification::kFlash, static_cast<const QObject*>(m_view));
        break;
      case 9: {
        static constexpr double kZooms[] = {0.5, 1.0, 1.5, 2.0, 4.0};
        m_view->setZoomValue(kZooms[m_random.bounded(int(std::size(kZooms)))]);
        break;
      }
      default:
        m_view->window()->resize(m_random.bounded(40, 700), m_random.bounded(30, 500));
        if (auto* sv = m_view->scrollView()) sv->resize(m_view->window()->size());
        break;
    }
    QApplication::processEvents();
    // Paint what the step changed, as the screen would.
    m_view->grab();
  }

  void check() {
    EXPECT_FALSE(m_view->selectionInProgress()) << "after step kind " << m_last;
    if (Pane* p = m_document->paneForView(m_view)) {
      EXPECT_LE(p->selStart, p->selEnd);
      EXPECT_LE(p->selEnd, m_document->quintorDoc()->cpMac);
    }
  }

 private:
  TestDraftView* m_view;
  QNDocument* m_document;
  QRandomGenerator m_random;
  int m_last = -1;
};

void RunMonkey(DraftViewTest* test, TestDraftView* view, QNDocument* document, quint32 seed, int steps) {
  Monkey monkey(test, view, document, seed);
  for (int i = 0; i < steps; ++i) {
    SCOPED_TRACE(i);
    monkey.step();
    monkey.check();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(DraftViewTest, MonkeyOnAnEmptyDocument) {
  Build([](QuintorDoc*) {});
  RunMonkey(this, view, document.get(), 1, 400);
}

TEST_F(DraftViewTest, MonkeyOnADamagedDocument) {
  // The help document with stray object placeholders and breaks put over ordinary characters:
  // units that say "object here" with no object behind them.
  Build([](QuintorDoc* doc) {
    ASSERT_EQ(qnviewtest::LoadHelp(doc), QString());
    QRandomGenerator random(7);
    static constexpr char16_t kDamage[] = {u'\0', u'\1', u'\n', u'\v', u'\f', u'\u2028', u'\t'};
    for (int i = 0; i < 300; ++i) {
      const uint32_t cp = random.bounded(doc->cpEndMain);
      if (DocumentUnitAt(doc, cp) < 2) continue;
      const char16_t unit = kDamage[random.bounded(int(std::size(kDamage)))];
      ASSERT_TRUE(OverwriteDocumentUnits(doc, cp, &unit, 1));
    }
  });
  RunMonkey(this, view, document.get(), 2, 600);
}

TEST_F(DraftViewTest, MonkeyOnTheHelpDocument) {
  BuildHelp(360, 260, 1);
  RunMonkey(this, view, document.get(), 3, 600);
  // The document closing in the middle of it all cuts the view loose; later events do nothing.
  document->documentWillClose();
  EXPECT_EQ(view->document(), nullptr);
  EXPECT_EQ(scroll->document(), nullptr);
  RunMonkey(this, view, document.get(), 4, 40);
}

}  // namespace
