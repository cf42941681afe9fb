/*
 * Checks the dark-mode scroll bar's painting by grabbing it to an image and comparing single
 * pixels with the colours of the shared dark palette from setupDarkGroove. Both tests switch the
 * global g_darkMode on and restore the saved value at the end, so other tests see the setting they
 * started with.
 */
#include "KXKernel.h"
#include "KXScroller.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>

#include <gtest/gtest.h>

TEST(KXScroller, DarkGrooveShowsWhetherThereIsAKnob) {
  const bool savedDark = g_darkMode;
  g_darkMode = true;
  const KXScroller::DarkColors& c = KXScroller::setupDarkGroove();
  // setupDarkGroove hands back the same object on every call, so the reference c stays valid for
  // the whole test.
  EXPECT_EQ(&c, &KXScroller::setupDarkGroove());

  KXScroller bar(Qt::Vertical);
  bar.resize(15, 200);
  // An empty range leaves no knob, so column 7 shows the no-knob fill while columns 0 and 14 of
  // the 15-pixel width show the edge colour.
  bar.setRange(0, 0);  // nothing to scroll: no knob
  QImage shot = bar.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(7, 100)), c.grooveFillWithoutKnob);
  EXPECT_EQ(QColor(shot.pixel(0, 100)), c.grooveEdge);  // edge lines along the long sides
  EXPECT_EQ(QColor(shot.pixel(14, 100)), c.grooveEdge);

  bar.setRange(0, 100);
  // A page step of 100 over a range of 100 is enough for a knob to appear.
  bar.setPageStep(100);
  bar.setValue(0);
  ASSERT_TRUE(bar.hasKnob());
  shot = bar.grab().toImage();
  const QRectF capsule = bar.knobCapsule();
  // The drawn capsule is 6 pixels narrower than the knob's rectangle; its centre pixel carries the
  // knob fill.
  EXPECT_EQ(capsule.width(), bar.knobRect().width() - 6);
  EXPECT_EQ(QColor(shot.pixel(int(capsule.center().x()), int(capsule.center().y()))), c.knobFill);
  // Past the knob the groove is the darker fill.
  const int below = int(bar.knobRect().bottom()) + 4;
  // Keeps the sample inside the 200-pixel bar, away from its far end.
  ASSERT_LT(below, 196);
  EXPECT_EQ(QColor(shot.pixel(7, below)), c.grooveFill);

  // A disabled bar reports no knob even with a scrollable range, and paints the no-knob fill.
  bar.setEnabled(false);
  EXPECT_FALSE(bar.hasKnob());
  shot = bar.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(7, 100)), c.grooveFillWithoutKnob);
  g_darkMode = savedDark;
}

TEST(KXScroller, PointerOverLightsTheKnob) {
  const bool savedDark = g_darkMode;
  g_darkMode = true;
  KXScroller bar(Qt::Horizontal);
  EXPECT_TRUE(bar.horizontal());
  bar.resize(200, 15);
  bar.setRange(0, 100);
  bar.setPageStep(100);
  // Entering the bar lights the knob; the Leave event below turns it off again.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&bar, &enter);
  EXPECT_TRUE(bar.highlighted());
  const QImage shot = bar.grab().toImage();
  const QRectF capsule = bar.knobCapsule();
  EXPECT_EQ(QColor(shot.pixel(int(capsule.center().x()), int(capsule.center().y()))),
            KXScroller::setupDarkGroove().knobFillHighlighted);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&bar, &leave);
  EXPECT_FALSE(bar.highlighted());

  bar.setHorizontal(false);
  EXPECT_EQ(bar.orientation(), Qt::Vertical);
  g_darkMode = savedDark;
}
