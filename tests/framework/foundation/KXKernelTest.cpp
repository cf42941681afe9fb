/*
 * Checks the kernel singleton's start-up facts: how system version strings become packed numbers,
 * the globals filled when the shared instance is first made, where the advanced-user marker file
 * lives, and how the dark-mode flag and its derived colours follow the application palette. Making
 * the instance through sharedInstance() is what fills the globals, so each test that reads them
 * calls it first.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "AppPaths.h"
#include "KXKernel.h"
#include "KXNotifications.h"
#include "Kolor.h"
#include "NotificationCenter.h"
#include "TestEnv.h"

TEST(KXKernel, SystemVersionNumbers) {
  // Each dotted part takes one byte with the major part highest: 10.15 gives 0x0A, then 0x0F, then
  // a zero patch byte.
  EXPECT_EQ(KXKernel::systemVersionFromString("10.15"), 0x0A0F00u);
  EXPECT_EQ(KXKernel::systemVersionFromString("11.2.3"), 0x0B0203u);
  EXPECT_EQ(KXKernel::systemVersionFromString("10.14.6"), 0x0A0E06u);
  // A string with no minor part, or an empty one, gives one fallback number, the value the scheme
  // gives 10.10.
  EXPECT_EQ(KXKernel::systemVersionFromString("12"), 0x0A0A00u);
  EXPECT_EQ(KXKernel::systemVersionFromString(""), 0x0A0A00u);
  KXKernel::sharedInstance();
  // The global holds the fixed reported version, not one read from the host.
  EXPECT_EQ(g_systemVersion, KXKernel::kReportedSystemVersion);
  EXPECT_GE(g_systemVersion, 0x0A0E00u);  // every modern branch is taken
  EXPECT_FALSE(g_bootVolumeName.isEmpty());
  EXPECT_FALSE(g_bootVolumeName.contains('/'));
  EXPECT_EQ(g_calendar.name(), QStringLiteral("Gregorian"));
}

// The marker is shared by the maker's programs: it lies in the maker's folder of the data home,
// and one in the program's own folder does not count.
TEST(KXKernel, AdvancedUserMarkerFile) {
  zvtest::ScopedHome home;
  EXPECT_FALSE(KXKernel::advancedUserMarkerExists());
  ASSERT_TRUE(zvtest::writeFile(AppPaths::supportFolder() + QStringLiteral("/Zarvosoft Advanced User"), ""));
  EXPECT_FALSE(KXKernel::advancedUserMarkerExists());
  // Follows the XDG rule: the variable when it is set, else .local/share under the temporary home.
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
  EXPECT_EQ(KXKernel::advancedUserMarkerPath(), dataHome + QStringLiteral("/Zarvosoft/Zarvosoft Advanced User"));
  ASSERT_TRUE(zvtest::writeFile(KXKernel::advancedUserMarkerPath(), ""));
  EXPECT_TRUE(KXKernel::advancedUserMarkerExists());
}

TEST(KXKernel, DarkModeFollowsThePaletteAndIsAnnouncedOnce) {
  KXKernel::sharedInstance();
  const QPalette original = QGuiApplication::palette();
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(KXNotification::kDarkMode, nullptr,
                                                               [&](const Notification&) { ++posts; });
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  // Events are processed so the palette change reaches the kernel before the flag and the count
  // are read.
  QGuiApplication::setPalette(dark);
  QCoreApplication::processEvents();
  EXPECT_TRUE(g_darkMode);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(KolorFromColorCore(g_formatPanelBackground), 0x64262626u);
  EXPECT_EQ(g_outlineViewBackground, g_formatPanelBackground);

  dark.setColor(QPalette::Highlight, QColor(200, 0, 0));  // not an appearance change
  QGuiApplication::setPalette(dark);
  QCoreApplication::processEvents();
  // The count stays at one, so a change to the highlight colour alone posts nothing.
  EXPECT_EQ(posts, 1);

  QPalette light = original;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  light.setColor(QPalette::WindowText, QColor(0, 0, 0));
  QGuiApplication::setPalette(light);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g_darkMode);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(KolorFromColorCore(g_formatPanelBackground), 0x64E6E6E6u);
  EXPECT_EQ(g_outlineViewBackground, QColor(229, 236, 248));

  // Removing the observer and restoring the palette keeps later tests from seeing this test's
  // colours or counter.
  NotificationCenter::defaultCenter().removeObserver(token);
  QGuiApplication::setPalette(original);
  QCoreApplication::processEvents();
}
