#include "KXWindowTabManager.h"

#include "Defaults.h"
#include "TestEnv.h"

#include <QWidget>

#include <gtest/gtest.h>

// Without native window tabs every window stands alone: groups stored by an earlier run are
// read but never match, nothing is recorded at quit and the stored key goes away.
TEST(KXWindowTabManager, WithoutNativeTabsNothingIsStoredAndTheKeyIsRemoved) {
  zvtest::ScopedHome home;
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  Defaults::standard().setValue(KXWindowTabManager::defaultsKey(),
                                QVariantList{QVariantMap{{QStringLiteral("tab"), QStringLiteral("t")},
                                                         {QStringLiteral("paths"), QStringList{QStringLiteral("/p")}}}});
  tabs.loadWindowTabDicts();
  ASSERT_EQ(tabs.windowTabDicts().size(), 1);
  EXPECT_FALSE(tabs.windowTabDicts().first().toMap().contains(QStringLiteral("tab")));
  QString identifier = QStringLiteral("x");
  EXPECT_TRUE(tabs.tabDictForFile(QStringLiteral("/p"), &identifier).has_value());
  EXPECT_TRUE(identifier.isEmpty());
  tabs.restoreFrontmostTabbedWindows();
  EXPECT_TRUE(tabs.windowTabDicts().isEmpty());

  QWidget window;
  tabs.prepareToSaveState();
  tabs.registerWindowTab(&window, QStringLiteral("/p"));
  tabs.saveStateToPrefs();
  EXPECT_FALSE(Defaults::standard().contains(KXWindowTabManager::defaultsKey()));
  EXPECT_FALSE(tabs.canTabWindows());
  tabs.setTabOverride(2);
  EXPECT_FALSE(tabs.shouldTabWithWindow(&window));
  tabs.setTabOverride(0);
}
