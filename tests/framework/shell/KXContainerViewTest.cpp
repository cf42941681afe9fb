/*
 * Tests that KXContainerView clips, paints opaquely and fills its whole area with its own colour,
 * or with the global panel background when it has none.
 */
#include "KXContainerView.h"
#include "KXKernel.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(KXContainerView, FillsWithItsColourOrThePanelBackground) {
  // The panel colour is a shared global, so it is saved here and restored at the end to keep other
  // tests unaffected.
  const QColor savedPanel = g_formatPanelBackground;
  g_formatPanelBackground = QColor(0xE6, 0xE6, 0xE6);
  KXContainerView view;
  view.resize(40, 30);
  EXPECT_TRUE(view.clipsToBounds());
  EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));

  QImage shot = view.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(20, 15)), QColor(0xE6, 0xE6, 0xE6));

  view.setBackgroundColor(QColor(200, 10, 10));
  shot = view.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(200, 10, 10));
  EXPECT_EQ(QColor(shot.pixel(39, 29)), QColor(200, 10, 10));

  // A clear colour counts as none; the panel colour is read when drawing, so dark mode shows.
  view.setBackgroundColor(QColor(0, 0, 0, 0));
  g_formatPanelBackground = QColor(0x26, 0x26, 0x26);
  shot = view.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(20, 15)), QColor(0x26, 0x26, 0x26));
  g_formatPanelBackground = savedPanel;
}
