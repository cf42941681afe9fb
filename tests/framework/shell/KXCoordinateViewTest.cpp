/*
 * Tests KXCoordinateView, a square pad holding x and y values clamped to -1..1, with y growing
 * upward. Helpers send synthetic mouse events so the tests can trace pointer positions into
 * values, including a snap to zero near the centre lines, and check that the action signal fires
 * only on change. Other tests check sizing and drawing in light, dark and disabled states.
 */
#include "KXCoordinateView.h"
#include "KXKernel.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Sends a press then a release at the same point, so a value is set without leaving the button
// held.
void pressAt(KXCoordinateView& pad, QPointF p) {
  QMouseEvent press(QEvent::MouseButtonPress, p, pad.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&pad, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, pad.mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&pad, &release);
}

// Sends only a move with the left button reported as held; the tests expect this alone to update
// the value.
void dragTo(KXCoordinateView& pad, QPointF p) {
  QMouseEvent move(QEvent::MouseMove, p, pad.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&pad, &move);
}

}  // namespace

TEST(KXCoordinateView, OddSizeForACentrePixel) {
  KXCoordinateView odd(QRect(10, 20, 71, 71));
  EXPECT_EQ(odd.geometry(), QRect(10, 20, 71, 71));
  KXCoordinateView even(QRect(0, 0, 72, 72));
  // An even 72 shrinks to 71 so there is a middle pixel; a 3-point inset on each side leaves a
  // 65-point field.
  EXPECT_EQ(even.size(), QSize(71, 71));
  EXPECT_DOUBLE_EQ(KXCoordinateView::fieldInset(), 3.0);
  EXPECT_EQ(even.field(), QRectF(3, 3, 65, 65));
}

TEST(KXCoordinateView, SettersClamp) {
  KXCoordinateView pad(QRect(0, 0, 71, 71));
  pad.setX(1.5);
  EXPECT_EQ(pad.x(), 1.0);
  pad.setX(-7);
  EXPECT_EQ(pad.x(), -1.0);
  pad.setY(0.3);
  // The value is stored as a float, so 0.3 comes back as the float nearest 0.3.
  EXPECT_EQ(pad.y(), double(0.3f));
}

TEST(KXCoordinateView, PointerSetsValuesWithSnapToTheCentreLines) {
  KXCoordinateView pad(QRect(0, 0, 71, 71));
  pad.resize(106, 106);  // a field 100 points wide, centre at 53
  QSignalSpy spy(&pad, &KXCoordinateView::action);
  struct Case {
    double dx;
    float x;
  };
  // Half the field is 50 points, so dx 4 gives 0.08, dx 2 (0.04) snaps to 0 and dx 60 clamps to 1.
  const Case cases[] = {{2, 0}, {4, 0.08f}, {-2, 0}, {-30, -0.6f}, {60, 1}};
  for (const Case& c : cases) {
    pressAt(pad, QPointF(53 + c.dx, 53));
    EXPECT_FLOAT_EQ(float(pad.x()), c.x) << c.dx;
    EXPECT_EQ(pad.y(), 0.0);
  }
  // y grows upward: a point above the centre is positive.
  pressAt(pad, QPointF(53, 53 - 25));
  EXPECT_FLOAT_EQ(float(pad.y()), 0.5f);

  // Half the field is now 100, so 5 points is 0.05 and still snaps while 6 points gives 0.06.
  pad.resize(206, 206);  // a field 200 wide, centre at 103
  pressAt(pad, QPointF(103 + 5, 103));
  EXPECT_EQ(pad.x(), 0.0);
  pressAt(pad, QPointF(103 + 6, 103));
  EXPECT_FLOAT_EQ(float(pad.x()), 0.06f);
}

TEST(KXCoordinateView, OnlyChangesSendTheAction) {
  KXCoordinateView pad(QRect(0, 0, 106, 106));
  pad.resize(106, 106);
  QSignalSpy spy(&pad, &KXCoordinateView::action);
  pressAt(pad, QPointF(53, 53));  // already 0, 0
  EXPECT_EQ(spy.count(), 0);
  pressAt(pad, QPointF(73, 53));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<KXCoordinateView*>(), &pad);
  dragTo(pad, QPointF(73, 53));  // same place
  EXPECT_EQ(spy.count(), 1);
  // From the centre 53, this is 30 right and 20 up over a half width of 50, giving 0.6 and 0.4.
  dragTo(pad, QPointF(83, 33));
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FLOAT_EQ(float(pad.x()), 0.6f);
  EXPECT_FLOAT_EQ(float(pad.y()), 0.4f);
}

TEST(KXCoordinateView, DrawsFieldCrossHairAndMarker) {
  // Dark mode is a shared global, so it is saved and restored around the checks.
  const bool savedDark = g_darkMode;
  g_darkMode = false;
  KXCoordinateView pad(QRect(0, 0, 71, 71));
  pad.setX(0.5);
  pad.setY(0.5);
  QImage shot = pad.grab().toImage();
  // Field white, frame grey 64, cross-hair grey 192 through the centre (35, 35).
  EXPECT_EQ(QColor(shot.pixel(10, 20)), QColor(255, 255, 255));
  EXPECT_EQ(QColor(shot.pixel(3, 20)), QColor(0x40, 0x40, 0x40));
  EXPECT_EQ(QColor(shot.pixel(35, 50)), QColor(0xC0, 0xC0, 0xC0));
  // The marker sits at x = 35 + 0.5 * 32.5, y = 35 - 0.5 * 32.5 (y grows upward).
  const QPoint marker(51, 19);
  int dark = 0;
  for (int y = marker.y() - 3; y <= marker.y() + 3; ++y)
    for (int x = marker.x() - 3; x <= marker.x() + 3; ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  // Only a few dark pixels are required, so the check does not depend on the exact marker shape.
  EXPECT_GE(dark, 5);

  // Disabled: light frame and no marker.
  pad.setEnabled(false);
  shot = pad.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(3, 20)), QColor(0xC0, 0xC0, 0xC0));
  for (int y = marker.y() - 3; y <= marker.y() + 3; ++y)
    for (int x = marker.x() - 3; x <= marker.x() + 3; ++x) EXPECT_GE(qGray(shot.pixel(x, y)), 180);

  g_darkMode = true;
  pad.setEnabled(true);
  shot = pad.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(10, 20)), QColor(0x40, 0x40, 0x40));
  EXPECT_EQ(QColor(shot.pixel(3, 20)), QColor(0x20, 0x20, 0x20));
  g_darkMode = savedDark;
}
