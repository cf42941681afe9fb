/*
 * Tests the animation that slides a side panel in or out beside a donor widget, resizing the donor
 * to make room. Each test sets panel and donor, starts the animation and then either stops it and
 * drives setProgress by hand or lets it run on the event loop. The panel is parented to the
 * donor's window and takes the donor's y and height, and the donor gives up the panel's width on
 * the chosen side.
 */
#include "KXSidePanelAnimation.h"

#include <QEventLoop>
#include <QWidget>

#include <gtest/gtest.h>

TEST(KXSidePanelAnimation, AttachingAtTheRightSqueezesTheDonor) {
  QWidget window;
  window.resize(800, 600);
  QWidget donor(&window);
  donor.setGeometry(0, 0, 800, 600);
  QWidget* panel = new QWidget;
  panel->resize(200, 50);

  // The constructor takes seconds; 0.25 becomes a duration of 250 ms.
  KXSidePanelAnimation animation(0.25);
  EXPECT_EQ(animation.duration(), 250);
  animation.setPanel(panel);
  animation.setDonor(&donor);
  animation.setRight(true);
  // Stopping right after starting keeps the computed positions but lets the test set progress
  // itself.
  animation.startAnimation();
  animation.stop();
  EXPECT_TRUE(animation.attaching());
  EXPECT_EQ(panel->parentWidget(), &window);
  // Start 800 is the donor's right edge; end 600 is 800 minus the panel's width of 200.
  EXPECT_EQ(animation.startPosition(), 800);
  EXPECT_EQ(animation.endPosition(), 600);
  EXPECT_EQ(panel->geometry(), QRect(800, 0, 200, 600));  // takes the donor's y and height

  // Halfway gives 800 + 0.5 × (600 − 800) = 700, and the donor's width follows the panel's x.
  animation.setProgress(0.5);
  EXPECT_EQ(panel->x(), 700);
  EXPECT_EQ(donor.geometry(), QRect(0, 0, 700, 600));
  animation.setProgress(1);
  EXPECT_EQ(panel->x(), 600);
  EXPECT_EQ(donor.width(), 600);
}

TEST(KXSidePanelAnimation, LeftEdgeKeepsTheDonorsRightEdgeAndDetachingHidesThePanel) {
  QWidget window;
  window.resize(900, 600);
  QWidget donor(&window);
  donor.setGeometry(100, 10, 800, 500);
  QWidget* panel = new QWidget;
  panel->resize(150, 20);
  {
    KXSidePanelAnimation in(0.1);
    in.setPanel(panel);
    in.setDonor(&donor);
    in.startAnimation();
    in.stop();
    // On the left, start is donor x 100 minus width 150, and end is the donor's x.
    EXPECT_EQ(in.startPosition(), -50);
    EXPECT_EQ(in.endPosition(), 100);
    in.setProgress(1);
    EXPECT_EQ(panel->geometry(), QRect(100, 10, 150, 500));
    // The donor moves to 250 and shrinks to 650, keeping its right edge at 899.
    EXPECT_EQ(donor.geometry(), QRect(250, 10, 650, 500));
    in.setProgress(0.333);
    EXPECT_EQ(panel->x(), 0);  // nearest whole number to -50 + 49.95
    EXPECT_EQ(donor.geometry().right(), 899);
    in.setProgress(1);
  }
  EXPECT_FALSE(panel->isHidden());
  {
    // The same panel, now attached and shown, runs the reverse way from 100 to −50.
    KXSidePanelAnimation out(0.1);
    out.setPanel(panel);
    out.setDonor(&donor);
    out.startAnimation();
    out.stop();
    EXPECT_FALSE(out.attaching());
    EXPECT_EQ(out.startPosition(), 100);
    EXPECT_EQ(out.endPosition(), -50);
    out.setProgress(1);
    EXPECT_EQ(donor.geometry(), QRect(100, 10, 800, 500));
  }
  // The panel is hidden once the detaching run has ended, but stays a child of the window.
  EXPECT_TRUE(panel->isHidden());
  EXPECT_EQ(panel->parentWidget(), &window);
}

TEST(KXSidePanelAnimation, RunsToTheEndOnTheEventLoop) {
  QWidget window;
  window.resize(400, 300);
  QWidget donor(&window);
  donor.setGeometry(0, 0, 400, 300);
  QWidget* panel = new QWidget;
  panel->resize(100, 10);
  KXSidePanelAnimation animation(0.05);
  animation.setPanel(panel);
  animation.setDonor(&donor);
  animation.setRight(true);
  animation.startAnimation();
  QEventLoop loop;
  // Quitting on finished lets the 0.05 s run complete without a fixed wait; 300 is 400 minus the
  // panel's width of 100.
  QObject::connect(&animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(panel->x(), 300);
  EXPECT_EQ(donor.width(), 300);
}
